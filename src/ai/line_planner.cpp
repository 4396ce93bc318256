// The line planner: which stored line of each segment an auto pilot rider
// should take so that the chosen lines join one another and the chain of
// them is as cheap as possible. Line picking reuses its chain search to look
// a few segments ahead during the race.

#include "ai/ai.h"

#include "files/files.h"
#include "track/track.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The price of a failed run: 5 s of ticks.
constexpr float failure_price = 640.0f;
// The cost of a line not yet tried often enough to judge.
constexpr int32_t untried_cost = 1000000;
// A line needs this many runs before a plan names it.
constexpr int plan_min_runs = 5;

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

int bit_length(uint32_t x)
{
    int n = 0;
    while (x) {
        n++;
        x >>= 1;
    }
    return n;
}

double horizontal_distance(const float c[3], const line_point& p)
{
    double dx = double(p.x) - c[0], dz = double(p.z) - c[2];
    return std::sqrt(dx * dx + dz * dz);
}

// What lines_join takes from the first line: the circle through its last
// three points and the band of distances from the centre a following line
// must start in.
struct line_end {
    float c[3];
    double lo, hi;
    float v;
};

bool end_of_line(const line_slot* line_i, line_end* e)
{
    int k = line_i->point_count;
    if (k < 3 || !line_i->points)
        return false;
    const line_point* p = line_i->points;
    circle_center_xz(e->c, &p[k - 3].x, &p[k - 2].x, &p[k - 1].x);
    double r = horizontal_distance(e->c, p[k - 1]);
    e->v = std::fabs(p[k - 1].speed);
    e->lo = r - 2.5 > 0 ? r - 2.5 : 0;
    e->hi = r + 2.5;
    return true;
}

bool can_follow(const line_slot* line_j)
{
    return line_j->point_count >= 2 && line_j->points;
}

// lines_join of a line whose end is e and a line that can follow at all.
bool end_joins(const line_end& e, const line_slot* line_j)
{
    const line_point& q0 = line_j->points[0];
    const line_point& q1 = line_j->points[1];
    double d0 = horizontal_distance(e.c, q0), d1 = horizontal_distance(e.c, q1);
    return std::fabs(q0.speed) + 15 >= e.v && e.lo * e.lo <= d0 * d0 && d0 * d0 <= e.hi * e.hi &&
        std::fabs(d1 - d0) <= 2;
}

} // namespace

void line_join_table(bool joins[line_slots_per_segment][line_slots_per_segment], int from, int to)
{
    const line_slot* next[line_slots_per_segment];
    bool follows[line_slots_per_segment];
    for (int j = 0; j < line_slots_per_segment; j++) {
        next[j] = line_store_slot(to, j);
        follows[j] = next[j] && can_follow(next[j]);
    }
    for (int i = 0; i < line_slots_per_segment; i++) {
        const line_slot* a = line_store_slot(from, i);
        line_end e;
        bool ends = a && end_of_line(a, &e);
        for (int j = 0; j < line_slots_per_segment; j++)
            joins[i][j] = ends && follows[j] && end_joins(e, next[j]);
    }
}

namespace {

int32_t plan_id(int index, int line)
{
    const line_slot* slot = line_store_slot(index, line);
    return slot && slot->runs >= plan_min_runs ? slot->line_id : 0;
}

} // namespace

void circle_center_xz(float out[3], const float a[3], const float b[3], const float c[3])
{
    float dx = b[0] - a[0], dz = b[2] - a[2];
    float m1x = a[0] + dx / 2, m1z = a[2] + dz / 2;
    float fx = (c[0] - b[0]) / 2, fz = (c[2] - b[2]) / 2;
    float m2x = b[0] + fx, m2z = b[2] + fz;
    float h = dz * fx - fz * dx;
    // Nearly straight: a centre far away, across the first step.
    float t = std::fabs(h) > 1e-6f ? (fx * (m2x - m1x) + fz * (m2z - m1z)) / h : 1e6f;
    out[0] = m1x + dz * t;
    out[1] = a[1];
    out[2] = m1z - dx * t;
}

int lines_join(const line_slot* line_i, const line_slot* line_j)
{
    int k = line_i->point_count;
    if (k < 3 || line_j->point_count < 2 || !line_i->points || !line_j->points)
        return 0;
    const line_point* p = line_i->points;
    float c[3];
    circle_center_xz(c, &p[k - 3].x, &p[k - 2].x, &p[k - 1].x);
    double r = horizontal_distance(c, p[k - 1]);
    float v = std::fabs(p[k - 1].speed);
    double lo = r - 2.5 > 0 ? r - 2.5 : 0, hi = r + 2.5;
    const line_point& q0 = line_j->points[0];
    const line_point& q1 = line_j->points[1];
    double d0 = horizontal_distance(c, q0), d1 = horizontal_distance(c, q1);
    return std::fabs(q0.speed) + 15 >= v && lo * lo <= d0 * d0 && d0 * d0 <= hi * hi && std::fabs(d1 - d0) <= 2;
}


