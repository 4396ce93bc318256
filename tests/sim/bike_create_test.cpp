/*
 * Builds bikes and checks the result: ODE bodies, joints, masses, wheel contacts, collision
 * shapes, models and textures. The central piece is check_rig, which compares a live bike with a
 * row of bike_info_table; it runs on each table row, on a fallback model and after a reset, so
 * creation and reset are held to the same rig. Tests that need skins, shapes or models write those
 * files before creating the bike. The message ring and the texture memory count are shared between
 * bikes, so tests clear the ring or note a starting figure before they measure.
 */
#include "bike_fixture.h"

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using sim_test::BikeWorld;
using sim_test::message_seen;

constexpr double pi = 3.14159265358979323846;

double body_mass(dBodyID body)
{
    dMass m;
    dBodyGetMass(body, &m);
    return m.mass;
}

// Compares the first three elements and ignores the padding that ODE keeps in a fourth. A
// tolerance of 0 demands an exact match.
void expect_vec(const dReal* got, double x, double y, double z, double tolerance = 1e-6)
{
    EXPECT_NEAR(got[0], x, tolerance);
    EXPECT_NEAR(got[1], y, tolerance);
    EXPECT_NEAR(got[2], z, tolerance);
}

// Demands an exact rest pose: the position to the last bit, the identity quaternion (ODE stores w
// first) and no motion. Approximate equality would let a pose that was moved back, and not set
// afresh, slip through.
void expect_at(dBodyID body, const float p[3])
{
    const dReal* q = dBodyGetQuaternion(body);
    expect_vec(dBodyGetPosition(body), p[0], p[1], p[2], 0);
    EXPECT_EQ(q[0], 1.0);
    EXPECT_EQ(q[1], 0.0);
    EXPECT_EQ(q[2], 0.0);
    EXPECT_EQ(q[3], 0.0);
    expect_vec(dBodyGetLinearVel(body), 0, 0, 0, 0);
    expect_vec(dBodyGetAngularVel(body), 0, 0, 0, 0);
}

// |I a - (a . I a) a|: zero when a is a principal axis of the mass.
double off_axis(const dMass& m, const double a[3])
{
    // ODE stores the inertia as three rows of four, the fourth being padding, so the element at
    // row r and column c is I[r * 4 + c].
    double ia[3];
    for (int r = 0; r < 3; r++)
        ia[r] = m.I[r * 4 + 0] * a[0] + m.I[r * 4 + 1] * a[1] + m.I[r * 4 + 2] * a[2];
    // For a unit vector this is the moment about that axis. The parameter a must therefore be
    // normalised first, or the subtraction below leaves a remainder even on a principal axis.
    double along = ia[0] * a[0] + ia[1] * a[1] + ia[2] * a[2];
    double e = 0;
    for (int r = 0; r < 3; r++)
        e += (ia[r] - along * a[r]) * (ia[r] - along * a[r]);
    return std::sqrt(e);
}

// Scales the vector in place. A zero vector would divide by zero; the callers pass differences
// between separate points on the bike.
void unit(double v[3])
{
    double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; k++)
        v[k] /= n;
}

