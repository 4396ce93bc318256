// Engine sound: the built-in waves and tables, the class templates, the
// .braap descriptions, the SOUNDTABLE files with their raw sample files (each
// read once a run), and loading a rider's record.
//
// Descriptions, tables and sample files are outside input: every count,
// length and index read from them is bounded, and every file name they give
// is opened only as a data file name that the file layer accepts.

#include "game/engine_sound_local.h"

#include "files/files.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Turns an engine description into the state the mixer plays from, with built-in sounds as the
// fallback. Loading a rider's record first copies a class template into it, then lets the lines of
// a description, if one opens, override single values. A soundtable line goes through the list
// headed here, and a table not yet in it is read from its file, whose cells take their waves from
// the sample cache. Records and cells only borrow these tables and samples, so the caches must
// outlive every record still being mixed. The built-in tables join the same list and must exist
// before a template is applied.
sound_table* sound_table_cache;

namespace {

// ---------------------------------------------------------------------------
// Built-in waves and tables
// ---------------------------------------------------------------------------

constexpr int builtin_wave_length = 1024;

// The built-in table cells point straight into these static arrays, so freeing the tables leaves
// the waves alone.
float four_stroke_wave[2][builtin_wave_length]; // [0] at a quarter, [1] whole
float two_stroke_wave[2][builtin_wave_length];
bool builtins_made;

// A 1 x 2 table: column key 0 plays the quiet copy, key 1 the whole wave.
sound_table* make_builtin_table(const char* name, float wave[2][builtin_wave_length])
{
    // The table, its two cells and its name share one block, laid out in that order, so a single
    // free releases them all.
    size_t name_size = strlen(name) + 1;
    size_t size = sizeof(sound_table) + 2 * sizeof(soundtable_cell) + name_size;
    auto* table = static_cast<sound_table*>(checked_malloc(size));
    table->cells = reinterpret_cast<soundtable_cell*>(table + 1);
    char* text = reinterpret_cast<char*>(table->cells + 2);
    memcpy(text, name, name_size);
    table->name = text;
    table->rows = 1;
    table->columns = 2;
    // The mixer's load runs from 0 to 1, the same span as the two column keys. At load 0.5 each
    // copy gets weight 0.5, which gives 0.5 * 0.25 + 0.5 * 1 = 0.625 of the full wave.
    for (int c = 0; c < 2; c++)
        table->cells[c] = {wave[c], builtin_wave_length, 1, nullptr, 0, 0.0f, float(c)};
    table->next = sound_table_cache;
    sound_table_cache = table;
    return table;
}

void make_builtin_waves()
{
    const float pi = 3.14159265358979f;
    // Dividing by 1023 makes the last sample land on x = 1. The four-stroke wave is near 0 at both
    // ends, since |sin(0.5246)| is about 0.501 and 3 pi later it has the same size, so successive
    // cycles join without a jump.
    for (int i = 0; i < builtin_wave_length; i++) {
        float x = float(i) / 1023.0f;
        float four = 0.5f * (std::fabs(std::sin(3.0f * pi * x + 0.5246f)) - 0.5f);
        float two = 0.0f;
        // The firing burst fills the first quarter of the cycle and fades linearly from 1 to 0. It
        // holds two sine periods for the four-stroke and one for the two-stroke, which is silent
        // for the rest of the cycle.
        if (x < 0.25f) {
            four += (1.0f - 4.0f * x) * std::sin(16.0f * pi * x);
            two = (1.0f - 4.0f * x) * std::sin(8.0f * pi * x);
        }
        four_stroke_wave[1][i] = four;
        four_stroke_wave[0][i] = four * 0.25f;
        two_stroke_wave[1][i] = two;
        two_stroke_wave[0][i] = two * 0.25f;
    }
}

// ---------------------------------------------------------------------------
// Class templates
// ---------------------------------------------------------------------------

struct engine_template {
    // Borrowed from the table list; it dangles once the tables are freed, until the built-ins are
    // made again.
    sound_table* table;
    // Scales engine speed to firings: 1000 rpm at 0.5 firings per revolution is 1000 * 0.5 / 60,
    // about 8.3 firings a second.
    float firings_per_revolution;
    // Torques that map to load 0 and load 1. With -3.5 and 1.5, a torque of 0 gives load 3.5 / 5 =
    // 0.7.
    float low_torque, high_torque;
    float min_rpm;
    // Lengths are in feet, to match the speed of sound used for the delays; the gain is the sum
    // over all taps, not the gain of one.
    float pipe_length, pipe_spread, pipe_gain;
    int first_tap, last_tap;
};

engine_template four_stroke_template, two_stroke_template, class_50_template;

// Picks by spelling: no class gives the four-stroke, exactly "50" its own template, and otherwise
// a final 'f' decides. So "250f" is a four-stroke, while "250" and an empty name are two-strokes.
const engine_template* template_for(const char* bike_class)
{
    if (!bike_class)
        return &four_stroke_template;
    if (!strcmp(bike_class, "50"))
        return &class_50_template;
    size_t n = strlen(bike_class);
    if (n && bike_class[n - 1] == 'f')
        return &four_stroke_template;
    return &two_stroke_template;
}

// ---------------------------------------------------------------------------
// Sample files
// ---------------------------------------------------------------------------

struct cached_samples {
    // The '@' is stripped before both storing and comparing, so the two spellings of a name share
    // one entry.
    char* name; // owned, without a leading '@'
    float* samples;
    int count;
};

grow_array sample_cache; // of cached_samples; element size 0 until first use

// The name to open for a file name read from an engine-sound file: a data
// file name ('@' added when missing), or null with a warning.
bool checked_data_name(const char* name, std::string* path)
{
    if (!data_name_is_safe(name)) {
        // The rejected name is printed from a copy cut to 255 characters, with control characters
        // shown as '?', so it cannot disturb the console or run to any length.
        char shown[256];
        size_t n = 0;
        for (; name[n] && n < sizeof shown - 1; n++)
            shown[n] = static_cast<unsigned char>(name[n]) < 32 ? '?' : name[n];
        shown[n] = 0;
        console_printf("Warning: file name '%s' in an engine sound file is not a data file name; not opened", shown);
        return false;
    }
    *path = name[0] == '@' ? name : std::string("@") + name;
    return true;
}

// Raw 16-bit little-endian signed samples to the end of the file (an odd last
// byte is no sample), each as value / 32768. Null when the file cannot be
// opened or holds no sample.
float* read_sample_file(const char* name, int* count)
{
    std::string path;
    if (!checked_data_name(name, &path))
        return nullptr;
    stream* file = stream_open(path.c_str(), "rb");
    if (!file)
        return nullptr;
    float* samples = nullptr;
    int n = 0, capacity = 0;
    uint8_t bytes[4096];
    // Stays -1 between samples, and holds 0..255 while a sample is half read. It is declared
    // outside the block loop because a read may return an odd number of bytes and split a pair.
    int low = -1; // a first byte whose second is in the next block
    while (n < soundtable_max_samples) {
        int got = stream_read(file, bytes, int(sizeof bytes));
        if (got <= 0)
            break;
        for (int i = 0; i < got && n < soundtable_max_samples; i++) {
            if (low < 0) {
                low = bytes[i];
                continue;
            }
            // Capacity doubles from 1024 and stops at the sample limit, so the buffer is never
            // larger than the longest wave a table may use.
            if (n == capacity) {
                capacity = capacity ? capacity * 2 : 1024;
                if (capacity > soundtable_max_samples)
                    capacity = soundtable_max_samples;
                samples = static_cast<float*>(checked_realloc(samples, size_t(capacity) * sizeof(float)));
            }
            // The bytes are joined as unsigned and only then taken as signed: 0x00 followed by
            // 0x80 makes 0x8000, which is -32768 and so -1.0.
            int16_t value = int16_t(uint16_t(low | (bytes[i] << 8)));
            samples[n++] = float(value) / 32768.0f;
            low = -1;
        }
    }
    stream_close(file);
    if (n == 0) {
        free(samples);
        return nullptr;
    }
    *count = n;
    return static_cast<float*>(checked_realloc(samples, size_t(n) * sizeof(float)));
}

// Samples by file name; "@name" and "name" are the same data file.
const cached_samples* find_samples(const char* name)
{
    if (name[0] == '@')
        name++;
    if (sample_cache.element_size == 0)
        grow_array_init(&sample_cache, sizeof(cached_samples));
    for (int i = 0; i < sample_cache.count; i++) {
        const cached_samples* entry = grow_array_at<cached_samples>(&sample_cache, i);
        if (!strcmp(entry->name, name))
            return entry;
    }
    cached_samples entry;
    entry.samples = read_sample_file(name, &entry.count);
    if (!entry.samples)
        return nullptr;
    size_t size = strlen(name) + 1;
    entry.name = static_cast<char*>(checked_malloc(size));
    memcpy(entry.name, name, size);
    // The array takes over the name and samples only when the append succeeds; otherwise they are
    // still owned here and must be freed.
    if (!grow_array_append(&sample_cache, &entry)) {
        free(entry.name);
        free(entry.samples);
        return nullptr;
    }
    return grow_array_at<cached_samples>(&sample_cache, sample_cache.count - 1);
}

// ---------------------------------------------------------------------------
// SOUNDTABLE files
// ---------------------------------------------------------------------------

void free_table(sound_table* table)
{
    // Frees only the remap lists, which belong to the table. Sample pointers belong to the sample
    // cache or to the built-in waves, and may be shared by several cells.
    for (int i = 0; i < table->rows * table->columns; i++)
        free(table->cells[i].remap);
    free(table);
}

bool scan_key(stream* file, float* key)
{
    // Infinite and NaN keys are refused because the mixer compares keys and divides by their
    // differences.
    return stream_scanf(file, "%f", key) == 1 && std::isfinite(*key);
}

// One cell: its remap list ended by -1, then its cycle count and sample file.
bool read_cell(stream* file, soundtable_cell* cell, int row, int column)
{
    // Entries are kept aside until the cycle count, which follows them in the file, is known and
    // can be used to reduce them.
    std::vector<int> remap;
    for (;;) {
        int entry;
        // The end marker is still accepted once the list is full, so a list of exactly the maximum
        // length is valid and only one more entry fails.
        if (stream_scanf(file, "%d", &entry) != 1 || (entry != -1 && int(remap.size()) >= soundtable_max_remap)) {
            console_printf("(%d, %d) Bad remap entry", row, column);
            return false;
        }
        if (entry == -1)
            break;
        remap.push_back(entry);
    }
    float cycles = 0.0f;
    static char sample_name[1024];
    sample_name[0] = 0;
    if (stream_scanf(file, "%f %1023s", &cycles, sample_name) != 2) {
        console_printf("(%d, %d) Error reading '%.512s'", row, column, sample_name);
        return false;
    }
    const cached_samples* samples = find_samples(sample_name);
    if (!samples) {
        console_printf("(%d, %d) Error reading '%.512s'", row, column, sample_name);
        return false;
    }
    cell->samples = samples->samples;
    cell->sample_count = samples->count;
    // A cell holds at least one cycle and no cycle shorter than a sample.
    if (!(cycles >= 1.0f))
        cycles = 1.0f;
    if (cycles > float(samples->count))
        cycles = float(samples->count);
    // By now NaN and values below 1 have become 1 and the top is the sample count, so the
    // conversion fits in an int. A fraction is dropped: 3.7 cycles count as 3.
    cell->cycles = int(cycles);
    if (!remap.empty()) {
        cell->remap_count = int(remap.size());
        cell->remap = static_cast<int*>(checked_malloc(remap.size() * sizeof(int)));
        for (size_t i = 0; i < remap.size(); i++) {
            // Brings each entry into 0..cycles-1, as C++ gives a negative remainder for a negative
            // entry. With 4 cycles, 6 becomes 2 and -3 becomes 1.
            int m = remap[i] % cell->cycles;
            cell->remap[i] = m < 0 ? m + cell->cycles : m;
        }
    }
    return true;
}

// Links the table into the list only after every cell has been read, so a lookup cannot meet a
// half-filled one. Samples read before a failure stay in their cache for other tables.
sound_table* read_table(const char* name)
{
    std::string path;
    stream* file = checked_data_name(name, &path) ? stream_open(path.c_str(), "rb") : nullptr;
    int rows = 0, columns = 0;
    if (!file || stream_scanf(file, "SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 || columns < 1 ||
        rows > soundtable_max_side || columns > soundtable_max_side) {
        if (file)
            stream_close(file);
        console_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    size_t cells = size_t(rows) * size_t(columns);
    size_t name_size = strlen(name) + 1;
    size_t size = sizeof(sound_table) + cells * sizeof(soundtable_cell) + name_size;
    auto* table = static_cast<sound_table*>(checked_malloc(size));
    table->next = nullptr;
    table->cells = reinterpret_cast<soundtable_cell*>(table + 1);
    char* text = reinterpret_cast<char*>(table->cells + cells);
    memcpy(text, name, name_size);
    table->name = text;
    table->rows = rows;
    table->columns = columns;
    // Clearing the cells gives them null remap pointers. If reading stops partway, free_table
    // still visits every cell, and the unread ones must hold something that can be freed.
    memset(table->cells, 0, cells * sizeof(soundtable_cell));

    bool ok = true;
    // The file gives all row keys, then all column keys, then the cells row by row. Row keys are
    // stored first in column 0 and column keys in row 0, and the pass below copies them to the
    // rest.
    for (int r = 0; r < rows && ok; r++)
        ok = scan_key(file, &table->cells[size_t(r) * size_t(columns)].row_key);
    for (int c = 0; c < columns && ok; c++)
        ok = scan_key(file, &table->cells[c].column_key);
    if (ok) {
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < columns; c++) {
                soundtable_cell& cell = table->cells[size_t(r) * size_t(columns) + size_t(c)];
                cell.row_key = table->cells[size_t(r) * size_t(columns)].row_key;
                cell.column_key = table->cells[c].column_key;
            }
        for (int r = 0; r < rows && ok; r++)
            for (int c = 0; c < columns && ok; c++)
                ok = read_cell(file, &table->cells[size_t(r) * size_t(columns) + size_t(c)], r, c);
    }
    stream_close(file);
    if (!ok) {
        console_printf("Error reading '%.512s'", name);
        free_table(table);
        return nullptr;
    }
    table->next = sound_table_cache;
    sound_table_cache = table;
    return table;
}

// ---------------------------------------------------------------------------
// .braap descriptions
// ---------------------------------------------------------------------------

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void skip_blanks(std::string_view& text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A decimal number: sign, digits with at most one point, an exponent. Only
// finite values are numbers here.
bool scan_float(std::string_view& text, float* value)
{
    skip_blanks(text);
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        i++;
    // At least one digit is needed on either side of the point, so "5." and ".5" are numbers but
    // "." is not. A second point ends the number: "1.2.3" gives 1.2 and leaves ".3" for the next
    // scan.
    size_t digits = 0;
    while (i < text.size() && is_digit(text[i]))
        i++, digits++;
    if (i < text.size() && text[i] == '.') {
        i++;
        while (i < text.size() && is_digit(text[i]))
            i++, digits++;
    }
    if (!digits)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is taken only if a digit follows, so "2em" reads as 2 and leaves "em".
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            j++;
        if (j < text.size() && is_digit(text[j])) {
            while (j < text.size() && is_digit(text[j]))
                j++;
            i = j;
        }
    }
    std::string token(text.substr(0, i));
    float v = strtof(token.c_str(), nullptr);
    // A number too large for a float, such as 1e99, fails here. The output is then untouched,
    // which lets callers preset a default.
    if (!std::isfinite(v))
        return false;
    *value = v;
    text.remove_prefix(i);
    return true;
}

// A decimal integer; values beyond int are held at its limits.
bool scan_int(std::string_view& text, int* value)
{
    skip_blanks(text);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || !is_digit(text[i]))
        return false;
    long long v = 0;
    // Digits past 2^40 are consumed but no longer added, so v stays below about 1.1e13 and cannot
    // overflow before it is held to the int range.
    for (; i < text.size() && is_digit(text[i]); i++)
        if (v < (1LL << 40))
            v = v * 10 + (text[i] - '0');
    if (negative)
        v = -v;
    *value = v > 2147483647LL ? 2147483647 : (v < -2147483647LL - 1 ? int(-2147483647 - 1) : int(v));
    text.remove_prefix(i);
    return true;
}

// "bias", "scale" and "soundtable" are a line's first word: after blanks,
// followed by a blank or the end. The rest of the line, or false.
bool first_word(std::string_view line, std::string_view word, std::string_view* rest)
{
    skip_blanks(line);
    if (line.substr(0, word.size()) != word)
        return false;
    // The word must end here, so "biased 3" is not taken for "bias".
    line.remove_prefix(word.size());
    if (!line.empty() && !is_blank(line.front()))
        return false;
    *rest = line;
    return true;
}

// "keyword %f" at the very start of the line.
bool leading_number(std::string_view line, std::string_view keyword, float* value)
{
    if (line.substr(0, keyword.size()) != keyword)
        return false;
    // No blank is required after the keyword: "minrpm1200" and "minrpm 1200" both give 1200.
    line.remove_prefix(keyword.size());
    return scan_float(line, value);
}

int read_list(std::string_view rest, float* list)
{
    // Stops at the first thing that is not a number or when the list is full. A line without
    // numbers gives a count of 0, which loading later replaces by a neutral one-entry list.
    int n = 0;
    while (n < engine_list_max && scan_float(rest, &list[n]))
        n++;
    return n;
}

void braap_line(engine_sound* sound, std::string_view line)
{
    float value;
    std::string_view rest;
    if (line.substr(0, 4) == "pipe") {
        std::string_view numbers = line.substr(4);
        float length = 5.0f, spread = 0.9182072f, gain = -0.85f;
        int first = 0, last = 15;
        if (scan_float(numbers, &length)) {
            // Scanning stops at the first missing number and the rest keep their defaults, so
            // "pipe 6" changes only the length. Without a length the line has no effect.
            if (scan_float(numbers, &spread) && scan_float(numbers, &gain) && scan_int(numbers, &first))
                scan_int(numbers, &last);
            set_pipe_taps(sound, length, spread, gain, first, last);
            return;
        }
    }
    if (leading_number(line, "minrpm", &value)) {
        sound->min_rpm = value;
    } else if (leading_number(line, "lowtorque", &value)) {
        sound->low_torque = value;
    } else if (leading_number(line, "hightorque", &value)) {
        sound->high_torque = value;
    } else if (first_word(line, "bias", &rest)) {
        sound->bias_count = read_list(rest, sound->bias);
    } else if (first_word(line, "scale", &rest)) {
        sound->scale_count = read_list(rest, sound->scale);
    } else if (first_word(line, "soundtable", &rest)) {
        skip_blanks(rest);
        while (!rest.empty() && is_blank(rest.back()))
            rest.remove_suffix(1);
        if (rest.empty())
            return;
        // Only the ends were trimmed, so a name may contain blanks. If the table cannot be read,
        // the record keeps the one it had, so its table pointer stays usable.
        std::string name(rest);
        if (sound_table* table = sound_table_find(name.c_str()))
            sound->table = table;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The steps of loading
// ---------------------------------------------------------------------------

void engine_sound_builtins_init()
{
    if (builtins_made)
        return;
    builtins_made = true;
    make_builtin_waves();
    // Being in the table list, the built-ins can also be chosen by name from a soundtable line.
    sound_table* four = make_builtin_table("default_four_stroke", four_stroke_wave);
    sound_table* two = make_builtin_table("default_two_stroke", two_stroke_wave);
    four_stroke_template = {four, 0.5f, -2.5f, 2.5f, 1000.0f, 5.0f, 0.9182072f, -0.85f, 0, 15};
    two_stroke_template = {two, 1.0f, -3.5f, 3.5f, 1000.0f, 1.75f, 0.3f, -0.75f, 0, 15};
    class_50_template = {two, 1.0f, -3.5f, 1.5f, 1000.0f, 1.75f, 0.3f, -0.75f, 0, 15};
}

void engine_sound_apply_template(engine_sound* sound, const char* bike_class)
{
    engine_sound_builtins_init();
    const engine_template* t = template_for(bike_class);
    sound->table = t->table;
    sound->firings_per_revolution = t->firings_per_revolution;
    sound->low_torque = t->low_torque;
    sound->high_torque = t->high_torque;
    sound->min_rpm = t->min_rpm;
    set_pipe_taps(sound, t->pipe_length, t->pipe_spread, t->pipe_gain, t->first_tap, t->last_tap);
    sound->bias[0] = 0.0f;
    sound->bias_count = 1;
    sound->scale[0] = 1.0f;
    sound->scale_count = 1;
}

sound_table* sound_table_find(const char* name)
{
    for (sound_table* table = sound_table_cache; table; table = table->next)
        if (!strcmp(table->name, name))
            return table;
    // A failed read is not remembered, so each later request opens the file and prints its
    // messages again.
    return read_table(name);
}

void engine_braap_read(engine_sound* sound, stream* file)
{
    // The line is parsed in place through views into this buffer, so they are valid only until the
    // next read.
    static char line[1024];
    while (stream_gets(file, line, int(sizeof line))) {
        std::string_view text(line);
        size_t hash = text.find('#');
        if (hash != std::string_view::npos)
            text = text.substr(0, hash);
        braap_line(sound, text);
    }
}

stream* open_default_braap(const char* bike_class)
{
    static const char* const defaults[][2] = {
        {"50", "@default50.braap"},
        {"125", "@default125.braap"},
        {"250f", "@default250f.braap"},
        {"250", "@default250.braap"},
        {"450f", "@default450f.braap"},
    };
    if (!bike_class)
        return nullptr;
    // The class must match exactly; one not listed gets no file and plays from its template alone.
    for (const auto& d : defaults)
        if (!strcmp(bike_class, d[0]))
            return stream_open(d[1], "rb");
    return nullptr;
}

stream* engine_braap_open(const char* bike_class, const char* bike_texture, const char* graphics)
{
    const char* name = graphics && graphics[0] ? graphics : bike_texture;
    if (!name || !name[0])
        return open_default_braap(bike_class);
    // The name came with a rider's description, perhaps from another player.
    std::string checked;
    if (!checked_data_name(name, &checked))
        return open_default_braap(bike_class);
    // Variants differ only in the last part of the name: from its last '.'
    // on, then at each '-' of it from the last, ".braap" is tried.
    size_t part = checked.find_last_of("/\\");
    // Position 1 skips the '@' when the name has no folder; otherwise the last part starts after
    // the last separator. A dot or dash before this point belongs to a folder and is not cut.
    part = part == std::string::npos ? 1 : part + 1;
    size_t dot = checked.rfind('.');
    if (dot == std::string::npos || dot < part)
        return open_default_braap(bike_class);
    std::string stem = checked.substr(0, dot);
    // For "@bikes/red-fast-2.png" this tries "@bikes/red-fast-2.braap", "@bikes/red-fast.braap"
    // and "@bikes/red.braap", then the class default. Each round shortens the stem, so the loop
    // ends.
    for (;;) {
        std::string candidate = stem + ".braap";
        if (data_name_is_safe(candidate.c_str()))
            if (stream* file = stream_open(candidate.c_str(), "rb"))
                return file;
        size_t dash = stem.rfind('-');
        if (dash == std::string::npos || dash < part)
            return open_default_braap(bike_class);
        stem.resize(dash);
    }
}

// Spreads the echo over taps first..last and leaves the others as they are, so several calls can
// fill different ranges. Both indices are first held within 0..15.
void set_pipe_taps(engine_sound* sound, float length, float spread, float gain, int first, int last)
{
    first = first < 0 ? 0 : (first > 15 ? 15 : first);
    last = last < first ? first : (last > 15 ? 15 : last);
    int n = last - first + 1;
    int span = last - first;
    // The spread is held to the length, so with a positive length the last tap ends at 0 or more.
    float m = length < spread ? length : spread;
    for (int i = first; i <= last; i++) {
        float k = float(i - first);
        // The bracket grows from 0 at the first tap to span + 1 = n at the last, so lengths run
        // from length to length - m. For length 5 and spread 0.9182 over 16 taps, the delays go
        // from 386 samples down to 315. A single tap is handled apart because span would divide by
        // 0.
        float tap_length = span == 0 ? length : length - m * (k + k * k / float(span * span)) / float(n);
        // There and back along the pipe at the speed of sound. A delay
        // outside the ring (a negative or very long pipe) is held at its ends.
        double delay = std::trunc(2.0 * engine_sample_rate * double(tap_length) / double(speed_of_sound));
        if (!(delay >= 0.0))
            delay = 0.0;
        if (delay > double(engine_ring_size - 1))
            delay = double(engine_ring_size - 1);
        // Stored as the distance forward round the ring, so the mixer adds it to the write
        // position and masks, with no negative index.
        sound->pipe[i].delay = engine_ring_size - int(delay);
        // Sharing the gain keeps the total the same for any number of taps: -0.85 over 16 taps is
        // about -0.053 each.
        sound->pipe[i].gain = gain / float(n);
    }
}

// ---------------------------------------------------------------------------
// A rider's record
// ---------------------------------------------------------------------------

void load_engine_sound(engine_sound* sound, const char* bike_class, const char* bike_texture, const char* graphics)
{
    engine_sound_builtins_init();

    // Releases the voice of an earlier load. The voice field must therefore be null or valid even
    // before the first load.
    free_engine_sound(sound);
    if (game_audio) {
        // Static memory starts as zeros, so the test on the first byte makes the fill happen once.
        static uint8_t silence[engine_ring_size];
        if (silence[0] != 128)
            memset(silence, 128, sizeof silence);
        sound->voice = tovl_sound_create(game_audio, engine_ring_size, silence, 0);
        if (sound->voice) {
            tovl_sound_set_loop(sound->voice, 1);
            // The voice starts mute; the per-frame synthesis sets its real volume from the
            // listener.
            tovl_sound_set_volume(sound->voice, 0);
            tovl_sound_play(sound->voice);
        }
    }

    // The mixer feeds past output back through the pipe taps, so sound left from an earlier load
    // would echo into the new one.
    memset(sound->ring, 0, sizeof sound->ring);
    sound->firing_frequency = 10.0f;
    sound->volume_factor = 1.0f;
    sound->previous_rpm = 1000.0f;
    sound->write_position = 11025;
    sound->phase = 0;
    sound->cycle_count = 0;

    engine_sound_apply_template(sound, bike_class);

    if (stream* file = engine_braap_open(bike_class, bike_texture, graphics)) {
        // A description without a pipe line has no pipe feedback.
        set_pipe_taps(sound, 1.0f, 1.0f, 0.0f, 0, 15);
        engine_braap_read(sound, file);
        stream_close(file);
    }
    // The mixer takes the cycle number modulo these counts, so a count of 0 would be a division by
    // zero.
    if (sound->bias_count == 0) {
        sound->bias[0] = 0.0f;
        sound->bias_count = 1;
    }
    if (sound->scale_count == 0) {
        sound->scale[0] = 1.0f;
        sound->scale_count = 1;
    }

    const soundtable_cell& first = sound->table->cells[0];
    // Gain 0 keeps the voices silent until the first firing fills them in, but the mixer reads a
    // sample from each even then, so they need a valid pointer and last index.
    for (playback_voice& v : sound->voices)
        v = {first.samples, 0.0f, 0, 0, uint32_t(first.sample_count - 1)};
}

// Releases only the voice; the table and samples are shared with other records. Clearing the
// pointer makes a second call harmless.
void free_engine_sound(engine_sound* sound)
{
    if (sound->voice)
        tovl_sound_free(sound->voice);
    sound->voice = nullptr;
}

// Records loaded earlier still point into the freed tables and samples, so they must be loaded
// again before they are mixed.
void engine_sound_tables_free()
{
    while (sound_table* table = sound_table_cache) {
        sound_table_cache = table->next;
        free_table(table);
    }
    for (int i = 0; i < sample_cache.count; i++) {
        cached_samples* entry = grow_array_at<cached_samples>(&sample_cache, i);
        free(entry->name);
        free(entry->samples);
    }
    if (sample_cache.element_size)
        grow_array_free(&sample_cache);
    // The zero element size makes the next sample lookup set the array up again.
    sample_cache = {};
    // The built-in tables were freed with the list, so the next load has to make them and the
    // templates anew.
    builtins_made = false;
}
