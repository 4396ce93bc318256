// Drawing of the menu screens: every frame the open screen is laid out from
// the settings and button records, each row drawn selected when it is the
// menu selection, and each row's rectangle stored for the mouse.

#include "ui/ui.h"

#include "files/files.h"
#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Once a frame draw_menu picks one draw function by menu_screen, and that function works through
// the shared records of settings and buttons. A layout opens with menu_begin, which sets the
// number of text lines in the view height, steps from row to row and closes with menu_end. Two
// positions move together on the way: the GL matrix places the drawing, and the pen in the layout
// struct gives the row rectangles. The row numbers passed to the helpers are compared with
// menu_selection, so they are part of each screen's contract and not just a drawing order. The
// series screen also rebuilds its standings from the event results on each draw and keeps no
// running totals between frames.
int32_t menu_screen = screen_none;
namespace {
// A rider description changed on the Bike Setup screen (or a choice list
// opened from it) is sent once the screen is left.
const bool rider_setup_filled = (client_steps.rider_setup_shown = [] {
    // The lambda reads menu_screen each time it is called, not when it is installed. The comma
    // expression installs it as a side effect of initialising the constant, whose own value is
    // just true.
    return int(menu_screen == 7 || menu_screen == 2);
}, true);
} // namespace
// Row number within the open screen. Row 0 is the Back button on the screens that have one, and
// the first entry on the main menu.
int32_t menu_selection = 0;
int32_t menu_screen_changed = 0;

// One page of the list. A null label marks an empty slot, which is not drawn.
button_widget playback_rows[20];
int32_t playback_page = 0;
// One page of series, refilled by series_fill_rows at the start of each draw of the list. A null
// label marks an empty slot.
button_widget series_rows[20];
int32_t series_page = 0;
// Index into series_table. It can be out of range, so draw_series_standings tests it against
// series_count before use.
int32_t series_chosen = 0;

