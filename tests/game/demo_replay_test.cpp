// A race on the shipped Rabbit Hill recorded and played back: at every
// recorded tick each rider stands where the recording put it, and seeking
// back and forward again lands on the same states as playing straight on.

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "support/race_world.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int riders = 8;
constexpr int race_ticks = 60 * 128; // a minute: the drop and 45 s of racing

using state_bytes = std::array<uint8_t, bike_state_bytes>;
using race_states = std::vector<state_bytes>; // one per rider slot 0..riders-1

uint32_t u32_at(const std::string& in, size_t at)
{
    uint32_t v = 0;
    for (int k = 0; k < 4; k++)
        v |= uint32_t(uint8_t(in[at + size_t(k)])) << (8 * k);
    return v;
}

// A field of the packed state: its offset and width in bytes, and how far a
// value unpacked onto the bodies and packed again may land from where it
// was, in steps of the field. The bodies are placed in double precision
// from the stored steps and read back through the joints (or, for the
// frame, through single precision on a 1024 ft box whose step is about the
// size of a float's), so the floor of the packing may fall one step low or
// high. The suspension bytes keep bit 0 clear: their step is 2. The control
// byte's gear and throttle are carried as they are; a crashed rider's crash
// time comes back as a whole number of ticks from its sixteenth of the last
// second and may go one sixteenth down; the dab bit is checked on its own
// (below).
struct field {
    const char* name;
    int at, bytes, tolerance;
    bool wheel; // an angle byte whose two ends are the same angle
    int mask = 0xffffff;
};

constexpr int control_at = 36;
constexpr int dab_bit = 8;
constexpr int crashed_gear = 7;
// A played rider's foot comes down at once when its snapshot says so, and
// is lifted at 4 units a second once the snapshots stop saying so, from at
// most the whole way down: it may still be down 32 ticks after the last
// snapshot that had it down, plus the 4 ticks to the snapshot after it.
constexpr int dab_lag_ticks = 32 + 4;

const field fields[] = {
    {"frame x", 0, 3, 1, false},
    {"frame y", 3, 3, 1, false},
    {"frame z", 6, 3, 1, false},
    {"frame w", 9, 2, 1, false},
    {"frame qx", 11, 2, 1, false},
    {"frame qy", 13, 2, 1, false},
    {"frame qz", 15, 2, 1, false},
    {"steering", 17, 1, 1, false},
    {"swingarm", 18, 1, 2, false},
    {"fork", 19, 1, 2, false},
    {"rider dx", 20, 2, 1, false},
    {"rider dy", 22, 2, 1, false},
    {"rider dz", 24, 2, 1, false},
    {"rider w", 26, 2, 1, false},
    {"rider qx", 28, 2, 1, false},
    {"rider qy", 30, 2, 1, false},
    {"rider qz", 32, 2, 1, false},
    {"front wheel", 34, 1, 1, true},
    {"rear wheel", 35, 1, 1, true},
    {"control", control_at, 1, 1, false, 0xff & ~dab_bit},
    {"engine", 37, 2, 1, false},
};

int field_value(const uint8_t* s, const field& f)
{
    int v = 0;
    for (int k = 0; k < f.bytes; k++)
        v |= int(s[f.at + k]) << (8 * k);
    return v & f.mask;
}

// Steps between two values of the field; a wheel byte of 0 and one of 255
// both stand for half a turn.
int steps_apart(const uint8_t* a, const uint8_t* b, const field& f)
{
    if (f.at == control_at) {
        int ca = field_value(a, f), cb = field_value(b, f);
        if ((ca & 7) == crashed_gear && (cb & 7) == crashed_gear)
            return std::abs((ca >> 4) - (cb >> 4));
        return ca == cb ? 0 : 1000;
    }
    int d = std::abs(field_value(a, f) - field_value(b, f));
    if (f.wheel && d > 127)
        d = 255 - d;
    return d;
}

// Whether the auto pilot has lines to ride on the loaded track.
bool track_has_lines()
{
    for (int index = 0; index < line_store_segments(); index++)
        for (int j = 0; j < line_slots_per_segment; j++)
            if (const line_slot* l = line_store_slot(index, j); l && l->point_count >= 2)
                return true;
    return false;
}

