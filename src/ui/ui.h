// Front end: menus, widgets, the console and the HUD. The settings records
// live here, but for those a lower subsystem reads, which live in its
// header; the rest of the program reads their values directly.
#pragma once

#include "files/files.h"
#include "net/net.h"
#include "platform/platform.h"
#include "sim/sim.h"

#include <cstdint>

// The settings other subsystems read.
extern slider_widget setting_roost_density;           // "Roost Density", 0..1000
extern choice_widget setting_terrain_rendering_method; // "Terrain Rendering Method"
extern slider_widget setting_field_of_view;           // "Field Of View", degrees

// What the HUD shows, as the configuration, the command line and the console set it.
extern int draw_fps;          // frame-rate display
extern int draw_time;         // time display
extern int draw_ping;         // ping display (1)
extern int draw_render_stats; // the renderer's counts
extern float map_scale;       // HUD track map scale, 0.125..8 (1)

// ---------------------------------------------------------------------------
// The settings table: every user setting as its widget record
// ---------------------------------------------------------------------------

struct button_widget {
    const char* label;
    widget_rect rect;
};

struct text_field_widget {
    const char* label;
    int32_t max_length;
    char* text;     // max_length + 1 bytes, zero beyond the text
    int32_t caret;  // 0..length of the text
    int32_t insert; // 1 insert, anything else overwrite
    widget_rect rect;
};

// One key or axis binding of a control or command key. A binding has a key
// name, or else an axis name, or neither (unbound).
struct binding_setting {
    const char* label;
    const char* key_name;     // interned; null when bound to an axis or nothing
    tovl_event_code key_code; // resolved from the name at start-up
    const char* axis_name;    // interned; null when bound to a key or nothing
    tovl_axis* axis;          // null while not open
    float axis_low, axis_high; // calibrated range; high below 0 = negative direction
    widget_rect rect;
};

// Setting values kept by the widget setters.
int choice_set_by_name(choice_widget* choice, const char* text);
int slider_set_from_text(slider_widget* slider, const char* text);
void text_field_set(text_field_widget* field, const char* text);

// The current option's text, or "" for a choice whose index is outside its
// options (an empty run-time list).
const char* choice_text(const choice_widget* choice);
// Writes the local rider's description from the Bike Setup settings: five
// choices on line 1 split by '|', then the number and the name (the client's
// build_rider_info).
void write_rider_info(char* buffer, int size);

// Race settings (New Race screen).
extern choice_widget setting_track; // options: the tracks' display names, filled at start-up
extern choice_widget setting_record_demo;
extern choice_widget setting_robot_skill;
extern slider_widget setting_minutes;
extern slider_widget setting_laps;
constexpr int gate_setting_count = 40;
extern choice_widget setting_gate[gate_setting_count]; // "Gate 1".."Gate 40": rider slots 0..39

// Time trial and playback.
extern choice_widget setting_backing_up_aborts_attempt;
extern choice_widget setting_playback_mode;

// Graphics/Sound Setup screen.
extern choice_widget setting_video_mode; // options built by build_video_mode_list
extern choice_widget setting_rigid_third_person_camera;
extern slider_widget setting_first_person_height;
extern slider_widget setting_first_person_angle;
extern slider_widget setting_third_person_height;
extern slider_widget setting_third_person_distance;
extern slider_widget setting_volume;
extern slider_widget setting_competitor_volume;

// Advanced Graphics Setup screen.
extern slider_widget setting_ground_geometric_detail;
extern slider_widget setting_ground_texture_levels;
extern choice_widget setting_ground_texture_resolution;
extern choice_widget setting_enable_ground_mipmaps;
extern choice_widget setting_compress_textures;
extern choice_widget setting_use_shader_programs;
extern slider_widget setting_model_texture_detail;
extern choice_widget setting_enable_reflections;
extern choice_widget setting_use_framebuffer_objects; // no screen; read from old configurations

// Multiplayer screen.
extern text_field_widget setting_server;
extern const char* const default_server_name;

