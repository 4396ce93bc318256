// The running order, the end of a race, gate-cutting penalties, the results
// file, and the tests of who is off course and who is a ghost.

#include "sim/sim.h"

#include "files/files.h"
#include "track/track.h"

#include <algorithm>
#include <cstring>
#include <ctime>

// Ranks the riders by gates passed and time, decides when the race is over and turns missed gates
// into penalties. update_classification drives it: it sorts lineup, settles the number of laps
// once time is up, waits until each rider is done, then fills, penalises and sorts
// final_classification and writes the results. The penalty and off-course tests compare a rider
// with the others listed in lineup, so they need it filled first. lineup_count serves both arrays.
// Ticks are compared through tick_difference where the clock may wrap.
lineup_row final_classification[rider_slot_count];

namespace {

// Completed laps, the first having its own length. With first 10 and normal 8, 9 gates give 0
// laps, 10 to 17 give 1 and 18 give 2. Without a normal lap length, one lap is the most there can
// be.
int laps_for(int gates)
{
    int f = first_lap_length, n = normal_lap_length;
    if (!gate_records || gate_count <= 0 || gates < f || n <= 0)
        return (n <= 0 && f > 0 && gates >= f) ? 1 : 0;
    return (gates - f) / n + 1;
}

// Takes a lap counted from 1 and gives the 0-based position of its last gate: with lengths 10 and
// 8, lap 1 ends at 9 and lap 2 at 17. lap_of_position counts laps from 0 instead, so position 10
// is in its lap 1.
int lap_end(int lap)
{
    return first_lap_length + normal_lap_length * (lap - 1) - 1;
}

int lap_of_position(int i)
{
    if (i < first_lap_length || normal_lap_length <= 0)
        return 0;
    return (i - first_lap_length) / normal_lap_length + 1;
}

void fill_rows(lineup_row* rows)
{
    int n = 0;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        const bike* b = slot_bike[slot];
        if (!b)
            continue;
        int gates = bike_gates_passed(b);
        // Empty slots are skipped, so a row's index is not its slot. A bike with no passage gets
        // tick 0.
        rows[n++] = {slot, gates, gates > 0 ? bike_gate_time(b, gates - 1) : 0};
    }
    lineup_count = n;
}

// A run of passages start+1..end-1 all timed and both ends usable.
bool online()
{
    return udp_socket != -1;
}

// Succeeds only when both ends are usable, time does not run backwards between them and no gate in
// between was missed. On failure *difference is left unwritten. A negative start stands for tick 0
// before the first gate.
bool run_ticks(const bike* b, int start, int end, int* difference)
{
    int a = start < 0 ? 0 : bike_gate_time(b, start);
    int c = bike_gate_time(b, end);
    // Online a passage may have any tick of the 32-bit clock; offline the
    // ticks count from 0 and a negative one is no passage.
    auto usable = [&](int position, int tick) {
        return online() ? position < 0 || bike_gate_passed(b, position) : tick >= 0;
    };
    if (!usable(start, a) || !usable(end, c) || tick_difference(c, a) < 0)
        return false;
    for (int p = start + 1; p < end; p++)
        if (!bike_gate_passed(b, p))
            return false;
    *difference = tick_difference(c, a);
    return true;
}

// The newest state of a history-driven slot: its tick, -1 when none.
int history_tick(int slot, int place)
{
    // The second modulo brings a negative place back into the ring: with a length of 8, place -1
    // gives -1 + 8 = 7.
    return slot_history[slot].ticks[(place % state_history_length + state_history_length) % state_history_length];
}

int newest_state_tick(int slot)
{
    return history_tick(slot, slot_history[slot].head);
}

bool rider_done(int row)
{
    int slot = lineup[row].slot;
    bike* b = slot_bike[slot];
    if (b && bike_check_finished(b))
        return true;
    auto online_rule = [&]() {
        if (slot == client_slot)
            return false;
        // Online, another rider whose last state is a second old or more counts as done, so one
        // who stops sending cannot hold up the end of the race.
        return tick_difference(race_clock, slot_state_tick[slot]) * tick_length >= 1.0;
    };
    switch (slot_control[slot]) {
    case 0:
        if (!online())
            return false;
        return race_slot == rider_slot_count || online_rule();
    case 1:
        if (online())
            return online_rule();
        {
            int t = newest_state_tick(slot);
            // A history-driven rider is done once the clock is more than 1280 ticks (10 s at 128 a
            // second) past its newest state, or when it has no state.
            return t < 0 || race_clock > t + 1280;
        }
    default:
        return online() && online_rule();
    }
}


