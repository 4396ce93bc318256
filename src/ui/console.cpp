// The console: one editable line with a history of the lines run before, the
// scroll-back over the message lines, and the command interpreter. A line
// that starts with '/' or '\' is a command; any other line is chat for the
// race server. Most commands set a value another part of the game owns and
// report the result in one console line.

#include "ui/ui.h"

#include "files/files.h"
#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

int message_scroll = 0;
double last_chat_time = 0.0;

namespace {

// ---------------------------------------------------------------------------
// The line editor's history
// ---------------------------------------------------------------------------

// Entry 0 holds the line being typed while the user walks back through the
// history; entries 1 .. count - 1 are the lines run before, newest first.
constexpr int history_entries = 100;
constexpr int history_entry_size = console_line_max + 1;
char console_history[history_entries][history_entry_size];
int history_count = 1;
int history_walk = 0;

constexpr int scroll_max = message_ring_size - 50; // the console shows 50 lines

void copy_entry(char* to, const char* from)
{
    size_t n = strnlen(from, history_entry_size - 1);
    memcpy(to, from, n);
    memset(to + n, 0, history_entry_size - n);
}

// Keeps the edited line in the entry being shown, then shows another.
void history_show(int entry)
{
    copy_entry(console_history[history_walk], console_line.text);
    history_walk = entry;
    text_field_set(&console_line, console_history[history_walk]);
    console_line.caret = int32_t(strlen(console_line.text));
}

// The line was run: it becomes the newest entry and the editor is emptied.
void history_push()
{
    copy_entry(console_history[0], console_line.text);
    history_count = std::min(history_count + 1, history_entries);
    for (int i = history_count - 1; i >= 1; i--)
        copy_entry(console_history[i], console_history[i - 1]);
    console_history[0][0] = 0;
    history_walk = 0;
    text_field_set(&console_line, "");
    console_line.caret = 0;
}

// ---------------------------------------------------------------------------
// Helpers of the commands
// ---------------------------------------------------------------------------

const char* skip_space(const char* p)
{
    while (*p && isspace(uint8_t(*p)))
        p++;
    return p;
}

void print_switch(const char* label, int on)
{
    console_printf("%.60s %s", label, on ? "ON" : "OFF");
}

void toggle(int* value, const char* label)
{
    *value = !*value;
    print_switch(label, *value);
}

// The viewed slot's bike, or null.
bike* viewed_bike()
{
    if (viewed_slot < 0 || viewed_slot >= rider_slot_count)
        return nullptr;
    return slot_bike[viewed_slot];
}

// Numbers read with "%d": a value that does not read leaves the setting.
void read_int(const char* text, int* value)
{
    int v;
    if (sscanf(text, "%d", &v) == 1)
        *value = v;
}

// "@setups/" and the name with its leading white space skipped, at most
// 1023 characters, with trailing white space removed. Empty when the name
// could reach outside the data folders.
std::string setup_path(const char* argument)
{
    std::string path = std::string("@setups/") + skip_space(argument);
    if (path.size() > 1023)
        path.resize(1023);
    while (!path.empty() && isspace(uint8_t(path.back())))
        path.pop_back();
    if (!data_name_is_safe(path.c_str()))
        path.clear();
    return path;
}

// Case-insensitive search of needle in text.
bool contains_ignoring_case(const char* text, const char* needle)
{
    std::string a = text, b = needle;
    for (char& c : a)
        c = char(tolower(uint8_t(c)));
    for (char& c : b)
        c = char(tolower(uint8_t(c)));
    return a.find(b) != std::string::npos;
}

keyframe* keyframes()
{
    return static_cast<keyframe*>(keyframe_list.items);
}

// The first keyframe whose tick is later than tick; the count when none is.
int first_keyframe_after(int tick)
{
    int i = 0;
    while (i < keyframe_list.count && keyframes()[i].tick <= tick)
        i++;
    return i;
}

void keyframe_remove(int i)
{
    keyframe* k = keyframes();
    memmove(k + i, k + i + 1, sizeof(keyframe) * size_t(keyframe_list.count - i - 1));
    keyframe_list.count--;
}

// ---------------------------------------------------------------------------
// Chat
// ---------------------------------------------------------------------------

int chat_line(const char* line)
{
    if (game_clock <= last_chat_time + 2.0) {
        console_print("No one likes a spammer");
        return 0;
    }
    last_chat_time = game_clock;
    // The line is taken either way; without a server nothing is sent.
    queue_reliable_message(19, line, int(strlen(line)));
    return 1;
}

// ---------------------------------------------------------------------------
// The commands: each gets its argument text and returns 1 when the line was
// taken
// ---------------------------------------------------------------------------

int cmd_savetrackinfo(const char*)
{
    save_track_info();
    return 1;
}

int cmd_renderstats(const char*)
{
    draw_render_stats = 1;
    render_stat_max = {};
    return 1;
}

int cmd_togglespy(const char*)
{
    if (!console_game_steps.spy_mode)
        return 0;
    toggle(console_game_steps.spy_mode, "Spy mode");
    return 1;
}

int cmd_bbopt(const char* argument)
{
    read_int(argument, &billboard_optimize_lookahead);
    console_printf("Billboard optimization window is now %d", billboard_optimize_lookahead);
    return 1;
}

int cmd_pipe(const char* argument)
{
    bike* b = viewed_bike();
    if (!b || !console_game_steps.set_pipe_taps)
        return 0;
    const char* cls = bike_class_name(b);
    bool four_stroke = cls && (!strcmp(cls, "250f") || !strcmp(cls, "450f"));
    const float defaults[3] = {four_stroke ? 5.0f : 1.75f, four_stroke ? 0.9182072f : 0.3f,
        four_stroke ? -0.85f : -0.75f};
    float v[3] = {defaults[0], defaults[1], defaults[2]};
    int first = 0, last = 15;
    sscanf(argument, "%f %f %f %d %d", &v[0], &v[1], &v[2], &first, &last);
    // A number that is not finite ("nan", "inf") keeps its default: it would
    // reach the sound as noise.
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(v[i]))
            v[i] = defaults[i];
    console_game_steps.set_pipe_taps(viewed_slot, v[0], v[1], v[2], first, last);
    console_print("Pipe updated");
    return 1;
}

