// Demo playback: the header, the version-6 chunks read up to 64 ticks ahead
// of the race clock into the history-driven riders' state histories, the
// fixed blocks of versions 4 and 5, and seeking by whole seconds.
//
// A demo is outside input: every count, length, ordinal, slot and tick read
// from it is checked before it is used, and the names it gives for files
// pass the file layer's name check. A chunk that is not wholly in the file
// is not taken; the reader stays at its start and tries again next call.

#include "game/demo_local.h"

#include "files/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* demo_play_track;
int demo_play_first_tick = -1;
int demo_play_tick_offset;
int demo_play_next_tick;
uint32_t demo_play_last_length;
uint32_t demo_play_position;
std::string demo_play_file;

namespace {

constexpr int demo_read_ahead = 64;      // ticks read ahead of the race clock (version 6)
constexpr int demo_old_read_ahead = 8;   // the same for versions 4 and 5
constexpr int demo_chunks_per_call = 128;
constexpr int demo_default_start_tick = 1792; // 14 s: the start of a header without one
constexpr int header_line_size = 1024;   // a line and its newline fit in 1023 bytes
constexpr int text_chunk_max = 1023;

uint32_t header_bytes; // where the body starts

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------

struct header_reader {
    stream* s;
    uint32_t bytes; // read so far
};

// One line ending in '\n' within 1023 bytes, without its newline (nor a
// carriage return before it). 0 at the end of the file or for a longer line.
bool read_line(header_reader& r, char (&line)[header_line_size])
{
    int n = 0;
    for (;;) {
        int c = stream_getc(r.s);
        if (c < 0)
            return false;
        r.bytes++;
        if (c == '\n')
            break;
        if (n >= header_line_size - 2)
            return false;
        line[n++] = char(c);
    }
    if (n > 0 && line[n - 1] == '\r')
        n--;
    line[n] = 0;
    return true;
}

// Up to max decimal numbers, as many as stand at the start of text; values
// beyond an int are taken as its limits.
int read_numbers(const char* text, long long* out, int max)
{
    int n = 0;
    while (n < max) {
        char* end;
        errno = 0;
        long long v = strtoll(text, &end, 10);
        if (end == text)
            break;
        out[n++] = std::clamp<long long>(v, INT_MIN, INT_MAX);
        text = end;
    }
    return n;
}

const char* texture_name(const char* text)
{
    return data_name_is_safe(text) ? intern_string(text) : nullptr;
}

// The five-field line: model | riding gear | bike graphics | wheels | helmet.
void read_rider_fields(demo_rider& r, char* line)
{
    const char** fields[5] = {&r.model, &r.riding_gear, &r.bike_graphics, &r.wheels, &r.helmet};
    char* field = line;
    for (int k = 0; k < 5 && field; k++) {
        char* bar = strchr(field, '|');
        if (bar)
            *bar = 0;
        *fields[k] = k == 0 ? intern_string(field) : texture_name(field);
        field = bar ? bar + 1 : nullptr;
    }
}

void clear_rider_info()
{
    for (demo_rider& r : demo_rider_info)
        r = demo_rider{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1};
    demo_play_track = nullptr;
}

struct demo_header {
    int version, riders, time_limit, laps, start_tick;
};

bool read_header(header_reader& r, demo_header& h)
{
    char line[header_line_size];
    if (!read_line(r, line) || line[0] != 'Q' || line[1] != 'Z')
        return false;
    long long v[5];
    int n = read_numbers(line + 2, v, 5);
    if (n < 3 || v[0] < 4 || v[0] > 6)
        return false;
    // The rider tables hold 160; a header that claims more is not ours.
    if (v[1] < 0 || v[1] > rider_slot_count)
        return false;
    h.version = int(v[0]);
    h.riders = int(v[1]);
    h.time_limit = int(std::clamp<long long>(v[2], 0, demo_tick_max));
    // A header without a lap count races over the time limit alone.
    h.laps = n >= 4 ? int(std::clamp<long long>(v[3], 0, 1000000)) : 0;
    h.start_tick = n >= 5 ? int(std::clamp<long long>(v[4], 0, demo_tick_max)) : demo_default_start_tick;

    if (!read_line(r, line) || !data_name_is_safe(line))
        return false;
    demo_play_track = intern_string(line);

    for (int i = 0; i < h.riders; i++) {
        demo_rider& rider = demo_rider_info[i];
        if (!read_line(r, line))
            return false;
        read_rider_fields(rider, line);
        if (!read_line(r, line))
            return false;
        line[3] = 0;
        rider.number = intern_string(line);
        if (h.version == 6) {
            if (!read_line(r, line))
                return false;
            rider.name = intern_string(line);
            do {
                if (!read_line(r, line))
                    return false;
            } while (line[0]);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Version 6 body
// ---------------------------------------------------------------------------

// Moves on to the chunk's end, `left` payload bytes ahead: by seeking, or by
// reading when the stored form cannot seek. 0 when the file ends first.
bool skip_payload(stream* s, uint32_t end, uint32_t left)
{
    if (left == 0 || stream_seek(s, end))
        return true;
    char block[4096];
    while (left > 0) {
        int n = int(std::min<uint32_t>(left, sizeof block));
        if (stream_read(s, block, n) != n)
            return false;
        left -= uint32_t(n);
    }
    return true;
}

int64_t race_tick_of(uint32_t file_tick)
{
    return int64_t(file_tick) + demo_play_tick_offset;
}

bool tick_usable(int64_t tick)
{
    return tick >= 0 && tick <= demo_tick_max;
}

// The records of a state chunk into the histories of the riders' slots.
bool read_state_records(stream* s, uint32_t count)
{
    for (uint32_t k = 0; k < count; k++) {
        uint8_t record[demo_record_bytes];
        if (stream_read(s, record, demo_record_bytes) != demo_record_bytes)
            return false;
        int ordinal = record[0];
        if (ordinal >= rider_slot_count || ordinal >= demo_rider_count)
            continue;
        int slot = demo_rider_info[ordinal].slot;
        int64_t tick = race_tick_of(demo_get_u32(record + 1));
        if (slot < 0 || slot >= rider_slot_count || !tick_usable(tick))
            continue;
        add_state_to_history(slot, record + 5, int(tick));
    }
    return true;
}

// One chunk; 0 when it is not wholly in the file (the stream is then put
// back at its start).
bool read_chunk(stream* s)
{
    uint8_t head[demo_chunk_header_bytes];
    if (stream_read(s, head, demo_chunk_header_bytes) != demo_chunk_header_bytes)
        return false;
    uint32_t length = demo_get_u32(head) ^ demo_play_last_length;
    uint32_t file_tick = demo_get_u32(head + 4);
    int type = head[8];

    uint64_t end = uint64_t(demo_play_position) + demo_chunk_header_bytes + length;
    int64_t left = stream_bytes_left(s);
    if (end > UINT32_MAX || (left >= 0 && uint64_t(left) < length))
        return false;

    bool states = type == demo_chunk_states && length % demo_record_bytes == 0 &&
                  tick_usable(int64_t(file_tick));
    uint32_t payload_left = length;
    if (states) {
        if (demo_play_first_tick == -1) {
            demo_play_first_tick = int(file_tick);
            if (time_trial_mode)
                demo_play_tick_offset = race_clock - int(file_tick);
            else
                race_clock = int(file_tick);
        }
        if (!read_state_records(s, length / demo_record_bytes))
            return false;
        payload_left = 0;
    } else if (type == demo_chunk_text) {
        char text[text_chunk_max + 1];
        int n = int(std::min<uint32_t>(length, text_chunk_max));
        if (stream_read(s, text, n) != n)
            return false;
        text[n] = 0;
        console_print(text);
        payload_left = length - uint32_t(n);
    }
    if (!skip_payload(s, uint32_t(end), payload_left))
        return false;

    demo_play_last_length = length;
    demo_play_position = uint32_t(end);
    int64_t tick = race_tick_of(file_tick);
    if (demo_play_first_tick != -1 && tick_usable(int64_t(file_tick)))
        demo_play_next_tick = int(std::clamp<int64_t>(tick, 0, demo_tick_max));
    return true;
}

void read_version6()
{
    for (int k = 0; k < demo_chunks_per_call; k++) {
        stream* s = demo_playback_stream;
        if (!s || int64_t(demo_play_next_tick) - demo_read_ahead > race_clock)
            return;
        if (!read_chunk(s)) {
            stream_seek(s, demo_play_position);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Versions 4 and 5: one block per tick, one state per rider in slot order
// ---------------------------------------------------------------------------

void read_old_versions()
{
    int size = bike_state_size(demo_version);
    if (size <= 0 || size > bike_state_bytes)
        return;
    for (int k = 0; k < demo_chunks_per_call; k++) {
        stream* s = demo_playback_stream;
        if (!s || int64_t(demo_play_next_tick) - demo_old_read_ahead > race_clock)
            return;
        if (demo_play_first_tick == -1) {
            demo_play_next_tick = race_clock;
            demo_play_first_tick = 0;
        }
        int n = demo_rider_count;
        for (int slot = 0; slot < rider_slot_count && n > 0; slot++) {
            if (!slot_bike[slot] || slot_control[slot] != 1)
                continue;
            uint8_t state[bike_state_bytes] = {};
            if (stream_read(s, state, size) == size) {
                add_state_to_history(slot, state, demo_play_next_tick);
                slot_engine_sound[slot].volume_factor = 1.0f;
            } else {
                slot_engine_sound[slot].volume_factor = 0.0f;
            }
            n--;
        }
        // The riders without a history-driven slot: read and dropped.
        uint8_t dropped[rider_slot_count * bike_state_bytes];
        if (n > 0)
            stream_read(s, dropped, n * size);
        if (demo_play_next_tick >= demo_tick_max)
            return;
        demo_play_next_tick++;
    }
}

bool everyone_plays_from_history()
{
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (slot_bike[slot] && slot_control[slot] != 1)
            return false;
    return true;
}

// Back over the chunks read, to one that starts 64 ticks or more before
// target, with the XOR operand that reads it again.
void walk_back(stream* s, int target)
{
    int64_t stop = std::max(target - demo_read_ahead, 0);
    while (demo_play_position > header_bytes) {
        uint64_t back = uint64_t(demo_play_last_length) + demo_chunk_header_bytes;
        if (back > uint64_t(demo_play_position - header_bytes))
            return;
        uint32_t p = demo_play_position - uint32_t(back);
        uint8_t head[8];
        if (!stream_seek(s, p) || stream_read(s, head, 8) != 8)
            return;
        demo_play_position = p;
        demo_play_last_length ^= demo_get_u32(head);
        if (!stream_seek(s, p))
            return;
        if (race_tick_of(demo_get_u32(head + 4)) <= stop)
            return;
    }
}

// Passages after the new clock are forgotten, and with them a finish.
void forget_passages_after(int target)
{
    for (int slot = 0; slot < rider_slot_count; slot++) {
        bike* b = slot_bike[slot];
        if (!b)
            continue;
        for (int g = bike_gates_passed(b); g > 0; g--) {
            int tick = bike_gate_time(b, g - 1);
            if (tick >= 0 && tick <= target)
                break;
            bike_set_gates_passed(b, g - 1);
            race_over = 0;
        }
    }
    update_classification();
}

} // namespace

// ---------------------------------------------------------------------------
// Opening and reading
// ---------------------------------------------------------------------------

void demo_playback_close()
{
    if (demo_playback_stream)
        stream_close(demo_playback_stream);
    demo_playback_stream = nullptr;
    demo_play_file.clear();
}

int demo_playback_open()
{
    demo_playback_close();
    clear_rider_info();

    // A time trial plays its own fastest lap as the ghost, whatever demo was
    // chosen to be played before.
    std::string path;
    if (time_trial_mode)
        path = demo_track_file(demo_fastlap_name);
    else if (demo_play_path)
        path = demo_play_path;
    else
        path = demo_default_path;
    demo_rider_count = 0;
    if (path.empty())
        return 0;
    stream* s = stream_open(path.c_str(), "rb");
    if (!s)
        return 0;

    header_reader reader{s, 0};
    demo_header h{};
    if (!read_header(reader, h)) {
        clear_rider_info();
        stream_close(s);
        return 0;
    }
    demo_playback_stream = s;
    demo_play_file = path;
    demo_rider_count = h.riders;
    header_bytes = reader.bytes;
    demo_play_position = reader.bytes;
    demo_play_last_length = 0;
    race_time_limit = h.time_limit;
    race_laps = h.laps;
    race_start_tick = h.start_tick;
    demo_version = h.version;
    demo_play_next_tick = 1;
    demo_play_first_tick = -1;
    demo_play_tick_offset = 0;
    return 1;
}

void demo_playback_read()
{
    if (!demo_playback_stream)
        return;
    if (demo_version == 6)
        read_version6();
    else
        read_old_versions();
}

int demo_play_start(const char* path)
{
    if (!path)
        return 0;
    demo_play_path = path;
    int ok = demo_playback_open();
    if (ok)
        track_name = demo_play_track;
    demo_playback_close();
    return ok;
}

int demo_rider_take_slot(int slot)
{
    if (slot < 0 || slot >= rider_slot_count)
        return -1;
    int riders = std::min(demo_rider_count, int(rider_slot_count));
    for (int i = 0; i < riders; i++) {
        if (demo_rider_info[i].slot == -1) {
            demo_rider_info[i].slot = slot;
            return i;
        }
    }
    return -1;
}

const char* demo_rider_model(const demo_rider* r)
{
    if (!r || !r->model)
        return "";
    return current_model_name(r->model);
}

namespace {
// The race tick keeps the demos going and swaps a time trial's ghosts
// through these.
const bool race_demo_filled = [] {
    race_demo.record_write = demo_record_write;
    race_demo.playback_read = demo_playback_read;
    race_demo.ghosts_out = [] {
        demo_playback_close();
        demo_record_write(1);
        demo_record_stop();
        demo_rider_count = 0;
    };
    race_demo.free_sound = [](int slot) { free_engine_sound(&slot_engine_sound[slot]); };
    // The fastest-lap demo's riders become the ghosts, in slots 1 on.
    race_demo.ghosts_in = [](int gates_passed) {
        demo_playback_open();
        int riders = demo_rider_count < rider_slot_count - 1 ? demo_rider_count : rider_slot_count - 1;
        for (int i = 0; i < riders; i++) {
            demo_rider& r = demo_rider_info[i];
            bike* b = bike_create(demo_rider_model(&r), i + 1, r.number, r.riding_gear, r.helmet, r.bike_graphics,
                r.wheels);
            slot_bike[i + 1] = b;
            load_engine_sound(&slot_engine_sound[i + 1], bike_class_name(b), bike_texture_name(b), r.bike_graphics);
            bike_sleep(b);
            bike_set_gates_passed(b, gates_passed);
            r.slot = i + 1;
        }
    };
    race_demo.record_start = demo_record_start;
    return true;
}();
} // namespace

// ---------------------------------------------------------------------------
// Seeking
// ---------------------------------------------------------------------------

void demo_seek(float seconds)
{
    stream* s = demo_playback_stream;
    if (!s || demo_record_stream || !std::isfinite(seconds) || !everyone_plays_from_history())
        return;
    double step = double(seconds) / double(tick_length);

    if (seconds > 0 && (demo_version == 6 || accurate_skip)) {
        // Forward by running the race: nothing is read out of order.
        int64_t target = std::min<int64_t>(int64_t(double(race_clock) + step), demo_tick_max);
        int density = roost_density;
        roost_density = 0;
        while (race_clock < target)
            race_tick();
        roost_density = density;
        return;
    }

    double wanted = std::trunc(double(race_clock) + step - 1.0);
    int target = int(std::clamp(wanted, 0.0, double(demo_tick_max)));
    if (demo_version == 6) {
        walk_back(s, target);
    } else {
        uint64_t at = uint64_t(header_bytes) +
                      uint64_t(target) * uint64_t(std::max(demo_rider_count, 0)) * uint64_t(bike_state_size(demo_version));
        if (at > UINT32_MAX || !stream_seek(s, uint32_t(at)))
            return;
    }

    demo_play_next_tick = target;
    if (target < race_clock)
        forget_passages_after(target);
    race_clock = target;
    state_history_clear_all();
    demo_playback_read();
    race_tick();
}
