// Track editor: the editor view, its tools and the terrain-shaping vehicle.
// What other subsystems may use of it is declared here.
#pragma once

#include "platform/platform.h"
#include "ui/ui.h"

#include <cstdint>

struct terrain;
struct stream;

// ---------------------------------------------------------------------------
// Editor state: set up at each track load with --editor, released with the
// track
// ---------------------------------------------------------------------------

constexpr int editor_undo_levels = 8;

// The current tool. The mode buttons carry these names.
enum editor_mode : int32_t {
    mode_raise = 0,
    mode_lower = 1,
    mode_smooth = 2,
    mode_smudge = 3,
    mode_snap = 4,
    mode_linear_paint = 5,
    mode_linear_add = 6,
    mode_radial_paint = 7,
    mode_radial_add = 8,
    mode_gradient_placement = 9,
    mode_gradient_edit = 10,
    mode_timing_gate = 11,
    mode_billboards = 12,
    mode_statues = 13,
    mode_tilemap_edit = 14,
    mode_decals = 15,
    editor_mode_count = 16,
};

// One snapshot of the terrain the undo step restores.
struct undo_entry {
    uint8_t* shading; // N*N*3
    uint8_t* normals; // N*N*3, null when the terrain keeps no normal map
    float* heights;   // N*N
};

// A height profile laid along a straight line on the ground: distance 0 at
// the start, the profile's points in strictly increasing distance, one
// segment type byte per point (1 = the segment to the next point is a
// curve, else straight).
struct gradient {
    float x0, z0; // start
    float x1, z1; // end
    grow_array points; // (distance, height) float pairs
    grow_array types;  // uint8 per point
};

// Ends closer than this count as one point: a gradient keeps its last length
// of at least this much, so nothing divides by a zero length.
constexpr float gradient_min_length = 1.0f / 1024.0f;

struct editor_state_record {
    int32_t hover_widget;     // editor widget under the cursor, -1 none
    char status_buffer[112];  // text of the formatted status lines
    int32_t hover_mouse_x, hover_mouse_y; // cursor at the last hover computation
    tovl_window* window;
    struct terrain* terrain;
    float* work_heights; // N*N, the heights as of the last commit
    int32_t dirty;       // a height tool changed the terrain since the last commit
    float view_x, view_z; // centre of the overhead view
    int32_t left_button;  // 0 up, 1 held over the terrain, 0x10000 + widget when held on a widget
    int32_t right_button; // 1 while the pan drag is held
    int32_t tool_ticks;   // ticks since the left press
    float drag_anchor_x, drag_anchor_y; // cursor at the last pan step
    float ref_x, ref_z;  // brush reference point, (-1, -1) = none
    int32_t mode;        // an editor_mode
    int32_t selected_gate;
    int32_t drag_handle; // 0 nothing, 1 start or point, 2 end
    float smudge_x, smudge_z;
    grow_array gradients; // gradient records
    int32_t selected_point;
    int32_t selected_gradient;
    int32_t selected_billboard;
    int32_t added_billboard;
    int32_t selected_statue;
    int32_t selected_decal;
    grow_array decal_selection; // int32 decal indices
    undo_entry undo[editor_undo_levels];
    int32_t undo_next;  // slot the next commit fills
    int32_t undo_count; // valid entries, 0..8
    const char* status; // the editor's status line
};

extern editor_state_record editor_state;

// What the editor sees of the window: the drawable size and the cursor, in
// cursor pixels (origin top-left). The main loop fills it before handing
// the editor keys and ticks and before drawing.
struct editor_view_record {
    int32_t width, height;
    int32_t cursor_x, cursor_y;
};
extern editor_view_record editor_view;

// Sets the editor up for the freshly loaded terrain: view at the field's
// centre, nothing selected, the undo ring allocated, the loaded terrain its
// first snapshot, and the gradients read from the track's edinfo file.
void editor_init(tovl_window* window, terrain* t);

// Releases what editor_init allocated.
void editor_free();

// Takes the terrain as it is now as the newest undo snapshot (status "OK").
void editor_commit();

