// The models the build ships in models.saf beside the main archive: every
// bike row's models and skins are there and load, the rider's body is
// jointed on nine bones, and the bike and rider drawn together look like a
// dirt bike with its rider.

#include "rider_pose.h"

#include "files/files.h"
#include "game/game.h"
#include "render/model_local.h"
#include "render/render.h"
#include "support/gl_context.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string build_dir = BRAKMOOR_BUILD_DIR;

// Every asset prefix of the 45 bike rows, in row order (repeats included).
const char* const row_prefixes[45] = {"vrf450v2013", "zk450f", "ewz450", "jy450f", "450qxfv2013", "350qxfv2013",
    "vrf450", "zk450f", "ewz450", "jy450f", "450qxf", "350qxf", "250qx", "vr250", "zk250", "ew250", "jy250",
    "vrf250v2010", "zk250fv2013", "ewz250v2010", "jy250fv2010", "250qxfv2013", "vrf250", "zk250f", "ewz250",
    "jy250f", "250qxf", "vrf250", "zk250f", "ewz250", "jy250f", "vr125", "zk125", "ew125", "jy125", "125qx",
    "vrf250", "zk250f", "ewz250", "jy250f", "jy250f", "vr125", "zk125", "ew125", "jy125"};

class ShippedModels : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QZ_HOME", build_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
        ASSERT_TRUE(render_test::gl_context_open(rider_pose::picture_width, rider_pose::picture_height));
    }
};

// Bounds of a model's first part.
void bounds(const model* m, float lo[3], float hi[3])
{
    for (int k = 0; k < 3; k++) {
        lo[k] = 1e9f;
        hi[k] = -1e9f;
    }
    for (const model* p = m; p; p = p->next_part)
        for (int v = 0; v < p->vertex_count; v++)
            for (int k = 0; k < 3; k++) {
                lo[k] = std::fmin(lo[k], p->positions[v * 3 + k]);
                hi[k] = std::fmax(hi[k], p->positions[v * 3 + k]);
            }
}

TEST_F(ShippedModels, EveryBikeRowHasItsModelsAndSkins)
{
    const char* suffixes[] = {"_frame.vx", "_fork_upper.vx", "_fork_lower.vx", "_swingarm.vx", "_side_plates.vx",
        "_front_plate.vx"};
    for (const char* prefix : row_prefixes) {
        for (const char* suffix : suffixes) {
            std::string name = std::string("@") + prefix + suffix;
            model* m = model_get(name.c_str());
            ASSERT_NE(m, nullptr) << name;
            EXPECT_GT(m->vertex_count, 7) << name;
            EXPECT_GT(m->triangle_count, 3) << name;
        }
        std::string skin = std::string("@") + prefix + ".png";
        EXPECT_NE(texture_load(skin.c_str()), 0u) << skin;
        const char* info = texture_info(texture_load(skin.c_str()));
        ASSERT_NE(info, nullptr) << skin;
        EXPECT_NE(strstr(info, "[numberbackground:"), nullptr) << skin;
        EXPECT_NE(strstr(info, "[numberforeground:"), nullptr) << skin;
    }
    EXPECT_NE(texture_load("@jy250f_se.png"), 0u);
    for (const char* name : {"@front_wheel.vx", "@rear_wheel.vx", "@rider_head.vx", "@rider_body.vx",
             "@rider_body_fp.vx", "@rider_plate.vx", "@startgate.vx", "@objects/hay_bale.vx",
             "@objects/tyre_stack.vx", "@objects/tree.vx", "@objects/banner_post.vx"})
        EXPECT_NE(model_get(name), nullptr) << name;
    for (const char* name : {"@wheels.png", "@rider_head.png", "@rider_body.png", "@startgate.ppm",
             "@objects/hay_bale.png", "@objects/tree.png"})
        EXPECT_NE(texture_load(name), 0u) << name;
}

TEST_F(ShippedModels, SkinVariantsAreListedForEachSet)
{
    grow_array paths = {}, names = {};
    for (const char* prefix : {"rider_body-", "rider_head-", "wheels-", "vrf450v2013-", "jy125-"}) {
        list_texture_variants(&paths, &names, prefix);
        EXPECT_GE(names.count, 2) << prefix;
        for (int i = 1; i < paths.count; i++)
            EXPECT_NE(texture_load(*grow_array_at<const char*>(&paths, i)), 0u) << prefix;
    }
    grow_array_free(&paths);
    grow_array_free(&names);
}

