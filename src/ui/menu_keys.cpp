// What every menu row does with a key: moving the selection, handing the key
// to the selected row's widget, and the rows' actions.

#include "ui/ui.h"

#include "files/files.h"
#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Set by watch_pots while a controls row waits for its new input, and null otherwise.
// binding_capture_key takes the next event code for this binding and clears the pointer again.
binding_setting* binding_capture = nullptr;
// Null-terminated name list obtained from tovl_list_axis_names. capture_axes runs parallel to it,
// so the list must stay in place until the axes are closed.
const char* const* capture_axis_names = nullptr;
// One entry per name in capture_axis_names, allocated by watch_pots. An entry is null when the
// axis could not be opened or was away from its centre, so test each before use.
tovl_axis** capture_axes = nullptr;
// Index into server_history of the entry that paging last put in the server field, or -1 when not
// browsing. Entry 0 is the newest.
int32_t server_history_browse = -1;

namespace {


// Listed in screen order, with row 1 at index 0 because row 0 is the back button. The key handler
// and the hover list both read this table, so a reorder here moves keyboard and mouse together.
slider_widget* const suspension_rows[20] = {&setting_fork_hs_compression, &setting_fork_ls_compression,
    &setting_fork_hs_rebound, &setting_fork_ls_rebound, &setting_fork_spring_rate, &setting_fork_preload,
    &setting_fork_oil_level, &setting_shock_hs_compression, &setting_shock_ls_compression, &setting_shock_hs_rebound,
    &setting_shock_ls_rebound, &setting_shock_spring_rate, &setting_shock_preload, &setting_countershaft_sprocket,
    &setting_rear_sprocket, &setting_rider_vertical_spring, &setting_rider_vertical_damping,
    &setting_rider_forward_spring, &setting_rider_forward_damping, &setting_rider_mass_distribution};

// Only the hover list reads this table. advanced_stability_menu_key has its own table with
// setters, and both must keep the same order, or the mouse would select a different slider from
// the one the keys change.
slider_widget* const stability_rows[15] = {&setting_leveling, &setting_roll_damping, &setting_roll_limit_angle,
    &setting_roll_limit_factor, &setting_steering_damping, &setting_steering_strength, &setting_max_steering_force,
    &setting_direct_steering, &setting_slow_damping_speed, &setting_slow_damping_factor,
    &setting_landing_damping_falloff, &setting_landing_damping_factor, &setting_full_lock_speed,
    &setting_restricted_lock_speed, &setting_restricted_lock_angle};


// A mouse click counts as activating even when the pointer is elsewhere, so callers that care must
// also test the widget's rect, as list_row_key does.
int is_activate(tovl_event_code key)
{
    return menu_key_is(key, mk_enter) || menu_key_is(key, mk_keypad_enter) || key == ' ' ||
           menu_key_is(key, mk_cursor_left);
}

// "down" and "up" move the selection, clamped to 0..last.
void move_selection(tovl_event_code key, int last)
{
    if (menu_key_is(key, mk_down))
        menu_selection++;
    else if (menu_key_is(key, mk_up))
        menu_selection--;
    // The clamp runs for every key, not just the two that move, so a selection beyond the last row
    // is pulled back before a handler uses it as an array index.
    menu_selection = std::clamp(menu_selection, 0, last);
}

// Gives the direction in which a list handler steps over hidden rows. Any key but "up" counts as
// downward, so a selection resting on a hidden row still moves off it whatever key arrives.
int direction_of(tovl_event_code key)
{
    return menu_key_is(key, mk_up) ? -1 : 1;
}

// A list row: the activating keys (the mouse only over the row) open the
// choice list; other keys step the choice.
void list_row_key(choice_widget* c, tovl_event_code key, const char* title, void (*callback)(int))
{
    // The mouse button is split off because is_activate accepts it too. A click outside the row
    // goes on to choice_handle_key and does not open the list.
    int mouse = menu_key_is(key, mk_cursor_left);
    if ((is_activate(key) && !mouse) || (mouse && widget_mouse_over(&c->rect)))
        choice_list_open(c, title, callback);
    else
        choice_handle_key(c, key);
}

// The viewed bike when it is driven by local input, else null.
bike* local_bike()
{
    // The range test must come first, since viewed_slot indexes both slot arrays below. Callers
    // treat a null result as "change the setting only".
    if (viewed_slot < 0 || viewed_slot >= rider_slot_count)
        return nullptr;
    bike* b = slot_bike[viewed_slot];
    return b && slot_control[viewed_slot] == 0 ? b : nullptr;
}

float radians(double degrees)
{
    return float(degrees * M_PI / 180.0);
}

// ---------------------------------------------------------------------------
// Screens
// ---------------------------------------------------------------------------

void main_menu_key(tovl_event_code key)
{
    // rows and targets are parallel: the row number picks both the button and the screen it opens.
    // A new entry has to go at the same place in both, in menu_hover_list, and in the limit passed
    // to move_selection.
    static button_widget* const rows[9] = {&button_new_race, &button_playback_race, &button_points_series,
        &button_time_trial, &button_multiplayer, &button_bike_setup, &button_graphics_sound_setup,
        &button_customize_controls, &button_quit};
    static const int targets[9] = {screen_new_race, screen_playback, screen_series_list, screen_time_trial,
        screen_multiplayer, screen_bike_setup, screen_graphics_sound, screen_controls, screen_quit};
    move_selection(key, 8);
    int row = menu_selection;
    if (!button_activated(rows[row], key))
        return;
    if (targets[row] == screen_playback) {
        // The race just ridden is a demo to choose: its recording is made
        // whole now, and the list shows what the folders hold now.
        if (menu_game_steps.demo_record_finish_race)
            menu_game_steps.demo_record_finish_race();
        if (menu_game_steps.refresh_demo_list)
            menu_game_steps.refresh_demo_list();
    }
    menu_open(targets[row]);
    // While this flag is set menu_key drops every key, so the key press that opened the quit
    // screen cannot be followed at once by one that confirms it.
    if (targets[row] == screen_quit)
        menu_screen_changed = 1;
}

// Rows 0 to 6 are the fixed widgets and rows 7 to 46 are the gates, so row 7 is setting_gate[0]
// and row 46 is setting_gate[39]. The limit of 46 must follow the number of gates.
void new_race_menu_key(tovl_event_code key)
{
    move_selection(key, 46);
    int row = menu_selection;
    if (row == 0) {
        if (button_activated(&button_back_new_race, key))
            menu_open(screen_main);
    } else if (row == 1) {
        if (!button_activated(&button_start, key))
            return;
        // The race's own request table (the warp restart reuses it): the
        // gates, then empty slots.
        int own_kinds[rider_slot_count];
        // The game's own table is filled in place when there is one, so its old contents are
        // overwritten. The local fallback lives only until this function returns.
        int* kinds = menu_game_steps.slot_kind ? menu_game_steps.slot_kind : own_kinds;
        // There can be more rider slots than gates on the screen. The slots past
        // gate_setting_count are set to 0, so nothing from an earlier race remains in them.
        for (int i = 0; i < rider_slot_count; i++)
            kinds[i] = i < gate_setting_count ? setting_gate[i].current : 0;
        menu_screen = screen_none;
        menu_action_leave_server();
        // The time limit is passed in ticks: 5 minutes become 300 seconds, divided by tick_length,
        // with any fraction cut off. The lap count is cut to a whole number in the same way.
        race_start_request r = {kinds, 0, setting_record_demo.current,
            int(setting_minutes.value * 60 / tick_length), int(setting_laps.value), setting_robot_skill.current,
            nullptr};
        menu_action_start_race(&r);
        // The next start from this screen uses the gates rotated by
        // --rotate-lineup; the running race keeps its table.
        int rotate_lineup = menu_game_steps.rotate_lineup ? *menu_game_steps.rotate_lineup : 0;
        int rotated[rider_slot_count];
        // Adding rider_slot_count and taking the remainder again keeps the index in range for a
        // negative rotation, because % keeps the sign in C++. With -1, slot 0 gives -1, then
        // rider_slot_count - 1; with +1, the last slot wraps to 0.
        for (int i = 0; i < rider_slot_count; i++)
            rotated[((i + rotate_lineup) % rider_slot_count + rider_slot_count) % rider_slot_count] = kinds[i];
        // The rotation ran over all rider slots, but only the first gate_setting_count entries
        // have a widget to go back into.
        for (int i = 0; i < gate_setting_count; i++)
            setting_gate[i].current = rotated[i];
    } else if (row == 2) {
        list_row_key(&setting_track, key, "Choose Track", choice_set_index);
    } else if (row == 3) {
        choice_handle_key(&setting_record_demo, key);
    } else if (row == 4) {
        choice_handle_key(&setting_robot_skill, key);
    } else if (row == 5) {
        slider_handle_key(&setting_minutes, key);
    } else if (row == 6) {
        slider_handle_key(&setting_laps, key);
    } else {
        choice_handle_key(&setting_gate[row - 7], key);
    }
}

// Row 0 goes back, row 1 is the mode, rows 2 and 23 turn the page, and rows 3 to 22 show the
// twenty demos of the current page. A demo row therefore maps to playback_rows[row - 3].
void playback_menu_key(tovl_event_code key)
{
    int direction = direction_of(key);
    move_selection(key, 23);
    // Counts the demos from the start of this page to the end of the list. With 45 demos on page
    // 2, n is 5: rows 3 to 7 are filled and the loop steps over rows 8 to 22, so "down" from row 7
    // lands on row 23.
    int n = demo_count - playback_page * 20;
    if (n <= 20)
        while (menu_selection >= n + 3 && menu_selection < 23)
            menu_selection += direction;
    // If the page lies well past the end of the list, n is negative and an upward skip can run
    // below row 0. The clamp brings it back before it is used as an index.
    menu_selection = std::clamp(menu_selection, 0, 23);
    int row = menu_selection;
    if (row == 0) {
        if (button_activated(&button_back_playback, key))
            menu_open(screen_main);
    } else if (row == 1) {
        choice_handle_key(&setting_playback_mode, key);
    } else if (row == 2 || row == 23) {
        if (button_activated(row == 2 ? &button_playback_prev : &button_playback_next, key)) {
            // Rounds up to whole pages and makes the result zero-based: 45 demos give 64 / 20 - 1
            // = 2. An empty list would give -1, which the max turns into page 0.
            int last = std::max(0, (demo_count + 19) / 20 - 1);
            playback_page = std::clamp(playback_page + (row == 2 ? -1 : 1), 0, last);
            // The labels still belong to the old page, and the handler decides by them which rows
            // can be started.
            playback_fill_rows();
        }
    } else if (playback_rows[row - 3].label && button_activated(&playback_rows[row - 3], key)) {
        // The index runs over the whole list, so row 5 on page 2 is demo 42.
        int index = playback_page * 20 + row - 3;
        // Static, like path below, so that the pointers put in the request still point to live
        // storage after this function returns. The table is cleared on each start because an
        // earlier one may have left its gate set.
        static int kinds[rider_slot_count];
        memset(kinds, 0, sizeof kinds);
        int record = 0;
        static char path[1100];
        // The precision limits the name to 1000 characters, which leaves room in the buffer for
        // the "@" and the terminator.
        snprintf(path, sizeof path, "@%.1000s", demo_list[index]);
        // In mode 1 a rider joins the playback, at the first gate whose setting is 1, or at gate 0
        // if there is none. In other modes the kinds stay zero and recording stays off, whatever
        // the record setting says.
        if (setting_playback_mode.current == 1) {
            int local = 0;
            for (int g = 0; g < gate_setting_count; g++)
                if (setting_gate[g].current == 1) {
                    local = g;
                    break;
                }
            kinds[local] = 1;
            record = setting_record_demo.current;
            // The recording would go to the very file being played, so playback goes ahead with
            // recording switched off and the console says so.
            if (!strcmp(path, "@demos/default.qzdemo")) {
                console_print("Can't record and play from same file - recording disabled");
                record = 0;
            }
        }
        menu_screen = screen_none;
        menu_action_leave_server();
        // Compared with the request of the new race screen, this one has a time of 0 ticks, 10
        // laps and the demo's path at the end.
        race_start_request r = {kinds, 1, record, 0, 10, setting_robot_skill.current, path};
        menu_action_start_race(&r);
    }
}

int series_last_page()
{
    // Zero-based, so 40 series end on page 1 and 41 on page 2. With no series the result is 0,
    // which keeps it usable as the upper bound of a clamp.
    return std::max(0, (series_count - 1) / 20);
}

// Rows of the series list that the selection passes over: the page buttons
// where there is no page to go to, and the empty rows of the last page.
bool series_row_hidden(int row)
{
    if (row == 1)
        return series_page <= 0;
    if (row == 22)
        return series_page >= series_last_page();
    // With 45 series on page 2, n is 5: rows 2 to 6 are filled and rows 7 to 21 are hidden. On a
    // full page n + 2 is at least 22, so no series row is hidden.
    int n = series_count - series_page * 20;
    return row >= 2 && row <= 21 && n <= 20 && row >= n + 2;
}

void series_list_menu_key(tovl_event_code key)
{
    // The rows are refilled on every key, so the label tests below match the current page and
    // table even on the first key after the screen opens.
    series_fill_rows();
    int direction = direction_of(key);
    move_selection(key, 22);
    // Row 0 is never hidden, so an upward skip always ends there at the latest. On the first page,
    // "up" from row 2 passes the hidden previous button and lands on row 0.
    while (menu_selection > 0 && menu_selection <= 22 && series_row_hidden(menu_selection))
        menu_selection += direction;
    // Past a hidden "Next Page" the selection turns back up.
    if (menu_selection > 22) {
        // With 5 series on a single page, "down" from row 6 skips rows 7 to 22 and arrives at 23.
        // It is put back to 22 and walks up to row 6, so the selection seems to stay where it was.
        menu_selection = 22;
        while (menu_selection > 0 && series_row_hidden(menu_selection))
            menu_selection--;
    }
    menu_selection = std::clamp(menu_selection, 0, 22);
    int row = menu_selection;
    if (row == 0) {
        if (button_activated(&button_back_series_list, key))
            menu_open(screen_main);
    } else if (row == 1 || row == 22) {
        if (button_activated(row == 1 ? &button_series_prev : &button_series_next, key)) {
            series_page = std::clamp(series_page + (row == 1 ? -1 : 1), 0, series_last_page());
            series_fill_rows();
        }
    } else if (series_rows[row - 2].label && button_activated(&series_rows[row - 2], key)) {
        // Kept as an index into series_table, not as a row: row 4 on page 1 is series 22. The
        // event screen and menu_action_start_series_event both work from it.
        series_chosen = series_page * 20 + row - 2;
        menu_open(screen_series_event);
    }
}

void series_event_menu_key(tovl_event_code key)
{
    move_selection(key, 3);
    switch (menu_selection) {
    case 0:
        if (button_activated(&button_back_to_series_list, key))
            menu_open(screen_series_list);
        break;
    case 1:
        // A second press while this series' event is pending does nothing.
        if (button_activated(&button_enter_next_event, key) && series_chosen != pending_series) {
            // The menu closes before the start is tried and stays closed if it fails. In that case
            // the pending values keep what they held before.
            menu_screen = screen_none;
            // The race set-up closes any earlier pending event first; this
            // one is pending from now on.
            if (menu_action_start_series_event()) {
                pending_series = series_chosen;
                // Stores the series' completed count as it stands at the start, so the pending
                // event stays identified even if the count changes later.
                pending_series_event = series_table[series_chosen].completed;
            }
        }
        break;
    case 2:
        if (button_activated(&button_practice_next_event, key)) {
            // Starts the same event as the row above, but leaves pending_series alone, so the ride
            // is not marked as a pending event.
            menu_screen = screen_none;
            menu_action_start_series_event();
        }
        break;
    case 3:
        // series_chosen is checked against the table here because it is used directly as an index.
        // Only the completed count goes back to 0; the pending values are not touched.
        if (button_activated(&button_reset_points, key) && series_chosen >= 0 && series_chosen < series_count)
            series_table[series_chosen].completed = 0;
        break;
    default: break;
    }
}

void time_trial_menu_key(tovl_event_code key)
{
    move_selection(key, 4);
    switch (menu_selection) {
    case 0:
        if (button_activated(&button_back_time_trial, key))
            menu_open(screen_main);
        break;
    case 1:
        if (button_activated(&button_start, key)) {
            menu_screen = screen_none;
            menu_action_leave_server();
            // In the field order of the new race request this means no table of kinds, no
            // recording, a time of 0 ticks and 1000 laps.
            race_start_request r = {nullptr, 0, 0, 0, 1000, setting_robot_skill.current, nullptr};
            menu_action_start_race(&r);
        }
        break;
    case 2: list_row_key(&setting_track, key, "Choose Track", choice_set_index); break;
    case 3: slider_handle_key(&setting_ghost_fade_distance, key); break;
    case 4: choice_handle_key(&setting_backing_up_aborts_attempt, key); break;
    default: break;
    }
}

// The row ranges are the index offsets: 6 to 9 are appearance, 10 to 14 sliders and 15 to 24
// options. Adding a row shifts all later offsets, the case labels at the end and the order in
// menu_hover_list.
void bike_setup_menu_key(tovl_event_code key)
{
    static slider_widget* const sliders[5] = {&setting_stability, &setting_auto_clutch_rpms,
        &setting_braking_torque_front, &setting_braking_torque_rear, &setting_max_dab_speed};
    static choice_widget* const appearance[4] = {&setting_riding_gear, &setting_helmet, &setting_bike_graphics,
        &setting_wheel_graphics};
    static const char* const titles[4] = {"Choose Riding Gear", "Choose Helmet", "Choose Bike Graphics",
        "Choose Wheel Graphics"};
    static choice_widget* const options[10] = {&setting_arcade_physics, &setting_front_brake, &setting_rear_brake,
        &setting_stop_wheelies, &setting_automatic_shifting, &setting_dab_when_stopped, &setting_sticky_sit_dab,
        &setting_realign_after_fall, &setting_reversed_steering, &setting_lean_indicator};
    move_selection(key, 24);
    int row = menu_selection;
    if (row == 0) {
        if (button_activated(&button_back_bike_setup, key))
            menu_open(screen_main);
    } else if (row == 1) {
        if (button_activated(&button_suspension_and_gearing, key))
            menu_open(screen_suspension);
    } else if (row == 2) {
        if (button_activated(&button_advanced_stability_setup, key))
            menu_open(screen_stability);
    } else if (row == 3) {
        // Splits the keys as list_row_key does, but a step through the choices also has to be
        // noticed here, because the list of graphics depends on the bike. Choosing from the opened
        // list does the same work in on_bike_chosen.
        int mouse = menu_key_is(key, mk_cursor_left);
        if ((is_activate(key) && !mouse) || (mouse && widget_mouse_over(&setting_bike.rect))) {
            choice_list_open(&setting_bike, "Choose Bike", on_bike_chosen);
        } else {
            int before = setting_bike.current;
            choice_handle_key(&setting_bike, key);
            if (setting_bike.current != before) {
                list_bike_graphics(setting_bike.current);
                rider_info_changed = 1;
            }
        }
    } else if (row == 4 || row == 5) {
        text_field_handle_key(row == 4 ? &setting_name : &setting_number, key);
        // Raised for each key that reaches these two rows, without comparing the text before and
        // after.
        rider_info_changed = 1;
    } else if (row <= 9) {
        list_row_key(appearance[row - 6], key, titles[row - 6], choice_set_index);
        rider_info_changed = 1;
    } else if (row <= 14) {
        slider_widget* s = sliders[row - 10];
        // On the stability slider "*" is a shortcut to the advanced screen. It returns at once, so
        // the slider never sees the key and no preset is applied.
        if (row == 10 && key == '*') {
            menu_open(screen_stability);
            return;
        }
        double before = s->value;
        slider_handle_key(s, key);
        // The preset is applied only when the value has really moved, so a key without effect does
        // not apply it again. It runs before the bike set-up below, which therefore works with
        // whatever the preset changed.
        if (row == 10 && s->value != before && menu_game_steps.apply_stability_preset)
            menu_game_steps.apply_stability_preset(int(s->value));
        bike* b = local_bike();
        if (b && menu_game_steps.apply_bike_setup)
            menu_game_steps.apply_bike_setup(b);
    } else {
        choice_widget* c = options[row - 15];
        choice_handle_key(c, key);
        // The widget has already changed, so without a local bike the new setting is simply kept.
        // With one, the bike being ridden gets the change at once.
        bike* b = local_bike();
        if (!b)
            return;
        // Rows 21, 23 and 24 (sticky sit and dab, reversed steering, lean indicator) have no
        // setter here; for them only the widget's value changes.
        switch (row) {
        // arcade_disabled overrides the player's choice on the bike but leaves the widget showing
        // that choice.
        case 15: bike_set_arcade_physics(b, arcade_disabled ? 0 : c->current); break;
        case 16: bike_set_front_antilock(b, c->current); break;
        case 17: bike_set_rear_antilock(b, c->current); break;
        // The choice is an index into stop_wheelies_values, not the value itself, and the clamp
        // keeps it inside entries 0 to 2.
        case 18: bike_set_stop_wheelies(b, stop_wheelies_values[std::clamp(c->current, 0, 2)]); break;
        case 19: bike_set_automatic_shifting(b, c->current); break;
        case 20: bike_set_dab_when_stopped(b, c->current); break;
        case 22: bike_set_realign_after_fall(b, c->current); break;
        default: break;
        }
    }
}

void suspension_menu_key(tovl_event_code key)
{
    move_selection(key, 20);
    if (menu_selection == 0) {
        if (button_activated(&button_back_from_suspension, key))
            menu_open(screen_bike_setup);
        return;
    }
    slider_handle_key(suspension_rows[menu_selection - 1], key);
    // The whole set-up is applied again after every key on a slider row, whether or not the value
    // moved.
    bike* b = local_bike();
    if (b && menu_game_steps.apply_bike_setup)
        menu_game_steps.apply_bike_setup(b);
}

void advanced_stability_menu_key(tovl_event_code key)
{
    move_selection(key, 15);
    if (menu_selection == 0) {
        if (button_activated(&button_back_from_stability, key))
            menu_open(screen_bike_setup);
        return;
    }
    struct row {
        slider_widget* slider;
        void (*set)(bike*, float);
        // Nonzero for the two angle sliders, whose values are shown in degrees while their setters
        // are given radians: 90 on the slider reaches the bike as about 1.571.
        int degrees;
    };
    // Must keep the order of stability_rows, which supplies the hover rectangles for the same
    // rows.
    static const row rows[15] = {
        {&setting_leveling, bike_set_leveling, 0}, {&setting_roll_damping, bike_set_roll_damping, 0},
        {&setting_roll_limit_angle, bike_set_roll_limit_angle, 1},
        {&setting_roll_limit_factor, bike_set_roll_limit_factor, 0},
        {&setting_steering_damping, bike_set_steering_damping, 0},
        {&setting_steering_strength, bike_set_steering_strength, 0},
        {&setting_max_steering_force, bike_set_max_steering_force, 0},
        {&setting_direct_steering, bike_set_direct_steering, 0},
        {&setting_slow_damping_speed, bike_set_slow_damping_speed, 0},
        {&setting_slow_damping_factor, bike_set_slow_damping_factor, 0},
        {&setting_landing_damping_falloff, bike_set_landing_damping_falloff, 0},
        {&setting_landing_damping_factor, bike_set_landing_damping_factor, 0},
        {&setting_full_lock_speed, bike_set_full_lock_speed, 0},
        {&setting_restricted_lock_speed, bike_set_restricted_lock_speed, 0},
        {&setting_restricted_lock_angle, bike_set_restricted_lock_angle, 1},
    };
    const row& r = rows[menu_selection - 1];
    slider_handle_key(r.slider, key);
    // Only the selected row's setter is called, so the bike's other stability values stay as they
    // are.
    if (bike* b = local_bike())
        r.set(b, r.degrees ? radians(r.slider->value) : float(r.slider->value));
}

void controls_menu_key(tovl_event_code key)
{
    move_selection(key, binding_count);
    if (menu_selection == 0) {
        if (button_activated(&button_back_controls, key))
            menu_open(screen_main);
        return;
    }
    binding_setting* b = binding_table[menu_selection - 1];
    // Space is not accepted here, unlike in is_activate. watch_pots only starts the capture; the
    // input that gets bound arrives later through binding_capture_key.
    if (menu_key_is(key, mk_enter) || menu_key_is(key, mk_keypad_enter) ||
        (menu_key_is(key, mk_cursor_left) && widget_mouse_over(&b->rect)))
        watch_pots(b);
}

// Rows 2 to 5 are graphics presets 0 to 3 and rows 10 to 16 are sliders 0 to 6. The video mode is
// chosen on row 6 but takes effect only through the button on row 7.
void graphics_sound_menu_key(tovl_event_code key)
{
    static slider_widget* const sliders[7] = {&setting_field_of_view, &setting_first_person_height,
        &setting_first_person_angle, &setting_third_person_height, &setting_third_person_distance,
        &setting_volume, &setting_competitor_volume};
    move_selection(key, 16);
    int row = menu_selection;
    if (row == 0) {
        if (button_activated(&button_back_graphics_sound, key))
            menu_open(screen_main);
    } else if (row == 1) {
        if (button_activated(&button_advanced_graphics_setup, key))
            menu_open(screen_advanced_graphics);
    } else if (row <= 5) {
        if (button_activated(&button_graphics_preset[row - 2], key))
            apply_graphics_preset(row - 2);
    } else if (row == 6) {
        choice_handle_key(&setting_video_mode, key);
    } else if (row == 7) {
        if (!button_activated(&button_switch_video_mode, key) || !game_window)
            return;
        int i = setting_video_mode.current;
        // Choice 1 takes its size from windowed_size, so entry 1 of video_mode_sizes is not used.
        // Any other choice inside the table uses its own entry, and without a usable entry the
        // size passed is 0 by 0.
        if (i == 1)
            tovl_set_video_mode(game_window, windowed_size.width, windowed_size.height, 0);
        else if (video_mode_sizes && i >= 0 && i < setting_video_mode.option_count)
            tovl_set_video_mode(game_window, video_mode_sizes[i].width, video_mode_sizes[i].height, 0x200);
        else
            tovl_set_video_mode(game_window, 0, 0, 0x200);
        // Remembers the mode last asked for, which may differ from the widget once the player
        // steps the choice again.
        video_mode_index = i;
    } else if (row == 8) {
        choice_handle_key(&setting_hide_first_person_rider, key);
    } else if (row == 9) {
        choice_handle_key(&setting_rigid_third_person_camera, key);
    } else {
        slider_handle_key(sliders[row - 10], key);
    }
}

void advanced_graphics_menu_key(tovl_event_code key)
{
    move_selection(key, 12);
    int row = menu_selection;
    switch (row) {
    case 0:
        if (button_activated(&button_back_from_advanced_graphics, key))
            menu_open(screen_graphics_sound);
        break;
    case 1: slider_handle_key(&setting_ground_geometric_detail, key); break;
    case 2: slider_handle_key(&setting_ground_texture_levels, key); break;
    case 3: choice_handle_key(&setting_ground_texture_resolution, key); break;
    case 4: choice_handle_key(&setting_enable_ground_mipmaps, key); break;
    case 5: choice_handle_key(&setting_compress_textures, key); break;
    case 6: choice_handle_key(&setting_terrain_rendering_method, key); break;
    case 7: choice_handle_key(&setting_use_shader_programs, key); break;
    case 8: slider_handle_key(&setting_model_geometric_detail, key); break;
    case 9: slider_handle_key(&setting_model_texture_detail, key); break;
    case 10:
        slider_handle_key(&setting_roost_density, key);
        // Copied out at once, as reflections_enabled is below. The other rows of this screen
        // change only their widget here.
        roost_density = int(setting_roost_density.value);
        break;
    case 11: choice_handle_key(&setting_enable_lens_flares, key); break;
    case 12:
        choice_handle_key(&setting_enable_reflections, key);
        reflections_enabled = setting_enable_reflections.current;
        break;
    default: break;
    }
}

void server_field_key(tovl_event_code key)
{
    text_field_widget* f = &setting_server;
    if (menu_key_is(key, mk_page_up)) {
        // Paging up goes to older entries and stops at the last slot. From -1 it starts at entry
        // 0.
        int i = std::min(server_history_browse + 1, server_history_count - 1);
        // After a connect the field holds the same text as entry 0, so showing that entry would
        // look as if the key did nothing. The first press then goes straight to entry 1.
        if (i == 0 && server_history[0][0] && !strcmp(server_history[0], f->text))
            i = 1;
        if (!server_history[i][0]) {
            // Nothing older: stay where we were.
        } else {
            server_history_browse = i;
            text_field_set(f, server_history[i]);
        }
    } else if (menu_key_is(key, mk_page_down)) {
        // Leaving the newest entry ends the browsing but keeps its text in the field. From entry 2
        // the key would show entry 1.
        if (server_history_browse == 0) {
            server_history_browse = -1;
        } else if (server_history_browse > 0) {
            server_history_browse--;
            text_field_set(f, server_history[server_history_browse]);
        }
    }
    // The text just set may be shorter than the old one, so the caret is pulled back to its end
    // before the field handles the key below.
    if (menu_key_is(key, mk_page_up) || menu_key_is(key, mk_page_down))
        f->caret = std::min(f->caret, int32_t(strlen(f->text)));
    text_field_handle_key(f, key);
}

void multiplayer_menu_key(tovl_event_code key)
{
    move_selection(key, 3);
    switch (menu_selection) {
    case 0:
        if (button_activated(&button_back_multiplayer, key))
            menu_open(screen_main);
        break;
    case 1:
        if (!button_activated(&button_connect, key))
            return;
        // The one button does both jobs, depending on whether the socket is open. Disconnecting
        // leaves the menu up; connecting closes it.
        if (menu_client_connected()) {
            menu_action_disconnect();
        } else {
            server_history_add(setting_server.text);
            menu_action_connect(setting_server.text);
            menu_selection = 0;
            menu_screen = screen_none;
        }
        break;
    case 2:
        if (button_activated(&button_request_restart, key)) {
            // The request is sent only while racing, but the menu closes either way.
            if (menu_client_racing())
                menu_action_request_restart();
            menu_selection = 0;
            menu_screen = screen_none;
        }
        break;
    case 3: server_field_key(key); break;
    default: break;
    }
}

} // namespace