int cmd_namedemo(const char* argument)
{
    const console_game_steps_table& g = console_game_steps;
    if (time_trial_mode || !g.demo_recording || !g.demo_set_name || !g.demo_recording()) {
        console_print("Not currently recording a demo");
        return 1;
    }
    const char* name = skip_space(argument);
    size_t n = 0;
    while (name[n] && !isspace(uint8_t(name[n])))
        n++;
    if (n + 8 > size_t(g.demo_name_size)) {
        console_print("Name too long");
        return 1;
    }
    if (g.demo_set_name(std::string(name, n).c_str()))
        console_print("Demo name updated");
    else
        console_print("Bad demo name");
    return 1;
}

int cmd_camangle(const char* argument)
{
    track_camera* camera = console_game_steps.free_camera;
    if (!viewed_bike() || !camera)
        return 0;
    float yaw, pitch;
    if (sscanf(argument, "%f %f", &yaw, &pitch) == 2 && std::isfinite(yaw) && std::isfinite(pitch)) {
        camera->yaw = float(yaw * M_PI / 180.0);
        camera->pitch = float(pitch * M_PI / 180.0);
        camera->yaw_rate = 0;
        camera->pitch_rate = 0;
        console_print("Camera aimed");
    } else {
        console_print("Usage: camangle <yaw> <pitch>");
    }
    return 1;
}

int cmd_fov(const char* argument)
{
    if (slider_set_from_text(&setting_field_of_view, argument))
        console_print("fov set");
    else
        console_print("Usage: fov <degrees>");
    return 1;
}