// Bike Setup screen.
extern choice_widget setting_bike;
extern text_field_widget setting_name;
extern text_field_widget setting_number;
extern choice_widget setting_riding_gear;    // options listed at start-up
extern choice_widget setting_helmet;         // options listed at start-up
extern choice_widget setting_bike_graphics;  // options listed for the chosen bike
extern choice_widget setting_wheel_graphics; // options listed at start-up
extern slider_widget setting_stability;
extern slider_widget setting_auto_clutch_rpms;
extern slider_widget setting_braking_torque_front;
extern slider_widget setting_braking_torque_rear;
extern slider_widget setting_max_dab_speed; // miles per hour
extern choice_widget setting_front_brake;
extern choice_widget setting_rear_brake;
extern choice_widget setting_stop_wheelies;
extern choice_widget setting_automatic_shifting;
extern choice_widget setting_dab_when_stopped;
extern choice_widget setting_sticky_sit_dab;
extern choice_widget setting_realign_after_fall;
extern choice_widget setting_reversed_steering;
extern choice_widget setting_lean_indicator;

// Suspension and Gearing screen.
extern slider_widget setting_fork_hs_compression;
extern slider_widget setting_fork_ls_compression;
extern slider_widget setting_fork_hs_rebound;
extern slider_widget setting_fork_ls_rebound;
extern slider_widget setting_fork_spring_rate;
extern slider_widget setting_fork_preload;
extern slider_widget setting_fork_oil_level;
extern slider_widget setting_shock_hs_compression;
extern slider_widget setting_shock_ls_compression;
extern slider_widget setting_shock_hs_rebound;
extern slider_widget setting_shock_ls_rebound;
extern slider_widget setting_shock_spring_rate;
extern slider_widget setting_shock_preload;
extern slider_widget setting_countershaft_sprocket; // teeth added to the stock sprocket
extern slider_widget setting_rear_sprocket;
extern slider_widget setting_rider_vertical_spring;
extern slider_widget setting_rider_vertical_damping;
extern slider_widget setting_rider_forward_spring;
extern slider_widget setting_rider_forward_damping;
extern slider_widget setting_rider_mass_distribution;

// Advanced Stability Setup screen (set together from Stability).
extern slider_widget setting_leveling;
extern slider_widget setting_roll_damping;
extern slider_widget setting_roll_limit_angle; // degrees
extern slider_widget setting_roll_limit_factor;
extern slider_widget setting_steering_damping;
extern slider_widget setting_steering_strength;
extern slider_widget setting_max_steering_force;
extern slider_widget setting_direct_steering;
extern slider_widget setting_slow_damping_speed;
extern slider_widget setting_slow_damping_factor;
extern slider_widget setting_landing_damping_falloff;
extern slider_widget setting_landing_damping_factor;
extern slider_widget setting_full_lock_speed;
extern slider_widget setting_restricted_lock_speed;
extern slider_widget setting_restricted_lock_angle; // degrees

// Every record above, in screen order, for lookup by display name.
enum setting_kind : int32_t { setting_kind_choice, setting_kind_slider, setting_kind_text };
struct setting_entry {
    setting_kind kind;
    void* record;
};
extern const setting_entry settings_table[];
extern const int settings_table_count;
const char* setting_label(const setting_entry* entry);
// The first record with exactly this display name, or null.
const setting_entry* setting_find(const char* label);

// The 20 key and axis bindings: the twelve controls, then the eight command
// keys, in the Customize Controls screen's order.
extern binding_setting binding_throttle, binding_front_brake, binding_rear_brake, binding_left, binding_right,
    binding_clutch, binding_upshift, binding_downshift, binding_sit_dab, binding_back_up, binding_lean_forward,
    binding_lean_backward;
extern binding_setting binding_pause, binding_step, binding_rewind, binding_skip, binding_previous_bike,
    binding_next_bike, binding_chat, binding_screenshot;
constexpr int binding_count = 20;
extern binding_setting* const binding_table[binding_count];

// Button records of the menu screens.
extern button_widget button_new_race, button_playback_race, button_points_series, button_time_trial,
    button_multiplayer, button_bike_setup, button_graphics_sound_setup, button_customize_controls, button_quit;