// Takes the expected info separately from the bike, so callers can pass the table row and not
// trust the bike's own copy. A failed ASSERT leaves just this function, and the calling test
// carries on.
void check_rig(const bike* b, const bike_info& in)
{
    // Seven distinct bodies at their rest poses.
    dBodyID bodies[7] = {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider};
    // Comparing each body with the earlier ones covers every pair once and catches a body handle
    // stored in two places.
    for (int i = 0; i < 7; i++) {
        ASSERT_NE(bodies[i], nullptr);
        EXPECT_EQ(dBodyGetWorld(bodies[i]), ode_world);
        EXPECT_TRUE(dBodyIsEnabled(bodies[i]));
        for (int j = 0; j < i; j++)
            EXPECT_NE(bodies[i], bodies[j]);
    }
    expect_at(b->frame, in.frame_rest_pos);
    expect_at(b->fork_upper, in.steer_top_pos);
    expect_at(b->fork_lower, in.steer_bottom_pos);
    expect_at(b->swingarm, in.swingarm_position);
    expect_at(b->front_wheel, in.front_wheel_info.axle_position);
    expect_at(b->rear_wheel, in.rear_wheel_info.axle_position);
    expect_at(b->rider, in.rider_rest_pos);
    // Mode 1 has ODE integrate rotation with a finite step and not the infinitesimal
    // approximation, which loses accuracy on fast-spinning bodies such as wheels. The frame stays
    // on the cheaper default.
    EXPECT_EQ(dBodyGetFiniteRotationMode(b->front_wheel), 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(b->rear_wheel), 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(b->frame), 0);

    // Masses: the rider's mass shared two thirds to the frame.
    double tol = 1e-9;
    // This split matches a rider share of one third. The rider's mass is still counted once in the
    // total below.
    EXPECT_NEAR(body_mass(b->frame), in.frame_mass + in.rider_mass * 2.0 / 3.0, tol);
    EXPECT_NEAR(body_mass(b->rider), in.rider_mass / 3.0, tol);
    EXPECT_NEAR(body_mass(b->front_wheel), double(in.front_wheel_info.rim_mass) + in.front_wheel_info.hub_mass, tol);
    EXPECT_NEAR(body_mass(b->rear_wheel), double(in.rear_wheel_info.rim_mass) + in.rear_wheel_info.hub_mass, tol);
    EXPECT_NEAR(body_mass(b->fork_upper), in.fork_mass, tol);
    EXPECT_NEAR(body_mass(b->fork_lower), in.fork_mass, tol);
    // swingarm_mass is the mass of one arm and the body carries two. fork_mass, by contrast, is
    // used once for each of the two fork bodies, so both are doubled in the total.
    EXPECT_NEAR(body_mass(b->swingarm), 2.0 * in.swingarm_mass, tol);
    double total = double(in.frame_mass) + in.rider_mass + 2.0 * in.fork_mass + 2.0 * in.swingarm_mass +
        in.front_wheel_info.rim_mass + in.front_wheel_info.hub_mass + in.rear_wheel_info.rim_mass +
        in.rear_wheel_info.hub_mass;
    // total_mass is a float and the expected sum is a double, so the tolerance is wider than for
    // the single bodies.
    EXPECT_NEAR(b->total_mass, total, 1e-5);

    // Joints: types, bodies, anchors, axes and stops.
    struct {
        // The row order matters: the row index is also the index into joint_feedback. The body
        // order matters too, because swapping the two bodies of a joint flips the sign of its
        // angle or slider position.
        dJointID j;
        int type;
        dBodyID first, second;
    } joints[6] = {
        {b->front_axle, dJointTypeHinge, b->fork_lower, b->front_wheel},
        {b->rear_axle, dJointTypeHinge, b->swingarm, b->rear_wheel},
        {b->steering, dJointTypeHinge, b->fork_upper, b->frame},
        {b->fork_slider, dJointTypeSlider, b->fork_upper, b->fork_lower},
        {b->swingarm_pivot, dJointTypeHinge, b->swingarm, b->frame},
        {b->rider_mount, dJointTypeHinge2, b->rider, b->frame},
    };
    for (int i = 0; i < 6; i++) {
        ASSERT_NE(joints[i].j, nullptr);
        EXPECT_EQ(int(dJointGetType(joints[i].j)), joints[i].type) << "joint " << i;
        EXPECT_EQ(dJointGetBody(joints[i].j, 0), joints[i].first) << "joint " << i;
        EXPECT_EQ(dJointGetBody(joints[i].j, 1), joints[i].second) << "joint " << i;
        EXPECT_EQ(dJointGetFeedback(joints[i].j), &b->joint_feedback[i]) << "joint " << i;
    }
    dVector3 v;
    const float* fa = in.front_wheel_info.axle_position;
    const float* ra = in.rear_wheel_info.axle_position;
    dJointGetHingeAnchor(b->front_axle, v);
    expect_vec(v, fa[0], fa[1], fa[2]);
    dJointGetHingeAxis(b->front_axle, v);
    expect_vec(v, 1, 0, 0);
    dJointGetHingeAnchor(b->rear_axle, v);
    expect_vec(v, ra[0], ra[1], ra[2]);
    dJointGetHingeAxis(b->rear_axle, v);
    expect_vec(v, 1, 0, 0);

    double fork[3];
    // The fork axis points from the bottom of the steering line up to its top. The steering hinge
    // and the slider share it, so the front end turns and compresses along the same line.
    for (int k = 0; k < 3; k++)
        fork[k] = double(in.steer_top_pos[k]) - in.steer_bottom_pos[k];
    unit(fork);
    dJointGetHingeAnchor(b->steering, v);
    expect_vec(v, in.steer_top_pos[0], in.steer_top_pos[1], in.steer_top_pos[2]);
    dJointGetHingeAxis(b->steering, v);
    expect_vec(v, fork[0], fork[1], fork[2]);
    // The handlebars can turn 45 degrees either way from straight ahead.
    EXPECT_NEAR(dJointGetHingeParam(b->steering, dParamLoStop), -pi / 4, 1e-12);
    EXPECT_NEAR(dJointGetHingeParam(b->steering, dParamHiStop), pi / 4, 1e-12);
    EXPECT_NEAR(dJointGetHingeAngle(b->steering), 0, 1e-12);

    dJointGetSliderAxis(b->fork_slider, v);
    expect_vec(v, fork[0], fork[1], fork[2]);
    EXPECT_EQ(dJointGetSliderParam(b->fork_slider, dParamBounce), 0);
    // The rest pose is at the upper stop: position 0 is fully extended and the fork can just
    // shorten, down to -fork_travel. With the axis pointing up, the upper body sinking toward the
    // lower one reads as negative.
    EXPECT_NEAR(dJointGetSliderParam(b->fork_slider, dParamLoStop), -in.fork_travel, 1e-7);
    EXPECT_EQ(dJointGetSliderParam(b->fork_slider, dParamHiStop), 0);
    EXPECT_NEAR(dJointGetSliderPosition(b->fork_slider), 0, 1e-12);

    dJointGetHingeAnchor(b->swingarm_pivot, v);
    expect_vec(v, in.swingarm_pivot[0], in.swingarm_pivot[1], in.swingarm_pivot[2]);
    dJointGetHingeAxis(b->swingarm_pivot, v);
    expect_vec(v, 1, 0, 0);
    EXPECT_EQ(dJointGetHingeParam(b->swingarm_pivot, dParamBounce), 0);
    // The swingarm works the same way, with its travel as an angle in radians: it rests at the 0
    // stop and moves to the negative side.
    EXPECT_NEAR(dJointGetHingeParam(b->swingarm_pivot, dParamLoStop), -in.swingarm_travel, 1e-7);
    EXPECT_EQ(dJointGetHingeParam(b->swingarm_pivot, dParamHiStop), 0);

    dJointGetHinge2Anchor(b->rider_mount, v);
    // The anchor lies 50 units from the origin along the forward direction, at the rider's own
    // height. With so long an arm, a small turn about the x axis moves the rider almost straight
    // up or down.
    expect_vec(v, 0, in.rider_rest_pos[1], -50);
    dJointGetHinge2Anchor2(b->rider_mount, v);
    expect_vec(v, 0, in.rider_rest_pos[1], -50);
    dJointGetHinge2Axis1(b->rider_mount, v);
    // ODE returns the axis normalised, so a direction halfway between +y and +z reads as 0.7071 in
    // each.
    expect_vec(v, 0, std::sqrt(0.5), std::sqrt(0.5));
    dJointGetHinge2Axis2(b->rider_mount, v);
    expect_vec(v, 1, 0, 0);
    // Equal stops at 0 lock the first axis, which leaves the second one, across the bike, free to
    // turn.
    EXPECT_EQ(dJointGetHinge2Param(b->rider_mount, dParamLoStop), 0);
    EXPECT_EQ(dJointGetHinge2Param(b->rider_mount, dParamHiStop), 0);

    // Wheel contacts.
    const wheel_contact* contacts[2] = {&b->front_contact, &b->rear_contact};
    const wheel_info* wheels[2] = {&in.front_wheel_info, &in.rear_wheel_info};
    dBodyID wheel_bodies[2] = {b->front_wheel, b->rear_wheel};
    for (int w = 0; w < 2; w++) {
        // Each contact must point at its own wheel and carry that wheel's radii. The axle starts
        // along x, and a depth of 0 means that a fresh bike is not yet pressed into the ground.
        EXPECT_EQ(contacts[w]->body, wheel_bodies[w]);
        EXPECT_EQ(contacts[w]->axle[0], 1.0f);
        EXPECT_EQ(contacts[w]->axle[1], 0.0f);
        EXPECT_EQ(contacts[w]->axle[2], 0.0f);
        EXPECT_EQ(contacts[w]->major_radius, wheels[w]->major_radius);
        EXPECT_EQ(contacts[w]->minor_radius, wheels[w]->minor_radius);
        EXPECT_EQ(contacts[w]->depth, 0.0f);
    }
}

