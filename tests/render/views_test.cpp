// Camera views, statues, lens flares, the ghost fade and the loading screen.

#include "files/files.h"
#include "game/game.h"
#include "net/net.h"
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
constexpr float pi = float(M_PI);

TEST(ViewRotations, YawPitchLooksWhereTheCameraPoints)
{
    const struct {
        float pitch, yaw;
    } rows[] = {{0, 0}, {0, pi / 2}, {0.3f, -2}, {-1.2f, 3}};
    for (const auto& r : rows) {
        float m[9];
        rotation_from_yaw_pitch(m, r.pitch, r.yaw);
        // The camera looks along minus the third column.
        float look[3] = {-m[2], -m[5], -m[8]};
        EXPECT_NEAR(look[0], std::sin(r.yaw) * std::cos(r.pitch), 1e-6f);
        EXPECT_NEAR(look[1], std::sin(r.pitch), 1e-6f);
        EXPECT_NEAR(look[2], std::cos(r.yaw) * std::cos(r.pitch), 1e-6f);
        // Up column has a positive y for pitches inside +-pi/2.
        EXPECT_GT(m[4], 0);
    }
    float q[9];
    // A quarter turn about y.
    float s = std::sqrt(0.5f);
    rotation_from_quaternion(q, s, 0, s, 0);
    const float expected[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(q[k], expected[k], 1e-6f) << k;
}

class Views : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QZ_HOME", build_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
        ASSERT_TRUE(render_test::gl_context_open(160, 120));
        texture_compression = 0;
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        lighting.near_plane = 0.25f;
        lighting.far_plane = 5000;
        track_content_free();
        scene_width = 160;
        scene_height = 120;
        fugly_mode = 1;
    }
    void TearDown() override
    {
        for (int s = 0; s < rider_slot_count; s++)
            if (slot_bike[s]) {
                bike_free(slot_bike[s]);
                slot_bike[s] = nullptr;
            }
        track_content_free();
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        dCloseODE();
        fugly_mode = 0;
    }
    std::vector<uint8_t> draw(const float eye[3], const float centre[3])
    {
        float r[9];
        look_at_rotation(r, eye, centre);
        glClearColor(0, 0, 0, 1);
        draw_scene(eye, r, 60, -1);
        return render_test::read_pixels(0, 0, 160, 120);
    }
    static int lit(const std::vector<uint8_t>& px)
    {
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            n += px[i] + px[i + 1] + px[i + 2] > 30;
        return n;
    }
};