// Lines for the auto pilot, written by the test into the per-user copy of
// the track's novice lines file: for every segment straight from gate to
// gate at the ground (the frame 1.8 ft up) at 70 ft/s, points 2 ft apart;
// the first segment has one line from each start position.
std::string straight_lines()
{
    auto gate_at = [](int position, float* x, float* z) {
        int g = gate_sequence[position];
        if (g >= gate_flag)
            g -= gate_flag;
        *x = gate_records[g].x;
        *z = gate_records[g].z;
    };
    auto line = [](float x0, float z0, float x1, float z1) {
        float length = std::hypot(x1 - x0, z1 - z0);
        int n = std::max(2, int(length / 2.0f) + 1);
        const float speed = 70.0f;
        int ticks = int(length / speed * 128);
        std::string out = std::to_string(n) + " " + std::to_string(ticks) + " " + std::to_string(2 * ticks) +
                          " 0 1000000 1000000 0 0 0\n";
        for (int k = 0; k < n; k++) {
            float u = float(k) / float(n - 1);
            float x = x0 + (x1 - x0) * u, z = z0 + (z1 - z0) * u;
            char point[128];
            snprintf(point, sizeof point, "[%f %f %f] %f 0\n", double(x),
                double(terrain_height_at(the_terrain, x, z) + 1.8f), double(z), double(speed));
            out += point;
        }
        return out;
    };
    int first = first_lap_length, normal = normal_lap_length;
    std::string out = "ct03 " + std::to_string(first + normal) + "\n";
    for (int index = 0; index < first + normal; index++) {
        int to = index; // the gate ending the segment, by sequence position
        float x1, z1;
        gate_at(to, &x1, &z1);
        if (index == 0) {
            out += std::to_string(start_gate_piece_count) + "\n";
            for (int k = 0; k < start_gate_piece_count; k++)
                out += line(start_gate_pieces[k].pivot[0], start_gate_pieces[k].pivot[2], x1, z1);
            continue;
        }
        float x0, z0;
        gate_at(to - 1, &x0, &z0);
        out += "1\n" + line(x0, z0, x1, z1);
    }
    return out;
}

void throw_up(bike* b)
{
    for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider}) {
        const dReal* v = dBodyGetLinearVel(body);
        dBodySetLinearVel(body, v[0], v[1] + 50.0, v[2]);
    }
}

race_states pack_riders()
{
    race_states out(riders);
    for (int s = 0; s < riders; s++)
        bike_state_pack(slot_bike[s], out[size_t(s)].data());
    return out;
}

// The first byte where two races' states differ, or an empty text; without
// `foot`, the dab bit is left out.
std::string first_difference(const race_states& a, const race_states& b, bool foot)
{
    for (size_t s = 0; s < a.size() && s < b.size(); s++)
        for (size_t k = 0; k < size_t(bike_state_bytes); k++)
            if ((a[s][k] ^ b[s][k]) & (!foot && k == size_t(control_at) ? ~dab_bit : 0xff))
                return "rider " + std::to_string(s) + " byte " + std::to_string(k) + ": " +
                       std::to_string(a[s][k]) + " and " + std::to_string(b[s][k]);
    return a.size() == b.size() ? "" : "a different number of riders";
}

class ShippedReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The build folder is the program's folder: its zzzz.saf and
        // rabbithill/ are the shipped data.
        setenv("QZ_HOME", BRAKMOOR_BUILD_DIR, 1);
        user = test_support::temp_dir();
        setenv("XDG_DATA_HOME", user.c_str(), 1);
        data_index_reset();
        ASSERT_TRUE(render_test::gl_context_open());
        texture_compression = 0;
        ASSERT_GE(build_track_list(data_file_list()), 1);
        int rabbit = -1;
        for (int i = 0; i < track_count; i++)
            if (!strcmp(track_folders[i], "rabbithill"))
                rabbit = i;
        ASSERT_GE(rabbit, 0) << "the build ships Rabbit Hill";
        setting_track.current = rabbit;
        the_terrain = track_test::new_terrain();
        race_test::open_world();
        demo_backups = 0;
        demo_name[0] = 0;
        demo_play_path = nullptr;
        time_trial_mode = 0;
        race_clock = 0;
    }
    void TearDown() override
    {
        demo_record_stop();
        demo_playback_close();
        race_test::close_world();
    }

    // The recorded states, by tick, read back from the demo file itself.
    std::map<int, race_states> read_recording()
    {
        std::string bytes = test_support::read_file(user + "/Brakmoor/demos/default.qzdemo");
        // Two header lines, then four lines for each rider.
        size_t at = 0;
        for (int line = 0; line < 2 + 4 * riders; line++) {
            at = bytes.find('\n', at);
            if (at == std::string::npos)
                return {};
            at++;
        }
        std::map<int, race_states> out;
        uint32_t last = 0;
        while (at + demo_chunk_header_bytes <= bytes.size()) {
            uint32_t length = u32_at(bytes, at) ^ last;
            int type = uint8_t(bytes[at + 8]);
            at += demo_chunk_header_bytes;
            if (at + length > bytes.size())
                break;
            if (type == demo_chunk_states)
                for (size_t r = at; r + demo_record_bytes <= at + length; r += demo_record_bytes) {
                    int ordinal = uint8_t(bytes[r]);
                    int tick = int(u32_at(bytes, r + 1));
                    race_states& states = out[tick];
                    states.resize(riders);
                    if (ordinal < riders)
                        memcpy(states[size_t(ordinal)].data(), bytes.data() + r + 5, bike_state_bytes);
                }
            at += length;
            last = length;
        }
        return out;
    }

    std::string user;
};