void menu_open(int screen)
{
    menu_selection = 0;
    menu_screen = screen;
}

// Ignores empty text and a repeat of the newest entry. A repeat of an older entry is added again,
// so the list may hold the same server twice.
void server_history_add(const char* text)
{
    if (!text[0] || !strcmp(text, server_history[0]))
        return;
    // Moves every entry one place down and drops the oldest: A, B, C becomes A, A, B before the
    // new text replaces the first. The ranges overlap, hence memmove.
    memmove(server_history[1], server_history[0], size_t(server_history_count - 1) * server_history_size);
    snprintf(server_history[0], server_history_size, "%s", text);
    // The old browse position would now point to a different entry, so browsing starts afresh.
    server_history_browse = -1;
}

// Called with the index picked in the "Choose Bike" list. Picking the current bike again changes
// nothing, so the graphics are not listed anew.
void on_bike_chosen(int index)
{
    if (index == setting_bike.current || index < 0 || index >= setting_bike.option_count)
        return;
    setting_bike.current = index;
    list_bike_graphics(index);
    rider_info_changed = 1;
}

void watch_pots(binding_setting* binding)
{
    // Must come first: it closes the axes of an earlier capture and frees their array, whose
    // pointer is overwritten below.
    binding_capture_release();
    binding_capture = binding;
    capture_axis_names = game_window ? tovl_list_axis_names(game_window) : nullptr;
    if (debug_level > 0)
        tovl_log("Watching pots\n");
    // Without axes the capture still goes on, because binding_capture is already set and a key or
    // button can be bound.
    if (!capture_axis_names || !capture_axis_names[0])
        return;
    int n = 0;
    while (capture_axis_names[n])
        n++;
    capture_axes = static_cast<tovl_axis**>(checked_malloc(sizeof(tovl_axis*) * size_t(n)));
    for (int i = 0; i < n; i++) {
        tovl_axis* axis = tovl_axis_open(game_window, capture_axis_names[i]);
        // An axis that already reads more than 16384 either side of zero is left out, so one that
        // rests away from its centre is not watched. A reading of 20000 or -20000 is refused, 300
        // is kept.
        if (axis && std::abs(tovl_axis_read(axis)) > 16384) {
            tovl_axis_close(axis);
            axis = nullptr;
            if (debug_level > 0)
                tovl_log("\t%s Ignored (not centered)\n", capture_axis_names[i]);
        } else if (debug_level > 0) {
            tovl_log("\t%s %s\n", capture_axis_names[i], axis ? "Ok" : "Failed");
        }
        // Stored even when null, so that index i means the same axis in both arrays.
        capture_axes[i] = axis;
    }
}

