// mklines: one lines file of a shipped track, learned by riding it.
//
//   mklines <data folder> <track folder> <skill 0..2> [-v]
//
// Loads the track from the data folder (the one the game is shipped in, no
// window and no per-user files); then a scripted rider rides the course
// several times in the skill's style, with learning on, so that its paths
// through the segments are stored as lines the way a human rider's are.
// The store is written as <data folder>/<track folder>/lines_novice (skill
// 0; lines_amateur, lines_expert for 1 and 2). Everything is seeded and ODE
// steps on one thread, so every run makes the same bytes.

#include "course_rider.h"

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using course_rider::riding_style;

// The bike the scripted rider records on.
const char* const recording_model = "vrf250(2013)";

bool verbose = false;

// Puts the bike on the ground at (x, z) facing yaw: dropped from above the
// ground until nothing touches.
void drop_bike(bike* b, float x, float z, float yaw)
{
    float h = terrain_height_at(the_terrain, x, z);
    for (int tries = 0; tries < 400; tries++) {
        bike_reset(b);
        bike_rotate(b, 0, 1, 0, yaw);
        bike_move(b, x, h, z);
        h += 0.25f;
        int touching = collide_bike_with_terrain(b);
        dJointGroupEmpty(contact_group);
        if (!touching)
            break;
    }
    bike_wake(b);
}

void clear_slots()
{
    for (int s = 0; s < rider_slot_count; s++) {
        if (slot_bike[s])
            bike_free(slot_bike[s]);
        slot_bike[s] = nullptr;
        slot_control[s] = 1;
    }
    lineup_count = 0;
}

// A fresh race: clock at 0, the gate dropping after 2 s, the start gate up.
void new_race(uint32_t seed, int laps)
{
    clear_slots();
    race_clock = 0;
    race_start_tick = 256;
    race_final_laps = laps;
    random_seed(seed);
    roost_pool_reset();
    state_history_clear_all();
    for (int i = 0; i < start_gate_piece_limit; i++)
        start_gate_tilt[i] = 1.0f;
}

bike* grid_bike(const char* model, int slot, int control)
{
    float x, z, yaw;
    grid_position(slot, start_gate_piece_count, &x, &z, &yaw);
    bike* b = bike_create(model, slot, "1", nullptr, nullptr, nullptr, nullptr);
    if (!b)
        return nullptr;
    slot_bike[slot] = b;
    slot_control[slot] = control;
    drop_bike(b, x, z, yaw);
    return b;
}

// One scripted ride of `laps` laps from grid place `slot` in a style.
// Returns the ticks it took, or -1 when it did not finish in time.
int scripted_ride(int slot, const riding_style& style, int laps, uint32_t seed)
{
    new_race(seed, laps);
    bike* b = grid_bike(recording_model, slot, 0);
    if (!b)
        return -1;
    const dReal* p = dBodyGetPosition(b->frame);
    std::vector<course_rider::course_point> course = course_rider::trace_course(the_terrain, {p[0], p[2]}, laps);
    course_rider::rider r;
    r.b = b;
    r.line = course_rider::course_line(the_terrain, course, style);
    if (r.line.empty())
        return -1;
    course_rider::rider_start(&r);
    update_classification();
    int limit = race_start_tick + laps * 240 * 128;
    int crashes = 0, was_crashed = 0;
    int last_gate_tick = race_clock, last_gates = 0;
    while (!b->finished && race_clock < limit) {
        if (b->gates_passed != last_gates) {
            last_gates = b->gates_passed;
            last_gate_tick = race_clock;
        }
        // A rider that has not reached its next gate in a minute is stuck:
        // what it learned up to there stays.
        if (race_clock - last_gate_tick > 60 * 128)
            break;
        course_rider::rider_tick(&r);
        race_tick();
        int crashed = b->crash_timer > 0;
        crashes += crashed && !was_crashed;
        was_crashed = crashed;
    }
    if (verbose)
        fprintf(stderr, "  ride slot %d offset %.1f grip %.1f: %s in %.1f s, gates %d, crashes %d\n", slot,
            style.offset, style.corner_grip, b->finished ? "finished" : "timed out",
            (race_clock - race_start_tick) * tick_length, b->gates_passed, crashes);
    return b->finished ? race_clock - race_start_tick : -1;
}

bool write_lines(const std::string& path)
{
    std::string fresh = path + ".new";
    stream* s = stream_open(fresh.c_str(), "w");
    if (!s)
        return false;
    lines_write_stream(s);
    if (!stream_close(s) || rename(fresh.c_str(), path.c_str()) != 0) {
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int skill = argc >= 4 ? atoi(argv[3]) : -1;
    if (argc < 4 || skill < 0 || skill >= robot_skill_count) {
        fprintf(stderr, "usage: mklines <data folder> <track folder> <skill 0..2> [-v]\n");
        return 2;
    }
    verbose = argc > 4 && !strcmp(argv[4], "-v");
    std::string data = argv[1], track = argv[2];
    // The shipped data only: no per-user folder that could hold a changed
    // track or learned lines.
    char user[] = "/tmp/mklines-XXXXXX";
    if (!mkdtemp(user)) {
        fprintf(stderr, "mklines: can't make a temporary folder\n");
        return 1;
    }
    setenv("XDG_DATA_HOME", user, 1);
    setenv("QZ_HOME", data.c_str(), 1);

    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    terrain* ground = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(ground);
    std::string at = "@" + track;
    bool ok = terrain_load(ground, at.c_str(), 0, nullptr) != 0;
    if (ok) {
        the_terrain = ground;
        track_name = track.c_str();
        read_timing_gates((at + "/timing_gates").c_str());
        read_statues((at + "/statues").c_str());
        ok = line_store_segments() > 0;
    }
    if (!ok) {
        fprintf(stderr, "mklines: %s: no timed track\n", track.c_str());
        std::filesystem::remove_all(user);
        return 1;
    }

    // Styles by skill: the novice corners and brakes gently and slows for
    // every bump, the expert uses more of the grip and lets the bike lift.
    // Each ride takes its own side of the track and its own grid place, so
    // that every segment gets lines spread across the track.
    struct skill_plan {
        double grip, braking, top_speed, lift;
    };
    const skill_plan skills[robot_skill_count] = {{14, 10, 50, 1.0}, {18, 13, 60, 1.2}, {22, 16, 70, 1.5}};
    const double offsets[] = {0, -3, 3, -6, 6};
    const skill_plan& plan = skills[skill];
    if (verbose)
        fprintf(stderr, "%s:\n", lines_file_names[skill]);
    for (int k = 0; k < int(sizeof offsets / sizeof offsets[0]); k++) {
        riding_style style = {offsets[k], plan.grip, plan.braking, plan.top_speed, plan.lift};
        scripted_ride(k % 8, style, 3, uint32_t(1000 * skill + k));
    }
    std::string out = data + "/" + track + "/" + lines_file_names[skill];
    ok = write_lines(out);
    if (!ok)
        fprintf(stderr, "mklines: can't write %s\n", out.c_str());
    clear_slots();
    std::filesystem::remove_all(user);
    return ok ? 0 : 1;
}
