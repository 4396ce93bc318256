// Bike and rider drawing: the two-bone limb solution, the rider's pose
// functions, that drawing leaves every body as it was, that a created bike
// shows up where it stands, and what a first-person view hides.

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "ai/ai.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string build_dir = BRAKMOOR_BUILD_DIR;
constexpr int width = 320, height = 240;

float dist(const float a[3], const float b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// ---------------------------------------------------------------------------
// two_bone_ik
// ---------------------------------------------------------------------------

TEST(TwoBoneIk, ReachBendAndOutOfReach)
{
    struct row {
        float root[3], l1, end[3], l2, bend[3];
        float joint[3];
    };
    const float h_far = 1.425f;
    const float h_short = (0.81f + 2.25f - 1.3225f) / 3, h_short_up = std::sqrt(0.81f - h_short * h_short);
    const row rows[] = {
        // Within reach: h = 1 along the line, height sqrt(1.5^2 - 1) toward the bend point.
        {{0, 0, 0}, 1.5f, {2, 0, 0}, 1.5f, {1, 1, 0}, {1, std::sqrt(1.25f), 0}},
        // The bend point picks the side.
        {{0, 0, 0}, 1.5f, {2, 0, 0}, 1.5f, {1, -3, 0}, {1, -std::sqrt(1.25f), 0}},
        {{0, 0, 0}, 1.5f, {2, 0, 0}, 1.5f, {5, 0, 2}, {1, 0, std::sqrt(1.25f)}},
        // Out of reach: solved as if the end were at 95 % of full reach (w = 2.85).
        {{0, 0, 0}, 1.5f, {4, 0, 0}, 1.5f, {1, 1, 0}, {h_far, std::sqrt(2.25f - h_far * h_far), 0}},
        // Unequal bones, shifted root.
        {{1, 2, 3}, 0.9f, {1, 2, 4.5f}, 1.15f, {1, 5, 3}, {1, 2 + h_short_up, 3 + h_short}},
    };
    for (const row& r : rows) {
        float joint[3];
        two_bone_ik(joint, r.root, r.l1, r.end, r.l2, r.bend);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(joint[k], r.joint[k], 1e-5f) << k << " end x " << r.end[0];
    }
    // The far case in the words of the rule: the joint stays 1.5 from the root.
    float joint[3];
    two_bone_ik(joint, rows[3].root, 1.5f, rows[3].end, 1.5f, rows[3].bend);
    EXPECT_NEAR(dist(joint, rows[3].root), 1.5f, 1e-5f);
    EXPECT_NEAR(joint[1], 0.468f, 1e-3f);
}

TEST(TwoBoneIk, BendPointOnTheLineStillGivesAJointAtTheRightDistances)
{
    const float root[3] = {0, 0, 0}, end[3] = {2, 0, 0}, bend[3] = {1, 0, 0};
    float joint[3];
    two_bone_ik(joint, root, 1.5f, end, 1.5f, bend);
    for (float v : joint)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(dist(joint, root), 1.5f, 1e-5f);
    EXPECT_NEAR(dist(joint, end), 1.5f, 1e-5f);
}

// ---------------------------------------------------------------------------
// Bikes built from the shipped models
// ---------------------------------------------------------------------------

struct body_bits {
    dReal position[3], quaternion[4], linear[3], angular[3];
};

class BikeDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QZ_HOME", build_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
        ASSERT_TRUE(render_test::gl_context_open(width, height));
        texture_compression = 0;
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        b = bike_create("vrf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->frame_model, nullptr);
        ASSERT_NE(b->rider_body_model, nullptr);
        ASSERT_NE(b->head_model, nullptr);
    }
    void TearDown() override
    {
        if (b)
            bike_free(b);
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        dCloseODE();
    }

    dBodyID bodies(int i) const
    {
        const dBodyID all[7] = {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm,
            b->rider};
        return all[i];
    }
    std::vector<body_bits> snapshot() const
    {
        std::vector<body_bits> out(7);
        for (int i = 0; i < 7; i++) {
            memcpy(out[size_t(i)].position, dBodyGetPosition(bodies(i)), sizeof(dReal) * 3);
            memcpy(out[size_t(i)].quaternion, dBodyGetQuaternion(bodies(i)), sizeof(dReal) * 4);
            memcpy(out[size_t(i)].linear, dBodyGetLinearVel(bodies(i)), sizeof(dReal) * 3);
            memcpy(out[size_t(i)].angular, dBodyGetAngularVel(bodies(i)), sizeof(dReal) * 3);
        }
        return out;
    }

    // A side view of the bike (which stands at the origin pointing toward -z).
    void camera(float eye[3])
    {
        eye[0] = -14;
        eye[1] = 3.5f;
        eye[2] = 3.6f;
        const float centre[3] = {0, 2.5f, 3.6f};
        float r[9];
        look_at_rotation(r, eye, centre);
        std::copy(eye, eye + 3, view_camera.eye);
        lighting.near_plane = 0.5f;
        lighting.far_plane = 1000;
        set_projection(width, height, 60);
        const float view[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1};
        glMultMatrixf(view);
        glTranslatef(-eye[0], -eye[1], -eye[2]);
        const float sun[4] = {-0.3f, 0.8f, -0.5f, 0}, white[4] = {1, 1, 1, 1}, grey[4] = {0.4f, 0.4f, 0.4f, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
        glEnable(GL_LIGHT0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    }

    std::vector<uint8_t> draw(int mode)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        float eye[3];
        camera(eye);
        render_stats = {};
        draw_bike(b, mode, eye);
        return render_test::read_pixels(0, 0, width, height);
    }

    // Triangles the lit pass of one model adds.
    int triangles_of(model* m)
    {
        if (!m)
            return 0;
        render_stats = {};
        const float eye[3] = {0, 0, 0}, at[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        model_draw(m, eye, at, identity);
        return render_stats.model_triangles;
    }

    bike* b = nullptr;
};

TEST_F(BikeDraw, ArmAndLegBonesReachTheirEndsWithTheirLengths)
{
    float positions[9][3] = {}, rotations[9][9] = {};
    rider_arm_pose(b, positions, rotations);
    rider_leg_pose(b, positions, rotations);
    dVector3 S[2], G[2], H[2], P[2];
    for (int i = 0; i < 2; i++) {
        dBodyGetRelPointPos(b->rider, b->info.shoulder_points[i][0], b->info.shoulder_points[i][1],
            b->info.shoulder_points[i][2], S[i]);
        dBodyGetRelPointPos(b->fork_upper, b->info.grip_points[i][0], b->info.grip_points[i][1],
            b->info.grip_points[i][2], G[i]);
        dBodyGetRelPointPos(b->rider, b->info.hip_points[i][0], b->info.hip_points[i][1], b->info.hip_points[i][2],
            H[i]);
        dBodyGetRelPointPos(b->frame, b->info.peg_points[i][0], b->info.peg_points[i][1], b->info.peg_points[i][2],
            P[i]);
    }
    auto f3 = [](const dVector3 v, float out[3]) {
        for (int k = 0; k < 3; k++)
            out[k] = float(v[k]);
    };
    for (int i = 0; i < 2; i++) {
        float s[3], g[3], h[3], p[3];
        f3(S[i], s);
        f3(G[i], g);
        f3(H[i], h);
        f3(P[i], p);
        // Elbows (bones 0, 1) and shoulders (bones 2, 3).
        EXPECT_NEAR(dist(positions[2 + i], s), 0, 1e-5f);
        EXPECT_NEAR(dist(positions[i], s), b->info.arm_lengths[0], 1e-3f) << i;
        if (dist(s, g) < 0.95f * (b->info.arm_lengths[0] + b->info.arm_lengths[1])) {
            EXPECT_NEAR(dist(positions[i], g), b->info.arm_lengths[1], 1e-3f) << i;
        }
        // Elbows sit outside the shoulders; knees (bones 4, 5) forward of the hips.
        EXPECT_GT(std::fabs(positions[i][0]), std::fabs(s[0])) << i;
        EXPECT_NEAR(dist(positions[6 + i], h), 0, 1e-5f);
        EXPECT_NEAR(dist(positions[4 + i], h), b->info.leg_lengths[0], 1e-3f) << i;
        EXPECT_LT(positions[4 + i][2], h[2]) << i;
        // Every bone frame is orthonormal and right-handed.
        for (int bone : {i, 2 + i, 4 + i, 6 + i}) {
            const float* m = rotations[bone];
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) {
                    float d = m[r * 3] * m[c * 3] + m[r * 3 + 1] * m[c * 3 + 1] + m[r * 3 + 2] * m[c * 3 + 2];
                    EXPECT_NEAR(d, r == c ? 1 : 0, 1e-4f) << bone;
                }
            float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6])
                + m[2] * (m[3] * m[7] - m[4] * m[6]);
            EXPECT_NEAR(det, 1, 1e-4f) << bone;
        }
    }
    // Left and right nearly mirror each other across the bike's centre plane
    // (the right elbow's bend point sits a little higher).
    EXPECT_NEAR(positions[0][0], -positions[1][0], 0.05f);
    EXPECT_NEAR(positions[0][1], positions[1][1], 0.2f);
}

