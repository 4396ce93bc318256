// What the contact tests share: a physics world with a recorder of every
// contact joint asked of it, a small height field built in memory, and
// collision shapes made without files.
#pragma once

#include "game/game.h"
#include "sim/contacts_local.h"
#include "support/flat_ground.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace contact_test {

// One contact joint as it was handed to ODE.
struct recorded_contact {
    dContact contact;
    dBodyID body1;
    dBodyID body2;
    const dJointFeedback* feedback;
};

inline std::vector<recorded_contact>& recorded()
{
    static std::vector<recorded_contact> list;
    return list;
}

inline void record_contact(const dContact* c, dBodyID b1, dBodyID b2, const dJointFeedback* fb)
{
    recorded().push_back({*c, b1, b2, fb});
}

// A wheel's turn for pose n of a run of poses (unit gives numbers in
// [0, 1)): every ninth lying almost flat on its side, two of the others in
// three upright, pointing any way and leant a little, the rest any turn at
// all, unnormalised as ODE takes it.
inline void wheel_pose_turn(int n, const std::function<float()>& unit, dQuaternion q)
{
    if (n % 9 == 0) {
        q[0] = 0.7071;
        q[1] = 0.7071;
        q[2] = 0.02 * (unit() - 0.5f);
        q[3] = 0.02 * (unit() - 0.5f);
    } else if (n % 3 != 0) {
        double yaw = 6.2832 * unit(), lean = 0.8 * (unit() - 0.5f);
        q[0] = std::cos(yaw / 2) * std::cos(lean / 2);
        q[1] = std::cos(yaw / 2) * std::sin(lean / 2);
        q[2] = std::sin(yaw / 2) * std::cos(lean / 2);
        q[3] = -std::sin(yaw / 2) * std::sin(lean / 2);
    } else {
        for (int k = 0; k < 4; k++)
            q[k] = unit() - 0.5f;
    }
}

// A fresh world (gravity (0, -32, 0)), contact group and recorder per test.
class physics_test : public testing::Test {
protected:
    void SetUp() override
    {
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        recorded().clear();
        contact_joint_hook = record_contact;
    }
    void TearDown() override
    {
        contact_joint_hook = nullptr;
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        contact_group = nullptr;
        ode_world = nullptr;
        dCloseODE();
    }

    // A sphere-massed body of mass m slugs at p, not rotated.
    dBodyID make_body(float x, float y, float z, float m = 1.0f, float radius = 0.5f)
    {
        dBodyID b = dBodyCreate(ode_world);
        dMass mass;
        dMassSetSphereTotal(&mass, m, radius);
        dBodySetMass(b, &mass);
        dBodySetPosition(b, x, y, z);
        return b;
    }

    // One tick: the contacts made so far act in one world step.
    void step()
    {
        dWorldStep(ode_world, tick_length);
        dJointGroupEmpty(contact_group);
    }
};

// A height field of 2 * 2^n + 1 points a side, spacing feet apart, with every
// tile of type 0, level at 0 until a test shapes it.
struct test_ground : test_support::flat_ground {
    explicit test_ground(int n = 3, float spacing = 2.0f) : flat_ground(n, spacing, 0.0f) {}
};

// A cached shape and an instance of it, made in memory.
struct test_shape {
    std::vector<unsigned char> cached_block, instance_block;
    collision_shape* cached;
    shape_instance* instance;

    explicit test_shape(const std::vector<collision_sphere>& spheres)
    {
        size_t bytes = sizeof(collision_shape) + spheres.size() * sizeof(collision_sphere);
        cached_block.assign(bytes, 0);
        instance_block.assign(bytes, 0);
        cached = reinterpret_cast<collision_shape*>(cached_block.data());
        instance = reinterpret_cast<shape_instance*>(instance_block.data());
        float bound = 0.0f;
        for (const collision_sphere& s : spheres) {
            float r = std::sqrt(s.centre[0] * s.centre[0] + s.centre[1] * s.centre[1] +
                          s.centre[2] * s.centre[2]) + s.radius;
            if (r > bound)
                bound = r;
        }
        for (collision_shape* shape : {cached, instance}) {
            shape->name = "test";
            shape->sphere_count = int32_t(spheres.size());
            shape->spheres = reinterpret_cast<collision_sphere*>(shape + 1);
            shape->bounding_radius = bound;
            if (!spheres.empty())
                memcpy(shape->spheres, spheres.data(), spheres.size() * sizeof(collision_sphere));
            collision_shape_find_box(shape); // as the shape reader does
        }
        cached->source = nullptr;
        instance->source = cached;
    }
};

constexpr float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

inline collision_sphere sphere_at(float x, float y, float z, float r, float friction = 1.0f,
    float stiffness = 2500.0f, float damping = 250.0f)
{
    return {{x, y, z}, r, friction, stiffness, damping};
}

// Softness of a spring kp, kd over one tick, worked out here independently.
inline void expected_softness(float kp, float kd, float* erp, float* cfm)
{
    float h = 1.0f / 128.0f;
    *cfm = 1.0f / (h * kp + kd);
    *erp = h * kp * *cfm;
}

inline v3 normalised(v3 a) { return a / v3_length(a); }

} // namespace contact_test
