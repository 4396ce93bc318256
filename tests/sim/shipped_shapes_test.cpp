// The collision shapes the build ships for every bike: each part gets its
// shape, the spheres sit clear of the ground and of each other where they
// must, a bike lands on its wheels and a fallen bike lies on its parts, and
// the start-up check accepts exactly the shipped files.

#include "dynamics_fixture.h"

#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

using namespace dynamics_test;

constexpr int second = 128;
const std::string build_dir = BRAKMOOR_BUILD_DIR;

// The shipped data (the build folder) with an empty per-user folder in
// front of it, where a test may put a file of its own. The file layer reads
// the folders once per process, so every test of the process shares them.
std::string use_shipped_data()
{
    static std::string user;
    if (user.empty()) {
        user = test_support::temp_dir();
        std::filesystem::create_directories(user + "/Brakmoor");
        setenv("QZ_HOME", build_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", user.c_str(), 1);
    }
    return user + "/Brakmoor";
}

// A physics world over the flat field of the dynamics tests, with bikes made
// from the shipped data.
class ShippedShapes : public ::testing::Test {
protected:
    ground field;
    terrain* loaded_terrain = nullptr;
    bike* bikes[4] = {};
    int bike_count = 0;

    void SetUp() override
    {
        use_shipped_data();
        ASSERT_TRUE(render_test::gl_context_open());
        texture_compression = 0;
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        loaded_terrain = the_terrain;
        the_terrain = field.t;
        race_clock = 0;
        race_start_tick = 0;
        object_grid_rebuild();
    }
    void TearDown() override
    {
        object_grid_free();
        the_terrain = loaded_terrain;
        for (int i = 0; i < bike_count; i++)
            bike_free(bikes[i]);
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        dCloseODE();
        ode_world = nullptr;
        contact_group = nullptr;
    }
    bike* make(const char* model = "vrf450(2013)")
    {
        bike* b = bike_create(model, bike_count, "7", nullptr, nullptr, nullptr, nullptr);
        if (b && bike_count < 4)
            bikes[bike_count++] = b;
        return b;
    }
};

struct part_shape {
    const char* name;
    shape_instance* shape;
    dBodyID body;
};

// The shapes that meet the ground (the wheels only meet other bikes).
int ground_parts(const bike* b, part_shape out[5])
{
    out[0] = {"frame", b->frame_shape, b->frame};
    out[1] = {"fork upper", b->fork_upper_shape, b->fork_upper};
    out[2] = {"fork lower", b->fork_lower_shape, b->fork_lower};
    out[3] = {"swingarm", b->swingarm_shape, b->swingarm};
    out[4] = {"rider", b->rider_shape, b->rider};
    return 5;
}

// The lowest point over every sphere of the shape, posed on its body.
float lowest_point(const shape_instance* s, dBodyID body)
{
    float lowest = 1e9f;
    for (int i = 0; i < s->sphere_count; i++) {
        const collision_sphere& local = s->source->spheres[i];
        dVector3 world;
        dBodyGetRelPointPos(body, local.centre[0], local.centre[1], local.centre[2], world);
        lowest = std::fmin(lowest, float(world[1]) - local.radius);
    }
    return lowest;
}

void pose_of(dBodyID body, float p[3], float r[9])
{
    const dReal* pos = dBodyGetPosition(body);
    const dReal* rot = dBodyGetRotation(body);
    for (int k = 0; k < 3; k++)
        p[k] = float(pos[k]);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            r[row * 3 + col] = float(rot[row * 4 + col]);
}

// How many sphere pairs of the rider overlap the part, touching nothing.
int rider_overlaps(const bike* b, shape_instance* part, dBodyID body)
{
    float p[3], r[9], rp[3], rr[9];
    pose_of(body, p, r);
    pose_of(b->rider, rp, rr);
    return collide_shapes(part, body, p, r, b->rider_shape, b->rider, rp, rr, contact_detect);
}

TEST_F(ShippedShapes, EveryPartOfEveryModelGetsItsShape)
{
    for (const char* model : {"vrf450(2013)", "vr125"}) {
        SCOPED_TRACE(model);
        bike* b = make(model);
        ASSERT_NE(b, nullptr);
        struct {
            shape_instance* shape;
            const char* name;
        } parts[7] = {{b->frame_shape, "@generic_frame.shp"}, {b->fork_upper_shape, "@generic_fork_upper.shp"},
            {b->fork_lower_shape, "@generic_fork_lower.shp"}, {b->swingarm_shape, "@generic_swingarm.shp"},
            {b->front_wheel_shape, "@front_wheel.shp"}, {b->rear_wheel_shape, "@rear_wheel.shp"},
            {b->rider_shape, "@generic_rider.shp"}};
        for (const auto& part : parts) {
            SCOPED_TRACE(part.name);
            ASSERT_NE(part.shape, nullptr);
            EXPECT_STREQ(collision_shape_name(part.shape), part.name);
            EXPECT_GE(part.shape->sphere_count, 8);
            // Each part fits round its own body: nothing reaches past 4 ft.
            EXPECT_GT(collision_shape_radius(part.shape), 0.3f);
            EXPECT_LT(collision_shape_radius(part.shape), 4.0f);
        }
        // A wheel's spheres reach its tyre's tread and no further.
        float tread = b->info.front_wheel_info.major_radius + b->info.front_wheel_info.minor_radius;
        EXPECT_NEAR(collision_shape_radius(b->front_wheel_shape), tread, 0.05f);
    }
}

TEST_F(ShippedShapes, AtRestNoPartReachesTheGroundAndTheRiderClearsTheBike)
{
    bike* b = make();
    place(b, 512, 700, 0.0f);
    part_shape parts[5];
    for (int i = 0, n = ground_parts(b, parts); i < n; i++) {
        SCOPED_TRACE(parts[i].name);
        ASSERT_NE(parts[i].shape, nullptr);
        // The field is level at 10 ft; a part sits at least half a foot up.
        EXPECT_GT(lowest_point(parts[i].shape, parts[i].body), 10.5f);
    }
    // The rider put back on the seat meets neither the frame nor the bars.
    EXPECT_EQ(rider_overlaps(b, b->frame_shape, b->frame), 0);
    EXPECT_EQ(rider_overlaps(b, b->fork_upper_shape, b->fork_upper), 0);
    // The rider's shape fills the seat: some of it is within a foot of the
    // frame's shape.
    float rider_low = lowest_point(b->rider_shape, b->rider);
    EXPECT_LT(rider_low, float(dBodyGetPosition(b->frame)[1]) + 1.5f);
}

TEST_F(ShippedShapes, DroppedItLandsOnItsWheelsWithNoPartScraping)
{
    for (float lift : {0.25f, 2.0f}) {
        SCOPED_TRACE(lift);
        bike* b = make();
        place(b, 512, 700, lift);
        float lowest = 1e9f;
        for (int i = 0; i < 3 * second; i++) {
            bike_set_sit_dab(b, 1);
            tick(b);
            ASSERT_TRUE(finite_bike(b)) << "tick " << i;
            part_shape parts[5];
            for (int k = 0, n = ground_parts(b, parts); k < n; k++) {
                float lo = lowest_point(parts[k].shape, parts[k].body);
                lowest = std::fmin(lowest, lo);
            }
        }
        // Only the wheels met the ground: no part touched it, even with the
        // suspension near the end of its travel, and the rider stayed on.
        EXPECT_GT(lowest, 10.0f);
        EXPECT_EQ(b->crash_timer, 0);
        EXPECT_LT(speed(b), 0.5);
        EXPECT_LT(std::fabs(roll(b)), 0.6);
        bike_free(b);
        bikes[--bike_count] = nullptr;
    }
}

TEST_F(ShippedShapes, RiddenFlatOutAndThroughATurnNoPartScrapes)
{
    float lowest = 1e9f, most_lean = 0;
    auto ride = [&](bike* b, int ticks) {
        for (int i = 0; i < ticks; i++) {
            tick(b);
            ASSERT_TRUE(finite_bike(b)) << "tick " << race_clock;
            part_shape parts[5];
            for (int k = 0, n = ground_parts(b, parts); k < n; k++)
                lowest = std::fmin(lowest, lowest_point(parts[k].shape, parts[k].body));
            most_lean = std::fmax(most_lean, float(std::fabs(roll(b))));
        }
    };
    // Flat out down the straight, shifting up, then hard on the brakes.
    bike* b = make();
    place(b, 300, 960, 0.1f);
    bike_set_clutch(b, 1);
    bike_set_automatic_shifting(b, 1);
    bike_set_throttle(b, 1);
    ride(b, 5 * second);
    EXPECT_GT(speed(b), 60.0);
    bike_set_throttle(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    ride(b, 3 * second);
    EXPECT_GT(lowest, 10.0f);
    EXPECT_EQ(b->crash_timer, 0);

    // Leaned into a steady turn.
    lowest = 1e9f;
    most_lean = 0;
    bike* c = make();
    place(c, 700, 960, 0.1f);
    bike_set_clutch(c, 1);
    full_stability(c);
    bike_set_throttle(c, 0.6f);
    ride(c, 2 * second);
    bike_set_throttle(c, 0.3f);
    bike_set_steer(c, 0.25f);
    ride(c, 2 * second);
    EXPECT_GT(most_lean, 0.05f);
    EXPECT_LT(std::fabs(roll(c)), 1.0);
    EXPECT_GT(lowest, 10.0f);
    EXPECT_EQ(c->crash_timer, 0);
}

TEST_F(ShippedShapes, FallenOverItRestsOnItsPartsAboveTheGround)
{
    // Leaned well over with nobody holding it up, the bike falls on its side.
    bike* b = make();
    bike_rotate(b, 0, 0, 1, 0.5f);
    place(b, 512, 700, 0.05f);
    float lowest_frame = 1e9f;
    for (int i = 0; i < 5 * second; i++) {
        tick(b);
        ASSERT_TRUE(finite_bike(b)) << "tick " << i;
        lowest_frame = std::fmin(lowest_frame, float(dBodyGetPosition(b->frame)[1]));
    }
    EXPECT_GT(std::fabs(roll(b)), 1.0) << "it did not fall over";
    // The parts hold it up: the frame's middle stays above the ground by
    // more than the frame's half-width, and nothing sank into the ground.
    EXPECT_GT(lowest_frame, 10.4f);
    part_shape parts[5];
    float lowest = 1e9f;
    for (int k = 0, n = ground_parts(b, parts); k < n; k++) {
        SCOPED_TRACE(parts[k].name);
        float low = lowest_point(parts[k].shape, parts[k].body);
        EXPECT_GT(low, 9.7f);
        lowest = std::fmin(lowest, low);
    }
    // It lies on its parts (their spheres are down at the ground), at rest.
    EXPECT_LT(lowest, 10.05f);
    EXPECT_LT(speed(b), 1.0);
}

TEST_F(ShippedShapes, TwoBikesSideBySideTouchOnlyWhenTheyMeet)
{
    // Apart by a little more than the bars' width they do not touch; half a
    // foot closer the bars meet.
    bike* a = make();
    bike* c = make();
    place(a, 500, 700, 0.0f);
    place(c, 502.6f, 700, 0.0f);
    shape_instance* shapes[7] = {a->frame_shape, a->fork_upper_shape, a->fork_lower_shape, a->swingarm_shape,
        a->rider_shape, a->front_wheel_shape, a->rear_wheel_shape};
    dBodyID bodies[7] = {a->frame, a->fork_upper, a->fork_lower, a->swingarm, a->rider, a->front_wheel,
        a->rear_wheel};
    auto touching = [&]() {
        int hits = 0;
        for (int i = 0; i < 7; i++) {
            float p[3], r[9];
            pose_of(bodies[i], p, r);
            hits |= collide_parts_with_object(c, shapes[i], bodies[i], p, r, contact_detect, 0);
        }
        return hits;
    };
    EXPECT_EQ(touching(), 0);
    bike_move(c, -0.5f, 0, 0);
    EXPECT_NE(touching(), 0);
}

// The start-up check takes the digest of the seven files as the game finds
// them; the build wrote the shipped files' digest into the game.
TEST(GenericShapes, DigestOfTheShapeFiles)
{
    std::string user = use_shipped_data();
    check_generic_shapes();
    int without = generic_shapes_ok;
    EXPECT_EQ(without, 1) << "the shipped shapes do not match the built-in digest";

    // A copy of one shipped file with one byte changed, in the per-user
    // folder where the game looks first.
    stream* s = stream_open("@generic_frame.shp", "rb");
    ASSERT_NE(s, nullptr);
    std::string text;
    char buffer[1024];
    for (int got; (got = stream_read(s, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    stream_close(s);
    ASSERT_GT(text.size(), 20u);
    size_t digit = text.find_first_of("123456789", 4);
    ASSERT_NE(digit, std::string::npos);
    const char original = text[digit];
    text[digit] = original == '9' ? '8' : char(original + 1);
    test_support::write_file(user + "/generic_frame.shp", text);
    check_generic_shapes();
    // Changing a shape file changes the digest, so both cannot match.
    EXPECT_NE(without, generic_shapes_ok);

    // Put back byte for byte, it matches again.
    text[digit] = original;
    test_support::write_file(user + "/generic_frame.shp", text);
    check_generic_shapes();
    EXPECT_EQ(generic_shapes_ok, 1);
}

TEST(GenericShapes, AMissingFileFailsTheCheck)
{
    std::string user = use_shipped_data();
    // An empty file in front of the shipped rider shape: the rider file adds
    // no bytes, as when it is missing.
    test_support::write_file(user + "/generic_rider.shp", "");
    check_generic_shapes();
    EXPECT_EQ(generic_shapes_ok, 0);
    std::filesystem::remove(user + "/generic_rider.shp");
}

// Runs a program of the build folder with the given environment in front;
// its exit status.
int run_tool(const std::string& environment, const std::string& command)
{
    std::string line = environment + " " + build_dir + "/" + command + " 2>/dev/null";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ShapeTools, TheModelsArchiveComesOutTheSameEveryRun)
{
    std::string dir = test_support::temp_dir();
    ASSERT_EQ(run_tool("", "mkmodels " + dir + "/models.saf"), 0);
    std::string made = test_support::read_file(dir + "/models.saf");
    EXPECT_FALSE(made.empty());
    EXPECT_TRUE(made == test_support::read_file(build_dir + "/models.saf"));
}

TEST(ShapeTools, TheDigestToolReadsOnlyTheArchiveAndNeedsEveryShape)
{
    std::string dir = test_support::temp_dir();
    std::string shipped = test_support::read_file(build_dir + "/generated/generic_shapes_digest.h");
    ASSERT_NE(shipped.find("#define GENERIC_SHAPES_DIGEST \"" + std::string(generic_shapes_digest) + "\""),
        std::string::npos);

    // A shape file of this machine's own, in the per-user folder and in a
    // QZ_HOME, changes nothing: only the archive is read.
    std::filesystem::create_directories(dir + "/user/Brakmoor");
    test_support::write_file(dir + "/user/Brakmoor/generic_frame.shp", "1 0 0 0 1 1 1 1\n");
    test_support::write_file(dir + "/generic_rider.shp", "1 0 0 0 1 1 1 1\n");
    std::string environment = "XDG_DATA_HOME=" + dir + "/user QZ_HOME=" + dir;
    ASSERT_EQ(run_tool(environment, "shapedigest " + build_dir + "/models.saf " + dir + "/a.h"), 0);
    EXPECT_EQ(test_support::read_file(dir + "/a.h"), shipped);

    // An archive without the shapes (the main one) is refused, and no
    // header is left behind.
    EXPECT_NE(run_tool(environment, "shapedigest " + build_dir + "/zzzz.saf " + dir + "/b.h"), 0);
    EXPECT_FALSE(test_support::file_exists(dir + "/b.h"));
}

} // namespace
