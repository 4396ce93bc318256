// The editor's input: hover, mouse buttons, the panel widgets' actions, the
// pan and zoom keys, the key commands, and the tick that turns held buttons
// into tool steps.

#include "editor/editor.h"

#include "track/track.h"
#include "ui/ui.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

// The toolkit's hit tests read the cursor from the menu view.
void share_cursor()
{
    menu_view.mouse_x = editor_view.cursor_x;
    menu_view.mouse_y = editor_view.cursor_y;
}

// The search result is kept for as long as the cursor stands still, so a tick without movement
// costs two comparisons. editor_init sets the remembered position to -100000, which makes the
// first call search. The cursor is shared before the early return, so the toolkit has the position
// even when the search is skipped.
void update_hover()
{
    editor_state_record& e = editor_state;
    share_cursor();
    if (editor_view.cursor_x == e.hover_mouse_x && editor_view.cursor_y == e.hover_mouse_y)
        return;
    e.hover_mouse_x = editor_view.cursor_x;
    e.hover_mouse_y = editor_view.cursor_y;
    e.hover_widget = widget_under_mouse(editor_widget_rects);
}

// Picking the current mode again does nothing. Otherwise unsaved changes to the ground become an
// undo step first, so the work of two modes does not end up in one step.
void set_mode(int mode)
{
    editor_state_record& e = editor_state;
    if (mode == e.mode)
        return;
    editor_commit();
    e.mode = mode;
}

// This is a range test, so it depends on the order of the mode numbers. mode_snap falls between
// the two ranges and is left out because the tick gives it a step of its own.
bool brush_mode(int mode)
{
    return mode <= mode_smudge || (mode >= mode_linear_paint && mode <= mode_radial_add);
}

// The modes whose release (and the 'l' key) know the reference point.
bool reference_mode(int mode)
{
    return brush_mode(mode) || mode == mode_gradient_placement || mode == mode_gradient_edit ||
           mode == mode_tilemap_edit;
}

void left_press_over_ground()
{
    editor_state_record& e = editor_state;
    switch (e.mode) {
    // Ground still dirty from earlier work gets its own snapshot before the stroke begins, so
    // undoing the stroke returns to the ground as it was at the press.
    case mode_raise:
    case mode_lower:
    case mode_smooth:
    case mode_snap:
        editor_commit();
        break;
    case mode_smudge:
        // The smudge start must be stored at the press, before the first tick runs a brush step.
        editor_cursor_world(&e.smudge_x, &e.smudge_z);
        editor_commit();
        break;
    case mode_gradient_placement:
        gradient_placement_press();
        break;
    case mode_gradient_edit:
        gradient_edit_point();
        break;
    case mode_statues:
        editor_pick_statue();
        break;
    case mode_billboards:
        editor_billboard_press();
        break;
    case mode_timing_gate:
        editor_gate_press();
        break;
    case mode_decals:
        editor_decal_press();
        break;
    default:
        // The gradient brushes and tile painting act in the tick.
        break;
    }
}

// A stroke ends where the button is let go: the last stretch since the
// last step (steps come every 32 ticks, and under slow frames the release
// may come before the next, or before the first) is painted up to the
// release point.
void finish_stroke()
{
    editor_state_record& e = editor_state;
    if (!(brush_mode(e.mode) || e.mode == mode_tilemap_edit))
        return;
    float x, z;
    editor_cursor_world(&x, &z);
    // A negative ref_x means that no reference is set, so a release before the first step still
    // paints. If the reference is exactly the release point, no stretch is left to paint.
    if (e.ref_x >= 0 && x == e.ref_x && z == e.ref_z)
        return;
    if (e.mode == mode_tilemap_edit)
        editor_tilemap_step();
    else
        editor_brush_step();
}

// The order matters: finish_stroke reads the reference point, so it is cleared only afterwards,
// and the commit comes after the last stretch so that the snapshot includes it. A button value
// other than 1 means the press began on a widget; then only the button is cleared.
void left_release()
{
    editor_state_record& e = editor_state;
    if (e.left_button == 1) {
        finish_stroke();
        if (reference_mode(e.mode))
            e.ref_x = e.ref_z = -1;
        // The modes up to mode_snap make each stroke one undo step. Ground changed in other modes
        // stays dirty until a later editor_commit, such as the one in set_mode or editor_undo.
        if (e.mode <= mode_snap)
            editor_commit();
        if (e.mode == mode_gradient_placement)
            gradient_placement_release();
    }
    e.left_button = 0;
}

// The delete, duplicate and interpolate keys of the object modes; 1 when
// one matched.
int object_key(tovl_event_code code)
{
    int mode = editor_state.mode;
    bool erase = code == 127 || code == 'x';
    if (mode == mode_statues) {
        if (erase)
            editor_delete_statue();
        else if (code == 'd')
            editor_duplicate_statue();
        else if (code == 'i')
            editor_interpolate_statues();
        else
            return 0;
        return 1;
    }
    // The decal code decides for itself which keys it knows, and its answer is passed on
    // unchanged.
    if (mode == mode_decals)
        return editor_decal_key(code);
    if (mode == mode_billboards && erase) {
        editor_delete_billboard();
        return 1;
    }
    return 0;
}