extern button_widget button_start;
// "Back to Main Menu" of New Race, Playback Race, Points Series, Time Trial,
// Bike Setup, Customize Controls, Graphics/Sound Setup and Multiplayer.
extern button_widget button_back_new_race, button_back_playback, button_back_series_list, button_back_time_trial,
    button_back_bike_setup, button_back_controls, button_back_graphics_sound, button_back_multiplayer;
extern button_widget button_choice_list_prev, button_choice_list_next, button_playback_prev, button_playback_next,
    button_series_prev, button_series_next;
extern button_widget button_cancel;
extern button_widget button_back_to_series_list, button_enter_next_event, button_practice_next_event,
    button_reset_points;
extern button_widget button_suspension_and_gearing, button_advanced_stability_setup;
extern button_widget button_back_from_suspension, button_back_from_stability; // "Back to Bike Setup Menu"
extern button_widget button_connect; // its label switches to "Disconnect" while connected
extern button_widget button_request_restart;
extern button_widget button_advanced_graphics_setup, button_switch_video_mode, button_back_from_advanced_graphics;
constexpr int graphics_preset_count = 4;
extern button_widget button_graphics_preset[graphics_preset_count]; // "Use Compatibility Settings" ..
constexpr int console_line_max = 119;
extern text_field_widget console_line; // "> "

// The graphics presets: four columns (Compatibility, High FPS, Normal, High
// Detail) over twelve settings, sliders by value and choices by index.
constexpr int graphics_preset_rows = 12;
struct graphics_preset_row {
    slider_widget* slider; // exactly one of slider and choice is set
    choice_widget* choice;
    double value[graphics_preset_count];
};
extern const graphics_preset_row graphics_preset[graphics_preset_rows];
extern const char* const graphics_preset_names[graphics_preset_count]; // "Compatibility", ..
// Writes column `preset` into its twelve settings; other columns are ignored.
void apply_graphics_preset(int preset);
// The column every one of the twelve settings equals, or -1 (custom).
int current_graphics_preset();
// "Current Settings: " and the column's name, or "Custom".
const char* current_settings_text();

// The Bike Graphics texture prefix of each Bike option.
extern const char* const bike_graphics_prefixes[];
extern const int bike_graphics_prefix_count;
// Fills Bike Graphics with the variants of Bike option `index` and selects
// the first; an index outside the options leaves it as it is.
void list_bike_graphics(int index);
// Fills Riding Gear, Helmet, Bike Graphics (for the current Bike) and Wheel
// Graphics from the picture files found, each with "default" first.
void list_appearance_variants();
// The texture file behind an appearance choice's current option; null for
// "default" or for any other choice.
const char* appearance_texture_path(const choice_widget* choice);
// The texture file of the appearance choice's option with that name (a
// name another player sent); null for "default" and for a name the local
// list does not hold, so only files the local lists offer are ever opened.
const char* appearance_path_named(const choice_widget* choice, const char* name);
// The same for the Bike Graphics variants of the bike model named.
const char* bike_graphics_path_named(const char* model, const char* name);

// The option bits Stop Wheelies gives the bike: No 0, Yes 3, Front Only 2.
extern const int stop_wheelies_values[3];

// Video modes: one (width, height) per Video Mode option; (0, 0) for
// "Default Fullscreen" and "Windowed".
struct video_mode_size {
    int32_t width, height;
};
extern video_mode_size* video_mode_sizes;
extern int32_t video_mode_index; // the option in force; 1 = windowed
extern video_mode_size windowed_size; // 640 x 480 until configured
void build_video_mode_list();
// The same from a given mode list (ended by an all-zero entry; null or empty
// leaves only "Default Fullscreen" and "Windowed"): modes of the first
// mode's depth, in list order.
void video_mode_list_from(const tovl_display_mode* modes);

// The Multiplayer screen's server history: 16 entries of up to 127 characters.
constexpr int server_history_count = 16;
constexpr int server_history_size = 128;
extern char server_history[server_history_count][server_history_size];

