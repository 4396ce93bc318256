// Points series: the ".series" files read at start-up, their standings
// files, and the closing of an event when its race ends.
//
// Series files and standings files are outside input: every count is
// bounded before anything is sized by it, events are gathered as they are
// read (never allocated from a count the file claims), and finishing
// positions are clamped into the field.

#include "game/game.h"

#include "files/files.h"
#include "ui/ui.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns series files into entries of series_table and carries each series through its events.
// load_series_files parses a definition, lays the saved standings over it and ranks the rounds.
// start_series_event builds the next field from the last finish, and series_record_event, called
// through race_over_hook, stores the result, ranks again and saves. A series of n riders has n + 1
// entries: 0 to n - 1 follow bike_numbers, and entry n belongs to the slot whose slot_control is
// 0. Positions count from 0 in memory and from 1 in the standings file.
constexpr int series_text_max = 1023;
constexpr int series_event_max = 100000;

// ---------------------------------------------------------------------------
// Fields of a series file
// ---------------------------------------------------------------------------

// The next field: a double-quoted text (no quotes inside) or a word, each
// of at most 1023 characters. 0 at the end or for a longer or open text.
bool read_field(stream* s, char (&out)[series_text_max + 1])
{
    int c = stream_getc(s);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
        c = stream_getc(s);
    if (c < 0)
        return false;
    int n = 0;
    // Quotes allow blanks inside a field and also an empty field, which a bare word can never be.
    // The length is tested before each store, so the terminator still fits at out[1023].
    if (c == '"') {
        while ((c = stream_getc(s)) != '"') {
            if (c < 0 || n >= series_text_max)
                return false;
            out[n++] = char(c);
        }
    } else {
        // c already holds the first character of the word, so it is stored before the next is
        // read. The end of the stream closes a word normally, while inside quotes it is a failure.
        do {
            if (n >= series_text_max)
                return false;
            out[n++] = char(c);
            c = stream_getc(s);
        } while (c >= 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v');
    }
    out[n] = 0;
    return true;
}

// The whole text must be a number: "12x" and an empty text fail. Values beyond int are pinned to
// its limits, so 99999999999 becomes INT_MAX instead of wrapping to some other number.
bool parse_int(const char* text, int* value)
{
    char* end;
    long long v = strtoll(text, &end, 10);
    if (end == text || *end)
        return false;
    *value = int(std::clamp<long long>(v, INT_MIN, INT_MAX));
    return true;
}

bool read_int(stream* s, int* value)
{
    char field[series_text_max + 1];
    return read_field(s, field) && parse_int(field, value);
}

int track_index(const char* folder)
{
    for (int i = 0; i < track_count; i++)
        if (track_folders && track_folders[i] && strcmp(track_folders[i], folder) == 0)
            return i;
    return -1;
}

// The fields come in a fixed order: name, track folder, minutes, laps, then the two points tables.
// A failure can leave e half filled, so the caller must drop it.
bool read_event(stream* s, series_event& e, int riders)
{
    char text[series_text_max + 1];
    if (!read_field(s, text))
        return false;
    // The text buffer is reused for the next field, so the name has to be interned before reading
    // on.
    e.name = intern_string(text);
    if (!read_field(s, text))
        return false;
    e.track = track_index(text);
    if (debug_level)
        tovl_log("  event %s (%s)\n", text, e.name);
    // An unknown track folder fails the event, and through series_read the whole series, so a
    // series loads only when each of its tracks is found.
    if (e.track < 0)
        return false;
    if (!read_int(s, &e.minutes) || !read_int(s, &e.laps))
        return false;
    e.minutes = std::clamp(e.minutes, 0, 100000);
    e.laps = std::clamp(e.laps, 0, 100000);
    for (int k = 0; k < series_points_in_file; k++)
        if (!read_int(s, &e.moto_points[k]))
            return false;
    for (int k = 0; k < series_points_in_file; k++)
        if (!read_int(s, &e.round_points[k]))
            return false;
    // Until a result is recorded every entry stands in last place, which is index riders: with 3
    // riders there are 4 entries and places 0 to 3.
    for (int k = 0; k < rider_slot_count; k++) {
        e.finish[k] = riders;
        e.round_position[k] = riders;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Closing an event
// ---------------------------------------------------------------------------

void place(series_event& e, int entry, int* p, int riders)
{
    // More placings than the field has places would run past the last one; the surplus shares
    // place riders.
    e.finish[entry] = std::min(*p, riders);
    ++*p;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading and writing
// ---------------------------------------------------------------------------

int series_read(stream* s, const char* name, series* out)
{
    *out = series{};
    char text[series_text_max + 1];
    if (!read_field(s, text))
        return 0;
    out->name = intern_string(text);
    if (debug_level)
        tovl_log("series %s (%s)\n", name, out->name);
    int riders;
    // The rider count is checked here because the loop below writes that many bike numbers.
    if (!read_int(s, &riders) || riders < 0 || riders > series_rider_max || !read_field(s, text))
        return 0;
    out->rider_count = riders;
    // Any word other than these two, misspelt ones included, gives the highest skill, 2.
    out->skill = !strcmp(text, "Novice") ? 0 : !strcmp(text, "Amateur") ? 1 : 2;
    for (int i = 0; i < riders; i++)
        if (!read_int(s, &out->bike_numbers[i]))
            return 0;
    int events;
    if (!read_int(s, &events) || events < 0 || events > series_event_max)
        return 0;

    // The file's full name stays in the path: "pro.series" keeps its standings in
    // "@pro.series_standings". Checking it before the event list exists means this return has
    // nothing to free.
    std::string path = std::string("@") + name + "_standings";
    if (path.size() > size_t(data_path_max) || !data_name_is_safe(path.c_str()))
        return 0;

    int capacity = 0;
    series_event* list = nullptr;
    for (int k = 0; k < events; k++) {
        // Room grows 4, 8, 16 and so on as events really arrive. A file that claims 100000 events
        // but ends after two costs only four records before read_event fails.
        if (k == capacity) {
            capacity = capacity ? capacity * 2 : 4;
            list = static_cast<series_event*>(checked_realloc(list, size_t(capacity) * sizeof(series_event)));
        }
        list[k] = series_event{};
        if (!read_event(s, list[k], riders)) {
            free(list);
            return 0;
        }
    }
    // The allocations are handed to out only once all reading has succeeded, so a failed read
    // leaves the caller nothing to free. After success series_free_all releases both.
    out->standings_path = static_cast<char*>(checked_malloc(path.size() + 1));
    memcpy(out->standings_path, path.c_str(), path.size() + 1);
    out->events = list;
    out->event_count = events;
    out->completed = 0;
    return 1;
}

// Each line holds the places of all entries for one event, in event order. Reading stops at the
// first missing or short line, and completed counts the full lines before it.
void series_read_standings(stream* s, series* sr)
{
    int entries = sr->rider_count + 1;
    sr->completed = 0;
    char line[1024];
    for (int e = 0; e < sr->event_count; e++) {
        if (!config_read_line(s, line))
            break;
        series_event& ev = sr->events[e];
        const char* at = line;
        int k = 0;
        for (; k < entries; k++) {
            char* end;
            long long v = strtoll(at, &end, 10);
            if (end == at)
                break;
            at = end;
            // The file counts places from 1, so "1" becomes 0. With 3 riders a "9" is held to 3,
            // the last place.
            ev.finish[k] = int(std::clamp<long long>(v - 1, 0, sr->rider_count));
        }
        // A short line has already overwritten some places, so they are all put back to last and
        // the event counts as not yet raced.
        if (k < entries) {
            for (int j = 0; j < entries; j++)
                ev.finish[j] = sr->rider_count;
            break;
        }
        sr->completed = e + 1;
    }
}

int series_write_standings(stream* s, const series* sr)
{
    // A failed write doesn't stop the loop, but it clears ok for good, so the result is 1 only if
    // every write succeeded.
    int ok = 1;
    for (int e = 0; e < sr->completed && e < sr->event_count; e++) {
        for (int k = 0; k <= sr->rider_count; k++)
            ok &= stream_printf(s, "%d ", sr->events[e].finish[k] + 1) > 0;
        ok &= stream_printf(s, "\n") > 0;
    }
    return ok;
}

// Moto points add up over events until one with a nonzero first round point closes the round. With
// points 25, 22, 20, entry A placing 0 then 1 and entry B placing 1 then 0 both total 47; B did
// better in the closing event and gets round position 0. Everything is recomputed from the first
// event, so repeated calls agree.
void series_compute_rounds(series* sr)
{
    int entries = sr->rider_count + 1;
    long long total[rider_slot_count] = {};
    for (int e = 0; e < sr->completed && e < sr->event_count; e++) {
        series_event& ev = sr->events[e];
        for (int i = 0; i < entries; i++)
            total[i] += ev.moto_points[std::clamp(ev.finish[i], 0, rider_slot_count - 1)];
        if (ev.round_points[0] == 0)
            continue;
        // Each entry is ranked once: the greatest total first, ties to the
        // better finish in this event, then to the lower entry.
        bool ranked[rider_slot_count] = {};
        for (int p = 0; p < entries; p++) {
            int best = -1;
            for (int i = 0; i < entries; i++) {
                if (ranked[i])
                    continue;
                // Both comparisons are strict, so on a full tie the lower entry, met first, stays
                // best. Each pass ranks one entry, so one is always left to find.
                if (best < 0 || total[i] > total[best] ||
                    (total[i] == total[best] && ev.finish[i] < ev.finish[best]))
                    best = i;
            }
            ranked[best] = true;
            ev.round_position[best] = p;
        }
        // The next round counts afresh.
        for (int i = 0; i < entries; i++)
            total[i] = 0;
    }
}

void series_free_all()
{
    // Only the events and the path are owned by a series; the names come from intern_string and
    // are not freed here.
    for (int i = 0; i < series_count; i++) {
        free(series_table[i].events);
        free(series_table[i].standings_path);
    }
    free(series_table);
    series_table = nullptr;
    series_count = 0;
}

int load_series_files()
{
    series_free_all();
    const char* const* files = data_file_list();
    // The first pass counts the names ending in ".series" to size the table. The second may skip
    // some of them, so series_count can end below wanted but never above it.
    int wanted = 0;
    for (int i = 0; files && files[i]; i++) {
        size_t n = strlen(files[i]);
        wanted += n >= 7 && strcmp(files[i] + n - 7, ".series") == 0;
    }
    if (wanted > 0)
        series_table = static_cast<series*>(checked_malloc(size_t(wanted) * sizeof(series)));
    for (int i = 0; files && files[i] && series_count < wanted; i++) {
        size_t n = strlen(files[i]);
        if (n < 7 || strcmp(files[i] + n - 7, ".series") != 0 || !data_name_is_safe(files[i]))
            continue;
        std::string path = std::string("@") + files[i];
        stream* s = stream_open(path.c_str(), "rb");
        if (!s)
            continue;
        series sr;
        int ok = series_read(s, files[i], &sr);
        stream_close(s);
        if (!ok)
            continue;
        // Without a standings file the series simply starts at its first event, since series_read
        // left completed at 0.
        if (stream* st = stream_open(sr.standings_path, "rb")) {
            series_read_standings(st, &sr);
            stream_close(st);
        }
        // Round positions aren't saved in the standings file, so they are worked out again from
        // the finishes.
        series_compute_rounds(&sr);
        series_table[series_count++] = sr;
    }
    if (series_count == 0) {
        free(series_table);
        series_table = nullptr;
    }
    // The table has been rebuilt, so an index kept from before could point at a different series.
    pending_series = -1;
    pending_series_event = -1;
    series_page = 0;
    series_fill_rows();
    return 1;
}

void series_record_event()
{
    if (pending_series == -1)
        return;
    if (pending_series < 0 || pending_series >= series_count) {
        pending_series = pending_series_event = -1;
        return;
    }
    series& sr = series_table[pending_series];
    // Only the next unraced event may be recorded, which keeps the completed events an unbroken
    // run from the first.
    if (pending_series_event != sr.completed || pending_series_event >= sr.event_count) {
        pending_series = pending_series_event = -1;
        return;
    }
    series_event& ev = sr.events[pending_series_event];
    int riders = sr.rider_count;
    for (int k = 0; k < rider_slot_count; k++)
        ev.finish[k] = riders;

    const lineup_row* rows = race_over ? final_classification : lineup;
    int p = 0;
    for (int r = 0; r < lineup_count && r < rider_slot_count; r++) {
        int slot = rows[r].slot;
        if (slot < 0 || slot >= rider_slot_count || !slot_bike[slot])
            continue;
        bike* b = slot_bike[slot];
        if (slot_control[slot] == 0) {
            // While the race is still on, this entry is placed only if it has finished without a
            // cutting penalty. Otherwise it keeps last place, and p doesn't advance, so those
            // behind move up.
            if (race_over || (bike_check_finished(b) && cutting_penalty(b, bike_gates_passed(b)) == 0))
                place(ev, riders, &p, riders);
        }
        const char* number = bike_number(b);
        // Numbers are compared as text, so a bike showing "07" doesn't match rider 7. The first
        // match takes the place.
        for (int i = 0; number && i < riders; i++) {
            char text[16];
            snprintf(text, sizeof text, "%d", sr.bike_numbers[i]);
            if (strcmp(text, number) == 0) {
                place(ev, i, &p, riders);
                break;
            }
        }
    }
    // completed must go up before the ranking and the writing, as both cover only completed
    // events.
    sr.completed++;
    series_compute_rounds(&sr);
    pending_series = pending_series_event = -1;
    // A standings file that cannot be written leaves the progress in memory.
    if (stream* s = stream_open(sr.standings_path, "wb")) {
        series_write_standings(s, &sr);
        stream_close(s);
    }
}

namespace {
// The race ends its classification through this hook; set while the series
// are linked into the program.
const bool race_over_hook_filled = (race_over_hook = series_record_event, true);

// The menus start the chosen series' next event through these.
int series_event_left(int s)
{
    return int(s >= 0 && s < series_count && series_table[s].completed < series_table[s].event_count);
}
const bool menu_series_filled = [] {
    menu_game_steps.series_event_left = series_event_left;
    menu_game_steps.start_series_event = start_series_event;
    return true;
}();
} // namespace

// ---------------------------------------------------------------------------
// Starting an event
// ---------------------------------------------------------------------------

int series_start_gates(int riders, int* gates)
{
    // gates needs room for rider_slot_count values. The small field's gates 6, 8 up to 34 are 15,
    // enough for 14 riders and the extra entry. The larger branch lists every slot exactly once.
    int n = 0;
    if (riders <= 14) {
        // A small field takes every other gate from the seventh on, then
        // the first.
        for (int g = 6; g <= 34; g += 2)
            gates[n++] = g;
        gates[n++] = 0;
    } else {
        // A full field fans out from the middle of the forty gates.
        static const int middle[20] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0};
        for (int g : middle)
            gates[n++] = g;
        for (int g = 20; g < 40; g++)
            gates[n++] = g;
        // Fields beyond forty riders line up behind the gates, in order.
        for (int g = 40; g < rider_slot_count; g++)
            gates[n++] = g;
    }
    return n;
}

namespace {

// A series rider's slot kind: the roster rider with that number. A number
// the kind cannot carry (negative, or too large) asks for any roster rider.
int series_rider_kind(int number)
{
    // Rider 27 becomes kind 1027. The upper limit keeps the sum from overflowing int.
    return number >= 0 && number <= INT_MAX - 1000 ? 1000 + number : 2;
}

} // namespace

int series_event_slot_kinds(int s, int* kinds)
{
    for (int i = 0; i < rider_slot_count; i++)
        kinds[i] = 0;
    if (s < 0 || s >= series_count)
        return 0;
    const series& sr = series_table[s];
    if (sr.completed >= sr.event_count)
        return 0;
    int riders = std::clamp(sr.rider_count, 0, int(series_rider_max));
    // The first event has no earlier finish to go by, so riders take the slots in file order with
    // the extra entry after them.
    if (sr.completed == 0) {
        for (int k = 0; k < riders; k++)
            kinds[k] = series_rider_kind(sr.bike_numbers[k]);
        kinds[riders] = 1;
        return 1;
    }
    int gates[rider_slot_count];
    int gate_count = series_start_gates(riders, gates);
    const int* finish = sr.events[sr.completed - 1].finish;
    int next = 0;
    // Places are walked from last to first, so the worst finisher gets gates[0]. Several entries
    // may share last place; they follow in entry order. Clamping the finish makes each entry match
    // exactly one p, so none is seated twice.
    for (int p = riders; p >= 0; p--) {
        for (int k = 0; k <= riders && next < gate_count; k++) {
            if (std::clamp(finish[k], 0, riders) != p)
                continue;
            kinds[gates[next++]] = k < riders ? series_rider_kind(sr.bike_numbers[k]) : 1;
        }
    }
    return 1;
}

int start_series_event(int s)
{
    static int kinds[rider_slot_count];
    if (!series_event_slot_kinds(s, kinds))
        return 0;
    const series& sr = series_table[s];
    const series_event& ev = sr.events[sr.completed];
    if (ev.track >= 0 && ev.track < track_count)
        setting_track.current = ev.track;
    // Minutes become seconds and then ticks, as the race clock counts in ticks of tick_length
    // seconds.
    reset_race(kinds, 0, setting_record_demo.current, int(ev.minutes * 60 / tick_length), ev.laps, sr.skill);
    return 1;
}

// Both indexes are checked on each call, so null means that no valid event is pending.
const char* series_pending_event_name()
{
    if (pending_series < 0 || pending_series >= series_count)
        return nullptr;
    const series& sr = series_table[pending_series];
    if (pending_series_event < 0 || pending_series_event >= sr.event_count)
        return nullptr;
    return sr.events[pending_series_event].name;
}
