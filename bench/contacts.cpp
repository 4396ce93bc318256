// Our contact tests: wheel and sphere queries against a bumpy height field,
// and one bike-like scenario (a frame with collision spheres on two hinged
// wheels, resting on the ground) stepped through our contacts and the world
// step, against the same bodies and the same contacts through a bare world
// step. The scenario's ratio_to_bare counter is our whole tick over ODE's.

#include "game/game.h"
#include "sim/contacts_local.h"
#include "track/track.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Two kinds of bench share one hand-built height field. The query benches step through a
// precomputed path and time single contact tests. The scenario settles, saves its bodies, records
// one tick's contacts through a hook, and then starts every timed tick from the saved state. The
// bare run is registered first because it leaves its time in a global that our run divides by.
// These two radii set the height of a wheel centre over the ground, r1 + r2 = 1.1666 ft.
constexpr float r1 = 0.8333f, r2 = 0.3333f;

// A 128 x 128 ft field (n = 5) of rolling bumps, one tile type with a
// friction curve and rolling resistance.
struct bench_ground {
    terrain* t;
    std::vector<float> heights;
    std::vector<uint8_t> tiles;

    explicit bench_ground(float bumps)
    {
        // The zeroed block leaves every field not set below at zero. It only borrows the storage
        // of the two vectors, so they must not be resized afterwards, and the destructor frees the
        // block alone.
        t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
        int n = 5, s = 1 << n;
        t->size_log2 = n;
        // n = 5 gives 32 tiles of 4 ft and 65 grid points 2 ft apart, both spanning 128 ft.
        t->grid_size = 2 * s + 1;
        t->spacing = 2.0f;
        t->tile_size = 4.0f;
        int count = t->grid_size;
        heights.resize(size_t(count) * size_t(count));
        // Rows run along z and columns along x. The two waves together stay within twice bumps, so
        // 0.6 gives heights between -1.2 and 1.2 ft.
        for (int j = 0; j < count; j++)
            for (int i = 0; i < count; i++)
                heights[size_t(j) * size_t(count) + size_t(i)] =
                    bumps * (std::sin(float(i) * 0.7f) + std::cos(float(j) * 0.45f));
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

    // Roughly the ground height at (x, z): the nearest grid point's.
    float near_height(float x, float z) const
    {
        // Adding a half before truncation rounds to the nearest point: x = 65 gives 32.5 + 0.5, so
        // column 33. There is no range check, so x and z must lie between 0 and 128.
        int i = int(x / t->spacing + 0.5f), j = int(z / t->spacing + 0.5f);
        return heights[size_t(j) * size_t(t->grid_size) + size_t(i)];
    }
};

// Holds the global ODE world and contact group for as long as the object lives, so only one may
// exist at a time.
struct physics {
    physics()
    {
        bench::open_world();
    }
    ~physics()
    {
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        dCloseODE();
    }
};

// Wheel positions along a curving path, each about 0.1 ft into the ground.
std::vector<v3> wheel_path(const bench_ground& g)
{
    std::vector<v3> path;
    // The path keeps x and z between 24 and 104 ft, well inside the field. Its length is a power
    // of two because the benches wrap their index with a mask of 511.
    for (int k = 0; k < 512; k++) {
        float a = float(k) * 0.0123f;
        float x = 64.0f + 40.0f * std::cos(a * 3.0f), z = 64.0f + 40.0f * std::sin(a * 2.0f);
        path.push_back({x, g.near_height(x, z) + r1 + r2 - 0.1f, z});
    }
    return path;
}

// The contact test is a template argument, so both variants run the same loop over the same
// positions.
template <int (*walk)(const terrain*, const wheel_contact*, float*, float*, float*)>
void wheel_query(benchmark::State& state)
{
    physics world;
    bench_ground g(0.6f);
    std::vector<v3> path = wheel_path(g);
    wheel_contact w;
    memset(&w, 0, sizeof w);
    w.body = dBodyCreate(ode_world);
    w.axle[0] = 1;
    w.major_radius = r1;
    w.minor_radius = r2;
    size_t k = 0;
    int hits = 0;
    for (auto _ : state) {
        const v3& p = path[k++ & 511];
        // The body is only placed here and the world never steps, so the query sees exactly the
        // path's position.
        dBodySetPosition(w.body, p.x, p.y, p.z);
        float point[3], normal[3], depth;
        hits += walk(g.t, &w, point, normal, &depth);
        benchmark::DoNotOptimize(depth);
    }
    state.counters["hit_share"] = double(hits) / double(state.iterations());
}
BENCHMARK(wheel_query<collide_wheel_terrain_deepest>)->Name("wheel_terrain_deepest");
BENCHMARK(wheel_query<collide_wheel_terrain>)->Name("wheel_terrain_first_hit");

void sphere_query(benchmark::State& state)
{
    bench_ground g(0.6f);
    std::vector<v3> path = wheel_path(g);
    size_t k = 0;
    for (auto _ : state) {
        const v3& p = path[k++ & 511];
        // Lowered by r1, the centre lies r2 - 0.1 = 0.2333 ft above the nearest grid height, so a
        // 0.5 ft sphere reaches about 0.27 ft below it.
        float centre[3] = {p.x, p.y - r1, p.z}, point[3], normal[3], depth;
        benchmark::DoNotOptimize(collide_sphere_terrain(g.t, centre, 0.5f, point, normal, &depth));
    }
}
BENCHMARK(sphere_query);

// ---------------------------------------------------------------------------
// The scenario
// ---------------------------------------------------------------------------

// A frame (3 slugs) carrying four collision spheres, on two wheels (0.4
// slugs each) hinged to it along x, 4.5 ft apart, on gently bumpy ground;
// two of the spheres rest on the ground beside it like outriggers.
struct scenario {
    // Declared first so that ODE is open before the constructor makes bodies, and closed after the
    // other members are gone. Destroying the world also destroys the bodies and hinges.
    physics world;
    bench_ground ground{0.15f};
    dBodyID frame;
    wheel_contact wheels[2];
    std::vector<unsigned char> shape_block[2];
    collision_shape* cached;
    shape_instance* instance;

