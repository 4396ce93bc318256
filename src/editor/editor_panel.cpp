// The editor's panel: its widget records, the mapping between cursor pixels
// and the ground, and the layout of the panel for the current mode. The
// layout is plain arithmetic, so the hit rectangles and the panel's texts
// are the same whether or not anything is drawn.

#include "editor/editor.h"

#include "files/files.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The position of a text is the value stored in the widget's current field, so reordering a list
// changes what a choice means. The counts in the widget records below must match these lists.
const char* const submode_options[] = {"Assign", "Raise Only", "Lower Only"};
const char* const segment_options[] = {"Line", "Curve"};
const char* const no_yes_options[] = {"No", "Yes"};
const char* const orientation_options[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
const char* const level_options[] = {"Top", "Under Current", "Over Current", "Bottom"};

constexpr widget_rect no_rect = {-1, -1, -1, -1};

// The panel's layer: the window is 64 units high.
constexpr float panel_rows = 64.0f;
constexpr float panel_width = 20.0f;
constexpr float panel_row_step = 1.5f;
constexpr float panel_split = 0.5f;

} // namespace

// The index of a button is both its widget number and the mode it selects, so this order must
// follow the mode numbers.
button_widget editor_mode_buttons[editor_mode_count] = {
    {"Raise", no_rect},
    {"Lower", no_rect},
    {"Smooth", no_rect},
    {"Smudge", no_rect},
    {"Snap", no_rect},
    {"Gradient Linear Paint", no_rect},
    {"Gradient Linear Add", no_rect},
    {"Gradient Radial Paint", no_rect},
    {"Gradient Radial Add", no_rect},
    {"Gradient Placement", no_rect},
    {"Gradient Edit", no_rect},
    {"Timing Gate", no_rect},
    {"Billboards", no_rect},
    {"Statues", no_rect},
    {"Tilemap Edit", no_rect},
    {"Decals", no_rect},
};
choice_widget editor_submode = {"SubMode", submode_options, 3, 0, no_rect};
button_widget editor_save_button = {"Save", no_rect};
// The numbers are value, step, minimum and maximum. Zoom and strength are exponents of two: a zoom
// of 1 doubles the view, and its range of -3 to 8 runs from an eighth to 256 times.
slider_widget editor_zoom = {"Zoom", 1, 0.125, -3, 8, no_rect, 0, 0};
slider_widget editor_strength = {"Strength", 3, 0.25, -5, 5, no_rect, 0, 0};
slider_widget editor_focus = {"Focus", 0.5, 0.03125, 0, 1, no_rect, 0, 0};
// The radius is in screen pixels, so the same setting covers less ground as the view zooms in.
slider_widget editor_radius = {"Radius", 64, 1, 1, 128, no_rect, 0, 0};
slider_widget editor_billboard_spacing = {"Spacing", 1, 0.25, 0.25, 1000, no_rect, 0, 0};
slider_widget editor_billboard_height = {"Height", 0, 0.25, -50, 50, no_rect, 0, 0};
button_widget editor_new_gradient = {"New Gradient", no_rect};
button_widget editor_copy_gradient = {"Copy Gradient", no_rect};
choice_widget editor_segment_type = {"Segment Type", segment_options, 2, 0, no_rect};
slider_widget editor_granularity = {"Granularity", 0, 0.0625, 0, 1, no_rect, 0, 0};
button_widget editor_set_from_terrain = {"Set From Terrain", no_rect};
button_widget editor_flatten = {"Flatten", no_rect};
button_widget editor_set_switch_point = {"Set AI Switch Point", no_rect};
button_widget editor_clear_switch_point = {"Clear AI Switch Point", no_rect};
// The maximum of 255 is only a start: editor_init lowers it to the last plain tile of the loaded
// track.
slider_widget editor_tile = {"Tile", 0, 1, 0, 255, no_rect, 0, 0};
choice_widget editor_show_collidable = {"Show Collidable", no_yes_options, 2, 0, no_rect};
button_widget editor_snap_to_gradient = {"Snap to Gradient", no_rect};
slider_widget editor_decal_spacing = {"Spacing", 0.75, 0.0625, 0.25, 4, no_rect, 0, 0};
choice_widget editor_orientation = {"Orientation", orientation_options, 5, 2, no_rect};
choice_widget editor_hide_different = {"Hide different", no_yes_options, 2, 0, no_rect};
choice_widget editor_level = {"Level", level_options, 4, 2, no_rect};
button_widget editor_panel_background = {"dummy", no_rect};