TEST_F(BikeDraw, ThrottleDropsTheRightElbowOnly)
{
    float closed[9][3] = {}, open[9][3] = {}, rotations[9][9];
    b->throttle = 0;
    rider_arm_pose(b, closed, rotations);
    b->throttle = 1;
    rider_arm_pose(b, open, rotations);
    EXPECT_LT(open[1][1], closed[1][1]);
    EXPECT_FLOAT_EQ(open[0][1], closed[0][1]);
}

TEST_F(BikeDraw, HeadSitsOnTheHeadPointWithAnUprightFrame)
{
    float position[3], rotation[9];
    rider_head_pose(b, position, rotation);
    dVector3 head;
    dBodyGetRelPointPos(b->rider, b->info.head_point[0], b->info.head_point[1], b->info.head_point[2], head);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(position[k], float(head[k]), 1e-5f);
    // Columns orthonormal; the up column points up.
    for (int c = 0; c < 3; c++) {
        float l = rotation[c] * rotation[c] + rotation[3 + c] * rotation[3 + c] + rotation[6 + c] * rotation[6 + c];
        EXPECT_NEAR(l, 1, 1e-4f);
    }
    EXPECT_GT(rotation[4], 0.5f);
    // Riding fast to one side turns the look column away from the body's own axis.
    float before = rotation[6];
    dBodySetLinearVel(b->rider, 40, 0, -40);
    rider_head_pose(b, position, rotation);
    EXPECT_NE(rotation[6], before);
    dBodySetLinearVel(b->rider, 0, 0, 0);
}

