// The GLSL programs: per-pixel lit models with fog, normal and specular
// maps, environment reflections, skinning by up to ten bones, and the two
// terrain programs. GLSL 1.10 with the built-in GL state, through the ARB
// shader-object entry points.

#include "render/render.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Source texts
// ---------------------------------------------------------------------------

constexpr const char* header = "#define MAX_BONE 10\n";

// The bone uniforms and the skinning of one influence. Influences beyond a
// vertex's own bones carry weight 0, so all four are always summed.
constexpr const char* skin_uniforms = R"(
uniform int nbones;
uniform vec3 bone_c[MAX_BONE];
uniform vec3 bone_t[MAX_BONE];
uniform mat3 bone_r[MAX_BONE];
)";

// Plain or bone transform of position and normal (and tangent with
// WITH_TANGENT); leaves normal, viewer (and tangent) set. With RIGID only the
// plain transform is built: the software renderer runs both sides of the
// nbones test for every vertex, four bone lookups included, so a part
// without bones takes the program built that way.
constexpr const char* skin_body = R"(
#ifndef RIGID
    if (nbones == 0) {
#endif
        normal = normalize(gl_NormalMatrix * gl_Normal);
#ifdef WITH_TANGENT
        tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
#endif
        vec4 eye = gl_ModelViewMatrix * gl_Vertex;
        viewer = eye.xyz / eye.w;
        gl_Position = ftransform();
#ifndef RIGID
    } else {
        vec3 p = vec3(0.0);
        vec3 nsum = vec3(0.0);
#ifdef WITH_TANGENT
        vec3 tsum = vec3(0.0);
#endif
        for (int i = 0; i < 4; i++) {
            float w;
            float bf;
            if (i == 0) { w = gl_MultiTexCoord2.x; bf = gl_MultiTexCoord3.x; }
            else if (i == 1) { w = gl_MultiTexCoord2.y; bf = gl_MultiTexCoord3.y; }
            else if (i == 2) { w = gl_MultiTexCoord2.z; bf = gl_MultiTexCoord3.z; }
            else { w = gl_MultiTexCoord2.w; bf = gl_MultiTexCoord3.w; }
            int b = int(bf);
            p += w * (bone_r[b] * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);
            nsum += w * (bone_r[b] * gl_Normal);
#ifdef WITH_TANGENT
            tsum += w * (bone_r[b] * gl_MultiTexCoord1.xyz);
#endif
        }
        viewer = (gl_ModelViewMatrix * vec4(p, 1.0)).xyz;
        normal = normalize(gl_NormalMatrix * nsum);
#ifdef WITH_TANGENT
        tangent = normalize(gl_NormalMatrix * tsum);
#endif
        gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
    }
#endif
)";

// Pasted into main after skin_body. The light position is used as a direction, without its w. The
// two ambient products can add up to more than 1 in alpha, so alpha is capped; lit_fragment takes
// its output alpha from ambient.a times the texture's alpha.
constexpr const char* lighting_terms = R"(
    light = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient
        + gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
)";

// Goes into both the vertex and the fragment text, because GLSL links varyings by name and type.
// skin_body fills normal and viewer, lighting_terms the other three.
constexpr const char* lit_varyings = R"(
varying vec3 normal;
varying vec3 viewer;
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;
)";

// Exponential fog e^(-density z) with z the eye distance of the fragment.
constexpr const char* fog_function = R"(
vec3 apply_fog(vec3 rgb)
{
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    return mix(gl_Fog.color.rgb, rgb, f);
}
)";

// The normal from a normal map in the frame of the interpolated normal and tangent.
constexpr const char* normal_map_function = R"(
uniform sampler2D nmap;
vec3 mapped_normal(vec3 n, vec3 tan, vec2 st)
{
    vec3 t = normalize(tan - n * dot(n, tan));
    vec3 b = cross(n, t);
    return normalize(mat3(t, b, n) * (texture2D(nmap, st).rgb * 2.0 - 1.0));
}
)";