int cmd_fpshist(const char*)
{
    int* histogram = console_game_steps.frame_step_histogram;
    if (!histogram)
        return 0;
    char line[256];
    int used = 0;
    for (int i = 0; i < 8; i++) {
        used += snprintf(line + used, sizeof line - size_t(used), "%d=%d ", 128 >> i, histogram[i]);
        histogram[i] = 0;
    }
    console_print(line);
    return 1;
}

int cmd_forcereload(const char*)
{
    if (!console_game_steps.forcereload)
        return 0;
    *console_game_steps.forcereload = 1;
    console_print("Track will be reloaded on next restart");
    return 1;
}

int cmd_readsetup(const char* argument)
{
    const console_game_steps_table& g = console_game_steps;
    if (!g.read_setup || !g.apply_bike_setup)
        return 0;
    std::string path = setup_path(argument);
    stream* s = path.empty() ? nullptr : stream_open(path.c_str(), "rb");
    if (!s) {
        console_print("Error reading setup");
    } else {
        g.read_setup(s);
        stream_close(s);
        console_print("Setup updated");
    }
    rider_info_changed = 1;
    bike* b = viewed_bike();
    if (b && slot_control[viewed_slot] == 0)
        g.apply_bike_setup(b);
    return 1;
}

int cmd_writesetup(const char* argument)
{
    if (!console_game_steps.write_setup)
        return 0;
    std::string path = setup_path(argument);
    stream* s = path.empty() ? nullptr : stream_open(path.c_str(), "wb");
    if (!s)
        return 1;
    console_game_steps.write_setup(s);
    // A file whose last bytes did not reach the disk is not a written setup;
    // the file layer says so.
    if (stream_close(s))
        console_print("Setup written");
    return 1;
}

int cmd_addkey(const char*)
{
    if (keyframe_add())
        console_print("Keyframe added");
    else
        console_print("No room for another keyframe");
    return 1;
}

int cmd_deletekey(const char*)
{
    keyframe_delete_nearest();
    console_print("Keyframe deleted");
    return 1;
}

int cmd_clearkeys(const char*)
{
    keyframe_list.count = 0;
    console_print("Keyframes cleared");
    return 1;
}

int cmd_listkeys(const char*)
{
    for (int i = 0; i < keyframe_list.count; i++) {
        const keyframe& k = keyframes()[i];
        console_printf("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f",
            double(k.position[0]), double(k.position[1]), double(k.position[2]), double(k.orientation[0]),
            double(k.orientation[1]), double(k.orientation[2]), double(k.orientation[3]),
            double(k.tick) * tick_length);
    }
    return 1;
}

int cmd_togglekeycam(const char*)
{
    toggle(&keycam_mode, "Keycam mode");
    return 1;
}

int cmd_togglefps(const char*)
{
    toggle(&draw_fps, "FPS display");
    return 1;
}

int cmd_toggletime(const char*)
{
    toggle(&draw_time, "Time display");
    return 1;
}

int cmd_toggleping(const char*)
{
    toggle(&draw_ping, "Ping display");
    return 1;
}

// The whole line being run, for the commands that read more than their
// argument.
const char* console_line_text_being_run = "";

int cmd_sendfile(const char*)
{
    file_send_start(console_line_text_being_run);
    return 1;
}

int cmd_listfiles(const char* argument)
{
    data_file_list(); // the index is built on first use
    char buffer[1024];
    for (int i = 0; data_index_describe(i, buffer, int(sizeof buffer)); i++)
        if (!*argument || contains_ignoring_case(buffer, argument))
            console_print(buffer);
    return 1;
}

int cmd_messagelines(const char* argument)
{
    read_int(argument, &message_lines);
    console_printf("Maximum showing messages is now %d", message_lines);
    return 1;
}