namespace {

// Short name for the box border width, since most distances below are built from it.
constexpr float bw = menu_bw;
constexpr float pitch = 1 + 3 * bw; // rows of buttons, choices and sliders
// One border width tighter than pitch, so that twenty list rows fit between the buttons above and
// below them.
constexpr float list_pitch = 1 + 2 * bw;
constexpr float full_width = 41.99667f;

const char* const build_label = "Brakmoor 0.1 snapshot";

// One screen's layout state: the pen and scale of the current layout.
struct layout {
    // menu_begin fills both members, so neither may be read before it has run.
    menu_pen pen;
    menu_scale scale;
};

// Leaves the layout open with the pen two units below the title, ready for row 0. The caller must
// finish with menu_end.
void begin_screen(layout* l, const char* title)
{
    draw_menu_background();
    menu_begin(32, 0, -bw - 1, &l->pen, &l->scale);
    draw_text_box(title, &colours_label.text, &colours_label.box, menu_column_width, 0);
    menu_translate(&l->pen, &l->scale, 0, -2);
}

// Takes a distance downwards and negates it, because y grows upwards. A negative dy therefore
// climbs back up, which draw_new_race_menu uses to start a second column.
void down(layout* l, float dy = pitch)
{
    menu_translate(&l->pen, &l->scale, 0, -dy);
}

void right(layout* l, float dx)
{
    menu_translate(&l->pen, &l->scale, dx, 0);
}

// The row number only decides whether the button is drawn selected. The position comes from the
// pen, so the caller has to move down between rows.
void button_row(layout* l, button_widget* b, int row, float width = menu_column_width)
{
    draw_button(b, menu_selection == row, &l->pen, &l->scale, width, 0);
}

// Goes through draw_label with its own colour pair, so that the button which starts something
// stands out from the plain ones.
void action_row(layout* l, button_widget* b, int row)
{
    const menu_colour_pair& c = menu_selection == row ? colours_action_selected : colours_action;
    draw_label(b, &l->pen, &l->scale, menu_column_width, 0, &c.text, &c.box);
}

void choice_row(layout* l, choice_widget* c, int row, float width, float split)
{
    draw_choice(c, menu_selection == row, &l->pen, &l->scale, width, 0, split);
}

void slider_row(layout* l, slider_widget* s, int row, float width, float split)
{
    draw_slider(s, menu_selection == row, &l->pen, &l->scale, width, 0, split);
}

// Draws rows first..first+count-1 as sliders at the row pitch.
void slider_rows(layout* l, slider_widget* const* s, int count, int first, float width, float split)
{
    // The pen ends one row below the last slider, so the caller can go on drawing without another
    // step down.
    for (int i = 0; i < count; i++) {
        slider_row(l, s[i], first + i, width, split);
        down(l);
    }
}

// ---------------------------------------------------------------------------
// Row tables: the records of each screen in row order
// ---------------------------------------------------------------------------

slider_widget* const suspension_sliders[20] = {
    &setting_fork_hs_compression, &setting_fork_ls_compression, &setting_fork_hs_rebound, &setting_fork_ls_rebound,
    &setting_fork_spring_rate, &setting_fork_preload, &setting_fork_oil_level, &setting_shock_hs_compression,
    &setting_shock_ls_compression, &setting_shock_hs_rebound, &setting_shock_ls_rebound, &setting_shock_spring_rate,
    &setting_shock_preload, &setting_countershaft_sprocket, &setting_rear_sprocket, &setting_rider_vertical_spring,
    &setting_rider_vertical_damping, &setting_rider_forward_spring, &setting_rider_forward_damping,
    &setting_rider_mass_distribution,
};

// Drawn as rows 1 to 15. The position in the table fixes the row number, so an entry moved here
// also moves in menu_selection's numbering.
slider_widget* const stability_sliders[15] = {
    &setting_leveling, &setting_roll_damping, &setting_roll_limit_angle, &setting_roll_limit_factor,
    &setting_steering_damping, &setting_steering_strength, &setting_max_steering_force, &setting_direct_steering,
    &setting_slow_damping_speed, &setting_slow_damping_factor, &setting_landing_damping_falloff,
    &setting_landing_damping_factor, &setting_full_lock_speed, &setting_restricted_lock_speed,
    &setting_restricted_lock_angle,
};

// Rows 10 to 14 of Bike Setup, after the four appearance choices.
slider_widget* const bike_setup_sliders[5] = {
    &setting_stability, &setting_auto_clutch_rpms, &setting_braking_torque_front, &setting_braking_torque_rear,
    &setting_max_dab_speed,
};

// Rows 15 to 24 of Bike Setup. The first five fill the left column and the other five the right,
// so the split falls between entries 4 and 5.
choice_widget* const bike_option_choices[10] = {
    &setting_arcade_physics, &setting_front_brake, &setting_rear_brake, &setting_stop_wheelies,
    &setting_automatic_shifting, &setting_dab_when_stopped, &setting_sticky_sit_dab, &setting_realign_after_fall,
    &setting_reversed_steering, &setting_lean_indicator,
};

// Rows 6 to 9 of Bike Setup.
choice_widget* const appearance_choices[4] = {
    &setting_riding_gear, &setting_helmet, &setting_bike_graphics, &setting_wheel_graphics,
};

// Rows 10 to 16 of Graphics/Sound Setup.
slider_widget* const view_sliders[7] = {
    &setting_field_of_view, &setting_first_person_height, &setting_first_person_angle, &setting_third_person_height,
    &setting_third_person_distance, &setting_volume, &setting_competitor_volume,
};

// ---------------------------------------------------------------------------
// Screens
// ---------------------------------------------------------------------------

void draw_main_menu()
{
    // The index in this array is the row number, so the order here must agree with whatever acts
    // on menu_selection.
    button_widget* const rows[9] = {&button_new_race, &button_playback_race, &button_points_series,
        &button_time_trial, &button_multiplayer, &button_bike_setup, &button_graphics_sound_setup,
        &button_customize_controls, &button_quit};
    layout l;
    draw_menu_background();
    // Opened by hand instead of through begin_screen, as this screen has no title box and starts
    // lower down.
    menu_begin(32, 0, -4.5f, &l.pen, &l.scale);
    for (int i = 0; i < 9; i++) {
        button_row(&l, rows[i], i);
        down(&l);
    }
    menu_end();

    // Fully opaque until the game clock reaches 9, then faded out by 10: at 9.4 the alpha is 0.6.
    // The clamp keeps it at 1 before and at 0 after.
    float alpha = float(std::clamp(10 - game_clock, 0.0, 1.0));
    float lines = 40;
    menu_begin_lines(lines);
    // The view is 40 units high, so its width in the same units follows from the aspect ratio: a
    // 4:3 view gives about 53.3. The text is centred over that whole width.
    float width = lines * menu_view.extent_x / menu_view.extent_y;
    glTranslatef(0, -37, 0);
    draw_text_centered_shadowed(1, 1, 1, alpha, 0, width,
        "Although this software depicts real objects and places, it is not");
    glTranslatef(0, -1, 0);
    draw_text_centered_shadowed(1, 1, 1, alpha, 0, width,
        "endorsed by or affiliated with any of the subjects depicted.");
    menu_end();
}

void draw_new_race_menu()
{
    layout l;
    begin_screen(&l, "New Race");
    button_row(&l, &button_back_new_race, 0);
    down(&l);
    action_row(&l, &button_start, 1);
    // Back up to the height of the Back button, so that the race options form a second column
    // beside the two buttons.
    down(&l, -pitch);
    right(&l, 15.5f);
    // 42.6667 is the width of a 4:3 view 32 units high. The rest takes off the button column and
    // the borders.
    float w = 42.6667f - 15 - 4 * bw;
    choice_row(&l, &setting_track, 2, w, 0.375f);
    down(&l);
    choice_row(&l, &setting_record_demo, 3, w, 0.375f);
    down(&l);
    choice_row(&l, &setting_robot_skill, 4, w, 0.375f);
    down(&l);
    slider_row(&l, &setting_minutes, 5, w, 0.375f);
    down(&l);
    slider_row(&l, &setting_laps, 6, w, 0.375f);
    menu_end();

    // The forty gates in a denser layout (42 units high), starting below the
    // race options: the title, its gap and five rows, in 42-unit terms.
    menu_begin(42, 0, -bw - 1, &l.pen, &l.scale);
    // The distance is worked out in 32-unit terms and scaled by 42/32, because one unit of this
    // denser layout is smaller on screen. Without the factor the gates would overlap the race
    // options.
    down(&l, (2 + 5 * pitch) * 42.0f / 32.0f);
    for (int column = 0; column < 2; column++) {
        glPushMatrix();
        // The matrix and the pen are saved and restored as a pair. Restoring only one would draw
        // the second column in one place and store its mouse rectangles in another.
        menu_pen saved = l.pen;
        right(&l, column * 28.0f);
        for (int i = 0; i < 20; i++) {
            int gate = column * 20 + i;
            choice_row(&l, &setting_gate[gate], 7 + gate, 18.6667f, 0.33f);
            down(&l);
        }
        glPopMatrix();
        l.pen = saved;
    }
    menu_end();
}

void draw_playback_menu()
{
    layout l;
    begin_screen(&l, "Playback Race");
    button_row(&l, &button_back_playback, 0);
    // The mode choice shares the line of the Back button, so the pen goes right for it and comes
    // back before the list starts.
    right(&l, 21.99f);
    choice_row(&l, &setting_playback_mode, 1, 20.33f, 0.5f);
    right(&l, -21.99f);
    down(&l);
    button_row(&l, &button_playback_prev, 2, full_width);
    for (int i = 0; i < 20; i++) {
        down(&l, list_pitch);
        // List slot i is row i + 3, giving rows 3 to 22. An empty slot has its rectangle unset,
        // since one left from a fuller page would still be there for the mouse.
        if (playback_rows[i].label)
            draw_toggle(&playback_rows[i], menu_selection == i + 3, &l.pen, &l.scale, full_width, 0, i);
        else
            colour_unset(&playback_rows[i].rect);
    }
    down(&l);
    button_row(&l, &button_playback_next, 23, full_width);
    menu_end();
}

void draw_series_list_menu()
{
    // Has to come before the loop below, which tests the labels it fills.
    series_fill_rows();
    // Pages count from 0: 20 series give a last page of 0 and 21 give 1. No series gives 0 as
    // well, because the division truncates towards zero.
    int last_page = std::max(0, (series_count - 1) / 20);
    layout l;
    begin_screen(&l, "Points Series");
    button_row(&l, &button_back_series_list, 0);
    down(&l);
    right(&l, 0.33f);
    // The row numbers do not close up when a paging button is left out: previous stays row 1, list
    // slot i stays i + 2 and next stays 22.
    if (series_page > 0 && series_page <= last_page)
        button_row(&l, &button_series_prev, 1, full_width);
    else
        colour_unset(&button_series_prev.rect);
    for (int i = 0; i < 20; i++) {
        down(&l, list_pitch);
        if (series_rows[i].label)
            button_row(&l, &series_rows[i], i + 2, full_width);
        else
            colour_unset(&series_rows[i].rect);
    }
    down(&l);
    if (series_page < last_page)
        button_row(&l, &button_series_next, 22, full_width);
    else
        colour_unset(&button_series_next.rect);
    menu_end();
}

// ---------------------------------------------------------------------------
// Series standings
// ---------------------------------------------------------------------------

constexpr int standings_block_rounds = 8;
// The number and total columns take 3 units each and the eight rounds 6 each, 54 in all, which
// leaves a small margin at the right of the stripes.
constexpr float standings_width = 57;

// The last event of the round that starts at event `first`: the next event
// that closes a round, or the series' last event.
int round_end(const series* sr, int first)
{
    // A non-zero first entry in round_points marks the event that closes a round. If event 0 has
    // zero there and event 1 does not, a search from 0 returns 1. The bound in the loop stops at
    // the last event even when nothing closes the round.
    int last = first;
    while (last < sr->event_count - 1 && sr->events[last].round_points[0] == 0)
        last++;
    return last;
}

// A round's cell: its round points once run ("-" before), then the
// positions behind them: the round position for a one-event round, else
// the finishing position in each moto run so far.
void round_cell(const series* sr, int entry, int first, int last, char* out, size_t size)
{
    // With two motos and 25 points for the win, the cell reads "-" before the round, "- (1-)"
    // after a first moto win, and "25 (1-2)" once a second place in the other moto still wins the
    // round.
    const series_event& closer = sr->events[last];
    int motos = last - first + 1;
    // The difference is negative for a round still ahead and exceeds motos for one long past. The
    // clamp turns these into none run and all run.
    int run = std::clamp(sr->completed - first, 0, motos);
    if (run == 0) {
        snprintf(out, size, "-");
        return;
    }
    // The series can end on an event that closes no round. Its cell then keeps "-" for the points
    // but still lists the finishing positions.
    bool closes = closer.round_points[0] != 0;
    // Positions are stored from 0. The clamp keeps the value usable as an index into round_points,
    // and 1 is added only for display.
    int round_position = std::clamp(closer.round_position[entry], 0, rider_slot_count - 1);
    // snprintf returns the length it wanted to write, so n can pass size when the text is cut. The
    // later tests of n against size keep size - n from wrapping round to a huge value.
    int n = 0;
    if (run == motos && closes)
        n = snprintf(out, size, "%d (", closer.round_points[round_position]);
    else
        n = snprintf(out, size, "- (");
    if (motos == 1 && closes) {
        n += snprintf(out + n, size - size_t(n), "%d", round_position + 1);
    } else {
        for (int k = 0; k < run && size_t(n) < size; k++)
            n += snprintf(out + n, size - size_t(n), k ? "-%d" : "%d", sr->events[first + k].finish[entry] + 1);
        if (run < motos && size_t(n) < size)
            n += snprintf(out + n, size - size_t(n), "-");
    }
    if (size_t(n) < size)
        snprintf(out + n, size - size_t(n), ")");
}

// One block of up to eight rounds: the header, then a row per entry in
// standings order. The totals carry on from the blocks before, so they
// count every round run up to this block's end.
void draw_standings_block(const series* sr, const int* firsts, const int* lasts, int rounds, int first_round,
    series_total* totals, int entries)
{
    char text[64];
    draw_filled_rect(0, 0, 0, 0.5f, 0, 0, standings_width, 1);
    draw_text_centered(1, 1, 1, 1, 0, 3, "No.");
    draw_text_centered(1, 1, 1, 1, 3, 6, "Total");
    for (int i = 0; i < rounds; i++) {
        // first_round counts from 0, so the second block, with first_round 8, starts at "Rd 9".
        snprintf(text, sizeof text, "Rd %d", first_round + i + 1);
        draw_text_centered(1, 1, 1, 1, 6 + 6.0f * i, 12 + 6.0f * i, text);
    }
    for (int i = 0; i < rounds; i++) {
        const series_event& closer = sr->events[lasts[i]];
        // Points count only when the round has a closing event and that event has been run. A
        // round half done adds nothing yet.
        if (closer.round_points[0] == 0 || lasts[i] >= sr->completed)
            continue;
        for (int e = 0; e < entries; e++) {
            // Looked up through totals[e].entry and not e, because the sort for an earlier block
            // has already reordered the array.
            int position = std::clamp(closer.round_position[totals[e].entry], 0, rider_slot_count - 1);
            totals[e].total += closer.round_points[position];
            // Overwritten by each counted round, so the latest one decides a tie.
            totals[e].tie_break = position;
        }
    }
    // Must follow the adding up and precede the rows. The array stays in this order for the next
    // block, which goes on adding to it.
    qsort(totals, size_t(entries), sizeof *totals, compare_series_totals);
    for (int row = 0; row < entries; row++) {
        // Moves the matrix only, as the table stores no mouse rectangles. The moves are not
        // undone, so the next block starts below this one.
        glTranslatef(0, -1, 0);
        if (row % 2)
            draw_filled_rect(1, 1, 1, 0.25f, 0, 0, standings_width, 1);
        int entry = totals[row].entry;
        // The index just past the riders is the player's own entry. Its number comes from the
        // setting and not from bike_numbers, and it is tinted blue.
        if (entry == sr->rider_count) {
            draw_text_centered(0.75f, 0.75f, 1, 1, 0, 3, setting_number.text ? setting_number.text : "");
        } else {
            snprintf(text, sizeof text, "%d", sr->bike_numbers[entry]);
            draw_text_centered(1, 1, 1, 1, 0, 3, text);
        }
        for (int i = 0; i < rounds; i++) {
            round_cell(sr, entry, firsts[i], lasts[i], text, sizeof text);
            draw_text_centered(1, 1, 1, 1, 6 + 6.0f * i, 12 + 6.0f * i, text);
        }
        snprintf(text, sizeof text, "%d", totals[row].total);
        draw_text_centered(1, 1, 1, 1, 3, 6, text);
    }
}

// Blocks of eight rounds stacked downwards, the last one reaching the
// series' last event.
void draw_standings_table(const series* sr)
{
    // Static storage only keeps the array off the stack. The loop below resets each entry used, so
    // nothing carries over from the last frame.
    static series_total totals[rider_slot_count];
    // One more than the riders, for the player: 5 riders make 6 entries.
    int entries = std::clamp(sr->rider_count, 0, int(series_rider_max)) + 1;
    for (int e = 0; e < entries; e++)
        totals[e] = series_total{e, 0, 0};
    int start = 0, round_number = 0;
    // The block is drawn before the end is tested, so a series without events still shows the
    // header and its entries.
    for (;;) {
        int firsts[standings_block_rounds], lasts[standings_block_rounds];
        int rounds = 0;
        // Rounds are cut off one by one, each starting right after the last event of the one
        // before. Twenty rounds give blocks of 8, 8 and 4.
        while (rounds < standings_block_rounds && start < sr->event_count) {
            firsts[rounds] = start;
            lasts[rounds] = round_end(sr, start);
            start = lasts[rounds] + 1;
            rounds++;
        }
        draw_standings_block(sr, firsts, lasts, rounds, round_number, totals, entries);
        round_number += rounds;
        if (start >= sr->event_count)
            break;
        glTranslatef(0, -1.5f, 0);
    }
}

} // namespace