// The best lap from lap 2 on, 0 when there is none.
int best_lap(const bike* b, int gates)
{
    int n = laps_for(gates);
    if (n <= 1)
        return 0;
    int best = 2;
    for (int j = 3; j <= n; j++) {
        // A lap time of 0 means no time, so any later lap replaces it. With laps 2 to 4 at 0, 61.2
        // and 60.8, best goes 2, 3, 4. Equal times keep the earlier lap.
        if (bike_lap_time(b, best) == 0.0f)
            best = j;
        else if (bike_lap_time(b, j) == 0.0f)
            continue;
        else if (bike_lap_time(b, best) > bike_lap_time(b, j))
            best = j;
    }
    return best;
}

void print_time(stream* s, int ms)
{
    stream_printf(s, "%3d:%02d.%03d", ms / 60000, (ms / 1000) % 60, ms % 1000);
}

} // namespace

// Ticks of penalty for the missed passages among a bike's first `gates`
// positions: after a run of missed gates, the field's usual time over the
// run plus one second against the time the bike took since its previous
// timed passage.
int cutting_penalty(const bike* b, int gates)
{
    int penalty = 0, prev = 0, missed = 0;
    for (int i = 0; i < gates; i++) {
        int tick = bike_gate_time(b, i);
        if (!bike_gate_passed(b, i)) {
            missed++;
            continue;
        }
        if (missed > 0) {
            // With gates 4 and 5 missed and 6 passed, the run is 3 to 6. If the field takes 600
            // ticks, e is 728; a rider who took 400 gets 328, one who took 800 gets nothing.
            // Misses after the last timed passage add nothing, as no passage closes the run.
            int e = expected_segment_time(i - missed - 1, i) + 128;
            if (e > tick_difference(tick, prev))
                penalty += e - tick_difference(tick, prev);
            missed = 0;
        }
        prev = tick;
    }
    return penalty;
}

int compare_classification(const void* a, const void* b)
{
    const lineup_row* x = static_cast<const lineup_row*>(a);
    const lineup_row* y = static_cast<const lineup_row*>(b);
    if (x->gates_passed != y->gates_passed)
        return y->gates_passed - x->gates_passed;
    // Ticks of one race, by their difference: a server's clock may pass
    // 2^31 or wrap during it.
    if (x->last_gate_tick != y->last_gate_tick)
        return tick_difference(x->last_gate_tick, y->last_gate_tick) < 0 ? -1 : 1;
    // The slot breaks ties, so no two rows compare equal and the order does not depend on
    // heap_sort, which does not keep equal items in place.
    return x->slot - y->slot;
}

int expected_segment_time(int start, int end)
{
    long long sum = 0;
    int riders = 0;
    int f = first_lap_length, n = normal_lap_length;
    for (int row = 0; row < lineup_count; row++) {
        int slot = lineup[row].slot;
        const bike* b = slot_bike[slot];
        if (!b)
            continue;
        if (slot_control[slot] == 0 && online() && race_slot == rider_slot_count)
            continue;
        int value = 0;
        bool has = false;
        if (start < f || n <= 0) {
            has = run_ticks(b, start, end, &value);
        } else {
            // Past the first lap, the same stretch is averaged over all the rider's laps. With
            // lengths 10 and 8, start 27 and end 29 give s = 11 and d = 2, so 11-13, 19-21 and
            // 27-29 are tried.
            int s = f + (start - f) % n, d = end - start;
            long long total = 0;
            int counted = 0;
            for (; s + d < bike_gates_passed(b); s += n) {
                int diff;
                if (run_ticks(b, s, s + d, &diff)) {
                    total += diff;
                    counted++;
                }
            }
            if (counted > 0 && total / counted >= 0) {
                value = int(total / counted);
                has = true;
            }
        }
        if (has) {
            // Each rider adds one average, so one with more laps weighs no more than the others.
            sum += value;
            riders++;
        }
    }
    // With nobody to compare with, the run is taken to last 60 seconds, given in ticks.
    return riders ? int(sum / riders) : int(60 / tick_length);
}