TEST_F(ShippedModels, SizesMatchTheBikeGeometry)
{
    float lo[3], hi[3];
    // The wheels: outer radius major + minor about the axle, turning about x.
    bounds(model_get("@front_wheel.vx"), lo, hi);
    EXPECT_NEAR(hi[1], 0.8333f + 0.3333f, 0.06f);
    EXPECT_NEAR(lo[1], -(0.8333f + 0.3333f), 0.06f);
    EXPECT_LT(hi[0] - lo[0], 0.8f);
    bounds(model_get("@rear_wheel.vx"), lo, hi);
    EXPECT_NEAR(hi[2], 0.75f + 0.3333f, 0.06f);

    // The frame model in the frame body's frame (rest position 0, 1.98, 3.6):
    // the seat reaches about 3.1 ft above the ground, the frame clears it.
    bounds(model_get("@vrf450v2013_frame.vx"), lo, hi);
    EXPECT_GT(lo[1] + 1.98f, 0.6f);
    EXPECT_NEAR(hi[1] + 1.98f, 3.3f, 0.25f);
    EXPECT_LT(lo[2] + 3.6f, 2.0f);
    EXPECT_GT(hi[2] + 3.6f, 6.5f);

    // Each part reaches the joints of its body: the fork lower the front
    // axle, the swingarm its pivot and the rear axle, the handlebar the
    // rider's grip points (all in the frame of the body that carries them).
    auto contains = [&](const char* name, float x, float y, float z) {
        bounds(model_get(name), lo, hi);
        const float p[3] = {x, y, z};
        for (int k = 0; k < 3; k++) {
            EXPECT_LE(lo[k], p[k] + 0.02f) << name << " axis " << k;
            EXPECT_GE(hi[k], p[k] - 0.02f) << name << " axis " << k;
        }
    };
    contains("@zk250f_fork_lower.vx", 0.45f, 1.09f - 1.77f, 1.11f - 1.59f);
    contains("@zk250f_fork_lower.vx", -0.45f, 1.09f - 1.77f, 1.11f - 1.59f);
    contains("@zk250f_swingarm.vx", 0.4f, 1.6f - 1.34f, 4.08f - 4.99f);
    contains("@zk250f_swingarm.vx", -0.4f, 1.04f - 1.34f, 6.0f - 4.99f);
    contains("@zk250f_fork_upper.vx", -1.097f, 1.145f, 0.753f);
    contains("@zk250f_fork_upper.vx", 1.097f, 1.145f, 0.753f);
    // The foot pegs stick out to the peg points.
    contains("@zk250f_frame.vx", 0.6f, -0.557f, 0.584f);
    contains("@zk250f_frame.vx", -0.6f, -0.557f, 0.584f);

    // The rider: nine bones, every vertex weighted; its rest pose spans the
    // bind pose from wrist to wrist and from the boots to the neck.
    model* body = model_get("@rider_body.vx");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->bone_count, 9);
    bounds(body, lo, hi);
    EXPECT_NEAR(hi[0], 2.606f + 0.19f, 0.1f);
    EXPECT_LT(lo[1], -3.9f);
    for (const model* p = body; p; p = p->next_part)
        for (int v = 0; v < p->vertex_count; v++) {
            float sum = 0;
            for (int k = 0; k < 4; k++) {
                sum += p->weights[v * 4 + k];
                EXPECT_LT(p->bone_indices[v * 4 + k], 9);
            }
            EXPECT_NEAR(sum, 1.0f, 1e-4f);
        }
    EXPECT_EQ(model_get("@rider_plate.vx")->bone_count, 9);
    EXPECT_EQ(model_get("@rider_body_fp.vx")->bone_count, 9);
}

