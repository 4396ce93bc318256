// The timing_gates file: start gate pieces and their statues, gate rows, the
// two lap sequences, the line store, and writing it all back.

#include "content_fixture.h"

#include "ai/ai.h"
#include "sim/sim.h"

#include <cmath>
#include <vector>

namespace {

using track_test::console_has;
using track_test::ContentTest;

using TimingGates = ContentTest;

// Relies on gate_sequence holding the first lap's entries followed directly by the normal lap's.
// Call it only after a read that kept its gates, since a rejected file leaves gate_sequence null.
std::vector<int> sequence()
{
    return std::vector<int>(gate_sequence, gate_sequence + first_lap_length + normal_lap_length);
}

// A row is radius, position, direction. The text stops before the laps so that a test can append
// its own. Gate 1 alone has radius 25.5, height 2 and direction 0 0 1, so a check on it can't pass
// with a neighbour's values.
const char* const three_gates = "checkpoints:\n"
                                "20 [ 100 0 50 ] [ 1 0 0 ]\n"
                                "25.5 [ 300 2 50 ] [ 0 0 1 ]\n"
                                "20 [ 300 0 250 ] [ -1 0 0 ]\n";

TEST_F(TimingGates, FileWithoutAStartGate)
{
    write("timing_gates", std::string(three_gates) + "firstlap:\n0 1 2\nnormallap:\n0 1 2\n");
    read_timing_gates(at("timing_gates").c_str());
    ASSERT_EQ(gate_count, 3);
    EXPECT_EQ(start_gate_piece_count, 0);
    EXPECT_FLOAT_EQ(gate_records[1].radius, 25.5f);
    EXPECT_FLOAT_EQ(gate_records[1].x, 300.0f);
    EXPECT_FLOAT_EQ(gate_records[1].y, 2.0f);
    EXPECT_FLOAT_EQ(gate_records[1].nz, 1.0f);
    EXPECT_EQ(gate_records[1].next_flag, 0);
    EXPECT_EQ(first_lap_length, 3);
    EXPECT_EQ(normal_lap_length, 3);
    EXPECT_EQ(sequence(), (std::vector<int>{0, 1, 2, 0, 1, 2}));
}

TEST_F(TimingGates, EntriesAreClampedIntoTheGateList)
{
    // Entries from 100000 up are flag gates, and the gate number is the remainder after 100000. It
    // is clamped to 0..2 and the flag put back: -5 gives 0, 7 gives 2, 100007 gives 100002, and
    // 200001 has remainder 1 and gives 100001.
    write("timing_gates", std::string(three_gates) + "firstlap:\n-5 7 100007 200001 1\nnormallap:\n2 100000\n");
    read_timing_gates(at("timing_gates").c_str());
    ASSERT_EQ(gate_count, 3);
    EXPECT_EQ(sequence(), (std::vector<int>{0, 2, 100002, 100001, 1, 2, 100000}));
    // Flag gates don't count as segments. The first lap 0, 2, 100002, 100001, 1 has three plain
    // gates, and the normal lap 2, 100000 has one.
    EXPECT_EQ(first_lap_segments, 3);
    EXPECT_EQ(normal_lap_segments, 1);
}

TEST_F(TimingGates, InvalidTimingLeavesTheTrackUntimed)
{
    const std::string cases[] = {
        std::string(three_gates) + "firstlap:\n100000 100001\nnormallap:\n0 1\n", // only flag gates
        std::string(three_gates) + "firstlap:\n0 1\n",                             // no normal lap
        std::string(three_gates) + "normallap:\n0 1\n",                            // no first lap
        "checkpoints:\nfirstlap:\n0\nnormallap:\n0\n",                              // no gates
        "gates:\n" + std::string(three_gates),                                       // not a timing file
        "",
    };
    // The cases share one file name and run one after another, so a read also has to come out
    // empty right after another rejected one.
    for (const std::string& text : cases) {
        write("timing_gates", text);
        read_timing_gates(at("timing_gates").c_str());
        // A rejected file leaves null pointers as well as zero counts; no half-built gate list or
        // line store remains.
        EXPECT_EQ(gate_count, 0) << text;
        EXPECT_EQ(gate_records, nullptr) << text;
        EXPECT_EQ(gate_sequence, nullptr) << text;
        EXPECT_EQ(first_lap_segments + normal_lap_segments, 0) << text;
        EXPECT_EQ(line_store, nullptr) << text;
    }
    // Too many rows for the list: what follows the 256th is not a keyword.
    std::string many = "checkpoints:\n";
    for (int k = 0; k < 300; k++)
        many += "10 [ 1 0 1 ] [ 1 0 0 ]\n";
    write("timing_gates", many + "firstlap:\n0\nnormallap:\n0\n");
    read_timing_gates(at("timing_gates").c_str());
    // An overlong list is dropped whole, not cut to its first 256 gates.
    EXPECT_EQ(gate_count, 0);
}

TEST_F(TimingGates, LineStoreHasAnEmptySetOfSlotsPerSegment)
{
    // A value other than zero, so that the check below shows the read itself resets the counter.
    line_id_counter = 99;
    // Three plain gates in the first lap and four in the normal lap make seven segments; 100001
    // and 100000 add none.
    write("timing_gates", std::string(three_gates) + "firstlap:\n0 1 100001 2\nnormallap:\n0 1 2 100000 0\n");
    read_timing_gates(at("timing_gates").c_str());
    ASSERT_EQ(first_lap_segments, 3);
    ASSERT_EQ(normal_lap_segments, 4);
    ASSERT_NE(line_store, nullptr);
    ASSERT_NE(line_plan, nullptr);
    EXPECT_EQ(line_id_counter, 0);
    // Slots for both laps lie in one array, line_slots_per_segment of them for each of the 3 + 4
    // segments.
    for (int k = 0; k < 7 * line_slots_per_segment; k++) {
        const line_slot& s = line_store[k];
        ASSERT_EQ(s.points, nullptr);
        ASSERT_EQ(s.point_count, 0);
        // An empty slot has line_time_none in its four time fields, not 0, while its counters and
        // sums start at 0.
        ASSERT_EQ(s.recorded_time, line_time_none);
        ASSERT_EQ(s.recorded_pair_time, line_time_none);
        ASSERT_EQ(s.best_time, line_time_none);
        ASSERT_EQ(s.best_pair_time, line_time_none);
        ASSERT_EQ(s.runs + s.failures + s.time_sum + s.pair_time_sum + s.last_picked + s.line_id, 0);
    }
    // The plan has three entries per segment, so 21 here.
    for (int k = 0; k < 7 * 3; k++)
        ASSERT_EQ(line_plan[k], 0);
}

TEST_F(TimingGates, StartGatePiecesGetStatuesBehindTheirPivots)
{
    // On this terrain the height is half of x, so a height taken at the pivot would differ from
    // one taken where the statue stands.
    slope();
    write("timing_gates", "startinggate:\n[ 300 1 150 ] 4\n[ 310 0 150 ] 0.5 " + at("gate.vx") + " " +
                              at("gate.png") + " null\n" + three_gates + "firstlap:\n0 1 2\nnormallap:\n0 1 2\n");
    // Messages of earlier reads would otherwise satisfy the console check below.
    message_ring_clear();
    read_timing_gates(at("timing_gates").c_str());
    ASSERT_EQ(start_gate_piece_count, 2);
    EXPECT_EQ(gate_count, 3);
    const start_gate_piece& p = start_gate_pieces[0];
    // An angle of 4 is more than half a turn, so it is stored one full turn lower, about -2.283.
    float yaw = 4.0f - 2.0f * float(M_PI);
    EXPECT_NEAR(p.yaw, yaw, 1e-5f);
    EXPECT_FLOAT_EQ(p.pivot[0], 300.0f);
    ASSERT_EQ(p.statue, 0);
    const statue& s = *grow_array_at<statue>(&statue_list, 0);
    // The statue stands 3 units behind the pivot along the yaw: x is about 300 + 2.27 = 302.27 and
    // z about 150 + 1.96 = 151.96. Its height is the ground there plus the pivot's 1, about 151.14
    // + 1 = 152.14.
    EXPECT_NEAR(s.x, 300.0f - 3.0f * std::sin(yaw), 1e-3f);
    EXPECT_NEAR(s.z, 150.0f - 3.0f * std::cos(yaw), 1e-3f);
    EXPECT_NEAR(s.y, 0.5f * s.x + 1.0f, 1e-3f);
    // A piece line without names gets the default ones. The shape name stays set although its file
    // is missing, which costs only a warning.
    EXPECT_STREQ(s.model_file, "@startgate.vx");
    EXPECT_STREQ(s.texture_file, "@startgate.ppm");
    EXPECT_STREQ(s.shape_file, "@startgate.shp");
    EXPECT_TRUE(console_has("Warning: missing shape file @startgate.shp"));
    const statue& named = *grow_array_at<statue>(&statue_list, start_gate_pieces[1].statue);
    EXPECT_STREQ(named.model_file, at("gate.vx").c_str());
    // The word null means no shape at all, unlike a missing name, which brings in the default.
    EXPECT_EQ(named.shape_file, nullptr);
}

TEST_F(TimingGates, StartGateStaysWhenTheTimingIsBad)
{
    // The second piece has two coordinates instead of three, so it is not taken, and no laps
    // follow the gates. The valid first piece and its statue must outlast the rejected timing.
    write("timing_gates", "startinggate:\n[ 300 1 150 ] 0\n[ 1 2 ] 3\ncheckpoints:\n10 [ 1 0 1 ] [ 1 0 0 ]\n");
    read_timing_gates(at("timing_gates").c_str());
    EXPECT_EQ(start_gate_piece_count, 1);
    EXPECT_EQ(statue_list.count, 1);
    EXPECT_EQ(gate_count, 0);

    // A track without the file has no start gate.
    read_timing_gates(at("none").c_str());
    // The piece count of the previous read is cleared even though there is no file to open.
    EXPECT_EQ(start_gate_piece_count, 0);

    // At most 160 pieces: the 161st line is not the checkpoints line.
    std::string pieces = "startinggate:\n";
    for (int k = 0; k < 161; k++)
        pieces += "[ 1 0 1 ] 0\n";
    write("timing_gates", pieces + three_gates + "firstlap:\n0\nnormallap:\n0\n");
    read_timing_gates(at("timing_gates").c_str());
    EXPECT_EQ(start_gate_piece_count, start_gate_piece_limit);
    EXPECT_EQ(gate_count, 0);
}

TEST_F(TimingGates, UnsafeStartGateNamesAreNotOpened)
{
    write("timing_gates", "startinggate:\n[ 1 0 1 ] 0 /etc/model ../../x.png ../../y.shp\n" + std::string(three_gates) +
                              "firstlap:\n0\nnormallap:\n0\n");
    message_ring_clear();
    read_timing_gates(at("timing_gates").c_str());
    // Refused names don't drop the piece: its statue is still made, with null in place of the
    // names.
    ASSERT_EQ(start_gate_piece_count, 1);
    const statue& s = *grow_array_at<statue>(&statue_list, 0);
    EXPECT_EQ(s.model_file, nullptr);
    EXPECT_EQ(s.texture_file, nullptr);
    EXPECT_EQ(s.shape, nullptr);
    EXPECT_TRUE(console_has("unsafe file name"));
}

TEST_F(TimingGates, WrittenBackAndReadAgain)
{
    // The shape must really exist, because the check after the second read wants it loaded, not
    // just named.
    write("gate.shp", "1 0 2 0 1 1 3000 100\n");
    std::string text = "startinggate:\n[ 300 1 150 ] 0\n[ 310 0 150 ] 0.5 " + at("gate.vx") + " null " +
        at("gate.shp") + "\n" + three_gates + "firstlap:\n0 100001 2\nnormallap:\n0 1 2\n";
    write("timing_gates", text);
    read_timing_gates(at("timing_gates").c_str());
    ASSERT_EQ(gate_count, 3);
    ASSERT_EQ(save_timing_gates(), 1);
    // Numbers are written with six decimals and a lap entry is followed by a space, also the last
    // one. The first piece had no names and gets none, so the defaults don't leak into the file.
    // The second keeps null for its texture, which holds the shape name in third place.
    std::string expected = "startinggate:\n[300.000000 1.000000 150.000000] 0.000000\n"
                           "[310.000000 0.000000 150.000000] 0.500000 " +
        at("gate.vx") + " null " + at("gate.shp") +
        "\ncheckpoints:\n"
        "20.000000 [100.000000 0.000000 50.000000] [1.000000 0.000000 0.000000]\n"
        "25.500000 [300.000000 2.000000 50.000000] [0.000000 0.000000 1.000000]\n"
        "20.000000 [300.000000 0.000000 250.000000] [-1.000000 0.000000 0.000000]\n"
        "firstlap:\n0 100001 2 \nnormallap:\n0 1 2 \n";
    EXPECT_EQ(read("timing_gates"), expected);

    // Frees the first read's content, so that the counts below can come only from the file just
    // written.
    track_content_free();
    read_timing_gates(at("timing_gates").c_str());
    EXPECT_EQ(start_gate_piece_count, 2);
    EXPECT_EQ(gate_count, 3);
    EXPECT_EQ(sequence(), (std::vector<int>{0, 100001, 2, 0, 1, 2}));
    const statue& s = *grow_array_at<statue>(&statue_list, start_gate_pieces[1].statue);
    ASSERT_NE(s.shape, nullptr);
    EXPECT_EQ(s.texture_file, nullptr);

    // The save finds the track folder through track_name; without one it returns 0 and reports the
    // failure on the console.
    track_name = nullptr;
    message_ring_clear();
    EXPECT_EQ(save_timing_gates(), 0);
    EXPECT_TRUE(console_has("Can't write 'timing_gates'"));
}

} // namespace