// The order of the pieces matters: MAX_BONE must be defined before skin_uniforms sizes its arrays
// with it, and WITH_TANGENT before the #ifdef tests in skin_body. The header must stay first,
// since make_sources cuts strlen(header) characters off the front to build the rigid twin.
std::string lit_vertex(bool with_tangent)
{
    std::string s = header;
    if (with_tangent)
        s += "#define WITH_TANGENT 1\nvarying vec3 tangent;\n";
    s += skin_uniforms;
    s += lit_varyings;
    s += "void main()\n{\n";
    s += skin_body;
    s += lighting_terms;
    s += "}\n";
    return s;
}

// kind 1: plain lit; 3: normal mapped; 5: normal mapped with a specular map.
std::string lit_fragment(int kind)
{
    std::string s = header;
    s += "uniform sampler2D tex;\n";
    s += lit_varyings;
    // Kinds 3 and 5 read the tangent varying, so they must be paired with lit_vertex(true), which
    // declares and writes it.
    if (kind != 1) {
        s += "varying vec3 tangent;\n";
        s += normal_map_function;
    }
    if (kind == 5)
        s += "uniform sampler2D smap;\n";
    s += fog_function;
    s += R"(
void main()
{
    vec2 st = gl_TexCoord[0].st;
    vec3 n = normalize(normal);
)";
    if (kind != 1)
        s += "    n = mapped_normal(n, tangent, st);\n";
    // viewer runs from the eye to the surface, so reflect gives the outgoing direction, which is
    // compared with the light directly. A surface turned away from the light loses its highlight
    // along with its diffuse term. Diffuse is added to rgb only, which leaves alpha to ambient and
    // the texture.
    s += R"(
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 colour = ambient;
    colour.rgb += diffuse.rgb * ndl;
    colour *= texture2D(tex, st);
)";
    // The specular map's alpha holds the exponent. Alpha byte 254 gives about 127.6 and is used as
    // it stands; 255 gives 128.125, passes the 127.875 test and selects the material's shininess
    // instead. The added 0.125 keeps the exponent above zero, because pow(0, 0) is undefined in
    // GLSL and rdl is often 0.
    if (kind == 5)
        s += R"(
    vec4 spec = texture2D(smap, st);
    float exponent = spec.a * 128.0 + 0.125;
    if (exponent >= 127.875)
        exponent = gl_FrontMaterial.shininess;
    colour.rgb += spec.rgb * gl_LightSource[0].specular.rgb * pow(rdl, exponent);
)";
    else
        s += R"(
    colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb
        * pow(rdl, gl_FrontMaterial.shininess);
)";
    // Fog comes last so that it also fades the highlight; alpha is left as it was.
    s += R"(
    colour.rgb = apply_fog(colour.rgb);
    gl_FragColor = colour;
}
)";
    return s;
}

// No lighting terms here: the vertex colour goes through to tint the reflection. Texture
// coordinates are passed only for the normal map, as the environment lookup computes its own from
// the reflected direction.
std::string env_vertex(bool normal_mapped)
{
    std::string s = header;
    if (normal_mapped)
        s += "#define WITH_TANGENT 1\nvarying vec3 tangent;\n";
    s += skin_uniforms;
    s += "varying vec3 normal;\nvarying vec3 viewer;\n";
    s += "void main()\n{\n";
    s += skin_body;
    s += "    gl_FrontColor = gl_Color;\n";
    if (normal_mapped)
        s += "    gl_TexCoord[0] = gl_MultiTexCoord0;\n";
    s += "}\n";
    return s;
}

// The reflected view direction, turned by envmat, picks a texel of an
// angle map: the angle from +y runs linearly out to radius 0.5 at 180 degrees.
std::string env_fragment(bool normal_mapped)
{
    std::string s = header;
    s += "uniform sampler2D tex;\nuniform mat3 envmat;\nvarying vec3 normal;\nvarying vec3 viewer;\n";
    if (normal_mapped) {
        s += "varying vec3 tangent;\n";
        s += normal_map_function;
    }
    s += "void main()\n{\n    vec3 n = normalize(normal);\n";
    if (normal_mapped)
        s += "    n = mapped_normal(n, tangent, gl_TexCoord[0].st);\n";
    // viewer can stay unnormalized because reflect scales with its first argument and the outer
    // normalize removes the length. The factor is 1 / (2 pi): a direction of (1, 0, 0) has acos(0)
    // = pi / 2, so radius 0.25 and texel position (0.75, 0.5).
    s += R"(
    vec3 v = normalize(envmat * reflect(viewer, n));
    vec2 st = normalize(v.xz) * (acos(v.y) * 0.15915494309189535) + 0.5;
    gl_FragColor = texture2D(tex, st) * gl_Color;
}
)";
    return s;
}