TEST_F(ShippedModels, ObjectsHaveCoarserVariants)
{
    model* tree = model_get("@objects/tree.vx");
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->next_lod, nullptr);
    EXPECT_FLOAT_EQ(tree->next_lod->lod_distance, 128.0f);
    EXPECT_LT(tree->next_lod->triangle_count, tree->triangle_count);
    model* bale = model_get("@objects/hay_bale.vx");
    ASSERT_NE(bale->next_lod, nullptr);
    EXPECT_FLOAT_EQ(bale->next_lod->lod_distance, 64.0f);
}

// The bike and rider models (the full ones and their copies) by name.
std::vector<std::string> bike_and_rider_names()
{
    std::vector<std::string> names = {"@front_wheel.vx", "@rear_wheel.vx", "@rider_head.vx", "@rider_body.vx"};
    for (const char* prefix : {"vrf450v2013", "250qx", "jy125"})
        for (const char* suffix : {"_frame.vx", "_fork_upper.vx", "_fork_lower.vx", "_swingarm.vx"})
            names.push_back(std::string("@") + prefix + suffix);
    return names;
}

int triangles(const model* m)
{
    int n = 0;
    for (; m; m = m->next_part)
        n += m->triangle_count;
    return n;
}

// Every bike and rider model carries two coarser copies, from 16 ft with
// about a quarter of its triangles and from 32 ft with about a sixteenth,
// built of the same parts (the rider's still jointed on its nine bones).
TEST_F(ShippedModels, BikeAndRiderModelsHaveQuarterAndSixteenthCopies)
{
    std::vector<std::string> names = bike_and_rider_names();
    int all_full = 0, all_quarter = 0, all_sixteenth = 0;
    for (const std::string& name : names) {
        model* m = model_get(name.c_str());
        ASSERT_NE(m, nullptr) << name;
        const model* quarter = m->next_lod;
        ASSERT_NE(quarter, nullptr) << name;
        const model* sixteenth = quarter->next_lod;
        ASSERT_NE(sixteenth, nullptr) << name;
        EXPECT_EQ(sixteenth->next_lod, nullptr) << name;
        EXPECT_FLOAT_EQ(quarter->lod_distance, 16.0f) << name;
        EXPECT_FLOAT_EQ(sixteenth->lod_distance, 32.0f) << name;
        int full = triangles(m), q = triangles(quarter), s = triangles(sixteenth);
        EXPECT_LT(q, full * 2 / 5) << name;
        EXPECT_LT(s, q * 2 / 3) << name;
        all_full += full;
        all_quarter += q;
        all_sixteenth += s;
        for (const model *a = m, *b = quarter; a || b; a = a ? a->next_part : a, b = b ? b->next_part : b) {
            ASSERT_TRUE(a && b) << name << " has a different number of parts in its copy";
            EXPECT_EQ(a->material, b->material) << name;
            EXPECT_EQ(a->bone_count, b->bone_count) << name;
        }
    }
    EXPECT_LT(all_quarter, all_full * 3 / 10);
    EXPECT_GT(all_quarter, all_full / 6);
    EXPECT_LT(all_sixteenth, all_full / 10);
}

// The vertices a software renderer shades for a part: it takes the indices
// in batches of 340 triangles and shades each vertex once in a batch.
int batch_shaded_vertices(const model* part)
{
    int shaded = 0;
    std::vector<int> seen(size_t(part->vertex_count), -1);
    for (int t = 0; t < part->triangle_count; t++)
        for (int c = 0; c < 3; c++) {
            int v = part->triangles[t * 3 + c];
            if (seen[size_t(v)] != t / 340) {
                seen[size_t(v)] = t / 340;
                shaded++;
            }
        }
    return shaded;
}