int compare_series_totals(const void* a, const void* b)
{
    // Higher total first, then the better position in the latest counted round. A total of 50 with
    // tie break 2 comes before 50 with 4, and both come before 47 with 0.
    const series_total* x = static_cast<const series_total*>(a);
    const series_total* y = static_cast<const series_total*>(b);
    if (x->total != y->total)
        return x->total > y->total ? -1 : 1;
    if (x->tie_break != y->tie_break)
        return x->tie_break < y->tie_break ? -1 : 1;
    // Equal in both: series order, so the table does not shuffle.
    return x->entry < y->entry ? -1 : x->entry > y->entry;
}

namespace {

void draw_series_standings()
{
    // Null when the chosen index is out of range. The title then falls back to a fixed text and
    // the buttons are drawn without heading or table.
    const series* sr = series_chosen >= 0 && series_chosen < series_count ? &series_table[series_chosen] : nullptr;
    layout l;
    begin_screen(&l, sr && sr->name ? sr->name : "Points Series");
    button_row(&l, &button_back_to_series_list, 0);
    down(&l);
    action_row(&l, &button_enter_next_event, 1);
    down(&l);
    button_row(&l, &button_practice_next_event, 2);
    down(&l);
    button_row(&l, &button_reset_points, 3);
    if (sr) {
        // The event the buttons start, or the end of the series.
        char heading[1024];
        // completed counts the events already run, so it is also the index of the next one. Once
        // it equals event_count there is no next event to read.
        if (sr->completed < sr->event_count)
            snprintf(heading, sizeof heading, "Next Event: %.900s",
                sr->events[sr->completed].name ? sr->events[sr->completed].name : "");
        else
            snprintf(heading, sizeof heading, "%.900s Final Standings", sr->name);
        right(&l, 2.333334f);
        down(&l, 2);
        draw_filled_rect(0, 0, 0, 0.5f, 0, 0, 38, 1);
        draw_text_centered_shadowed(1, 1, 1, 1, 0, 38, heading);
        down(&l, 1.5f);
        // Shrinks the table's 57 units to 38, the width of the heading bar above. Only the matrix
        // is scaled and the pen is not, so no clickable row may follow.
        glScalef(2.0f / 3.0f, 2.0f / 3.0f, 1);
        draw_standings_table(sr);
    }
    menu_end();
}

void draw_time_trial_menu()
{
    layout l;
    begin_screen(&l, "Time Trial");
    button_row(&l, &button_back_time_trial, 0);
    down(&l);
    // The same start button and track records as on New Race. They carry the rectangle of the
    // screen that drew them last.
    action_row(&l, &button_start, 1);
    down(&l);
    right(&l, 0.33f);
    choice_row(&l, &setting_track, 2, full_width, 0.4f);
    down(&l);
    slider_row(&l, &setting_ghost_fade_distance, 3, full_width, 0.4f);
    down(&l);
    choice_row(&l, &setting_backing_up_aborts_attempt, 4, full_width, 0.4f);
    menu_end();
}

void draw_bike_setup_menu()
{
    layout l;
    begin_screen(&l, "Bike Setup");
    // Kept so that the right-hand column can start level with the Back button.
    menu_pen first = l.pen;
    button_row(&l, &button_back_bike_setup, 0);
    down(&l);
    button_row(&l, &button_suspension_and_gearing, 1);
    down(&l);
    button_row(&l, &button_advanced_stability_setup, 2);
    // The pen is lower than first, so the difference is positive and moves back up to the top
    // line.
    menu_translate(&l.pen, &l.scale, 21.99f, first.y - l.pen.y);
    choice_row(&l, &setting_bike, 3, 20.33f, 0.33f);
    down(&l);
    draw_text_field(&setting_name, menu_selection == 4, &l.pen, &l.scale, 20.33f, 0, 0.33f);
    down(&l);
    draw_text_field(&setting_number, menu_selection == 5, &l.pen, &l.scale, 20.33f, 0, 0.33f);
    down(&l);
    right(&l, -21.99f);
    for (int i = 0; i < 4; i++) {
        choice_row(&l, appearance_choices[i], 6 + i, full_width, 0.33f);
        down(&l);
    }
    down(&l, pitch / 2);
    slider_rows(&l, bike_setup_sliders, 5, 10, full_width, 0.5f);
    down(&l, pitch / 2);
    menu_pen columns = l.pen;
    for (int i = 0; i < 10; i++) {
        // Before the sixth choice the pen jumps to the top of the block and across to the second
        // column. Both moves are differences from the saved corner, so they hold however far the
        // first column ran down.
        if (i == 5)
            menu_translate(&l.pen, &l.scale, columns.x + 21.663334f - l.pen.x, columns.y - l.pen.y);
        choice_row(&l, bike_option_choices[i], 15 + i, 20.33f, 0.67f);
        down(&l);
    }
    menu_end();
}

void draw_suspension_menu()
{
    layout l;
    begin_screen(&l, "Suspension and Gearing");
    button_row(&l, &button_back_from_suspension, 0);
    menu_end();

    // Null when the lookup finds no data for the chosen bike. The sliders then appear without the
    // readings in real units.
    const bike_info* info = bike_info_lookup(choice_text(&setting_bike));
    menu_begin(40, 0, -bw - 1, &l.pen, &l.scale);
    down(&l, 2 + 2 * pitch);
    const float w = 52.663334f;
    for (int i = 0; i < 20; i++) {
        // Half-row gaps that divide the table into fork, shock, sprockets, rider vertical, rider
        // forward and mass distribution. They follow the order of suspension_sliders and must
        // change with it.
        if (i == 7 || i == 13 || i == 15 || i == 17 || i == 19)
            down(&l, pitch / 2);
        slider_widget* s = suspension_sliders[i];
        slider_row(&l, s, 1 + i, w, 0.5f);
        if (info) {
            // Stays empty for sliders that have no reading, which is what the test before drawing
            // relies on.
            char text[64] = "";
            // Slider values are hundredths here, so 50 becomes 0.5. The sprockets do not use f:
            // their value is a number of teeth added to the bike's own, so 13 with a value of 1
            // reads "14.00 teeth".
            float f = float(s->value * 0.01);
            if (s == &setting_fork_spring_rate)
                snprintf(text, sizeof text, "%.3f kg/mm", double(bike_info_fork_spring_rate(info, f)));
            else if (s == &setting_fork_preload)
                snprintf(text, sizeof text, "%.2f mm", double(bike_info_fork_preload(info, f)));
            else if (s == &setting_fork_oil_level)
                snprintf(text, sizeof text, "%.2f mm", double(bike_info_fork_oil_level(info, f)));
            else if (s == &setting_shock_spring_rate)
                snprintf(text, sizeof text, "%.2f kg/mm", double(bike_info_shock_spring_rate(info, f)));
            else if (s == &setting_shock_preload)
                snprintf(text, sizeof text, "%.2f mm", double(bike_info_shock_preload(info, f)));
            else if (s == &setting_countershaft_sprocket)
                snprintf(text, sizeof text, "%.2f teeth", double(bike_info_front_sprocket(info)) + s->value);
            else if (s == &setting_rear_sprocket)
                snprintf(text, sizeof text, "%.2f teeth", double(bike_info_rear_sprocket(info)) + s->value);
            if (text[0])
                draw_text_centered(0.5f, 0.5f, 0.5f, 0.8f, 20.998335f, w, text);
        }
        down(&l);
    }
    menu_end();
}

void draw_stability_menu()
{
    layout l;
    begin_screen(&l, "Advanced Stability Setup");
    button_row(&l, &button_back_from_stability, 0);
    down(&l, 1.5f + pitch);
    slider_rows(&l, stability_sliders, 15, 1, full_width, 0.5f);
    menu_end();
}

void draw_binding_row(binding_setting* b, int selected, const layout* l, float width, float split)
{
    const menu_colour_pair& pair = selected ? colours_selected : colours_normal;
    // This row is built from plain text boxes, so its mouse rectangle is stored here by hand. It
    // covers label and value together.
    b->rect = menu_row_rect(&l->pen, &l->scale, width);
    draw_text_box(b->label, &colours_label.text, &colours_label.box, width * split - bw, 0);
    char text[1100];
    // The prompt wins over the old binding while this row waits for a key. After that a key name
    // is shown before an axis, so a binding with both shows just the key.
    if (binding_capture == b)
        snprintf(text, sizeof text, "<<PRESS A KEY>>");
    else if (b->key_name)
        snprintf(text, sizeof text, "%.1023s", b->key_name);
    else if (b->axis_name)
        snprintf(text, sizeof text, "%.1000s %s", b->axis_name, b->axis_high < 0 ? "(Negative)" : "(Positive)");
    else
        snprintf(text, sizeof text, "None");
    // The value box is placed by the matrix alone inside a push and pop, so the pen stays at the
    // left edge for the next row.
    glPushMatrix();
    glTranslatef(width * split + bw, 0, 0);
    draw_text_box(text, &pair.text, &pair.box, width * (1 - split) - bw, 0);
    glPopMatrix();
}

void draw_controls_menu()
{
    layout l;
    begin_screen(&l, "Customize Controls");
    button_row(&l, &button_back_controls, 0);
    down(&l, 0.5f + pitch);
    // Binding i is row i + 1, after the Back button.
    for (int i = 0; i < binding_count; i++) {
        draw_binding_row(binding_table[i], menu_selection == i + 1, &l, full_width, 0.25f);
        down(&l);
    }
    menu_end();
}

void draw_graphics_sound_menu()
{
    layout l;
    begin_screen(&l, "Graphics/Sound Setup");
    button_row(&l, &button_back_graphics_sound, 0);
    down(&l);
    button_row(&l, &button_advanced_graphics_setup, 1);
    menu_end();

    menu_begin(36, 0, -bw - 6, &l.pen, &l.scale);
    right(&l, 12);
    draw_text_box(current_settings_text(), &colours_label.text, &colours_label.box, 23.33f, 0);
    // The presets start at row 2 and the video mode is fixed at row 6, so there is room for four
    // before row numbers collide.
    for (int i = 0; i < graphics_preset_count; i++) {
        down(&l);
        button_row(&l, &button_graphics_preset[i], 2 + i, 23.33f);
    }
    down(&l);
    right(&l, -12);
    const float w = 47.33f;
    choice_row(&l, &setting_video_mode, 6, w, 0.5f);
    down(&l);
    button_row(&l, &button_switch_video_mode, 7, w);
    down(&l);
    choice_row(&l, &setting_hide_first_person_rider, 8, w, 0.5f);
    down(&l);
    choice_row(&l, &setting_rigid_third_person_camera, 9, w, 0.5f);
    down(&l);
    slider_rows(&l, view_sliders, 7, 10, w, 0.5f);
    // Sits one row below the last slider, where slider_rows left the pen.
    draw_text_centered(1, 0, 0, 1, 0, w, "Some settings will not take effect until next restart");
    down(&l, 1);
    glPushMatrix();
    glScalef(0.75f, 0.75f, 0.75f);
    // A driver string may be null, in which case its line stays blank.
    const char* driver[4] = {"Driver info:", gl_caps.vendor, gl_caps.renderer, gl_caps.version};
    for (const char* line : driver) {
        glTranslatef(0, -1, 0);
        draw_text_color(1, 1, 1, 1, line ? line : "");
    }
    glPopMatrix();
    menu_end();
}

void draw_note(layout* l, int available)
{
    const menu_colour_pair& c = available ? colours_available : colours_not_available;
    // The note starts at 31.67 + 3 * bw, and this width makes it end at 41.99667, level with the
    // full-width rows.
    float w = 10.99667f - 3 * bw - 0.67f;
    glPushMatrix();
    glTranslatef(31.67f + 3 * bw, 0, 0);
    draw_text_box(available ? "Available" : "Not Available", &c.text, &c.box, w, 0.5f);
    glPopMatrix();
    (void)l;
}

void draw_advanced_graphics_menu()
{
    layout l;
    begin_screen(&l, "Advanced Graphics Setup");
    button_row(&l, &button_back_from_advanced_graphics, 0);
    down(&l, 1.5f + pitch);
    const float w = full_width, split = 0.5f;
    slider_row(&l, &setting_ground_geometric_detail, 1, w, split);
    down(&l);
    slider_row(&l, &setting_ground_texture_levels, 2, w, split);
    down(&l);
    choice_row(&l, &setting_ground_texture_resolution, 3, w, split);
    down(&l);
    choice_row(&l, &setting_enable_ground_mipmaps, 4, w, split);
    down(&l);
    choice_row(&l, &setting_compress_textures, 5, w, split);
    down(&l);
    // A narrower row that leaves space for the note. 31.67 times this split is about 21, half of
    // full_width, so the dividing line matches the rows with a split of 0.5.
    choice_row(&l, &setting_terrain_rendering_method, 6, 31.67f, 0.6630354f);
    // The framebuffer object matters only for this one method, so the others are shown as
    // available without it. The test is on the choice's text and must follow any change of its
    // wording.
    int direct = !strcmp(choice_text(&setting_terrain_rendering_method), "Hardware/Direct");
    draw_note(&l, !(direct && !gl_caps.has_framebuffer_object));
    down(&l);
    choice_row(&l, &setting_use_shader_programs, 7, 31.67f, 0.6630354f);
    draw_note(&l, shaders_supported);
    down(&l);
    slider_row(&l, &setting_model_geometric_detail, 8, w, split);
    down(&l);
    slider_row(&l, &setting_model_texture_detail, 9, w, split);
    down(&l);
    slider_row(&l, &setting_roost_density, 10, w, split);
    down(&l);
    choice_row(&l, &setting_enable_lens_flares, 11, w, split);
    down(&l);
    choice_row(&l, &setting_enable_reflections, 12, w, split);
    menu_end();
}

namespace {

// The riders of the server's race while this client races in it: slot,
// ping, number, bike and name.
void draw_player_table()
{
    char text[32];
    // Takes back the 5.33 units that the caller moved right for the server field, so the table is
    // placed from the left margin.
    glTranslatef(-5.3333335f, -2, 0);
    draw_filled_rect(0, 0, 0, 0.25f, 0.5f, 0, 39.5f, 1);
    draw_text_centered_shadowed(1, 1, 1, 1, 0.5f, 4, "Slot");
    draw_text_centered_shadowed(1, 1, 1, 1, 4, 8, "Ping");
    draw_text_centered_shadowed(1, 1, 1, 1, 8, 12, "No.");
    draw_text_centered_shadowed(1, 1, 1, 1, 12, 20, "Bike");
    draw_text_centered_shadowed(1, 1, 1, 1, 20, 39.5f, "Name");
    int listed = 0;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        // Slots of other kinds are skipped, but the slot column prints the real index, so the
        // numbers shown can have gaps.
        if (net_slot_kind[slot] != 1 && net_slot_kind[slot] != 5)
            continue;
        glTranslatef(0, -1, 0);
        // Stripes follow the count of listed riders and not the slot number, so they still
        // alternate across skipped slots.
        if (listed++ % 2)
            draw_filled_rect(1, 1, 1, 0.25f, 0.5f, 0, 39.5f, 1);
        const rider_description& r = slot_rider_info[slot];
        snprintf(text, sizeof text, "%d", slot);
        draw_text_centered(1, 1, 1, 1, 0.5f, 4, text);
        // The ping is held in ticks, so it is multiplied by the tick length before being scaled by
        // 1000 and cut to a whole number.
        snprintf(text, sizeof text, "%d", int(slot_ping[slot] * tick_length * 1000));
        draw_text_centered(1, 1, 1, 1, 4, 8, text);
        draw_text_centered(1, 1, 1, 1, 8, 12, r.number ? r.number : "");
        draw_text_centered(1, 1, 1, 1, 12, 20, r.model ? r.model : "");
        glPushMatrix();
        // Names are left-aligned, unlike the centred columns, and so need their own move, undone
        // before the next row.
        glTranslatef(20, 0, 0);
        draw_text_shadowed(1, 1, 1, 1, r.name ? r.name : "");
        glPopMatrix();
    }
}

} // namespace

