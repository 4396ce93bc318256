// A race on the shipped Rabbit Hill recorded and played back: at every
// recorded tick each rider stands where the recording put it, and seeking
// back and forward again lands on the same states as playing straight on.

#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "ai/ai.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int riders = 8;
constexpr int race_ticks = 45 * 128; // 45 s: the drop and half a minute of racing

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
// byte's gear, throttle and crash are carried as they are; its dab bit is
// checked on its own (below).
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
    {"control", control_at, 1, 0, false, 0xff & ~dab_bit},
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

// The next timing gate the bike is to pass, as (x, z).
bool next_gate(const bike* b, float* x, float* z)
{
    int laps = first_lap_length + normal_lap_length;
    if (!gate_records || !gate_sequence || normal_lap_length <= 0 || laps > gate_sequence_limit)
        return false;
    int k = bike_gates_passed(b);
    if (k >= laps)
        k = first_lap_length + (k - first_lap_length) % normal_lap_length;
    int g = gate_sequence[k];
    if (g >= gate_flag)
        g -= gate_flag;
    if (g < 0 || g >= gate_count)
        return false;
    *x = gate_records[g].x;
    *z = gate_records[g].z;
    return true;
}

// Without lines the auto pilot holds its riders at the start; then the
// test rides them itself, steering each for its next gate at its own
// throttle, held with the brakes on until the gate drops. They are still
// the auto pilot's slots, recorded as such.
void scripted_ride(int s)
{
    bike* b = slot_bike[s];
    if (race_clock <= race_start_tick + 64) {
        bike_set_throttle(b, 0);
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        bike_set_sit_dab(b, 1);
        return;
    }
    double t = (race_clock - race_start_tick) * double(tick_length);
    bike_set_automatic_shifting(b, 0);
    bike_set_gear(b, std::min(1 + int(t / 2.0), 4));
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    bike_set_sit_dab(b, 0);
    bike_set_clutch(b, float(std::min(1.0, t)));
    // Gently in the low gears, and with the wheelie cut-out on, so that
    // the bike does not loop over backwards.
    b->options = uint8_t(b->options | option_stop_wheelies_rising | option_stop_wheelies_front);
    bike_set_throttle(b, (t < 4.0 ? 0.4f : 0.7f) + 0.05f * float(s % 4));
    float gx, gz;
    if (!next_gate(b, &gx, &gz))
        return;
    // Forward is the frame's -z axis; a positive steer turns left.
    dVector3 ahead;
    dBodyVectorToWorld(bike_frame_body(b), 0, 0, -1, ahead);
    const dReal* p = dBodyGetPosition(bike_frame_body(b));
    double tx = gx - p[0], tz = gz - p[2];
    double error = std::atan2(ahead[2] * tx - ahead[0] * tz, ahead[0] * tx + ahead[2] * tz);
    bike_set_steer(b, float(std::clamp(0.3 * error, -0.15, 0.15)));
}

race_states pack_riders()
{
    race_states out(riders);
    for (int s = 0; s < riders; s++)
        bike_state_pack(slot_bike[s], out[size_t(s)].data());
    return out;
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
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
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
        for (bike*& b : slot_bike)
            if (b) {
                bike_free(b);
                b = nullptr;
            }
        free_track();
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        dCloseODE();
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
    reset_race(kinds, 0, 1, 0, 3, 0);
    ASSERT_STREQ(track_name, "rabbithill");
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
    bool scripted = !track_has_lines();
    if (scripted)
        for (int s = 0; s < riders; s++)
            slot_bike[s]->personality = 0;
    std::map<int, race_states> live; // the bikes as the recording sampled them
    live[0] = pack_riders();
    // The riders leave the grid: the recording is of a race, not of bikes
    // standing still.
    double start_x = dBodyGetPosition(bike_frame_body(slot_bike[0]))[0];
    double start_z = dBodyGetPosition(bike_frame_body(slot_bike[0]))[2];
    while (race_clock < race_ticks) {
        for (int s = 0; s < riders && scripted; s++)
            scripted_ride(s);
        race_tick();
        if (race_clock % 4 == 0)
            live[race_clock] = pack_riders();
    }
    double moved = std::hypot(dBodyGetPosition(bike_frame_body(slot_bike[0]))[0] - start_x,
        dBodyGetPosition(bike_frame_body(slot_bike[0]))[2] - start_z);
    EXPECT_GT(moved, scripted ? 20.0 : 100.0) << "the leader of the grid rode away";
    int crashes = 0;
    for (const auto& [tick, states] : live)
        for (const state_bytes& st : states)
            crashes += (st[control_at] & 7) == crashed_gear;
    printf("%s riders, %d crashed states recorded\n", scripted ? "scripted" : "auto pilot", crashes);
    demo_record_stop();

    std::map<int, race_states> recorded = read_recording();
    ASSERT_EQ(recorded.size(), live.size());
    for (const auto& [tick, states] : live)
        ASSERT_EQ(recorded[tick], states) << "tick " << tick; // the file holds what was sampled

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

    // Straight playback: in the tick that starts at clock t the riders are
    // placed at tick t.
    std::map<int, race_states> played;
    std::vector<int> worst(std::size(fields), 0);
    std::vector<long> off_by_one(std::size(fields), 0);
    int compared = 0, dab_late = 0;
    std::vector<int> last_dab(riders, -1000000);
    while (race_clock < race_ticks) {
        int t = race_clock;
        race_tick();
        race_states now = pack_riders();
        played[t] = now;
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
        for (int s = 0; s < riders; s++) {
            bool played_dab = now[size_t(s)][control_at] & dab_bit;
            bool recorded_dab = r->second[size_t(s)][control_at] & dab_bit;
            if (recorded_dab) {
                last_dab[size_t(s)] = t;
                ASSERT_TRUE(played_dab) << "rider " << s << " at tick " << t;
            } else if (played_dab) {
                dab_late++;
                ASSERT_LE(t - last_dab[size_t(s)], dab_lag_ticks) << "rider " << s << " at tick " << t;
            }
        }
    }
    EXPECT_EQ(compared, int(recorded.size()) - 1); // every recorded tick before the last
    printf("%d recorded ticks of %d riders compared; the foot still down in %d\n", compared, riders, dab_late);
    for (size_t f = 0; f < std::size(fields); f++)
        if (worst[f])
            printf("%-12s at most %d step(s) off, in %ld of %d states\n", fields[f].name, worst[f],
                off_by_one[f], compared * riders);

    // Back ten seconds, twice: the tick at 10 s less one is replayed, and
    // playing on from there gives the same ticks as the first time.
    for (int jump = 0; jump < 2; jump++) {
        int back = race_clock - 10 * 128 - 1;
        demo_seek(-10.0f);
        ASSERT_EQ(race_clock, back + 1);
        EXPECT_EQ(pack_riders(), played[back]) << "tick " << back;
        while (race_clock < back + 1 + 100) {
            int t = race_clock;
            race_tick();
            ASSERT_EQ(pack_riders(), played[t]) << "tick " << t;
        }
    }
    // Forward ten seconds runs the race through them.
    int from = race_clock;
    demo_seek(10.0f);
    ASSERT_EQ(race_clock, from + 10 * 128);
    EXPECT_EQ(pack_riders(), played[race_clock - 1]) << "tick " << race_clock - 1;
    while (race_clock < race_ticks) {
        int t = race_clock;
        race_tick();
        ASSERT_EQ(pack_riders(), played[t]) << "tick " << t;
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
}

} // namespace