// Each vertex of a shipped bike or rider is shaded about once a frame: the
// triangles come in compact patches (a long ring taken row by row would shade
// most of its vertices twice), no triangle has corners that meet (it would
// cover no pixel) and no vertex is left over.
TEST_F(ShippedModels, BikeAndRiderVerticesAreShadedAboutOnce)
{
    for (const std::string& name : bike_and_rider_names())
        for (const model* level = model_get(name.c_str()); level; level = level->next_lod) {
            int vertices = 0, shaded = 0;
            for (const model* part = level; part; part = part->next_part) {
                std::vector<bool> used(size_t(part->vertex_count), false);
                int flat = 0;
                for (int t = 0; t < part->triangle_count; t++) {
                    const int32_t* tri = part->triangles + t * 3;
                    for (int c = 0; c < 3; c++)
                        used[size_t(tri[c])] = true;
                    const float *a = part->positions + tri[0] * 3, *b = part->positions + tri[1] * 3,
                                *c = part->positions + tri[2] * 3;
                    auto same = [](const float* p, const float* q) {
                        return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
                    };
                    if (same(a, b) || same(b, c) || same(c, a))
                        flat++;
                }
                EXPECT_EQ(flat, 0) << name << " at " << level->lod_distance << " ft";
                EXPECT_EQ(std::count(used.begin(), used.end(), false), 0)
                    << name << " at " << level->lod_distance << " ft";
                vertices += part->vertex_count;
                shaded += batch_shaded_vertices(part);
            }
            EXPECT_LE(shaded, vertices * 106 / 100) << name << " at " << level->lod_distance << " ft";
        }
}

// At the default settings the bike the chase camera follows (about 11 ft
// away) is drawn in full, the quarter copy from 16 ft and the sixteenth
// from 32 ft.
TEST_F(ShippedModels, DetailFollowsTheDistanceAtTheDefaultSettings)
{
    float saved_scale = lod_scale, saved_bias = lod_bias;
    view_camera_record saved_camera = view_camera;
    model_detail_lod(50, &lod_scale, &lod_bias);
    model* wheel = model_get("@rear_wheel.vx");
    ASSERT_NE(wheel, nullptr);
    ASSERT_NE(wheel->next_lod, nullptr);
    const float wheel_at[3] = {0, 1, 0};
    struct {
        float distance;
        const model* expected;
    } cases[] = {
        {3.0f, wheel},
        {11.2f, wheel},
        {15.5f, wheel},
        {16.5f, wheel->next_lod},
        {31.0f, wheel->next_lod},
        {33.0f, wheel->next_lod->next_lod},
        {300.0f, wheel->next_lod->next_lod},
    };
    for (const auto& c : cases) {
        view_camera.eye[0] = 0;
        view_camera.eye[1] = 1 + c.distance * 0.6f;
        view_camera.eye[2] = c.distance * 0.8f;
        EXPECT_EQ(model_choose_lod(wheel, wheel_at), c.expected) << c.distance << " ft";
    }
    lod_scale = saved_scale;
    lod_bias = saved_bias;
    view_camera = saved_camera;
}

// The bike at rest with its rider on it, seen from the front left, in both
// the fixed-function and the shader paths.
void check_picture(const std::vector<uint8_t>& rgba, const char* what)
{
    int w = rider_pose::picture_width, h = rider_pose::picture_height;
    int covered = 0, dark = 0, red = 0, light = 0;
    int min_x = w, max_x = -1, min_y = h, max_y = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t* p = &rgba[size_t((y * w + x) * 4)];
            bool background = p[0] == 100 && p[1] == 140 && p[2] == 190;
            if (background)
                continue;
            covered++;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
            int brightest = std::max({p[0], p[1], p[2]});
            if (brightest < 60)
                dark++;
            if (p[0] > 120 && p[0] > 2 * p[1] && p[0] > 2 * p[2])
                red++;
            if (p[0] > 170 && p[1] > 170 && p[2] > 170)
                light++;
        }
    // A bike and rider fill a good part of the picture, wider than tall.
    EXPECT_GT(covered, w * h / 8) << what;
    EXPECT_LT(covered, w * h * 3 / 4) << what;
    EXPECT_GT(max_x - min_x, (max_y - min_y) * 9 / 10) << what;
    // Black tyres and seat, red plastics and jersey, white fenders, plates and helmet.
    EXPECT_GT(dark, covered / 20) << what;
    EXPECT_GT(red, covered / 20) << what;
    EXPECT_GT(light, covered / 50) << what;
}

