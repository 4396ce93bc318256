// Gate passage, finishing and line learning, once per tick after the bike
// step: the bike's gate times and gates passed (which the classification
// and everything timed build on), the finish, the recording of a human
// rider's path and its storing as a new line when it proves fast, and the
// crediting and charging of the lines auto pilot riders follow.

#include "ai/auto_pilot_local.h"


#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace auto_pilot;

namespace {

// How long after passing a gate the same gate can't count again: 4 s.
constexpr int same_gate_ticks = 512;

grow_array* recorder(bike* b, int parity)
{
    return (parity & 1) ? &b->recorder_odd : &b->recorder_even;
}

void empty_recorders(bike* b)
{
    b->recorder_even.count = 0;
    b->recorder_odd.count = 0;
}

int32_t add_capped(int32_t a, int32_t b)
{
    int64_t s = int64_t(a) + int64_t(b);
    return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : int32_t(s);
}

// Charges a failure to the line the bike was recorded on for a segment
// (its id slot is segment mod 4), clearing that id.
void charge_failure(bike* b, int segment)
{
    int32_t& id = b->last_line_ids[segment & 3];
    int32_t taken = id;
    id = 0;
    if (line_slot* slot = line_store_find(line_store_index(segment), taken))
        slot->failures = add_capped(slot->failures, 1);
}

void clear_line_ids(bike* b)
{
    for (int& id : b->last_line_ids)
        id = 0;
}

// The race position of the real gate before position p, or -1.
int previous_real_gate(int p)
{
    for (int q = p - 1; q >= 0; q--)
        if (is_real_gate(q))
            return q;
    return -1;
}

bool all_timed(const bike* b, int from, int to)
{
    for (int q = from < 0 ? 0 : from; q <= to; q++)
        if (!bike_gate_passed(b, q))
            return false;
    return true;
}

int time_at(const bike* b, int position)
{
    return position < 0 ? 0 : bike_gate_time(b, position);
}

// Whether a front wheel at this point is at the gate.
bool wheel_at_gate(const float wheel[3], const timing_gate* g)
{
    float dx = wheel[0] - g->x, dz = wheel[2] - g->z;
    return dx * dx + dz * dz <= g->radius * g->radius && dx * g->nx + dz * g->nz >= 0;
}

bool lap_end(int gates)
{
    int over = gates - first_lap_length;
    return normal_lap_length > 0 && over >= 0 && over % normal_lap_length == 0;
}

bool same_points(const line_slot* slot, const line_point* points, int n)
{
    if (slot->point_count != n || !slot->points)
        return false;
    for (int k = 0; k < n; k++) {
        const line_point& a = slot->points[k];
        const line_point& b = points[k];
        float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        if (std::fabs(a.speed - b.speed) > 0.0625f || dx * dx + dy * dy + dz * dz > 0.00390625f)
            return false;
    }
    return true;
}

// A human rider passing real gate position p, the very gate it was due at:
// the path it rode over the segment before last becomes a new line of that
// segment when it is new and fast enough.
void commit_line(bike* b, int p)
{
    int k = count_real_gates(p);
    int parity = (k - 1) & 1;
    grow_array* rec = recorder(b, parity);
    int cancel = b->recording_cancel & (1 << parity);
    auto clean_up = [&] {
        rec->count = 0;
        b->recording_cancel &= ~(1 << parity);
    };
    if (k == 0 || !line_store) {
        clean_up();
        return;
    }
    int r2 = p, r1 = previous_real_gate(r2), r0 = r1 >= 0 ? previous_real_gate(r1) : -1;
    if (!all_timed(b, r0, r2)) {
        clean_up();
        return;
    }
    int t0 = time_at(b, r0), t1 = time_at(b, r1), t2 = time_at(b, r2);
    int s = line_store_index(k - 1);
    int n = rec->count;
    int32_t segment_time = t1 - t0, pair_time = t2 - t0;
    const line_point* points = grow_array_at<line_point>(rec, 0);
    if (n == 0 || cancel) {
        if (debug_level > 0)
            tovl_log("auto pilot: %d canceled\n", s);
        clean_up();
        return;
    }
    line_slot* first = line_store_slot(s, 0);
    for (int j = 0; j < line_slots_per_segment; j++)
        if (same_points(&first[j], points, n)) {
            if (debug_level > 0)
                tovl_log("auto pilot: %d rejected (duplicate)\n", s);
            clean_up();
            return;
        }
    int j = 0;
    while (j < line_slots_per_segment && first[j].point_count > 0)
        j++;
    if (j == line_slots_per_segment)
        j = line_slot_to_evict(first);
    // Every slot holds a proven line that may not be replaced.
    if (j < 0) {
        clean_up();
        return;
    }
    line_slot* slot = &first[j];
    int32_t expected = slot->point_count > 0 ? line_slot_expected_time(slot) : 1250000;
    if (expected < (5 * pair_time) / 4) {
        if (debug_level > 0)
            tovl_log("auto pilot: %d rejected (too slow)\n", s);
        clean_up();
        return;
    }
    if (debug_level > 0) {
        double runs = slot->runs;
        tovl_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", s,
            slot->recorded_time * tick_length, slot->recorded_pair_time * tick_length, slot->runs, slot->failures,
            slot->runs > 0 ? slot->time_sum / runs * tick_length : 0.0,
            slot->runs > 0 ? slot->pair_time_sum / runs * tick_length : 0.0, segment_time * tick_length,
            pair_time * tick_length);
    }
    int32_t last_picked = slot->last_picked;
    line_slot_empty(slot);
    slot->points = static_cast<line_point*>(checked_malloc(size_t(n) * sizeof(line_point)));
    memcpy(slot->points, points, size_t(n) * sizeof(line_point));
    slot->point_count = n;
    slot->recorded_time = segment_time;
    slot->recorded_pair_time = pair_time;
    slot->line_id = ++line_id_counter;
    slot->last_picked = last_picked;
    clean_up();
}

