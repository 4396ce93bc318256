// One bike's whole tick (its contacts against the ground, the world step
// and the bike step) against the same bodies, joints and contacts stepped
// by a bare world step. The bike rides straight at speed on level ground;
// both loops start every tick from the same saved state. ratio_to_bare is
// our whole tick over ODE's own.

#include "files/files.h"
#include "game/game.h"
#include "sim/contacts_local.h"
#include "track/track.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A 1024 ft square of level ground with one tile type whose grip falls off
// with slip and which resists rolling a little.
struct bench_ground {
    terrain* t;
    std::vector<float> heights;
    std::vector<uint8_t> tiles;

    bench_ground()
    {
        t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
        int n = 7, s = 1 << n;
        t->size_log2 = n;
        t->grid_size = 2 * s + 1;
        t->spacing = 4.0f;
        t->tile_size = 8.0f;
        t->field_size = 2.0f * float(s) * t->spacing;
        heights.assign(size_t(t->grid_size) * size_t(t->grid_size), 10.0f);
        tiles.assign(size_t(s) * size_t(s), 0);
        t->heights = heights.data();
        t->tilemap = tiles.data();
        t->tile_count = 1;
        const float keys[3] = {5, 20, 40}, mu[3] = {1.1f, 0.9f, 0.7f};
        for (int k = 0; k < 3; k++) {
            t->tile_friction_keys[0][k] = keys[k];
            t->tile_friction[0][k] = mu[k];
            t->tile_roll_resist_keys[0][k] = keys[k];
            t->tile_roll_resist[0][k][0] = 2.0f;
            t->tile_roll_resist[0][k][1] = 6.0f;
        }
    }
    ~bench_ground() { free(t); }
};

struct recorded_contact {
    dContact contact;
    dBodyID body1, body2;
};

struct scenario {
    bench_ground ground;
    bike* b = nullptr;
    dBodyID bodies[7];

    struct saved_body {
        dReal p[3], q[4], v[3], w[3];
    } saved[7];
    bike saved_state; // the fields a tick changes; pointers stay the same
    int saved_clock = 0;

    std::vector<recorded_contact> contacts;
    std::vector<dJointFeedback> feedback;