// Texture matrix 1 must hold the mapping from vertex positions to the base normal map; the result
// travels in tc. gl_TexCoord[0] carries the tile's own coordinates, whose screen derivatives the
// fragment program needs.
std::string terrain_normals_vertex()
{
    std::string s = header;
    s += R"(
varying vec2 tc;
void main()
{
    vec4 p = gl_TextureMatrix[1] * gl_Vertex;
    tc = p.xy / p.w;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
)";
    return s;
}

// Turns a tile's normal texel into the terrain's frame: rotated in the
// ground plane to follow the screen direction of s, then tilted onto the
// base normal of the height field.
std::string terrain_normals_fragment()
{
    std::string s = header;
    // The swizzle xzy moves the tile map's blue into y, the up axis. When s grows straight to the
    // right on screen, d is (1, 0) and the turn changes nothing; with a flat base normal (0, 1,
    // 0), first and third become the x and z axes, so the tilt changes nothing either. A normal
    // leaning beyond 126/128 is flattened and shortened to that length, so its x and z stay within
    // the limit. Green is overwritten with the base map's green, giving the layout that
    // terrain_fragment reads from nmap.
    s += R"(
uniform sampler2D tex;
uniform sampler2D base;
varying vec2 tc;
void main()
{
    float s = gl_TexCoord[0].s;
    vec2 d = normalize(vec2(dFdx(s), -dFdy(s)));
    vec2 perp = vec2(-d.y, d.x);
    vec4 texel = texture2D(tex, gl_TexCoord[0].st);
    vec3 n = texel.xzy * 2.0 - 1.0;
    n.x = -n.x;
    vec2 turned = vec2(dot(n.xz, d), dot(n.xz, perp));
    n.x = turned.x;
    n.z = turned.y;
    vec4 bt = texture2D(base, tc);
    float baselen = bt.g;
    vec3 bn = bt.rgb * 2.0 - 1.0;
    bn.y = sqrt(max(0.0, 1.0 - bn.z * bn.z - bn.x * bn.x));
    vec3 third = normalize(cross(vec3(1.0, 0.0, 0.0), bn));
    vec3 first = normalize(cross(bn, third));
    n = normalize(mat3(first, bn, third) * n);
    const float limit = 126.0 / 128.0;
    if (n.x * n.x + n.z * n.z > limit * limit) {
        n.y = 0.0;
        n = normalize(n) * limit;
    }
    vec3 rgb = (n + 1.0) * 0.5;
    rgb.g = baselen;
    gl_FragColor = vec4(rgb, texel.a);
}
)";
    return s;
}

// Writes no normal, because terrain_fragment takes it from the map. Unlike lighting_terms, ambient
// leaves out the global light model's share.
std::string terrain_vertex()
{
    std::string s = header;
    s += lit_varyings;
    s += R"(
void main()
{
    light = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;
    ambient.a = min(ambient.a, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    viewer = eye.xyz / eye.w;
    gl_Position = ftransform();
}
)";
    return s;
}