int cmd_demobackups(const char* argument)
{
    int* backups = console_game_steps.demo_backups;
    if (!backups)
        return 0;
    read_int(argument, backups);
    console_printf("Now keeping %d demo backups", *backups);
    return 1;
}

int cmd_mapscale(const char* argument)
{
    float v;
    if (sscanf(argument, "%f", &v) == 1 && !std::isnan(v))
        map_scale = v;
    map_scale = std::clamp(map_scale, 0.125f, 8.0f);
    console_printf("Map scale set to %f", double(map_scale));
    return 1;
}

// Exact rows match the whole text; prefix rows the start of the text, the
// argument following the word at once; word rows (tried after all others)
// the first word after leading white space.
enum command_kind { kind_exact, kind_prefix, kind_word };

struct command_row {
    const char* name;
    command_kind kind;
    int (*run)(const char* argument);
};

constexpr command_row command_table[] = {
    {"savetrackinfo", kind_exact, cmd_savetrackinfo},
    {"renderstats", kind_exact, cmd_renderstats},
    {"togglespy", kind_exact, cmd_togglespy},
    {"bbopt", kind_prefix, cmd_bbopt},
    {"pipe", kind_prefix, cmd_pipe},
    {"namedemo", kind_prefix, cmd_namedemo},
    {"camangle", kind_prefix, cmd_camangle},
    {"fov", kind_prefix, cmd_fov},
    {"fpshist", kind_prefix, cmd_fpshist},
    {"forcereload", kind_exact, cmd_forcereload},
    {"readsetup", kind_prefix, cmd_readsetup},
    {"writesetup", kind_prefix, cmd_writesetup},
    {"addkey", kind_exact, cmd_addkey},
    {"deletekey", kind_exact, cmd_deletekey},
    {"rmkey", kind_exact, cmd_deletekey},
    {"clearkeys", kind_exact, cmd_clearkeys},
    {"listkeys", kind_exact, cmd_listkeys},
    {"togglekeycam", kind_exact, cmd_togglekeycam},
    {"togglefps", kind_exact, cmd_togglefps},
    {"toggletime", kind_exact, cmd_toggletime},
    {"toggleping", kind_exact, cmd_toggleping},
    {"sendfile", kind_word, cmd_sendfile},
    {"listfiles", kind_word, cmd_listfiles},
    {"messagelines", kind_word, cmd_messagelines},
    {"demobackups", kind_word, cmd_demobackups},
    {"mapscale", kind_word, cmd_mapscale},
};

