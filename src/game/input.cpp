// Input in the tick: events set the control bindings and act as command
// keys; axes add their calibrated values; the nine control channels then
// drive the viewed bike or the cameras.

#include "game/game.h"

#include "editor/editor.h"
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

// Each of these acts on its own event in input_dispatch and feeds no control channel. The array
// lets resolve_bindings look up their key codes in one loop, so a command key left out of it gets
// no code there.
binding_setting* const command_keys[8] = {&binding_pause, &binding_step, &binding_rewind, &binding_skip,
    &binding_next_bike, &binding_previous_bike, &binding_chat, &binding_screenshot};


// Follows the mk_cursor_left key whether or not a menu is open; input_menu_mouse reads it to tell
// a drag from a hover.
int menu_button_held;
// Start-up opens the main menu: its first key is not a screen change.
int previous_menu_screen = screen_main;
// The sit channel of the last tick that drove a local bike, kept so that sticky sit toggles once
// per press and not on every tick the key is held.
float previous_sit_dab;
// The same channel for the camera views, handed to free_camera_controls; it is separate so that
// riding and camera use do not disturb each other's last value.
float previous_camera_sit_dab;

// A binding captured on an axis has no key name and a code of 0, so the name is tested first and
// such a binding matches no event.
bool is_key(const binding_setting& b, tovl_event_code code)
{
    return b.key_name && b.key_code == code;
}

// Slot control 0 marks a bike driven from this machine's channels. The range check comes first
// because viewed_slot is used as an index.
bool viewed_is_local()
{
    return viewed_slot >= 0 && viewed_slot < rider_slot_count && slot_control[viewed_slot] == 0;
}

// Steps through the running order without wrapping. If the viewed slot is not in the line-up, i
// ends at lineup_count and both directions land on the last entry: with 5 bikes, back gives 4 and
// forward gives min(6, 4) = 4.
void change_viewed_bike(int direction)
{
    if (lineup_count <= 0)
        return;
    int i = 0;
    while (i < lineup_count && lineup[i].slot != viewed_slot)
        i++;
    int target = direction < 0 ? std::max(i - 1, 0) : std::min(i + 1, lineup_count - 1);
    // Someone riding here may look at another bike only in spy mode, or online while race_slot
    // equals rider_slot_count, the state the main loop labels as warmup.
    if (viewed_is_local() && !spy_mode && (udp_socket == -1 || race_slot != rider_slot_count))
        return;
    viewed_slot = lineup[target].slot;
}

void take_screenshot()
{
    int number;
    // Zero or less means the numbers in use are not known yet, so only the first screenshot
    // searches the file list; later ones just count on.
    if (screenshot_counter <= 0) {
        const char* const* files = data_file_list();
        for (int i = 0; files && files[i]; i++) {
            unsigned n;
            // sscanf returns the number of conversions made, so a name counts once its number is
            // read, whatever follows it: screenshot007.png gives 7 as well.
            if (sscanf(files[i], "screenshot%u.ppm", &n) == 1 && int(n) > screenshot_counter)
                screenshot_counter = int(n);
        }
        // From here on the counter holds the next free number. If the highest found is 7, this
        // picture takes 8 and the counter becomes 9; the next picture takes 9 and leaves 10.
        number = screenshot_counter + 1;
        screenshot_counter += 2;
    } else {
        number = screenshot_counter++;
    }
    if (view_width <= 0 || view_height <= 0)
        return;
    std::vector<uint8_t> pixels(size_t(view_width) * view_height * 3);
    // GL pads rows to 4 bytes by default. A view 5 pixels wide has rows of 15 bytes, which would
    // be written as 16 and run past a buffer sized for tight rows.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, view_width, view_height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    char name[64];
    snprintf(name, sizeof name, "@screenshot%03d.png", number);
    if (png_write_rgb(name, pixels.data(), view_width, view_height))
        console_printf("Saved \"screenshot%03d.png\"", number);
}

// A captured key, a captured axis and Esc all end here. Clearing binding_capture is what returns
// input_dispatch to its normal handling of keys.
void close_capture()
{
    binding_capture = nullptr;
    binding_capture_release();
    if (debug_level)
        tovl_log("Done watching pots\n");
}

} // namespace

control_binding control_bindings[control_binding_rows + 1];
// The main loop zeroes these before each tick's events; input_complete then adds to them, and the
// bike or camera reads them in input_drive_controls.
float control_channels[control_channel_count];
int sticky_sit_dab_state;
int screenshot_counter;

void control_bindings_reset()
{
    // The bound is inclusive so that the closing null row is copied too. Only the rows are
    // restored; the binding settings they point to keep their keys and axes.
    for (int i = 0; i <= control_binding_rows; i++)
        control_bindings[i] = default_bindings[i];
}