// Whether an auto pilot bike passing a gate is still on its line: near it
// and not faster than it was recorded.
bool on_line(const bike* b)
{
    if (line_count(b) == 0)
        return false;
    int i = int(auto_pilot_line_index(b));
    const line_point& a = line_clamped(b, i - 1);
    const line_point& c = line_clamped(b, i);
    float frame[3], v[3];
    body_position(b->frame, frame);
    body_velocity(b->frame, v);
    float u[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    float d[3] = {frame[0] - a.x, frame[1] - a.y, frame[2] - a.z};
    float uu = dot3(u, u);
    float dd = dot3(d, d);
    float perpendicular2 = uu > 0 ? dd - dot3(d, u) * dot3(d, u) / uu : dd;
    if (perpendicular2 > 16)
        return false;
    float s = length3(v) * 0.9375f;
    return s <= std::fabs(a.speed) && s <= std::fabs(c.speed);
}

// An auto pilot bike passing real gate position p: the line it rode over
// the segment before last is credited with the timed run, or the line it
// leaves is charged when it wasn't on it.
void account_run(bike* b, int p)
{
    int k = count_real_gates(p);
    if (k == 0 || !line_store)
        return;
    if (!on_line(b)) {
        charge_failure(b, k);
        clear_line_ids(b);
        return;
    }
    int r2 = p, r1 = previous_real_gate(r2), r0 = r1 >= 0 ? previous_real_gate(r1) : -1;
    for (int q = r0 + 1; q <= r1; q++)
        if (!bike_gate_passed(b, q)) {
            // A gate of the segment was missed: its line failed.
            charge_failure(b, count_real_gates(q));
            clear_line_ids(b);
            return;
        }
    if (!all_timed(b, r0, r2))
        return;
    line_slot* slot = line_store_find(line_store_index(k - 1), b->last_line_ids[(k - 1) & 3]);
    if (!slot)
        return;
    int t0 = time_at(b, r0), t1 = time_at(b, r1), t2 = time_at(b, r2);
    slot->runs = add_capped(slot->runs, 1);
    if (t1 - t0 < slot->best_time)
        slot->best_time = t1 - t0;
    if (t2 - t0 < slot->best_pair_time)
        slot->best_pair_time = t2 - t0;
    slot->time_sum = add_capped(slot->time_sum, t1 - t0);
    slot->pair_time_sum = add_capped(slot->pair_time_sum, t2 - t0);
}

void record_point(bike* b)
{
    float p[3], v[3];
    body_position(b->frame, p);
    body_velocity(b->frame, v);
    float speed = length3(v);
    if (!(b->front_contact.depth > 0) && !(b->rear_contact.depth > 0))
        speed = -speed;
    line_point point = {p[0], p[1], p[2], speed, body_roll_angle(b->frame)};
    grow_array* rec = recorder(b, count_real_gates(b->gates_passed));
    if (rec->element_size == int(sizeof(line_point)))
        grow_array_append(rec, &point);
}

void count_crash(bike* b)
{
    b->incident = 2;
    if (b->personality == 0)
        return;
    charge_failure(b, count_real_gates(b->gates_passed));
    // A crash just after a gate is the previous line's doing too.
    int last = b->gates_passed - 1;
    int t = bike_gate_time(b, last);
    if (bike_gate_passed(b, last) && tick_difference(race_clock, t) < 128)
        charge_failure(b, count_real_gates(last));
    clear_line_ids(b);
}

// The position whose gate the front wheel is at this tick, or -1.
int detect_gate(const bike* b)
{
    int G = b->gates_passed;
    const int candidates[5] = {G - 3, G - 2, G, G + 1, G + 2};
    // On a lap of three gates or fewer a later position can be the very
    // gate just passed, whose ground the front wheel is still on.
    const timing_gate* last = gate_at_position(G - 1);
    int last_time = bike_gate_time(b, G - 1);
    bool leaving_last = last && bike_gate_passed(b, G - 1) && tick_difference(race_clock, last_time) < same_gate_ticks;
    // The front wheel's place, read once for every candidate.
    float wheel[3];
    body_position(b->front_wheel, wheel);
    bool missing = false;
    for (int p : candidates) {
        if (p < 0)
            continue;
        bool passed = bike_gate_passed(b, p);
        if (!passed)
            missing = true;
        const timing_gate* g = gate_at_position(p);
        if (g && wheel_at_gate(wheel, g)) {
            if (g == last && leaving_last)
                continue;
            if (p >= G || missing)
                return p;
            continue;
        }
        // The finish gate of a lap can't be skipped into the next lap.
        if (lap_end(p + 1) && !passed)
            return -1;
    }
    return -1;
}

bool race_decided(const bike* b)
{
    int final_position = race_final_laps == 0 ? 0 : first_lap_length - 1 + normal_lap_length * (race_final_laps - 1);
    if (lineup_count > 0) {
        int slot = lineup[0].slot;
        const bike* leader = slot >= 0 && slot < rider_slot_count ? slot_bike[slot] : nullptr;
        if (leader && leader->gates_passed > final_position)
            return true;
    }
    int laps = (b->gates_passed - first_lap_length) / normal_lap_length + 1;
    return laps >= race_final_laps;
}

// A finishing auto pilot bike rolls out over the rest of its line.
void slow_down(bike* b)
{
    int n = line_count(b);
    int i = int(auto_pilot_line_index(b));
    for (int j = i; j < n; j++)
        line_at(b, j)->speed *= (float(n - j) / float(n - i)) * 0.75f + 0.25f;
}

} // namespace

