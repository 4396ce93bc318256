// A bike's progress through the race's gate sequence: the gate times, laps
// and lap times, the finish, and the count of real gates that numbers the
// auto pilot's segments.
//
// Position p < first_lap_length is entry p of the first-lap part; later
// positions repeat the normal-lap part. Lap 1 ends at position
// first_lap_length - 1, lap k at first_lap_length + (k - 1) normal_lap_length - 1.

#include "sim/sim.h"

#include "files/files.h"
#include "track/track.h"

#include <algorithm>
#include <vector>

namespace {

// More gate positions than any race has: 256 laps of the longest sequence.
constexpr int gate_position_limit = 256 * 256;

// The last position of lap k (k >= 1).
int lap_end_position(int k)
{
    return first_lap_length + (k - 1) * normal_lap_length - 1;
}

bool timed()
{
    return gate_count > 0 && normal_lap_length > 0;
}

// Passages at the 32-bit clock's tick 0xFFFFFFFF, which gate_times holds as
// -1 like a position not passed. Only a server's clock reaches that tick,
// for one tick of a race, so the list stays short; a server's reports could
// fill it, and past its bound such a passage reads as missed.
struct last_tick_passage {
    const bike* b;
    int position;
};
constexpr size_t last_tick_passage_limit = 4096;
std::vector<last_tick_passage> last_tick_passages;

} // namespace

int bike_gates_passed(const bike* b)
{
    return b->gates_passed;
}

int bike_gate_time(const bike* b, int position)
{
    if (position < 0 || position >= b->gate_times.count)
        return -1;
    return *grow_array_at<int>(&b->gate_times, position);
}

bool bike_gate_passed(const bike* b, int position)
{
    if (position < 0 || position >= b->gate_times.count)
        return false;
    if (*grow_array_at<int>(&b->gate_times, position) != -1)
        return true;
    for (const last_tick_passage& e : last_tick_passages)
        if (e.b == b && e.position == position)
            return true;
    return false;
}

void bike_set_gate_time(bike* b, int position, int tick)
{
    static const int not_passed = -1;
    // Positions come from the race server too: one far past any race would
    // have the array fill gigabytes with gaps.
    if (position >= gate_position_limit)
        return;
    // Positions filled anew (after a reset, a cut, or in a new bike at a
    // freed one's address) and the one stored hold no earlier passage.
    if (position >= 0 && !last_tick_passages.empty()) {
        int count = b->gate_times.count;
        std::erase_if(last_tick_passages,
            [&](const last_tick_passage& e) { return e.b == b && (e.position == position || e.position >= count); });
    }
    while (b->gate_times.count <= position)
        if (!grow_array_append(&b->gate_times, &not_passed))
            break;
    if (position >= 0 && position < b->gate_times.count)
        *grow_array_at<int>(&b->gate_times, position) = tick;
}

void bike_pass_gate(bike* b, int position, int tick)
{
    bike_set_gate_time(b, position, tick);
    if (tick == -1 && position >= 0 && position < b->gate_times.count &&
        last_tick_passages.size() < last_tick_passage_limit)
        last_tick_passages.push_back({b, position});
}

void bike_set_gates_passed(bike* b, int n)
{
    if (n < b->gates_passed)
        b->finished = 0;
    if (n < b->gate_times.count)
        b->gate_times.count = n < 0 ? 0 : n;
    b->gates_passed = n;
    b->incident = 0;
}

int bike_lap_and_gate(const bike* b)
{
    if (!timed() || b->gates_passed < first_lap_length)
        return 0;
    return (b->gates_passed - first_lap_length) / normal_lap_length + 1;
}

int bike_gate_in_lap(const bike* b)
{
    if (!timed())
        return 0;
    if (b->gates_passed < first_lap_length)
        return b->gates_passed;
    return (b->gates_passed - first_lap_length) % normal_lap_length + 1;
}

float bike_lap_time(const bike* b, int lap)
{
    if (!timed())
        return 0.0f;
    int done = bike_lap_and_gate(b);
    if (lap < 0)
        lap = done;
    if (lap <= 0 || lap > done)
        return 0.0f;
    int start = lap == 1 ? race_start_tick : bike_gate_time(b, lap_end_position(lap - 1));
    int end = bike_gate_time(b, lap_end_position(lap));
    if ((lap != 1 && !bike_gate_passed(b, lap_end_position(lap - 1))) || !bike_gate_passed(b, lap_end_position(lap)))
        return 0.0f;
    return float(tick_difference(end, start) * tick_length);
}

int bike_check_finished(bike* b)
{
    if (b->finished)
        return 1;
    if (!timed() || lineup_count <= 0)
        return 0;
    int final_position = race_final_laps == 0 ? 0 : lap_end_position(race_final_laps);
    int leader_slot = lineup[0].slot;
    if (leader_slot < 0 || leader_slot >= rider_slot_count || !slot_bike[leader_slot])
        return 0;
    const bike* leader = slot_bike[leader_slot];
    if (leader->gates_passed <= final_position)
        return 0;
    int leader_time = bike_gate_time(leader, final_position);
    if (!bike_gate_passed(leader, final_position))
        return 0;
    // Everyone finishes at the end of the lap they complete after the
    // leader's finish.
    int last_lap_end = 0;
    if (b->gates_passed >= first_lap_length)
        last_lap_end = lap_end_position((b->gates_passed - first_lap_length) / normal_lap_length + 1);
    int own_time = bike_gate_time(b, last_lap_end);
    if (bike_gate_passed(b, last_lap_end) && tick_difference(own_time, leader_time) >= 0) {
        b->finished = 1;
        return 1;
    }
    return 0;
}

int count_real_gates(int n)
{
    if (n <= 0 || !gate_sequence)
        return 0;
    int a = first_lap_length, lap = normal_lap_length;
    int count = 0;
    if (n < a) {
        for (int p = 0; p < n; p++)
            count += gate_sequence[p] < gate_flag;
        return count;
    }
    if (lap <= 0)
        return first_lap_segments;
    count = first_lap_segments + ((n - a) / lap) * normal_lap_segments;
    // The part of the current lap, position by position.
    for (int p = n - (n - a) % lap; p < n; p++)
        count += gate_sequence[a + (p - a) % lap] < gate_flag;
    return count;
}