// The seated rider skinned on the CPU and by the vertex program (from its
// display list) covers the same pixels.
std::vector<bool> rider_mask(model* body, const rider_pose::bones& pose)
{
    int w = rider_pose::picture_width, h = rider_pose::picture_height;
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-4.5, 4.5, -3, 3, -20, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 0, 1, 0); // looking at the rider's left side
    glTranslatef(0, -3.5f, -3.5f);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glFogf(GL_FOG_DENSITY, 0);
    glColor4f(1, 1, 1, 1);
    const float white[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    const float eye[3] = {-20, 3.5f, 3.5f}, at[3] = {0, 4.5f, 4.12f}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (shaders_active)
        shader_use(shader_lit);
    model_draw_skinned(body, eye, at, identity, &pose.centres[0][0], &pose.positions[0][0], &pose.rotations[0][0], 9);
    shader_use(0);
    std::vector<uint8_t> p = render_test::read_pixels(0, 0, w, h);
    std::vector<bool> mask(size_t(w * h));
    for (int i = 0; i < w * h; i++)
        mask[size_t(i)] = p[size_t(i * 4)] > 8;
    return mask;
}

TEST_F(ShippedModels, RiderPoseIsTheSameOnTheCpuAndTheGpu)
{
    ASSERT_EQ(shaders_init(), 1);
    // Seated, and with the left foot put down beside the bike (the dab),
    // where the shin turns far from its rest.
    rider_pose::bones poses[2];
    rider_pose::seated_pose(&poses[0]);
    const float feet[2][3] = {{-0.538f, 0.125f, 4.79f}, {0.75f, 1.6f, 4.28f}};
    const float weights[2] = {1, 0};
    rider_pose::posed_feet(&poses[1], feet, weights);
    const uint8_t texel[4] = {255, 255, 255, 255};
    texture_id white = texture_create_nomip(texel, 1, 1, 4);

    shaders_active = 0;
    model* cpu_body = model_read("@rider_body.vx");
    ASSERT_NE(cpu_body, nullptr);
    shaders_active = 1;
    model* gpu_body = model_read("@rider_body.vx");
    ASSERT_NE(gpu_body, nullptr);
    ASSERT_NE(gpu_body->display_list, 0u);
    for (const rider_pose::bones& pose : poses) {
        shaders_active = 0;
        glDisable(GL_TEXTURE_2D);
        std::vector<bool> cpu = rider_mask(cpu_body, pose);
        shaders_active = 1;
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, white);
        std::vector<bool> gpu = rider_mask(gpu_body, pose);
        int covered = 0, differ = 0;
        for (size_t i = 0; i < cpu.size(); i++) {
            covered += cpu[i];
            differ += cpu[i] != gpu[i];
        }
        EXPECT_GT(covered, 3000) << (&pose - poses);
        EXPECT_LT(differ, covered / 100) << (&pose - poses);
    }
    shaders_active = 0;
}

TEST_F(ShippedModels, BikeAndRiderLookLikeABikeAndRider)
{
    shaders_active = 0;
    load_fonts();
    rider_pose::scene s;
    ASSERT_TRUE(rider_pose::load_scene(&s, "vrf450v2013"));
    std::vector<uint8_t> fixed = rider_pose::draw_scene(s);
    rider_pose::save_picture(fixed, build_dir + "/tests/shipped_bike_fixed.png");
    check_picture(fixed, "fixed function");
}

TEST_F(ShippedModels, BikeAndRiderWithShaders)
{
    ASSERT_EQ(shaders_init(), 1);
    shaders_active = 1;
    load_fonts();
    rider_pose::scene s;
    ASSERT_TRUE(rider_pose::load_scene(&s, "zk250f"));
    std::vector<uint8_t> shaded = rider_pose::draw_scene(s);
    rider_pose::save_picture(shaded, build_dir + "/tests/shipped_bike_shaders.png");
    int w = rider_pose::picture_width, h = rider_pose::picture_height;
    int covered = 0, green = 0;
    for (int i = 0; i < w * h; i++) {
        const uint8_t* p = &shaded[size_t(i * 4)];
        if (p[0] == 100 && p[1] == 140 && p[2] == 190)
            continue;
        covered++;
        if (p[1] > 110 && p[1] > p[0] + 30 && p[1] > p[2] + 30)
            green++;
    }
    EXPECT_GT(covered, w * h / 8);
    EXPECT_GT(green, covered / 25);
}

} // namespace
