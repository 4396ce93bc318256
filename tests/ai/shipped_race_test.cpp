// Races on the shipped Rabbit Hill with the shipped lines files, the way the
// game sets a race up: eight auto pilot riders leave the gate, get round
// three laps without getting stuck and in plausible times; a scripted
// rider's clean segments are learned as lines, and the lines file written
// afterwards reads back with the same statistics.

#include "course_rider.h"
#include "shipped_race.h"

#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "support/race_world.h"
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

#include <sys/wait.h>

namespace {

const std::string build_dir = BRAKMOOR_BUILD_DIR;

class ShippedRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The build folder is the program's folder, with the archives and
        // rabbithill/ (and its lines files) in it; the per-user folder is an
        // empty one of the test's own.
        user = test_support::temp_dir();
        shipped_race::use_folders(build_dir.c_str(), user.c_str());
        ASSERT_TRUE(render_test::gl_context_open());
        ASSERT_TRUE(shipped_race::choose_track("rabbithill"));
        race_test::open_world();
        learn_lines = 0;
    }
    void TearDown() override
    {
        race_test::close_world();
    }

    // Lines in store index s.
    static int lines_in(int s)
    {
        int n = 0;
        for (int j = 0; j < line_slots_per_segment; j++)
            n += line_store_slot(s, j)->point_count > 0;
        return n;
    }

    std::string user;
};

// The race position of the last gate of lap k (1 = the first lap).
int lap_end_position(int k)
{
    return first_lap_length - 1 + normal_lap_length * (k - 1);
}

TEST_F(ShippedRace, ShippedLinesFilesLoadForEverySkill)
{
    for (int skill = 0; skill < robot_skill_count; skill++) {
        race_clock = 0;
        reset_race(slot_kind, 0, 0, 0, 3, skill);
        ASSERT_STREQ(track_name, "rabbithill");
        ASSERT_EQ(line_store_segments(), first_lap_segments + normal_lap_segments);
        ASSERT_EQ(line_store_segments(), 16);
        EXPECT_EQ(lines_loaded_skill, skill);
        // Every segment has a line to ride: an auto pilot rider stops where
        // its segment has none.
        for (int s = 0; s < line_store_segments(); s++)
            EXPECT_GE(lines_in(s), 1) << lines_file_names[skill] << " segment " << s;
    }
}

