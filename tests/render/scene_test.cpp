// The scene frame: projection numbers, billboard order and batching, the sky
// box, the running-order ticker, and a created bike with its rider standing
// on the shipped track seen through the chase camera.

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string build_dir = BRAKMOOR_BUILD_DIR;

// ---------------------------------------------------------------------------
// Projection
// ---------------------------------------------------------------------------

TEST(SetProjection, ExtentsAndFrustum)
{
    ASSERT_TRUE(render_test::gl_context_open());
    lighting.near_plane = 0.5f;
    lighting.far_plane = 2000;
    const struct {
        int w, h;
        float fov, horizontal, vertical;
    } rows[] = {
        {1600, 900, 90, 1.3333333f, 0.75f}, // wide: the 4:3 vertical extent is kept
        {800, 800, 90, 1, 1},
        {640, 480, 90, 1, 0.75f},
        {800, 600, 60, 0.5773503f, 0.4330127f},
    };
    for (const auto& r : rows) {
        glMatrixMode(GL_MODELVIEW);
        glTranslatef(3, 0, 0); // left over from before: must be reset
        set_projection(r.w, r.h, r.fov);
        EXPECT_NEAR(view_extents.horizontal, r.horizontal, 1e-5f) << r.w << "x" << r.h;
        EXPECT_NEAR(view_extents.vertical, r.vertical, 1e-5f) << r.w << "x" << r.h;
        GLint viewport[4], mode;
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], r.w);
        EXPECT_EQ(viewport[3], r.h);
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        float p[16], m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, p);
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        // glFrustum: p[0] = 2n / (2 h n), p[5] likewise, p[10] = -(f + n) / (f - n).
        EXPECT_NEAR(p[0], 1 / r.horizontal, 1e-4f);
        EXPECT_NEAR(p[5], 1 / r.vertical, 1e-4f);
        EXPECT_NEAR(p[10], -(2000 + 0.5f) / (2000 - 0.5f), 1e-5f);
        EXPECT_NEAR(p[14], -2 * 2000 * 0.5f / (2000 - 0.5f), 1e-4f);
        for (int k = 0; k < 16; k++)
            EXPECT_EQ(m[k], k % 5 == 0 ? 1.0f : 0.0f);
    }
}

TEST(LinearDepth, EndsAndMiddle)
{
    lighting.near_plane = 1;
    lighting.far_plane = 101;
    EXPECT_NEAR(linear_depth(0), 0, 1e-6f);
    EXPECT_NEAR(linear_depth(1), 1, 1e-6f);
    // Half-way in depth-buffer terms is close to the near plane.
    float d = 1 * 101 / (101 - 0.5f * 100);
    EXPECT_NEAR(linear_depth(0.5f), (d - 1) / 100, 1e-6f);
}

// ---------------------------------------------------------------------------
// Billboards
// ---------------------------------------------------------------------------

class Billboards : public ::testing::Test {
protected:
    void SetUp() override
    {
        track_content_free();
        grow_array_init(&billboard_list, int(sizeof(billboard)));
        grow_array_init(&billboard_order, int(2 * sizeof(uint32_t)));
    }
    void TearDown() override { track_content_free(); }
    // A billboard at depth z (the camera looks along -z from z = 0).
    void add(float x, float z, texture_id texture, float size = 2, uint8_t alpha = 255)
    {
        billboard b{};
        b.x = x;
        b.z = z;
        b.size = size;
        b.scale = 1;
        b.texture = texture;
        b.r = b.g = b.b = 255;
        b.a = alpha;
        grow_array_append(&billboard_list, &b);
        uint32_t pair[2] = {0, 0};
        grow_array_append(&billboard_order, pair);
    }
    std::vector<uint32_t> order(int count) const
    {
        const uint32_t* o = static_cast<const uint32_t*>(billboard_order.items);
        return std::vector<uint32_t>(o, o + count);
    }
    const float eye[3] = {0, 0, 0};
    const float backward[3] = {0, 0, 1};
    const float right[3] = {1, 0, 0};
};

