// The auto pilot's store of lines, one set of slots per track segment: the
// slots and their statistics, the lines files that keep them from one run to
// the next, the choice of the line a new one replaces and the thinning of
// crowded first-lap segments after a file was read.

#include "ai/ai.h"

#include "files/files.h"
#include "render/render.h"
#include "track/track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Recorded lines live in one flat array, line_slots_per_segment slots for each store index, with
// three line_plan numbers per index beside it. line_store_start must allocate both before slots
// are used, and the index functions return 0, -1 or null while there is no store. Reading turns a
// text stream into slots whose counters are then brought into range, and writing puts the filled
// slots out in the same layout. Pruning and replacement both rank lines by their statistics and
// free a slot through line_slot_empty. The roster of robot riders is a separate table computed
// from the row number alone.
line_slot* line_store = nullptr;
namespace {
// The scene draws the lines through this wherever the store is linked in.
const bool scene_lines_filled = (scene_race.draw_lines = draw_line_store, true);
} // namespace
int32_t* line_plan = nullptr;
// The last id handed out. lines_read_slot increments it before use, so ids begin at 1 and 0 stays
// the mark of an empty slot.
int32_t line_id_counter = 0;

namespace {

// The timing gates reader makes and frees the store through the track
// world's calls up, filled as the program starts.
struct track_calls_filler {
    track_calls_filler()
    {
        track_ai.lines_start = line_store_start;
        track_ai.lines_free = line_store_free;
    }
} track_calls_filled;

} // namespace

const char* const lines_file_names[robot_skill_count] = {"lines_novice", "lines_amateur", "lines_expert"};
int lines_loaded_skill = -1;
// While this is 0, lines_write_file returns before it opens anything, so the stored lines are not
// touched.
int learn_lines = 0;

namespace {

// The price of a failed run: 5 s of ticks.
constexpr int32_t failure_price = 640;

// Limits a read line is held to, so that the arithmetic on its counters
// stays inside 32 bits.
constexpr int32_t sum_limit = 100000000;
// With both limits the largest products still fit: 65535 failures at 640 ticks make 41,942,400,
// and a recorded time of 100,000,000 times 5 makes 500,000,000.
constexpr int32_t count_limit = 65535;
// A line is a point every 0.25 s; no segment takes hours.
constexpr int32_t line_point_limit = 65536;

// Reads back the five numbers lines_write_stream prints for a point. The two formats must keep the
// same fields in the same order.
const char* const point_format = " [ %f %f %f ] %f %f ";

int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Halves a line's statistics, keeping its average times.
void halve_slot(line_slot* slot)
{
    // One run is left alone: half of it would be 0 and the average would be lost.
    if (slot->runs >= 2) {
        int32_t h = slot->runs / 2;
        // The division comes first, so the product can't exceed the old sum. Five runs with a sum
        // of 1003 average 200, and become two runs with a sum of 400.
        slot->time_sum = (slot->time_sum / slot->runs) * h;
        slot->pair_time_sum = (slot->pair_time_sum / slot->runs) * h;
        slot->runs = h;
    }
    slot->failures /= 2;
}

// time_sum takes no part in the decision. It shrinks along with the others and is clamped
// afterwards.
bool needs_halving(const line_slot* slot)
{
    return slot->pair_time_sum > sum_limit || slot->runs > count_limit || slot->failures > count_limit;
}

// A file line's counters, brought into the ranges the rest of the auto
// pilot's arithmetic relies on: old files that counted for long are halved
// (keeping their averages), then everything is clamped. Negative values
// only come from damaged files.
void rescale_slot(line_slot* slot)
{
    // The number of passes is bounded because halving may not help: with fewer than two runs
    // halve_slot leaves the sums as they are, and a huge pair_time_sum would keep the loop going
    // for good.
    if (needs_halving(slot))
        for (int k = 0; k < 17; k++) {
            halve_slot(slot);
            if (!needs_halving(slot))
                break;
        }
    slot->time_sum = clamp_i32(slot->time_sum, 0, sum_limit);
    slot->pair_time_sum = clamp_i32(slot->pair_time_sum, 0, sum_limit);
    slot->runs = clamp_i32(slot->runs, 0, count_limit);
    slot->failures = clamp_i32(slot->failures, 0, count_limit);
    slot->recorded_time = clamp_i32(slot->recorded_time, 0, sum_limit);
    slot->recorded_pair_time = clamp_i32(slot->recorded_pair_time, 0, sum_limit);
    slot->best_time = clamp_i32(slot->best_time, 0, sum_limit);
    slot->best_pair_time = clamp_i32(slot->best_pair_time, 0, sum_limit);
}

// A nan makes comparisons false and spreads through the distance and crossing arithmetic, so a
// line with one such value is not stored.
bool point_is_finite(const line_point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.speed) &&
        std::isfinite(p.roll);
}