    scenario()
    {
        // The game's data beside the bench, so that the bike has its
        // collision shapes (and their contact work) as in a race.
        setenv("QZ_HOME", bench::build_folder().c_str(), 1);
        setenv("XDG_DATA_HOME", ("/tmp/brakmoor-bench-" + std::to_string(getpid())).c_str(), 1);
        data_index_reset();
        bench::open_world();
        the_terrain = ground.t;
        race_clock = 0;
        race_start_tick = 0;
        object_grid_init();

        b = bike_create("vrf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        if (!b->frame_shape || !b->rider_shape)
            fprintf(stderr, "bike_step: the bike has no collision shapes; is the game data beside the bench?\n");
        bike_move(b, 512, 10.1f, 900);
        const dBodyID list[7] = {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm,
            b->rider};
        memcpy(bodies, list, sizeof bodies);
        bike_set_clutch(b, 1);
        bike_set_automatic_shifting(b, 1);
        bike_set_throttle(b, 0.6f);
        // Three seconds up to speed, then the state of that moment.
        for (int i = 0; i < 384; i++)
            tick_ours();
        save();
        record_one_tick();
    }
    ~scenario()
    {
        bike_free(b);
        object_grid_free();
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        dCloseODE();
    }

    void tick_ours()
    {
        collide_bike_with_objects(b);
        dWorldStep(ode_world, tick_length);
        dJointGroupEmpty(contact_group);
        bike_step(b);
        race_clock++;
    }

    // The recorded contacts handed straight to ODE; the joint motors keep
    // the settings the last bike step gave them.
    void tick_bare()
    {
        for (size_t k = 0; k < contacts.size(); k++) {
            dJointID j = dJointCreateContact(ode_world, contact_group, &contacts[k].contact);
            dJointAttach(j, contacts[k].body1, contacts[k].body2);
            dJointSetFeedback(j, &feedback[k]);
        }
        dWorldStep(ode_world, tick_length);
        dJointGroupEmpty(contact_group);
        race_clock++;
    }

    void save()
    {
        for (int k = 0; k < 7; k++) {
            memcpy(saved[k].p, dBodyGetPosition(bodies[k]), sizeof saved[k].p);
            memcpy(saved[k].q, dBodyGetQuaternion(bodies[k]), sizeof saved[k].q);
            memcpy(saved[k].v, dBodyGetLinearVel(bodies[k]), sizeof saved[k].v);
            memcpy(saved[k].w, dBodyGetAngularVel(bodies[k]), sizeof saved[k].w);
        }
        saved_state.engine_speed = b->engine_speed;
        saved_state.drive_angle = b->drive_angle;
        saved_state.gear = b->gear;
        saved_state.landing_damping = b->landing_damping;
        saved_state.dab = b->dab;
        saved_state.front_contact = b->front_contact;
        saved_state.rear_contact = b->rear_contact;
        memcpy(saved_state.rider_velocity_history, b->rider_velocity_history, sizeof b->rider_velocity_history);
        saved_clock = race_clock;
    }

    void restore()
    {
        for (int k = 0; k < 7; k++) {
            dBodySetPosition(bodies[k], saved[k].p[0], saved[k].p[1], saved[k].p[2]);
            dBodySetQuaternion(bodies[k], saved[k].q);
            dBodySetLinearVel(bodies[k], saved[k].v[0], saved[k].v[1], saved[k].v[2]);
            dBodySetAngularVel(bodies[k], saved[k].w[0], saved[k].w[1], saved[k].w[2]);
            dBodySetForce(bodies[k], 0, 0, 0);
            dBodySetTorque(bodies[k], 0, 0, 0);
        }
        b->engine_speed = saved_state.engine_speed;
        b->drive_angle = saved_state.drive_angle;
        b->gear = saved_state.gear;
        b->landing_damping = saved_state.landing_damping;
        b->dab = saved_state.dab;
        b->front_contact = saved_state.front_contact;
        b->rear_contact = saved_state.rear_contact;
        memcpy(b->rider_velocity_history, saved_state.rider_velocity_history, sizeof b->rider_velocity_history);
        race_clock = saved_clock;
    }

    static scenario* recording;
    static void record(const dContact* c, dBodyID b1, dBodyID b2, const dJointFeedback*)
    {
        recording->contacts.push_back({*c, b1, b2});
    }

    // The joints one tick of ours asks of ODE: its contacts (the ground's and
    // the rider springs', which the last bike step made) and the motors.
    void record_one_tick()
    {
        recording = this;
        contact_joint_hook = record;
        restore();
        dJointGroupEmpty(contact_group);
        bike_step(b); // the rider springs and motors of the saved moment
        collide_bike_with_objects(b);
        contact_joint_hook = nullptr;
        dJointGroupEmpty(contact_group);
        feedback.resize(contacts.size());
        restore();
    }
};
scenario* scenario::recording = nullptr;

double bare_ns_per_tick = 0;

void bike_tick_bare(benchmark::State& state)
{
    scenario s;
    bare_ns_per_tick = bench::time_ticks(state, s, [](scenario& x) { x.tick_bare(); });
    state.counters["joints"] = double(s.contacts.size());
}
BENCHMARK(bike_tick_bare);

void bike_tick_ours(benchmark::State& state)
{
    scenario s;
    double ours = bench::time_ticks(state, s, [](scenario& x) { x.tick_ours(); });
    if (bare_ns_per_tick > 0)
        state.counters["ratio_to_bare"] = ours / bare_ns_per_tick;
    state.counters["speed_ft_s"] = double(s.saved[0].v[2]);
}
BENCHMARK(bike_tick_ours);

} // namespace