TEST_F(ShippedRace, EightAutoPilotRidersRaceThreeLaps)
{
    shipped_race::start_race(8, 0, 3, 2);
    ASSERT_STREQ(track_name, "rabbithill");
    ASSERT_GT(line_store_segments(), 0);
    std::vector<bike*> riders;
    for (int i = 0; i < 8; i++) {
        ASSERT_NE(slot_bike[i], nullptr);
        ASSERT_EQ(slot_control[i], 2);
        riders.push_back(slot_bike[i]);
    }

    // Sampled once a second: where each rider was and how many gates it had
    // passed. A rider is stuck when in 20 s it neither passed a gate nor got
    // 50 ft from where it was: the gates are some 400 ft apart, so a rider
    // still racing does one or the other.
    struct sample {
        float x, z;
        int gates;
    };
    std::vector<std::vector<sample>> samples(8);
    std::vector<float> grid_x(8), grid_z(8);
    for (int i = 0; i < 8; i++) {
        const dReal* p = dBodyGetPosition(riders[size_t(i)]->frame);
        grid_x[size_t(i)] = float(p[0]);
        grid_z[size_t(i)] = float(p[2]);
    }
    std::vector<int> longest_stuck(8, 0);
    std::vector<int> left_gate_at(8, -1);
    const int limit = race_start_tick + 3 * 300 * 128;
    auto all_finished = [&] {
        for (bike* b : riders)
            if (!b->finished)
                return false;
        return true;
    };
    while (!all_finished() && race_clock < limit) {
        race_tick();
        for (int i = 0; i < 8; i++) {
            bike* b = riders[size_t(i)];
            const dReal* p = dBodyGetPosition(b->frame);
            if (left_gate_at[size_t(i)] < 0 &&
                std::hypot(p[0] - grid_x[size_t(i)], p[2] - grid_z[size_t(i)]) > 30)
                left_gate_at[size_t(i)] = race_clock;
            if (race_clock % 128 != 0 || race_clock < race_start_tick)
                continue;
            std::vector<sample>& s = samples[size_t(i)];
            s.push_back({float(p[0]), float(p[2]), b->gates_passed});
            if (b->finished || s.size() <= 20)
                continue;
            const sample& then = s[s.size() - 21];
            bool stuck = b->gates_passed == then.gates && std::hypot(p[0] - then.x, p[2] - then.z) < 50;
            if (stuck) {
                // How long it has been stuck: back over the samples.
                int seconds = 20;
                while (size_t(seconds) < s.size() - 1) {
                    const sample& earlier = s[s.size() - 1 - size_t(seconds) - 1];
                    if (earlier.gates != b->gates_passed || std::hypot(p[0] - earlier.x, p[2] - earlier.z) >= 50)
                        break;
                    seconds++;
                }
                longest_stuck[size_t(i)] = std::max(longest_stuck[size_t(i)], seconds);
            }
        }
    }

    // What the race measured, for the record.
    for (int i = 0; i < 8; i++) {
        bike* b = riders[size_t(i)];
        std::string laps;
        int previous = race_start_tick;
        for (int k = 1; k <= 3; k++) {
            int at = lap_end_position(k);
            int t = at < b->gate_times.count ? bike_gate_time(b, at) : -1;
            char text[32];
            snprintf(text, sizeof text, " %.1f", t >= 0 ? (t - previous) * tick_length : -1.0);
            laps += text;
            if (t >= 0)
                previous = t;
        }
        printf("rider %d %s (%s): gates %d finished %d laps%s, stuck up to %d s\n", i, bike_model_name(b),
            auto_pilot_personality[b->personality].name, b->gates_passed, b->finished, laps.c_str(),
            longest_stuck[size_t(i)]);
    }

    for (int i = 0; i < 8; i++) {
        bike* b = riders[size_t(i)];
        SCOPED_TRACE("rider " + std::to_string(i));
        // Away from the grid within 3 s of the gate dropping (a reaction
        // of at most 0.4 s and a clutch launch).
        ASSERT_GE(left_gate_at[size_t(i)], 0);
        EXPECT_LT(left_gate_at[size_t(i)], race_start_tick + 3 * 128);
        EXPECT_EQ(b->finished, 1);
        EXPECT_LE(longest_stuck[size_t(i)], 20);
    }

    // Lap times. The loop is about 3000 ft: a lap under 30 s would average
    // 100 ft/s, faster than these bikes go on a straight, so it means a
    // skipped part of the course; a lap over 240 s (12 ft/s, a trot) means a
    // rider who lost the course. Within the field the slowest full lap may
    // take at most twice the fastest: riders on one set of lines with
    // bikes of two classes differ, but not by more than that.
    int fastest = 1 << 30, slowest = 0;
    for (bike* b : riders) {
        for (int k = 2; k <= 3; k++) {
            int a = lap_end_position(k - 1), c = lap_end_position(k);
            if (c >= b->gate_times.count)
                continue;
            int ta = bike_gate_time(b, a), tc = bike_gate_time(b, c);
            if (ta < 0 || tc < 0)
                continue;
            int lap = tc - ta;
            fastest = std::min(fastest, lap);
            slowest = std::max(slowest, lap);
            EXPECT_GT(lap * tick_length, 30.0);
            EXPECT_LT(lap * tick_length, 240.0);
        }
    }
    ASSERT_GT(slowest, 0);
    printf("full laps: fastest %.1f s, slowest %.1f s\n", fastest * tick_length, slowest * tick_length);
    EXPECT_LE(slowest, 2 * fastest);

    // The riders' runs were counted on the lines they rode.
    int runs = 0;
    for (int s = 0; s < line_store_segments(); s++)
        for (int j = 0; j < line_slots_per_segment; j++)
            runs += line_store_slot(s, j)->runs;
    EXPECT_GT(runs, 0);
}

