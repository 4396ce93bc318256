// Cameras off the bike: the smoothed ground height, where the chase and
// orbit eyes go, the free camera's speed, and how aim_camera turns a camera
// (rate limits, follow mode, automatic field of view, camera switching).

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr float pi = float(M_PI);
constexpr float tick = float(tick_length);

// A small height field: n x n points spacing s apart, all at height h.
terrain* flat_terrain(int n, float s, float h)
{
    terrain* t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    t->grid_size = n;
    t->spacing = s;
    t->heights = static_cast<float*>(calloc(size_t(n * n), sizeof(float)));
    for (int i = 0; i < n * n; i++)
        t->heights[i] = h;
    return t;
}

void free_terrain(terrain* t)
{
    free(t->heights);
    free(t);
}

TEST(GroundHeightAround, WeightedMeanOfTheGridNearby)
{
    terrain* t = flat_terrain(16, 4, 7);
    EXPECT_FLOAT_EQ(ground_height_around(t, 20, 20, 10), 7);
    // Off the grid the border heights continue.
    EXPECT_FLOAT_EQ(ground_height_around(t, -100, 500, 10), 7);
    // One raised point at (8, 8) in grid units = (32, 32) ft.
    t->heights[8 * 16 + 8] = 107;
    // Radius 1 at the point itself: only it has full weight, its four
    // neighbours (4 ft away) weigh (4 + 1 - 4) / 4 = 0.25 each, the diagonal
    // ones (5.66 ft) fall outside 5 ft.
    EXPECT_NEAR(ground_height_around(t, 32, 32, 1), (107 + 4 * 0.25f * 7) / 2, 1e-4f);
    // Far from it, nothing of it shows.
    EXPECT_FLOAT_EQ(ground_height_around(t, 4, 4, 2), 7);
    free_terrain(t);
}

class Cameras : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QZ_HOME", test_support::temp_dir().c_str(), 1);
        setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        b = bike_create("vrf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        slot_bike[0] = b;
        viewed_slot = 0;
        t = flat_terrain(64, 8, 0);
        the_terrain = t;
        camera_follow = 0;
        selected_camera = -1;
        free_camera = {0, 0, 0, 0, 0, 0, 0, 90, 0};
        free_camera_speed = 0;
        setting_rigid_third_person_camera.current = 0;
    }
    void TearDown() override
    {
        slot_bike[0] = nullptr;
        the_terrain = nullptr;
        free_terrain(t);
        bike_free(b);
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        dCloseODE();
    }
    // Horizontal direction from the centre to the eye, normalised.
    void eye_direction(float vx, float vz, float out[2])
    {
        dBodySetLinearVel(b->frame, vx, 0, vz);
        float eye[3], centre[3];
        chase_camera_eye(b, 1, eye, centre);
        float dx = eye[0] - centre[0], dz = eye[2] - centre[2];
        float l = std::sqrt(dx * dx + dz * dz);
        EXPECT_NEAR(l, float(setting_third_person_distance.value), 1e-3f);
        out[0] = dx / l;
        out[1] = dz / l;
    }
    bike* b = nullptr;
    terrain* t = nullptr;
    float channels[9] = {};
};

TEST_F(Cameras, ChaseEyeFollowsTheFrameWhenSlowAndTheTravelWhenFast)
{
    float d[2];
    // Standing: behind the bike, which points toward -z.
    eye_direction(0, 0, d);
    EXPECT_NEAR(d[0], 0, 1e-5f);
    EXPECT_NEAR(d[1], 1, 1e-5f);
    // 40 ft/s toward +x: behind the travel.
    eye_direction(40, 0, d);
    EXPECT_NEAR(d[0], -1, 1e-5f);
    EXPECT_NEAR(d[1], 0, 1e-5f);
    // 20 ft/s: half-way from the heading toward the travel vector.
    eye_direction(20, 0, d);
    float fx = 0 + 0.5f * 20, fz = -1 + 0.5f * 1;
    float l = std::sqrt(fx * fx + fz * fz);
    EXPECT_NEAR(d[0], -fx / l, 1e-4f);
    EXPECT_NEAR(d[1], -fz / l, 1e-4f);
    // Rigid: always along the frame.
    setting_rigid_third_person_camera.current = 1;
    eye_direction(40, 0, d);
    EXPECT_NEAR(d[1], 1, 1e-5f);
}

TEST_F(Cameras, OrbitEyeStaysFiveFeetAboveTheGround)
{
    run.orbit_height = -50;
    run.orbit_distance = 10;
    run.orbit_yaw = 0.3f;
    float eye[3], centre[3];
    chase_camera_eye(b, 0, eye, centre);
    EXPECT_NEAR(eye[1], 5, 1e-4f);
    EXPECT_NEAR(eye[0] - centre[0], 10 * std::sin(0.3f), 1e-4f);
    EXPECT_NEAR(eye[2] - centre[2], 10 * std::cos(0.3f), 1e-4f);
    run.orbit_height = 20;
    chase_camera_eye(b, 0, eye, centre);
    EXPECT_NEAR(eye[1], centre[1] + 20, 1e-4f);
    run.orbit_height = 5;
}