void draw_multiplayer_menu()
{
    layout l;
    begin_screen(&l, "Multiplayer");
    button_row(&l, &button_back_multiplayer, 0);
    down(&l);
    // Set on each draw before the button is drawn, so the label follows the connection even when
    // it changes while the screen is open.
    button_connect.label = menu_client_connected() ? "Disconnect" : "Connect";
    button_row(&l, &button_connect, 1);
    down(&l);
    button_row(&l, &button_request_restart, 2);
    down(&l, 1.5f + pitch);
    right(&l, 5.3333335f);
    draw_text_field(&setting_server, menu_selection == 3, &l.pen, &l.scale, 32, 0, 0.1875f);
    // Comes last because the table moves the matrix down and does not restore it.
    if (menu_client_racing())
        draw_player_table();
    menu_end();
}

void draw_console()
{
    layout l;
    float ex = menu_view.extent_x, ey = menu_view.extent_y;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    // Black at three quarters opacity in place of the usual menu background, so what was drawn
    // before still shows through.
    draw_filled_rect(0, 0, 0, 0.75f, -ex, ey, ex, -ey);
    glPopMatrix();
    menu_begin(53, 0.67f, -1, &l.pen, &l.scale);
    for (int i = 0; i < 50; i++) {
        // With no scrolling the last line, i = 49, is head - 1, and each step of message_scroll
        // goes one line further back. The remainder of a negative number is negative in C++, so
        // the size is added and the remainder taken again: with head 10 and a ring of 256, the
        // first line is 216.
        int k = ((message_ring.head - 50 - message_scroll + i) % message_ring_size + message_ring_size) %
            message_ring_size;
        // Scrolled back, the last line marks that newer lines lie below.
        if (i == 49 && message_scroll > 0)
            draw_text_centered_shadowed(0.75f, 0.75f, 0.75f, 1, 0, 70.666664f, "^    ^    ^    ^    ^");
        else
            draw_text_shadowed_grey(message_ring.lines[k]);
        down(&l, 1);
    }
    down(&l, 3 * bw);
    // Drawn as selected regardless of menu_selection, since it is the one field on this screen.
    draw_text_field(&console_line, 1, &l.pen, &l.scale, 70.666664f, 1, 0.009481132f);
    menu_end();
}

