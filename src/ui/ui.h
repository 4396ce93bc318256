// Front end: menus, widgets, the console and the HUD. The settings records
// live here; the rest of the program reads their values directly.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// A widget's last drawn rectangle in mouse pixels; (-1, -1, -1, -1) holds no point.
struct widget_rect {
    int32_t x0, y0, x1, y1;
};

struct choice_widget {
    const char* label;
    const char* const* options;
    int32_t option_count;
    int32_t current;
    widget_rect rect;
};

struct slider_widget {
    const char* label;
    double value, step, minimum, maximum;
    widget_rect rect;
    int32_t bar_x0, bar_x1;
};

// The settings other subsystems read.
extern slider_widget setting_roost_density;           // "Roost Density", 0..1000
extern choice_widget setting_terrain_rendering_method; // "Terrain Rendering Method"
extern slider_widget setting_field_of_view;           // "Field Of View", degrees

// Most console lines the HUD shows at once (configuration key "message_lines").
extern int message_lines;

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

// Race settings (New Race screen).
extern choice_widget setting_track; // options: the tracks' display names, filled at start-up
extern choice_widget setting_record_demo;
extern choice_widget setting_robot_skill;
extern slider_widget setting_minutes;
extern slider_widget setting_laps;
constexpr int gate_setting_count = 40;
extern choice_widget setting_gate[gate_setting_count]; // "Gate 1".."Gate 40": rider slots 0..39

// Time trial and playback.
extern slider_widget setting_ghost_fade_distance;
extern choice_widget setting_backing_up_aborts_attempt;
extern choice_widget setting_playback_mode;

// Graphics/Sound Setup screen.
extern choice_widget setting_video_mode; // options built by build_video_mode_list
extern choice_widget setting_hide_first_person_rider;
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
extern slider_widget setting_model_geometric_detail;
extern slider_widget setting_model_texture_detail;
extern choice_widget setting_enable_lens_flares;
extern choice_widget setting_enable_reflections;
extern choice_widget setting_use_framebuffer_objects; // no screen; read from old configurations

// Multiplayer screen.
constexpr int server_name_max = 127;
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
extern choice_widget setting_arcade_physics;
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