// The character commands; 1 when one matched.
int key_command(tovl_event_code code)
{
    editor_state_record& e = editor_state;
    switch (code) {
    case 8:
        editor_undo();
        return 1;
    case '=':
        // The zoom is an exponent of two: a step of 0.5 scales the view by about 1.41, and two
        // presses double it.
        editor_zoom.value += 0.5;
        return 1;
    case '-':
        editor_zoom.value = std::max(editor_zoom.minimum, editor_zoom.value - 0.5);
        return 1;
    case ']':
        editor_strength.value = std::min(editor_strength.maximum, editor_strength.value + editor_strength.step);
        return 1;
    case '[':
        editor_strength.value = std::max(editor_strength.minimum, editor_strength.value - editor_strength.step);
        return 1;
    case 'f':
        gradient_flatten();
        return 1;
    case 'u':
        editor_commit();
        return 1;
    case 's':
        editor_save();
        return 1;
    case 'p':
        editor_export_pov();
        return 1;
    case 'v':
        editor_vehicle_toggle();
        return 1;
    // The key is a toggle: it sets the reference at the cursor when there is none and drops it
    // otherwise. In modes without a reference it counts as unmatched.
    case 'l':
        if (!reference_mode(e.mode))
            return 0;
        if (e.ref_x < 0)
            editor_cursor_world(&e.ref_x, &e.ref_z);
        else
            e.ref_x = e.ref_z = -1;
        return 1;
    default:
        break;
    }
    // The object keys come after the switch, so a letter handled above never reaches them,
    // whatever the mode.
    if (int used = object_key(code))
        return used;
    if (code >= '1' && code <= '9') {
        // The digit less one is the index: '1' gives mode_smooth and '9' gives mode_timing_gate.
        // Modes missing from the table are reached through their panel buttons.
        static const int digit_modes[9] = {mode_smooth, mode_snap, mode_linear_paint, mode_linear_add,
            mode_radial_paint, mode_radial_add, mode_gradient_placement, mode_gradient_edit, mode_timing_gate};
        set_mode(digit_modes[code - '1']);
        return 1;
    }
    return 0;
}

} // namespace

// Both a key press over the panel and the tick's drag code arrive here and go to the widget under
// the cursor. The mode buttons take the first widget numbers and each number equals its mode,
// which is why w can be handed straight to set_mode.
void editor_widget_action(tovl_event_code code)
{
    editor_state_record& e = editor_state;
    int w = e.hover_widget;
    share_cursor();
    if (w >= 0 && w < editor_mode_count) {
        if (button_activated(&editor_mode_buttons[w], code))
            set_mode(w);
        return;
    }
    switch (w) {
    case ew_submode:
        choice_handle_key(&editor_submode, code);
        break;
    case ew_show_collidable:
        choice_handle_key(&editor_show_collidable, code);
        break;
    case ew_orientation:
        choice_handle_key(&editor_orientation, code);
        break;
    case ew_hide_different:
        choice_handle_key(&editor_hide_different, code);
        break;
    case ew_level:
        choice_handle_key(&editor_level, code);
        break;
    case ew_zoom:
        slider_handle_key(&editor_zoom, code);
        break;
    case ew_strength:
        slider_handle_key(&editor_strength, code);
        break;
    case ew_focus:
        slider_handle_key(&editor_focus, code);
        break;
    case ew_radius:
        slider_handle_key(&editor_radius, code);
        break;
    case ew_billboard_spacing:
        slider_handle_key(&editor_billboard_spacing, code);
        break;
    case ew_billboard_height:
        slider_handle_key(&editor_billboard_height, code);
        // The slider only changes its own value; this call passes the change on. It runs after
        // every key sent to the slider, even one that left the value alone.
        editor_billboard_height_changed();
        break;
    case ew_granularity:
        slider_handle_key(&editor_granularity, code);
        break;
    case ew_tile:
        slider_handle_key(&editor_tile, code);
        break;
    case ew_decal_spacing:
        slider_handle_key(&editor_decal_spacing, code);
        break;
    case ew_save:
        if (button_activated(&editor_save_button, code))
            editor_save();
        break;
    case ew_new_gradient:
        if (button_activated(&editor_new_gradient, code))
            gradient_new();
        break;
    case ew_copy_gradient:
        if (button_activated(&editor_copy_gradient, code))
            gradient_copy();
        break;
    case ew_segment_type:
        choice_handle_key(&editor_segment_type, code);
        gradient_segment_type_changed();
        break;
    case ew_set_from_terrain:
        if (button_activated(&editor_set_from_terrain, code))
            gradient_set_from_terrain();
        break;
    case ew_flatten:
        if (button_activated(&editor_flatten, code))
            gradient_flatten();
        break;
    case ew_set_switch_point:
        if (button_activated(&editor_set_switch_point, code))
            editor_gate_switch_point(1);
        break;
    case ew_clear_switch_point:
        if (button_activated(&editor_clear_switch_point, code))
            editor_gate_switch_point(0);
        break;
    case ew_snap_to_gradient:
        if (button_activated(&editor_snap_to_gradient, code))
            editor_snap_statue_to_gradient();
        break;
    default:
        // The panel background takes the press and does nothing.
        break;
    }
}