TEST_F(Billboards, SortedFarToNearAndOnlyInFront)
{
    add(0, -10, 1);    // 0
    add(0, -300, 1);   // 1: farthest
    add(0, 5, 1);      // 2: behind the eye
    add(0, -1.5f, 1);  // 3: nearer than its own width: left out
    add(0, -40, 1, 2, 0); // 4: transparent
    add(0, -70, 0);    // 5: no texture
    add(0, -10, 2);    // 6: same depth as 0, after it (stable)
    add(0, -9000, 1);  // 7: far enough for the key to differ in its third byte
    int n = billboards_sort(eye, backward);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(order(4), (std::vector<uint32_t>{7, 1, 0, 6}));
    EXPECT_EQ(static_cast<const uint32_t*>(billboard_order.items)[4], uint32_t(-1));
    const billboard* rows = static_cast<const billboard*>(billboard_list.items);
    EXPECT_EQ(rows[1].sort_key, int32_t(std::floor((-300 + 2) * 1024 + 16777216.0)));
}

// Rows a long way off or of a huge size (a track once gave sizes near 1e9)
// get keys inside the whole numbers: the far one is drawn first, the huge
// one reaches past the eye and is left out.
TEST_F(Billboards, FarAndHugeRowsKeepTheirPlaceInTheOrder)
{
    add(0, -10, 1);           // 0
    add(0, -1e9f, 1);         // 1: farthest of all
    add(0, -20, 1, 1e9f);     // 2: wider than its distance
    add(0, -30, 1, 1e30f);    // 3
    add(0, -5e6f, 1);         // 4: far
    add(0, -40, 1, NAN);      // 5: no size at all
    int n = billboards_sort(eye, backward);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(order(3), (std::vector<uint32_t>{1, 4, 0}));
}

TEST_F(Billboards, SameTextureBatchedWhenNothingBetweenOverlaps)
{
    // Depth order A(tex 1), B(tex 2), C(tex 3), D(tex 1): D joins A when B
    // and C lie off to the side as seen from the eye.
    add(-20, -100, 1); // A, left
    add(30, -90, 2);   // B, right
    add(40, -80, 3);   // C, right
    add(-18, -70, 1);  // D, left, in line with A
    int n = billboards_sort(eye, backward);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(order(4), (std::vector<uint32_t>{0, 1, 2, 3}));
    billboards_batch(eye, right, n, 8);
    EXPECT_EQ(order(4), (std::vector<uint32_t>{0, 3, 1, 2}));
}

TEST_F(Billboards, OverlapOrWindowKeepsDepthOrder)
{
    add(-20, -100, 1);
    add(-22, -90, 2); // covers part of D as seen from the eye: D may not jump it
    add(40, -80, 3);
    add(-18, -70, 1);
    int n = billboards_sort(eye, backward);
    billboards_batch(eye, right, n, 8);
    EXPECT_EQ(order(4), (std::vector<uint32_t>{0, 1, 2, 3}));

    track_content_free();
    SetUp();
    add(-20, -100, 1);
    add(30, -90, 2);
    add(40, -80, 3);
    add(-18, -70, 1);
    n = billboards_sort(eye, backward);
    billboards_batch(eye, right, n, 3); // D is three places on: outside a window of 3
    EXPECT_EQ(order(4), (std::vector<uint32_t>{0, 1, 2, 3}));
}

// ---------------------------------------------------------------------------
// The scene: sky box and a bike on the shipped track
// ---------------------------------------------------------------------------

texture_id solid_texture(uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> px(size_t(mip_chain_bytes(8, 8, 3)));
    for (size_t i = 0; i < 8 * 8 * 3; i += 3) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
    }
    mip_chain_rgb(px.data(), 8, 8);
    return texture_create_plain(px.data(), 8, 8, 3);
}

