// Line picking: while it rides, an auto pilot rider keeps its current line
// long enough by choosing, one segment at a time, the stored line of the
// coming segment to ride next and joining it smoothly onto the line. The
// choice weighs the chain of lines it starts over the next eight segments,
// the race plan, how well it continues the current line and how recently a
// line like it was picked, so that riders spread over similar lines.

#include "ai/auto_pilot_local.h"


#include <cstring>

using namespace auto_pilot;

namespace {

constexpr int L = line_slots_per_segment;
constexpr int pick_depth = 8;

// The chain tables of one pick.
int32_t pick_chain[chain_table_size];
uint8_t pick_back[pick_depth * chain_table_size];

int pick_cost_type(const bike* b)
{
    const auto_pilot_personality_row& p = auto_pilot_personality[b->personality];
    int lead = 0;
    if (lineup_count > 1 && lineup[0].slot == b->slot) {
        int second = lineup[1].slot;
        const bike* other = second >= 0 && second < rider_slot_count ? slot_bike[second] : nullptr;
        if (other) {
            int g = other->gates_passed - 1;
            int theirs = bike_gate_time(other, g), own = bike_gate_time(b, g);
            bool timed = (theirs >= 1 || bike_gate_passed(other, g)) && (own >= 1 || bike_gate_passed(b, g));
            if (timed && tick_difference(theirs, own) > 0)
                lead = tick_difference(theirs, own);
        }
    }
    return float(lead) * dt <= p.lead_threshold ? p.cost_type : p.leading_cost_type;
}

float horizontal_distance(const float c[3], const line_point& p)
{
    float dx = p.x - c[0], dz = p.z - c[2];
    return std::sqrt(dx * dx + dz * dz);
}

// How well each candidate continues the current line (or, with hardly any
// line yet, how near it starts to the bike).
void match_scores(const bike* b, int index, float match[L])
{
    int n = line_count(b);
    if (n < 3) {
        float frame[3];
        body_position(b->frame, frame);
        for (int j = 0; j < L; j++) {
            const line_slot* slot = line_store_slot(index, j);
            match[j] = 0;
            if (slot->point_count <= 0)
                continue;
            const line_point& q = slot->points[0];
            float d[3] = {q.x - frame[0], q.y - frame[1], q.z - frame[2]};
            float m = clampf((100 - length3(d)) / 96, 0, 1);
            match[j] = 10 * m * m * m;
        }
        return;
    }
    const line_point& p0 = *line_at(b, n - 3);
    const line_point& p1 = *line_at(b, n - 2);
    const line_point& p2 = *line_at(b, n - 1);
    float c[3];
    circle_center_xz(c, &p0.x, &p1.x, &p2.x);
    float r = horizontal_distance(c, p2);
    float v = std::fabs(p2.speed);
    for (int j = 0; j < L; j++) {
        const line_slot* slot = line_store_slot(index, j);
        match[j] = 0;
        if (slot->point_count < 2)
            continue;
        const line_point& q0 = slot->points[0];
        float d0 = horizontal_distance(c, q0), d1 = horizontal_distance(c, slot->points[1]);
        float a = clampf((15 - (v - std::fabs(q0.speed))) / 5, 0, 1);
        float bb = clampf((5 - std::fabs(r - d0)) / 3.5f, 0, 1);
        float e = clampf((3 - std::fabs(d1 - d0)) / 2, 0, 1);
        float be = bb * e;
        match[j] = a * be * be * be;
    }
}

// Replaces the points between a and b of the current line by a cubic
// Hermite curve, so the new line is joined on without a kink.
void join_smoothly(bike* b, int a, int bi)
{
    int n = bi - a;
    if (n <= 1)
        return;
    int count = line_count(b);
    const line_point pa = *line_at(b, a);
    const line_point pb = *line_at(b, bi);
    float p0[3], m0[3];
    if (a == 0) {
        body_position(b->frame, p0);
        bike_forward(b, m0);
        for (float& c : m0)
            c *= 7.5f * float(n);
    } else {
        const line_point& before = *line_at(b, a - 1);
        p0[0] = pa.x;
        p0[1] = pa.y;
        p0[2] = pa.z;
        m0[0] = (pa.x - before.x) * float(n);
        m0[1] = (pa.y - before.y) * float(n);
        m0[2] = (pa.z - before.z) * float(n);
    }
    const line_point& after = *line_at(b, bi + 1 < count ? bi + 1 : bi);
    float p1[3] = {pb.x, pb.y, pb.z};
    float m1[3] = {(after.x - pb.x) * float(n), (after.y - pb.y) * float(n), (after.z - pb.z) * float(n)};
    for (int i = a + 1; i < bi; i++) {
        float t = float(i - a) / float(n);
        float t2 = t * t, t3 = t2 * t;
        line_point& p = *line_at(b, i);
        float out[3];
        for (int k = 0; k < 3; k++)
            out[k] = p0[k] + m0[k] * t + (3 * (p1[k] - p0[k]) - 2 * m0[k] - m1[k]) * t2 +
                (2 * (p0[k] - p1[k]) + m0[k] + m1[k]) * t3;
        p.x = out[0];
        p.y = out[1];
        p.z = out[2];
        p.speed = std::fmin(p.speed, pa.speed + (pb.speed - pa.speed) * t);
        p.roll = pa.roll + (pb.roll - pa.roll) * t;
    }
}

void append_line(bike* b, const line_slot* chosen)
{
    // Trim what the bike has passed.
    int trim = b->line_target - 30;
    if (trim > 0) {
        int count = line_count(b);
        if (trim >= count) {
            b->current_line.count = 0;
        } else {
            line_point* base = line_at(b, 0);
            memmove(base, base + trim, size_t(count - trim) * sizeof(line_point));
            b->current_line.count = count - trim;
        }
        b->line_target = 30;
    }
    if (line_count(b) == 0)
        for (int k = 0; k < 5; k++)
            grow_array_append(&b->current_line, &chosen->points[0]);
    int first = line_count(b);
    for (int k = 0; k < chosen->point_count; k++)
        grow_array_append(&b->current_line, &chosen->points[k]);
    if (line_count(b) <= first)
        return;
    int a = first - 5 > b->line_target ? first - 5 : b->line_target;
    if (a < 0 || a >= first)
        return;
    // An airborne end on either side is left as recorded.
    if (line_at(b, a)->speed >= 0 && line_at(b, first)->speed >= 0)
        join_smoothly(b, a, first);
}

} // namespace