TEST_F(BikeWorld, EveryRowBuildsItsRig)
{
    // The table ends with a null pointer, so a new model is covered as soon as its row is added.
    for (int i = 0; bike_info_table[i]; i++) {
        const bike_info& in = *bike_info_table[i];
        SCOPED_TRACE(in.name);
        bike* b = make(in.name, 3, "12");
        EXPECT_STREQ(b->info.name, in.name);
        // Compares raw bytes, padding included, so the info has to be copied into the bike as a
        // whole.
        EXPECT_EQ(memcmp(&b->info, &in, sizeof in), 0);
        EXPECT_EQ(b->engine_inertia, in.engine_inertia);
        EXPECT_EQ(b->slot, 3);
        EXPECT_STREQ(b->number, "12");
        check_rig(b, in);
        // The default setup.
        EXPECT_EQ(b->final_drive, in.rear_sprocket / in.front_sprocket);
        EXPECT_EQ(b->fork_hs_compression, in.fork_hs_compression_base);
        EXPECT_EQ(b->fork_ls_compression, 0.0f);
        EXPECT_EQ(b->fork_hs_rebound, in.fork_hs_rebound_base);
        // The default spring is the middle of the model's range, the same as a setting of 0.5,
        // while the oil starts at its minimum.
        EXPECT_NEAR(b->fork_spring_rate, (in.fork_spring_min + in.fork_spring_max) / 2, 1e-3);
        EXPECT_EQ(b->fork_oil_level, in.fork_oil_min);
        EXPECT_EQ(b->shock_hs_compression, in.shock_hs_compression_base);
        EXPECT_EQ(b->shock_hs_rebound, in.shock_hs_rebound_base);
        EXPECT_NEAR(b->shock_spring_rate, (in.shock_spring_min + in.shock_spring_max) / 2, 1e-3);
        EXPECT_NEAR(b->shock_preload, (in.shock_preload_min + in.shock_preload_max) / 2, 1e-6);
        EXPECT_EQ(b->options, 141);
        EXPECT_EQ(b->options2, 0);
        EXPECT_EQ(b->awake, 1.0f);
        EXPECT_EQ(b->landing_damping, 1.0f);
        // These ticks start below zero and not at 0, so a bike that has been merely zeroed would
        // fail here.
        EXPECT_EQ(b->pilot_event_tick, -1000000);
        EXPECT_EQ(b->last_bike_contact_tick, -1);
        EXPECT_EQ(b->first_bike_contact_tick, -1);
        // The four arrays are ready for use at once: empty, with room for 16 items already
        // allocated. The first holds ints and the others hold line points, so the element size
        // must be set for each.
        grow_array* arrays[4] = {&b->gate_times, &b->recorder_even, &b->recorder_odd, &b->current_line};
        int sizes[4] = {int(sizeof(int)), int(sizeof(line_point)), int(sizeof(line_point)), int(sizeof(line_point))};
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(arrays[k]->capacity, 16);
            EXPECT_EQ(arrays[k]->count, 0);
            EXPECT_EQ(arrays[k]->element_size, sizes[k]);
            EXPECT_NE(arrays[k]->items, nullptr);
        }
    }
}

TEST_F(BikeWorld, DefaultAssistSettings)
{
    bike* b = make();
    // The two lists must stay in the same order, because a failure prints just the index. The last
    // figure, 0.08726646, is 5 degrees in radians.
    const float got[19] = {b->roll_damping, b->leveling, b->roll_limit_factor, b->roll_limit_angle,
        b->steering_damping, b->steering_strength, b->max_steering_force, b->direct_steering, b->slow_damping_speed,
        b->slow_damping_factor, b->landing_damping_falloff, b->landing_damping_factor, b->auto_clutch_rpms,
        b->front_braking_torque, b->rear_braking_torque, b->max_dab_speed, b->full_lock_speed,
        b->restricted_lock_speed, b->restricted_lock_angle};
    const float want[19] = {60, 20, 10, float(pi / 4), 45, 75, 400, 1, 0, 1, 0.25f, 2, 5000, 250, 250, 30, 10, 50,
        0.08726646f};
    for (int k = 0; k < 19; k++)
        EXPECT_EQ(got[k], want[k]) << k;
    EXPECT_EQ(b->rider_vertical_spring, 0.5f);
    EXPECT_EQ(b->rider_vertical_damping, 0.5f);
    EXPECT_EQ(b->rider_forward_spring, 0.5f);
    EXPECT_EQ(b->rider_forward_damping, 0.5f);
}

