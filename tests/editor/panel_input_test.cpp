// The panel layout (rectangles and texts) and the editor's keys, mouse and
// view mapping, without drawing.

#include "editor_fixture.h"

#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace editor_test;

// A terrain record with only its size: enough for the view mapping.
struct sized_terrain {
    // Owned by this struct: allocated in the constructor and freed in the destructor. A copy would
    // free the same record twice, so keep it a plain local.
    terrain* t;
    sized_terrain(int n, float spacing)
    {
        // Zeroed memory, so a field that neither terrain_reset nor terrain_set_size writes reads
        // as zero or null.
        t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
        terrain_reset(t);
        terrain_set_size(t, n, spacing);
    }
    ~sized_terrain() { free(t); }
};

// Both axes are scaled by the window height, so pixels stay square: a point lies at view + (pixel
// - half size) / height * 2048. Pixel 0 of 1920 gives x = 1024 - 1820.4 = -796.4, which shows that
// points off the field are not clamped.
TEST(EditorView, PixelsToTheGroundAtFullHdAndZoomZero)
{
    sized_terrain s(10, 1.0f); // 2048 feet a side
    editor_state.terrain = s.t;
    editor_state.view_x = 1024;
    editor_state.view_z = 1000;
    editor_zoom.value = 0;
    struct {
        int width, height, px, py;
        float x, z;
    } cases[] = {
        {1920, 1080, 960, 540, 1024, 1000}, // the centre is the view point
        {1920, 1080, 0, 0, 1024 - 960.0f / 1080 * 2048, 1000 - 540.0f / 1080 * 2048},
        {1920, 1080, 960, 1080, 1024, 1000 + 1024},
        {1920, 1080, 1500, 540, 1024 + 540.0f / 1080 * 2048, 1000},
        // Odd sizes: the halves are cut, so pixel (960, 540) is still the centre.
        {1921, 1081, 960, 540, 1024, 1000},
        {1921, 1081, 961, 541, 1024 + 2048.0f / 1081, 1000 + 2048.0f / 1081},
    };
    for (const auto& c : cases) {
        editor_view = {c.width, c.height, 0, 0};
        float x, z;
        editor_screen_to_world(c.px, c.py, &x, &z);
        EXPECT_NEAR(x, c.x, 1e-3f) << c.width << "x" << c.height << " " << c.px << "," << c.py;
        EXPECT_NEAR(z, c.z, 1e-3f) << c.width << "x" << c.height << " " << c.px << "," << c.py;
    }
    editor_view = {1920, 1080, 0, 0};
    EXPECT_FLOAT_EQ(editor_pixel_size(), 2048.0f / 1080);
    // At zoom 0 the unit is a hundredth of the 2048 feet shown.
    EXPECT_FLOAT_EQ(editor_marker_unit(), 20.48f);
    editor_zoom.value = 8;
    // Eight zoom steps halve the view eight times, 2048 / 256 = 8 feet. A hundredth of that would
    // be 0.08, so the expected 1.0 is the unit's lower limit.
    EXPECT_FLOAT_EQ(editor_marker_unit(), 1.0f);
    EXPECT_FLOAT_EQ(editor_pixel_size() * 1080, 8.0f); // the window shows 8 feet
    // The terrain record is freed when s goes out of scope, so the global must let go of it first
    // or it would dangle into later tests.
    editor_state.terrain = nullptr;
}

// The widgets that have a rectangle after the layout.
std::set<int> shown_widgets()
{
    // Reads the rectangles as the last layout left them, so a layout has to run before the call. A
    // rectangle of zero or negative width counts as hidden.
    std::set<int> shown;
    for (int k = 0; k < editor_widget_count; k++)
        if (editor_widget_rects[k]->x1 > editor_widget_rects[k]->x0)
            shown.insert(k);
    return shown;
}

// Runs a layout and keeps the info lines in panel order. The layout also places the widget
// rectangles, and some tests call this only for that effect and drop the result.
std::vector<std::string> panel_texts()
{
    editor_panel_item items[editor_panel_item_limit];
    int n = editor_panel_layout(items);
    std::vector<std::string> texts;
    for (int i = 0; i < n; i++)
        if (items[i].kind == panel_info)
            texts.push_back(items[i].text);
    return texts;
}