// The argument of the row when the text matches it, else null.
const char* match_row(const command_row& row, const char* text)
{
    std::string_view name = row.name;
    switch (row.kind) {
    case kind_exact: return name == text ? text + name.size() : nullptr;
    case kind_prefix: return std::string_view(text).starts_with(name) ? text + name.size() : nullptr;
    case kind_word: {
        const char* p = skip_space(text);
        if (!std::string_view(p).starts_with(name))
            return nullptr;
        p += name.size();
        if (*p && !isspace(uint8_t(*p)))
            return nullptr;
        return skip_space(p);
    }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Lines from the terminal
// ---------------------------------------------------------------------------

tovl_line_reader terminal_lines = {-1, 0, 0, 0, 0, 0, {}};

void run_terminal_line(const char* line, void*)
{
    console_command(line);
}

} // namespace

// ---------------------------------------------------------------------------
// Public entry points
// ---------------------------------------------------------------------------

void console_input(tovl_event_code key)
{
    if (menu_key_is(key, mk_enter) || menu_key_is(key, mk_keypad_enter)) {
        if (console_command(console_line.text))
            history_push();
    } else if (menu_key_is(key, mk_up)) {
        history_show(std::min(history_walk + 1, history_count - 1));
    } else if (menu_key_is(key, mk_down)) {
        history_show(std::max(history_walk - 1, 0));
    } else if (menu_key_is(key, mk_page_up)) {
        message_scroll = std::min(message_scroll + 1, scroll_max);
    } else if (menu_key_is(key, mk_page_down)) {
        message_scroll = std::max(message_scroll - 1, 0);
    } else {
        text_field_handle_key(&console_line, key);
    }
}

int console_command(const char* line)
{
    if (line[0] != '/' && line[0] != '\\')
        return chat_line(line);
    const char* text = line + 1;
    console_line_text_being_run = line;
    for (command_kind pass : {kind_exact, kind_word}) {
        for (const command_row& row : command_table) {
            if ((pass == kind_word) != (row.kind == kind_word))
                continue;
            if (const char* argument = match_row(row, text))
                return row.run(argument);
        }
    }
    return 0;
}

void console_terminal_open()
{
    tovl_line_reader_open(&terminal_lines, 0, console_line_max);
}

void console_terminal_poll()
{
    tovl_line_reader_poll(&terminal_lines, run_terminal_line, nullptr);
}

void save_track_info()
{
    if (!track_name)
        return;
    std::string file = std::string(track_name) + ".trackinfo";
    std::string path = "@" + file;
    if (!data_name_is_safe(path.c_str()))
        return;
    stream* s = stream_open(path.c_str(), "wb");
    if (!s)
        return;

    // The display name: the Track option of the folder, else the folder.
    const char* long_name = track_name;
    for (int i = 0; track_folders && setting_track.options && i < track_count && i < setting_track.option_count;
         i++)
        if (track_folders[i] && !strcmp(track_folders[i], track_name) && setting_track.options[i]) {
            long_name = setting_track.options[i];
            break;
        }

    stream_printf(s, "dir=%s\n", track_name);
    stream_printf(s, "longname=%s\n", long_name);
    stream_printf(s, "firstlap=%d\n", first_lap_length);
    stream_printf(s, "normallap=%d\n", normal_lap_length);
    stream_printf(s, "gatecount=%d\n", start_gate_piece_count);
    stream_puts(s, "hash=");
    for (uint8_t byte : track_digest)
        stream_printf(s, "%02x", byte);
    stream_puts(s, "\n");
    // A file that could not be written is reported by the file layer.
    if (stream_close(s))
        console_printf("Track info saved to %s", file.c_str());
}

int keyframe_add()
{
    const track_camera* camera = console_game_steps.free_camera;
    if (!camera)
        return 0;
    if (!keyframe_list.items)
        grow_array_init(&keyframe_list, int(sizeof(keyframe)));
    float y = camera->yaw / 2, p = camera->pitch / 2;
    keyframe k;
    k.position[0] = camera->x;
    k.position[1] = camera->y;
    k.position[2] = camera->z;
    k.orientation[0] = std::cos(y) * std::sin(p);
    k.orientation[1] = std::sin(y) * std::cos(p);
    k.orientation[2] = -std::sin(y) * std::sin(p);
    k.orientation[3] = std::cos(y) * std::cos(p);
    k.fov = float(setting_field_of_view.value);
    k.tick = race_clock;

    // After every keyframe of the same tick, so equal ticks keep their order.
    int i = first_keyframe_after(k.tick);
    if (!grow_array_append(&keyframe_list, &k))
        return 0;
    keyframe* list = keyframes();
    memmove(list + i + 1, list + i, sizeof(keyframe) * size_t(keyframe_list.count - 1 - i));
    list[i] = k;
    return 1;
}

void keyframe_delete_nearest()
{
    int count = keyframe_list.count;
    if (count < 2) {
        keyframe_list.count = 0;
        return;
    }
    int i = first_keyframe_after(race_clock);
    if (i == 0) {
        keyframe_remove(0);
    } else if (i == count) {
        keyframe_remove(count - 1);
    } else {
        // The nearer of the two around the clock; on a tie the earlier.
        long a = long(race_clock) - keyframes()[i - 1].tick;
        long b = long(keyframes()[i].tick) - race_clock;
        keyframe_remove(a <= b ? i - 1 : i);
    }
}