// "@<track>/<name>" into buffer, 0 when the track name is unsafe or too long.
int lines_path(char* buffer, size_t size, const char* name)
{
    if (!track_name || !name || !data_name_is_safe(track_name))
        return 0;
    // snprintf returns the length it wanted to write, so a result of size or more means the path
    // was cut short. The joined name is checked once more without its leading "@".
    int n = snprintf(buffer, size, "@%s/%s", track_name, name);
    return n > 0 && size_t(n) < size && data_name_is_safe(buffer + 1);
}

float squared_distance(const line_point& a, const line_point& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Whether some piece of line a crosses some piece of line b in the ground
// plane.
bool lines_cross(const line_slot* a, const line_slot* b)
{
    // Tries each piece of one line against each piece of the other and stops at the first hit. A
    // line with fewer than two points has no pieces and crosses nothing.
    for (int k = 0; k + 1 < a->point_count; k++) {
        // The address of x is handed on as an array of coordinates, so x, y and z must stay next
        // to each other in line_point.
        const float* a0 = &a->points[k].x;
        const float* a1 = &a->points[k + 1].x;
        for (int m = 0; m + 1 < b->point_count; m++) {
            const float* b0 = &b->points[m].x;
            const float* b1 = &b->points[m + 1].x;
            // The test is made both ways, because two pieces meet only when each has its ends on
            // either side of the other's line.
            if (straddles_line_xz(a0, a1, b0, b1) && straddles_line_xz(b0, b1, a0, a1))
                return true;
        }
    }
    return false;
}

// Between two lines with the same number of crossings: whether line i
// should be emptied rather than the candidate.
bool prune_prefers(const line_slot* i, const line_slot* candidate)
{
    bool i_tested = i->runs > 0, c_tested = candidate->runs > 0;
    if (i_tested != c_tested)
        return i_tested;
    if (i_tested)
        return i->pair_time_sum / i->runs < candidate->pair_time_sum / candidate->runs;
    return i->recorded_pair_time < candidate->recorded_pair_time;
}

// Empties at most two lines per call: the one that crosses the most others, then the one
// line_slot_to_evict picks from what is left. A segment with 44 lines can thus drop to 42, while
// one with 43 is left alone. The index must lie inside the store, as the slot pointer is used
// unchecked.
void prune_segment(int s)
{
    line_slot* first = line_store_slot(s, 0);
    int filled = 0;
    for (int j = 0; j < line_slots_per_segment; j++)
        filled += first[j].point_count > 0;
    if (filled <= 43)
        return;

    int crossings[line_slots_per_segment] = {};
    for (int i = 0; i < line_slots_per_segment; i++) {
        if (first[i].point_count < 2)
            continue;
        // Counts the other lines crossed, not the places: two lines that cross three times add one
        // to each other's count.
        for (int j = 0; j < line_slots_per_segment; j++)
            if (j != i && first[j].point_count >= 2 && lines_cross(&first[i], &first[j]))
                crossings[i]++;
    }
    int candidate = -1;
    for (int i = 0; i < line_slots_per_segment; i++) {
        // A line that crosses nothing can't be the candidate, so without crossings only the second
        // choice below empties a slot.
        if (crossings[i] == 0)
            continue;
        if (candidate < 0 || crossings[i] > crossings[candidate] ||
            (crossings[i] == crossings[candidate] && prune_prefers(&first[i], &first[candidate])))
            candidate = i;
    }
    if (candidate >= 0)
        line_slot_empty(&first[candidate]);
    // This runs after the first line is gone, so a neighbour that shared its start with that line
    // may now count as standing alone.
    int evict = line_slot_to_evict(first);
    if (evict >= 0)
        line_slot_empty(&first[evict]);
}

} // namespace