TEST(EditorPanel, EachModeShowsItsOwnWidgets)
{
    ground g;
    set_up_editor(g);
    std::set<int> always;
    for (int k = 0; k <= ew_radius; k++)
        always.insert(k);
    // The background is added by hand because the loop above stops at ew_radius.
    always.insert(ew_panel_background);
    struct {
        int mode;
        std::vector<int> own;
    } cases[] = {
        {mode_raise, {}},
        {mode_snap, {}},
        {mode_billboards, {ew_billboard_spacing, ew_billboard_height}},
        {mode_gradient_placement, {ew_new_gradient, ew_copy_gradient}},
        {mode_gradient_edit, {ew_segment_type, ew_granularity, ew_set_from_terrain, ew_flatten}},
        {mode_timing_gate, {ew_set_switch_point, ew_clear_switch_point}},
        {mode_tilemap_edit, {ew_tile}},
        {mode_statues, {ew_show_collidable, ew_snap_to_gradient}},
        {mode_decals, {ew_decal_spacing, ew_orientation, ew_hide_different, ew_level}},
    };
    for (const auto& c : cases) {
        editor_state.mode = c.mode;
        panel_texts();
        // Comparing whole sets catches a widget that should be hidden as well as one that fails to
        // appear.
        std::set<int> expected = always;
        expected.insert(c.own.begin(), c.own.end());
        EXPECT_EQ(shown_widgets(), expected) << "mode " << c.mode;
        for (int k = 0; k < editor_widget_count; k++)
            if (!expected.count(k)) {
                // Hidden widgets are parked at x0 = -1. Since the cases run in one editor, this
                // also proves that the layout withdraws what the previous mode had placed.
                EXPECT_EQ(editor_widget_rects[k]->x0, -1) << "mode " << c.mode << " widget " << k;
            }
    }
    editor_free();
}

TEST(EditorPanel, RowsStepDownTheLeftEdge)
{
    ground g;
    set_up_editor(g);
    editor_view = {1920, 1080, 0, 0};
    panel_texts();
    // 1080 / 64 pixels a unit; the first row is 1.5 units down, 20 wide.
    const float unit = 1080.0f / 64;
    // Edges are cut to whole pixels. A unit is 16.875 pixels, so 0.5 units become 8 (from 8.4) and
    // 20.5 units become 345 (from 345.9).
    EXPECT_EQ(editor_mode_buttons[0].rect.x0, int(0.5f * unit));
    EXPECT_EQ(editor_mode_buttons[0].rect.x1, int(20.5f * unit));
    EXPECT_EQ(editor_mode_buttons[0].rect.y0, int(0.5f * unit));
    EXPECT_EQ(editor_mode_buttons[0].rect.y1, int(1.5f * unit));
    // Rows are 1.5 units apart: the first ends at 1.5 units, the second at 3.0, which is pixel 50.
    EXPECT_EQ(editor_mode_buttons[1].rect.y1, int(3.0f * unit));
    EXPECT_EQ(editor_panel_background.rect.x1, int(20 * unit));
    EXPECT_EQ(editor_panel_background.rect.y1, 1080);
    editor_free();
}

TEST(EditorPanel, InfoLinesAndTheStatus)
{
    ground g;
    set_up_editor(g);
    // The bracketed figure in the radius line is radius times focus: 10 * 0.25 = 2.50.
    editor_radius.value = 10;
    editor_focus.value = 0.25;
    editor_state.status = "Saved!";
    cursor_to_world(150, 140);
    std::vector<std::string> texts = panel_texts();
    // An assertion rather than an expectation, because size() - 2 below is unsigned and would wrap
    // on a shorter list.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Actual Radius: 10.00 (2.50)");
    EXPECT_EQ(texts[1], "Actual Strength: 8.000");
    // The cursor's place on the ground as x, height, z. It comes just before the status, which
    // closes the panel.
    EXPECT_EQ(texts[texts.size() - 2], "150.00 0.00 140.00");
    EXPECT_EQ(texts.back(), "Saved!");

    editor_state.mode = mode_billboards;
    // The radius and strength lines hold indices 0 and 1, so a mode's own lines start at index 2.
    EXPECT_EQ(panel_texts()[2], "[none]");
    editor_state.mode = mode_gradient_placement;
    gradient_new();
    EXPECT_EQ(panel_texts()[2], "Length: 50.00");
    editor_state.mode = mode_gradient_edit;
    editor_state.selected_point = 1;
    EXPECT_EQ(panel_texts()[2], "Slope: 0.000");
    EXPECT_EQ(panel_texts()[3], "Height: 0.00");
    editor_free();
}

