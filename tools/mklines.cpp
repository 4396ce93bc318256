// mklines: one lines file of a shipped track, learned by riding it.
//
//   mklines <data folder> <track folder> <skill 0..2> [-v]
//
// Loads the track from the data folder (the one the game is shipped in, no
// window and no per-user files); then a scripted rider rides the course
// several times in the skill's style, with learning on, so that its paths
// through the segments are stored as lines the way a human rider's are.
// Then auto pilot riders race on those lines, and the game's learning gives
// every line the runs, failures and times its riders had on it, the run
// statistics the line planner plans by.
// The store is written as <data folder>/<track folder>/lines_novice (skill
// 0; lines_amateur, lines_expert for 1 and 2). Everything is seeded and ODE
// steps on one thread, so every run makes the same bytes.

#include "course_rider.h"
#include "shipped_race.h"

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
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

// The auto pilot's races over the learned lines (see trial_race).
constexpr int trial_races = 6;

// Puts the bike on the ground at (x, z) facing yaw: dropped from above the
// ground until nothing touches.
void drop_bike(bike* b, float x, float z, float yaw)
{
    bike_drop_from(b, x, terrain_height_at(the_terrain, x, z), z, yaw);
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
        fprintf(stderr, "  ride slot %d offset %.1f grip %.1f: %s in %.1f s, gates %d, crashes %d, put back %d\n", slot,
            style.offset, style.corner_grip, b->finished ? "finished" : "timed out",
            (race_clock - race_start_tick) * tick_length, b->gates_passed, crashes, r.put_backs);
    return b->finished ? race_clock - race_start_tick : -1;
}

// The gates a store index's segment runs between, by gate number (the
// start grid is -1): the first lap's segments as they come, a later lap's
// as in the second lap.
struct segment_ends {
    int from, to;
};

segment_ends ends_of(int index)
{
    int real = 0, last = -1;
    segment_ends e = {-2, -2};
    for (int p = 0; p < first_lap_length + normal_lap_length; p++) {
        int entry = gate_sequence[p];
        if (entry >= gate_flag)
            continue;
        if (real == index) {
            e = {last, entry};
            break;
        }
        last = entry;
        real++;
    }
    return e;
}

// A segment no ride got through cleanly borrows the lines of another
// segment over the same stretch (the first lap's and a later lap's segment
// between the same two gates), so that no segment is left without a line.
void borrow_lines()
{
    int segments = line_store_segments();
    for (int i = 0; i < segments; i++) {
        if (line_store_slot(i, 0)->point_count > 0)
            continue;
        segment_ends want = ends_of(i);
        for (int j = 0; j < segments; j++) {
            segment_ends has = ends_of(j);
            if (j == i || has.from != want.from || has.to != want.to || line_store_slot(j, 0)->point_count == 0)
                continue;
            int next = 0;
            for (int k = 0; k < line_slots_per_segment; k++) {
                const line_slot* from = line_store_slot(j, k);
                if (from->point_count <= 0)
                    continue;
                line_slot* to = line_store_slot(i, next++);
                line_slot_empty(to);
                *to = *from;
                to->points = static_cast<line_point*>(checked_malloc(size_t(from->point_count) * sizeof(line_point)));
                memcpy(to->points, from->points, size_t(from->point_count) * sizeof(line_point));
                to->line_id = ++line_id_counter;
            }
            if (verbose)
                fprintf(stderr, "  segment %d borrows %d lines of segment %d\n", i, next, j);
            break;
        }
    }
}

// The traced course between the two gates of every segment still without a
// line, stored as that segment's one line: the points a quarter second
// apart that the style's speeds give, and no runs.
void trace_empty_segments(const riding_style& style)
{
    using namespace course_rider;
    const terrain* t = the_terrain;
    std::vector<uint8_t> ride = riding_tiles(t);
    std::vector<int> edge = edge_distance(ride, 1 << t->size_log2);
    for (int i = 0; i < line_store_segments(); i++) {
        bool empty = true;
        for (int j = 0; j < line_slots_per_segment; j++)
            empty = empty && line_store_slot(i, j)->point_count <= 0;
        segment_ends e = ends_of(i);
        if (!empty || e.to < 0 || e.to >= gate_count)
            continue;
        course_point a;
        if (e.from >= 0 && e.from < gate_count)
            a = {gate_records[e.from].x, gate_records[e.from].z};
        else if (start_gate_piece_count > 0)
            a = {start_gate_pieces[0].pivot[0], start_gate_pieces[0].pivot[2]};
        else
            continue;
        course_point b = {gate_records[e.to].x, gate_records[e.to].z};
        std::vector<course_point> way = trace_between(t, ride, edge, a, b);
        if (way.size() < 2)
            continue;
        std::vector<line_point> points = course_line(t, resample(way, 2.0), style);
        if (points.size() < 2)
            continue;
        line_slot* slot = line_store_slot(i, 0);
        line_slot_empty(slot);
        slot->points = static_cast<line_point*>(checked_malloc(points.size() * sizeof(line_point)));
        memcpy(slot->points, points.data(), points.size() * sizeof(line_point));
        slot->point_count = int(points.size());
        slot->recorded_time = int(points.size() - 1) * 32; // a point each quarter second
        slot->line_id = ++line_id_counter;
        if (verbose)
            fprintf(stderr, "  segment %d takes the traced course (%d points)\n", i, slot->point_count);
    }
}