// ---------------------------------------------------------------------------
// The store
// ---------------------------------------------------------------------------

void line_slot_empty(line_slot* slot)
{
    // The slot owns its points. The pointer is cleared after the free, so emptying a slot twice
    // does no harm, but it must be null or a live allocation on entry.
    free(slot->points);
    slot->points = nullptr;
    slot->point_count = 0;
    slot->recorded_time = line_time_none;
    slot->recorded_pair_time = line_time_none;
    slot->runs = 0;
    slot->best_time = line_time_none;
    slot->best_pair_time = line_time_none;
    slot->time_sum = 0;
    slot->pair_time_sum = 0;
    slot->failures = 0;
    slot->line_id = 0;
}

// The count must equal first_lap_segments + normal_lap_segments, since the index functions take
// the size of the array from that sum. Any earlier store has to be freed first, because both
// pointers are overwritten.
void line_store_start(int segments)
{
    line_store = static_cast<line_slot*>(
        checked_malloc(size_t(segments) * line_slots_per_segment * sizeof(line_slot)));
    line_plan = static_cast<int32_t*>(checked_malloc(size_t(segments) * 3 * sizeof(int32_t)));
    line_id_counter = 0;
    for (int k = 0; k < segments * line_slots_per_segment; k++) {
        // The fresh memory holds garbage, and line_slot_empty frees the points pointer, so the
        // slot has to be zeroed before that call.
        line_store[k] = {};
        line_slot_empty(&line_store[k]);
    }
    for (int k = 0; k < segments * 3; k++)
        line_plan[k] = 0;
}

// Needs the same count line_store_start was given, as it walks that many slots to free their
// points before the array itself. A second call finds null pointers and does nothing.
void line_store_free(int segments)
{
    if (line_store)
        for (int k = 0; k < segments * line_slots_per_segment; k++)
            free(line_store[k].points);
    free(line_store);
    free(line_plan);
    line_store = nullptr;
    line_plan = nullptr;
}

// Gives 0 until the store exists and both lap lengths are positive. Loops over the store then do
// nothing, and line_store_index never takes a remainder by zero.
int line_store_segments()
{
    if (!line_store || first_lap_segments <= 0 || normal_lap_segments <= 0)
        return 0;
    return first_lap_segments + normal_lap_segments;
}

int line_store_index(int segment)
{
    if (line_store_segments() == 0 || segment < 0)
        return -1;
    if (segment < first_lap_segments)
        return segment;
    // Laps after the first share their slots. With 10 first-lap and 8 normal segments, segment 21
    // gives 10 + 11 % 8 = 13.
    return first_lap_segments + (segment - first_lap_segments) % normal_lap_segments;
}

// Takes a store index as line_store_index returns it, not a segment number that keeps counting
// over the laps. Anything out of range gives null.
line_slot* line_store_slot(int index, int j)
{
    if (index < 0 || index >= line_store_segments() || j < 0 || j >= line_slots_per_segment)
        return nullptr;
    return &line_store[index * line_slots_per_segment + j];
}

line_slot* line_store_find(int index, int32_t id)
{
    // Empty slots carry id 0, so without this check a search for 0 would return one of them as a
    // line.
    if (id == 0)
        return nullptr;
    for (int j = 0; j < line_slots_per_segment; j++) {
        line_slot* slot = line_store_slot(index, j);
        if (slot && slot->line_id == id)
            return slot;
    }
    return nullptr;
}

// The id counter runs on, so lines read afterwards don't get the ids of cleared ones. line_plan is
// left as it is.
void line_store_clear()
{
    int segments = line_store_segments();
    for (int k = 0; k < segments * line_slots_per_segment; k++)
        line_slot_empty(&line_store[k]);
}

// ---------------------------------------------------------------------------
// Lines files
// ---------------------------------------------------------------------------