// The fork tubes lie along the fork axis, the swingarm's boxes along the arm
// from pivot to axle, and a wheel turns most heavily about its axle.
TEST_F(BikeWorld, MassesAreTurnedAlongTheirParts)
{
    bike* b = make();
    const bike_info& in = b->info;
    dMass m;
    double fork[3], arm[3];
    // The fork direction runs up the steering line and the arm direction runs from the pivot back
    // to the rear axle. Both come from the model's points, so the test needs no angles of its own.
    for (int k = 0; k < 3; k++) {
        fork[k] = double(in.steer_top_pos[k]) - in.steer_bottom_pos[k];
        arm[k] = double(in.rear_wheel_info.axle_position[k]) - in.swingarm_pivot[k];
    }
    unit(fork);
    unit(arm);
    dBodyGetMass(b->fork_upper, &m);
    // A result near 0 means the inertia was turned so that one principal axis lies along the tube.
    EXPECT_LT(off_axis(m, fork), 1e-12);
    double upright[3] = {0, 1, 0};
    // The counter-check is needed because a body with equal moments in all directions, such as a
    // sphere, would have every axis as a principal one and pass the line above.
    EXPECT_GT(off_axis(m, upright), 1e-4) << "the tubes are tilted back, not upright";
    dBodyGetMass(b->fork_lower, &m);
    EXPECT_LT(off_axis(m, fork), 1e-12);
    dBodyGetMass(b->swingarm, &m);
    EXPECT_LT(off_axis(m, arm), 1e-12);
    double level[3] = {0, 0, 1};
    EXPECT_GT(off_axis(m, level), 1e-5) << "the arm slopes down to the axle";
    // ODE expects a body's centre of mass at its own origin, so the combined arm boxes must be
    // centred before the mass is set.
    EXPECT_EQ(m.c[0], 0.0);
    EXPECT_EQ(m.c[1], 0.0);
    EXPECT_EQ(m.c[2], 0.0);

    // Hub sphere plus 16 rim spheres on the tyre circle in the y-z plane.
    const wheel_info& w = in.front_wheel_info;
    // Both spheres follow 2/5 m r squared. The 16 rim spheres share the rim mass, so their own
    // inertia adds up to one sphere of the whole rim mass with the tyre's minor radius.
    double hub = 0.4 * w.hub_mass * w.hub_radius * w.hub_radius;
    double rim_own = 0.4 * w.rim_mass * w.minor_radius * w.minor_radius;
    double r2 = double(w.major_radius) * w.major_radius;
    dBodyGetMass(b->front_wheel, &m);
    // Each rim sphere sits a full major radius from the axle, which adds m r squared about x.
    // About y or z a ring has just half of that, which makes the wheel hardest to spin up about
    // its axle.
    EXPECT_NEAR(m.I[0], hub + rim_own + w.rim_mass * r2, 1e-9);
    EXPECT_NEAR(m.I[5], hub + rim_own + w.rim_mass * r2 / 2, 1e-9);
    EXPECT_NEAR(m.I[10], hub + rim_own + w.rim_mass * r2 / 2, 1e-9);
    // Evenly spaced spheres cancel out in the off-diagonal terms. An uneven ring would leave a
    // remainder here and the wheel would wobble as it turned.
    EXPECT_NEAR(m.I[1], 0, 1e-12);
    EXPECT_NEAR(m.I[2], 0, 1e-12);
    EXPECT_NEAR(m.I[6], 0, 1e-12);

    // The frame's box.
    dBodyGetMass(b->frame, &m);
    // The frame is a solid box, m / 12 times the sum of the two squared sides across the axis, and
    // the rider's two thirds is spread through that box and not added as a separate point.
    double fm = in.frame_mass + in.rider_mass * 2.0 / 3.0;
    const float* s = in.frame_size;
    EXPECT_NEAR(m.I[0], fm / 12 * (double(s[1]) * s[1] + double(s[2]) * s[2]), 1e-9);
    EXPECT_NEAR(m.I[5], fm / 12 * (double(s[0]) * s[0] + double(s[2]) * s[2]), 1e-9);
}

TEST_F(BikeWorld, UnknownModelFallsBackAndSaysSo)
{
    // Clears the ring so that message_seen cannot match a line from an earlier bike.
    message_ring_clear();
    bike* b = make("rocket125", 1, "3");
    EXPECT_STREQ(bike_model_name(b), "vr125");
    EXPECT_TRUE(message_seen("bike info for 'rocket125' not found using 'vr125' instead"));
    // The two unknown names end up on different models, so the substitute depends on the name
    // asked for. Row 18 of the table is zk250f(2013), and reordering the table breaks this check.
    b = make("nothing", 2, "3");
    EXPECT_STREQ(bike_model_name(b), "zk250f(2013)");
    check_rig(b, *bike_info_table[18]);
}

TEST_F(BikeWorld, NumberKeepsItsFirstSevenCharacters)
{
    // A longer number is cut and not refused, and an empty one stays empty and does not turn into
    // a default.
    EXPECT_STREQ(bike_number(make("vr125", 0, "1234567890")), "1234567");
    EXPECT_STREQ(bike_number(make("vr125", 0, "42")), "42");
    EXPECT_STREQ(bike_number(make("vr125", 0, "")), "");
}

TEST_F(BikeWorld, ShapesArePrivateCopiesOfTheSharedFiles)
{
    const char* names[7] = {"generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp",
        "generic_swingarm.shp", "generic_rider.shp", "front_wheel.shp", "rear_wheel.shp"};
    // The second sphere's radius goes from 0.1 for the first file to 0.7 for the last, so a shape
    // loaded into the wrong part shows up by its size.
    for (int i = 0; i < 7; i++)
        sim_test::write_data(names[i], "2 0 0 0 0.5 1 2500 250 0 1 0 " + std::to_string(0.1 * (i + 1)) + " 1 2500 250\n");
    bike* a = make();
    bike* b = make("kd50jy");
    shape_instance* shapes_a[7] = {a->frame_shape, a->fork_upper_shape, a->fork_lower_shape, a->swingarm_shape,
        a->rider_shape, a->front_wheel_shape, a->rear_wheel_shape};
    shape_instance* shapes_b[7] = {b->frame_shape, b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape,
        b->rider_shape, b->front_wheel_shape, b->rear_wheel_shape};
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(shapes_a[i], nullptr);
        ASSERT_NE(shapes_b[i], nullptr);
        EXPECT_EQ(std::string(collision_shape_name(shapes_a[i])), std::string("@") + names[i]);
        // Both bikes point to the same source, but each has its own instance and its own sphere
        // array. Sharing the spheres would let one bike's pose overwrite the other's.
        EXPECT_NE(shapes_a[i]->source, nullptr);
        EXPECT_EQ(shapes_a[i]->source, shapes_b[i]->source);
        EXPECT_NE(shapes_a[i], shapes_b[i]);
        EXPECT_NE(shapes_a[i]->spheres, shapes_b[i]->spheres);
        EXPECT_FLOAT_EQ(shapes_a[i]->spheres[1].radius, 0.1f * (i + 1));
    }
}

