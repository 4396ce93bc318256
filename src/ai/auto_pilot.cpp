// The auto pilot's per-tick entry: the look-ahead target running along the
// current line, the start sequence at the gate, recovery riding for a rider
// that makes no progress, and the look-ahead point the assists of every
// bike use.

#include "ai/auto_pilot_local.h"

using namespace auto_pilot;

const auto_pilot_personality_row auto_pilot_personality[auto_pilot_personality_count] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"cruiser", 0, 0, 1.0f, 0.2f, 0.4f},
    {"charger", 2, 1, 10.0f, 0.2f, 0.4f},
    {"sprinter", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

void bike_set_autopilot_personality(bike* b, const char* name)
{
    forget_line_normals();
    for (int row = 1; row < auto_pilot_personality_count; row++)
        if (name && strcmp(auto_pilot_personality[row].name, name) == 0) {
            b->personality = row;
            return;
        }
    tovl_log("auto pilot personality '%s' not found\n", name ? name : "(null)");
    b->personality = 1;
}

namespace {

// The option bits the auto pilot rides with: both wheelie stops, both
// antilocks and automatic shifting.
constexpr int auto_pilot_options = option_stop_wheelies_rising | option_stop_wheelies_front |
    option_front_antilock | option_rear_antilock | option_automatic_shifting;

// Recovery riding runs while the count is above 0; 3 is its fresh start.
constexpr int recovery_start = 3;

float random_fraction()
{
    return float(random_next() & 0x7fffffffu) * (1.0f / 2147483648.0f);
}

bool target_in_line(const bike* b)
{
    return b->line_target >= 0 && b->line_target < line_count(b);
}

// The target runs ahead of the bike along the line, one point a tick, up to
// 60 ft (30 in recovery).
void advance_target(bike* b)
{
    if (!target_in_line(b))
        return;
    float frame[3], forward[3];
    body_position(b->frame, frame);
    bike_forward(b, forward);
    const line_point& t = *line_at(b, b->line_target);
    float dx = t.x - frame[0], dz = t.z - frame[2];
    float d2 = dx * dx + dz * dz;
    float r = b->line_mode == recovery_start ? 30.0f : 60.0f;
    if (d2 >= r * r)
        return;
    if (d2 > 16 && b->line_target > 0) {
        // Never advance onto a step that runs back against the bike.
        const line_point& p = *line_at(b, b->line_target - 1);
        float sx = t.x - p.x, sz = t.z - p.z;
        if (sx * sx + sz * sz > 1 && sx * forward[0] + sz * forward[2] < 0)
            return;
    }
    b->line_target++;
    // Never back before a later tick: the first pick puts it 30 s into the
    // race, so that a rider whose target ran ahead while it waited at the
    // gate isn't taken for stalled the moment it launches.
    if (b->line_timer < race_clock)
        b->line_timer = race_clock;
    if (b->line_target >= line_count(b)) {
        b->current_line.count = 0;
        b->line_target = 0;
    }
    if (b->line_mode > 0)
        b->line_mode--;
}

int launch_gear(const bike* b)
{
    return b->info.gear_ratios[1] > 0 ? 1 : 0;
}

// Held at the gate: the foot down, clutch out, both brakes on, first gear
// (or second when there is one) chosen by hand.
void hold_at_gate(bike* b, float throttle)
{
    bike_set_sit_dab(b, 1);
    bike_set_automatic_shifting(b, 0);
    bike_set_gear(b, launch_gear(b));
    bike_set_clutch(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    bike_set_steer(b, 0);
    bike_set_throttle(b, throttle * throttle_on(b));
}

// The start: engine blips at the gate, a short closed-throttle pause, the
// rider's reaction to the drop with the engine revving, and the launch.
// True while it has the bike this tick.
bool start_sequence(bike* b)
{
    float t = float(race_clock) * dt;
    float t0 = float(race_start_tick) * dt;
    const float t5 = 5.0f;
    if (t >= t0 + 5.0f)
        return false;
    float& r = b->start_reaction;
    if (r == 0.0f)
        r = float(random_next() & 0x7fffffffu) * (1.0f / 1073741824.0f);
    if (t < t5) {
        if (r < 0) {
            hold_at_gate(b, 1);
            if (t > -r)
                r = std::fmin(t + 2 + 0.5f * random_fraction(), t5);
        } else {
            hold_at_gate(b, 0);
            if (t > r)
                r = -(t + 0.25f + 0.5f * random_fraction());
        }
        return true;
    }
    if (r <= t5)
        r = t5 + 0.125f + 0.375f * random_fraction();
    if (r < t0) {
        if (t < r) {
            hold_at_gate(b, 0);
            return true;
        }
        const auto_pilot_personality_row& p = auto_pilot_personality[b->personality];
        r = t0 + p.reaction_min + (p.reaction_max - p.reaction_min) * random_fraction();
    }
    if (t < r) {
        hold_at_gate(b, 1);
        return true;
    }
    if (t < r + 2) {
        auto_pilot_launch(b, t - r);
        return true;
    }
    return false;
}

// The first take-off (two airborne points) from i within 20 points, or -1.
int take_off_after(const bike* b, int i)
{
    int end = i + 20 < line_count(b) ? i + 20 : line_count(b);
    for (int j = i; j < end - 1; j++)
        if (j >= 0 && line_at(b, j)->speed < 0 && line_at(b, j + 1)->speed < 0)
            return j;
    return -1;
}

// Riding slowly back onto the line, or, when that has not worked for 19 s,
// being dragged there.
void recovery_riding(bike* b)
{
    if (race_clock - b->line_timer > 40 * 128) {
        b->line_mode = recovery_start;
        // The clock's 32 bits, unsigned: online it may read negative.
        b->line_target = line_count(b) > 0 ? int(uint32_t(race_clock) % uint32_t(line_count(b))) : 0;
        b->line_timer = race_clock;
    }
    int i = int(auto_pilot_line_index(b));
    int j = take_off_after(b, i);
    const line_point& target = *line_at(b, b->line_target);

    if (race_clock - b->line_timer <= 19 * 128) {
        float v[3];
        body_velocity(b->frame, v);
        float s = length3(v);
        dVector3 local;
        dBodyGetPosRelPoint(b->frame, target.x, target.y, target.z, local);
        float x = float(local[0]), z = float(local[2]);
        bike_set_sit_dab(b, 0);
        float limit;
        if (s < 10) {
            limit = 1.0f / 6.0f;
            bike_set_sit_dab(b, 1);
        } else if (s <= 20) {
            limit = (((s - 10) * 0.1f * 2.0f / 3.0f) + 1.0f / 3.0f) * 0.5f;
        } else {
            limit = 0.5f;
        }
        float lean;
        if (std::fabs(x) <= -z)
            lean = clampf(0.5f * x / z, -limit, limit);
        else
            lean = x >= 0 ? -limit : limit;
        if (4 * std::fabs(x) > -z || (j >= 0 && j <= i + 8))
            b->line_mode = recovery_start;
        float roll = body_roll_angle(b->frame);
        float w[3];
        frame_spin(b, w);
        bike_set_steer(b, clampf(2 * (w[2] - clampf(4 * (lean - roll), -4, 4)), -1, 1));
        auto_pilot_speed_control(b, s, std::fabs(roll) > limit ? 5.0f : 15.0f);
        // A rear tyre spinning on the spot has only its sliding grip, too
        // little to climb out of a hollow or up a face: the throttle eases
        // while it slips faster than 6 ft/s, so the tyre bites again.
        if (b->rear_contact.depth > 0) {
            float slip = length3(b->rear_contact.velocity);
            if (slip > 6) {
                bike_set_throttle(b, b->throttle * clampf((14 - slip) / 8, 0.2f, 1));
                // Spinning on the spot with the bars turned: the front
                // tyre, across the bike, plows and holds it where it
                // stands. The bars straighten until it rolls.
                if (s < 2)
                    bike_set_steer(b, 0);
            }
        }
        return;
    }

    float wheel[3];
    body_position(b->front_wheel, wheel);
    float d[3] = {target.x - wheel[0], target.y - wheel[1], target.z - wheel[2]};
    float length = length3(d);
    float pull[3] = {0, 0, 0};
    if (length > 0)
        for (int k = 0; k < 3; k++)
            pull[k] = 5 * d[k] / length;
    pull_body_toward(b->front_wheel, 2000, pull);
    dBodyAddForce(b->frame, 0, 16 * b->total_mass, 0);
    float angle = float(dJointGetHingeAngle(b->steering));
    float rate = float(dJointGetHingeAngleRate(b->steering));
    bike_set_steer(b, clampf(0.25f * (-angle - rate), -1, 1));
    bike_set_sit_dab(b, 1);
    bike_set_clutch(b, 0);
    bike_set_throttle(b, 0);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
}

void point_of(const line_point& p, float out[3])
{
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

// Without a line or a gate: a point 20 ft ahead of the frame along its
// heading.
void point_ahead(const bike* b, float out[3])
{
    float p[3], f[3];
    body_position(b->frame, p);
    bike_forward(b, f);
    for (int k = 0; k < 3; k++)
        out[k] = p[k] + 20 * f[k];
}

// The fastest stored line (by recorded segment time) of a store index,
// null when it has none.
const line_slot* fastest_line(int index)
{
    const line_slot* best = nullptr;
    for (int j = 0; j < line_slots_per_segment; j++) {
        const line_slot* slot = line_store_slot(index, j);
        if (slot && slot->point_count > 0 && slot->points && (!best || slot->recorded_time < best->recorded_time))
            best = slot;
    }
    return best;
}

bool next_gate_point(const bike* b, float out[3])
{
    if (const timing_gate* g = gate_at_position(b->gates_passed)) {
        out[0] = g->x;
        out[1] = g->y;
        out[2] = g->z;
        return true;
    }
    return false;
}

} // namespace

void auto_pilot_velocity_axes(const bike* b, velocity_axes* axes)
{
    float v[3];
    body_velocity(b->frame, v);
    auto_pilot::velocity_axes_of(v, length3(v), axes);
}

void auto_pilot::velocity_axes_of(const float v[3], float s, velocity_axes* axes)
{
    *axes = {};
    axes->up[1] = 1;
    if (s > 0) {
        axes->side[0] = -v[2] / s;
        axes->side[2] = v[0] / s;
        for (int k = 0; k < 3; k++)
            axes->back[k] = -v[k] / s;
    } else {
        axes->side[0] = 1;
        axes->back[2] = 1;
    }
}

void auto_pilot_update(bike* b)
{
    if (b->personality == 0)
        return;
    b->options = uint8_t(b->options | auto_pilot_options);
    advance_target(b);
    auto_pilot_pick_line(b);
    if (!target_in_line(b)) {
        // No line left: stop.
        bike_set_throttle(b, 0);
        bike_set_clutch(b, 0);
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        bike_set_steer(b, 0);
        bike_set_sit_dab(b, 1);
        return;
    }
    if (race_clock < race_start_tick + 640 && start_sequence(b))
        return;
    if (b->line_mode == 0)
        auto_pilot_drive(b);
    else
        recovery_riding(b);
}

int auto_pilot_update_is_own(const bike* b)
{
    if (b->personality == 0)
        return 1;
    // The start sequence draws from the one random sequence.
    if (race_clock < race_start_tick + 640)
        return 0;
    // A pick reads the line store, which other bikes' learning writes, and
    // writes the time it was picked into it. The target advances by at most
    // one point before the pick, which looks only within the last ten
    // points of the line (a line run out empties and is picked again).
    if (line_store && !b->finished && b->line_target + 1 >= line_count(b) - 10)
        return 0;
    return 1;
}

float auto_pilot_launch(bike* b, float u)
{
    float c = clampf(4 * u, 0, 1);
    if (c < 0.75f) {
        bike_set_automatic_shifting(b, 0);
        bike_set_gear(b, launch_gear(b));
    } else {
        bike_set_automatic_shifting(b, 1);
    }
    bike_set_throttle(b, throttle_on(b));
    bike_set_sit_dab(b, clampf(1 - c, 0, 1));
    bike_set_clutch(b, c);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    bike_set_steer(b, 0);
    return c;
}

void auto_pilot_target_point(const bike* b, float out[3], int depth)
{
    if (b->personality != 0) {
        if (target_in_line(b)) {
            point_of(*line_at(b, b->line_target), out);
            return;
        }
    } else if (depth <= 1) {
        int segment = count_real_gates(b->gates_passed) + depth;
        const line_slot* line = fastest_line(line_store_index(segment));
        if (line && line->point_count >= 2) {
            float p[3];
            body_position(b->frame, p);
            int nearest = 0;
            float best = 0;
            for (int i = 0; i < line->point_count; i++) {
                float dx = line->points[i].x - p[0], dy = line->points[i].y - p[1], dz = line->points[i].z - p[2];
                float d = dx * dx + dy * dy + dz * dz;
                if (i == 0 || d < best) {
                    best = d;
                    nearest = i;
                }
            }
            if (nearest == line->point_count - 1) {
                auto_pilot_target_point(b, out, depth + 1);
                return;
            }
            int ahead = nearest + 4;
            if (ahead < line->point_count) {
                point_of(line->points[ahead], out);
                return;
            }
            // Past the end: on into the next segment's fastest line, or the
            // nearest point itself when that segment has none.
            const line_slot* next = fastest_line(line_store_index(segment + 1));
            if (next) {
                int k = ahead - line->point_count;
                point_of(next->points[k < next->point_count - 1 ? k : next->point_count - 1], out);
            } else {
                point_of(line->points[nearest], out);
            }
            return;
        }
    }
    if (!next_gate_point(b, out))
        point_ahead(b, out);
}

namespace {
// The rider assists turn a fallen bike toward this point.
const bool assist_target_filled = (assist_target_point = auto_pilot_target_point, true);
// The race tick's round of bike steps rides, learns and keeps the traffic
// boxes through these.
const bool race_pilot_filled = [] {
    race_pilot.traffic_begin = auto_pilot_traffic_begin;
    race_pilot.update = auto_pilot_update;
    race_pilot.learn = auto_pilot_learn;
    race_pilot.traffic_moved = auto_pilot_traffic_moved;
    race_pilot.traffic_end = auto_pilot_traffic_end;
    race_pilot.update_is_own = auto_pilot_update_is_own;
    race_pilot.learn_is_own = auto_pilot_learn_is_own;
    return true;
}();
} // namespace

float nearest_bike_ahead(const bike* b, const float direction[3], float sign)
{
    float own[3];
    body_position(b->frame, own);
    float best = 1000;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        const bike* other = slot_bike[slot];
        if (!other || other == b || !other->frame)
            continue;
        float p[3], f[3];
        body_position(other->frame, p);
        bike_forward(other, f);
        float dx = p[0] - own[0], dz = p[2] - own[2];
        float along = (dx * direction[0] + dz * direction[2]) * sign;
        float facing = (f[0] * direction[0] + f[2] * direction[2]) * sign;
        if (along <= 0 || facing >= 0)
            continue;
        float d = std::sqrt(dx * dx + dz * dz);
        if (d < best)
            best = d;
    }
    return best;
}