TEST_F(BikeDraw, DrawingLeavesEveryBodyAsItWas)
{
    dBodySetLinearVel(b->rider, 3, -1, -20);
    dBodySetAngularVel(b->frame, 0.1, 0.2, 0.3);
    const std::vector<body_bits> before = snapshot();
    draw(0);
    std::vector<body_bits> after = snapshot();
    EXPECT_EQ(memcmp(before.data(), after.data(), sizeof(body_bits) * 7), 0);

    // Shoulders pushed against the bar: the torso is drawn pitched back, and
    // still no body changes.
    const dReal* r = dBodyGetPosition(b->rider);
    dBodySetPosition(b->rider, r[0], r[1] + 0.4, r[2] - 1.3);
    const std::vector<body_bits> pushed = snapshot();
    std::vector<uint8_t> pitched = draw(0);
    after = snapshot();
    EXPECT_EQ(memcmp(pushed.data(), after.data(), sizeof(body_bits) * 7), 0);
    int lit = 0;
    for (size_t i = 0; i < pitched.size(); i += 4)
        lit += pitched[i] + pitched[i + 1] + pitched[i + 2] > 0;
    EXPECT_GT(lit, 100);
}

// Shoulders d ft from the bar centre (the centre-plane points of the left
// shoulder and grip) pitch the drawn torso by b = clamp(1.25 - d, 0, 1): the
// body's y axis turns toward its z axis to norm(Y + 0.375 b Z) about its own
// x axis, and the body moves so that the left hip stays where it was.
TEST_F(BikeDraw, TheTorsoPitchesBackByOneAndAQuarterFeetLessTheShoulderDistance)
{
    const bike_info& in = b->info;
    auto world = [](dBodyID body, float x, float y, float z) {
        dVector3 p;
        dBodyGetRelPointPos(body, x, y, z, p);
        return std::array<double, 3>{p[0], p[1], p[2]};
    };
    const dReal* rest = dBodyGetPosition(b->rider);
    const std::array<double, 3> seat = {rest[0], rest[1], rest[2]};
    const float distances[] = {1.6f, 1.3f, 1.2f, 1.0f, 0.75f, 0.5f, 0.25f, 0.1f};
    for (float d : distances) {
        dBodySetPosition(b->rider, seat[0], seat[1], seat[2]);
        auto M = world(b->rider, 0, in.shoulder_points[0][1], in.shoulder_points[0][2]);
        auto Q = world(b->fork_upper, 0, in.grip_points[0][1], in.grip_points[0][2]);
        double apart = std::hypot(M[0] - Q[0], M[1] - Q[1], M[2] - Q[2]);
        double k = d / apart - 1; // slide the body along the shoulder-bar line
        dBodySetPosition(b->rider, seat[0] + k * (M[0] - Q[0]), seat[1] + k * (M[1] - Q[1]), seat[2] + k * (M[2] - Q[2]));

        const dReal* r = dBodyGetRotation(b->rider);
        const dReal* p = dBodyGetPosition(b->rider);
        double factor = std::clamp(1.25 - d, 0.0, 1.0);
        double X[3], Y[3], Z[3], U[3];
        for (int i = 0; i < 3; i++) {
            X[i] = r[i * 4];
            Y[i] = r[i * 4 + 1];
            Z[i] = r[i * 4 + 2];
            U[i] = Y[i] + 0.375 * factor * Z[i];
        }
        double lu = std::hypot(U[0], U[1], U[2]);
        for (double& u : U)
            u /= lu;
        double Z2[3] = {X[1] * U[2] - X[2] * U[1], X[2] * U[0] - X[0] * U[2], X[0] * U[1] - X[1] * U[0]};
        double Y2[3] = {Z2[1] * X[2] - Z2[2] * X[1], Z2[2] * X[0] - Z2[0] * X[2], Z2[0] * X[1] - Z2[1] * X[0]};
        const float* hip = in.hip_points[0];
        double want_position[3], want_rotation[9];
        for (int i = 0; i < 3; i++) {
            want_rotation[i * 3] = X[i];
            want_rotation[i * 3 + 1] = Y2[i];
            want_rotation[i * 3 + 2] = Z2[i];
            double before = X[i] * hip[0] + Y[i] * hip[1] + Z[i] * hip[2];
            double after = X[i] * hip[0] + Y2[i] * hip[1] + Z2[i] * hip[2];
            want_position[i] = p[i] + before - after;
        }

        float position[3], rotation[9];
        float got = rider_drawn_pose(b, position, rotation);
        EXPECT_NEAR(got, factor, 1e-4) << "shoulders " << d << " ft from the bar";
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(position[i], want_position[i], 1e-4) << "shoulders " << d << " ft from the bar";
        for (int i = 0; i < 9; i++)
            EXPECT_NEAR(rotation[i], want_rotation[i], 1e-5) << "shoulders " << d << " ft from the bar";
        EXPECT_EQ(dBodyGetPosition(b->rider)[0], p[0]) << "the body itself stays";
    }
    dBodySetPosition(b->rider, seat[0], seat[1], seat[2]);
}