    struct saved_body {
        dReal p[3], q[4], v[3], w[3];
    } saved[3];
    std::vector<dContact> contacts;     // one tick's contacts at rest
    std::vector<int> contact_body;      // 0 frame, 1 and 2 the wheels
    std::vector<dJointFeedback> feedback;

    scenario()
    {
        float x = 64, z = 64;
        float base = ground.near_height(x, z);
        frame = dBodyCreate(ode_world);
        dMass m;
        dMassSetBoxTotal(&m, 3, 1, 1, 3);
        dBodySetMass(frame, &m);
        dBodySetPosition(frame, x, base + r1 + r2 + 0.3f, z);
        for (int k = 0; k < 2; k++) {
            wheel_contact& w = wheels[k];
            memset(&w, 0, sizeof w);
            w.body = dBodyCreate(ode_world);
            dMassSetSphereTotal(&m, 0.4f, r1 + r2);
            dBodySetMass(w.body, &m);
            float wz = z + (k == 0 ? -2.25f : 2.25f);
            dBodySetPosition(w.body, x, base + r1 + r2, wz);
            w.axle[0] = 1;
            w.major_radius = r1;
            w.minor_radius = r2;
            // ODE stores the anchor and axis relative to the attached bodies, so the hinge must be
            // attached, and the bodies placed, before either is set.
            dJointID hinge = dJointCreateHinge(ode_world, nullptr);
            dJointAttach(hinge, frame, w.body);
            dJointSetHingeAnchor(hinge, x, base + r1 + r2, wz);
            dJointSetHingeAxis(hinge, 1, 0, 0);
        }

        // Two outriggers that hold it upright on the ground, two up on the
        // frame clear of the wheels.
        const collision_sphere spheres[4] = {
            {{-1.2f, -1.15f, 0}, 0.3f, 0.8f, 2500, 250}, {{1.2f, -1.15f, 0}, 0.3f, 0.8f, 2500, 250},
            {{0, 0.8f, -0.9f}, 0.4f, 0.8f, 2500, 250}, {{0, 1.2f, 0.6f}, 0.6f, 0.8f, 2500, 250}};
        // Each block holds a shape with its four spheres directly behind it, which is where s + 1
        // points. Both shapes get their own copy of the spheres.
        size_t bytes = sizeof(collision_shape) + sizeof spheres;
        for (auto& block : shape_block)
            block.assign(bytes, 0);
        cached = reinterpret_cast<collision_shape*>(shape_block[0].data());
        instance = reinterpret_cast<shape_instance*>(shape_block[1].data());
        for (collision_shape* s : {cached, instance}) {
            s->name = "frame";
            s->sphere_count = 4;
            s->spheres = reinterpret_cast<collision_sphere*>(s + 1);
            memcpy(s->spheres, spheres, sizeof spheres);
            // This has to enclose all the spheres from the frame's origin: the outriggers reach
            // furthest, about 1.66 + 0.3 = 1.96 ft.
            s->bounding_radius = 2.1f;
        }
        instance->source = cached;

        // Settle for two seconds, then keep the resting state.
        for (int tick = 0; tick < 256; tick++)
            tick_ours();
        // Saving comes first because recording ends by restoring this state.
        save();
        record_one_tick();
    }

    // The numbering used by saved, contact_body and the bare tick alike.
    dBodyID body(int k) { return k == 0 ? frame : wheels[k - 1].body; }