void auto_pilot_pick_line(bike* b)
{
    if (b->line_target < line_count(b) - 10 || !line_store || b->finished)
        return;
    int index = line_store_index(b->line_segment);
    if (index < 0)
        return;
    bool any = false;
    for (int j = 0; j < L && !any; j++)
        any = line_store_slot(index, j)->point_count > 0;
    if (!any)
        return;

    int cost_type = pick_cost_type(b);
    auto_pilot_link_segments(pick_back, pick_chain, b->line_segment, pick_depth, cost_type);
    float score[L];
    int32_t best_chain = chain_cost_none;
    int32_t cheapest[L];
    for (int j = 0; j < L; j++) {
        cheapest[j] = pick_chain[j * L];
        for (int x = 1; x < L; x++)
            if (pick_chain[j * L + x] < cheapest[j])
                cheapest[j] = pick_chain[j * L + x];
        if (cheapest[j] < best_chain)
            best_chain = cheapest[j];
    }
    for (int j = 0; j < L; j++)
        score[j] = cheapest[j] > 0 ? float(best_chain) / float(cheapest[j]) : 1.0f;

    // The race plan counts from 40 s of race clock on, fully from 60 s.
    if (cost_type <= 2 && line_plan) {
        int32_t planned = line_plan[cost_type * line_store_segments() + index];
        float w = clampf((float(race_clock) * dt - 40) * 0.05f, 0, 1);
        for (int j = 0; j < L; j++)
            if (planned != 0 && line_store_slot(index, j)->line_id == planned)
                score[j] = score[j] + (1 - score[j]) * w;
    }
    if (index == 0)
        for (float& c : score)
            c = 0.2f * c + 0.8f;

    float match[L];
    match_scores(b, index, match);

    int chosen = 0;
    float best_total = 0;
    for (int j = 0; j < L; j++) {
        const line_slot* slot = line_store_slot(index, j);
        // A line picked in the last 3 s loses part of its chain score.
        float age = float(race_clock - slot->last_picked) * dt / 3;
        float total = age < 0 ? match[j] : age <= 1 ? score[j] * age + match[j] : score[j] + match[j];
        if (total > best_total) {
            best_total = total;
            chosen = j;
        }
    }
    line_slot* pick = line_store_slot(index, chosen);
    if (debug_level > 0)
        tovl_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", chosen, double(score[chosen]),
            double(match[chosen]), double(race_clock - pick->last_picked) * tick_length);
    pick->last_picked = race_clock;
    if (pick->point_count <= 0 || !pick->points)
        return;
    const line_point& end = pick->points[pick->point_count - 1];
    for (int j = 0; j < L; j++) {
        line_slot* slot = line_store_slot(index, j);
        if (slot == pick || slot->point_count <= 0)
            continue;
        const line_point& e = slot->points[slot->point_count - 1];
        float dx = e.x - end.x, dy = e.y - end.y, dz = e.z - end.z;
        if (dx * dx + dy * dy + dz * dz < 9)
            slot->last_picked = race_clock;
    }

    int segment = b->line_segment;
    b->last_line_ids[segment % 4] = pick->line_id;
    b->line_segment++;
    append_line(b, pick);

    if (segment == 0) {
        // The first pick of the race: aim 10 ft into the line, and keep the
        // stall rules quiet through the start.
        const line_point& p0 = *line_at(b, 0);
        int target = line_count(b);
        for (int k = 1; k < line_count(b); k++) {
            const line_point& p = *line_at(b, k);
            float dx = p.x - p0.x, dy = p.y - p0.y, dz = p.z - p0.z;
            if (dx * dx + dy * dy + dz * dz > 100) {
                target = k;
                break;
            }
        }
        b->line_target = target;
        b->line_timer = 3840;
    }
}