TEST(SkyBox, EachFaceShowsItsPicture)
{
    ASSERT_TRUE(render_test::gl_context_open(64, 64));
    track_content_free();
    const uint8_t colours[5][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}, {0, 200, 200}};
    for (int f = 0; f < 5; f++)
        sky_textures[f] = solid_texture(colours[f][0], colours[f][1], colours[f][2]);
    lighting.near_plane = 0.5f;
    lighting.far_plane = 5000;
    scene_width = scene_height = 64;
    fugly_mode = 0;
    // Looking north (-z), east (+x), south, west, up: the face in front fills the view.
    const float eye[3] = {10, 20, 30};
    float views[5][9];
    rotation_from_yaw_pitch(views[0], 0, float(M_PI));
    rotation_from_yaw_pitch(views[1], 0, float(M_PI / 2));
    rotation_from_yaw_pitch(views[2], 0, 0);
    rotation_from_yaw_pitch(views[3], 0, float(-M_PI / 2));
    rotation_from_yaw_pitch(views[4], float(M_PI / 2 - 0.01), 0);
    for (int f = 0; f < 5; f++) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        draw_scene(eye, views[f], 60, -1);
        std::vector<uint8_t> px = render_test::read_pixels(0, 0, 64, 64);
        const uint8_t* c = &px[size_t((32 * 64 + 32) * 4)];
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(c[k], colours[f][k], 2) << "face " << f << " channel " << k;
    }
    // With --fugly the sky is a plain clear.
    fugly_mode = 1;
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    draw_scene(eye, views[0], 60, -1);
    std::vector<uint8_t> px = render_test::read_pixels(32, 32, 1, 1);
    EXPECT_NEAR(px[0], 128, 2);
    EXPECT_NEAR(px[2], 128, 2);
    fugly_mode = 0;
}

constexpr int shot_w = 640, shot_h = 400;

class ShippedScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QZ_HOME", build_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
        ASSERT_TRUE(render_test::gl_context_open(shot_w, shot_h));
        texture_compression = 0;
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
        ASSERT_EQ(terrain_load(t, "@rabbithill", 1, &terrain_render_steps), 1);
        the_terrain = t;
        track_content_free();
        read_lighting("@rabbithill/lighting");
        read_timing_gates("@rabbithill/timing_gates");
        read_flaggers("@rabbithill/flaggers");
        read_billboards("@rabbithill/billboards");
        read_statues("@rabbithill/statues");
        read_cameras("@rabbithill/cameras");
        b = bike_create("vrf450(2013)", 0, "23", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        // Behind the start gate, pointing east toward it, standing on the ground.
        bike_rotate(b, 0, 1, 0, float(-M_PI / 2));
        float x = 222, z = 143;
        bike_move(b, x, terrain_height_at(t, x, z), z);
        slot_bike[0] = b;
        slot_control[0] = 0;
        scene_width = shot_w;
        scene_height = shot_h;
    }
    void TearDown() override
    {
        slot_bike[0] = nullptr;
        if (b)
            bike_free(b);
        track_content_free();
        if (t) {
            terrain_free(t);
            free(t);
        }
        the_terrain = nullptr;
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        dCloseODE();
    }
    std::vector<uint8_t> frame()
    {
        float eye[3], centre[3], rotation[9];
        chase_camera_eye(b, 1, eye, centre);
        look_at_rotation(rotation, eye, centre);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw_scene(eye, rotation, float(setting_field_of_view.value), -1);
        return render_test::read_pixels(0, 0, shot_w, shot_h);
    }
    void chase_view_shows_the_bike(const char* picture);

    // A frame from the eye looking at the centre.
    std::vector<uint8_t> frame_at(const float eye[3], const float centre[3])
    {
        float rotation[9];
        look_at_rotation(rotation, eye, centre);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw_scene(eye, rotation, float(setting_field_of_view.value), -1);
        return render_test::read_pixels(0, 0, shot_w, shot_h);
    }
    // Model triangles the bike and its rider add to a frame drawn from the
    // eye with the given rotation.
    int bike_triangles(const float eye[3], const float rotation[9])
    {
        draw_scene(eye, rotation, float(setting_field_of_view.value), -1);
        int with = render_stats.model_triangles;
        slot_bike[0] = nullptr;
        draw_scene(eye, rotation, float(setting_field_of_view.value), -1);
        slot_bike[0] = b;
        return with - render_stats.model_triangles;
    }
    int bike_triangles_from(const float eye[3], const float centre[3])
    {
        float rotation[9];
        look_at_rotation(rotation, eye, centre);
        return bike_triangles(eye, rotation);
    }
    // The chase camera's line of sight, with the eye moved to `distance`
    // feet (across the ground) from the bike's chase centre.
    void eye_at_distance(float distance, float eye[3], float centre[3])
    {
        chase_camera_eye(b, 1, eye, centre);
        float dx = eye[0] - centre[0], dz = eye[2] - centre[2], d = std::sqrt(dx * dx + dz * dz);
        eye[0] = centre[0] + dx / d * distance;
        eye[2] = centre[2] + dz / d * distance;
        eye[1] = std::max(eye[1], terrain_height_at(t, eye[0], eye[2]) + 5);
    }
    terrain* t = nullptr;
    bike* b = nullptr;
};