// The index here is the widget number that the hover search yields and editor_widget_action
// switches on, so the order must match the ew_ numbers. The background, which covers the whole
// panel, stands after the widgets lying on it, and the null ends the list.
const widget_rect* const editor_widget_rects[editor_widget_count + 1] = {
    &editor_mode_buttons[0].rect, &editor_mode_buttons[1].rect, &editor_mode_buttons[2].rect,
    &editor_mode_buttons[3].rect, &editor_mode_buttons[4].rect, &editor_mode_buttons[5].rect,
    &editor_mode_buttons[6].rect, &editor_mode_buttons[7].rect, &editor_mode_buttons[8].rect,
    &editor_mode_buttons[9].rect, &editor_mode_buttons[10].rect, &editor_mode_buttons[11].rect,
    &editor_mode_buttons[12].rect, &editor_mode_buttons[13].rect, &editor_mode_buttons[14].rect,
    &editor_mode_buttons[15].rect, &editor_submode.rect, &editor_save_button.rect, &editor_zoom.rect,
    &editor_strength.rect, &editor_focus.rect, &editor_radius.rect, &editor_billboard_spacing.rect,
    &editor_billboard_height.rect, &editor_new_gradient.rect, &editor_copy_gradient.rect,
    &editor_segment_type.rect, &editor_granularity.rect, &editor_set_from_terrain.rect, &editor_flatten.rect,
    &editor_set_switch_point.rect, &editor_clear_switch_point.rect, &editor_tile.rect,
    &editor_show_collidable.rect, &editor_snap_to_gradient.rect, &editor_decal_spacing.rect,
    &editor_orientation.rect, &editor_hide_different.rect, &editor_level.rect, &editor_panel_background.rect,
    nullptr,
};

// These values repeat those in the records above, so a changed default must be changed in both
// places. Rectangles and slider limits are left as they are.
void editor_widgets_reset()
{
    editor_submode.current = 0;
    editor_zoom.value = 1;
    editor_strength.value = 3;
    editor_focus.value = 0.5;
    editor_radius.value = 64;
    editor_billboard_spacing.value = 1;
    editor_billboard_height.value = 0;
    editor_segment_type.current = 0;
    editor_granularity.value = 0;
    editor_tile.value = 0;
    editor_show_collidable.current = 0;
    editor_decal_spacing.value = 0.75;
    editor_orientation.current = 2;
    editor_hide_different.current = 0;
    editor_level.current = 2;
}

// ---------------------------------------------------------------------------
// View mapping
// ---------------------------------------------------------------------------

namespace {

// Without terrain the side is zero, and every pixel then maps to the view centre.
float side_length()
{
    const terrain* t = editor_state.terrain;
    return t ? t->field_size : 0.0f;
}

// A height of at least 1 keeps the divisions below defined when the window has no height.
int view_height()
{
    return std::max(1, int(editor_view.height));
}

} // namespace

float editor_zoom_factor()
{
    return std::exp2(float(editor_zoom.value));
}

// The side of the field fills the window's height at factor 1. A field of 1024 at zoom 1 in a
// window 512 pixels high gives 1024 / (2 * 512), or one ground unit per pixel.
float editor_pixel_size()
{
    return side_length() / (editor_zoom_factor() * float(view_height()));
}

// A marker is one hundredth of the visible height but at least one ground unit: a field of 1024
// gives 5.12 at zoom 1, while at zoom 8 the 0.04 is raised to 1.
float editor_marker_unit()
{
    return std::max(1.0f, 0.01f * side_length() / editor_zoom_factor());
}

// Both axes are divided by the height, so ground keeps its proportions and a wider window simply
// shows more of x. The middle pixel maps to view_x and view_z.
void editor_screen_to_world(int px, int py, float* x, float* z)
{
    float scale = side_length() / editor_zoom_factor();
    float h = float(view_height());
    *x = editor_state.view_x + float(px - editor_view.width / 2) / h * scale;
    *z = editor_state.view_z + float(py - editor_view.height / 2) / h * scale;
}