// Closes the open axes and frees their array, but leaves binding_capture to the caller. The names
// are needed to find the end of the array, so they are dropped last. A second call finds null
// pointers and does nothing.
void binding_capture_release()
{
    if (capture_axes && capture_axis_names) {
        for (int i = 0; capture_axis_names[i]; i++)
            if (capture_axes[i])
                tovl_axis_close(capture_axes[i]);
    }
    free(capture_axes);
    capture_axes = nullptr;
    capture_axis_names = nullptr;
}

// Ends a capture with a key or button: the code replaces whatever the binding had before. Without
// a capture under way the call is ignored.
void binding_capture_key(tovl_window* window, tovl_event_code code)
{
    binding_setting* b = binding_capture;
    if (!b)
        return;
    // Key names need no window; device buttons are named by their device.
    int is_key = code >= 0x1000 && code < 0x1200;
    const char* name = window || is_key ? tovl_input_name_from_code(window, code) : nullptr;
    b->key_code = code;
    b->key_name = name;
    b->axis_name = nullptr;
    // A binding is either a key or an axis, so an axis bound earlier is closed here, not left open
    // beside the new key.
    if (b->axis) {
        tovl_axis_close(b->axis);
        b->axis = nullptr;
    }
    binding_capture = nullptr;
    binding_capture_release();
}