int auto_pilot_learn_is_own(const bike* b)
{
    if (gate_count <= 0 || b->finished)
        return 1;
    // A crash is charged to the line store.
    if (b->incident == 1)
        return 0;
    // The bike's step notes a rider still standing 2 s after the drop (under
    // 5 ft/s) as a crash: taken with room to spare.
    if (b->incident == 0 && b->frame && tick_difference(race_clock, race_start_tick) >= 2 * 128 - 1) {
        float v[3];
        body_velocity(b->frame, v);
        if (!(length3(v) >= 6.0f))
            return 0;
    }
    if (!b->front_wheel || !gate_sequence)
        return 1;
    // A gate passed: the line store, the finish, the classification. What
    // the test reads (the front wheel's place, the gate times) stays as it
    // is through the bike's update and step.
    return detect_gate(b) < 0;
}

void auto_pilot_learn(bike* b)
{
    if (gate_count <= 0 || b->finished)
        return;
    if (race_clock % 32 == 0 && b->personality == 0 && b->frame)
        record_point(b);
    if (b->incident == 1)
        count_crash(b);
    if (!b->front_wheel || !gate_sequence)
        return;

    int G = b->gates_passed;
    int p = detect_gate(b);
    if (p < 0)
        return;
    if (b->incident != 0)
        b->recording_cancel |= 1 << (count_real_gates(G) & 1);
    b->gates_passed = p;
    bike_pass_gate(b, p, race_clock);
    if (is_real_gate(p)) {
        if (b->personality == 0) {
            if (p == G)
                commit_line(b, p);
            else
                empty_recorders(b);
        } else {
            account_run(b, p);
            empty_recorders(b);
        }
    }
    b->gates_passed = p + 1;
    if (lap_end(b->gates_passed) && !b->finished && race_decided(b)) {
        b->finished = 1;
        if (b->personality != 0)
            slow_down(b);
    }
    update_classification();
    b->incident = 0;
}