TEST_F(Views, FirstPersonEyeBetweenItsTwoHeights)
{
    bike* b = bike_create("vrf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    setting_first_person_angle.value = 0;
    const dReal* at = dBodyGetPosition(b->rider);
    for (float t : {0.0f, 1.0f}) {
        setting_first_person_height.value = t;
        draw_rider_view(b->rider, -1);
        const float expected[3] = {t ? 0.0f : 0.0f, t ? 1.0583830f : 0.5f, t ? -1.1933695f : -0.4f};
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(view_camera.eye[k] - float(at[k]), expected[k], 1e-5f) << t << " " << k;
    }
    // A pitch angle tilts the view rows, the body rotation being identity.
    setting_first_person_angle.value = 90;
    draw_rider_view(b->rider, -1);
    EXPECT_NEAR(view_camera.rotation[4], 0, 1e-5f);
    EXPECT_NEAR(view_camera.rotation[5], 1, 1e-5f);
    setting_first_person_angle.value = 0;
    bike_free(b);
}

// --print-orientation: a line a frame with the eye and the body's first and
// third axes, on standard output, or in the log while the video takes
// standard output.
TEST_F(Views, PrintOrientationLinesGoToStandardOutputOrTheLog)
{
    bike* b = bike_create("vrf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    setting_first_person_height.value = 0;
    print_orientation = 1;
    run.record_video = 0;
    race_clock = 256;
    testing::internal::CaptureStdout();
    draw_rider_view(b->rider, -1);
    std::string out = testing::internal::GetCapturedStdout();
    float t, p[3], x[3], z[3];
    ASSERT_EQ(sscanf(out.c_str(), "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", &t, &p[0], &p[1],
                  &p[2], &x[0], &x[1], &x[2], &z[0], &z[1], &z[2]),
        10)
        << out;
    EXPECT_FLOAT_EQ(t, 2.0f);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(p[k], view_camera.eye[k], 1e-4f);
    // The body stands as made: its first axis is x, its third z.
    EXPECT_NEAR(x[0], 1, 1e-5f);
    EXPECT_NEAR(z[2], 1, 1e-5f);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);

    run.record_video = 1;
    testing::internal::CaptureStdout();
    draw_rider_view(b->rider, -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    run.record_video = 0;
    print_orientation = 0;
    race_clock = 0;
    bike_free(b);
}

TEST_F(Views, GhostsFadeNearTheLocalRider)
{
    bike* local = bike_create("vrf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike* ghost = bike_create("vrf450(2013)", 1, "2", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(ghost->frame_model, nullptr);
    slot_bike[0] = local;
    slot_bike[1] = ghost;
    slot_control[0] = 0;
    slot_control[1] = 1; // driven by the state history
    setting_ghost_fade_distance.value = 10;
    reflections_enabled = 0; // the additive reflection pass is not faded
    // The local rider is not drawn itself (no models), only measured from.
    for (model** m : {&local->frame_model, &local->fork_upper_model, &local->fork_lower_model, &local->swingarm_model,
             &local->front_wheel_model, &local->rear_wheel_model, &local->head_model, &local->rider_body_model,
             &local->rider_body_fp_model, &local->side_plates_model, &local->front_plate_model,
             &local->rider_plate_model})
        *m = nullptr;
    bike_move(local, 0, 0, 4);
    const float eye[3] = {-14, 3, 3.6f}, centre[3] = {0, 2.5f, 3.6f};
    std::vector<uint8_t> near = draw(eye, centre);
    // Within half the fade distance: drawn with alpha 0 (nothing shows).
    EXPECT_LT(lit(near), 20);
    bike_move(local, 0, 0, 200);
    std::vector<uint8_t> far = draw(eye, centre);
    EXPECT_GT(lit(far), 160 * 120 / 20);
    EXPECT_FLOAT_EQ(bike_fade_alpha, 1);

    // Online the history drives another player, who shows in full however
    // near.
    bike_move(local, 0, 0, 4);
    udp_socket = 5;
    race_slot = 0;
    uint8_t state[bike_state_bytes];
    bike_state_pack(ghost, state);
    add_state_to_history(1, state, race_clock);
    add_state_to_history(1, state, race_clock + 1);
    std::vector<uint8_t> online = draw(eye, centre);
    EXPECT_GT(lit(online), 160 * 120 / 20);
    udp_socket = -1;
    race_slot = 160;
    state_history_clear_all();
    slot_control[1] = 0;
}

TEST_F(Views, StatuesCulledByDetailAndTurnedToFaceTheEye)
{
    model* tree = model_get("@objects/tree.vx");
    ASSERT_NE(tree, nullptr);
    grow_array_init(&statue_list, int(sizeof(statue)));
    statue s{};
    s.model = tree;
    s.texture = texture_load("@objects/tree.png");
    if (!s.texture)
        s.texture = texture_load("@wheels.png");
    ASSERT_NE(s.texture, 0u);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(s.orientation, identity, sizeof identity);
    grow_array_append(&statue_list, &s);
    statue* row = static_cast<statue*>(statue_list.items);
    lod_scale = 1;
    lod_bias = 0;

    auto drawn_at = [&](float distance) {
        const float eye[3] = {distance, 0, 0};
        render_stats = {};
        draw_statues(eye);
        return render_stats.model_triangles > 0;
    };
    setting_model_geometric_detail.value = 10;
    EXPECT_TRUE(drawn_at(1999));
    EXPECT_FALSE(drawn_at(2001));
    setting_model_geometric_detail.value = 11;
    EXPECT_TRUE(drawn_at(2001));
    EXPECT_TRUE(drawn_at(9000));

    // A facing statue turns toward an eye beyond its distance only.
    row->face_camera = 16;
    const float close_eye[3] = {10, 0, 0};
    draw_statues(close_eye);
    EXPECT_FLOAT_EQ(row->orientation[0], 1);
    const float far_eye[3] = {0, 5, 40};
    draw_statues(far_eye);
    // Its third column now points at the eye (+z), its first across.
    EXPECT_NEAR(row->orientation[8], 1, 1e-6f);
    EXPECT_NEAR(row->orientation[2], 0, 1e-6f);
    EXPECT_NEAR(row->orientation[0], 1, 1e-6f);
    const float side_eye[3] = {40, 0, 0};
    draw_statues(side_eye);
    EXPECT_NEAR(row->orientation[2], 1, 1e-6f); // faces +x
    // Back inside its distance: stays as last turned.
    draw_statues(close_eye);
    EXPECT_NEAR(row->orientation[2], 1, 1e-6f);
}

TEST_F(Views, SunFlareNeedsABrightPixelAndFarDepth)
{
    grow_array_init(&flare_list, int(sizeof(flare)));
    flare f{};
    f.position[0] = 0;
    f.position[1] = 0;
    f.position[2] = -1; // straight ahead
    f.is_direction = 1;
    f.element_count = 1;
    f.element_sizes[0] = 0.1f;
    f.element_colors[0][0] = f.element_colors[0][1] = f.element_colors[0][2] = 1;
    grow_array_append(&flare_list, &f);
    flare* row = static_cast<flare*>(flare_list.items);
    setting_enable_lens_flares.current = 1;
    set_projection(160, 120, 90);
    const float eye[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    auto visibility = [&](float r, float depth_fraction) {
        // The depth value whose linear fraction is the one asked for.
        float n = lighting.near_plane, fr = lighting.far_plane;
        float distance = n + depth_fraction * (fr - n);
        float z = (fr - n * fr / distance) / (fr - n);
        glClearColor(r, r, r, 1);
        glClearDepth(z);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearDepth(1);
        glLoadIdentity();
        draw_lens_flares(eye, identity);
        return row->intensity;
    };
    EXPECT_EQ(visibility(1, 0.39f), 0);
    EXPECT_GT(visibility(1, 0.41f), 0.99f);
    EXPECT_EQ(visibility(0.5f, 1), 0); // not bright
    setting_enable_lens_flares.current = 0;
    row->intensity = 0.5f;
    visibility(1, 1);
    EXPECT_EQ(row->intensity, 0.5f); // flares off: nothing is tested or written
    setting_enable_lens_flares.current = 1;
}

TEST_F(Views, LoadingScreenIsBlackWithTheMessageLogged)
{
    set_projection(160, 120, 90);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_loading_screen("Loading track");
    std::vector<uint8_t> px = render_test::read_pixels(0, 0, 160, 120);
    // The corners are black (the whole extent was filled).
    for (int i : {0, 159, 119 * 160, 119 * 160 + 159})
        EXPECT_EQ(px[size_t(i * 4)] + px[size_t(i * 4 + 1)] + px[size_t(i * 4 + 2)], 0) << i;
    glEnable(GL_DEPTH_TEST);
}

} // namespace

namespace {

class Keyframes : public ::testing::Test {
protected:
    void SetUp() override { grow_array_init(&keyframe_list, int(sizeof(keyframe))); }
    void TearDown() override { grow_array_free(&keyframe_list); }
    void add(float x, float fov, int tick, const float q[4])
    {
        keyframe k{};
        k.position[0] = x;
        k.position[1] = 5;
        std::copy(q, q + 4, k.orientation);
        k.fov = fov;
        k.tick = tick;
        grow_array_append(&keyframe_list, &k);
    }
};

TEST_F(Keyframes, HoldsTheEndsAndBlendsBetween)
{
    const float identity[4] = {0, 0, 0, 1};
    add(0, 60, 0, identity);
    add(100, 90, 1280, identity);
    float p[3], r[9], fov;
    keyframe_view(-50, p, r, &fov);
    EXPECT_FLOAT_EQ(p[0], 0);
    EXPECT_FLOAT_EQ(fov, 60);
    keyframe_view(640, p, r, &fov);
    EXPECT_FLOAT_EQ(p[0], 50);
    EXPECT_FLOAT_EQ(fov, 75);
    keyframe_view(1280, p, r, &fov);
    EXPECT_FLOAT_EQ(p[0], 100);
    EXPECT_FLOAT_EQ(fov, 90);
    keyframe_view(99999, p, r, &fov);
    EXPECT_FLOAT_EQ(p[0], 100);
    // The identity key: first and third rows negated.
    const float expected[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    for (int k = 0; k < 9; k++)
        EXPECT_FLOAT_EQ(r[k], expected[k]);
}

TEST_F(Keyframes, OppositeSignQuaternionsDoNotTurn)
{
    float s = std::sqrt(0.5f);
    const float a[4] = {0, s, 0, s}, b[4] = {0, -s, 0, -s}; // one orientation, two signs
    add(0, 60, 0, a);
    add(0, 60, 100, b);
    float start[9], mid[9], p[3], fov;
    keyframe_view(0, p, start, &fov);
    keyframe_view(50, p, mid, &fov);
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(mid[k], start[k], 1e-5f) << k;
}

} // namespace

namespace {

struct timed_bike {
    bike b{};
    timed_bike(int gates, std::initializer_list<int> ticks)
    {
        grow_array_init(&b.gate_times, int(sizeof(int)));
        int i = 0;
        for (int t : ticks)
            bike_set_gate_time(&b, i++, t);
        b.gates_passed = gates;
    }
    ~timed_bike() { grow_array_free(&b.gate_times); }
};

TEST(TickerGap, TheGapAtTheLastGateBothPassed)
{
    char text[32];
    // Same gate count: compared at their last gates, 1.5 s apart.
    timed_bike leader(3, {100, 200, 300}), rider(3, {110, 230, 492});
    ASSERT_EQ(ticker_gap_text(&leader.b, &rider.b, text, sizeof text), 1);
    EXPECT_STREQ(text, "  1.500");
    // The rider a gate behind: compared at the rider's last gate (index 1).
    timed_bike behind(2, {110, 264});
    ASSERT_EQ(ticker_gap_text(&leader.b, &behind.b, text, sizeof text), 1);
    EXPECT_STREQ(text, "  0.500");
    // Ahead at that gate, or with no time there: nothing shown.
    timed_bike ahead(3, {90, 190, 290});
    EXPECT_EQ(ticker_gap_text(&leader.b, &ahead.b, text, sizeof text), 0);
    timed_bike none(0, {});
    EXPECT_EQ(ticker_gap_text(&leader.b, &none.b, text, sizeof text), 0);
}

// Online the ticks are a server's 32-bit clock: past 2^31 they read
// negative, and through the wrap a passage may be at 0xFFFFFFFF (-1).
TEST(Ticker, GapOnTheWholeClock)
{
    char text[32];
    const uint32_t lasts[] = {0x80000000u - 100u, 0xFFFFFFFFu, 0xC0000000u};
    for (uint32_t last : lasts) {
        timed_bike leader(2, {}), rider(2, {});
        bike_pass_gate(&leader.b, 0, int(last - 300u));
        bike_pass_gate(&leader.b, 1, int(last));
        bike_pass_gate(&rider.b, 0, int(last - 290u));
        bike_pass_gate(&rider.b, 1, int(last + 192u));
        ASSERT_EQ(ticker_gap_text(&leader.b, &rider.b, text, sizeof text), 1) << last;
        EXPECT_STREQ(text, "  1.500");
        bike_set_gate_time(&leader.b, 1, -1); // missed after all
        EXPECT_EQ(ticker_gap_text(&leader.b, &rider.b, text, sizeof text), 0) << last;
    }
}

// The ticker of two riders (slots 3 and 4) drawn over a grey view of w x h;
// the pixels read back.
std::vector<uint8_t> two_rider_ticker(int w, int h)
{
    if (!render_test::gl_context_open(w, h))
        return {};
    lighting.near_plane = 0.25f;
    lighting.far_plane = 100;
    set_projection(w, h, 90);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    static timed_bike a(0, {}), b(0, {});
    slot_bike[3] = &a.b;
    slot_bike[4] = &b.b;
    const int slots[2] = {3, 4};
    draw_running_order(slots, 2, 0);
    slot_bike[3] = slot_bike[4] = nullptr;
    return render_test::read_pixels(0, 0, w, h);
}

TEST(RunningOrder, BoxesAcrossTheTopOfTheView)
{
    std::vector<uint8_t> px = two_rider_ticker(160, 120);
    ASSERT_EQ(px.size(), size_t(160 * 120 * 4));
    // The top line is covered by the entries' black and white boxes; the
    // middle of the picture is untouched.
    int grey_top = 0;
    for (int x = 0; x < 160; x++) {
        const uint8_t* p = &px[size_t((118 * 160 + x) * 4)];
        grey_top += p[0] > 100 && p[0] < 150;
    }
    EXPECT_LT(grey_top, 8);
    const uint8_t* mid = &px[size_t((60 * 160 + 80) * 4)];
    EXPECT_NEAR(mid[0], 128, 2);
}

// Each entry's name box holds the rider's name; once the race is over the
// ticker runs through the final classification instead of the lineup.
TEST(RunningOrder, NamesInTheBoxesAndTheFinalClassificationAfterTheRace)
{
    ASSERT_TRUE(render_test::gl_context_open(400, 240));
    lighting.near_plane = 0.25f;
    lighting.far_plane = 100;
    set_projection(400, 240, 90);
    static timed_bike a(0, {}), b(0, {});
    slot_bike[3] = &a.b;
    slot_bike[4] = &b.b;
    slot_rider_info[3].name = "Ann Dune";
    slot_rider_info[4].name = "Bo Ruts";
    static std::vector<std::string> drawn;
    drawn.clear();
    text_draw_observer = [](const char* text, float, float, float, float, int) { drawn.emplace_back(text); };
    const int order[2] = {3, 4};
    draw_running_order(order, 2, 0);
    text_draw_observer = nullptr;
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Ann Dune"), drawn.end());
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Bo Ruts"), drawn.end());
    slot_bike[3] = slot_bike[4] = nullptr;
    slot_rider_info[3].name = slot_rider_info[4].name = nullptr;

    lineup_count = 2;
    lineup[0].slot = 3;
    lineup[1].slot = 4;
    final_classification[0].slot = 4;
    final_classification[1].slot = 3;
    int slots[rider_slot_count];
    race_over = 0;
    ASSERT_EQ(ticker_slots(slots), 2);
    EXPECT_EQ(slots[0], 3);
    race_over = 1;
    ASSERT_EQ(ticker_slots(slots), 2);
    EXPECT_EQ(slots[0], 4);
    EXPECT_EQ(slots[1], 3);
    race_over = 0;
    lineup_count = 0;
}

// The entries' white number and name boxes sit on the top line, inside the
// view, and the lap box at the right end with them.
TEST(RunningOrder, TheNumberAndNameBoxesAreInsideTheView)
{
    constexpr int w = 400, h = 240; // 6 pixels a line
    std::vector<uint8_t> px = two_rider_ticker(w, h);
    ASSERT_EQ(px.size(), size_t(w * h * 4));
    // The first entry's name box: x 6.5 .. 21.5 lines, a line high, a
    // quarter line below the top line.
    int white = 0;
    for (int y = h - 12; y < h; y++)
        for (int x = 6 * 7; x < 6 * 21; x++) {
            const uint8_t* p = &px[size_t((y * w + x) * 4)];
            white += p[0] > 240 && p[1] > 240 && p[2] > 240;
        }
    EXPECT_GT(white, 14 * 6 * 5);
}

} // namespace