// Steps back to the snapshot before the newest; "No more undo levels!" when
// there is none.
void editor_undo();

// Writes the track back into its folder in the per-user folder (made first):
// billboards, timing gates, the terrain files, statues and edinfo. "Saved!"
// and the unsaved bit cleared when every file was written; otherwise the
// status names the files that were not and the unsaved bit stays.
void editor_save();

// The plain path of the track's folder in the per-user folder, made when
// missing (the caller frees it); null without a usable track name.
char* editor_user_track_folder();

// Writes the loaded track as a scene for the POV-Ray renderer: track.pov
// (the statue models as mesh2 declarations, a union of the statues, one of
// the billboards as calls of macros named after their pictures, and the
// ground as a height field) and its height picture track_ground.png, both in
// the track's folder in the per-user folder. Sets the status: "Pov!" when
// both were written whole, else what went wrong.
void editor_export_pov();
// Writes a file name as a scene identifier: folder and extension dropped,
// '_' for every character that is not a letter or digit, and one '_' in
// front, so it is never a word of the scene language. 1 when written.
int pov_write_identifier(stream* s, const char* name);

// ---------------------------------------------------------------------------
// The terrain-shaping vehicle in the editor
// ---------------------------------------------------------------------------

struct vehicle;

// 'v': puts a vehicle down at the view's centre facing up the screen, or,
// when one is out, takes it away and commits its work.
void editor_vehicle_toggle();
// Takes the vehicle away without a commit (track unload).
void editor_vehicle_remove();
// 1 while a vehicle is out.
int editor_vehicle_out();
const vehicle* editor_vehicle();
// While a vehicle is out: the arrow keys (presses and releases) drive it,
// 'b' steps the blade mode, 'a' and 'z' raise and lower the blade. 1 when
// the event was used.
int editor_vehicle_key(tovl_event_code code, int value);
// One physics step of the vehicle and its blade; the view follows it.
void editor_vehicle_tick();

// Writes the gradient list to the track's edinfo; 1 when written.
int editor_save_edinfo();
// The gradient lines of an edinfo file, to a stream; 1 when every line was written.
int editor_write_edinfo(stream* s);
// Replaces the gradient list with the one read from an edinfo stream.
// Gradients with fewer than two points, distances that do not increase,
// ends closer than gradient_min_length or numbers that are not finite are
// dropped with a console line. The count of gradients kept.
int editor_read_edinfo(stream* s);

// Empties the gradient list (their arrays freed).
void editor_gradients_clear();

// ---------------------------------------------------------------------------
// Panel widgets
// ---------------------------------------------------------------------------

constexpr int editor_widget_count = 40;
enum editor_widget_id : int32_t {
    ew_mode_first = 0, // 0..15: the mode buttons
    ew_submode = 16,
    ew_save = 17,
    ew_zoom = 18,
    ew_strength = 19,
    ew_focus = 20,
    ew_radius = 21,
    ew_billboard_spacing = 22,
    ew_billboard_height = 23,
    ew_new_gradient = 24,
    ew_copy_gradient = 25,
    ew_segment_type = 26,
    ew_granularity = 27,
    ew_set_from_terrain = 28,
    ew_flatten = 29,
    ew_set_switch_point = 30,
    ew_clear_switch_point = 31,
    ew_tile = 32,
    ew_show_collidable = 33,
    ew_snap_to_gradient = 34,
    ew_decal_spacing = 35,
    ew_orientation = 36,
    ew_hide_different = 37,
    ew_level = 38,
    ew_panel_background = 39,
};

extern button_widget editor_mode_buttons[editor_mode_count];
extern choice_widget editor_submode;
extern button_widget editor_save_button;
extern slider_widget editor_zoom, editor_strength, editor_focus, editor_radius;
extern slider_widget editor_billboard_spacing, editor_billboard_height;
extern button_widget editor_new_gradient, editor_copy_gradient;
extern choice_widget editor_segment_type;
extern slider_widget editor_granularity;
extern button_widget editor_set_from_terrain, editor_flatten;
extern button_widget editor_set_switch_point, editor_clear_switch_point;
extern slider_widget editor_tile;
extern choice_widget editor_show_collidable;
extern button_widget editor_snap_to_gradient;
extern slider_widget editor_decal_spacing;
extern choice_widget editor_orientation, editor_hide_different, editor_level;
extern button_widget editor_panel_background;

