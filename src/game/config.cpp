// The configuration file "@config": the user's settings between runs, read
// once at start-up and written once at shutdown. One "key=value" line per
// setting; the bike setup's lines are handled by the setup reader.

#include "game/game.h"

#include "files/files.h"
#include "ui/ui.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int spy_mode = 0;
int demo_backups = 0;
const char* configured_track = "rabbithill";

// ---------------------------------------------------------------------------
// Lines and values
// ---------------------------------------------------------------------------

int config_read_line(stream* s, char* buffer)
{
    constexpr int size = 1024;
    if (!stream_gets(s, buffer, size))
        return 0;
    size_t length = strlen(buffer);
    // The rest of an over-long line is not a line of its own: skip it, so a
    // long value can never smuggle in a second key.
    if (length == size - 1 && buffer[length - 1] != '\n') {
        for (int c; (c = stream_getc(s)) >= 0 && c != '\n';) {
        }
    }
    return 1;
}

int config_split_line(char* line, char** value)
{
    char* equals = strchr(line, '=');
    if (!equals)
        return 0;
    *equals = 0;
    char* v = equals + 1;
    size_t n = strlen(v);
    while (n && (v[n - 1] == '\r' || v[n - 1] == '\n'))
        v[--n] = 0;
    *value = v;
    return 1;
}

namespace {

// An integer as "%d" reads one (leading blanks, a sign, digits), kept inside
// the int range; 0 when the text holds no number.
int read_int(const char* text, int* out)
{
    char* end;
    long v = strtol(text, &end, 10);
    if (end == text)
        return 0;
    *out = int(std::clamp(v, long(INT_MIN), long(INT_MAX)));
    return 1;
}

// A two-digit numbered key such as "slot07": the number, or -1 when the key
// is not the prefix followed by exactly two digits below `count`.
int numbered_key(const char* key, const char* prefix, int count)
{
    size_t n = strlen(prefix);
    if (strncmp(key, prefix, n) || !isdigit(uint8_t(key[n])) || !isdigit(uint8_t(key[n + 1])) || key[n + 2])
        return -1;
    int number = (key[n] - '0') * 10 + (key[n + 1] - '0');
    return number < count ? number : -1;
}

struct int_key {
    const char* key;
    int* variable;
};
const int_key int_keys[] = {
    {"xres", &windowed_size.width},
    {"yres", &windowed_size.height},
    {"draw_fps", &draw_fps},
    {"draw_time", &draw_time},
    {"draw_ping", &draw_ping},
    {"spy", &spy_mode},
    {"billboard_optimize_lookahead", &billboard_optimize_lookahead},
    {"message_lines", &message_lines},
    {"demo_backups", &demo_backups},
};

struct choice_key {
    const char* key;
    choice_widget* setting;
};
const choice_key choice_keys[] = {
    {"record", &setting_record_demo},
    {"skill", &setting_robot_skill},
    {"time_trial_abort", &setting_backing_up_aborts_attempt},
    {"video_mode", &setting_video_mode},
    {"ground_texture_dim", &setting_ground_texture_resolution},
    {"ground_mipmaps", &setting_enable_ground_mipmaps},
    {"texture_compress", &setting_compress_textures},
    {"render_texture", &setting_terrain_rendering_method},
    {"use_shader", &setting_use_shader_programs},
    {"lens_flare", &setting_enable_lens_flares},
    {"reflections", &setting_enable_reflections},
    {"hide_rider", &setting_hide_first_person_rider},
    {"rigid_camera", &setting_rigid_third_person_camera},
    {"playback_mode", &setting_playback_mode},
};

struct real_key {
    const char* key;
    slider_widget* setting;
};
const real_key real_keys[] = {
    {"minutes", &setting_minutes},
    {"laps", &setting_laps},
    {"ghost_fade_distance", &setting_ghost_fade_distance},
    {"ground_detail", &setting_ground_geometric_detail},
    {"ground_texture_detail", &setting_ground_texture_levels},
    {"roost_density", &setting_roost_density},
    {"model_detail", &setting_model_geometric_detail},
    {"model_texture_detail", &setting_model_texture_detail},
    {"fov", &setting_field_of_view},
    {"first_person_height", &setting_first_person_height},
    {"first_person_angle", &setting_first_person_angle},
    {"third_person_height", &setting_third_person_height},
    {"third_person_distance", &setting_third_person_distance},
    {"volume", &setting_volume},
    {"comp_volume", &setting_competitor_volume},
};

// The binding keys, in the order they are written.
const char* const binding_keys[binding_count] = {
    "throttle_key", "front_brake_key", "rear_brake_key", "left_key",  "right_key",
    "clutch_key",   "upshift_key",     "downshift_key",  "dab_key",   "back_up_key",
    "lean_forward_key", "lean_backward_key", "pause_key", "step_key", "rewind_key",
    "skip_key",     "prev_key",        "next_key",       "console_key", "screenshot_key",
};

template <typename T, int N> const T* find_key(const T (&table)[N], const char* key)
{
    for (const T& row : table)
        if (!strcmp(row.key, key))
            return &row;
    return nullptr;
}

// One line of the file that is not a setup line.
void store_config_value(const char* key, const char* value)
{
    if (const int_key* k = find_key(int_keys, key)) {
        read_int(value, k->variable);
        return;
    }
    if (const choice_key* k = find_key(choice_keys, key)) {
        choice_set_by_name(k->setting, value);
        return;
    }
    if (const real_key* k = find_key(real_keys, key)) {
        slider_set_from_text(k->setting, value);
        return;
    }
    int n;
    if ((n = numbered_key(key, "slot", gate_setting_count)) >= 0) {
        choice_set_by_name(&setting_gate[n], value);
        return;
    }
    if ((n = numbered_key(key, "server_name_hist", server_history_count)) >= 0) {
        size_t length = strlen(value);
        if (length < server_history_size - 1)
            memcpy(server_history[n], value, length + 1);
        return;
    }
    for (int i = 0; i < binding_count; i++)
        if (!strcmp(binding_keys[i], key)) {
            if (!parse_key_binding(binding_table[i], value))
                console_printf("Warning: %.40s=%.60s is no axis range within -1..1; binding kept", key, value);
            return;
        }
    if (!strcmp(key, "track")) {
        // The folder is matched against the track list at start-up; a name
        // that could leave the data folders is never taken.
        if (data_name_is_safe(value))
            configured_track = intern_string(value);
    } else if (!strcmp(key, "server_name")) {
        text_field_set(&setting_server, value);
    } else if (!strcmp(key, "map_scale")) {
        float v;
        if (sscanf(value, "%f", &v) == 1 && !std::isnan(v))
            map_scale = std::clamp(v, 0.125f, 8.0f);
    } else if (!strcmp(key, "use_fbo")) {
        // Older files chose framebuffer objects instead of a rendering method.
        choice_set_by_name(&setting_use_framebuffer_objects, value);
        if (!strcmp(value, "No"))
            choice_set_by_name(&setting_terrain_rendering_method, "Hardware/Copy");
        else if (!strcmp(value, "Yes"))
            choice_set_by_name(&setting_terrain_rendering_method, "Hardware/Direct");
    }
    // "ground_texture_distance" and unknown keys are passed over.
}

// The folder of the current Track choice; before the track list exists (or
// with no tracks) the configured folder is kept as it was read.
const char* current_track_folder()
{
    if (track_folders && setting_track.current >= 0 && setting_track.current < track_count &&
        track_folders[setting_track.current])
        return track_folders[setting_track.current];
    return configured_track;
}

} // namespace