// The normal map keeps a light scale in its green channel and the normal's
// x and z in red and blue; y is rebuilt from them.
std::string terrain_fragment()
{
    std::string s = header;
    s += "uniform sampler2D tex;\nuniform sampler2D nmap;\nuniform sampler2D smap;\n";
    s += lit_varyings;
    s += fog_function;
    // Red and blue of 0.5 decode to x = z = 0, so y becomes 1, straight up; max guards the root
    // against x and z that are together longer than 1. The map's normal is in object space and has
    // to go through gl_NormalMatrix to meet the eye-space light. The green scale len dims diffuse
    // and specular but not ambient. The specular map gives strength in red and exponent in green,
    // from 0.125 to 128.125.
    s += R"(
void main()
{
    vec2 st = gl_TexCoord[0].st;
    vec4 nt = texture2D(nmap, st);
    float len = nt.g;
    vec3 n = nt.rgb * 2.0 - 1.0;
    n.y = sqrt(max(0.0, 1.0 - n.z * n.z - n.x * n.x));
    n = normalize(gl_NormalMatrix * n);
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 colour = ambient;
    colour.rgb = ambient.rgb + diffuse.rgb * ndl * len;
    colour *= texture2D(tex, st);
    vec4 spec = texture2D(smap, st);
    float exponent = spec.g * 128.0 + 0.125;
    colour.rgb += spec.r * gl_LightSource[0].specular.rgb * pow(rdl, exponent) * len;
    colour.rgb = apply_fog(colour.rgb);
    gl_FragColor = colour;
}
)";
    return s;
}

// ---------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------

struct shader_slot_record {
    // 0 means not built; set_sampler, shader_set_envmat and shaders_delete_all skip such records.
    GLhandleARB program;
    GLhandleARB vertex_shader;
    GLhandleARB fragment_shader;
    // Uniform locations, -1 until looked up. shader_set_bones fetches the four together when
    // nbones is -1, so they must be reset together.
    GLint nbones;
    GLint bone_c;
    GLint bone_t;
    GLint bone_r;
};

// Indexed by slot number; entry 0 is never built and stands for no program. Static zeroes would
// pass for valid uniform locations, so clear_slots has to run before these records are used.
shader_slot_record slots[shader_slot_count];
// The model slots' twins built RIGID, bound by shader_set_bones(0, ...).
shader_slot_record rigid_slots[shader_slot_count];
// Must match what GL has bound, since shader_use skips the bind when the slot is unchanged. Code
// here that binds a program directly has to restore the binding or update this and rigid_bound.
int current_slot;
bool rigid_bound; // the current slot's rigid twin is the bound program
int bones_set[shader_slot_count]; // nbones as last set on each full program
// Cached by shader_set_envmat on first use; reset to -1 in shaders_delete_all because a newly
// linked program may assign other locations.
GLint envmat_location_env = -1;      // slot 2
GLint envmat_location_norm_env = -1; // slot 4
GLint envmat_rigid_env = -1;
GLint envmat_rigid_norm_env = -1;

// Depends on the order of the slot constants. The terrain texts have no RIGID test, so a twin of
// them would be the same program.
bool has_rigid_twin(int slot)
{
    return slot >= shader_lit && slot <= shader_norm_spec_lit;
}

// Names used in log messages, in the same order as make_sources fills the slots. Entry 0 is null
// because the build loop starts at 1.
constexpr const char* slot_names[shader_slot_count] = {
    nullptr, "lit", "env", "norm_lit", "norm_env", "norm_spec_lit", "terrain_normals", "terrain"};

// Owns the texts whose c_str pointers shader_vertex_source and shader_fragment_source hand out.
// They stay valid because make_sources fills the arrays only once.
struct source_pair {
    std::string vertex;
    std::string fragment;
};

source_pair sources[shader_slot_count];
source_pair rigid_sources[shader_slot_count];

void make_sources()
{
    // Slot 1 serves as the mark that the texts are already built.
    if (!sources[1].vertex.empty())
        return;
    sources[1] = {lit_vertex(false), lit_fragment(1)};
    sources[2] = {env_vertex(false), env_fragment(false)};
    sources[3] = {lit_vertex(true), lit_fragment(3)};
    sources[4] = {env_vertex(true), env_fragment(true)};
    sources[5] = {lit_vertex(true), lit_fragment(5)};
    sources[6] = {terrain_normals_vertex(), terrain_normals_fragment()};
    sources[7] = {terrain_vertex(), terrain_fragment()};
    // A twin's vertex text is the header, then the RIGID define, then the rest of the full text,
    // so the define comes ahead of the tests in skin_body. The fragment text is the same.
    for (int slot = 1; slot < shader_slot_count; slot++)
        if (has_rigid_twin(slot))
            rigid_sources[slot] = {std::string(header) + "#define RIGID 1\n" + sources[slot].vertex.substr(strlen(header)),
                sources[slot].fragment};
}