int32_t line_cost(const line_slot* slot, int cost_type)
{
    int32_t runs = slot->runs, failures = slot->failures;
    float ratio = runs + failures > 0 ? float(failures) / float(runs + failures) : 0.0f;
    switch (cost_type) {
    case 0:
        if (runs < 5)
            return untried_cost;
        return int32_t(float(slot->time_sum) / float(runs) + clamp01(ratio) * failure_price);
    case 1:
        if (runs < 5)
            return untried_cost;
        return int32_t(float(slot->time_sum) / float(runs) + clamp01(1.1428572f * ratio) * failure_price);
    case 2:
        if (runs < 1)
            return untried_cost;
        return int32_t(float(slot->time_sum) / float(runs) + clamp01(4.0f * ratio) * failure_price);
    default: {
        // Testing: the least tried lines first, the hopeless ones last.
        if (runs + failures > 5 && failures > 4 * runs)
            return 100000;
        uint32_t x = uint32_t(runs) + 4u * uint32_t(failures);
        return x == 0 ? 0 : (bit_length(x) + 4) * 1000;
    }
    }
}

namespace {

constexpr int L = line_slots_per_segment;

// What the join test reads of one slot: whether there is a slot, its point
// count, whether it has points, and the points it looks at (the last three
// of a line that leads, the first two of one that follows), bit for bit.
struct slot_ends {
    int32_t present, count, has_points;
    line_point tail[3], head[2];
};

void ends_of(slot_ends& e, const line_slot* slot)
{
    memset(&e, 0, sizeof e);
    if (!slot)
        return;
    e.present = 1;
    e.count = slot->point_count;
    e.has_points = slot->points != nullptr;
    if (!slot->points)
        return;
    if (slot->point_count >= 3)
        memcpy(e.tail, slot->points + (slot->point_count - 3), sizeof e.tail);
    if (slot->point_count >= 2)
        memcpy(e.head, slot->points, sizeof e.head);
}

bool same_points(const line_point* a, const line_point* b, int n)
{
    return !memcmp(a, b, size_t(n) * sizeof *a);
}

// Whether ends_of the slot would give kept, bit for bit.
bool same_ends(const slot_ends& kept, const line_slot* slot)
{
    if (!slot)
        return !kept.present;
    if (!kept.present || kept.count != slot->point_count || kept.has_points != (slot->points != nullptr))
        return false;
    if (!slot->points)
        return true;
    // What ends_of leaves 0 is 0 in kept too, as the counts agree.
    return (slot->point_count < 3 || same_points(kept.tail, slot->points + (slot->point_count - 3), 3)) &&
        (slot->point_count < 2 || same_points(kept.head, slot->points, 2));
}

// The slots of a store index, null without one (as line_store_slot).
const line_slot* slots_of(int index)
{
    return line_store_slot(index, 0);
}

// The join table of a pair of store indices with the lists the chain walk
// takes from it, kept with everything of the lines the table was made from:
// the lines of a segment change only when one is learnt, emptied or read,
// while a race picks over the same pairs all the time.
struct kept_joins {
    bool valid = false;
    int from = 0, to = 0;
    slot_ends from_ends[L], to_ends[L];
    bool joins[L][L];
    bool row_joins[L]; // the line joins any line of the next segment
    // The lines that join each line x of the next segment, in slot order.
    int8_t joining[L][L];
    int joining_count[L];
};
constexpr int kept_joins_count = 64;
kept_joins kept_join_tables[kept_joins_count];

const kept_joins& joins_of(int from, int to)
{
    kept_joins& k = kept_join_tables[unsigned(from) % kept_joins_count];
    const line_slot* a = slots_of(from);
    const line_slot* c = slots_of(to);
    bool holds = k.valid && k.from == from && k.to == to;
    for (int j = 0; j < L && holds; j++)
        holds = same_ends(k.from_ends[j], a ? a + j : nullptr) && same_ends(k.to_ends[j], c ? c + j : nullptr);
    if (holds)
        return k;
    k.valid = true;
    k.from = from;
    k.to = to;
    for (int j = 0; j < L; j++) {
        ends_of(k.from_ends[j], line_store_slot(from, j));
        ends_of(k.to_ends[j], line_store_slot(to, j));
    }
    line_join_table(k.joins, from, to);
    for (int i = 0; i < L; i++) {
        k.row_joins[i] = false;
        for (int x = 0; x < L; x++)
            k.row_joins[i] = k.row_joins[i] || k.joins[i][x];
    }
    for (int x = 0; x < L; x++) {
        k.joining_count[x] = 0;
        for (int i = 0; i < L; i++)
            if (k.joins[i][x])
                k.joining[x][k.joining_count[x]++] = int8_t(i);
    }
    return k;
}

} // namespace