// ---------------------------------------------------------------------------
// Bindings
// ---------------------------------------------------------------------------

namespace {

// An axis reads -1..1 of its travel. A range must lie inside that and have
// a direction: low below high, or, for an axis bound by its negative travel
// (as the capture binds it), high below both 0 and low. Anything else, not
// numbers at all, infinities and NaN among them, would leave the control
// dead or stuck.
bool axis_range_usable(float low, float high)
{
    if (!std::isfinite(low) || !std::isfinite(high))
        return false;
    if (low < -1.0f || low > 1.0f || high < -1.0f || high > 1.0f)
        return false;
    return low < high || (high < 0.0f && high < low);
}

} // namespace

int parse_key_binding(binding_setting* binding, const char* text)
{
    while (*text && isspace(uint8_t(*text)))
        text++;

    // No key name starts with '(' except through "(k)", so any other text in
    // brackets was meant as an axis range; one that is not a usable range is
    // refused whole and the binding keeps what it had.
    bool key_form = text[0] != '(' || !strncmp(text, "(k)", 3);
    float low = 0.0f, high = 1.0f;
    const char* close = strchr(text, ')');
    if (!key_form && !(close && sscanf(text, "(%f,%f)", &low, &high) == 2 && axis_range_usable(low, high)))
        return 0;

    binding->key_name = nullptr;
    binding->key_code = 0;
    binding->axis_name = nullptr;
    binding->axis = nullptr;
    binding->axis_low = 0.0f;
    binding->axis_high = 1.0f;
    if (!key_form) {
        binding->axis_low = low;
        binding->axis_high = high;
        binding->axis_name = intern_string(close + 1);
        return 1;
    }
    if (!strncmp(text, "(k)", 3))
        text += 3;
    binding->key_name = intern_string(text);
    return 1;
}

// ---------------------------------------------------------------------------
// Reading and writing the file
// ---------------------------------------------------------------------------