// A bank one grid cell wide right where the chase eye would be: the smoothed
// ground under it stays low, but the eye clears the bank itself. A rider
// rolled over onto his head keeps his first-person eye above the ground too.
TEST_F(Cameras, ChaseAndHeadEyesClearTheGroundRightUnderThem)
{
    float eye[3], centre[3];
    chase_camera_eye(b, 1, eye, centre);
    int i0 = std::clamp(int(std::floor(eye[0] / t->spacing)), 0, t->grid_size - 2);
    int j0 = std::clamp(int(std::floor(eye[2] / t->spacing)), 0, t->grid_size - 2);
    for (int j = j0; j <= j0 + 1; j++)
        for (int i = i0; i <= i0 + 1; i++)
            t->heights[j * t->grid_size + i] = 40;
    chase_camera_eye(b, 1, eye, centre);
    float under = terrain_height_at(t, eye[0], eye[2]);
    EXPECT_GT(under, 30); // the eye stands over the bank
    EXPECT_GE(eye[1], under + camera_ground_clearance - 1e-3f);
    run.orbit_height = -50;
    chase_camera_eye(b, 0, eye, centre);
    EXPECT_GE(eye[1], terrain_height_at(t, eye[0], eye[2]) + camera_ground_clearance - 1e-3f);
    run.orbit_height = 5;
    for (int k = 0; k < t->grid_size * t->grid_size; k++)
        t->heights[k] = 0;

    // Upside down with the body a foot above the ground.
    const dReal* p = dBodyGetPosition(b->rider);
    dBodySetPosition(b->rider, p[0], 1, p[2]);
    dMatrix3 flipped;
    dRFromAxisAndAngle(flipped, 0, 0, 1, M_PI);
    dBodySetRotation(b->rider, flipped);
    for (float height : {0.0f, 1.0f}) {
        setting_first_person_height.value = height;
        rider_view_eye(b->rider, eye);
        EXPECT_GE(eye[1], camera_ground_clearance - 1e-3f) << height;
    }
    // Upright, the eye is where the body puts it.
    dMatrix3 upright;
    dRSetIdentity(upright);
    dBodySetRotation(b->rider, upright);
    dBodySetPosition(b->rider, p[0], 3, p[2]);
    setting_first_person_height.value = 0;
    rider_view_eye(b->rider, eye);
    EXPECT_NEAR(eye[1], 3.5f, 1e-4f);
}

TEST_F(Cameras, OrbitControlsTurnZoomAndRise)
{
    run.orbit_yaw = pi - 0.001f;
    run.orbit_distance = 0.26f;
    run.orbit_height = 5;
    float ch[9] = {1, 1, 0, 0, 1, 0, 0, 0, 0};
    orbit_controls(ch);
    EXPECT_NEAR(run.orbit_yaw, pi - 0.001f + 0.006135923f - 2 * pi, 1e-5f);
    EXPECT_FLOAT_EQ(run.orbit_distance, 0.25f);
    EXPECT_FLOAT_EQ(run.orbit_height, 5 + tick);
}