int editor_key(tovl_event_code code, int value)
{
    editor_state_record& e = editor_state;
    if (code == 9)
        return 0;
    // Codes of 256 and above are kept out because isalnum and ispunct are defined only for values
    // of an unsigned char. Pressing 'a' shows "Pressed 0x61 ('a')", until a command sets a status
    // of its own.
    if (value && code < 256) {
        int c = int(code);
        if (isalnum(c) || ispunct(c) || c == ' ')
            snprintf(e.status_buffer, sizeof e.status_buffer, "Pressed 0x%02x ('%c')", c, c);
        else
            snprintf(e.status_buffer, sizeof e.status_buffer, "Pressed 0x%02x", c);
        e.status = e.status_buffer;
    }
    update_hover();

    if (menu_key_is(code, mk_cursor_left)) {
        if (value) {
            // Starting from zero makes the first tick after the press run a brush step at once.
            e.tool_ticks = 0;
            if (e.hover_widget >= 0) {
                // The offset marks a press that began on a widget and remembers which one, so that
                // editor_tick can tell it from a ground press, which is 1.
                e.left_button = 0x10000 + e.hover_widget;
                editor_widget_action(code);
                return 0;
            }
            e.left_button = 1;
            left_press_over_ground();
            return 1;
        }
        // The hover is not asked here, so a stroke that ends over the panel is still finished and
        // committed.
        left_release();
        return 1;
    }
    if (menu_key_is(code, mk_cursor_right)) {
        e.right_button = value ? 1 : 0;
        if (value) {
            e.drag_anchor_x = float(editor_view.cursor_x);
            e.drag_anchor_y = float(editor_view.cursor_y);
        }
        return 1;
    }
    // A driving key let go over the panel still stops the vehicle.
    if (!value && editor_vehicle_key(code, 0))
        return 1;
    // Over the panel, presses belong to the widget and releases are swallowed, so neither the pan
    // keys nor the character commands work there.
    if (e.hover_widget >= 0) {
        if (value)
            editor_widget_action(code);
        return 1;
    }
    if (editor_vehicle_key(code, value))
        return 1;
    if (!value)
        return 0;
    // One press moves a quarter of the visible height. With a field of 1024 and a zoom of 1, the
    // factor is 2, 512 units are visible and the step is 128. Without terrain it is zero.
    float pan = 0.25f * (e.terrain ? e.terrain->field_size : 0.0f) / editor_zoom_factor();
    if (menu_key_is(code, mk_left)) {
        e.view_x -= pan;
        return 1;
    }
    if (menu_key_is(code, mk_right)) {
        e.view_x += pan;
        return 1;
    }
    if (menu_key_is(code, mk_up)) {
        e.view_z -= pan;
        return 1;
    }
    if (menu_key_is(code, mk_down)) {
        e.view_z += pan;
        return 1;
    }
    return key_command(code);
}

void editor_tick()
{
    editor_state_record& e = editor_state;
    update_hover();
    editor_vehicle_tick();
    if (e.right_button) {
        float s = editor_pixel_size();
        // The view moves against the cursor, so the ground follows the hand: 10 pixels to the
        // right move the centre 10 pixels' worth to the left. The anchor is then moved along, so
        // each tick adds only the new movement.
        e.view_x += (e.drag_anchor_x - float(editor_view.cursor_x)) * s;
        e.view_z += (e.drag_anchor_y - float(editor_view.cursor_y)) * s;
        e.drag_anchor_x = float(editor_view.cursor_x);
        e.drag_anchor_y = float(editor_view.cursor_y);
    }
    if (e.left_button == 0)
        return;
    if (e.left_button >= 0x10000) {
        // A held widget gets drag codes only while the cursor is still on it; sliding onto a
        // neighbour does not operate that one.
        if (e.left_button - 0x10000 == e.hover_widget)
            editor_widget_action(menu_drag_code);
        return;
    }
    // The count is read before it is raised, so the first tick sees 0 and steps immediately.
    // Brushes and tiles then step at 32, 64 and so on, and snap at 16, 32. The object drags run on
    // every tick.
    int ticks = e.tool_ticks++;
    if (brush_mode(e.mode)) {
        if (ticks % 32 == 0)
            editor_brush_step();
    } else if (e.mode == mode_snap) {
        if (ticks % 16 == 0)
            editor_snap_step();
    } else if (e.mode == mode_gradient_placement) {
        gradient_placement_drag();
    } else if (e.mode == mode_gradient_edit) {
        gradient_edit_drag();
    } else if (e.mode == mode_statues) {
        editor_statue_drag();
    } else if (e.mode == mode_billboards) {
        editor_billboard_drag();
    } else if (e.mode == mode_timing_gate) {
        editor_gate_drag();
    } else if (e.mode == mode_decals) {
        editor_decal_drag();
    } else if (e.mode == mode_tilemap_edit) {
        if (ticks % 32 == 0)
            editor_tilemap_step();
    }
}