TEST_F(BikeDraw, ACreatedBikeCoversItsPlaceOnScreen)
{
    reflections_enabled = 0;
    std::vector<uint8_t> px = draw(0);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < px.size(); i += 4)
        rgb.insert(rgb.end(), px.begin() + long(i), px.begin() + long(i) + 3);
    std::string path = build_dir + "/bike_side_view.png";
    ASSERT_EQ(png_write_rgb(path.c_str(), rgb.data(), width, height), 1);
    // The bike's middle (the seat region) projects near the screen centre;
    // the top corners are empty sky.
    int covered = 0, centre = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t* p = &px[size_t((y * width + x) * 4)];
            int on = p[0] + p[1] + p[2] > 0;
            covered += on;
            if (std::abs(x - width / 2) < 40 && std::abs(y - height / 2) < 30)
                centre += on;
        }
    EXPECT_GT(covered, width * height / 20);
    EXPECT_LT(covered, width * height * 3 / 4);
    EXPECT_GT(centre, 80 * 60 / 3);
    for (int x : {2, width - 3}) {
        const uint8_t* p = &px[size_t(((height - 3) * width + x) * 4)];
        EXPECT_EQ(p[0] + p[1] + p[2], 0);
    }
}

TEST_F(BikeDraw, FirstPersonViewsHideWhatWouldFillTheCamera)
{
    reflections_enabled = 0;
    lod_scale = 0; // every model at full detail, wherever the eye is
    int body = triangles_of(b->rider_body_model), head = triangles_of(b->head_model);
    int plate = triangles_of(b->rider_plate_model), swingarm = triangles_of(b->swingarm_model);
    int rear = triangles_of(b->rear_wheel_model);
    int fp = triangles_of(b->rider_body_fp_model ? b->rider_body_fp_model : b->rider_body_model);
    ASSERT_GT(body, 0);
    ASSERT_GT(head, 0);
    ASSERT_GT(swingarm, 0);
    ASSERT_GT(rear, 0);

    draw(0);
    int outside = render_stats.model_triangles;
    draw(1);
    EXPECT_EQ(render_stats.model_triangles, outside - body - head - plate - swingarm - rear);
    draw(2);
    EXPECT_EQ(render_stats.model_triangles, outside - body - head - plate - swingarm - rear + fp);
    // Once the rider is off the bike the swingarm and rear wheel come back;
    // the rider stays hidden in mode 1.
    b->crash_timer = 5;
    draw(1);
    EXPECT_EQ(render_stats.model_triangles, outside - body - head - plate);
    b->crash_timer = 0;
}

