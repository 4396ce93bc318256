/*
 * Checks the shader layer by drawing small scenes and reading the pixels back, and by querying
 * program handles, uniforms and the change counter. Drawing tests start from plain_scene, which
 * opens the context, builds the programs and fixes light and material so that expected colours can
 * be worked out by hand. They then pick a slot with shader_use, set bones for the model slots,
 * draw, go back to slot 0 and compare pixels. GL state carries over between calls, so tangents,
 * bone weights and texture bindings must be in place before the vertices are sent.
 */
#include "support/gl_context.h"

#include "render/render.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Edge of the square viewport in pixels. With identity matrices a coordinate c lands at pixel (c +
// 1) * 32, so x = 0 falls on the border between columns 31 and 32.
constexpr int view = 64;
// Set anew by each plain_scene call. Tests that create more textures afterwards bind it to unit 0
// again before they draw with it.
texture_id white_texture;

// Full-viewport orthographic set-up with a white texture on unit 0 and
// light 0 shining along +z, no ambient, no specular, no fog.
void plain_scene()
{
    ASSERT_TRUE(render_test::gl_context_open(view, view));
    ASSERT_EQ(shaders_init(), 1);
    glViewport(0, 0, view, view);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    // The fourth component 0 makes this a direction, not a point. GL transforms it by the
    // modelview matrix at the time of the call, so the identity loaded above must come first;
    // later translations leave it alone.
    const float light_position[4] = {0, 0, 1, 0};
    const float white[4] = {1, 1, 1, 1};
    const float none[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    // Three different channel values, so that swapped or dropped channels show up. Under full
    // light and a white texture they read back as 0.5 * 255 = 128, 0.25 * 255 = 64 and 255.
    const float diffuse[4] = {0.5f, 0.25f, 1.0f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
    // Density 0 gives a fog factor of e^0 = 1, which leaves the lit colour untouched until a test
    // raises it.
    glFogf(GL_FOG_DENSITY, 0);

    const uint8_t texel[4] = {255, 255, 255, 255};
    white_texture = texture_create_nomip(texel, 1, 1, 4);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, white_texture);
}

// Draws an axis-aligned rectangle at z = 0 with one normal for all four corners. Only the normal,
// unit 0 coordinates and position are sent here; a tangent, bone weights or bone indices come from
// the current values of the other texture coordinate sets, so callers set those first.
void quad(float x0, float y0, float x1, float y1, float nz)
{
    glBegin(GL_QUADS);
    glNormal3f(0, 0, nz);
    glTexCoord2f(0, 0);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(x0, y1, 0);
    glEnd();
}

std::vector<uint8_t> pixel(int x, int y)
{
    return render_test::read_pixels(x, y, 1, 1);
}

// Compares red, green and blue and leaves alpha to the caller. The tolerance takes up rounding in
// the 8-bit framebuffer and in 8-bit map texels.
void expect_near(const std::vector<uint8_t>& got, int r, int g, int b, int tolerance = 2)
{
    EXPECT_NEAR(got[0], r, tolerance);
    EXPECT_NEAR(got[1], g, tolerance);
    EXPECT_NEAR(got[2], b, tolerance);
}

TEST(Shaders, AllSevenBuildOnTheDriver)
{
    ASSERT_TRUE(render_test::gl_context_open());
    ASSERT_EQ(shaders_init(), 1);
    for (int slot = 1; slot < shader_slot_count; slot++) {
        EXPECT_NE(shader_program_handle(slot), 0u) << slot;
        // rfind with start position 0 can match only at the very beginning, so this tests that the
        // source starts with the define.
        EXPECT_EQ(std::string(shader_vertex_source(slot)).rfind("#define MAX_BONE 10\n", 0), 0u);
        EXPECT_EQ(std::string(shader_fragment_source(slot)).rfind("#define MAX_BONE 10\n", 0), 0u);
    }
    // Slot 0 stands for no program, and 8 lies past the last slot. Both give handle 0 instead of
    // failing.
    EXPECT_EQ(shader_program_handle(0), 0u);
    EXPECT_EQ(shader_program_handle(8), 0u);
    EXPECT_EQ(shader_current(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(Shaders, WithoutShaderExtensionsNothingIsBuilt)
{
    ASSERT_TRUE(render_test::gl_context_open());
    // Opening the context comes first and the flag is cleared afterwards, so that shaders_init
    // sees the capability as absent even on a driver that has it.
    gl_caps.has_vertex_shader = 0;
    EXPECT_EQ(shaders_init(), 0);
    EXPECT_EQ(shader_program_handle(1), 0u);
}

TEST(Shaders, UseCountsOnlyRealChanges)
{
    ASSERT_TRUE(render_test::gl_context_open());
    ASSERT_EQ(shaders_init(), 1);
    int before = render_stats.shader_changes;
    shader_use(0); // already current
    // Slots outside the range are ignored: the current slot stays 0 and the counter does not move.
    shader_use(8);
    shader_use(-1);
    EXPECT_EQ(render_stats.shader_changes, before);
    EXPECT_EQ(shader_current(), 0);
    shader_use(3);
    shader_use(3);
    EXPECT_EQ(render_stats.shader_changes, before + 1);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(GLuint(program), shader_program_handle(3));
    // Going back to slot 0 unbinds the program and counts as a change too, hence before + 2.
    shader_use(0);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(render_stats.shader_changes, before + 2);
}

TEST(Shaders, SamplersAreAssignedToTheirUnits)
{
    ASSERT_TRUE(render_test::gl_context_open());
    ASSERT_EQ(shaders_init(), 1);
    struct sampler_case {
        int slot;
        const char* name;
        int unit;
    };
    const sampler_case cases[] = {{3, "nmap", 1}, {4, "nmap", 1}, {5, "nmap", 1}, {5, "smap", 2}, {7, "nmap", 1},
        {7, "smap", 2}, {6, "base", 1}};
    for (const auto& c : cases) {
        GLhandleARB program = shader_program_handle(c.slot);
        GLint location = gl_ext_procs.glGetUniformLocationARB(program, c.name);
        // GL answers -1 for a uniform that is absent or that the linker dropped as unused, so the
        // sampler must really be read by the program.
        ASSERT_NE(location, -1) << c.slot << " " << c.name;
        // Starts at a value no unit has, so a query that writes nothing cannot pass for a correct
        // assignment.
        GLint unit = -1;
        gl_ext_procs.glGetUniformivARB(program, location, &unit);
        EXPECT_EQ(unit, c.unit) << c.slot << " " << c.name;
    }
}

TEST(Shaders, BonesAreSetOnlyOnAProgramSlot)
{
    ASSERT_TRUE(render_test::gl_context_open());
    ASSERT_EQ(shaders_init(), 1);
    const float centre[3] = {0, 0, 0}, move[3] = {1, 2, 3};
    const float turn[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    GLhandleARB program = shader_program_handle(1);
    GLint location = gl_ext_procs.glGetUniformLocationARB(program, "nbones");
    shader_set_bones(1, centre, move, turn); // slot 0: nothing
    // The uniform is read from slot 1's program by handle, which works while slot 0 is current. It
    // still holds 0, the value GL gives uniforms at link time.
    GLint bones = -1;
    gl_ext_procs.glGetUniformivARB(program, location, &bones);
    EXPECT_EQ(bones, 0);
    shader_use(1);
    shader_set_bones(1, centre, move, turn);
    gl_ext_procs.glGetUniformivARB(program, location, &bones);
    EXPECT_EQ(bones, 1);
    float t[3] = {};
    gl_ext_procs.glGetUniformfvARB(program, gl_ext_procs.glGetUniformLocationARB(program, "bone_t"), t);
    EXPECT_FLOAT_EQ(t[1], 2);
    // With a count of 0 the arrays are not needed, so null is accepted. The count in the slot's
    // full program must drop back to 0 as well, since that is the handle queried here.
    shader_set_bones(0, nullptr, nullptr, nullptr);
    gl_ext_procs.glGetUniformivARB(program, location, &bones);
    EXPECT_EQ(bones, 0);
    shader_use(0);
}

// A part without bones is drawn by its slot's program built without them
// (the software renderer would run the bone lookups for every vertex): it
// gives the pixels the full program gives with a bone that stays put, and a
// part with bones goes back to the full program, for each model slot.
TEST(Shaders, PartsWithoutBonesTakeTheProgramWithoutThem)
{
    const float centre[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    const float turn[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int slot : {shader_lit, shader_env, shader_norm_lit, shader_norm_env, shader_norm_spec_lit}) {
        // Runs again for each slot, which rebuilds the programs and restores light, matrices and
        // textures, so nothing carries over from the slot before.
        plain_scene();
        // A flat normal map and a full specular map for the slots that read them.
        const uint8_t flat[4] = {128, 128, 255, 255}, full_shine[4] = {255, 255, 255, 255};
        texture_id normal_map = texture_create_nomip(flat, 1, 1, 4), shine = texture_create_nomip(full_shine, 1, 1, 4);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, normal_map);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, shine);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
        glBindTexture(GL_TEXTURE_2D, white_texture);
        glEnable(GL_TEXTURE_2D);
        const float tangent[3] = {1, 0, 0};
        // The tangent travels in texture coordinate set 1. It stays current for both renderings
        // below, so it needs setting just once per slot.
        gl_ext_procs.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, tangent);
        shader_use(slot);
        int before = render_stats.shader_changes;
        shader_set_bones(0, nullptr, nullptr, nullptr);
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        // The bound program must be neither the slot's full program nor 0. The swap is made by
        // shader_set_bones, after shader_use, and counts as one more change.
        EXPECT_NE(GLuint(program), shader_program_handle(slot)) << slot;
        EXPECT_NE(program, 0) << slot;
        EXPECT_EQ(render_stats.shader_changes, before + 1) << slot;
        shader_set_bones(0, nullptr, nullptr, nullptr);
        EXPECT_EQ(render_stats.shader_changes, before + 1) << slot << ": already bound";
        quad(-1, -1, 0, 1, 1);
        quad(0, -1, 1, 1, -1);
        std::vector<uint8_t> rigid = render_test::read_pixels(0, 0, view, view);

        glClear(GL_COLOR_BUFFER_BIT);
        shader_set_bones(1, centre, still, turn);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(GLuint(program), shader_program_handle(slot)) << slot;
        // All the weight goes to bone 0, which has an identity turn and no movement, so the full
        // program has to run its bone code yet leave the vertices where they were.
        const float weight[4] = {1, 0, 0, 0}, bone[4] = {0, 0, 0, 0};
        gl_ext_procs.glMultiTexCoord4fvARB(GL_TEXTURE2_ARB, weight);
        gl_ext_procs.glMultiTexCoord4fvARB(GL_TEXTURE3_ARB, bone);
        quad(-1, -1, 0, 1, 1);
        quad(0, -1, 1, 1, -1);
        shader_use(0);
        std::vector<uint8_t> full = render_test::read_pixels(0, 0, view, view);
        int lit = 0, apart = 0;
        for (size_t i = 0; i < full.size(); i += 4) {
            // Counts pixels that are visibly lit. Without this, two black pictures would agree and
            // the comparison would prove nothing; more than 64 * 64 / 4 = 1024 pixels must pass.
            lit += full[i] > 40 || full[i + 1] > 40 || full[i + 2] > 40;
            for (int k = 0; k < 3; k++)
                apart += std::abs(int(full[i + k]) - int(rigid[i + k])) > 2;
        }
        EXPECT_GT(lit, view * view / 4) << slot;
        EXPECT_EQ(apart, 0) << slot;
    }
}

TEST(Shaders, LitProgramLightsPerPixel)
{
    plain_scene();
    shader_use(shader_lit);
    shader_set_bones(0, nullptr, nullptr, nullptr);
    // The light direction and this normal are both +z, so their dot product is 1 and the material
    // colour shows in full. For the right half it is -1, which must clamp to black.
    quad(-1, -1, 0, 1, 1);  // left half faces the light
    quad(0, -1, 1, 1, -1);  // right half faces away
    shader_use(0);
    expect_near(pixel(16, 32), 128, 64, 255);
    expect_near(pixel(48, 32), 0, 0, 0);
    EXPECT_EQ(pixel(16, 32)[3], 255);
}

TEST(Shaders, LitProgramFogsByEyeDistance)
{
    plain_scene();
    const float green[4] = {0, 1, 0, 1};
    glFogfv(GL_FOG_COLOR, green);
    glFogf(GL_FOG_DENSITY, 1);
    shader_use(shader_lit);
    shader_set_bones(0, nullptr, nullptr, nullptr);
    quad(-1, -1, 1, 1, 1);
    shader_use(0);
    // Depth 0.5 at z = 0 with w 1: f = e^-0.5.
    double f = std::exp(-0.5);
    expect_near(pixel(32, 32), int(std::lround(0.5 * f * 255)), int(std::lround((0.25 * f + (1 - f)) * 255)),
        int(std::lround(f * 255)));
}

TEST(Shaders, SkinnedVerticesFollowTheirBone)
{
    plain_scene();
    shader_use(shader_lit);
    const float centre[3] = {0, 0, 0}, move[3] = {1.0f, 0, 0};
    const float turn[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_bones(1, centre, move, turn);
    const float weights[4] = {1, 0, 0, 0}, bones[4] = {0, 0, 0, 0};
    gl_ext_procs.glMultiTexCoord4fvARB(GL_TEXTURE2, weights);
    gl_ext_procs.glMultiTexCoord4fvARB(GL_TEXTURE3, bones);
    quad(-1, -1, -0.5f, 1, 1); // carried half a view to the right
    shader_use(0);
    // Column 4 lies in the quad's original place, x from -1 to -0.5, which must now be empty.
    // Moved by 1 it spans x from 0 to 0.5, columns 32 to 47, so column 36 is lit.
    expect_near(pixel(4, 32), 0, 0, 0);
    expect_near(pixel(36, 32), 128, 64, 255);
}

TEST(Shaders, TerrainProgramLightsFromTheNormalMap)
{
    plain_scene();
    // The light comes from +y, at right angles to the +z normal that quad sends. Full brightness
    // can therefore come only from the normal in the map.
    const float up[4] = {0, 1, 0, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, up);
    const uint8_t normal[4] = {128, 255, 128, 255}; // straight up, full light scale
    const uint8_t no_specular[4] = {0, 0, 0, 0};
    texture_id nmap = texture_create_nomip(normal, 1, 1, 4);
    texture_id smap = texture_create_nomip(no_specular, 1, 1, 4);
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, nmap);
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
    glBindTexture(GL_TEXTURE_2D, smap);
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, white_texture); // creating textures unbinds unit 0
    shader_use(shader_terrain);
    quad(-1, -1, 1, 1, 1);
    shader_use(0);
    expect_near(pixel(32, 32), 128, 64, 255, 3);
}

// The reflection program maps the turned reflection onto an angle map.
TEST(Shaders, EnvironmentProgramLooksUpTheTurnedReflection)
{
    plain_scene();
    // A 16 x 16 map whose texels name their own column and row.
    constexpr int size = 16;
    std::vector<uint8_t> map(size * size * 4);
    for (int t = 0; t < size; t++)
        for (int s = 0; s < size; s++) {
            uint8_t* p = &map[(t * size + s) * 4];
            // Steps of 16 keep the largest index, 15, within a byte at 240. Nearest filtering
            // below returns these values unblended, so a pixel tells exactly which texel was read.
            p[0] = uint8_t(s * 16);
            p[1] = uint8_t(t * 16);
            p[2] = 0;
            p[3] = 255;
        }
    texture_id id = texture_create_nomip(map.data(), size, size, 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // envmat turns +z onto d; its rows are given row by row.
    const double d[3] = {0.48, 0.6, 0.64};
    double c1[3] = {d[2], 0, -d[0]}; // normalize(up x d)
    double l = std::sqrt(c1[0] * c1[0] + c1[2] * c1[2]);
    c1[0] /= l;
    c1[2] /= l;
    const double c2[3] = {d[1] * c1[2] - d[2] * c1[1], d[2] * c1[0] - d[0] * c1[2], d[0] * c1[1] - d[1] * c1[0]};
    float m[9];
    for (int r = 0; r < 3; r++) {
        m[r * 3 + 0] = float(c1[r]);
        m[r * 3 + 1] = float(c2[r]);
        m[r * 3 + 2] = float(d[r]);
    }
    ASSERT_EQ(shaders_init(), 1);
    // Called while slot 0 is current, and it must leave it so: setting the matrix may not disturb
    // the selected slot.
    shader_set_envmat(m);
    EXPECT_EQ(shader_current(), 0);

    glLoadIdentity();
    // Moves the quad half a unit in front of the eye, so that the view direction has depth and
    // varies over the surface. The projection, still identity, is then multiplied by an
    // orthographic range of 0 to 2, which keeps the quad from being clipped.
    glTranslatef(0, 0, -0.5f);
    glMatrixMode(GL_PROJECTION);
    glOrtho(-1, 1, -1, 1, 0, 2);
    glMatrixMode(GL_MODELVIEW);
    shader_use(shader_env);
    shader_set_bones(0, nullptr, nullptr, nullptr);
    glColor4f(1, 1, 1, 1);
    quad(-1, -1, 1, 1, 1);
    shader_use(0);

    // The centre pixel's viewer is (x, y, -0.5); reflected in +z it is
    // (x, y, 0.5), then turned by envmat.
    double x = (32.5 / view) * 2 - 1, y = x;
    double r[3] = {x, y, 0.5};
    double v[3];
    for (int i = 0; i < 3; i++)
        v[i] = m[i * 3] * r[0] + m[i * 3 + 1] * r[1] + m[i * 3 + 2] * r[2];
    // acos below needs a unit vector, and the reflection's length depends on the pixel.
    double vl = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (double& e : v)
        e /= vl;
    double xz = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    // Scales the angle from +y, 0 to pi, to a radius of 0 to 0.5: straight up reads the map's
    // centre and straight down its rim. Here v is about (0.493, 0.624, 0.606) and the radius
    // 0.143, so s = 9.44 and t = 9.77 both truncate to 9, and red and green read 144.
    double radius = std::acos(v[1]) * 0.15915494309189535;
    int s = int((v[0] / xz * radius + 0.5) * size);
    int t = int((v[2] / xz * radius + 0.5) * size);
    std::vector<uint8_t> got = pixel(32, 32);
    EXPECT_EQ(got[0], s * 16);
    EXPECT_EQ(got[1], t * 16);
}

TEST(Shaders, AFailedProgramLeavesNothingAlive)
{
    ASSERT_TRUE(render_test::gl_context_open());
    ASSERT_EQ(shaders_init(), 1);
    // The handles are copied beforehand because the slots read 0 after the failure; only the
    // copies can still show whether GL has let go of the programs.
    std::vector<GLhandleARB> built;
    for (int slot = 1; slot < shader_slot_count; slot++)
        built.push_back(shader_program_handle(slot));
    auto is_program = reinterpret_cast<PFNGLISPROGRAMPROC>(SDL_GL_GetProcAddress("glIsProgram"));
    ASSERT_NE(is_program, nullptr);
    for (GLhandleARB h : built)
        ASSERT_TRUE(is_program(h));
    GLhandleARB program = 0, vs = 0, fs = 0;
    // One program that fails to build takes down every slot built earlier, and both shader handles
    // passed in come back as 0.
    EXPECT_EQ(shader_build_program(&program, &vs, &fs, shader_vertex_source(1), "void main() { oops }", "broken"),
        0);
    for (int slot = 1; slot < shader_slot_count; slot++)
        EXPECT_EQ(shader_program_handle(slot), 0u);
    for (GLhandleARB h : built)
        EXPECT_FALSE(is_program(h));
    EXPECT_EQ(vs, 0u);
    EXPECT_EQ(fs, 0u);
}

} // namespace

namespace {

// A single texel gives the same value at every texture coordinate, so quad's coordinates have no
// influence on what a map returns.
texture_id one_texel(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t texel[4] = {r, g, b, a};
    return texture_create_nomip(texel, 1, 1, 4);
}

// Puts the active unit back to 0, since plain glBindTexture calls elsewhere in the tests act on
// whichever unit is active.
void bind_unit(int unit, texture_id id)
{
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glBindTexture(GL_TEXTURE_2D, id);
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
}

TEST(Shaders, NormalMapTiltsTheNormalAlongTheTangent)
{
    plain_scene();
    const float along_x[4] = {1, 0, 0, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, along_x);
    // Map bytes stand for -1 to 1: 255 is 1 and 128 is nearly 0. This texel thus points along the
    // tangent, which is +x like the light, while the other one keeps the surface normal +z.
    texture_id toward_tangent = one_texel(255, 128, 128, 255);
    texture_id straight = one_texel(128, 128, 255, 255);
    glBindTexture(GL_TEXTURE_2D, white_texture);
    const float tangent[3] = {1, 0, 0};
    for (int pass = 0; pass < 2; pass++) {
        glClear(GL_COLOR_BUFFER_BIT);
        bind_unit(1, pass == 0 ? toward_tangent : straight);
        shader_use(shader_norm_lit);
        shader_set_bones(0, nullptr, nullptr, nullptr);
        gl_ext_procs.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, tangent);
        quad(-1, -1, 1, 1, 1);
        shader_use(0);
        if (pass == 0)
            expect_near(pixel(32, 32), 128, 64, 255, 3); // the mapped normal faces the light
        else
            expect_near(pixel(32, 32), 0, 0, 0, 3); // the surface normal is edge-on to it
    }
}

TEST(Shaders, SpecularMapAlphaPicksTheExponent)
{
    plain_scene();
    const float none[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    // With diffuse black, what remains is the highlight, coloured by the specular map. That is why
    // the full case expects the map's own 128, 64, 255.
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, none);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    texture_id flat = one_texel(128, 128, 255, 255);
    bind_unit(1, flat);
    glLoadIdentity();
    glTranslatef(0, 0, -0.5f);
    glMatrixMode(GL_PROJECTION);
    glOrtho(-1, 1, -1, 1, 0, 2);
    glMatrixMode(GL_MODELVIEW);
    struct spec_case {
        uint8_t alpha;
        bool full; // exponent 0 (material shininess) or near 0, else large
    };
    // alpha 255: 128.125 is replaced by the material's 0; alpha 0: 0.125;
    // alpha 200: about 100, which leaves nothing at the view's edge.
    const spec_case cases[] = {{255, true}, {0, true}, {200, false}};
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        // The light's reflection tilts away from the view at the left edge.
        bind_unit(2, one_texel(128, 64, 255, c.alpha));
        const float tangent[3] = {1, 0, 0};
        shader_use(shader_norm_spec_lit);
        shader_set_bones(0, nullptr, nullptr, nullptr);
        gl_ext_procs.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, tangent);
        glBindTexture(GL_TEXTURE_2D, white_texture);
        quad(-1, -1, 1, 1, 1);
        shader_use(0);
        // At column 4 the view direction makes an angle with the +z normal whose cosine is about
        // 0.5. Raised to 0.125 that is still about 0.92, so blue drops from 255 to about 234,
        // inside the tolerance of 24; raised to 100 it is practically 0.
        std::vector<uint8_t> edge = pixel(4, 32);
        if (c.full)
            expect_near(edge, 128, 64, 255, 24);
        else
            EXPECT_LT(edge[2], 20) << int(c.alpha);
    }
}