void draw_quit_screen()
{
    layout l;
    draw_menu_background();
    // The origin is the middle of a 4:3 view 25 units high, so the lines are centred between -12.5
    // and 12.5 around it.
    menu_begin(25, 16.666666f, -10, &l.pen, &l.scale);
    draw_text_centered(1, 1, 1, 1, -12.5f, 12.5f, "Brakmoor");
    glTranslatef(0, -1, 0);
    draw_text_centered(1, 1, 1, 1, -12.5f, 12.5f, "Press any key to exit or ESC to keep playing");
    const int* editor = menu_game_steps.editor_enabled;
    // The tests run from left to right, so neither the editor flag nor the terrain is read through
    // a null pointer.
    if (editor && *editor && the_terrain && (the_terrain->changes & 2)) {
        double whole;
        // Blinks twice a second: the fraction of twice the clock is above 0.5 during the second
        // half of each half second. At 1.1 it is 0.2 and the warning is hidden, at 1.3 it is 0.6
        // and it shows.
        if (std::modf(2 * game_clock, &whole) > 0.5) {
            glTranslatef(0, -1.5f, 0);
            draw_text_centered(1, 0, 0, 1, -12.5f, 12.5f,
                "Track has been modified since last save!  Think about it!!!");
        }
    }
    menu_end();
}

} // namespace