void ShippedScene::chase_view_shows_the_bike(const char* picture)
{
    // The ground texture blocks round the camera render a few per frame: draw
    // until two frames in a row come out the same, so the only difference
    // left below is the bike.
    std::vector<uint8_t> previous = frame();
    for (int i = 0; i < 400; i++) {
        std::vector<uint8_t> next = frame();
        if (i >= 40 && next == previous)
            break;
        previous = std::move(next);
    }
    std::vector<uint8_t> with_bike = frame();
    std::vector<uint8_t> rgb(size_t(shot_w * shot_h * 3));
    for (size_t i = 0, j = 0; i < with_bike.size(); i += 4, j += 3)
        memcpy(&rgb[j], &with_bike[i], 3);
    std::string path = build_dir + "/" + picture;
    // GL's first row is the picture's bottom row, as the writer expects.
    ASSERT_EQ(png_write_rgb(path.c_str(), rgb.data(), shot_w, shot_h), 1);

    slot_bike[0] = nullptr;
    std::vector<uint8_t> without = frame();
    slot_bike[0] = b;
    for (size_t i = 0, j = 0; i < without.size(); i += 4, j += 3)
        memcpy(&rgb[j], &without[i], 3);
    ASSERT_EQ(png_write_rgb((path + ".without.png").c_str(), rgb.data(), shot_w, shot_h), 1);

    // Where the bike is: pixels that differ from the frame without it, in
    // the middle of the picture, below the horizon.
    int changed = 0, changed_centre = 0;
    long sum_x = 0, sum_y = 0;
    for (int y = 0; y < shot_h; y++)
        for (int x = 0; x < shot_w; x++) {
            size_t i = size_t((y * shot_w + x) * 4);
            int d = std::abs(with_bike[i] - without[i]) + std::abs(with_bike[i + 1] - without[i + 1])
                + std::abs(with_bike[i + 2] - without[i + 2]);
            if (d > 24) {
                changed++;
                sum_x += x;
                sum_y += y;
                if (std::abs(x - shot_w / 2) < shot_w / 4)
                    changed_centre++;
            }
        }
    EXPECT_GT(changed, shot_w * shot_h / 200);
    EXPECT_LT(changed, shot_w * shot_h / 2);
    EXPECT_GT(changed_centre, changed * 9 / 10);
    ASSERT_GT(changed, 0);
    EXPECT_NEAR(double(sum_x) / changed, shot_w / 2, shot_w / 10);
    EXPECT_LT(double(sum_y) / changed, shot_h * 0.6); // the bike stands in the lower part

    // The sky above: bluish and bright; the ground below: neither black nor sky.
    long sky_r = 0, sky_b = 0, ground_dark = 0, ground_sky = 0;
    for (int x = 0; x < shot_w; x++) {
        const uint8_t* top = &without[size_t(((shot_h - 4) * shot_w + x) * 4)];
        sky_r += top[0];
        sky_b += top[2];
        const uint8_t* low = &without[size_t((4 * shot_w + x) * 4)];
        ground_dark += low[0] + low[1] + low[2] < 30;
        ground_sky += low[2] > low[0] + 40;
    }
    EXPECT_GT(sky_b, sky_r);
    EXPECT_GT(sky_b / shot_w, 120);
    EXPECT_LT(ground_dark, shot_w / 20);
    EXPECT_LT(ground_sky, shot_w / 20);
}