TEST(EditorPanel, SwitchPointLines)
{
    ground g;
    set_up_editor(g);
    editor_state.mode = mode_timing_gate;
    editor_state.selected_gate = 2;
    // An entry without gate_flag makes its gate a switch point, one with it does not. The first
    // case splits into laps {0, 2} and {gate_flag + 2, 1}: gate 2 is plain in one and flagged in
    // the other, hence Mixed.
    struct {
        std::vector<int> sequence;
        const char* text;
    } cases[] = {
        {{0, 2, gate_flag + 2, 1}, "Switch Point: Mixed"},
        {{0, gate_flag + 2, 1}, "Switch Point: No"},
        {{0, 2, 1}, "Switch Point: Yes"},
        {{0, 1, 3}, "Gate not referenced"},
        {{}, "Gate not referenced"},
    };
    // The globals are borrowed below to point into the case vectors, so the real values are kept
    // for the end of the test.
    int* saved = gate_sequence;
    int first = first_lap_length, normal = normal_lap_length;
    for (auto& c : cases) {
        // An empty vector's data() may be non-null, so the case without a sequence passes null
        // explicitly.
        gate_sequence = c.sequence.empty() ? nullptr : c.sequence.data();
        first_lap_length = int(c.sequence.size()) / 2;
        normal_lap_length = int(c.sequence.size()) - first_lap_length;
        EXPECT_EQ(panel_texts()[2], c.text);
    }
    // Put back before editor_free and before the case vectors die, so nothing is left holding a
    // pointer into their storage.
    gate_sequence = saved;
    first_lap_length = first;
    normal_lap_length = normal;
    editor_free();
}

TEST(EditorPanel, TilePreviewIsClamped)
{
    ground g;
    set_up_editor(g);
    editor_state.mode = mode_tilemap_edit;
    // The slider value is cut to a whole tile and held within 0 to 255: 7.9 gives 7, 300 gives 255
    // and -4 gives 0.
    for (auto [value, tile] : std::vector<std::pair<double, int>>{{300, 255}, {-4, 0}, {7.9, 7}, {0, 0}}) {
        editor_tile.value = value;
        editor_panel_item items[editor_panel_item_limit];
        int n = editor_panel_layout(items);
        auto preview = std::find_if(items, items + n, [](const editor_panel_item& it) { return it.kind == panel_preview; });
        // Stops the test here if there is no preview, since the next check would read past the
        // laid out items.
        ASSERT_NE(preview, items + n);
        // For a preview item the widget field carries the tile number, not a widget index.
        EXPECT_EQ(preview->widget, tile) << value;
    }
    editor_free();
}

TEST(EditorKeys, TabIsNeverTheEditors)
{
    ground g;
    set_up_editor(g);
    // A result of 0 hands the key on to the caller. Tab does so for both the press and the
    // release.
    EXPECT_EQ(editor_key(9, 1), 0);
    EXPECT_EQ(editor_key(9, 0), 0);
    editor_free();
}

TEST(EditorKeys, PressedKeysAreEchoed)
{
    ground g;
    set_up_editor(g);
    struct {
        tovl_event_code code;
        const char* status;
    } cases[] = {{'a', "Pressed 0x61 ('a')"}, {'Q', "Pressed 0x51 ('Q')"}, {' ', "Pressed 0x20 (' ')"},
        {1, "Pressed 0x01"}, {200, "Pressed 0xc8"}};
    // The character is quoted only for printable codes; 1 and 200 show the hex value alone.
    for (const auto& c : cases) {
        EXPECT_EQ(press(c.code), 0) << c.status; // no command: passed on
        EXPECT_STREQ(editor_state.status, c.status);
    }
    editor_free();
}

TEST(EditorKeys, ZoomAndStrengthKeys)
{
    ground g;
    set_up_editor(g);
    editor_zoom.value = 1;
    for (int k = 0; k < 20; k++)
        EXPECT_EQ(press('='), 1);
    EXPECT_DOUBLE_EQ(editor_zoom.value, 11);
    for (int k = 0; k < 40; k++)
        press('-');
    // Covering 1 to 11 in 20 presses takes at least half a unit a press, so 40 presses down would
    // overshoot the 14 units to -3: that is the lower stop.
    EXPECT_DOUBLE_EQ(editor_zoom.value, -3);
    for (int k = 0; k < 60; k++)
        press(']');
    EXPECT_DOUBLE_EQ(editor_strength.value, 5);
    press('[');
    EXPECT_DOUBLE_EQ(editor_strength.value, 4.75);
    editor_free();
}

TEST(EditorKeys, DigitsChooseModesAndCommit)
{
    ground g;
    set_up_editor(g);
    const int modes[9] = {mode_smooth, mode_snap, mode_linear_paint, mode_linear_add, mode_radial_paint,
        mode_radial_add, mode_gradient_placement, mode_gradient_edit, mode_timing_gate};
    for (int d = 0; d < 9; d++) {
        EXPECT_EQ(press(tovl_event_code('1' + d)), 1);
        EXPECT_EQ(editor_state.mode, modes[d]);
        // A command key leaves its own status, not the "Pressed" echo that other keys get.
        EXPECT_STREQ(editor_state.status, "OK");
    }
    editor_free();
}