// Hands the key to the handler of the current screen. Handlers may change menu_screen themselves,
// and the next key then goes to the new screen.
void menu_key(tovl_event_code key)
{
    if (menu_screen_changed)
        return;
    switch (menu_screen) {
    case screen_main: main_menu_key(key); break;
    case screen_new_race: new_race_menu_key(key); break;
    case screen_choice_list: choice_list_menu_key(key); break;
    case screen_playback: playback_menu_key(key); break;
    case screen_series_list: series_list_menu_key(key); break;
    case screen_series_event: series_event_menu_key(key); break;
    case screen_time_trial: time_trial_menu_key(key); break;
    case screen_bike_setup: bike_setup_menu_key(key); break;
    case screen_suspension: suspension_menu_key(key); break;
    case screen_stability: advanced_stability_menu_key(key); break;
    case screen_controls: controls_menu_key(key); break;
    case screen_graphics_sound: graphics_sound_menu_key(key); break;
    case screen_advanced_graphics: advanced_graphics_menu_key(key); break;
    case screen_multiplayer: multiplayer_menu_key(key); break;
    case screen_console: console_input(key); break;
    // Any key that gets here asks for the quit. The flag raised when this screen was opened holds
    // keys back until it is cleared.
    case screen_quit:
        if (menu_game_steps.quit_requested)
            *menu_game_steps.quit_requested = 1;
        break;
    default: break;
    }
}