// The rectangle of each widget by number, null-terminated: the hit list.
extern const widget_rect* const editor_widget_rects[editor_widget_count + 1];

// Puts every panel value back to its default (the values otherwise live
// for the whole run).
void editor_widgets_reset();

// ---------------------------------------------------------------------------
// The panel layout: what the panel shows in the current mode, where, and
// the rectangles it gives the widgets. Drawing reads it.
// ---------------------------------------------------------------------------

enum editor_panel_kind : int32_t {
    panel_widget = 0,  // widget `widget`
    panel_info = 1,    // an info box with `text`
    panel_preview = 2, // the 4 x 4 tile preview of tile `widget`
};

struct editor_panel_item {
    int32_t kind;
    int32_t widget;    // widget number, or the tile index of a preview
    float x, y;        // pen in panel units from the top-left, y upwards (negative)
    char text[112];
};

constexpr int editor_panel_item_limit = 48;

// Lays the panel out for the current state and view: fills items (at most
// editor_panel_item_limit; returns the count), stores every widget's
// rectangle (the empty rectangle for those not shown) and the sliders' bar
// ends.
int editor_panel_layout(editor_panel_item* items);
// The tile the Tilemap Edit preview shows: the Tile value cut toward zero,
// clamped to 0..255.
int editor_tile_preview_index();

// ---------------------------------------------------------------------------
// View mapping
// ---------------------------------------------------------------------------

// 2^Zoom.
float editor_zoom_factor();
// World units per cursor pixel.
float editor_pixel_size();
// The marker unit: a hundredth of the height the window shows, at least 1.
float editor_marker_unit();
// The world point under a cursor pixel.
void editor_screen_to_world(int px, int py, float* x, float* z);
// The world point under the cursor.
void editor_cursor_world(float* x, float* z);

// ---------------------------------------------------------------------------
// Gradients
// ---------------------------------------------------------------------------

gradient* editor_gradient(int index); // null outside the list
gradient* editor_selected_gradient(); // null when none is selected
int gradient_point_count(const gradient* g);
float gradient_distance(const gradient* g, int k);
float gradient_point_height(const gradient* g, int k);
int gradient_type(const gradient* g, int k);
float gradient_length(const gradient* g);

// Height functions over the selected gradient; 0 without one.
float gradient_slope(int i);
float gradient_curve(int i, float t);
float gradient_height(float distance);
float linear_gradient_height(float x, float z);
float radial_gradient_height(float x, float z);

void gradient_new();
void gradient_flatten();
void gradient_copy();
void gradient_set_from_terrain();
void gradient_segment_type_changed();
void gradient_pick();
void gradient_edit_point();
// The left press, a tick of the held button and the release in the
// Gradient Placement mode; a tick in the Gradient Edit mode.
void gradient_placement_press();
void gradient_placement_drag();
void gradient_placement_release();
void gradient_edit_drag();
// 1 when the gradient's profile has at most two points, all at height 0.
int gradient_is_flat(const gradient* g);

// ---------------------------------------------------------------------------
// Height brushes
// ---------------------------------------------------------------------------

// One step of Raise, Lower, Smooth, Smudge or a gradient brush at the cursor.
void editor_brush_step();
// Where a stroke step to (wx, wz) starts: the reference point when one is
// set, else the point itself; the point becomes the reference.
void editor_stroke_start(float wx, float wz, float* ax, float* az);
// The distance from (px, pz) to the segment a-b (to a when they meet).
float editor_segment_distance(float px, float pz, float ax, float az, float bx, float bz);
// One step of Snap at the cursor.
void editor_snap_step();
// The working copy's height on the coarse triangle mesh of the level.
float editor_coarse_height_at_cell(const terrain* t, int level, int i, int j);
float editor_coarse_height_at(const terrain* t, int level, float x, float z);