void draw_menu_background()
{
    float ex = menu_view.extent_x, ey = menu_view.extent_y;
    glMatrixMode(GL_MODELVIEW);
    // Works from a fresh matrix and restores the old one, so it leaves no trace on the layout that
    // the caller opens next.
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    draw_filled_rect_colour(&colour_backdrop, -ex, ey, ex, -ey);
    // The build label, right end at the bottom-right corner, 32 lines high.
    float s = 2 * ey / 32;
    // The move to the corner comes before the scaling, because ex and ey are in view units and not
    // in text lines.
    glTranslatef(ex, -ey, 0);
    glScalef(s, s, s);
    draw_text_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, build_label);
    glPopMatrix();
}

void draw_menu()
{
    // A value without a case, screen_none among them, draws nothing, not even the background.
    switch (menu_screen) {
    case screen_main: draw_main_menu(); break;
    case screen_new_race: draw_new_race_menu(); break;
    case screen_choice_list: draw_choice_list(); break;
    case screen_playback: draw_playback_menu(); break;
    case screen_series_list: draw_series_list_menu(); break;
    case screen_series_event: draw_series_standings(); break;
    case screen_time_trial: draw_time_trial_menu(); break;
    case screen_bike_setup: draw_bike_setup_menu(); break;
    case screen_suspension: draw_suspension_menu(); break;
    case screen_stability: draw_stability_menu(); break;
    case screen_controls: draw_controls_menu(); break;
    case screen_graphics_sound: draw_graphics_sound_menu(); break;
    case screen_advanced_graphics: draw_advanced_graphics_menu(); break;
    case screen_multiplayer: draw_multiplayer_menu(); break;
    case screen_console: draw_console(); break;
    case screen_quit: draw_quit_screen(); break;
    default: break;
    }
}