// A null label marks an empty row, and series_list_menu_key will not activate one. With 45 series
// on page 2, rows 0 to 4 get names and the other 15 are emptied.
void series_fill_rows()
{
    for (int i = 0; i < 20; i++) {
        int index = series_page * 20 + i;
        series_rows[i].label = index >= 0 && index < series_count && series_table ? series_table[index].name : nullptr;
        if (!series_rows[i].label)
            colour_unset(&series_rows[i].rect);
    }
}

// The labels come from demo_list_names while playback_menu_key starts the demo at the same index
// of demo_list, so the two lists must stay parallel. Rows past the end of the list get a null
// label, which cannot be activated.
void playback_fill_rows()
{
    for (int i = 0; i < 20; i++) {
        int index = playback_page * 20 + i;
        playback_rows[i].label = index < demo_count && demo_list_names ? demo_list_names[index] : nullptr;
        if (!playback_rows[i].label)
            colour_unset(&playback_rows[i].rect);
    }
}

// ---------------------------------------------------------------------------
// Mouse hover: the rows of each screen in row order
// ---------------------------------------------------------------------------

namespace {

// The new race screen needs 47 entries, 7 fixed rows and 40 gates, so it nearly fills the list.
// The array has one more element for the closing null.
constexpr int hover_max = 48;
const widget_rect* hover_list[hover_max + 1];

void hover_add(int* n, const widget_rect* r)
{
    // Entries beyond the limit are dropped silently, and the mouse could then not select those
    // rows.
    if (*n < hover_max)
        hover_list[(*n)++] = r;
}

} // namespace

