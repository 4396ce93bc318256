// Timing gates: the start gate, the gate rows and the first-lap and
// normal-lap sequences of the track's timing_gates file, and its writer.

#include "track/content_local.h"

#include "files/files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Reads and writes the timing section of a track and holds the result in these globals. Start gate
// pieces are stored, and their statues added, as each line is read. Gates and lap sequences first
// collect in local vectors and reach the globals only if there is a gate and both laps hold a real
// one. Each read begins with a reset, so a failed one leaves the track untimed. The writer turns
// the same globals back into the text the reader parses.
timing_gate* gate_records = nullptr;
int gate_count = 0;
int* gate_sequence = nullptr;
int first_lap_length = 0;
int normal_lap_length = 0;
// Segments count the entries below gate_flag: a lap of 0, 100001, 2 has length 3 but 2 segments.
int first_lap_segments = 0;
int normal_lap_segments = 0;
start_gate_piece start_gate_pieces[start_gate_piece_limit];
int start_gate_piece_count = 0;

namespace {

const char* const default_gate_model = "@startgate.vx";
const char* const default_gate_texture = "@startgate.ppm";
const char* const default_gate_shape = "@startgate.shp";

// 1 when the text starts with the word followed by white space or its end.
int starts_with_word(const char* text, const char* word)
{
    size_t n = strlen(word);
    if (strncmp(text, word, n) != 0)
        return 0;
    // The n matching characters prove that text[n] exists, at worst as the terminator.
    char c = text[n];
    return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

const char* skip_blanks(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
    return p;
}

// Frees what the last timing left and makes the track untimed.
void timing_reset()
{
    // Must run before the counts are zeroed: the sum is the segment count that lines_start was
    // given.
    if (track_ai.lines_free)
        track_ai.lines_free(first_lap_segments + normal_lap_segments);
    free(gate_records);
    free(gate_sequence);
    gate_records = nullptr;
    gate_sequence = nullptr;
    gate_count = 0;
    first_lap_length = normal_lap_length = 0;
    first_lap_segments = normal_lap_segments = 0;
    // Only the count is reset; statues the pieces added stay in statue_list.
    start_gate_piece_count = 0;
}

// One start gate line: its piece and its statue. 0 when the line has fewer
// than four (finite) numbers.
int start_gate_line(const char* line)
{
    float v[4];
    char names[3][content_line_size];
    // The result counts numbers and names together, so 4 means no names and 7 means all three.
    // With 5 the model comes from the line, the texture and shape from the defaults.
    int got = sscanf(line, " [ %f %f %f ] %f %1023s %1023s %1023s", &v[0], &v[1], &v[2], &v[3], names[0], names[1],
        names[2]);
    if (got < 4)
        return 0;
    if (!content_all_in_range(v, 4)) {
        console_print("Warning: a start gate piece has a bad position or heading; the rest of timing_gates is unread");
        return 0;
    }
    const char* model = got > 4 ? names[0] : default_gate_model;
    const char* texture = got > 5 ? names[1] : default_gate_texture;
    const char* shape = got > 6 ? names[2] : default_gate_shape;
    // The slot is taken only after the line has passed its checks; the caller has already made
    // sure one is free.
    start_gate_piece& p = start_gate_pieces[start_gate_piece_count++];
    float yaw = content_wrap_yaw(v[3]);
    p.pivot[0] = v[0];
    p.pivot[1] = v[1];
    p.pivot[2] = v[2];
    p.yaw = yaw;
    // The statue stands 3 feet behind the pivot it swings about.
    p.statue = add_statue(v[0] - 3.0f * std::sin(yaw), v[1], v[2] - 3.0f * std::cos(yaw), yaw, model, texture, shape);
    return 1;
}

// Reads the start gate section after its keyword; 1 when it ended at the
// checkpoints: line.
int read_start_gate(stream* s)
{
    char line[content_line_size];
    while (stream_gets(s, line, sizeof line)) {
        const char* p = skip_blanks(line);
        if (starts_with_word(p, "checkpoints:"))
            return 1;
        // A blank line, a malformed one or a piece beyond start_gate_piece_limit ends the whole
        // read; pieces already stored stay.
        if (start_gate_piece_count >= start_gate_piece_limit || !start_gate_line(line))
            return 0;
    }
    return 0;
}

// Sequence entries after their keyword: up to the limit, while they read.
void read_sequence(stream* s, std::vector<int>* entries)
{
    int v = 0;
    // The size is tested before the scan, so a number past the limit stays in the stream, where
    // the next keyword read meets it.
    while (int(entries->size()) < gate_sequence_limit && stream_scanf(s, "%d", &v) == 1)
        entries->push_back(v);
}

// The entry with its gate part clamped into the gate list and the flag kept.
int normalise_entry(int v, int gates)
{
    // With 10 gates, -5 becomes 0, 12 becomes 9 and 100012 becomes 100009. With no gates the
    // result is meaningless, and the caller then drops the sequences.
    if (v < 0)
        v = 0;
    int flag = v >= gate_flag ? gate_flag : 0;
    int gate = v % gate_flag;
    if (gate > gates - 1)
        gate = gates - 1;
    return gate + flag;
}

// Counts the entries that are not flag gates; each comparison adds 0 or 1.
int real_gates(const std::vector<int>& entries)
{
    int n = 0;
    for (int v : entries)
        n += v < gate_flag;
    return n;
}

} // namespace

void timing_gates_free()
{
    timing_reset();
}

void read_timing_gates_from(stream* s)
{
    timing_reset();
    char word[81];
    // The trailing blank in the format eats the line end after the keyword. Without it the first
    // stream_gets of the start gate section would get an empty rest of line and stop there.
    if (stream_scanf(s, " %80s ", word) != 1)
        return;
    if (strcmp(word, "startinggate:") == 0) {
        if (!read_start_gate(s))
            return;
    } else if (strcmp(word, "checkpoints:") != 0) {
        return;
    }

    std::vector<timing_gate> gates;
    for (;;) {
        if (int(gates.size()) >= gate_row_limit)
            break;
        float v[7];
        // The list normally ends at firstlap:, which is no number, so the scan fails there and the
        // word is left for the read after the loop.
        if (stream_scanf(s, "%f [ %f %f %f ] [ %f %f %f ] ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) != 7)
            break;
        // A gate somewhere no number can say is no gate: the rest is unread.
        if (!content_all_in_range(v, 7)) {
            console_print("Warning: a timing gate has a bad position or size; the rest of timing_gates is unread");
            break;
        }
        timing_gate g = {};
        g.radius = v[0];
        g.x = v[1];
        g.y = v[2];
        g.z = v[3];
        g.nx = v[4];
        g.ny = v[5];
        g.nz = v[6];
        gates.push_back(g);
    }

    std::vector<int> first, normal;
    if (stream_scanf(s, " %80s ", word) == 1 && strcmp(word, "firstlap:") == 0) {
        read_sequence(s, &first);
        if (stream_scanf(s, " %80s ", word) == 1 && strcmp(word, "normallap:") == 0)
            read_sequence(s, &normal);
    }
    int count = int(gates.size());
    // Clamping waits until here because it needs the final number of gates.
    for (int& v : first)
        v = normalise_entry(v, count);
    for (int& v : normal)
        v = normalise_entry(v, count);
    int first_real = real_gates(first), normal_real = real_gates(normal);
    // Returning here leaves the globals as timing_reset set them, null and zero, though start gate
    // pieces remain.
    if (count == 0 || first_real == 0 || normal_real == 0)
        return;

    int segments = first_real + normal_real;
    if (track_ai.lines_start)
        track_ai.lines_start(segments);

    // Plain C allocation, because timing_reset releases both arrays with free.
    gate_records = static_cast<timing_gate*>(checked_malloc(size_t(count) * sizeof(timing_gate)));
    memcpy(gate_records, gates.data(), size_t(count) * sizeof(timing_gate));
    gate_count = count;
    int entries = int(first.size() + normal.size());
    gate_sequence = static_cast<int*>(checked_malloc(size_t(entries) * sizeof(int)));
    memcpy(gate_sequence, first.data(), first.size() * sizeof(int));
    // The normal lap starts at index first_lap_length of the shared array.
    memcpy(gate_sequence + first.size(), normal.data(), normal.size() * sizeof(int));
    first_lap_length = int(first.size());
    normal_lap_length = int(normal.size());
    first_lap_segments = first_real;
    normal_lap_segments = normal_real;
    if (debug_level >= 1)
        tovl_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", gate_count, first_lap_length,
            normal_lap_length);
}

void read_timing_gates(const char* path)
{
    // Resets before opening, so a missing file does not leave the previous track's gates in force.
    timing_reset();
    stream* s = stream_open(path, "rb");
    if (!s)
        return;
    read_timing_gates_from(s);
    stream_close(s);
}

int save_timing_gates()
{
    content_save_file f;
    if (!content_save_open(&f, "timing_gates"))
        return 0;
    int ok = 1;
    // The names are positional, so a null one needs a placeholder to keep those after it in their
    // columns.
    auto or_null = [](const char* name) { return name ? name : "null"; };
    if (start_gate_piece_count > 0)
        ok = stream_printf(f.s, "startinggate:\n") > 0;
    for (int i = 0; i < start_gate_piece_count && ok; i++) {
        const start_gate_piece& p = start_gate_pieces[i];
        ok = stream_printf(f.s, "[%f %f %f] %f", double(p.pivot[0]), double(p.pivot[1]), double(p.pivot[2]),
                 double(p.yaw)) > 0;
        const char* model = default_gate_model;
        const char* texture = default_gate_texture;
        const char* shape = default_gate_shape;
        // A piece without a valid statue row keeps the default names and is written without any.
        if (p.statue >= 0 && p.statue < statue_list.count) {
            const statue* st = grow_array_at<statue>(&statue_list, p.statue);
            model = or_null(st->model_file);
            texture = or_null(st->texture_file);
            shape = or_null(st->shape_file);
        }
        if (!ok)
            break;
        // Three default names are left out, since the reader fills them in again; if one differs,
        // all three are written.
        if (!strcmp(model, default_gate_model) && !strcmp(texture, default_gate_texture) &&
            !strcmp(shape, default_gate_shape))
            ok = stream_printf(f.s, "\n") > 0;
        else
            ok = stream_printf(f.s, " %s %s %s\n", model, texture, shape) > 0;
    }
    // An untimed track may still have start gate pieces; its file then ends after them, which the
    // reader accepts.
    if (ok && gate_count > 0)
        ok = stream_printf(f.s, "checkpoints:\n") > 0;
    for (int i = 0; i < gate_count && ok; i++) {
        const timing_gate& g = gate_records[i];
        ok = stream_printf(f.s, "%f [%f %f %f] [%f %f %f]\n", double(g.radius), double(g.x), double(g.y),
                 double(g.z), double(g.nx), double(g.ny), double(g.nz)) > 0;
    }
    const int lengths[2] = {first_lap_length, normal_lap_length};
    const char* const keywords[2] = {"firstlap:\n", "normallap:\n"};
    // Null on an untimed track, but both lengths are then 0 and it is not read.
    const int* entry = gate_sequence;
    for (int part = 0; part < 2 && ok; part++) {
        if (lengths[part] <= 0)
            continue;
        ok = stream_printf(f.s, "%s", keywords[part]) > 0;
        for (int k = 0; k < lengths[part] && ok; k++)
            ok = stream_printf(f.s, "%d ", entry[k]) > 0;
        if (ok)
            ok = stream_printf(f.s, "\n") > 0;
        // Moves from the first lap's entries to the normal lap's.
        entry += lengths[part];
    }
    // Failed writes also come through here, so the save is closed either way and ok decides
    // whether the old file is replaced.
    return content_save_close(&f, ok);
}