void lines_write_stream(stream* s)
{
    int segments = line_store_segments();
    stream_printf(s, "ct03 %d\n", segments);
    for (int index = 0; index < segments; index++) {
        int filled = 0;
        // The number of lines goes ahead of them so that the reader knows how many records follow;
        // it has to use the same test as the skip below. Slot numbers and ids are not written, so
        // gaps close up and ids are new after a read.
        for (int j = 0; j < line_slots_per_segment; j++)
            filled += line_store_slot(index, j)->point_count > 0;
        stream_printf(s, "%d\n", filled);
        for (int j = 0; j < line_slots_per_segment; j++) {
            const line_slot* slot = line_store_slot(index, j);
            if (slot->point_count <= 0)
                continue;
            stream_printf(s, "%d %d %d %d %d %d %d %d %d\n", slot->point_count, slot->recorded_time,
                slot->recorded_pair_time, slot->runs, slot->best_time, slot->best_pair_time, slot->time_sum,
                slot->pair_time_sum, slot->failures);
            for (int k = 0; k < slot->point_count; k++) {
                const line_point& p = slot->points[k];
                stream_printf(s, "[%f %f %f] %f %f\n", double(p.x), double(p.y), double(p.z), double(p.speed),
                    double(p.roll));
            }
        }
    }
}

void lines_write_file(const char* name)
{
    if (!learn_lines)
        return;
    char path[data_path_max + 2];
    if (!lines_path(path, sizeof path, name))
        return;
    // A save: a full disk never costs the lines learned before.
    stream* s = stream_open(path, "w");
    if (!s)
        return;
    lines_write_stream(s);
    stream_close(s);
}

// Returns 0 only when the nine counts don't read or the number of points is out of range, which
// makes the caller stop. A bad point still returns 1 and leaves the slot empty.
int lines_read_slot(stream* s, line_slot* slot)
{
    int32_t v[9];
    if (stream_scanf(s, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
            &v[8]) != 9)
        return 0;
    int32_t count = v[0];
    if (count < 0 || count > line_point_limit)
        return 0;
    // A null slot means the segment is already full. The points are read and dropped so that the
    // next record starts in the right place.
    if (!slot) {
        line_point p;
        for (int k = 0; k < count; k++)
            if (stream_scanf(s, point_format, &p.x, &p.y, &p.z, &p.speed, &p.roll) != 5)
                break;
        return 1;
    }
    // The old line goes before any point is read, so a failure further down leaves an empty slot
    // and not a mix of two lines.
    line_slot_empty(slot);
    line_point* points = nullptr;
    if (count > 0) {
        points = static_cast<line_point*>(checked_malloc(size_t(count) * sizeof(line_point)));
        for (int k = 0; k < count; k++) {
            line_point& p = points[k];
            if (stream_scanf(s, point_format, &p.x, &p.y, &p.z, &p.speed, &p.roll) != 5 || !point_is_finite(p)) {
                free(points);
                return 1;
            }
        }
    }
    // From here the slot owns the points, and line_slot_empty or line_store_free releases them.
    slot->points = points;
    slot->point_count = count;
    slot->recorded_time = v[1];
    slot->recorded_pair_time = v[2];
    slot->runs = v[3];
    slot->best_time = v[4];
    slot->best_pair_time = v[5];
    slot->time_sum = v[6];
    slot->pair_time_sum = v[7];
    slot->failures = v[8];
    slot->line_id = ++line_id_counter;
    rescale_slot(slot);
    return 1;
}

void lines_read_stream(stream* s)
{
    int segments = line_store_segments();
    int count = 0;
    // A file made for another number of segments is ignored as a whole, since its records would
    // land on the wrong segments.
    if (segments == 0 || stream_scanf(s, "ct03 %d ", &count) != 1 || count != segments)
        return;
    for (int index = 0; index < segments; index++) {
        int lines = 0;
        if (stream_scanf(s, " %d ", &lines) != 1)
            return;
        if (debug_level > 0)
            tovl_log("%d: %d\n", index, lines);
        for (int k = 0; k < lines; k++) {
            // Records beyond the last slot get a null slot, which lines_read_slot skips over.
            line_slot* slot = k < line_slots_per_segment ? line_store_slot(index, k) : nullptr;
            // A record whose counts don't read leaves the rest of the file
            // out of step with its layout: keep what was read.
            if (!lines_read_slot(s, slot))
                return;
        }
    }
}