// The position in the list is the row number the key handlers use, so each case must add its
// widgets in exactly that order, including rows that are empty or hidden. The list is one shared
// buffer, so the next call overwrites the previous result.
const widget_rect* const* menu_hover_list()
{
    int n = 0;
    switch (menu_screen) {
    case screen_main: {
        button_widget* const rows[9] = {&button_new_race, &button_playback_race, &button_points_series,
            &button_time_trial, &button_multiplayer, &button_bike_setup, &button_graphics_sound_setup,
            &button_customize_controls, &button_quit};
        for (auto* b : rows)
            hover_add(&n, &b->rect);
        break;
    }
    case screen_new_race:
        hover_add(&n, &button_back_new_race.rect);
        hover_add(&n, &button_start.rect);
        hover_add(&n, &setting_track.rect);
        hover_add(&n, &setting_record_demo.rect);
        hover_add(&n, &setting_robot_skill.rect);
        hover_add(&n, &setting_minutes.rect);
        hover_add(&n, &setting_laps.rect);
        for (auto& g : setting_gate)
            hover_add(&n, &g.rect);
        break;
    case screen_choice_list:
        hover_add(&n, &button_cancel.rect);
        hover_add(&n, &button_choice_list_prev.rect);
        for (auto& r : choice_list.rows)
            hover_add(&n, &r.rect);
        hover_add(&n, &button_choice_list_next.rect);
        break;
    // The mode widget sits between the back and previous buttons, which puts the demos at rows 3
    // to 22, unlike the series list, where the entries begin at row 2.
    case screen_playback:
        hover_add(&n, &button_back_playback.rect);
        hover_add(&n, &setting_playback_mode.rect);
        hover_add(&n, &button_playback_prev.rect);
        for (auto& r : playback_rows)
            hover_add(&n, &r.rect);
        hover_add(&n, &button_playback_next.rect);
        break;
    case screen_series_list:
        hover_add(&n, &button_back_series_list.rect);
        hover_add(&n, &button_series_prev.rect);
        for (auto& r : series_rows)
            hover_add(&n, &r.rect);
        hover_add(&n, &button_series_next.rect);
        break;
    case screen_console:
        hover_add(&n, &console_line.rect);
        break;
    case screen_series_event:
        hover_add(&n, &button_back_to_series_list.rect);
        hover_add(&n, &button_enter_next_event.rect);
        hover_add(&n, &button_practice_next_event.rect);
        hover_add(&n, &button_reset_points.rect);
        break;
    case screen_time_trial:
        hover_add(&n, &button_back_time_trial.rect);
        hover_add(&n, &button_start.rect);
        hover_add(&n, &setting_track.rect);
        hover_add(&n, &setting_ghost_fade_distance.rect);
        hover_add(&n, &setting_backing_up_aborts_attempt.rect);
        break;
    case screen_controls:
        hover_add(&n, &button_back_controls.rect);
        for (auto* b : binding_table)
            hover_add(&n, &b->rect);
        break;
    case screen_multiplayer:
        hover_add(&n, &button_back_multiplayer.rect);
        hover_add(&n, &button_connect.rect);
        hover_add(&n, &button_request_restart.rect);
        hover_add(&n, &setting_server.rect);
        break;
    case screen_bike_setup: {
        hover_add(&n, &button_back_bike_setup.rect);
        hover_add(&n, &button_suspension_and_gearing.rect);
        hover_add(&n, &button_advanced_stability_setup.rect);
        hover_add(&n, &setting_bike.rect);
        hover_add(&n, &setting_name.rect);
        hover_add(&n, &setting_number.rect);
        // These continue from the six rows added above, so the first entry is row 6 and the last
        // is row 24.
        const widget_rect* rows[] = {&setting_riding_gear.rect, &setting_helmet.rect, &setting_bike_graphics.rect,
            &setting_wheel_graphics.rect, &setting_stability.rect, &setting_auto_clutch_rpms.rect,
            &setting_braking_torque_front.rect, &setting_braking_torque_rear.rect, &setting_max_dab_speed.rect,
            &setting_arcade_physics.rect, &setting_front_brake.rect, &setting_rear_brake.rect,
            &setting_stop_wheelies.rect, &setting_automatic_shifting.rect, &setting_dab_when_stopped.rect,
            &setting_sticky_sit_dab.rect, &setting_realign_after_fall.rect, &setting_reversed_steering.rect,
            &setting_lean_indicator.rect};
        for (auto* r : rows)
            hover_add(&n, r);
        break;
    }
    case screen_suspension:
        hover_add(&n, &button_back_from_suspension.rect);
        for (auto* s : suspension_rows)
            hover_add(&n, &s->rect);
        break;
    case screen_stability:
        hover_add(&n, &button_back_from_stability.rect);
        for (auto* s : stability_rows)
            hover_add(&n, &s->rect);
        break;
    case screen_graphics_sound: {
        const widget_rect* rows[] = {&button_back_graphics_sound.rect, &button_advanced_graphics_setup.rect,
            &button_graphics_preset[0].rect, &button_graphics_preset[1].rect, &button_graphics_preset[2].rect,
            &button_graphics_preset[3].rect, &setting_video_mode.rect, &button_switch_video_mode.rect,
            &setting_hide_first_person_rider.rect, &setting_rigid_third_person_camera.rect,
            &setting_field_of_view.rect, &setting_first_person_height.rect, &setting_first_person_angle.rect,
            &setting_third_person_height.rect, &setting_third_person_distance.rect, &setting_volume.rect,
            &setting_competitor_volume.rect};
        for (auto* r : rows)
            hover_add(&n, r);
        break;
    }
    case screen_advanced_graphics: {
        const widget_rect* rows[] = {&button_back_from_advanced_graphics.rect,
            &setting_ground_geometric_detail.rect, &setting_ground_texture_levels.rect,
            &setting_ground_texture_resolution.rect, &setting_enable_ground_mipmaps.rect,
            &setting_compress_textures.rect, &setting_terrain_rendering_method.rect,
            &setting_use_shader_programs.rect, &setting_model_geometric_detail.rect,
            &setting_model_texture_detail.rect, &setting_roost_density.rect, &setting_enable_lens_flares.rect,
            &setting_enable_reflections.rect};
        for (auto* r : rows)
            hover_add(&n, r);
        break;
    }
    default: break;
    }
    // Ends the list for its readers. A screen without a case gets an empty list, which
    // menu_mouse_moved checks for.
    hover_list[n] = nullptr;
    return hover_list;
}

// Clicks go to whatever row menu_selection names, so hovering has to move the selection before a
// click can reach the row under the pointer.
void menu_mouse_moved()
{
    const widget_rect* const* list = menu_hover_list();
    if (!list[0])
        return;
    int row = widget_under_mouse(list);
    // Off every row the result is negative and the selection stays, so the keyboard goes on from
    // the last row.
    if (row >= 0)
        menu_selection = row;
}