    void frame_pose(float position[3], float rotation[9])
    {
        const dReal* p = dBodyGetPosition(frame);
        // ODE pads each row to four values, so row 2, column 1 is read from r[9] and written to
        // rotation[7].
        const dReal* r = dBodyGetRotation(frame); // 3 x 4, row-major
        for (int k = 0; k < 3; k++) {
            position[k] = float(p[k]);
            for (int c = 0; c < 3; c++)
                rotation[k * 3 + c] = float(r[k * 4 + c]);
        }
    }

    // Makes a tick's contacts from the current poses without stepping, so recording can call it
    // alone.
    void contacts_ours()
    {
        wheel_terrain_contact(ground.t, &wheels[0], 1.0f);
        wheel_terrain_contact(ground.t, &wheels[1], 1.0f);
        float position[3], rotation[9];
        frame_pose(position, rotation);
        collide_shape_terrain(instance, frame, position, rotation, ground.t);
        for (wheel_contact& w : wheels)
            collide_shape_wheel(instance, frame, position, rotation, &w, contact_joint);
    }

    void tick_ours()
    {
        contacts_ours();
        dWorldStep(ode_world, tick_length);
        // Contact joints hold for one step only; left in the group, they would act again next
        // tick.
        dJointGroupEmpty(contact_group);
    }

    // The same contacts handed straight to ODE.
    void tick_bare()
    {
        // The second body is null, meaning the static world, as the upper spheres sit clear of the
        // wheels. Wheel contacts also ask for feedback, so ODE has forces to write back. Those
        // pointers must stay valid through the step, so feedback is sized once, beforehand.
        for (size_t k = 0; k < contacts.size(); k++) {
            dJointID j = dJointCreateContact(ode_world, contact_group, &contacts[k]);
            dJointAttach(j, body(contact_body[k]), nullptr);
            if (contact_body[k] > 0)
                dJointSetFeedback(j, &feedback[k]);
        }
        dWorldStep(ode_world, tick_length);
        dJointGroupEmpty(contact_group);
    }

    void save()
    {
        for (int k = 0; k < 3; k++) {
            dBodyID b = body(k);
            memcpy(saved[k].p, dBodyGetPosition(b), sizeof saved[k].p);
            memcpy(saved[k].q, dBodyGetQuaternion(b), sizeof saved[k].q);
            memcpy(saved[k].v, dBodyGetLinearVel(b), sizeof saved[k].v);
            memcpy(saved[k].w, dBodyGetAngularVel(b), sizeof saved[k].w);
        }
    }

    void restore()
    {
        // The timing loop counts this call in both runs, so its cost is in both sides of the
        // ratio.
        for (int k = 0; k < 3; k++) {
            dBodyID b = body(k);
            dBodySetPosition(b, saved[k].p[0], saved[k].p[1], saved[k].p[2]);
            dBodySetQuaternion(b, saved[k].q);
            dBodySetLinearVel(b, saved[k].v[0], saved[k].v[1], saved[k].v[2]);
            dBodySetAngularVel(b, saved[k].w[0], saved[k].w[1], saved[k].w[2]);
        }
    }

    // The hook is a plain function without a context argument, so this pointer tells it which
    // scenario to fill.
    static scenario* recording;
    static void record(const dContact* c, dBodyID b1, dBodyID, const dJointFeedback*)
    {
        recording->contacts.push_back(*c);
        // Any body other than the frame and the first wheel is taken to be the second wheel.
        recording->contact_body.push_back(b1 == recording->frame ? 0 : (b1 == recording->wheels[0].body ? 1 : 2));
    }

    void record_one_tick()
    {
        recording = this;
        // Set around this one call only, so neither the settling ticks nor the timed ones are
        // recorded.
        contact_joint_hook = record;
        contacts_ours();
        contact_joint_hook = nullptr;
        // Nothing stepped the joints just made, so they are dropped here or the first timed tick
        // would carry them as well.
        dJointGroupEmpty(contact_group);
        feedback.resize(contacts.size());
        restore();
    }
};
scenario* scenario::recording = nullptr;

// Stays 0 when the bare bench has not run, for instance when filtered out, and the ratio is then
// not reported.
double bare_ns_per_tick = 0;

void scenario_bare(benchmark::State& state)
{
    scenario s;
    bare_ns_per_tick = bench::time_ticks(state, s, [](scenario& x) { x.tick_bare(); });
    state.counters["contacts"] = double(s.contacts.size());
}
BENCHMARK(scenario_bare);

void scenario_ours(benchmark::State& state)
{
    // Building and settling the scenario happen before the clock starts. It is the same setup as
    // the bare run's, so both time the same resting state.
    scenario s;
    double ours = bench::time_ticks(state, s, [](scenario& x) { x.tick_ours(); });
    state.counters["contacts"] = double(s.contacts.size());
    if (bare_ns_per_tick > 0)
        state.counters["ratio_to_bare"] = ours / bare_ns_per_tick;
}
BENCHMARK(scenario_ours);

} // namespace