TEST_F(ShippedScene, BikeAndRiderStandOnTheTrackInTheChaseView)
{
    chase_view_shows_the_bike("scene_chase_view.png");
}

TEST_F(ShippedScene, TheSameWithTheShaderPrograms)
{
    ASSERT_EQ(shaders_init(), 1);
    shaders_active = 1;
    chase_view_shows_the_bike("scene_chase_view_shaders.png");
    shaders_active = 0;
}

// At the field's edge the camera sees past the ground, below the horizon,
// where the sky box has no face: what was on screen before must not stay
// there. The frame before is a marker colour; none of it may survive.
TEST_F(ShippedScene, AtTheFieldEdgeNothingOfTheFrameBeforeStays)
{
    const float side = t->field_size;
    struct {
        float x, z, yaw;
    } edges[] = {
        {side - 6, side / 2, float(M_PI / 2)}, {6, side / 2, float(-M_PI / 2)},
        {side / 2, 6, float(M_PI)}, {side / 2, side - 6, 0},
    };
    for (const auto& e : edges) {
        const float eye[3] = {e.x, terrain_height_at(t, e.x, e.z) + 8, e.z};
        float rotation[9];
        rotation_from_yaw_pitch(rotation, -0.35f, e.yaw);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearColor(0.196078f, 0.6f, 0.8f, 0);
        draw_scene(eye, rotation, float(setting_field_of_view.value), -1);
        std::vector<uint8_t> px = render_test::read_pixels(0, 0, shot_w, shot_h);
        int marker = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            marker += px[i] > 240 && px[i + 1] < 16 && px[i + 2] > 240;
        EXPECT_EQ(marker, 0) << "edge at " << e.x << ", " << e.z;
        if (e.x > side / 2) {
            std::vector<uint8_t> rgb(size_t(shot_w * shot_h * 3));
            for (size_t i = 0, j = 0; i < px.size(); i += 4, j += 3)
                memcpy(&rgb[j], &px[i], 3);
            ASSERT_EQ(png_write_rgb((build_dir + "/tests/scene_field_edge.png").c_str(), rgb.data(), shot_w, shot_h), 1);
        }
    }
}

// The bike and rider from further away are drawn from their coarser
// copies: the chase view gets the full models, a bike 24 ft away about a
// quarter of their triangles and one 100 ft away about a sixteenth. The
// bias brings the coarser copies nearer; a scale of 0 keeps the full ones.
TEST_F(ShippedScene, AFarBikeIsDrawnFromItsCoarserModels)
{
    float eye[3], centre[3];
    lod_scale = 0;
    chase_camera_eye(b, 1, eye, centre);
    const int full = bike_triangles_from(eye, centre);
    ASSERT_GT(full, 10000);
    eye_at_distance(100, eye, centre);
    EXPECT_EQ(bike_triangles_from(eye, centre), full) << "with scale 0 every distance gets the full models";

    lod_scale = 1;
    lod_bias = 0;
    struct {
        float distance;
        int at_least, at_most;
    } cases[] = {
        {0, full, full},             // the chase camera's own distance
        {24, full / 6, full / 3},    // about a quarter
        {100, full / 30, full / 10}, // about a sixteenth
    };
    for (const auto& c : cases) {
        if (c.distance > 0)
            eye_at_distance(c.distance, eye, centre);
        else
            chase_camera_eye(b, 1, eye, centre);
        int n = bike_triangles_from(eye, centre);
        EXPECT_GE(n, c.at_least) << "at " << c.distance << " ft";
        EXPECT_LE(n, c.at_most) << "at " << c.distance << " ft";
    }

    // A bias of 10 ft takes the first copy from 6 ft on and the second
    // from 22 ft on.
    lod_bias = 10;
    chase_camera_eye(b, 1, eye, centre);
    int biased_near = bike_triangles_from(eye, centre);
    eye_at_distance(50, eye, centre);
    int biased_far = bike_triangles_from(eye, centre);
    lod_bias = 0;
    eye_at_distance(24, eye, centre);
    EXPECT_EQ(biased_near, bike_triangles_from(eye, centre));
    eye_at_distance(100, eye, centre);
    EXPECT_EQ(biased_far, bike_triangles_from(eye, centre));
    EXPECT_LT(biased_near, full / 3);
}