// ---------------------------------------------------------------------------
// Statues, billboards and timing gates
// ---------------------------------------------------------------------------

// The object marker unit: a hundredth of the field's side at the current
// zoom, at least 1. Objects are picked within half of it; a statue's turn
// handle lies four units before it.
float editor_object_unit();

// Statues mode: the press picks a statue (drag_handle 1 move, 2 turn); the
// drag moves or turns it; delete, duplicate at the cursor, interpolate the
// statues after the selected one towards the last, snap it to the selected
// gradient.
void editor_pick_statue();
void editor_statue_drag();
void editor_delete_statue();
void editor_duplicate_statue();
void editor_interpolate_statues();
void editor_snap_statue_to_gradient();

// Billboards mode: the press picks the next billboard under the cursor or
// lays a copy of the selected one; the drag lays a row of copies spaced by
// Spacing x width; delete never removes the roost rows; the Height slider
// sets the selected row's height above the ground.
void editor_billboard_press();
void editor_billboard_drag();
void editor_delete_billboard();
void editor_billboard_height_changed();

// Timing Gate mode: the press picks a gate's centre (1), its handle (2) or
// its front side (0); the drag moves the centre or sets direction and
// radius. Set (splits 1) or clear (0) the selected gate as a point where
// the AI riders' lines are split, in both laps.
void editor_gate_press();
void editor_gate_drag();
void editor_gate_switch_point(int splits);

// ---------------------------------------------------------------------------
// Decals and tiles
// ---------------------------------------------------------------------------

struct decal;

// Where a new decal laid from decal k enters the drawing order, by Level.
int editor_decal_insert_index(int k);
// Carries the selected decals along with the move, turn (and scale of
// their offsets) that took the current decal from before to after.
void editor_transform_decal(const decal& before, const decal& after, float scale);
// Lays a copy of the current decal (and of the selection) at the cursor, or
// with from_key one spacing step toward it; the copy becomes current.
void editor_place_decals(int from_key);
// Adds the decals under the cursor (within the larger of the pick radius
// and radius) to the selection, or with toggle takes selected ones out.
void editor_select_decals(int toggle, float radius);
// The Decals mode press (pick a centre to move, a handle to turn, else lay)
// and its drag.
void editor_decal_press();
void editor_decal_drag();
// Deletes the decals within radius of the cursor (0: the pick radius).
void editor_delete_decals(float radius);
// Draws the selection toward (scale below 1) or away from the current decal.
void editor_scale_decal_selection(float scale);
// The Decals mode's keys; 1 when used.
int editor_decal_key(tovl_event_code code);

// Sets the corners of tile-map cell (ti, tj) in mask to tile, when the tile
// table has an entry with the corners wanted.
void editor_tile_blend_corner(terrain* t, int ti, int tj, int tile, int mask);
// Paints the Tile (one of its variants at random) along the stroke a-b and
// blends the touching corners of the neighbours.
void editor_paint_tile(float ax, float az, float bx, float bz, float radius);
// One Tilemap Edit step: paints from the reference point to the cursor.
void editor_tilemap_step();

// ---------------------------------------------------------------------------
// Keys, mouse and tick
// ---------------------------------------------------------------------------

// An input event in view mode 2 (value 1 press, 0 release); 1 when used.
int editor_key(tovl_event_code code, int value);
// Once per tick in view mode 2.
void editor_tick();
// The hovered widget's action for the event.
void editor_widget_action(tovl_event_code code);

// ---------------------------------------------------------------------------
// Drawing (view mode 2)
// ---------------------------------------------------------------------------

void editor_draw();
// Deletes the GL objects the editor's drawing made for the loaded track (the
// tile preview's texture); called when the editor is released.
void editor_draw_release();
// A flat ring on the ground (y = 0) of 64 segments, width wide.
void editor_draw_ring_at(float x, float z, float radius, float width);
// Rings at (0, 0) and (0, -length) joined by a bar with an arrow head, in
// the caller's frame.
void editor_draw_marker_arrow(float radius, float length, float width);