int segment_off_course(const bike* b, int n)
{
    // The rider's time runs from the latest passage among the three gates before n, or the race
    // start, to the first passage from n on, or the present moment if there is none.
    int t0 = race_start_tick;
    for (int p = n - 1; p >= std::max(n - 3, 0); p--) {
        int t = bike_gate_time(b, p);
        if (bike_gate_passed(b, p)) {
            t0 = t;
            break;
        }
    }
    int t1 = race_clock;
    for (int p = n; p < bike_gates_passed(b); p++) {
        int t = bike_gate_time(b, p);
        if (bike_gate_passed(b, p)) {
            t1 = t;
            break;
        }
    }
    // lineup is sorted by gates passed, so the first rider with both n - 1 and n timed decides,
    // and once one has not got past n those below have not either.
    for (int row = 0; row < lineup_count; row++) {
        int slot = lineup[row].slot;
        if (slot < 0 || slot >= rider_slot_count || !slot_bike[slot])
            continue;
        const bike* ref = slot_bike[slot];
        // The field has not got this far yet: nobody to compare with.
        if (bike_gates_passed(ref) <= n)
            return 0;
        int before = bike_gate_time(ref, n - 1);
        int at = bike_gate_time(ref, n);
        if (!bike_gate_passed(ref, n - 1) || !bike_gate_passed(ref, n))
            continue;
        float allowance = float(tick_difference(at, before) * tick_length * off_course_scale + off_course_bias);
        // Exact in doubles (ticks of 1/128 s): the same as comparing the two
        // times, and whole across the 32-bit clock.
        return allowance <= tick_difference(t1, t0) * tick_length;
    }
    return 0;
}

int rider_is_ghost(int slot)
{
    if (slot < 0 || slot >= rider_slot_count || !slot_bike[slot])
        return 1;
    if (online() && race_slot == rider_slot_count && slot_control[slot] == 0 && slot != viewed_slot)
        return 1;
    if (slot_control[slot] == 0 || slot_control[slot] == 2)
        return 0;
    int older, newer;
    if (!state_history_find(&slot_history[slot], race_clock, &older, &newer))
        return 1;
    // The states found must lie near the clock: an older one over 128 ticks ahead of it, or a
    // newer one over 128 behind, is too far off to place the bike.
    if (tick_difference(race_clock, history_tick(slot, older)) < -128 ||
        tick_difference(race_clock, history_tick(slot, newer)) > 128)
        return 1;
    if (client_slot == rider_slot_count || !slot_bike[client_slot])
        return 0;
    if (slot != client_slot && tick_difference(race_clock, slot_state_tick[slot]) * tick_length >= 1.0)
        return 1;
    if (lineup_count > 1 && tick_difference(race_clock, race_start_tick) * tick_length >= off_course_bias) {
        auto lost = [](const bike* b) {
            int g = bike_gates_passed(b);
            if (b->finished || g == 0)
                return true;
            // Tests the last three gates passed and the one being ridden to: with g = 5, n runs
            // from 2 to 5. Starting at 1 keeps n - 1 a valid position.
            for (int n = std::max(1, g - 3); n <= g; n++)
                if (segment_off_course(b, n))
                    return true;
            return false;
        };
        // The order matters: while the client's own rider is lost, the others stay solid, even
        // those who are lost too.
        if (lost(slot_bike[client_slot]))
            return 0;
        if (lost(slot_bike[slot]))
            return 1;
    }
    return 0;
}

int write_results(stream* s)
{
    stream_printf(s, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race_time_limit * tick_length, race_laps,
        track_name ? track_name : "", long(time(nullptr)));
    stream_printf(s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
        "Best Time");
    for (int row = 0; row < lineup_count; row++) {
        const lineup_row& r = final_classification[row];
        bike* b = slot_bike[r.slot];
        if (!b || !bike_check_finished(b))
            continue;
        stream_printf(s, "%4s | %12s | %4d | ", bike_number(b), bike_model_name(b), laps_for(r.gates_passed));
        // The row's last tick already holds the penalty left after laps were taken off, so this
        // total includes it. The gate times further down are the plain passages.
        float total = float((r.last_gate_tick - race_start_tick) * tick_length);
        print_time(s, int(total * 1000));
        // The best lap is the best of the laps ridden: a penalty that takes
        // laps off the row does not take away the laps' times.
        int best = best_lap(b, bike_gates_passed(b));
        stream_printf(s, " | %4d | ", best);
        print_time(s, int(bike_lap_time(b, best) * 1000));
        stream_puts(s, "\r\n");
    }
    for (int row = 0; row < lineup_count; row++) {
        const lineup_row& r = final_classification[row];
        bike* b = slot_bike[r.slot];
        if (!b || !bike_check_finished(b))
            continue;
        int gates = bike_gates_passed(b);
        stream_printf(s, "\r\n%d\r\n", gates);
        for (int i = 0; i < gates; i++) {
            int tick = bike_gate_time(b, i);
            if (!bike_gate_passed(b, i))
                stream_printf(s, "%8d", -1);
            else
                stream_printf(s, "%8.3f", tick_difference(tick, race_start_tick) * tick_length);
            // Each lap goes on its own line: a break follows its last gate or the rider's last
            // passage.
            bool same_lap = i + 1 < gates && lap_of_position(i + 1) == lap_of_position(i);
            stream_puts(s, same_lap ? " " : "\r\n");
        }
    }
    return 1;
}