// A bike wholly outside the view costs nothing: behind the camera, beside
// it, or past the far plane; one just inside the edge is still drawn.
TEST_F(ShippedScene, ABikeOutsideTheViewIsNotDrawn)
{
    float eye[3], centre[3], rotation[9];
    chase_camera_eye(b, 1, eye, centre);
    // Looking the other way from the same place.
    const float away[3] = {2 * eye[0] - centre[0], eye[1], 2 * eye[2] - centre[2]};
    EXPECT_EQ(bike_triangles_from(eye, away), 0);
    EXPECT_GT(bike_triangles_from(eye, centre), 0);

    // Turned about the vertical: the bike passes out of the side of the
    // view once its sphere is past the edge of the field of view.
    const dReal* f = dBodyGetPosition(bike_frame_body(b));
    float bc[3], radius;
    const dReal* r = dBodyGetPosition(b->rider);
    float apart = 0;
    for (int k = 0; k < 3; k++) {
        bc[k] = float((f[k] + r[k]) / 2);
        apart += float((f[k] - r[k]) * (f[k] - r[k]));
    }
    radius = std::sqrt(apart) / 2 + bike_view_radius;
    float dx = bc[0] - eye[0], dz = bc[2] - eye[2], d = std::sqrt(dx * dx + dz * dz);
    float half_fov = std::atan(view_extents.horizontal);
    float edge = half_fov + std::asin(std::min(1.0f, radius / d));
    for (float turn : {edge - 0.05f, edge + 0.05f}) {
        float c = std::cos(turn), s = std::sin(turn);
        const float ahead[3] = {eye[0] + dx * c - dz * s, eye[1], eye[2] + dx * s + dz * c};
        look_at_rotation(rotation, eye, ahead);
        int n = bike_triangles(eye, rotation);
        if (turn < edge)
            EXPECT_GT(n, 0) << "turned " << turn;
        else
            EXPECT_EQ(n, 0) << "turned " << turn;
    }

    // Past the far plane.
    float far = lighting.far_plane;
    lighting.far_plane = d - radius - 1;
    EXPECT_EQ(bike_triangles_from(eye, centre), 0);
    lighting.far_plane = far;
}