TEST_F(ShippedReplay, PlaybackGivesBackEveryRecordedStateAndSeekingLandsOnTheSame)
{
    // Recording: eight auto pilot riders.
    int kinds[rider_slot_count] = {};
    for (int s = 0; s < riders; s++)
        kinds[s] = 2;
    reset_race(kinds, 0, 0, 0, 3, 0);
    ASSERT_STREQ(track_name, "rabbithill");
    ASSERT_GT(gate_count, 0);
    std::filesystem::create_directories(user + "/Brakmoor/rabbithill");
    test_support::write_file(user + "/Brakmoor/rabbithill/lines_novice", straight_lines());
    race_clock = 0;
    reset_race(kinds, 0, 1, 0, 3, 0);
    ASSERT_TRUE(track_has_lines());
    ASSERT_NE(demo_record_stream, nullptr);
    std::vector<std::string> models, numbers, graphics;
    for (int s = 0; s < riders; s++) {
        ASSERT_NE(slot_bike[s], nullptr);
        ASSERT_EQ(slot_control[s], 2);
        models.emplace_back(bike_model_name(slot_bike[s]));
        numbers.emplace_back(bike_number(slot_bike[s]));
        graphics.emplace_back(bike_texture_name(slot_bike[s]) ? bike_texture_name(slot_bike[s]) : "");
    }
    int start_tick = race_start_tick;
    std::map<int, race_states> live; // the bikes as the recording sampled them
    live[0] = pack_riders();
    // The riders leave the grid: the recording is of a race, not of bikes
    // standing still.
    double start_x = dBodyGetPosition(bike_frame_body(slot_bike[0]))[0];
    double start_z = dBodyGetPosition(bike_frame_body(slot_bike[0]))[2];
    while (race_clock < race_ticks) {
        // Ten seconds after the drop one rider is thrown 40 ft up: the hard
        // landing parts rider and bike, and the recording holds a crash and
        // the rider put back on the bike seconds later.
        if (race_clock == race_start_tick + 10 * 128)
            throw_up(slot_bike[3]);
        race_tick();
        if (race_clock % 4 == 0)
            live[race_clock] = pack_riders();
    }
    double moved = std::hypot(dBodyGetPosition(bike_frame_body(slot_bike[0]))[0] - start_x,
        dBodyGetPosition(bike_frame_body(slot_bike[0]))[2] - start_z);
    EXPECT_GT(moved, 100.0) << "the leader of the grid rode away";
    int crashes = 0;
    for (const auto& [tick, states] : live)
        for (const state_bytes& st : states)
            crashes += (st[control_at] & 7) == crashed_gear;
    printf("%d crashed states recorded\n", crashes);
    EXPECT_GT(crashes, 0);
    // The thrown rider is put back on the bike: a crashed state of its own
    // followed by one back on the bike (it may well come off again later).
    bool thrown = false, remounted = false;
    for (const auto& [tick, states] : live) {
        bool down = (states[3][control_at] & 7) == crashed_gear;
        remounted = remounted || (thrown && !down);
        thrown = thrown || down;
    }
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(remounted) << "back on the bike after the throw";
    demo_record_stop();

    std::map<int, race_states> recorded = read_recording();
    ASSERT_EQ(recorded.size(), live.size());
    for (const auto& [tick, states] : live)
        ASSERT_EQ(first_difference(recorded[tick], states, true), "") << "tick " << tick; // the file holds what was sampled

    // Playback: every slot empty, so the demo's riders take slots 0..7.
    for (int& k : kinds)
        k = 0;
    race_clock = 777;
    reset_race(kinds, 1, 0, 0, 1, 0);
    ASSERT_STREQ(track_name, "rabbithill");
    ASSERT_NE(demo_playback_stream, nullptr);
    EXPECT_EQ(race_clock, 0);
    EXPECT_EQ(race_start_tick, start_tick);
    EXPECT_EQ(race_laps, 3);
    EXPECT_EQ(viewed_slot, 0);
    for (int s = 0; s < riders; s++) {
        ASSERT_NE(slot_bike[s], nullptr);
        EXPECT_EQ(slot_control[s], 1);
        EXPECT_EQ(models[size_t(s)], bike_model_name(slot_bike[s]));
        EXPECT_EQ(numbers[size_t(s)], bike_number(slot_bike[s]));
        EXPECT_EQ(graphics[size_t(s)], bike_texture_name(slot_bike[s]) ? bike_texture_name(slot_bike[s]) : "");
    }
    EXPECT_EQ(slot_bike[riders], nullptr);

    // Straight playback: in the tick that ends at clock t the riders come
    // to stand where the recording had them at tick t, as the live riders
    // did in the tick that turned the live clock to t.
    std::map<int, race_states> played;
    std::vector<int> worst(std::size(fields), 0);
    std::vector<long> off_by_one(std::size(fields), 0);
    int compared = 0, dab_late = 0;
    // The foot: where the recording has a rider's foot down the played
    // rider's is down too, and a played foot is down only within
    // dab_lag_ticks of a recorded snapshot with the foot down (or crashed,
    // which brings it down too). How far it is down is the played bike's
    // own, built up as it is played, so no more than that can be asked.
    auto foot_fault = [&](const race_states& now, int t) -> std::string {
        auto at = recorded.find(t);
        for (int s = 0; s < riders; s++) {
            bool down = now[size_t(s)][control_at] & dab_bit;
            if (at != recorded.end() && (at->second[size_t(s)][control_at] & dab_bit) && !down)
                return "rider " + std::to_string(s) + ": the foot is up";
            if (!down)
                continue;
            bool near = false;
            for (auto it = recorded.upper_bound(t); it != recorded.begin() && !near;) {
                --it;
                if (t - it->first > dab_lag_ticks)
                    break;
                int c = it->second[size_t(s)][control_at];
                near = (c & dab_bit) || (c & 7) == crashed_gear;
            }
            if (!near)
                return "rider " + std::to_string(s) + ": the foot is down";
            if (at != recorded.end() && !(at->second[size_t(s)][control_at] & dab_bit))
                dab_late++;
        }
        return "";
    };
    while (race_clock < race_ticks) {
        race_tick();
        int t = race_clock;
        race_states now = pack_riders();
        played[t] = now;
        ASSERT_EQ(foot_fault(now, t), "") << "tick " << t;
        auto r = recorded.find(t);
        if (r == recorded.end())
            continue;
        compared++;
        for (int s = 0; s < riders; s++)
            for (size_t f = 0; f < std::size(fields); f++) {
                int d = steps_apart(now[size_t(s)].data(), r->second[size_t(s)].data(), fields[f]);
                worst[f] = std::max(worst[f], d);
                off_by_one[f] += d > 0;
                ASSERT_LE(d, fields[f].tolerance)
                    << fields[f].name << " of rider " << s << " at tick " << t << ": played "
                    << field_value(now[size_t(s)].data(), fields[f]) << ", recorded "
                    << field_value(r->second[size_t(s)].data(), fields[f]);
            }
    }
    EXPECT_EQ(compared, int(recorded.size()) - 1); // every recorded tick after the first
    printf("%d recorded ticks of %d riders compared; the foot still down in %d\n", compared, riders, dab_late);
    for (size_t f = 0; f < std::size(fields); f++)
        if (worst[f])
            printf("%-12s at most %d step(s) off, in %ld of %d states\n", fields[f].name, worst[f],
                off_by_one[f], compared * riders);

    // Back ten seconds, twice: the tick at 10 s less one is replayed (the
    // clock then stands at 10 s back), and playing on from there gives the
    // same ticks as the first time. The
    // foot carries over from the moment left behind and is lifted within
    // the lag; only then does it keep to its rule again.
    for (int jump = 0; jump < 2; jump++) {
        int back = race_clock - 10 * 128 - 1;
        demo_seek(-10.0f);
        ASSERT_EQ(race_clock, back + 1);
        EXPECT_EQ(first_difference(pack_riders(), played[race_clock], false), "") << "tick " << race_clock;
        while (race_clock < back + 1 + 100) {
            race_tick();
            int t = race_clock;
            ASSERT_EQ(first_difference(pack_riders(), played[t], false), "") << "tick " << t;
            if (t > back + dab_lag_ticks) {
                ASSERT_EQ(foot_fault(pack_riders(), t), "") << "tick " << t;
            }
        }
    }
    // Forward ten seconds runs the race through them.
    int from = race_clock;
    demo_seek(10.0f);
    ASSERT_EQ(race_clock, from + 10 * 128);
    EXPECT_EQ(first_difference(pack_riders(), played[race_clock], false), "") << "tick " << race_clock;
    while (race_clock < race_ticks) {
        race_tick();
        int t = race_clock;
        ASSERT_EQ(first_difference(pack_riders(), played[t], false), "") << "tick " << t;
        ASSERT_EQ(foot_fault(pack_riders(), t), "") << "tick " << t;
    }
}

} // namespace