TEST_F(BikeWorld, MissingFilesLeavePartsEmptyAndWarn)
{
    message_ring_clear();
    bike* b = make();
    // (Unless an earlier test in this process wrote the shared shape files.)
    if (!test_support::file_exists(sim_test::data_root() + "/generic_frame.shp")) {
        EXPECT_EQ(b->frame_shape, nullptr);
        EXPECT_EQ(b->rear_wheel_shape, nullptr);
    }
    EXPECT_EQ(b->frame_model, nullptr);
    EXPECT_EQ(b->head_model, nullptr);
    EXPECT_EQ(b->bike_texture, 0u);
    EXPECT_TRUE(message_seen("Warning: Can't load @vrf450v2013_frame.vx"));
    EXPECT_TRUE(message_seen("Warning: Can't load @rider_body.vx"));
    // The rider plate and the rider's own view are optional.
    EXPECT_FALSE(message_seen("Warning: Can't load @rider_plate.vx"));
    EXPECT_FALSE(message_seen("Warning: Can't load @rider_body_fp.vx"));
    // The plate is generated and not loaded, so it exists even when no texture file is found.
    EXPECT_NE(b->number_plate_texture, 0u);
}

TEST_F(BikeWorld, NullSkinsTakeTheModelsDefaults)
{
    // The files are written before the bike is made because the skins are looked up during
    // creation. No skin names are given to make, so the names below come from the model.
    sim_test::write_skin("zk125.png", 0, 200, 0);
    sim_test::write_skin("wheels.png", 20, 20, 20);
    sim_test::write_skin("rider_body.png", 200, 0, 0);
    sim_test::write_skin("rider_head.png", 0, 0, 200);
    bike* b = make("zk125");
    EXPECT_STREQ(bike_texture_name(b), "@zk125.png");
    EXPECT_STREQ(bike_wheels_texture_name(b), "@wheels.png");
    EXPECT_STREQ(bike_rider_texture_name(b), "@rider_body.png");
    EXPECT_STREQ(bike_helmet_texture_name(b), "@rider_head.png");
    EXPECT_STREQ(bike_class_name(b), "125");
}