// The coarser copy keeps the bike's outline: a bike 20 ft away, seen from
// the side, drawn from it covers the same pixels as drawn from the full
// models but for a few along the edge. (The ground is left out of these
// frames, as its textures round the eye go on changing from frame to frame;
// each picture is compared with the scene drawn without the bike at the
// same scale, since the trackside objects have coarser copies too.)
TEST_F(ShippedScene, TheCoarserCopyKeepsTheOutline)
{
    terrain* ground = the_terrain;
    the_terrain = nullptr;
    const float distance = 20;
    float eye[3], centre[3];
    chase_camera_eye(b, 1, eye, centre);
    // From the bike's left side.
    float dx = eye[0] - centre[0], dz = eye[2] - centre[2], d = std::sqrt(dx * dx + dz * dz);
    eye[0] = centre[0] - dz / d * distance;
    eye[1] = centre[1] + 2;
    eye[2] = centre[2] + dx / d * distance;
    std::vector<uint8_t> pictures[2], masks[2];
    for (int full = 0; full < 2; full++) {
        lod_scale = full ? 0.0f : 1.0f;
        pictures[full] = frame_at(eye, centre);
        slot_bike[0] = nullptr;
        std::vector<uint8_t> without = frame_at(eye, centre);
        slot_bike[0] = b;
        masks[full].resize(size_t(shot_w * shot_h));
        for (size_t i = 0; i < masks[full].size(); i++) {
            const uint8_t *p = &pictures[full][i * 4], *q = &without[i * 4];
            masks[full][i] = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24;
        }
    }
    lod_scale = 0;
    int full_triangles = bike_triangles_from(eye, centre);
    lod_scale = 1;
    EXPECT_LT(bike_triangles_from(eye, centre), full_triangles / 3) << "at " << distance << " ft the full model was drawn";
    the_terrain = ground;
    // A pixel counts as moved when one picture covers it and the other
    // covers neither it nor any of its eight neighbours.
    auto near_in = [&](const std::vector<uint8_t>& m, int x, int y) {
        for (int j = std::max(0, y - 1); j <= std::min(shot_h - 1, y + 1); j++)
            for (int i = std::max(0, x - 1); i <= std::min(shot_w - 1, x + 1); i++)
                if (m[size_t(j * shot_w + i)])
                    return true;
        return false;
    };
    const std::vector<uint8_t>&coarse = masks[0], &full = masks[1];
    int in_full = 0, moved = 0;
    for (int y = 0; y < shot_h; y++)
        for (int x = 0; x < shot_w; x++) {
            size_t i = size_t(y * shot_w + x);
            in_full += full[i];
            moved += (full[i] && !near_in(coarse, x, y)) || (coarse[i] && !near_in(full, x, y));
        }
    ASSERT_GT(in_full, 1000) << "the bike is not in the picture";
    EXPECT_LT(moved, in_full / 50) << moved << " of " << in_full << " pixels of the outline moved";
    const char* names[2] = {"/scene_coarse_bike.png", "/scene_full_bike.png"};
    std::vector<uint8_t> rgb(size_t(shot_w * shot_h * 3));
    for (int k = 0; k < 2; k++) {
        for (size_t i = 0, j = 0; i < pictures[k].size(); i += 4, j += 3)
            memcpy(&rgb[j], &pictures[k][i], 3);
        ASSERT_EQ(png_write_rgb((build_dir + names[k]).c_str(), rgb.data(), shot_w, shot_h), 1);
    }
}

// ---------------------------------------------------------------------------
// Running-order ticker
// ---------------------------------------------------------------------------

TEST(Ticker, ThreeRidersThenAnEmptySlotScrollingEveryTwoSeconds)
{
    int idx[16];
    float xs[16];
    int n = ticker_layout(3, 0, 100, idx, xs, 16);
    ASSERT_EQ(n, 5); // entries at 0, 21.5, 43, 64.5, 86; the next would start past 100
    EXPECT_EQ(std::vector<int>(idx, idx + n), (std::vector<int>{0, 1, 2, -1, 0}));
    EXPECT_FLOAT_EQ(xs[1], 21.5f);
    // One second on, everything has moved half an entry to the left.
    n = ticker_layout(3, 1, 100, idx, xs, 16);
    EXPECT_FLOAT_EQ(xs[0], -10.75f);
    EXPECT_EQ(idx[0], 0);
    // Two seconds on, the list starts one entry later.
    n = ticker_layout(3, 2, 100, idx, xs, 16);
    EXPECT_FLOAT_EQ(xs[0], 0);
    EXPECT_EQ(std::vector<int>(idx, idx + 4), (std::vector<int>{1, 2, -1, 0}));
    n = ticker_layout(3, 8, 100, idx, xs, 16);
    EXPECT_EQ(idx[0], 0);
}

} // namespace

namespace {

TEST(SetProjection, BeforeAnyLightingTheOverlayPlaneIsInside)
{
    ASSERT_TRUE(render_test::gl_context_open());
    lighting.near_plane = 0;
    lighting.far_plane = 0;
    set_projection(64, 64, 90);
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    // A point at z = -1 maps inside the depth range (-1..1 in clip terms).
    float zc = p[10] * -1 + p[14], wc = p[11] * -1 + p[15];
    EXPECT_GT(wc, 0);
    EXPECT_GT(zc / wc, -1);
    EXPECT_LT(zc / wc, 1);
}

} // namespace