void update_classification()
{
    if (race_over)
        return;
    fill_rows(lineup);
    heap_sort(lineup, lineup_count, sizeof(lineup_row), compare_classification);

    int leader_laps = lineup_count ? laps_for(lineup[0].gates_passed) : 0;
    // Set only once, when half the time has gone, to the lap the leader is then riding: after this
    // the equality no longer holds.
    if (race_half_lap == 1000000 && tick_difference(race_clock, race_start_tick) >= race_time_limit / 2)
        race_half_lap = leader_laps + 1;

    if (race_time_limit != 0 && tick_difference(race_clock, race_start_tick) >= race_time_limit) {
        // At least 1, because lap_end needs a lap counted from 1. The search starts a lap behind
        // the leader and moves forward.
        int o = std::clamp(leader_laps - 1, 1, std::max(race_final_laps, 1));
        // Bounded: each pass moves on by one lap and no rider has more laps
        // than passages.
        for (int pass = 0; pass < 100000; pass++) {
            int r = lap_end(o);
            int t = -1;
            bool found = false;
            // Finds the earliest finish of lap o by anyone, since today's leader need not have
            // been first then.
            for (int row = 0; row < lineup_count; row++) {
                const bike* b = slot_bike[lineup[row].slot];
                int tick = bike_gate_time(b, r);
                // A tick above 0, or online any passage.
                if ((tick > 0 || (online() && bike_gate_passed(b, r))) && (!found || tick_difference(tick, t) < 0)) {
                    t = tick;
                    found = true;
                }
            }
            if (!found)
                break;
            // With a limit of 7680 ticks and race_laps 2, lap 5 first ended at 7000 moves the
            // search on to lap 6; ended at 8000, that lap caps race_final_laps at 6 + 2 = 8.
            if (tick_difference(t, race_start_tick) < race_time_limit) {
                race_final_laps = std::max(race_final_laps, o + race_laps + 1);
                o++;
                continue;
            }
            race_final_laps = std::min(race_final_laps, o + race_laps);
            break;
        }
    }

    for (int row = 0; row < lineup_count; row++)
        if (!rider_done(row))
            return;

    fill_rows(final_classification);
    for (int row = 0; row < lineup_count; row++) {
        lineup_row& r = final_classification[row];
        const bike* b = slot_bike[r.slot];
        int penalty = cutting_penalty(b, r.gates_passed);
        int best = best_lap(b, r.gates_passed);
        if (best >= 2) {
            int lap_ticks = tick_difference(bike_gate_time(b, lap_end(best)), bike_gate_time(b, lap_end(best - 1)));
            // A penalty longer than the best lap costs whole laps: with a best of 6000 ticks,
            // 13000 takes off two laps and leaves 1000 to add to the time. A best of 2 or more
            // implies a normal lap length above 0, so every pass shortens the row.
            while (lap_ticks > 0 && penalty > lap_ticks && r.gates_passed > first_lap_length) {
                penalty -= lap_ticks;
                r.gates_passed -= normal_lap_length;
            }
        }
        r.last_gate_tick += penalty;
    }
    heap_sort(final_classification, lineup_count, sizeof(lineup_row), compare_classification);
    if (lineup_count > 0 && bike_check_finished(slot_bike[final_classification[0].slot])) {
        if (stream* s = stream_open("@results.txt", "wb")) {
            write_results(s);
            stream_close(s);
        }
    }
    // Set before the hook runs, so a call back into update_classification returns at once and the
    // final order stays as it is.
    race_over = 1;
    if (race_over_hook)
        race_over_hook();
}