void lines_read_file(int skill)
{
    if (skill < 0 || skill >= robot_skill_count)
        return;
    // Set before the file is opened, so the skill counts as loaded even when there is no file for
    // it.
    lines_loaded_skill = skill;
    char path[data_path_max + 2];
    if (!lines_path(path, sizeof path, lines_file_names[skill]))
        return;
    stream* s = stream_open(path, "r");
    if (!s)
        return;
    lines_read_stream(s);
    stream_close(s);
}

// Only the first-lap indices, which come first in the store, are thinned. Without a store the
// segment count is 0 and nothing happens.
void lines_prune()
{
    for (int s = 0; s < first_lap_segments && s < line_store_segments(); s++)
        prune_segment(s);
}

// ---------------------------------------------------------------------------
// Expected times, replacement and the crossing test
// ---------------------------------------------------------------------------

int32_t line_slot_expected_time(const line_slot* slot)
{
    // The average time plus the failure price weighted by the share of failed tries. A sum of 3000
    // over 3 runs with 1 failure gives 1000 + 640 / 4 = 1160.
    if (slot->runs > 0)
        return slot->pair_time_sum / slot->runs + (slot->failures * failure_price) / (slot->runs + slot->failures);
    // A line without runs has only its recorded time, which is raised by a quarter: 800 counts as
    // 1000, and as 1640 once it has failed.
    return (slot->recorded_pair_time * 5) / 4 + (slot->failures > 0 ? failure_price : 0);
}

// Returns the slot with the highest expected time, or -1 when none may go. The pointer must be the
// first slot of a segment, as the whole row is read from it.
int line_slot_to_evict(const line_slot* first)
{
    int32_t expected[line_slots_per_segment];
    int proven = 0;
    for (int i = 0; i < line_slots_per_segment; i++) {
        const line_slot* slot = &first[i];
        expected[i] = line_slot_expected_time(slot);
        // A line is proven when it has more runs than failures.
        proven += slot->runs > slot->failures;
        // Empty slots have no points, so the start comparison below must not reach them.
        if (slot->point_count <= 0)
            continue;
        // A line alone at its start is worth more than one sharing its place
        // with another: it seems cheaper and is replaced later.
        bool shared = false;
        // Only the first points are compared, and 4 is a squared distance: starts less than 2
        // units apart share a place.
        for (int j = 0; j < line_slots_per_segment && !shared; j++)
            shared = j != i && first[j].point_count > 0 && squared_distance(first[j].points[0], slot->points[0]) < 4;
        if (!shared)
            expected[i] = (3 * expected[i]) / 4;
    }
    int best = -1;
    for (int i = 0; i < line_slots_per_segment; i++) {
        const line_slot* slot = &first[i];
        // With 22 or fewer proven lines, those are protected and only unproven ones can be chosen.
        // If all the filled slots are proven, the result is -1.
        if (slot->point_count <= 0 || (proven <= 22 && slot->runs > slot->failures))
            continue;
        if (best < 0 || expected[i] > expected[best])
            best = i;
    }
    return best;
}

// ---------------------------------------------------------------------------
// The robot riders
// ---------------------------------------------------------------------------