// ---------------------------------------------------------------------------
// The widget toolkit: an immediate-mode 2D layer in the centred 4:3 menu space
// ---------------------------------------------------------------------------

struct rgba {
    float r, g, b, a; // (-1, -1, -1, -1) = not set
};

// What the toolkit needs of the window each frame: the client size in
// pixels, the view's half width and half height at distance 1 (the
// projection in force), and the mouse in window pixels (origin top-left,
// y downwards). The main loop fills it before drawing and handing out keys.
struct menu_view_record {
    int width, height;
    float extent_x, extent_y;
    int mouse_x, mouse_y;
};
extern menu_view_record menu_view;

constexpr float menu_bw = 0.125f;         // border width, menu units
constexpr float menu_column_width = 15.0f; // titles and the left column of buttons

// The twelve event codes the menus compare keys with, in this order.
enum menu_key_index {
    mk_up, mk_down, mk_left, mk_right, mk_enter, mk_keypad_enter, mk_esc, mk_pause,
    mk_cursor_left, mk_cursor_right, mk_page_up, mk_page_down, menu_key_count
};
extern tovl_event_code menu_keys[menu_key_count];
extern const char* const menu_key_names[menu_key_count];
// Looks the twelve codes up by name (codes without a name stay as they were).
void menu_keys_resolve(tovl_window* window);
constexpr tovl_event_code menu_drag_code = 16; // mouse moved with the left button held

// Menu colours: (box, text) pairs.
struct menu_colour_pair {
    rgba box, text;
};
extern const menu_colour_pair colours_normal, colours_selected, colours_toggle_on, colours_toggle_off,
    colours_label, colours_action, colours_action_selected, colours_available, colours_not_available;
extern const rgba colour_backdrop;

// Layout.
struct menu_pen {
    float x, y; // menu units from the window's top-left, y upwards
};
struct menu_scale {
    float x, y; // menu units to mouse pixels; y = -x
};
void menu_begin(float rows_high, float x, float y, menu_pen* pen, menu_scale* scale);
void menu_end();
void menu_translate(menu_pen* pen, menu_scale* scale, float dx, float dy);
void menu_begin_lines(float lines);
// The one-row rectangle a widget of width w occupies at the pen.
widget_rect menu_row_rect(const menu_pen* pen, const menu_scale* scale, float w);

// Primitives.
void colour_unset(widget_rect* rect);
void colour_unset(rgba* colour);
void draw_filled_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
void draw_filled_rect_colour(const rgba* c, float x0, float y0, float x1, float y1);
void draw_box(const rgba* c, float x0, float y0, float x1, float y1);
void draw_text_box(const char* text, const rgba* text_colour, const rgba* box_colour, float width, float align);
// When set, every draw_text_box reports its text and the width it was given
// (before a longer text widens it), in the current modelview; the layout
// tests check through it that each text fits its box.
extern void (*text_box_observer)(const char* text, float width);

// Widgets: each stores its rectangle, then draws.
void draw_button(button_widget* b, int selected, const menu_pen* pen, const menu_scale* scale, float width, float align);
void draw_label(button_widget* b, const menu_pen* pen, const menu_scale* scale, float width, float align,
    const rgba* text_colour, const rgba* box_colour);
void draw_toggle(button_widget* b, int selected, const menu_pen* pen, const menu_scale* scale, float width,
    float align, int flags);
void draw_choice(choice_widget* c, int selected, const menu_pen* pen, const menu_scale* scale, float width,
    float align, float split);
void draw_slider(slider_widget* s, int selected, const menu_pen* pen, const menu_scale* scale, float width,
    float align, float split);
void draw_text_field(text_field_widget* f, int selected, const menu_pen* pen, const menu_scale* scale, float width,
    float align, float split);
void draw_text_caret(const text_field_widget* f, float r, float g, float b, int position);

// Input.
int widget_mouse_over(const widget_rect* rect);
int widget_under_mouse(const widget_rect* const* list);
int button_activated(const button_widget* b, tovl_event_code key);
int choice_handle_key(choice_widget* c, tovl_event_code key);
void slider_handle_key(slider_widget* s, tovl_event_code key);
void text_field_handle_key(text_field_widget* f, tovl_event_code key);
int menu_key_is(tovl_event_code key, menu_key_index which);