void auto_pilot_link_segments(uint8_t* back, int32_t* chain, int first, int count, int cost_type)
{
    static int32_t next[chain_table_size];
    // Whether row r of the chain holds any entry but chain_cost_none.
    bool live[L];
    for (int n = first; n < first + count; n++) {
        int from = line_store_index(n), to = line_store_index(n + 1);
        const kept_joins& k = joins_of(from, to);
        int32_t cost[L];
        const line_slot* slots = slots_of(from);
        for (int i = 0; i < L; i++)
            cost[i] = slots ? line_cost(slots + i, cost_type) : untried_cost;
        if (n == first) {
            for (int i = 0; i < L; i++) {
                for (int x = 0; x < L; x++)
                    chain[i * L + x] = k.joins[i][x] ? cost[i] : chain_cost_none;
                live[i] = k.row_joins[i] && cost[i] != chain_cost_none;
            }
            continue;
        }
        // With every cost of this segment at least 0 and far from the top of
        // the range, a start whose chain reaches nothing yet (every entry
        // chain_cost_none) reaches nothing after it either: each sum is at
        // least chain_cost_none, so its row stays none through the walk.
        bool sound_costs = true;
        for (int i = 0; i < L; i++)
            sound_costs = sound_costs && cost[i] >= 0 && cost[i] <= INT32_MAX - chain_cost_none;
        uint8_t* table = back + size_t(n - first) * chain_table_size;
        for (int r = 0; r < L; r++) {
            if (sound_costs && !live[r]) {
                for (int x = 0; x < L; x++)
                    next[r * L + x] = chain_cost_none;
                memset(table + r * L, chain_line_none, L);
                continue;
            }
            bool reaches = false;
            for (int x = 0; x < L; x++) {
                int32_t best = chain_cost_none;
                uint8_t via = chain_line_none;
                for (int m = 0; m < k.joining_count[x]; m++) {
                    int i = k.joining[x][m];
                    int32_t c = cost[i] + chain[r * L + i];
                    if (c < chain_cost_none && c < best) {
                        best = c;
                        via = uint8_t(i);
                    }
                }
                next[r * L + x] = best;
                table[r * L + x] = via;
                reaches = reaches || best != chain_cost_none;
            }
            live[r] = reaches;
        }
        memcpy(chain, next, sizeof next);
    }
}

void auto_pilot_plan(int32_t* row, int cost_type)
{
    constexpr int L = line_slots_per_segment;
    int F = first_lap_segments, N = normal_lap_segments;
    if (line_store_segments() == 0)
        return;
    int tables = F > N ? F : N;
    uint8_t* back = static_cast<uint8_t*>(checked_malloc(size_t(tables) * chain_table_size));
    static int32_t chain[chain_table_size];

    // The normal lap: the cheapest chain that comes back to its own start.
    auto_pilot_link_segments(back, chain, F, N, cost_type);
    int f = 0;
    for (int r = 1; r < L; r++)
        if (chain[r * L + r] < chain[f * L + f])
            f = r;
    int32_t normal_cost = chain[f * L + f];
    int x = f;
    for (int i = N - 1; i >= 1; i--) {
        int h = back[size_t(i) * chain_table_size + size_t(f) * L + x];
        if (h == chain_line_none) {
            for (int k = i; k >= 1; k--)
                row[F + k] = 0;
            break;
        }
        row[F + i] = plan_id(F + i, h);
        x = h;
    }
    row[F] = plan_id(F, f);

    // The first lap: the cheapest chain from the start into the lap's line.
    auto_pilot_link_segments(back, chain, 0, F, cost_type);
    int w = 0;
    for (int r = 1; r < L; r++)
        if (chain[r * L + f] < chain[w * L + f])
            w = r;
    int32_t first_cost = chain[w * L + f];
    x = f;
    for (int i = F - 1; i >= 1; i--) {
        int h = back[size_t(i) * chain_table_size + size_t(w) * L + x];
        if (h == chain_line_none) {
            for (int k = i; k >= 1; k--)
                row[k] = 0;
            break;
        }
        row[i] = plan_id(i, h);
        x = h;
    }
    row[0] = plan_id(0, w);

    if (debug_level > 0) {
        tovl_log("First lap: %f\n", first_cost * tick_length);
        tovl_log("Normal lap: %f\n", normal_cost * tick_length);
    }
    free(back);
}

void auto_pilot_plan_all()
{
    int segments = line_store_segments();
    if (segments == 0 || !line_plan)
        return;
    for (int k = 0; k < 3; k++)
        auto_pilot_plan(line_plan + k * segments, k);
}
