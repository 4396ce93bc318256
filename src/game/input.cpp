// Input in the tick: events set the control bindings and act as command
// keys; axes add their calibrated values; the nine control channels then
// drive the viewed bike or the cameras.

#include "game/game.h"

#include "files/files.h"
#include "net/net.h"
#include "render/render.h"
#include "track/track.h"
#include "ui/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The compiled-in rows; start-up copies them into the working table.
const control_binding default_bindings[control_binding_rows + 1] = {
    {&binding_left, 0, +1.0f, 0.0f},
    {&binding_right, 0, -1.0f, 0.0f},
    {&binding_throttle, 1, +1.0f, 0.0f},
    {&binding_front_brake, 2, +1.0f, 0.0f},
    {&binding_rear_brake, 3, +1.0f, 0.0f},
    {&binding_upshift, 4, +1.0f, 0.0f},
    {&binding_downshift, 4, -1.0f, 0.0f},
    {&binding_clutch, 5, +1.0f, 0.0f},
    {&binding_sit_dab, 6, +1.0f, 0.0f},
    {&binding_back_up, 7, +1.0f, 0.0f},
    {&binding_lean_forward, 8, -1.0f, 0.0f},
    {&binding_lean_backward, 8, +1.0f, 0.0f},
    {nullptr, 0, 0.0f, 0.0f},
};

binding_setting* const command_keys[8] = {&binding_pause, &binding_step, &binding_rewind, &binding_skip,
    &binding_next_bike, &binding_previous_bike, &binding_chat, &binding_screenshot};

enum { key_up, key_down, key_left, key_right, key_enter, key_keypad_enter, key_esc, key_pause, key_cursor_left,
    key_cursor_right, key_page_up, key_page_down, menu_key_count };
const char* const menu_key_names[menu_key_count] = {"up", "down", "left", "right", "enter", "keypad enter", "esc",
    "pause", "cursor-left", "cursor-right", "page up", "page down"};
tovl_event_code menu_keys[menu_key_count];

int menu_button_held;
int previous_menu_screen = -1;
float previous_sit_dab;
float previous_camera_sit_dab;

bool is_key(const binding_setting& b, tovl_event_code code)
{
    return b.key_name && b.key_code == code;
}

bool viewed_is_local()
{
    return viewed_slot >= 0 && viewed_slot < rider_slot_count && slot_control[viewed_slot] == 0;
}

void change_viewed_bike(int direction)
{
    if (lineup_count <= 0)
        return;
    int i = 0;
    while (i < lineup_count && lineup[i].slot != viewed_slot)
        i++;
    int target = direction < 0 ? std::max(i - 1, 0) : std::min(i + 1, lineup_count - 1);
    if (viewed_is_local() && !spy_mode && (udp_socket == -1 || race_slot != rider_slot_count))
        return;
    viewed_slot = lineup[target].slot;
}

void take_screenshot()
{
    int number;
    if (screenshot_counter <= 0) {
        const char* const* files = data_file_list();
        for (int i = 0; files && files[i]; i++) {
            unsigned n;
            if (sscanf(files[i], "screenshot%u.ppm", &n) == 1 && int(n) > screenshot_counter)
                screenshot_counter = int(n);
        }
        number = screenshot_counter + 1;
        screenshot_counter += 2;
    } else {
        number = screenshot_counter++;
    }
    if (view_width <= 0 || view_height <= 0)
        return;
    std::vector<uint8_t> pixels(size_t(view_width) * view_height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, view_width, view_height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    char name[64];
    snprintf(name, sizeof name, "@screenshot%03d.png", number);
    if (png_write_rgb(name, pixels.data(), view_width, view_height))
        console_printf("Saved \"screenshot%03d.png\"", number);
}

void close_capture()
{
    binding_capture = nullptr;
    if (debug_level)
        tovl_log("Done watching pots\n");
}

} // namespace

control_binding control_bindings[control_binding_rows + 1];
float control_channels[control_channel_count];
int sticky_sit_dab_state;
int screenshot_counter;
int menu_screen = -1;
int menu_selection;
int menu_screen_changed;
binding_setting* binding_capture;

void control_bindings_reset()
{
    for (int i = 0; i <= control_binding_rows; i++)
        control_bindings[i] = default_bindings[i];
}

void resolve_bindings(tovl_window* window)
{
    auto resolve = [&](binding_setting* b) {
        tovl_event_code code;
        if (b->key_name) {
            if (tovl_input_code_from_name(window, &code, b->key_name))
                b->key_code = code;
        } else if (b->axis_name && !b->axis) {
            b->axis = tovl_axis_open(window, b->axis_name);
        }
    };
    for (int i = 0; i < control_binding_rows; i++) {
        resolve(control_bindings[i].binding);
        control_bindings[i].value = 0.0f;
    }
    for (binding_setting* b : command_keys)
        resolve(b);
    for (int i = 0; i < menu_key_count; i++) {
        tovl_event_code code;
        if (tovl_input_code_from_name(window, &code, menu_key_names[i]))
            menu_keys[i] = code;
    }
}