// The auto pilot's trial races over the learned lines: eight auto pilot
// riders set up as a race reset sets them up (robot roster rows in a seeded
// start order, the lines pruned and planned, the gate dropping 13 to 15 s
// in), raced with the game's own race tick. The game's learning credits
// every line a rider rides with its timed run and charges it with its
// failures, so the lines go out with the run statistics the planner plans
// by. Not through reset_race itself: it reads the lines from the file this
// program has yet to write.
void trial_race(uint32_t seed, int laps)
{
    new_race(seed, laps);
    make_start_order(seed);
    double u = (random_next() & 0x7fffffff) * (1.0 / 2147483648.0);
    race_start_tick = int((13 + 2 * u) * 128);
    lines_prune();
    auto_pilot_plan_all();
    for (int index = 0; index < line_store_segments(); index++)
        for (int j = 0; j < line_slots_per_segment; j++)
            line_store_slot(index, j)->last_picked = -1000000;
    const int riders = 8;
    for (int m = 0; m < riders; m++) {
        const robot_roster_row& row = robot_roster[start_order[m]];
        bike* b = grid_bike(current_model_name(row.model), m, 2);
        if (b)
            bike_set_autopilot_personality(b, row.personality);
    }
    update_classification();
    int limit = race_start_tick + laps * 240 * 128;
    auto all_finished = [&] {
        for (int m = 0; m < riders; m++)
            if (slot_bike[m] && !slot_bike[m]->finished)
                return false;
        return true;
    };
    while (!all_finished() && race_clock < limit)
        race_tick();
    if (verbose) {
        fprintf(stderr, "  trial race seed %u: %.1f s;", seed,
            (race_clock - race_start_tick) * tick_length);
        for (int m = 0; m < riders; m++)
            if (slot_bike[m])
                fprintf(stderr, " %d%s", slot_bike[m]->gates_passed, slot_bike[m]->finished ? "" : "!");
        fprintf(stderr, "\n");
    }
}

// With -v: each segment's lines by runs and failures, and the plan rows.
void report_statistics()
{
    lines_prune();
    auto_pilot_plan_all();
    int segments = line_store_segments();
    for (int i = 0; i < segments; i++) {
        fprintf(stderr, "  segment %2d:", i);
        for (int j = 0; j < line_slots_per_segment; j++) {
            const line_slot* l = line_store_slot(i, j);
            if (l->point_count > 0)
                fprintf(stderr, " %d/%d", l->runs, l->failures);
        }
        fprintf(stderr, "\n");
    }
    for (int k = 0; k < 3; k++) {
        int filled = 0;
        for (int i = 0; i < segments; i++)
            filled += line_plan[k * segments + i] != 0;
        fprintf(stderr, "  plan row %d: %d of %d segments\n", k, filled, segments);
    }
}

// A safe save of the file layer: the old file stays unless the new one
// reached the disk whole.
bool write_lines(const std::string& path)
{
    stream* s = stream_open(path.c_str(), "w");
    if (!s)
        return false;
    lines_write_stream(s);
    return stream_close(s) == 1;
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

    shipped_race::open_world();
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
    const skill_plan skills[robot_skill_count] = {{14, 10, 50, 0.4}, {18, 13, 60, 0.5}, {22, 16, 70, 0.6}};
    const double offsets[] = {0, -3, 3, -6, 6, -1.5, 1.5, -4.5, 4.5, 0};
    const skill_plan& plan = skills[skill];
    if (verbose)
        fprintf(stderr, "%s:\n", lines_file_names[skill]);
    // Five rides at least; then more, a little gentler each time, while
    // some segment has fewer than three lines (an auto pilot rider stops
    // where a segment has none).
    auto thinnest_segment = [] {
        int least = line_slots_per_segment;
        for (int index = 0; index < line_store_segments(); index++) {
            int filled = 0;
            for (int j = 0; j < line_slots_per_segment; j++)
                filled += line_store_slot(index, j)->point_count > 0;
            least = std::min(least, filled);
        }
        return least;
    };
    const int rides = int(sizeof offsets / sizeof offsets[0]);
    for (int k = 0; k < rides && (k < 5 || thinnest_segment() < 3); k++) {
        double gentle = k < 5 ? 1.0 : 1.0 - 0.08 * (k - 4);
        riding_style style = {offsets[k], plan.grip * gentle, plan.braking, plan.top_speed, plan.lift * gentle};
        scripted_ride(k % 8, style, 3, uint32_t(1000 * skill + k));
    }
    // Every grid place gets a start of its own: a rider picks the first
    // lap's line that starts nearest it, and riders from places without
    // one would all take the same line off the start and ride into each
    // other. One lap from each place, in the first ride's style.
    for (int slot = 0; slot < 8; slot++)
        scripted_ride(slot, {0, plan.grip, plan.braking, plan.top_speed, plan.lift}, 1, uint32_t(1000 * skill + 100 + slot));
    borrow_lines();
    // A rider on the auto pilot stops where a segment has no line: one that
    // no ride got through (here or over the same stretch of the other lap;
    // builds whose arithmetic differs in the last bits fall in other places)
    // gets the traced course itself between its two gates.
    trace_empty_segments({0, plan.grip, plan.braking, plan.top_speed, plan.lift});
    // Then the auto pilot races the lines: six races of three laps, each
    // rider with its roster personality, so that the lines the riders of a
    // race take most get the five runs and more that a plan needs.
    for (int k = 0; k < trial_races; k++)
        trial_race(uint32_t(1000 * skill + 200 + k), 3);
    if (verbose)
        report_statistics();
    std::string out = data + "/" + track + "/" + lines_file_names[skill];
    ok = write_lines(out);
    if (!ok)
        fprintf(stderr, "mklines: can't write %s\n", out.c_str());
    clear_slots();
    std::filesystem::remove_all(user);
    return ok ? 0 : 1;
}