TEST_F(Cameras, HandAimAcceleratesAtPiPerSecondSquared)
{
    camera_record cam = {0, 10, 0, 0, 0, 0, 0, 90, 0};
    float ch[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    const float p[3] = {0, 0, 0}, v[3] = {0, 0, 0};
    aim_camera(&cam, ch, p, v, 0);
    EXPECT_NEAR(cam.yaw_rate, pi * tick, 1e-6f);
    EXPECT_NEAR(cam.yaw, pi * tick * tick, 1e-7f);
    for (int i = 0; i < 128; i++)
        aim_camera(&cam, ch, p, v, 0);
    // 3 pi / 8 rad/s is reached in 0.375 s and held.
    EXPECT_NEAR(cam.yaw_rate, 1.1780972f, 1e-5f);
    EXPECT_FLOAT_EQ(cam.fov, 90);
    // Pitch is clamped at straight up.
    float up[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 2000; i++)
        aim_camera(&cam, up, p, v, 0);
    EXPECT_FLOAT_EQ(cam.pitch, pi / 2);
}

TEST_F(Cameras, FollowModeTurnsTowardAStillTargetAndSnaps)
{
    camera_follow = 1;
    camera_record cam = {0, 0, 0, 0, 0, 0, 0, 90, 0};
    const float p[3] = {100, 0, 100}, v[3] = {0, 0, 0}; // at yaw pi/4
    float previous = 0;
    for (int i = 0; i < 64; i++) {
        aim_camera(&cam, channels, p, v, 0);
        // No faster change of rate than pi rad/s^2.
        EXPECT_LE(std::fabs(cam.yaw_rate - previous), pi * tick + 1e-6f);
        previous = cam.yaw_rate;
    }
    EXPECT_GT(cam.yaw, 0);
    EXPECT_LT(cam.yaw, pi / 4);
    for (int i = 0; i < 128 * 20; i++)
        aim_camera(&cam, channels, p, v, 0);
    EXPECT_NEAR(cam.yaw, pi / 4, 1e-3f);
    // A snap points the camera at once and takes the wanted rates.
    camera_record other = {0, 0, 0, -2, 0, 0, 0, 90, 0};
    aim_camera(&other, channels, p, v, 1);
    EXPECT_NEAR(other.yaw, pi / 4, 1e-5f);
    EXPECT_NEAR(other.yaw_rate, 0, 1e-5f);
}

TEST_F(Cameras, AutomaticFieldOfViewTendsToTheSizeAtTheRider)
{
    camera_follow = 1;
    camera_record cam = {0, 0, 0, 0, 0, 0, 0, 90, 10};
    const float p[3] = {0, 0, 100}, v[3] = {0, 0, 0};
    for (int i = 0; i < 128 * 10; i++)
        aim_camera(&cam, channels, p, v, 0);
    EXPECT_NEAR(cam.fov, 11.42f, 0.01f);
    cam.fov = 90;
    aim_camera(&cam, channels, p, v, 1);
    EXPECT_NEAR(cam.fov, 2 * std::atan(0.1f) * 180 / pi, 1e-4f);
}

TEST_F(Cameras, FreeCameraSpeedRisesToJustUnderAHundredAndStops)
{
    float ch[9] = {0, 1, 0, 0, 0, 0, 0, 0, 0};
    free_camera_controls(ch, 0);
    EXPECT_NEAR(free_camera_speed, 20 * tick, 1e-6f);
    for (int i = 0; i < 128 * 8; i++)
        free_camera_controls(ch, 0);
    EXPECT_NEAR(free_camera_speed, 100 - 60 * tick, 1e-3f);
    // It moves along its view direction and never below 2 ft over the ground.
    EXPECT_GT(free_camera.z, 100);
    EXPECT_GE(free_camera.y, 2 - 1e-4f);
    float none[9] = {};
    int ticks = 0;
    while (free_camera_speed != 0 && ticks < 1000) {
        free_camera_controls(none, 0);
        ticks++;
    }
    EXPECT_NEAR(ticks * tick, 1.67f, 0.02f);
    EXPECT_FLOAT_EQ(free_camera.fov, float(setting_field_of_view.value));
}

TEST_F(Cameras, SitDabFlipsFollowAndTrackCamerasSwitchByGate)
{
    float ch[9] = {};
    ch[6] = 1;
    free_camera_controls(ch, 0);
    EXPECT_EQ(camera_follow, 1);
    free_camera_controls(ch, 1); // held: no second flip
    EXPECT_EQ(camera_follow, 1);

    // Two track cameras; gate 0 is watched by camera 1.
    track_content_free();
    grow_array_init(&camera_list, int(sizeof(track_camera)));
    track_camera rows[2] = {{50, 5, 50, 0, 0, 0, 0, 60, 0}, {-50, 5, 50, 0, 0, 0, 0, 60, 0}};
    grow_array_append(&camera_list, &rows[0]);
    grow_array_append(&camera_list, &rows[1]);
    for (int& g : gate_cameras)
        g = -1;
    gate_cameras[0] = 1;
    static int sequence[2] = {0, 0};
    gate_sequence = sequence;
    first_lap_length = 1;
    normal_lap_length = 1;
    gate_count = 1;

    ch[6] = 0;
    // With the free camera selected nothing switches, but it is aimed.
    free_camera.x = 30;
    float yaw_before = free_camera.yaw;
    for (int i = 0; i < 64; i++)
        free_camera_controls(ch, 0);
    EXPECT_EQ(selected_camera, -1);
    EXPECT_NE(free_camera.yaw, yaw_before);
    // A track camera selected: the gate's camera takes over and snaps to the rider.
    selected_camera = 0;
    free_camera_controls(ch, 0);
    EXPECT_EQ(selected_camera, 1);
    const track_camera* cam = static_cast<const track_camera*>(camera_list.items) + 1;
    const dReal* pos = dBodyGetPosition(b->frame);
    EXPECT_NEAR(cam->yaw, std::atan2(float(pos[0]) - cam->x, float(pos[2]) - cam->z), 1e-3f);
    // A selection beyond the rows aims the free camera.
    selected_camera = 7;
    camera_follow = 0;
    float hand[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    float free_rate = free_camera.yaw_rate;
    free_camera_controls(hand, 0);
    EXPECT_NE(free_camera.yaw_rate, free_rate);
    gate_sequence = nullptr;
    first_lap_length = normal_lap_length = gate_count = 0;
    track_content_free();
}

} // namespace
