// Demo recording: the header of the recorded riders, the riders' snapshots
// sampled into their state histories every 4 ticks and drained into the
// file as one chunk every 16, chat lines as text chunks, and the rotation of
// the default demo's backups.
//
// Each chunk starts with its payload length XOR the previous chunk's, so a
// reader standing at a chunk can walk back to the one before it.

#include "game/demo_local.h"

#include "files/files.h"
#include "net/net.h"
#include "ui/ui.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

stream* demo_record_stream;
uint32_t demo_record_last_length;
// Bytes of the recording known to be in the file whole: the header and
// every chunk whose flush succeeded. A write that fails cuts the file back
// to them.
static uint32_t demo_record_whole_bytes;
char demo_name[demo_name_size];

std::string demo_backup_path(int k)
{
    char path[64];
    snprintf(path, sizeof path, "@demos/default%02d.qzdemo", k);
    return path;
}

std::string demo_track_file(const char* name)
{
    if (!track_name || !data_name_is_safe(track_name))
        return {};
    std::string path = std::string("@") + track_name + "/" + name;
    return path.size() <= size_t(data_path_max) ? path : std::string();
}

int demo_slot_recorded(int slot)
{
    if (slot < 0 || slot >= rider_slot_count || !slot_bike[slot])
        return 0;
    int c = slot_control[slot];
    if (udp_socket == -1)
        return c == 0 || c == 2;
    return c == 1 || c == 2 || (c == 0 && race_slot < rider_slot_count);
}

namespace {

// Each recorded slot's rider number in the demo, fixed by the header: a
// rider who leaves mid-race (or a slot that stops being recorded) must not
// shift the riders after it onto the wrong number. -1 for a slot the header
// does not hold.
int recorded_ordinal[rider_slot_count];

// A header text on one line: line breaks (and in the five-field line the
// field separator) would shift every later field, so they become spaces.
std::string header_text(const char* text, bool field)
{
    std::string out = text ? text : "";
    for (char& c : out)
        if (c == '\n' || c == '\r' || (field && c == '|'))
            c = ' ';
    return out;
}

std::string rider_block(int slot)
{
    const bike* b = slot_bike[slot];
    const rider_description& info = slot_rider_info[slot];
    const char *gear, *graphics, *wheels, *helmet;
    if (udp_socket == -1) {
        gear = bike_rider_texture_name(b);
        graphics = bike_texture_name(b);
        wheels = bike_wheels_texture_name(b);
        helmet = bike_helmet_texture_name(b);
    } else {
        gear = info.riding_gear;
        graphics = info.bike_graphics;
        wheels = info.wheels;
        helmet = info.helmet;
    }
    return header_text(bike_model_name(b), true) + "|" + header_text(gear, true) + "|" +
           header_text(graphics, true) + "|" + header_text(wheels, true) + "|" + header_text(helmet, true) + "\n" +
           header_text(bike_number(b), false) + "\n" + header_text(info.name, false) + "\n\n";
}

// Backup k - 1 moves to k, down to the default demo becoming backup 00.
void rotate_backups()
{
    int n = std::clamp(demo_backups, 0, demo_backups_max);
    for (int k = n - 2; k >= 0; k--)
        user_file_rename(demo_backup_path(k).c_str(), demo_backup_path(k + 1).c_str());
    if (n >= 1)
        user_file_rename(demo_default_path, demo_backup_path(0).c_str());
}

void write_chunk_header(uint32_t length, int type)
{
    uint8_t head[demo_chunk_header_bytes];
    demo_put_u32(head, length ^ demo_record_last_length);
    demo_put_u32(head + 4, uint32_t(race_clock));
    head[8] = uint8_t(type);
    stream_write(demo_record_stream, head, sizeof head);
    demo_record_last_length = length;
}

// The end of one piece of the recording (the header, a chunk) of `bytes`
// bytes: flushed to the file, or, when a write into it failed (a full disk),
// the recording ends here, kept as far as it was whole. The player hears of
// it now, on the console, not at the end of the race.
void piece_written(uint32_t bytes)
{
    // A demo is read by 32-bit offsets: one that would grow past them ends
    // where it stands, whole.
    if (uint64_t(demo_record_whole_bytes) + bytes > UINT32_MAX) {
        stream_keep_written(demo_record_stream, demo_record_whole_bytes);
        demo_record_close(0);
        return;
    }
    if (stream_flush(demo_record_stream) == 0) {
        demo_record_whole_bytes += bytes;
        return;
    }
    stream* s = demo_record_stream;
    if (demo_record_whole_bytes == 0 || !stream_keep_written(s, demo_record_whole_bytes)) {
        // Not even the header is in the file, or it cannot be cut back:
        // nothing to keep, and the save's end says so.
        demo_record_stream = nullptr;
        if (demo_record_whole_bytes == 0)
            stream_discard(s);
        else
            stream_close(s);
        demo_name[0] = 0;
        return;
    }
    demo_record_close(0);
}

} // namespace

void demo_record_close(int write_pending)
{
    if (!demo_record_stream)
        return;
    // The snapshots sampled since the last chunk, and the riders as they
    // stand now, so that the recording ends where the race did.
    if (write_pending)
        demo_record_write(1);
    if (!demo_record_stream)
        return;
    // The demo is a save: only a recording that reached the disk whole
    // replaces the default demo, and only then are the earlier recordings
    // moved down the backups (a race cut short by a kill or a full disk
    // that kept nothing leaves them all as they were). The backups move
    // between the recording reaching the disk and taking its name.
    bool default_demo = !time_trial_mode;
    save_group_begin();
    int written = stream_close(demo_record_stream);
    demo_record_stream = nullptr;
    if (written && default_demo)
        rotate_backups();
    written = save_group_end(written) && written;
    if (demo_name[0]) {
        std::string target = std::string("@demos/") + demo_name;
        if (written && default_demo && data_name_is_safe(target.c_str()))
            user_file_rename(demo_default_path, target.c_str());
        demo_name[0] = 0;
    }
}

