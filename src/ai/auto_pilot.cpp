// The auto pilot's riders and its per-tick routines, as far as the bike
// simulation calls them: the personalities, the riding tick, the learning
// tick and the look-ahead point.

#include "ai/ai.h"

#include "files/files.h"
#include "sim/sim.h"
#include "track/track.h"

const auto_pilot_personality_row auto_pilot_personality[auto_pilot_personality_count] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"cruiser", 0, 0, 1.0f, 0.2f, 0.4f},
    {"charger", 2, 1, 10.0f, 0.2f, 0.4f},
    {"sprinter", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

namespace {

// The option bits the auto pilot rides with: both wheelie stops, both
// antilocks and automatic shifting.
constexpr int auto_pilot_options = option_stop_wheelies_rising | option_stop_wheelies_front |
    option_front_antilock | option_rear_antilock | option_automatic_shifting;

// The gate at a position of the race's gate sequence, counted across laps.
const timing_gate* gate_at_position(int position)
{
    if (gate_count <= 0 || !gate_records || !gate_sequence || position < 0)
        return nullptr;
    int index = position;
    if (position >= first_lap_length) {
        if (normal_lap_length <= 0)
            return nullptr;
        index = first_lap_length + (position - first_lap_length) % normal_lap_length;
    }
    int gate = gate_sequence[index] % gate_flag;
    if (gate < 0 || gate >= gate_count)
        return nullptr;
    return &gate_records[gate];
}

// The store index of the segment a bike with n positions passed rides in.
int store_index(int n)
{
    int segment = count_real_gates(n);
    if (segment < first_lap_segments)
        return segment;
    if (normal_lap_segments <= 0)
        return -1;
    return first_lap_segments + (segment - first_lap_segments) % normal_lap_segments;
}

// The fastest stored line of a segment, null when it has none.
const line_slot* fastest_line(int index)
{
    if (!line_store || index < 0 || index >= first_lap_segments + normal_lap_segments)
        return nullptr;
    const line_slot* best = nullptr;
    for (int j = 0; j < line_slots_per_segment; j++) {
        const line_slot* slot = &line_store[index * line_slots_per_segment + j];
        if (slot->point_count > 0 && slot->points && (!best || slot->recorded_time < best->recorded_time))
            best = slot;
    }
    return best;
}

void point_of(const line_point& p, float out[3])
{
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

// Without a line or a gate: a point 20 ft ahead of the frame along its
// heading (the bike points toward its body's -z axis).
void point_ahead(const bike* b, float out[3])
{
    const dReal* p = dBodyGetPosition(b->frame);
    const dReal* r = dBodyGetRotation(b->frame);
    out[0] = float(p[0] - 20.0 * r[2]);
    out[1] = float(p[1] - 20.0 * r[6]);
    out[2] = float(p[2] - 20.0 * r[10]);
}

} // namespace

void auto_pilot_update(bike* b)
{
    if (b->personality == 0)
        return;
    // The auto pilot rides with every aid the bike has.
    b->options = uint8_t(b->options | auto_pilot_options);
}

void auto_pilot_learn(bike* b)
{
    if (gate_count <= 0 || b->finished)
        return;
    // A crash on the line being ridden is counted once.
    if (b->incident == 1)
        b->incident = 2;
}

void auto_pilot_target_point(const bike* b, float out[3], int depth)
{
    (void)depth;
    if (b->personality != 0) {
        if (b->line_target >= 0 && b->line_target < b->current_line.count) {
            point_of(*grow_array_at<line_point>(&b->current_line, b->line_target), out);
            return;
        }
    } else if (const line_slot* line = fastest_line(store_index(b->gates_passed))) {
        // Four points past the point of the line nearest to the frame.
        const dReal* p = dBodyGetPosition(b->frame);
        int nearest = 0;
        double best = 0;
        for (int i = 0; i < line->point_count; i++) {
            double dx = line->points[i].x - p[0], dy = line->points[i].y - p[1], dz = line->points[i].z - p[2];
            double d = dx * dx + dy * dy + dz * dz;
            if (i == 0 || d < best) {
                best = d;
                nearest = i;
            }
        }
        int ahead = nearest + 4 < line->point_count ? nearest + 4 : line->point_count - 1;
        point_of(line->points[ahead], out);
        return;
    }
    if (const timing_gate* g = gate_at_position(b->gates_passed)) {
        out[0] = g->x;
        out[1] = g->y;
        out[2] = g->z;
        return;
    }
    point_ahead(b, out);
}