// Overwrites the records without deleting any GL object; live programs must go through
// shaders_delete_all first, or their handles are lost.
void clear_slots()
{
    for (auto& slot : slots)
        slot = {0, 0, 0, -1, -1, -1, -1};
    for (auto& slot : rigid_slots)
        slot = {0, 0, 0, -1, -1, -1, -1};
}

void log_info(GLhandleARB object, const char* what, const char* name)
{
    GLint length = 0;
    gl_ext_procs.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length counts the terminating zero, so 1 means an empty log.
    if (length <= 1)
        return;
    // Zero filled and one byte longer than asked for, so the text is terminated even if the driver
    // writes nothing.
    std::vector<char> text(size_t(length) + 1, 0);
    GLsizei written = 0;
    gl_ext_procs.glGetInfoLogARB(object, length, &written, text.data());
    if (text[0])
        tovl_log("%s for %s:\n%s\n", what, name, text.data());
}

// Logs before checking the status, so warnings from a successful compile are shown too. Returns 1
// on success, 0 on failure.
int compile(GLhandleARB shader, const char* what, const char* name)
{
    gl_ext_procs.glCompileShaderARB(shader);
    log_info(shader, what, name);
    GLint status = 0;
    gl_ext_procs.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    return status != 0;
}

// glUniform calls act on the bound program, so the full program and its twin are each bound in
// turn. The value stays with the program, which is why setting it once after linking is enough.
void set_sampler(int slot, const char* sampler, int unit)
{
    for (const shader_slot_record* r : {&slots[slot], &rigid_slots[slot]}) {
        if (!r->program)
            continue;
        gl_ext_procs.glUseProgramObjectARB(r->program);
        GLint location = gl_ext_procs.glGetUniformLocationARB(r->program, sampler);
        // The linker may drop a sampler that does not affect the output; its location is then -1.
        if (location != -1)
            gl_ext_procs.glUniform1iARB(location, unit);
    }
    // Puts back the current slot's full program, never its twin, so rigid_bound is cleared to
    // agree.
    gl_ext_procs.glUseProgramObjectARB(current_slot ? slots[current_slot].program : 0);
    rigid_bound = false;
}

} // namespace

// Needs no GL context, as it only assembles strings. Returns null for slot 0 and for numbers out
// of range; the caller must not free the pointer.
const char* shader_vertex_source(int slot)
{
    make_sources();
    return slot >= 1 && slot < shader_slot_count ? sources[slot].vertex.c_str() : nullptr;
}

const char* shader_fragment_source(int slot)
{
    make_sources();
    return slot >= 1 && slot < shader_slot_count ? sources[slot].fragment.c_str() : nullptr;
}

// Compiles both texts and links them, returning 1 with the three handles owned by the caller. On
// failure it returns 0 with the handles zeroed, and also tears down every slot built so far, even
// when the failing program is not one of them.
int shader_build_program(GLhandleARB* program, GLhandleARB* vertex_shader, GLhandleARB* fragment_shader,
    const char* vertex_source, const char* fragment_source, const char* name)
{
    *program = 0;
    *vertex_shader = gl_ext_procs.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    *fragment_shader = gl_ext_procs.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    gl_ext_procs.glShaderSourceARB(*vertex_shader, 1, &vertex_source, nullptr);
    gl_ext_procs.glShaderSourceARB(*fragment_shader, 1, &fragment_source, nullptr);

    bool ok = compile(*vertex_shader, "vertex shader status", name)
        && compile(*fragment_shader, "fragment shader status", name);
    if (ok) {
        *program = gl_ext_procs.glCreateProgramObjectARB();
        gl_ext_procs.glAttachObjectARB(*program, *vertex_shader);
        gl_ext_procs.glAttachObjectARB(*program, *fragment_shader);
        gl_ext_procs.glLinkProgramARB(*program);
        log_info(*program, "link status", name);
        GLint status = 0;
        gl_ext_procs.glGetObjectParameterivARB(*program, GL_OBJECT_LINK_STATUS_ARB, &status);
        ok = status != 0;
    }
    if (!ok) {
        // Has to come before the deletes below. If the caller's pointers lead into a slot record,
        // this call deletes those objects and zeroes the handles, so the tests that follow skip
        // them and nothing is deleted twice.
        shaders_delete_all();
        // Objects the caller keeps outside the slots go too.
        if (*program)
            gl_ext_procs.glDeleteObjectARB(*program);
        if (*vertex_shader)
            gl_ext_procs.glDeleteObjectARB(*vertex_shader);
        if (*fragment_shader)
            gl_ext_procs.glDeleteObjectARB(*fragment_shader);
        *program = *vertex_shader = *fragment_shader = 0;
        return 0;
    }
    return 1;
}