// Reads the top level of a texture back from GL and returns one texel's red, green and blue. The
// buffer is sized for 128 x 128 RGBA, so the id must name a texture of just that size. It also
// needs a current GL context.
std::vector<uint8_t> texel(texture_id id, int x, int y)
{
    glBindTexture(GL_TEXTURE_2D, id);
    std::vector<uint8_t> p(128 * 128 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    size_t at = (size_t(y) * 128 + size_t(x)) * 4;
    return {p[at], p[at + 1], p[at + 2]};
}

TEST_F(BikeWorld, SkinInfoColoursTheNumberPlate)
{
    // Clamped into 0..1 and scaled; a tag with two numbers changes nothing.
    sim_test::write_skin("ew125.png", 1, 2, 3, "[numberbackground:0,0,1.5] [numberforeground:1,1]");
    // The empty number keeps digits off the plate, so the centre texel shows the plain background.
    // A blue of 1.5 is clamped to 1 and becomes 255.
    bike* b = make("ew125", 0, "");
    ASSERT_NE(b->number_plate_texture, 0u);
    std::vector<uint8_t> centre = texel(b->number_plate_texture, 64, 64);
    EXPECT_EQ(centre, (std::vector<uint8_t>{0, 0, 255}));
    // A bike whose skin has no background tag keeps the white plate.
    bike* plain = make("jy125", 0, "");
    EXPECT_EQ(texel(plain->number_plate_texture, 64, 64), (std::vector<uint8_t>{255, 255, 255}));
}

TEST_F(BikeWorld, FreeGivesBackThePlatesMemory)
{
    // No skins in the data folder: the plate is all the bike uploads.
    uint32_t start = texture_memory_used;
    bike* b = make("kd50ew");
    uint32_t plate = texture_memory_used - start;
    // The levels add up to 21845 texels, or 87380 bytes at four bytes each.
    EXPECT_EQ(plate, 4u * (16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 1)); // RGBA, every level down to 1 x 1
    forget(b);
    bike_free(b);
    EXPECT_EQ(texture_memory_used, start);
    // A count reset since the plate was made does not wrap round.
    b = make("kd50ew");
    // 100 is far less than the plate's 87380 bytes. A plain unsigned subtraction would wrap to a
    // figure near four billion, so the count has to stop at 0.
    texture_memory_used = 100;
    forget(b);
    bike_free(b);
    EXPECT_EQ(texture_memory_used, 0u);
}

TEST_F(BikeWorld, ResetKeepsTheSetupAndClearsTheRace)
{
    bike* b = make("zk250f(2013)", 5, "99");
    // The setup values differ from the defaults on purpose, for example 12 and not 60 for roll
    // damping. Otherwise a reset that restored the defaults would pass the checks at the end.
    bike_set_fork(b, 2, 1, 0.5f, -1, 1, 0, 1);
    bike_set_roll_damping(b, 12);
    bike_set_max_dab_speed(b, 50);
    bike_set_automatic_shifting(b, 1);
    bike_set_arcade_physics(b, 1);
    bike_set_gearing(b, 1, -2);
    bike_info info_before = b->info;
    float fork_spring = b->fork_spring_rate, final_drive = b->final_drive;
    uint8_t options = b->options, options2 = b->options2;
    double frame_mass = body_mass(b->frame);

    // A bike in mid-race: moved, turned, crashed, with gates, lines and ruts.
    bike_rotate(b, 0, 1, 0, 1.0f);
    bike_move(b, 100, 5, -40);
    dBodySetLinearVel(b->frame, 3, 4, 5);
    b->throttle = 1;
    b->gear = 3;
    b->shift_input = 1;
    b->engine_speed = 900;
    b->drive_angle = 2;
    b->crash_timer = 200;
    b->crash_count = 2;
    b->incident = 1;
    b->finished = 1;
    b->personality = 3;
    b->pilot_ramp = 0.7f;
    b->last_line_ids[2] = 9;
    b->awake = 0.1f;
    b->knock_timer = 4;
    b->landing_damping = 3;
    b->rut_write = 17;
    b->ruts[3].x = 1;
    b->joint_feedback[2].f1[0] = 5;
    b->limb_a[1][2] = 3;
    b->rider_velocity_history[2][1] = 4;
    // 40 gate times are more than the initial room for 16, so the array has to grow. The reset is
    // then checked on an array that was reallocated.
    for (int i = 0; i < 40; i++)
        bike_set_gate_time(b, i, i * 10);
    b->gates_passed = 40;
    line_point p = {1, 2, 3, 4, 5};
    grow_array_append(&b->current_line, &p);
    int gate_capacity = b->gate_times.capacity;
    // With both bodies null the joint connects nothing. The reset must attach it again, and
    // check_rig sees that through the joint's two bodies.
    dJointAttach(b->rider_mount, nullptr, nullptr); // the rider let go

    bike_reset(b);

    // Compares with the table row and not with b->info, so the rig is held to the original figures
    // even if the bike's copy had changed.
    check_rig(b, *bike_info_table[18]);
    EXPECT_EQ(b->throttle, 0.0f);
    EXPECT_EQ(b->gear, 0);
    EXPECT_EQ(b->shift_input, 0);
    EXPECT_EQ(b->engine_speed, 0.0f);
    EXPECT_EQ(b->drive_angle, 0.0f);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(b->crash_count, 0);
    EXPECT_EQ(b->incident, 0);
    EXPECT_EQ(b->finished, 0);
    EXPECT_EQ(b->personality, 0);
    EXPECT_EQ(b->pilot_ramp, 0.0f);
    EXPECT_EQ(b->last_line_ids[2], 0);
    EXPECT_EQ(b->pilot_event_tick, -1000000);
    EXPECT_EQ(b->awake, 1.0f);
    EXPECT_EQ(b->knock_timer, 0.0f);
    EXPECT_EQ(b->landing_damping, 1.0f);
    EXPECT_EQ(b->rut_write, 0);
    EXPECT_EQ(b->rut_read, 0);
    EXPECT_EQ(b->ruts[3].x, 0.0f);
    EXPECT_EQ(b->joint_feedback[2].f1[0], 0.0);
    EXPECT_EQ(b->limb_a[1][2], 0.0f);
    EXPECT_EQ(b->rider_velocity_history[2][1], 0.0f);
    EXPECT_EQ(b->gates_passed, 0);
    EXPECT_EQ(b->gate_times.count, 0);
    // The count goes back to 0 but the grown storage is kept, so a restarted race need not
    // allocate it again.
    EXPECT_EQ(b->gate_times.capacity, gate_capacity);
    EXPECT_EQ(b->current_line.count, 0);
    EXPECT_EQ(b->current_line.capacity, 16);

    // What survives.
    EXPECT_EQ(memcmp(&b->info, &info_before, sizeof info_before), 0);
    EXPECT_EQ(b->fork_spring_rate, fork_spring);
    EXPECT_EQ(b->final_drive, final_drive);
    EXPECT_EQ(b->roll_damping, 12.0f);
    EXPECT_EQ(b->max_dab_speed, 50.0f);
    EXPECT_EQ(b->options, options);
    EXPECT_EQ(b->options2, options2);
    // The reset gives the bodies their poses again, but the frame must keep the share of rider
    // mass it had before.
    EXPECT_EQ(body_mass(b->frame), frame_mass);
    EXPECT_STREQ(b->number, "99");
    EXPECT_EQ(b->slot, 5);
}

TEST_F(BikeWorld, RotateThenMovePlacesEveryBody)
{
    bike* b = make();
    const float angle = 0.5f;
    // The turn is about the world origin, which is why it comes before the move. In the other
    // order the offset of 10, 2, -30 would be swung round as well.
    bike_rotate(b, 0, 1, 0, angle);
    bike_move(b, 10, 2, -30);
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 1, 0, angle);
    struct {
        dBodyID body;
        const float* rest;
    } parts[] = {{b->frame, b->info.frame_rest_pos}, {b->rider, b->info.rider_rest_pos},
        {b->front_wheel, b->info.front_wheel_info.axle_position}, {b->swingarm, b->info.swingarm_position}};
    for (auto& part : parts) {
        dVector3 rest = {part.rest[0], part.rest[1], part.rest[2], 0}, turned;
        dMultiply0_331(turned, r, rest);
        // The expected place is the rest position turned by r, then shifted: a turn about y leaves
        // the height alone, so each part ends up 2 above its rest height.
        expect_vec(dBodyGetPosition(part.body), turned[0] + 10, turned[1] + 2, turned[2] - 30, 1e-6);
        const dReal* got = dBodyGetRotation(part.body);
        // Twelve elements take in the padding column of ODE's 3 x 4 matrix, which is 0 in both.
        for (int k = 0; k < 12; k++)
            EXPECT_NEAR(got[k], r[k], 1e-12);
    }
    // The joints still meet where they were made: both bodies agree on each anchor.
    dVector3 a1, a2;
    // ODE works out the first anchor from the first body and the second from the other, so a gap
    // between them means the bodies moved apart. The rider mount gets a wider tolerance because
    // its anchor is 50 units away, where a tiny angle error grows.
    dJointGetHingeAnchor(b->front_axle, a1);
    dJointGetHingeAnchor2(b->front_axle, a2);
    expect_vec(a1, a2[0], a2[1], a2[2], 1e-6);
    dJointGetHinge2Anchor(b->rider_mount, a1);
    dJointGetHinge2Anchor2(b->rider_mount, a2);
    expect_vec(a1, a2[0], a2[1], a2[2], 1e-5);
    EXPECT_NEAR(dJointGetHingeAngle(b->steering), 0, 1e-9);
}