// A ghost fades out whole: its shine fades with it, so a bike drawn fully
// faded over black adds nothing, reflections and all.
TEST_F(BikeDraw, AFullyFadedBikeAddsNoLightInEitherPass)
{
    reflections_enabled = 1;
    ASSERT_TRUE(model_has_env_parts(b->frame_model) || model_has_env_parts(b->front_wheel_model) ||
        model_has_env_parts(b->rider_body_model));
    auto lit = [](const std::vector<uint8_t>& px) {
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            n += px[i] + px[i + 1] + px[i + 2] > 0;
        return n;
    };
    EXPECT_GT(lit(draw(0)), width * height / 20);
    bike_fade_alpha = 0;
    int faded = lit(draw(0));
    bike_fade_alpha = 1;
    EXPECT_EQ(faded, 0);
}

TEST_F(BikeDraw, DebugLevelTwoMarksTheLinePoints)
{
    reflections_enabled = 0;
    // Points ahead of the bike, below the camera so their squares show.
    for (int i = 0; i < 3; i++) {
        line_point p{-3.0f + 3 * float(i), 0.2f, -4, i == 2 ? -5.0f : 10.0f, 0};
        grow_array_append(&b->current_line, &p);
    }
    b->line_target = 1;
    auto count = [&](const std::vector<uint8_t>& px, int r, int g, int bl) {
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            n += std::abs(px[i] - r) < 8 && std::abs(px[i + 1] - g) < 8 && std::abs(px[i + 2] - bl) < 8;
        return n;
    };
    debug_level = 0;
    std::vector<uint8_t> plain = draw(0);
    debug_level = 2;
    std::vector<uint8_t> marked = draw(0);
    debug_level = 0;
    // White for the target, grey for a point on the ground, light blue for an airborne one.
    EXPECT_GT(count(marked, 255, 255, 255), count(plain, 255, 255, 255));
    EXPECT_GT(count(marked, 128, 128, 255), count(plain, 128, 128, 255));
    EXPECT_GT(count(marked, 128, 128, 128), count(plain, 128, 128, 128));
}