// The choice list (screen 2): long option lists picked 20 rows a page.
constexpr int choice_list_rows = 20;
struct choice_list_record {
    choice_widget* target;
    void (*callback)(int index);
    int32_t page;
    const char* title;
    int32_t return_screen; // -1 at first
    button_widget rows[choice_list_rows];
};
extern choice_list_record choice_list;
void choice_list_open(choice_widget* c, const char* title, void (*callback)(int index));
void choice_set_index(int index);
void choice_list_set_page(int page);
void draw_choice_list();
void choice_list_menu_key(tovl_event_code key);

// ---------------------------------------------------------------------------
// Menu screens and their keys
// ---------------------------------------------------------------------------

// The open screen: -1 none (the race runs), 0 Main Menu, 1 New Race, 2 choice
// list, 3 Playback Race, 4 Points Series list, 5 series event, 6 Time Trial,
// 7 Bike Setup, 8 Suspension and Gearing, 9 Advanced Stability Setup,
// 10 Customize Controls, 11 Graphics/Sound Setup, 12 Advanced Graphics
// Setup, 13 Multiplayer, 16 console, 18 quit.
enum menu_screen_id {
    screen_none = -1, screen_main = 0, screen_new_race = 1, screen_choice_list = 2, screen_playback = 3,
    screen_series_list = 4, screen_series_event = 5, screen_time_trial = 6, screen_bike_setup = 7,
    screen_suspension = 8, screen_stability = 9, screen_controls = 10, screen_graphics_sound = 11,
    screen_advanced_graphics = 12, screen_multiplayer = 13, screen_console = 16, screen_quit = 18,
};
extern int32_t menu_screen;
extern int32_t menu_selection;
extern int32_t menu_screen_changed; // keys are ignored while set; the main loop clears it each frame

// Opens a screen at its first row.
void menu_open(int screen);
void draw_menu();
void draw_menu_background();
void menu_key(tovl_event_code key);
// The rectangles of the open screen's rows in row order, null-terminated
// (null for the quit screen and no menu): the main loop's hover test.
const widget_rect* const* menu_hover_list();
// The main loop's hover: the row under the mouse becomes the selection.
void menu_mouse_moved();

// Binding capture: the binding the next key or moved axis goes to.
extern binding_setting* binding_capture;
extern const char* const* capture_axis_names;
extern tovl_axis** capture_axes; // one per name, null where skipped
void watch_pots(binding_setting* binding);
// Completes a capture with a key press: the binding takes the key's code and
// name and loses any axis; the watched axes are released.
void binding_capture_key(tovl_window* window, tovl_event_code code);
void binding_capture_release();

// Server history browsing (-1 = the typed text).
extern int32_t server_history_browse;
// Adds the text as the newest history entry unless it is empty or equal to
// the newest.
void server_history_add(const char* text);

// The Playback Race and Points Series lists.
extern button_widget playback_rows[20];
extern int32_t playback_page;
void playback_fill_rows();
extern button_widget series_rows[20];
extern int32_t series_page;
extern int32_t series_chosen;
// Points the 20 rows at the names of the series on series_page.
void series_fill_rows();

// The points series the Points Series screens list, pick from and show. The
// game loads them from their ".series" data files and their standings, and
// closes the pending event when its race ends.
//
// A championship of events between a fixed field of robot riders, known by
// their bike numbers, and the player (entry N of every per-rider table).
// Progress is kept in one standings file per series holding the finishing
// order of every completed event.
constexpr int series_points_in_file = 40;   // moto and round points given per event
constexpr int series_rider_max = rider_slot_count - 1;

struct series_event {
    const char* name;      // interned
    int track;             // index into track_folders
    int minutes, laps;
    int moto_points[rider_slot_count];  // by finishing position, 0 = winner
    int round_points[rider_slot_count]; // by round position; entry 0 of 0 = no round closes here
    int finish[rider_slot_count];         // per entry (riders 0..N-1, the player N): 0-based, N = not placed
    int round_position[rider_slot_count]; // per entry, for events that close a round
};