// The picks of a race's riders from 60 s of race clock on (when the plan
// counts fully) up to `until`: how many were made where the plan rows
// `plan` name a line for the rider, and how many of those took that line. A
// rider's row is that of its cost type, or of its cost type when leading.
struct plan_picks {
    int planned = 0, followed = 0;
    std::string example;
};

plan_picks race_picks(int until, const std::vector<int32_t>& plan)
{
    plan_picks out;
    int segments = line_store_segments();
    int seen[8];
    for (int i = 0; i < 8; i++)
        seen[i] = slot_bike[i]->line_segment;
    while (race_clock < until) {
        race_tick();
        for (int i = 0; i < 8; i++) {
            bike* b = slot_bike[i];
            if (b->line_segment == seen[i])
                continue;
            int segment = seen[i];
            seen[i] = b->line_segment;
            int32_t id = b->last_line_ids[segment % 4];
            if (race_clock < 60 * 128 || id == 0)
                continue;
            const auto_pilot_personality_row& p = auto_pilot_personality[b->personality];
            int index = line_store_index(segment);
            int32_t own = plan[size_t(p.cost_type * segments + index)];
            int32_t leading = plan[size_t(p.leading_cost_type * segments + index)];
            if (own == 0 && leading == 0)
                continue;
            out.planned++;
            if (id != own && id != leading)
                continue;
            out.followed++;
            if (out.example.empty()) {
                char text[160];
                snprintf(text, sizeof text, "rider %d (%s) at %.1f s picks line %d of segment %d, the plan's line", i,
                    p.name, race_clock * tick_length, id, segment);
                out.example = text;
            }
        }
    }
    return out;
}

// The shipped lines come with the run statistics of the build's own races:
// at the start of a race the planner's rows name a line for the segments,
// each one with the five runs a plan needs, and once the plan counts the
// riders take the planned lines.
TEST_F(ShippedRace, TheShippedLinesArePlannedAndRidersPickByThePlan)
{
    for (int skill = 0; skill < robot_skill_count; skill++) {
        shipped_race::start_race(8, 0, 3, skill);
        int segments = line_store_segments();
        ASSERT_EQ(segments, 16);
        ASSERT_NE(line_plan, nullptr);
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(std::string(lines_file_names[skill]) + " row " + std::to_string(k));
            int named = 0, lap = 0;
            for (int s = 0; s < segments; s++) {
                int32_t id = line_plan[k * segments + s];
                if (id == 0)
                    continue;
                named++;
                lap += s >= first_lap_segments;
                const line_slot* l = line_store_find(s, id);
                ASSERT_NE(l, nullptr) << "segment " << s;
                EXPECT_GE(l->runs, 5) << "segment " << s;
            }
            printf("%s plan row %d: %d of %d segments, %d of the lap's %d\n", lines_file_names[skill], k, named,
                segments, lap, normal_lap_segments);
            // The lap is ridden again and again: most of it is planned.
            EXPECT_GE(2 * lap, normal_lap_segments);
        }
    }

    // The expert race up to 200 s of race clock.
    shipped_race::start_race(8, 0, 3, 2);
    std::vector<int32_t> plan(line_plan, line_plan + 3 * line_store_segments());
    plan_picks picks = race_picks(200 * 128, plan);
    printf("%d of %d picks where the plan names a line took it; %s\n", picks.followed, picks.planned,
        picks.example.c_str());
    EXPECT_GT(picks.planned, 8);
    EXPECT_GE(picks.followed * 2, picks.planned);
}