TEST_F(BikeWorld, SleepAndWake)
{
    bike* b = make();
    bike_sleep(b);
    EXPECT_EQ(b->awake, 0.0f);
    EXPECT_FALSE(dBodyIsEnabled(b->frame));
    EXPECT_FALSE(dBodyIsEnabled(b->rider));
    // Waking must clear forces gathered during sleep; otherwise they would all act at once in the
    // first step.
    dBodyAddForce(b->frame, 1, 2, 3);
    bike_wake(b);
    EXPECT_EQ(b->awake, 1.0f);
    EXPECT_TRUE(dBodyIsEnabled(b->frame));
    EXPECT_TRUE(dBodyIsEnabled(b->rear_wheel));
    expect_vec(dBodyGetForce(b->frame), 0, 0, 0, 0);

    // Awake for 96 ticks after waking, then asleep; the level reaches 0.
    for (int i = 1; i <= 130; i++) {
        // The figures fit a fall of 1/128 per call: 96 calls bring the level from 1 to 0.25, where
        // the bodies are disabled, and 128 bring it to 0. The last two calls show that it does not
        // go below 0.
        bike_update_sleep(b);
        if (i == 95) {
            EXPECT_TRUE(dBodyIsEnabled(b->frame));
        }
        if (i == 96) {
            EXPECT_FALSE(dBodyIsEnabled(b->frame));
        }
        if (i == 128) {
            EXPECT_EQ(b->awake, 0.0f);
        }
    }
    EXPECT_EQ(b->awake, 0.0f);
    EXPECT_FALSE(dBodyIsEnabled(b->swingarm));

    // Just fallen asleep: a touch holds it at 0.25, still disabled.
    b->awake = 0.1f;
    // Between 0 and 0.25 a touch lifts the level without enabling the bodies.
    bike_wake_on_contact(b);
    EXPECT_EQ(b->awake, 0.25f);
    EXPECT_FALSE(dBodyIsEnabled(b->frame));
    // Fully asleep: a touch wakes it.
    b->awake = 0.0f;
    bike_wake_on_contact(b);
    EXPECT_EQ(b->awake, 1.0f);
    EXPECT_TRUE(dBodyIsEnabled(b->frame));
    // Awake: a touch changes nothing.
    b->awake = 0.5f;
    bike_wake_on_contact(b);
    EXPECT_EQ(b->awake, 0.5f);
}

TEST_F(BikeWorld, ExportPoses)
{
    bike* b = make();
    b->throttle = 0.25f;
    b->engine_speed = 100;
    // 51 floats are seven bodies of seven values each, position then quaternion with w first,
    // followed by throttle and engine speed. The rider is the last body, so its values start at 6
    // * 7 = 42.
    float out[51];
    bike_export_poses(b, out);
    EXPECT_EQ(out[0], b->info.frame_rest_pos[0]);
    EXPECT_EQ(out[1], b->info.frame_rest_pos[1]);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[6 * 7 + 2], b->info.rider_rest_pos[2]);
    EXPECT_EQ(out[49], 0.25f);
    // The engine speed is kept in radians per second and exported in rpm: 100 * 60 / (2 * pi) =
    // 954.93.
    EXPECT_NEAR(out[50], 954.9296f, 1e-3);
}

TEST(BikeModelNames, VariantNames)
{
    // The variant is the text between the first two hyphens of the skin's file name. One hyphen is
    // not enough, hyphens in a folder name do not count, and two in a row give an empty variant.
    // The model name needs a dot in its file part, so the dot in 'a.b/' gives null.
    struct {
        const char* name;
        const char* skin;
        const char* want;
    } cases[] = {
        {"@vrf450v2013_frame.vx", "@vrf450v2013-red-fox.png", "@vrf450v2013_frame-red.vx"},
        {"@vrf450v2013_frame.vx", "@skins/vr-blue-x.png", "@vrf450v2013_frame-blue.vx"},
        {"@a.b/frame", "@x-red-y.png", nullptr},
        {"@frame", "@x-red-y.png", nullptr},
        {"@frame.vx", "@x-red.png", nullptr},
        {"@frame.vx", "@my-skins/plain.png", nullptr},
        {"@frame.vx", "@x--y.png", "@frame-.vx"},
    };
    for (auto& c : cases) {
        char* got = variant_model_name(c.name, c.skin, ".vx");
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.name << " " << c.skin;
        } else {
            EXPECT_STREQ(got, c.want) << c.name << " " << c.skin;
        }
        // The caller owns the returned string, and freeing the null result is harmless.
        free(got);
    }
    // The extension comes from the third argument, whatever the first name ends with.
    char* foo = variant_model_name("@wheels.png", "@wheels-alt1-x.png", ".foo");
    EXPECT_STREQ(foo, "@wheels-alt1.foo");
    free(foo);
}