struct series {
    const char* name;           // interned
    char* standings_path;       // "@" + the series file's name + "_standings" (owned)
    int event_count;
    series_event* events;
    int completed;              // 0..event_count
    int skill;                  // 0 Novice, 1 Amateur, 2 Expert
    int rider_count;            // N, at most 159
    int bike_numbers[rider_slot_count];
};

extern series* series_table; // every series loaded, in data-file order
extern int series_count;
extern int pending_series;       // the series and event being raced, -1 for none
extern int pending_series_event;

// The demos the Playback Race screen lists, as the game finds them in the
// data files and the per-user folder.
extern const char** demo_list;       // data-relative names, null-terminated
extern const char** demo_list_names; // display names, parallel
extern int demo_count;

// A row of the series standings: the entry (series rider, or the player as
// the rider count), its last round position and its total of round points.
struct series_total {
    int entry, tie_break, total;
};
// Standings order: more points first, then the better last round position.
int compare_series_totals(const void* a, const void* b);

// Bike Setup actions.
void on_bike_chosen(int index);

// ---------------------------------------------------------------------------
// Routed actions: each calls the routine of the subsystem that owns it
// ---------------------------------------------------------------------------

// reset_race (slot kinds, play, record, time limit in ticks, laps, robot skill).
struct race_start_request {
    const int* slot_kind; // 160 entries, or null for a time trial
    int play, record, time_limit, laps, robot_skill;
    const char* demo_path; // the demo to play, or null
};
// Sets the race up (with demo_path as the demo to play); 1 when a race is
// on a loaded track afterwards.
int menu_action_start_race(const race_start_request* request);
void menu_action_leave_server();
// Starts the next event of the chosen series; 1 when a race was started,
// 0 when the series has no event left.
int menu_action_start_series_event();
// Hands the server name to the client so it connects on its next tick.
void menu_action_connect(const char* server);
void menu_action_disconnect();
void menu_action_request_restart();
// Whether the client has a socket, and whether it races (join state 11).
int menu_client_connected();
int menu_client_racing();

struct track_camera;
struct bike;

// What the menus ask of the game program above them, set by the game files
// that own each value or step where they are linked in; a null entry does
// nothing and answers 0.
struct menu_game_steps_table {
    // Race set-up for the request; 1 when a race is on a loaded track after.
    int (*start_race)(const race_start_request* request);
    // 1 when s is a series with an event still to race.
    int (*series_event_left)(int s);
    // Starts series s's next event; 1 when a race was started.
    int (*start_series_event)(int s);
    // Makes the recording of the race just ridden whole (1 when one was
    // closed), and lists the demos the folders hold now.
    int (*demo_record_finish_race)();
    void (*refresh_demo_list)();
    // The Stability preset pushed into the sliders, and the Bike Setup
    // sliders pushed into a bike.
    void (*apply_stability_preset)(int stability);
    void (*apply_bike_setup)(bike* b);
    int* slot_kind;            // the race's request table, rider_slot_count entries
    const int* rotate_lineup;  // --rotate-lineup: gates the next start moves by
    const int* editor_enabled; // running with --editor
    int* quit_requested;       // the main loop ends the program when set
};
extern menu_game_steps_table menu_game_steps;

// What the console's commands reach of the game program above them, set by
// the game files that own each value or step where they are linked in; a
// command whose entry is null does nothing.
struct console_game_steps_table {
    int* spy_mode;             // may switch to other riders' views freely
    int* demo_backups;         // earlier recordings kept as backups
    int* forcereload;          // the next restart reloads the track
    int* frame_step_histogram; // 8 buckets of frame steps, cleared when shown
    track_camera* free_camera;
    // Sets taps first..last of the exhaust pipe of the slot's engine sound.
    void (*set_pipe_taps)(int slot, float length, float spread, float gain, int first, int last);
    // 1 while a demo is being recorded.
    int (*demo_recording)();
    // Sets the name the recording takes; 0 for a bad name.
    int (*demo_set_name)(const char* name);
    int demo_name_size;        // the longest demo name and its suffix, plus one
    // The 57 setup lines: read (the count taken), written, pushed into a bike.
    int (*read_setup)(stream* s);
    void (*write_setup)(stream* s);
    void (*apply_bike_setup)(bike* b);
};
extern console_game_steps_table console_game_steps;