TEST_F(ShippedRace, AScriptedRidersCleanSegmentsAreLearnedAndWritten)
{
    slot_kind[0] = 1; // the player's slot: a bike whose path is recorded
    race_clock = 0;
    reset_race(slot_kind, 0, 0, 0, 1, 0);
    ASSERT_STREQ(track_name, "rabbithill");
    int segments = line_store_segments();
    ASSERT_EQ(segments, 16);
    bike* b = slot_bike[0];
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(slot_control[0], 0);
    std::vector<int> before(static_cast<size_t>(segments));
    for (int s = 0; s < segments; s++)
        before[size_t(s)] = lines_in(s);
    int counter_before = line_id_counter;

    // Ride the first lap's course in the gentlest style.
    const dReal* p = dBodyGetPosition(b->frame);
    course_rider::rider r;
    r.b = b;
    r.line = course_rider::course_line(the_terrain,
        course_rider::trace_course(the_terrain, {p[0], p[2]}, 1), {0, 12, 10, 45, 0.4});
    ASSERT_FALSE(r.line.empty());
    course_rider::rider_start(&r);
    int limit = race_start_tick + 400 * 128;
    while (!b->finished && race_clock < limit) {
        course_rider::rider_tick(&r);
        race_tick();
    }
    ASSERT_GE(b->gates_passed, 3);

    // A segment is committed when the gate after its end gate is passed;
    // each segment ridden cleanly gained one line, whose recorded times are
    // the rider's own gate times.
    int learned = 0;
    for (int s = 0; s + 1 < std::min(first_lap_segments, b->gates_passed); s++) {
        if (lines_in(s) == before[size_t(s)])
            continue;
        learned++;
        EXPECT_EQ(lines_in(s), before[size_t(s)] + 1) << "segment " << s;
        const line_slot* newest = nullptr;
        for (int j = 0; j < line_slots_per_segment; j++) {
            const line_slot* slot = line_store_slot(s, j);
            if (slot->point_count > 0 && slot->line_id > counter_before)
                newest = slot;
        }
        ASSERT_NE(newest, nullptr) << "segment " << s;
        int t0 = s == 0 ? 0 : bike_gate_time(b, s - 1), t1 = bike_gate_time(b, s), t2 = bike_gate_time(b, s + 1);
        EXPECT_EQ(newest->recorded_time, t1 - t0) << "segment " << s;
        EXPECT_EQ(newest->recorded_pair_time, t2 - t0) << "segment " << s;
        EXPECT_EQ(newest->runs, 0);
        EXPECT_EQ(newest->failures, 0);
        // A point every quarter second of the segment.
        EXPECT_NEAR(newest->point_count, (t1 - t0) / 32.0, 2.0) << "segment " << s;
    }
    printf("segments learned: %d of %d (put back %d times)\n", learned,
        std::min(first_lap_segments, b->gates_passed) - 1, r.put_backs);
    EXPECT_GE(learned, 1);

    // Written with learning on, the file goes to the per-user folder and
    // reads back into the same statistics, slot for slot in packed order.
    struct stats {
        int points, recorded, pair, runs, best, best_pair, sum, pair_sum, failures;
        bool operator==(const stats&) const = default;
    };
    auto snapshot = [&] {
        std::vector<std::vector<stats>> all(static_cast<size_t>(segments));
        for (int s = 0; s < segments; s++)
            for (int j = 0; j < line_slots_per_segment; j++) {
                const line_slot* l = line_store_slot(s, j);
                if (l->point_count > 0)
                    all[size_t(s)].push_back({l->point_count, l->recorded_time, l->recorded_pair_time, l->runs,
                        l->best_time, l->best_pair_time, l->time_sum, l->pair_time_sum, l->failures});
            }
        return all;
    };
    std::vector<std::vector<stats>> written = snapshot();
    learn_lines = 1;
    lines_write_file(lines_file_names[0]);
    learn_lines = 0;
    std::string path = user + "/Brakmoor/rabbithill/lines_novice";
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << path;
    fclose(f);
    line_store_clear();
    lines_read_file(0);
    EXPECT_EQ(snapshot(), written);
}

} // namespace