namespace {

constexpr const char* rider_numbers[robot_roster_count] = {
    "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32", "33", "34", "35",
    "36", "37", "38", "39", "40", "41", "42", "43", "44", "45", "46", "47", "48", "49", "50", "51",
    "52", "53", "54", "55", "56", "57", "58", "59", "60", "61", "62", "63", "64", "65", "66", "67",
    "68", "69", "70", "71", "72", "73", "74", "75", "76", "77", "78", "79", "80", "81", "82", "83",
    "84", "85", "86", "87", "88", "89", "90", "91", "92", "93", "94", "95", "96", "97", "98", "99"};

// The null at the end leaves every fourth rider without a texture of its own. The heads follow the
// same pattern.
constexpr const char* body_variants[4] = {"@rider_body-alt1.png", "@rider_body-alt2.png", "@rider_body-alt3.png",
    nullptr};
constexpr const char* head_variants[4] = {"@rider_head-alt1.png", "@rider_head-alt2.png", "@rider_head-alt3.png",
    nullptr};

// The four-stroke blocks' models: five of each, four of the third.
constexpr const char* four_stroke_models[20] = {"vrf250", "vrf250", "vrf250", "vrf250", "vrf250", "zk250f",
    "zk250f", "zk250f", "zk250f", "zk250f", "ewz250", "ewz250", "ewz250", "ewz250", "jy250f", "jy250f", "jy250f",
    "jy250f", "jy250f", "jy250f_se(2006)"};

struct model_skins {
    const char* model;
    const char* alt1;
    const char* alt2;
};
constexpr model_skins two_stroke_skins[4] = {
    {"zk125", "@zk125-alt1.png", nullptr},
    {"jy125", "@jy125-alt1.png", nullptr},
    {"vr125", "@vr125-alt1.png", nullptr},
    {"ew125", "@ew125-alt1.png", nullptr},
};
constexpr model_skins sprinter_skins[4] = {
    {"vrf250", "@vrf250-alt1.png", "@vrf250-alt2.png"},
    {"zk250f", "@zk250f-alt1.png", "@zk250f-alt2.png"},
    {"jy250f", "@jy250f-alt1.png", "@jy250f-alt2.png"},
    {"ewz250", "@ewz250-alt1.png", "@ewz250-alt2.png"},
};

// Rows 0 to 59 form three blocks of 20 and rows 60 to 79 are the sprinters. Fields not set here
// stay null.
constexpr robot_roster_row roster_row(int r)
{
    robot_roster_row row = {rider_numbers[r], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (r < 60) {
        int k = r % 20;
        row.personality = r < 20 || r >= 40 ? "charger" : "cruiser";
        row.body_texture = body_variants[r % 4];
        row.head_texture = head_variants[r % 4];
        if (r < 20) {
            // Five riders in a row share a model: row 7 gives 7 / 5 = 1, which is jy125.
            row.model = two_stroke_skins[k / 5].model;
            // Four riders, one on each model, have the model's first skin.
            if (r % 4 == 3 && r < 16) {
                // Rows 3, 7, 11 and 15 get here and fall on models 0, 1, 2 and 3. The limit of 16
                // keeps out row 19, which would be a second one on the last model.
                row.bike_texture = two_stroke_skins[k / 5].alt1;
                row.wheels_texture = "@wheels-alt1.png";
            }
        } else {
            row.model = four_stroke_models[k];
        }
        return row;
    }
    int k = r - 60;
    const model_skins& skins = sprinter_skins[k / 5];
    // Of the five sprinters on a model, the second and fourth wear the second set. Row 66 gives k
    // = 6, so it rides zk250f with its alt2 skin.
    bool second = k % 5 == 1 || k % 5 == 3;
    row.personality = "sprinter";
    row.model = skins.model;
    row.body_texture = second ? "@rider_body-alt2.png" : "@rider_body-alt1.png";
    row.head_texture = second ? "@rider_head-alt2.png" : "@rider_head-alt1.png";
    row.bike_texture = second ? skins.alt2 : skins.alt1;
    row.wheels_texture = second ? "@wheels-alt2.png" : "@wheels-alt1.png";
    return row;
}

} // namespace

#define ROSTER_ROW4(r) roster_row(r), roster_row(r + 1), roster_row(r + 2), roster_row(r + 3)
#define ROSTER_ROW20(r) ROSTER_ROW4(r), ROSTER_ROW4(r + 4), ROSTER_ROW4(r + 8), ROSTER_ROW4(r + 12), ROSTER_ROW4(r + 16)

// Each macro call covers 20 consecutive rows, so the starts must step by 20 for a rider's place in
// the table to match the row number it was built from.
const robot_roster_row robot_roster[robot_roster_count] = {
    ROSTER_ROW20(0), ROSTER_ROW20(20), ROSTER_ROW20(40), ROSTER_ROW20(60)};

#undef ROSTER_ROW20
#undef ROSTER_ROW4