// ---------------------------------------------------------------------------
// In-race HUD and overlay
// ---------------------------------------------------------------------------

struct lineup_row;

// What the HUD reads of the race that the race and the client keep; the main
// loop fills it before drawing.
struct hud_race_info {
    uint32_t tach_texture, shifter_texture, pitboard_texture, map_texture; // 0 = none
    const char* track_title;  // the loaded track's display name, or null
    const char* event_title;  // the pending points-series event, or null
    int race_time_limit;      // ticks, 0 = none
    int race_laps;
    int race_over;
    const lineup_row* final_rows; // the final classification once the race is over
    int final_count;
    int sit_dab_latched;
    const char* const* rider_names; // per rider slot, null when unknown (or no table)
    int ping_ticks;            // the local slot's ping, online
    int server_tick_offset;    // server tick estimate minus race_clock, online
    int ground_polygons, decals; // the terrain drawing's counts this frame
};
extern hud_race_info hud_info;

extern double frame_time_min, frame_time_max; // per overlay; the main loop widens them each frame
// Running maxima of the render statistics while they are shown.
struct render_stat_maxima {
    int ground_polygons, model_polygons, billboards, decals, texture_changes, shader_changes;
};
extern render_stat_maxima render_stat_max;

void draw_hud(int slot);
void draw_overlay(int slot);
void draw_rider_panel(int slot);
void draw_arc_strip(float from, float to, float inner, float outer, const rgba* inner_colour,
    const rgba* outer_colour);
void format_race_length(char* buffer, size_t size);
// The race's length (race_time_limit, race_laps) on the HUD and as a console line.
void console_print_race_length();

// Derived race values.
int laps_of_gates(int gates); // completed laps of a gate count
int lineup_gap_ticks(const lineup_row* rows, int count, int i);
// The best lap (2..completed) of the slot's bike and its time; 0 when none.
int bike_best_lap(int slot, float* seconds);
void format_lap_time(char* buffer, size_t size, const char* format, double seconds, int millis);
// Camera keyframes (the console's keyframe path)
// ---------------------------------------------------------------------------

// One key of the camera path: where, which way (unit quaternion stored x, y,
// z, w), the field of view in degrees, and the race tick it is reached at.
struct keyframe {
    float position[3];
    float orientation[4];
    float fov;
    int32_t tick;
};
extern int keycam_mode;        // 1 while view mode 4 flies the keyframe path
extern grow_array keyframe_list; // keyframe rows in tick order

// ---------------------------------------------------------------------------
// The console (menu screen 16)
// ---------------------------------------------------------------------------

extern int message_scroll;    // lines the console screen is scrolled back, 0..950
extern double last_chat_time; // game_clock of the last chat line taken (0 at start)

// Every key of the console screen: Enter runs the line (kept in the history
// when it was taken), Up and Down walk the history of 100 lines, Page Up and
// Page Down scroll the message lines; other keys edit the line.
void console_input(tovl_event_code key);
// Runs one line: "/" or "\" and a command, else chat. 1 when the line was
// taken; 0 leaves it in the editor for correction.
int console_command(const char* line);
// The lines typed on the terminal that started the game (standard input,
// when it is a terminal or a pipe): open starts reading them, and poll, once
// a frame, runs every complete line as console_command does a line entered
// in the console. A line that is not taken is dropped (no editor holds it).
void console_terminal_open();
void console_terminal_poll();
// Writes "@" + track_name + ".trackinfo" for the loaded track.
void save_track_info();
// A keyframe from the free camera, the field of view and race_clock, after
// those of the same tick; 0 when the list could not grow or there is no
// free camera.
int keyframe_add();
// Removes the keyframe nearest race_clock (the earlier on a tie); with
// fewer than two the list is emptied.
void keyframe_delete_nearest();