TEST(BikeIsRacing, IncidentCountsUntilFinished)
{
    bike b{};
    const struct {
        int incident, finished, racing;
    } rows[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {1, 1, 0}, {0, 1, 0}};
    for (const auto& r : rows) {
        b.incident = r.incident;
        b.finished = r.finished;
        EXPECT_EQ(bike_is_racing(&b), r.racing) << r.incident << " " << r.finished;
    }
}

} // namespace

namespace {

// What is bound on texture units 0..2 and which program is current.
struct unit_state {
    GLint bound[3];
    GLboolean enabled[3];
};

unit_state read_units()
{
    unit_state s{};
    for (int u = 0; u < 3; u++) {
        gl_ext_procs.glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + u));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.bound[u]);
        s.enabled[u] = glIsEnabled(GL_TEXTURE_2D);
    }
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    return s;
}

texture_id plain_texture()
{
    std::vector<uint8_t> px(size_t(mip_chain_bytes(4, 4, 3)), 200);
    return texture_create_plain(px.data(), 4, 4, 3);
}

TEST(BikeTextureBinding, WithoutShadersOnlyUnitZero)
{
    ASSERT_TRUE(render_test::gl_context_open());
    shaders_active = 0;
    texture_id d = plain_texture(), n = plain_texture(), s = plain_texture();
    unit_state before = read_units();
    bind_bike_textures(d, n, s);
    unit_state after = read_units();
    EXPECT_EQ(after.bound[0], GLint(d));
    for (int u = 1; u < 3; u++) {
        EXPECT_EQ(after.bound[u], before.bound[u]);
        EXPECT_EQ(after.enabled[u], before.enabled[u]);
    }
    EXPECT_EQ(shader_current(), 0);
    bind_bike_normal_map(n);
    EXPECT_EQ(read_units().bound[1], before.bound[1]);
}

TEST(BikeTextureBinding, WithShadersMapsGoToTheirUnitsAndPickTheProgram)
{
    ASSERT_TRUE(render_test::gl_context_open());
    ASSERT_EQ(shaders_init(), 1);
    shaders_active = 1;
    texture_id d = plain_texture(), n = plain_texture(), s = plain_texture();
    const struct {
        texture_id normal, specular;
        int slot;
        GLint unit1, unit2;
    } rows[] = {
        {n, s, shader_norm_spec_lit, GLint(n), GLint(s)},
        {n, 0, shader_norm_lit, GLint(n), 0},
        {0, s, shader_lit, 0, 0}, // a specular map alone is never bound
        {0, 0, shader_lit, 0, 0},
    };
    for (const auto& r : rows) {
        bind_bike_textures(d, r.normal, r.specular);
        unit_state u = read_units();
        EXPECT_EQ(shader_current(), r.slot);
        EXPECT_EQ(u.bound[0], GLint(d));
        EXPECT_EQ(u.bound[1], r.unit1);
        EXPECT_EQ(u.bound[2], r.unit2);
        EXPECT_EQ(u.enabled[1], r.unit1 != 0);
        EXPECT_EQ(u.enabled[2], r.unit2 != 0);
        GLint active;
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
        EXPECT_EQ(active, GL_TEXTURE0_ARB);
    }
    bind_bike_normal_map(n);
    EXPECT_EQ(shader_current(), shader_norm_env);
    EXPECT_EQ(read_units().bound[1], GLint(n));
    bind_bike_normal_map(0);
    EXPECT_EQ(shader_current(), shader_env);
    EXPECT_FALSE(read_units().enabled[1]);
    shader_use(0);
    shaders_active = 0;
}

} // namespace