TEST(Shaders, TerrainNormalsFollowTheScreenDirectionOfS)
{
    plain_scene();
    // A tile normal tilted towards +x (x is stored negated), a flat base
    // whose green channel is kept as the light scale.
    const double nx = 0.6, ny = 0.8;
    texture_id tile = one_texel(uint8_t(std::lround((-nx + 1) / 2 * 255)), 128, uint8_t(std::lround((ny + 1) / 2 * 255)),
        77);
    texture_id base = one_texel(128, 200, 128, 255);
    bind_unit(1, base);
    glBindTexture(GL_TEXTURE_2D, tile);
    // The texture matrix belongs to the active unit, so unit 1 is selected before its matrix is
    // reset. Matrix mode and unit are both put back for the drawing code.
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);

    for (int along_y = 0; along_y < 2; along_y++) {
        glClear(GL_COLOR_BUFFER_BIT);
        shader_use(shader_terrain_normals);
        glBegin(GL_QUADS);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            // The maps are single texels, so s does not change what is sampled. The two passes
            // differ just in the screen direction in which s grows, and the output has to follow
            // that.
            float s = along_y ? (c[1] + 1) / 2 : (c[0] + 1) / 2;
            glTexCoord2f(s, 0.5f);
            glVertex3f(c[0], c[1], 0);
        }
        glEnd();
        shader_use(0);
        std::vector<uint8_t> got = pixel(32, 32);
        // s along x: the tilt stays on x; s along y: it turns onto z.
        double x = along_y ? 0 : nx, z = along_y ? nx : 0;
        // The tilted axis reads (0.6 + 1) / 2 * 255 = 204 and the other one 127.5. Green comes
        // through from the base map as 200, and alpha from the tile as 77.
        EXPECT_NEAR(got[0], (x + 1) / 2 * 255, 4) << along_y;
        EXPECT_NEAR(got[1], 200, 1) << along_y;
        EXPECT_NEAR(got[2], (z + 1) / 2 * 255, 4) << along_y;
        EXPECT_EQ(got[3], 77);
    }
}

} // namespace