void resolve_bindings(tovl_window* window)
{
    // A key name takes precedence over an axis name. A name the window does not know leaves the
    // earlier key code in place, and an axis already open is kept, so a repeated call does not
    // open it twice.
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
        // A key held while its code changes would never match its release, so the row starts from
        // zero and the control cannot stick.
        control_bindings[i].value = 0.0f;
    }
    for (binding_setting* b : command_keys)
        resolve(b);
    menu_keys_resolve(window);
}

// The cycle is 0, 3, 4 and back to 0, with the editor's view 2 between 0 and 3 when the editor is
// enabled. View 5, shown without a track, is left as it is.
void view_cycle()
{
    switch (view_mode) {
    case 2:
        if (the_terrain)
            terrain_lod_full(the_terrain);
        for (bike* b : slot_bike) {
            if (!b)
                continue;
            // The ground may have been raised under the bikes in the editor. Each is tested 0.125
            // up, raised by 0.25 until it is clear, and then lowered by 0.125, so a bike that was
            // clear at once ends where it began. The limit of 4000 tries stops the climb after
            // 1000 units.
            bike_move(b, 0.0f, 0.125f, 0.0f);
            for (int tries = 0; tries < 4000 && collide_bike_with_terrain(b); tries++) {
                bike_move(b, 0.0f, 0.25f, 0.0f);
                dJointGroupEmpty(contact_group);
            }
            bike_move(b, 0.0f, -0.125f, 0.0f);
        }
        // Contacts found by the last tests must not reach the next physics step.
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

// Offers one event to its takers in a fixed order: capture, quit request, Esc, menu, chat, editor,
// then the command keys. Most takers return, so moving a block changes which one wins.
void input_dispatch(tovl_event_code code, int pressed)
{
    if (menu_screen != previous_menu_screen)
        menu_screen_changed = 1;
    previous_menu_screen = menu_screen;
    // Rows are updated before anything can return, so a key released while a menu is open does not
    // stay down. There is no break, because one key may serve several rows.
    for (int i = 0; i < control_binding_rows; i++)
        if (is_key(*control_bindings[i].binding, code))
            control_bindings[i].value = pressed ? 1.0f : 0.0f;
    if (code == menu_keys[mk_cursor_left])
        menu_button_held = pressed;
    if (binding_capture) {
        // Only a press binds; the release of the key that started the capture is swallowed here.
        if (!pressed)
            return;
        // Esc cancels the capture, so it cannot itself be bound this way.
        if (code == menu_keys[mk_esc]) {
            close_capture();
            return;
        }
        const char* name = tovl_input_name_from_code(game_window, code);
        if (!name)
            return;
        binding_setting* b = binding_capture;
        b->key_name = intern_string(name);
        b->key_code = code;
        // A binding holds a key or an axis, not both: with an axis left open, input_complete would
        // overwrite the key's value on every tick.
        b->axis_name = nullptr;
        if (b->axis)
            tovl_axis_close(b->axis);
        b->axis = nullptr;
        close_capture();
        return;
    }
    if (code == 0xDEAD) {
        // The window's close box or a termination signal. With track edits
        // not saved, the first asks on the quit screen (any key quits, Esc
        // goes back); a second request once that screen is up quits. The
        // close box sends its request twice (the window's and the last
        // window's), so requests within half a second of the one that
        // opened the screen count as that one.
        static double asked_at = -1.0;
        int s = 0, us = 0;
        tovl_time_now(&s, &us);
        double now = s + us * 1e-6;
        bool unsaved = editor_enabled && the_terrain && (the_terrain->changes & 2);
        if (unsaved && menu_screen != int(screen_quit)) {
            menu_open(screen_quit);
            menu_screen_changed = 1;
            asked_at = now;
            return;
        }
        // If the screen opened at 100.0, the close box's second request at 100.01 is dropped,
        // while one at 101.0 quits. A quit screen reached another way leaves asked_at at -1 until
        // a request opens it here, so the first request then quits.
        if (unsaved && asked_at >= 0.0 && now - asked_at < 0.5)
            return;
        quit_requested = 1;
        return;
    }
    if (code == menu_keys[mk_esc] && pressed) {
        // Esc opens the main menu over the race, or closes whatever menu is open.
        menu_screen = menu_screen < 0 ? int(screen_main) : int(screen_none);
        menu_selection = 0;
    }
    if (menu_screen >= 0) {
        if (pressed)
            menu_key(code);
        if (!track_loaded())
            view_mode = 5;
        return;
    }
    if (view_mode != 2 && is_key(binding_chat, code)) {
        if (pressed) {
            menu_screen = screen_console;
            menu_selection = 0;
        }
        return;
    }
    if (view_mode == 5)
        return;
    if (view_mode == 2) {
        // The editor's copy of the cursor is refreshed first, so that editor_key acts where the
        // pointer was for this event.
        editor_view_update();
        if (editor_key(code, pressed))
            return;
    }
    if (is_key(binding_pause, code) && pressed) {
        if (!server_name)
            paused = !paused;
        return;
    }
    if (is_key(binding_step, code) && pressed) {
        // While paused the main loop runs no race ticks, so this call is the only one that moves
        // the race, by one tick per press.
        if (paused)
            race_tick();
        return;
    }
    if (code == 9) {
        view_cycle();
        return;
    }
    if (is_key(binding_rewind, code) || is_key(binding_skip, code)) {
        if (pressed)
            demo_seek(is_key(binding_rewind, code) ? -1.0f : 1.0f);
        return;
    }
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
    // Digit 1 selects index 0 and digit 0 gives -1. A digit beyond the list picks the last camera:
    // with 3 cameras, 7 gives min(7, 3) - 1 = 2.
    if (code >= '0' && code <= '9' && pressed)
        selected_camera = std::min(int(code - '0'), camera_list.count) - 1;
}

float axis_value(float raw, float low, float high)
{
    if (high == low)
        return raw >= high ? 1.0f : 0.0f; // a hand-edited range of no width: a switch at that point
    // The division also works for a reversed range. With low -0.0625 and high -0.9375, a raw
    // -16384 is -0.5, and -0.4375 / -0.875 gives 0.5.
    return std::clamp((raw / 32768.0f - low) / (high - low), 0.0f, 1.0f);
}

void input_menu_mouse()
{
    static int last_x, last_y, hover_x, hover_y;
    // Following the pointer while no menu is open keeps the first frame of a new menu from seeing
    // a large false movement.
    if (menu_screen < 0) {
        last_x = cursor_x;
        last_y = cursor_y;
        return;
    }
    if (menu_button_held) {
        if (cursor_x != last_x || cursor_y != last_y)
            menu_key(menu_drag_code);
    } else if (!binding_capture && (cursor_x != hover_x || cursor_y != hover_y)) {
        // The hover position is separate from the last position and stands still during a drag, so
        // the first frame after the button is let go still notices that the pointer has moved.
        hover_x = cursor_x;
        hover_y = cursor_y;
        menu_mouse_moved();
    }
    last_x = cursor_x;
    last_y = cursor_y;
}

namespace {

// An axis moved past half its travel while a binding is being captured
// becomes that binding, calibrated in the direction it was moved.
void capture_moved_axis()
{
    if (!binding_capture || !capture_axis_names || !capture_axes)
        return;
    int best = -1;
    float best_value = 0.0f;
    for (int i = 0; capture_axis_names[i]; i++) {
        if (!capture_axes[i])
            continue;
        float v = float(tovl_axis_read(capture_axes[i])) / 32768.0f;
        // The axis furthest from its centre wins, so slight drift on another one does not decide
        // the capture.
        if (best < 0 || std::abs(v) > std::abs(best_value)) {
            best = i;
            best_value = v;
        }
    }
    if (best < 0 || std::abs(best_value) <= 0.5f)
        return;
    binding_setting* b = binding_capture;
    if (b->axis)
        tovl_axis_close(b->axis);
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = intern_string(capture_axis_names[best]);
    b->axis = capture_axes[best];
    capture_axes[best] = nullptr; // stays open: the binding owns it now
    // The margins leave a dead zone at each end: nothing below 1/16 of the travel, full effect
    // from 15/16. Both signs flip together, so axis_value still gives 0 to 1 for an axis pushed
    // the negative way.
    b->axis_low = best_value > 0 ? 0.0625f : -0.0625f;
    b->axis_high = best_value > 0 ? 0.9375f : -0.9375f;
    close_capture();
}

} // namespace

void input_complete()
{
    // Capture runs first so that a newly bound axis is read in this same tick.
    capture_moved_axis();
    for (int i = 0; i < control_binding_rows; i++) {
        control_binding& row = control_bindings[i];
        if (row.binding->axis)
            row.value = axis_value(float(tovl_axis_read(row.binding->axis)), row.binding->axis_low,
                row.binding->axis_high);
        // Rows sharing a channel add up, so left and right held together give +1 - 1 = 0. A key's
        // value stays from its last event, which keeps a held key acting on each tick.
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
            // Only the rise through 0.5 flips the latch; holding the key or letting it go leaves
            // it alone.
            if (sit >= 0.5f && previous_sit_dab < 0.5f)
                sticky_sit_dab_state = !sticky_sit_dab_state;
            bike_set_sit_dab(b, sticky_sit_dab_state ? 1.0f : 0.0f);
        } else {
            bike_set_sit_dab(b, sit);
        }
        previous_sit_dab = sit;
        bike_set_back_up(b, control_channels[7]);
        bike_set_lean(b, control_channels[8]);
        // The clutch is fully in at 7/8 of the channel: 0 gives 1, 0.4375 gives 0.5, and 0.875 or
        // more gives 0.
        float target = std::clamp(1.0f - control_channels[5] * float(8.0 / 7.0), 0.0f, 1.0f);
        float current = bike_clutch(b);
        // Letting the clutch out is limited to 4 units a second, about a quarter of a second from
        // 0 to 1, so a key does not drop it at once. Pulling it in takes effect immediately.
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