namespace {

void put_front_wheel_at_gate(bike* b, int sequence_position)
{
    int g = gate_sequence[sequence_position];
    if (g >= gate_flag)
        g -= gate_flag;
    const timing_gate& gate = gate_records[g];
    const dReal* p = dBodyGetPosition(b->front_wheel);
    // Just past the gate's line, on the side it is ridden through to.
    bike_move(b, gate.x + gate.nx - float(p[0]), 0.0f, gate.z + gate.nz - float(p[2]));
}

// A time trial on Rabbit Hill: the player's first lap line swaps in the lap
// just ridden as the ghost, with its own engine sound, and records the next.
TEST_F(ShippedReplay, TheFirstLapOfATimeTrialBecomesTheGhostWithItsEngineSound)
{
    reset_race(nullptr, 0, 1, 0, 1, 0);
    ASSERT_STREQ(track_name, "rabbithill");
    ASSERT_EQ(time_trial_mode, 1);
    bike* player = slot_bike[0];
    ASSERT_NE(player, nullptr);
    ASSERT_GE(first_lap_length, 2);
    EXPECT_EQ(bike_gates_passed(player), first_lap_length - 2);
    EXPECT_EQ(demo_record_stream, nullptr); // the attempt is recorded from the first lap line on
    ASSERT_TRUE(test_support::file_exists(user + "/Brakmoor/rabbithill/lastlap.qzdemo"));

    // A demo chosen to be played before (three riders of another race)
    // is not the time trial's ghost.
    std::string other = user + "/Brakmoor/demos/other.qzdemo";
    std::filesystem::create_directories(user + "/Brakmoor/demos");
    std::string riders_text;
    for (int r = 0; r < 3; r++)
        riders_text += "ew125||||\n" + std::to_string(r) + "\nSomeone\n\n";
    test_support::write_file(other, "QZ06 3 0 3 1800\nrabbithill\n" + riders_text);
    demo_play_path = other.c_str();

    slot_engine_sound[1] = engine_sound{};
    put_front_wheel_at_gate(player, first_lap_length - 2);
    race_tick();
    ASSERT_EQ(bike_gates_passed(player), first_lap_length - 1);
    EXPECT_EQ(slot_bike[1], nullptr);
    put_front_wheel_at_gate(player, first_lap_length - 1);
    race_tick();

    // No fastest lap yet: the lap just ridden becomes it and plays as the
    // ghost in slot 1, history-driven, with an engine sound of its class.
    EXPECT_TRUE(test_support::file_exists(user + "/Brakmoor/rabbithill/fastlap.qzdemo"));
    ASSERT_NE(demo_playback_stream, nullptr);
    EXPECT_EQ(demo_rider_count, 1);
    ASSERT_NE(slot_bike[1], nullptr);
    EXPECT_EQ(slot_control[1], 1);
    EXPECT_EQ(demo_rider_info[0].slot, 1);
    EXPECT_STREQ(bike_model_name(slot_bike[1]), bike_model_name(player));
    EXPECT_NE(slot_engine_sound[1].table, nullptr);
    EXPECT_FLOAT_EQ(slot_engine_sound[1].volume_factor, 1.0f);
    EXPECT_EQ(slot_bike[2], nullptr);
    EXPECT_NE(demo_record_stream, nullptr); // the next lap is being recorded
    demo_play_path = nullptr;
}

} // namespace