TEST(BikeModelNames, ModelWarningsNameWhatWasTried)
{
    sim_test::data_root();
    message_ring_clear();
    EXPECT_EQ(load_bike_model("@nothing_frame.vx", nullptr, 1), nullptr);
    EXPECT_STREQ(message_ring_line(1), "Warning: Can't load @nothing_frame.vx");
    EXPECT_EQ(load_bike_model("@nothing_frame.vx", "@nothing-red-x.png", 1), nullptr);
    EXPECT_STREQ(message_ring_line(1), "Warning: Can't load @nothing_frame-red.vx");
    // A skin inside a folder gives two places to look, the model's own folder and the skin's, and
    // the warning names both.
    EXPECT_EQ(load_bike_model("@nothing_frame.vx", "@skins/nothing-red-x.png", 1), nullptr);
    EXPECT_STREQ(message_ring_line(1), "Warning: Can't load @nothing_frame-red.vx or @skins/nothing_frame-red.vx");
    message_ring_clear();
    // With the last argument 0 the load fails quietly, which suits parts that a bike may lack.
    EXPECT_EQ(load_bike_model("@nothing_frame.vx", "@nothing-red-x.png", 0), nullptr);
    EXPECT_STREQ(message_ring_line(1), "");
}

TEST_F(BikeWorld, NormalAndSpecularMapsOnlyWithShaders)
{
    sim_test::write_skin("vrf450v2013_norm.png", 128, 128, 255);
    sim_test::write_skin("vrf450v2013-red_spec.ppm", 9, 9, 9);
    // The flag is global, so the test sets it for both cases and puts it back to 0 at the end.
    // Without shaders the result is 0 even though the file exists.
    shaders_active = 0;
    EXPECT_EQ(find_normal_map("@vrf450v2013-red-x.png", "@vrf450v2013.png"), 0u);
    shaders_active = 1;
    // The skin's own maps first, then the second name's, each as .seq, .png, .ppm.
    texture_id normal = find_normal_map("@vrf450v2013-red-x.png", "@vrf450v2013.png");
    EXPECT_NE(normal, 0u);
    EXPECT_STREQ(texture_name(normal), "@vrf450v2013_norm.png");
    // The suffix goes on the whole skin name, so this looks for vrf450v2013-red-x_spec. The file
    // written above ends in -red_spec and is not found until the next call uses the shorter name.
    EXPECT_EQ(find_specular_map("@vrf450v2013-red-x.png", "@vrf450v2013.png"), 0u);
    texture_id spec = find_specular_map("@vrf450v2013-red.png", "@vrf450v2013.png");
    EXPECT_STREQ(texture_name(spec), "@vrf450v2013-red_spec.ppm");
    shaders_active = 0;
}

} // namespace

namespace {

// One white triangle as a model file.
const std::string triangle_model = "VX1\n8 0.5 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n";

TEST_F(BikeWorld, SkinVariantsBringTheirOwnModelsOrFallBackToTheDefaults)
{
    const char* parts[6] = {"frame", "fork_upper", "fork_lower", "swingarm", "side_plates", "front_plate"};
    // The plain model exists for all six parts, so a part that comes back null below was refused
    // and not simply absent.
    for (const char* part : parts)
        sim_test::write_data(std::string("jy125_") + part + ".vx", triangle_model);
    sim_test::write_skin("jy125.png", 240, 200, 20);
    sim_test::write_skin("jy125-red-a.png", 200, 0, 0);
    sim_test::write_data("jy125_frame-red.vx", triangle_model);
    sim_test::write_skin("paint/jy125-blue-a.png", 0, 0, 200);
    sim_test::write_data("paint/jy125_frame-blue.vx", triangle_model);
    sim_test::write_skin("jy125-green-a.png", 0, 200, 0);

    // A variant skin with its own frame: kept; parts without a variant model
    // are missing and say so.
    message_ring_clear();
    // These bikes come straight from bike_create and not through the fixture's make, so the test
    // frees each one itself.
    bike* red = bike_create("jy125", 0, "1", nullptr, nullptr, "@jy125-red-a.png", nullptr);
    ASSERT_NE(red->frame_model, nullptr);
    EXPECT_STREQ(model_name(red->frame_model), "@jy125_frame-red.vx");
    EXPECT_STREQ(bike_texture_name(red), "@jy125-red-a.png");
    // Once the variant's frame has loaded, a missing part is not replaced by the plain model, even
    // though jy125_side_plates.vx is there.
    EXPECT_EQ(red->side_plates_model, nullptr);
    EXPECT_TRUE(message_seen("Warning: Can't load @jy125_side_plates-red.vx"));
    bike_free(red);

    // A skin in a folder of its own finds its variant models beside it.
    bike* blue = bike_create("jy125", 0, "1", nullptr, nullptr, "@paint/jy125-blue-a.png", nullptr);
    ASSERT_NE(blue->frame_model, nullptr);
    EXPECT_STREQ(model_name(blue->frame_model), "@paint/jy125_frame-blue.vx");
    EXPECT_STREQ(bike_texture_name(blue), "@paint/jy125-blue-a.png");
    bike_free(blue);

    // No frame for the variant: the whole bike set goes back to the model's
    // own skin and plain models.
    bike* green = bike_create("jy125", 0, "1", nullptr, nullptr, "@jy125-green-a.png", nullptr);
    // The green skin does exist, yet it is dropped along with the variant models. The frame
    // decides for the whole set, so a bike does not mix a variant skin with plain parts.
    ASSERT_NE(green->frame_model, nullptr);
    EXPECT_STREQ(model_name(green->frame_model), "@jy125_frame.vx");
    EXPECT_STREQ(model_name(green->side_plates_model), "@jy125_side_plates.vx");
    EXPECT_STREQ(model_name(green->swingarm_model), "@jy125_swingarm.vx");
    EXPECT_STREQ(bike_texture_name(green), "@jy125.png");
    bike_free(green);

    // A skin that does not exist falls back the same way.
    bike* none = bike_create("jy125", 0, "1", nullptr, nullptr, "@nothing.png", nullptr);
    // The skin name read back is the one in use and not the one asked for.
    EXPECT_STREQ(bike_texture_name(none), "@jy125.png");
    EXPECT_STREQ(model_name(none->fork_upper_model), "@jy125_fork_upper.vx");
    bike_free(none);
}

} // namespace