namespace {

// Window position (x right, y up, pixels) of a world point under the
// matrices the last draw left.
void project_point(const float p[3], float* wx, float* wy)
{
    render_test::window_position(p[0], p[1], p[2], wx, wy);
}

float segment_distance(float px, float py, float ax, float ay, float bx, float by)
{
    float dx = bx - ax, dy = by - ay;
    float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The rider standing on a foot beside the bike, seen from that side: what
// the dab adds to the picture is one leg from the hip down to the foot the
// pose puts on the ground, the boot at its end, and nothing anywhere else
// (a leg torn by its skinning would spread copies of itself away from it).
TEST_F(BikeDraw, ADabbingRiderHasOneLegFromTheHipToTheGround)
{
    reflections_enabled = 0;
    b->dab = 0;
    std::vector<uint8_t> seated = draw(0);
    b->dab = 1;
    std::vector<uint8_t> dab = draw(0);
    float foot[3], right[3], weight, right_weight;
    rider_foot_pose(b, foot, &weight, right, &right_weight);
    ASSERT_EQ(weight, 1.0f);
    EXPECT_NEAR(foot[1], 0.125f, 1e-4f); // on the (absent, flat) ground
    dVector3 h;
    dBodyGetRelPointPos(b->rider, b->info.hip_points[0][0], b->info.hip_points[0][1], b->info.hip_points[0][2], h);
    const float hip[3] = {float(h[0]), float(h[1]), float(h[2])};
    // Sitting upright the foot point lies out of the leg's reach: the boot
    // ends a shin's length from the knee toward it.
    float positions[9][3] = {}, rotations[9][9] = {};
    rider_leg_pose(b, positions, rotations);
    const float* knee = positions[4];
    float to_foot[3] = {foot[0] - knee[0], foot[1] - knee[1], foot[2] - knee[2]};
    float reach = std::min(1.0f, b->info.leg_lengths[1] / std::hypot(to_foot[0], to_foot[1], to_foot[2]));
    const float boot[3] = {knee[0] + reach * to_foot[0], knee[1] + reach * to_foot[1], knee[2] + reach * to_foot[2]};
    EXPECT_LT(boot[1], 1.5f); // well below the pegs
    float fx, fy, hx, hy;
    project_point(boot, &fx, &fy);
    project_point(hip, &hx, &hy);
    const float above[3] = {boot[0], boot[1] + 1, boot[2]};
    float ax, ay;
    project_point(above, &ax, &ay);
    const float foot_pixels = std::hypot(ax - fx, ay - fy); // one foot at the boot, in pixels

    auto covered = [](const std::vector<uint8_t>& px, int x, int y) {
        const uint8_t* p = &px[size_t((y * width + x) * 4)];
        return p[0] + p[1] + p[2] > 0;
    };
    int added = 0, astray = 0, near_foot = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            if (!covered(dab, x, y) || covered(seated, x, y))
                continue;
            added++;
            // The knee bends out of the hip-foot line and the boot reaches
            // forward: a foot and a half of slack round the line.
            if (segment_distance(float(x), float(y), hx, hy, fx, fy) > 1.5f * foot_pixels)
                astray++;
            if (std::hypot(x - fx, y - fy) < 0.75f * foot_pixels)
                near_foot++;
        }
    EXPECT_GT(added, int(foot_pixels * foot_pixels / 2)); // the leg hangs down off the peg
    EXPECT_GT(near_foot, int(foot_pixels * foot_pixels / 16)) << "no boot at the leg's end";
    EXPECT_LT(astray, added / 50 + 2) << astray << " of " << added << " new pixels lie away from the leg";

    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < dab.size(); i += 4)
        rgb.insert(rgb.end(), dab.begin() + long(i), dab.begin() + long(i) + 3);
    std::string path = build_dir + "/tests/rider_dab_side.png";
    ASSERT_EQ(png_write_rgb(path.c_str(), rgb.data(), width, height), 1);
}

} // namespace