namespace {

// The lines files are learned at build time; learning them again from the
// same data makes the same bytes.
TEST(ShippedLinesGenerator, SameBytesEveryRun)
{
    std::string data = test_support::temp_dir();
    std::string copy = "cp -r '" + build_dir + "/rabbithill' '" + data + "/' && rm -f '" + data +
        "/rabbithill/lines_'* && ln -s '" + build_dir + "/zzzz.saf' '" + build_dir + "/models.saf' '" + data + "/'";
    ASSERT_EQ(system(copy.c_str()), 0);
    std::string command = "'" + build_dir + "/mklines' '" + data + "' rabbithill 0 2>/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    std::string made = test_support::read_file(data + "/rabbithill/lines_novice");
    EXPECT_EQ(made.compare(0, 8, "ct03 16\n"), 0);
    EXPECT_TRUE(made == test_support::read_file(build_dir + "/rabbithill/lines_novice"));
}

} // namespace

namespace {

// race_hash, the command that boils a seeded race down to text: a line a
// second after the gate drops and one a rider, the same text every run,
// and a refusal of arguments it cannot race.
TEST(RaceHashCommand, ASeededRaceGivesTheSameLinesEveryRun)
{
    std::string out = test_support::temp_dir();
    auto run = [&](const std::string& args, const std::string& name) {
        std::string command = "'" + build_dir + "/race_hash' " + args + " > '" + out + "/" + name + "' 2>/dev/null";
        int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("7 3 6", "first"), 0);
    ASSERT_EQ(run("7 3 6", "second"), 0);
    ASSERT_EQ(run("8 3 6", "other"), 0);
    std::string first = test_support::read_file(out + "/first");
    EXPECT_EQ(first, test_support::read_file(out + "/second"));

    std::vector<std::string> lines;
    for (size_t at = 0; at < first.size();) {
        size_t end = first.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the output ends in a whole line";
        lines.push_back(first.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 1u + 6u + 3u) << first;
    EXPECT_EQ(lines[0].rfind("race on rabbithill: seed 7, 3 riders, 6 s, ", 0), 0u) << lines[0];
    for (int s = 1; s <= 6; s++) {
        char second[8];
        snprintf(second, sizeof second, "%4d ", s);
        const std::string& l = lines[size_t(s)];
        EXPECT_EQ(l.size(), 5u + 16u) << l;
        EXPECT_EQ(l.rfind(second, 0), 0u) << l;
        EXPECT_EQ(l.find_first_not_of("0123456789abcdef", 5), std::string::npos) << l;
    }
    // The bikes move: no two seconds hash alike.
    for (int s = 2; s <= 6; s++)
        EXPECT_NE(lines[size_t(s)], lines[size_t(s - 1)]);
    for (int r = 0; r < 3; r++)
        EXPECT_EQ(lines[size_t(7 + r)].rfind("rider " + std::to_string(r) + " ", 0), 0u) << lines[size_t(7 + r)];
    // Another seed is another race (beyond the heading that names it).
    std::string other = test_support::read_file(out + "/other");
    EXPECT_NE(first.substr(first.find('\n')), other.substr(other.find('\n')));

    for (const char* bad : {"", "7 3", "7 0 6", "7 3 0", "-1 3 6", "7 3 6x", "7 3 6 1"})
        EXPECT_EQ(run(bad, "bad"), 2) << "race_hash " << bad;
}

} // namespace

namespace {

// Forty riders from a bunched gate through the first turns: a field where
// bikes lean on each other, crash and throw roost. The hashes are those this
// race gave before the contact tests learnt to skip work whose answer is
// known (far bike pairs, parts high above the ground, far traffic); every
// such shortcut must leave each bit of every state as it was. A change that
// means to change the physics, or the shipped track and the lines learnt on
// it, changes this text with it.
const char* const forty_riders_seed_3 = R"(race on rabbithill: seed 3, 40 riders, 6 s, 1 laps, gate drops at tick 1825
   1 6391e71b11fc43a0
   2 4b6c1dc86a94b999
   3 6e34a921097233dc
   4 c344ea33568b2af3
   5 2bb8ccbe89d2b96b
   6 d66b6601865ec4ef
rider 0 vrf250(2008): laps 0, gates 0, crashes 0
rider 1 jy250f(2008): laps 0, gates 0, crashes 0
rider 2 ewz250(2008): laps 0, gates 0, crashes 0
rider 3 vrf250(2008): laps 0, gates 0, crashes 0
rider 4 vrf250(2008): laps 0, gates 0, crashes 0
rider 5 jy125: laps 0, gates 0, crashes 0
rider 6 zk250f(2008): laps 0, gates 0, crashes 0
rider 7 zk250f(2008): laps 0, gates 0, crashes 0
rider 8 vrf250(2008): laps 0, gates 0, crashes 0
rider 9 vrf250(2008): laps 0, gates 0, crashes 1
rider 10 zk250f(2008): laps 0, gates 0, crashes 0
rider 11 zk250f(2008): laps 0, gates 0, crashes 0
rider 12 ewz250(2008): laps 0, gates 0, crashes 0
rider 13 vrf250(2008): laps 0, gates 0, crashes 1
rider 14 vrf250(2008): laps 0, gates 0, crashes 0
rider 15 zk250f(2008): laps 0, gates 0, crashes 1
rider 16 jy250f(2008): laps 0, gates 0, crashes 0
rider 17 jy250f(2008): laps 0, gates 0, crashes 0
rider 18 vrf250(2008): laps 0, gates 0, crashes 1
rider 19 jy125: laps 0, gates 0, crashes 0
rider 20 jy250f_se(2006): laps 0, gates 0, crashes 1
rider 21 ewz250(2008): laps 0, gates 0, crashes 0
rider 22 zk125: laps 0, gates 0, crashes 1
rider 23 zk250f(2008): laps 0, gates 0, crashes 1
rider 24 ew125: laps 0, gates 0, crashes 0
rider 25 vrf250(2008): laps 0, gates 0, crashes 0
rider 26 jy125: laps 0, gates 0, crashes 0
rider 27 zk250f(2008): laps 0, gates 0, crashes 0
rider 28 jy250f(2008): laps 0, gates 0, crashes 1
rider 29 vr125: laps 0, gates 0, crashes 1
rider 30 zk250f(2008): laps 0, gates 0, crashes 0
rider 31 jy250f(2008): laps 0, gates 0, crashes 0
rider 32 ewz250(2008): laps 0, gates 0, crashes 0
rider 33 jy250f_se(2006): laps 0, gates 0, crashes 0
rider 34 ewz250(2008): laps 0, gates 0, crashes 0
rider 35 zk250f(2008): laps 0, gates 0, crashes 0
rider 36 ewz250(2008): laps 0, gates 0, crashes 0
rider 37 zk250f(2008): laps 0, gates 0, crashes 0
rider 38 jy250f(2008): laps 0, gates 0, crashes 1
rider 39 ew125: laps 0, gates 0, crashes 0
)";

// The same with the plain world step and with the world step's own threads.
TEST(RaceHashCommand, AFortyRiderRaceKeepsItsStatesBitForBit)
{
    std::string out = test_support::temp_dir();
    for (const char* threads : {"1", "5"}) {
        std::string command = "BRAKMOOR_PHYSICS_THREADS=" + std::string(threads) + " '" + build_dir +
                              "/race_hash' 3 40 6 > '" + out + "/forty' 2>/dev/null";
        int status = system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << threads << " threads";
        EXPECT_EQ(test_support::read_file(out + "/forty"), forty_riders_seed_3) << threads << " threads";
    }
}

} // namespace