// Returns 1 only if each program was built. A failed build needs no cleanup here, since
// shader_build_program has already deleted the earlier slots and twins.
int shaders_init()
{
    if (!gl_caps.has_fragment_shader || !gl_caps.has_vertex_shader)
        return 0;
    clear_slots();
    make_sources();
    for (int slot = 1; slot < shader_slot_count; slot++) {
        shader_slot_record& r = slots[slot];
        if (!shader_build_program(&r.program, &r.vertex_shader, &r.fragment_shader, sources[slot].vertex.c_str(),
                sources[slot].fragment.c_str(), slot_names[slot]))
            return 0;
        if (!has_rigid_twin(slot))
            continue;
        shader_slot_record& twin = rigid_slots[slot];
        if (!shader_build_program(&twin.program, &twin.vertex_shader, &twin.fragment_shader,
                rigid_sources[slot].vertex.c_str(), rigid_sources[slot].fragment.c_str(), slot_names[slot]))
            return 0;
    }
    // Samplers start at unit 0 after linking, so "tex" needs no call. Normal maps are read from
    // unit 1 and specular maps from unit 2; slot 6 uses unit 1 for its base map.
    for (int slot : {3, 4, 5, 7})
        set_sampler(slot, "nmap", 1);
    for (int slot : {5, 7})
        set_sampler(slot, "smap", 2);
    set_sampler(6, "base", 1);
    return 1;
}

void shader_use(int slot)
{
    // Asking for the current slot again changes nothing, so a bound rigid twin stays bound.
    if (slot < 0 || slot >= shader_slot_count || slot == current_slot)
        return;
    current_slot = slot;
    rigid_bound = false;
    // Binds the full program; only shader_set_bones with a count of 0 moves on to the twin. Slot 0
    // returns to the fixed pipeline.
    gl_ext_procs.glUseProgramObjectARB(slot ? slots[slot].program : 0);
    render_stats.shader_changes++;
}

int shader_current()
{
    return current_slot;
}

// Loads m, given row by row, into the full and rigid programs of both environment slots. It ends
// by selecting shader_fixed, so the caller must choose its slot again afterwards.
void shader_set_envmat(const float m[9])
{
    struct target {
        int slot;
        const shader_slot_record* record;
        GLint* location;
    };
    const target targets[] = {{shader_env, &slots[shader_env], &envmat_location_env},
        {shader_env, &rigid_slots[shader_env], &envmat_rigid_env},
        {shader_norm_env, &slots[shader_norm_env], &envmat_location_norm_env},
        {shader_norm_env, &rigid_slots[shader_norm_env], &envmat_rigid_norm_env}};
    for (const target& t : targets) {
        if (!t.record->program)
            continue;
        // shader_use keeps current_slot right, but it binds the full program, or nothing at all
        // when the slot is already current, as for the second entry of each pair. The explicit
        // bind then selects the exact program, and rigid_bound records which one it was.
        shader_use(t.slot);
        gl_ext_procs.glUseProgramObjectARB(t.record->program);
        rigid_bound = t.record == &rigid_slots[t.slot];
        if (*t.location == -1)
            *t.location = gl_ext_procs.glGetUniformLocationARB(t.record->program, "envmat");
        gl_ext_procs.glUniformMatrix3fvARB(*t.location, 1, GL_TRUE, m);
    }
    shader_use(shader_fixed);
}