void demo_record_start()
{
    if (demo_record_stream)
        demo_record_stop();
    std::string path = time_trial_mode ? demo_track_file(demo_lastlap_name) : std::string(demo_default_path);
    // Recording over the demo being played would destroy it as it plays.
    if (path.empty() || (demo_playback_stream && path == demo_play_file))
        return;
    stream* s = stream_open(path.c_str(), "wb");
    if (!s)
        return;

    int riders = 0;
    for (int slot = 0; slot < rider_slot_count; slot++)
        recorded_ordinal[slot] = demo_slot_recorded(slot) ? riders++ : -1;
    char line[128];
    snprintf(line, sizeof line, "QZ%02d %d %d %d %d\n", demo_written_version, riders, race_time_limit, race_laps,
        race_start_tick);
    std::string header = line + header_text(track_name, false) + "\n";
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (recorded_ordinal[slot] >= 0)
            header += rider_block(slot);

    demo_record_stream = s;
    demo_record_last_length = 0;
    demo_record_whole_bytes = 0;
    stream_write(s, header.data(), int(header.size()));
    piece_written(uint32_t(header.size()));
}

void demo_record_write(int force)
{
    if (!demo_record_stream)
        return;

    if (force || race_clock % 4 == 0) {
        uint8_t state[bike_state_bytes];
        for (int slot = 0; slot < rider_slot_count; slot++) {
            if (!slot_bike[slot] || (slot_control[slot] != 0 && slot_control[slot] != 2))
                continue;
            bike_state_pack(slot_bike[slot], state);
            add_state_to_history(slot, state, race_clock);
        }
    }

    if (!force && race_clock % 16 != 0)
        return;
    uint32_t count = 0;
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (recorded_ordinal[slot] >= 0 && demo_slot_recorded(slot))
            count += uint32_t(std::clamp(slot_history[slot].unsaved, 0, state_history_length));
    if (count == 0)
        return;

    write_chunk_header(count * demo_record_bytes, demo_chunk_states);
    for (int slot = 0; slot < rider_slot_count; slot++) {
        int ordinal = recorded_ordinal[slot];
        if (ordinal < 0 || !demo_slot_recorded(slot))
            continue;
        state_history& h = slot_history[slot];
        int k = std::clamp(h.unsaved, 0, state_history_length);
        for (int i = k - 1; i >= 0; i--) {
            int place = ((h.head - i) % state_history_length + state_history_length) % state_history_length;
            uint8_t record[demo_record_bytes];
            record[0] = uint8_t(ordinal);
            demo_put_u32(record + 1, uint32_t(h.ticks[place]));
            memcpy(record + 5, h.states[place], bike_state_bytes);
            stream_write(demo_record_stream, record, sizeof record);
        }
        h.unsaved = 0;
    }
    piece_written(demo_chunk_header_bytes + count * demo_record_bytes);
}

void demo_record_text(const char* text)
{
    if (!demo_record_stream || !text)
        return;
    uint32_t length = uint32_t(strlen(text));
    write_chunk_header(length, demo_chunk_text);
    stream_write(demo_record_stream, text, int(length));
    piece_written(demo_chunk_header_bytes + length);
}

namespace {
// The client hands the server's chat lines to the recording through this.
const bool record_chat_filled = (client_steps.record_chat = [](const char* text) {
    if (demo_record_stream)
        demo_record_text(text);
}, true);
} // namespace

void demo_record_stop()
{
    demo_record_close(1);
}

int demo_record_finish_race()
{
    if (!demo_record_stream || time_trial_mode)
        return 0;
    bool over = race_over != 0;
    if (!over) {
        int local = 0, finished = 0;
        for (int slot = 0; slot < rider_slot_count; slot++)
            if (slot_bike[slot] && slot_control[slot] == 0) {
                local++;
                finished += bike_check_finished(slot_bike[slot]) != 0;
            }
        over = local > 0 && finished == local;
    }
    if (!over)
        return 0;
    demo_record_stop();
    return 1;
}

int demo_set_name(const char* name)
{
    if (!name)
        return 0;
    std::string wanted = name;
    size_t suffix = strlen(demo_suffix);
    if (wanted.size() < 7 || wanted.compare(wanted.size() - suffix, suffix, demo_suffix) != 0)
        wanted += demo_suffix;
    if (wanted.size() >= size_t(demo_name_size) || !data_name_is_safe(("demos/" + wanted).c_str()))
        return 0;
    memcpy(demo_name, wanted.c_str(), wanted.size() + 1);
    return 1;
}

namespace {
// The console's namedemo command names the recording being made.
int demo_recording()
{
    return int(demo_record_stream != nullptr);
}
const bool console_demo_filled = [] {
    console_game_steps.demo_recording = demo_recording;
    console_game_steps.demo_set_name = demo_set_name;
    console_game_steps.demo_name_size = demo_name_size;
    return true;
}();
const bool menu_demo_filled = (menu_game_steps.demo_record_finish_race = demo_record_finish_race, true);
} // namespace