void read_config()
{
    stream* s = stream_open("@config", "rb");
    if (!s)
        return;
    static char line[1024];
    while (config_read_line(s, line)) {
        char* value;
        if (!config_split_line(line, &value))
            continue;
        if (!parse_setup_key(line, value))
            store_config_value(line, value);
    }
    stream_close(s);
}

void write_config()
{
    stream* s = stream_open("@config", "wb");
    if (!s)
        return;
    stream_printf(s, "xres=%d\nyres=%d\n", windowed_size.width, windowed_size.height);
    stream_printf(s, "draw_fps=%d\ndraw_time=%d\ndraw_ping=%d\nspy=%d\n", draw_fps, draw_time, draw_ping, spy_mode);

    stream_printf(s, "track=%s\n", current_track_folder());
    stream_printf(s, "record=%s\n", choice_text(&setting_record_demo));
    stream_printf(s, "skill=%s\n", choice_text(&setting_robot_skill));
    stream_printf(s, "minutes=%f\n", setting_minutes.value);
    stream_printf(s, "laps=%f\n", setting_laps.value);
    for (int i = 0; i < gate_setting_count; i++)
        stream_printf(s, "slot%02d=%s\n", i, choice_text(&setting_gate[i]));
    stream_printf(s, "ghost_fade_distance=%f\n", setting_ghost_fade_distance.value);
    stream_printf(s, "time_trial_abort=%s\n", choice_text(&setting_backing_up_aborts_attempt));

    write_setup(s);

    stream_printf(s, "video_mode=%s\n", choice_text(&setting_video_mode));
    stream_printf(s, "server_name=%s\n", setting_server.text);
    for (int i = 0; i < server_history_count; i++)
        stream_printf(s, "server_name_hist%02d=%.127s\n", i, server_history[i]);

    stream_printf(s, "ground_detail=%f\n", setting_ground_geometric_detail.value);
    stream_printf(s, "ground_texture_detail=%f\n", setting_ground_texture_levels.value);
    stream_printf(s, "ground_texture_dim=%s\n", choice_text(&setting_ground_texture_resolution));
    stream_printf(s, "ground_mipmaps=%s\n", choice_text(&setting_enable_ground_mipmaps));
    stream_printf(s, "texture_compress=%s\n", choice_text(&setting_compress_textures));
    stream_printf(s, "render_texture=%s\n", choice_text(&setting_terrain_rendering_method));
    stream_printf(s, "use_shader=%s\n", choice_text(&setting_use_shader_programs));
    stream_printf(s, "roost_density=%f\n", setting_roost_density.value);
    stream_printf(s, "lens_flare=%s\n", choice_text(&setting_enable_lens_flares));
    stream_printf(s, "reflections=%s\n", choice_text(&setting_enable_reflections));
    stream_printf(s, "hide_rider=%s\n", choice_text(&setting_hide_first_person_rider));
    stream_printf(s, "rigid_camera=%s\n", choice_text(&setting_rigid_third_person_camera));
    stream_printf(s, "model_detail=%f\n", setting_model_geometric_detail.value);
    stream_printf(s, "model_texture_detail=%f\n", setting_model_texture_detail.value);
    stream_printf(s, "fov=%f\n", setting_field_of_view.value);
    stream_printf(s, "first_person_height=%f\n", setting_first_person_height.value);
    stream_printf(s, "first_person_angle=%f\n", setting_first_person_angle.value);
    stream_printf(s, "third_person_height=%f\n", setting_third_person_height.value);
    stream_printf(s, "third_person_distance=%f\n", setting_third_person_distance.value);
    stream_printf(s, "volume=%f\n", setting_volume.value);
    stream_printf(s, "comp_volume=%f\n", setting_competitor_volume.value);
    stream_printf(s, "playback_mode=%s\n", choice_text(&setting_playback_mode));
    stream_printf(s, "billboard_optimize_lookahead=%d\n", billboard_optimize_lookahead);
    stream_printf(s, "message_lines=%d\n", message_lines);
    stream_printf(s, "demo_backups=%d\n", demo_backups);
    stream_printf(s, "map_scale=%f\n", double(map_scale));

    for (int i = 0; i < binding_count; i++) {
        const binding_setting* b = binding_table[i];
        if (b->key_name)
            stream_printf(s, "%s=(k)%s\n", binding_keys[i], b->key_name);
        else if (b->axis_name)
            stream_printf(s, "%s=(%f,%f)%s\n", binding_keys[i], double(b->axis_low), double(b->axis_high),
                          b->axis_name);
    }
    stream_close(s);
}

namespace {
// The console's spy and demo-backup commands set these values.
const bool console_config_filled = [] {
    console_game_steps.spy_mode = &spy_mode;
    console_game_steps.demo_backups = &demo_backups;
    return true;
}();
} // namespace