void editor_cursor_world(float* x, float* z)
{
    editor_screen_to_world(editor_view.cursor_x, editor_view.cursor_y, x, z);
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

namespace {

// Collects the panel from top to bottom: each entry first moves the pen down a row, then records
// its place in layer units. The items array belongs to the caller and must have room for
// editor_panel_item_limit entries.
struct panel_builder {
    editor_panel_item* items;
    int count;
    menu_pen pen;
    menu_scale scale;

    editor_panel_item* next(int kind, int widget)
    {
        // The pen moves even when the list is full, so the rectangles of later widgets still land
        // on their own rows.
        pen.y -= panel_row_step;
        if (count >= editor_panel_item_limit)
            return nullptr;
        editor_panel_item* it = &items[count++];
        it->kind = kind;
        it->widget = widget;
        it->x = pen.x;
        it->y = pen.y;
        it->text[0] = 0;
        return it;
    }
    void widget(int number, widget_rect* rect, slider_widget* slider = nullptr)
    {
        // The result may be null and is not needed here: the rectangle is set whether or not an
        // item was recorded.
        next(panel_widget, number);
        *rect = menu_row_rect(&pen, &scale, panel_width);
        if (slider) {
            // The bar fills the right half of the row, after a gap of menu_bw. Its ends are stored
            // in pixels, like the hit rectangle.
            slider->bar_x0 = int32_t((pen.x + panel_width * panel_split + menu_bw) * scale.x);
            slider->bar_x1 = int32_t((pen.x + panel_width) * scale.x);
        }
    }
    void slider(int number, slider_widget* s) { widget(number, &s->rect, s); }
    // The format is argument 2 because the hidden object pointer counts as the first. Text too
    // long for the item is cut off.
    void info(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        editor_panel_item* it = next(panel_info, -1);
        if (!it)
            return;
        va_list args;
        va_start(args, format);
        vsnprintf(it->text, sizeof it->text, format, args);
        va_end(args);
    }
};

// Plain and flagged mentions of the gate in the lap sequences.
const char* switch_point_text(int gate)
{
    int plain = 0, marked = 0;
    int length = first_lap_length + normal_lap_length;
    // Both lap sequences lie one after the other and are scanned as one. A missing sequence leaves
    // both counts at zero, which reads as not referenced.
    for (int k = 0; gate_sequence && k < length && k < gate_sequence_limit * 2; k++) {
        plain += gate_sequence[k] == gate;
        marked += gate_sequence[k] == gate + gate_flag;
    }
    // The mixed case must be tested first, since either of the single tests below would also
    // accept it.
    if (plain && marked)
        return "Switch Point: Mixed";
    if (marked)
        return "Switch Point: No";
    if (plain)
        return "Switch Point: Yes";
    return "Gate not referenced";
}

} // namespace

int editor_tile_preview_index()
{
    return std::clamp(int(editor_tile.value), 0, 255);
}

// Fills items, sets the hit rectangles of the current mode and returns the number of items. The
// rectangles depend on the mode and the window's height, so they are right only once this has run
// after either changes.
int editor_panel_layout(editor_panel_item* items)
{
    editor_state_record& e = editor_state;
    const int mode = e.mode;
    panel_builder b;
    b.items = items;
    b.count = 0;
    b.pen = {0.5f, 0.0f};
    float unit = float(view_height()) / panel_rows;
    // The pen counts down from zero while pixels grow downwards, hence the negative y scale: the
    // first row at -1.5 lies 11.25 pixels down when a unit is 7.5.
    b.scale = {unit, -unit};
    float s = editor_pixel_size();

    // Widgets of other modes cannot be hit.
    for (int k = 0; k < editor_widget_count; k++)
        *const_cast<widget_rect*>(editor_widget_rects[k]) = {-1, -1, -1, -1};
    // This must follow the loop, which also clears the background's rectangle.
    editor_panel_background.rect = {0, 0, int32_t(panel_width * unit), int32_t(panel_rows * unit)};

    for (int k = 0; k < editor_mode_count; k++)
        b.widget(k, &editor_mode_buttons[k].rect);
    b.widget(ew_submode, &editor_submode.rect);
    b.widget(ew_save, &editor_save_button.rect);
    b.slider(ew_zoom, &editor_zoom);
    b.slider(ew_strength, &editor_strength);
    b.slider(ew_focus, &editor_focus);
    b.slider(ew_radius, &editor_radius);
    // The bracketed number is the radius times the focus: 64 pixels at one unit per pixel with a
    // focus of 0.5 shows 64.00 (32.00).
    b.info("Actual Radius: %.2f (%.2f)", editor_radius.value * s, editor_radius.value * editor_focus.value * s);
    b.info("Actual Strength: %.3f", std::exp2(editor_strength.value));

    switch (mode) {
    case mode_billboards: {
        b.slider(ew_billboard_spacing, &editor_billboard_spacing);
        b.slider(ew_billboard_height, &editor_billboard_height);
        const char* name = nullptr;
        int row = e.selected_billboard;
        // The selection may lie outside the rows that came from the file, and then the name stays
        // null and "[none]" is shown.
        if (row >= first_file_billboard && row < billboard_list.count)
            name = texture_name(grow_array_at<billboard>(&billboard_list, row)->texture);
        b.info("%s", name && *name ? name : "[none]");
        break;
    }
    case mode_gradient_placement: {
        b.widget(ew_new_gradient, &editor_new_gradient.rect);
        b.widget(ew_copy_gradient, &editor_copy_gradient.rect);
        if (const gradient* g = editor_selected_gradient())
            b.info("Length: %.2f", double(gradient_length(g)));
        break;
    }
    case mode_gradient_edit: {
        b.widget(ew_segment_type, &editor_segment_type.rect);
        b.slider(ew_granularity, &editor_granularity);
        b.pen.y -= 3.0f;
        b.widget(ew_set_from_terrain, &editor_set_from_terrain.rect);
        b.widget(ew_flatten, &editor_flatten.rect);
        const gradient* g = editor_selected_gradient();
        int k = e.selected_point;
        // No point may be selected, or the index may be past the end of the gradient now selected;
        // the two lines are then left out.
        if (g && k >= 0 && k < gradient_point_count(g)) {
            b.info("Slope: %.3f", double(gradient_type(g, k) == 1 ? gradient_slope(k) : gradient_slope(k + 1)));
            b.info("Height: %.2f", double(gradient_point_height(g, k)));
        }
        break;
    }
    case mode_timing_gate:
        b.info("%s", switch_point_text(e.selected_gate));
        b.widget(ew_set_switch_point, &editor_set_switch_point.rect);
        b.widget(ew_clear_switch_point, &editor_clear_switch_point.rect);
        break;
    case mode_tilemap_edit:
        b.slider(ew_tile, &editor_tile);
        // The preview takes its slot directly instead of through next, because it must not move
        // down by a normal row, and its widget field holds a tile index rather than a widget
        // number.
        if (b.count < editor_panel_item_limit) {
            // The preview sits half a unit in, below the slider.
            editor_panel_item* it = &items[b.count++];
            it->kind = panel_preview;
            it->widget = editor_tile_preview_index();
            it->x = b.pen.x + 0.5f;
            it->y = b.pen.y - 4.5f;
            it->text[0] = 0;
        }
        // The room is taken even if the preview found no slot, so the lines below keep their
        // place.
        b.pen.y -= 4.5f;
        break;
    case mode_statues:
        b.widget(ew_show_collidable, &editor_show_collidable.rect);
        b.widget(ew_snap_to_gradient, &editor_snap_to_gradient.rect);
        break;
    case mode_decals:
        b.slider(ew_decal_spacing, &editor_decal_spacing);
        b.widget(ew_orientation, &editor_orientation.rect);
        b.widget(ew_hide_different, &editor_hide_different.rect);
        b.widget(ew_level, &editor_level.rect);
        break;
    default:
        break;
    }

    float cx, cz;
    editor_cursor_world(&cx, &cz);
    const terrain* t = e.terrain;
    // Without height data the cursor line shows a height of zero.
    float cy = t && t->heights ? terrain_height_at(t, cx, cz) : 0.0f;
    b.info("%.2f %.2f %.2f", double(cx), double(cy), double(cz));
    b.info("%s", e.status ? e.status : "");
    return b.count;
}