TEST(EditorKeys, PanKeysMoveAQuarterOfTheView)
{
    ground g;
    set_up_editor(g);
    editor_zoom.value = 1;
    float x = editor_state.view_x, z = editor_state.view_z;
    EXPECT_EQ(press(menu_keys[mk_right]), 1);
    // At zoom 1 the view is 128 feet high, and a quarter of it is 32.
    EXPECT_FLOAT_EQ(editor_state.view_x, x + 32);
    press(menu_keys[mk_up]);
    // Up lowers z, because z grows down the screen.
    EXPECT_FLOAT_EQ(editor_state.view_z, z - 32);
    editor_free();
}

TEST(EditorMouse, APanelClickIsPassedOnAGroundClickIsNot)
{
    ground g;
    set_up_editor(g);
    // The Lower button, the second row.
    const widget_rect& r = editor_mode_buttons[mode_lower].rect;
    editor_view.cursor_x = (r.x0 + r.x1) / 2;
    editor_view.cursor_y = (r.y0 + r.y1) / 2;
    // The press is passed on with 0 even though it has already switched the mode.
    EXPECT_EQ(left(1), 0);
    EXPECT_EQ(editor_state.mode, mode_lower);
    // A press on a panel button is remembered as 0x10000 plus the button's index, which keeps it
    // apart from the plain 1 of a ground press below.
    EXPECT_EQ(editor_state.left_button, 0x10000 + mode_lower);
    EXPECT_EQ(left(0), 1);
    cursor_to_world(150, 150);
    EXPECT_EQ(left(1), 1);
    EXPECT_EQ(editor_state.left_button, 1);
    EXPECT_EQ(left(0), 1);
    editor_free();
}

TEST(EditorMouse, ArrowKeysOverASliderStepIt)
{
    ground g;
    set_up_editor(g);
    const widget_rect& r = editor_radius.rect;
    editor_view.cursor_x = (r.x0 + r.x1) / 2;
    editor_view.cursor_y = (r.y0 + r.y1) / 2;
    float x = editor_state.view_x;
    // The same key pans the view when the cursor is not on a slider, so the test also checks that
    // view_x stays put.
    EXPECT_EQ(press(menu_keys[mk_right]), 1);
    EXPECT_DOUBLE_EQ(editor_radius.value, 65);
    EXPECT_FLOAT_EQ(editor_state.view_x, x);
    editor_free();
}

TEST(EditorMouse, AStrokeReleasedOverThePanelStillCommits)
{
    ground g;
    set_up_editor(g);
    cursor_to_world(150, 150);
    left(1);
    ticks(1);
    EXPECT_EQ(editor_state.dirty, 1);
    editor_view.cursor_x = 10; // over the panel
    editor_view.cursor_y = 10;
    ticks(1);
    // The press began on the ground, so the release ends that stroke wherever the cursor is by
    // then, and the editor keeps the event.
    EXPECT_EQ(left(0), 1);
    EXPECT_EQ(editor_state.dirty, 0);
    EXPECT_EQ(editor_state.undo_count, 2);
    editor_free();
}

TEST(EditorMouse, TheRightButtonDragsTheGroundAlong)
{
    ground g;
    set_up_editor(g);
    editor_zoom.value = 1;
    editor_view.cursor_x = 150;
    editor_view.cursor_y = 150;
    float wx, wz;
    editor_cursor_world(&wx, &wz);
    // Only the press is sent here. The button stays down through the tick, and its release follows
    // after the checks.
    EXPECT_EQ(editor_key(menu_keys[mk_cursor_right], 1), 1);
    editor_view.cursor_x = 170;
    editor_view.cursor_y = 140;
    ticks(1);
    float x, z;
    editor_cursor_world(&x, &z);
    // The ground point first grabbed must still be under the cursor after it moved 20 pixels right
    // and 10 up, so the view has shifted the opposite way.
    EXPECT_FLOAT_EQ(x, wx);
    EXPECT_FLOAT_EQ(z, wz);
    editor_key(menu_keys[mk_cursor_right], 0);
    editor_free();
}

TEST(EditorMouse, DraggingASliderFollowsTheMouse)
{
    ground g;
    set_up_editor(g);
    const slider_widget& s = editor_focus;
    // One pixel inside the bar's start, so that the press lands on the bar and grabs it.
    editor_view.cursor_x = s.bar_x0 + 1;
    editor_view.cursor_y = (s.rect.y0 + s.rect.y1) / 2;
    left(1);
    editor_view.cursor_x = s.bar_x1 - 1;
    ticks(1);
    // The cursor stops a pixel short of the bar's end, so the test asks for more than 0.9 and not
    // for an exact value.
    EXPECT_GT(editor_focus.value, 0.9);
    left(0);
    editor_free();
}

} // namespace