// Works on the current slot, so shader_use must come first. count may be at most 10, the MAX_BONE
// of the shader arrays. centres and translations hold 3 floats per bone, rotations 9 in column
// order; none is read when count is 0.
void shader_set_bones(int count, const float* centres, const float* translations, const float* rotations)
{
    if (current_slot < 1 || current_slot >= shader_slot_count)
        return;
    bool rigid = count == 0 && rigid_slots[current_slot].program;
    // Runs while the full program is still bound, since the uniform goes to the bound one. With
    // counts 4, 0, 0, 4, the first 0 resets nbones and binds the twin, the second does nothing,
    // and the last 4 binds the full program again.
    if (rigid && !rigid_bound && bones_set[current_slot] != 0) {
        // The full program goes back to the plain transform too, for a
        // draw that binds it without setting the bones.
        gl_ext_procs.glUniform1iARB(slots[current_slot].nbones, 0);
        bones_set[current_slot] = 0;
    }
    if (rigid != rigid_bound) {
        gl_ext_procs.glUseProgramObjectARB(rigid ? rigid_slots[current_slot].program : slots[current_slot].program);
        rigid_bound = rigid;
        render_stats.shader_changes++;
    }
    if (rigid)
        return;
    shader_slot_record& r = slots[current_slot];
    // Fetched once per build. A nonzero bones_set implies an earlier pass through here, so the
    // reset above has a location to use.
    if (r.nbones == -1) {
        r.nbones = gl_ext_procs.glGetUniformLocationARB(r.program, "nbones");
        r.bone_c = gl_ext_procs.glGetUniformLocationARB(r.program, "bone_c");
        r.bone_t = gl_ext_procs.glGetUniformLocationARB(r.program, "bone_t");
        r.bone_r = gl_ext_procs.glGetUniformLocationARB(r.program, "bone_r");
    }
    gl_ext_procs.glUniform1iARB(r.nbones, count);
    bones_set[current_slot] = count;
    // With nbones at 0 the shader takes its plain branch and never reads the arrays, so old bone
    // values can stay.
    if (count > 0) {
        gl_ext_procs.glUniform3fvARB(r.bone_c, count, centres);
        gl_ext_procs.glUniform3fvARB(r.bone_t, count, translations);
        gl_ext_procs.glUniformMatrix3fvARB(r.bone_r, count, GL_FALSE, rotations);
    }
}

// Can be called repeatedly or after a partial build: handles are zeroed as they are deleted, and
// zero handles are skipped.
void shaders_delete_all()
{
    // Nothing may stay bound to a deleted program, nor cached from one.
    if (current_slot != 0) {
        gl_ext_procs.glUseProgramObjectARB(0);
        current_slot = 0;
    }
    envmat_location_env = -1;
    envmat_location_norm_env = -1;
    envmat_rigid_env = -1;
    envmat_rigid_norm_env = -1;
    rigid_bound = false;
    // A newly linked program starts with nbones at 0, and the record has to agree.
    for (int& n : bones_set)
        n = 0;
    for (shader_slot_record* all : {slots, rigid_slots}) {
        for (int slot = 0; slot < shader_slot_count; slot++) {
            shader_slot_record& r = all[slot];
            if (r.program) {
                // A shader that is still attached would only be marked for deletion, so it is
                // detached first.
                if (r.vertex_shader)
                    gl_ext_procs.glDetachObjectARB(r.program, r.vertex_shader);
                if (r.fragment_shader)
                    gl_ext_procs.glDetachObjectARB(r.program, r.fragment_shader);
            }
            if (r.vertex_shader)
                gl_ext_procs.glDeleteObjectARB(r.vertex_shader);
            if (r.fragment_shader)
                gl_ext_procs.glDeleteObjectARB(r.fragment_shader);
            if (r.program)
                gl_ext_procs.glDeleteObjectARB(r.program);
            r.program = r.vertex_shader = r.fragment_shader = 0;
            r.nbones = r.bone_c = r.bone_t = r.bone_r = -1;
        }
    }
}

// Gives the full program, not the rigid twin; 0 for slot 0, a slot not built or a number out of
// range.
GLhandleARB shader_program_handle(int slot)
{
    return slot >= 1 && slot < shader_slot_count ? slots[slot].program : 0;
}