void view_cycle()
{
    switch (view_mode) {
    case 2:
        if (the_terrain)
            terrain_lod_full(the_terrain);
        for (bike* b : slot_bike) {
            if (!b)
                continue;
            bike_move(b, 0.0f, 0.125f, 0.0f);
            for (int tries = 0; tries < 4000 && collide_bike_with_terrain(b); tries++) {
                bike_move(b, 0.0f, 0.25f, 0.0f);
                dJointGroupEmpty(contact_group);
            }
            bike_move(b, 0.0f, -0.125f, 0.0f);
        }
        dJointGroupEmpty(contact_group);
        view_mode = 3;
        break;
    case 0:
        view_mode = editor_enabled ? 2 : 3;
        break;
    case 3:
        view_mode = 4;
        break;
    case 4:
        view_mode = 0;
        break;
    default:
        break;
    }
}

void input_dispatch(tovl_event_code code, int pressed)
{
    if (menu_screen != previous_menu_screen)
        menu_screen_changed = 1;
    previous_menu_screen = menu_screen;
    for (int i = 0; i < control_binding_rows; i++)
        if (is_key(*control_bindings[i].binding, code))
            control_bindings[i].value = pressed ? 1.0f : 0.0f;
    if (code == menu_keys[key_cursor_left])
        menu_button_held = pressed;
    if (binding_capture) {
        if (!pressed)
            return;
        if (code == menu_keys[key_esc]) {
            close_capture();
            return;
        }
        const char* name = tovl_input_name_from_code(game_window, code);
        if (!name)
            return;
        binding_setting* b = binding_capture;
        b->key_name = intern_string(name);
        b->key_code = code;
        b->axis_name = nullptr;
        if (b->axis)
            tovl_axis_close(b->axis);
        b->axis = nullptr;
        close_capture();
        return;
    }
    if (code == 0xDEAD) {
        // The window's close box or a termination signal.
        quit_requested = 1;
        return;
    }
    if (code == menu_keys[key_esc] && pressed) {
        // There are no menu screens to open yet: Esc leaves the game.
        quit_requested = 1;
        return;
    }
    if (menu_screen >= 0) {
        if (!track_loaded())
            view_mode = 5;
        return;
    }
    if (view_mode != 2 && is_key(binding_chat, code))
        return; // the console is not there yet to take the chat line
    if (view_mode == 5)
        return;
    if (is_key(binding_pause, code) && pressed) {
        if (!server_name)
            paused = !paused;
        return;
    }
    if (is_key(binding_step, code) && pressed) {
        if (paused)
            race_tick();
        return;
    }
    if (code == 9) {
        view_cycle();
        return;
    }
    if (is_key(binding_rewind, code) || is_key(binding_skip, code))
        return; // demo seeking comes with demo playback
    if (is_key(binding_previous_bike, code) || is_key(binding_next_bike, code)) {
        if (pressed)
            change_viewed_bike(is_key(binding_previous_bike, code) ? -1 : +1);
        return;
    }
    if (is_key(binding_screenshot, code)) {
        if (pressed && view_mode != 2)
            take_screenshot();
        return;
    }
    if (code >= '0' && code <= '9' && pressed)
        selected_camera = std::min(int(code - '0'), camera_list.count) - 1;
}

float axis_value(float raw, float low, float high)
{
    if (high == low)
        return raw >= high ? 1.0f : 0.0f; // a hand-edited range of no width: a switch at that point
    return std::clamp((raw / 32768.0f - low) / (high - low), 0.0f, 1.0f);
}

void input_complete()
{
    for (int i = 0; i < control_binding_rows; i++) {
        control_binding& row = control_bindings[i];
        if (row.binding->axis)
            row.value = axis_value(float(tovl_axis_read(row.binding->axis)), row.binding->axis_low,
                row.binding->axis_high);
        control_channels[row.channel] += row.scale * row.value;
    }
}

void input_drive_controls()
{
    if (view_mode == 2 || menu_screen >= 0 || view_mode == 5)
        return;
    if (viewed_is_local()) {
        bike* b = slot_bike[viewed_slot];
        if (time_trial_mode && control_channels[7] > 0.5f && setting_backing_up_aborts_attempt.current == 1)
            time_trial_reset();
        if (!b)
            return;
        float steer = control_channels[0];
        bike_set_steer(b, setting_reversed_steering.current == 1 ? -steer : steer);
        bike_set_front_brake(b, control_channels[2]);
        bike_set_rear_brake(b, control_channels[3]);
        bike_set_throttle(b, control_channels[1]);
        float sit = control_channels[6];
        if (setting_sticky_sit_dab.current == 1) {
            if (sit >= 0.5f && previous_sit_dab < 0.5f)
                sticky_sit_dab_state = !sticky_sit_dab_state;
            bike_set_sit_dab(b, sticky_sit_dab_state ? 1.0f : 0.0f);
        } else {
            bike_set_sit_dab(b, sit);
        }
        previous_sit_dab = sit;
        bike_set_back_up(b, control_channels[7]);
        bike_set_lean(b, control_channels[8]);
        float target = std::clamp(1.0f - control_channels[5] * float(8.0 / 7.0), 0.0f, 1.0f);
        float current = bike_clutch(b);
        if (target > current)
            bike_set_clutch(b, float(current + 4 * tick_length));
        else
            bike_set_clutch(b, target);
        float shift = control_channels[4];
        bike_shift(b, shift > 0.5f ? 1 : shift < -0.5f ? -1 : 0);
        return;
    }
    if (view_mode == 3)
        orbit_controls(control_channels);
    else if (view_mode == 4)
        free_camera_controls(control_channels, previous_camera_sit_dab);
    previous_camera_sit_dab = control_channels[6];
}
