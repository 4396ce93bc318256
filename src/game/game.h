// The game program: main, the main loop, race set-up, demos, points series,
// configuration, engine sound and the views a frame is drawn through. Only
// what the game loop owns is declared here; what another subsystem owns is
// in that subsystem's header.
#pragma once

#include "files/files.h"
#include "net/net.h"
#include "platform/platform.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <ode/ode.h>
#include <cstdio>

struct terrain;
struct stream;

// ---------------------------------------------------------------------------
// Program-wide handles and values set at start-up
// ---------------------------------------------------------------------------

extern int editor_enabled;  // running with --editor


// ---------------------------------------------------------------------------
// The race
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Demos
// ---------------------------------------------------------------------------

// A demo holds one race: a text header (version, rider count, time limit,
// laps, start tick, the track and one block per recorded rider) and a body
// of the riders' packed states stamped with their ticks. Version 6 is
// written; 4 and 5 (one fixed block of states per tick) are still read.
// Every text and number read from a demo is outside input.

struct demo_rider {
    const char* model;   // bike model name; all texts interned, null when the header had none
    const char* number;  // at most 3 characters
    const char* name;
    const char* riding_gear; // texture names, each a safe data name or null
    const char* helmet;
    const char* bike_graphics;
    const char* wheels;
    int slot;            // the rider slot that plays this rider, -1 for none
};

extern int demo_rider_count;         // the header's rider count, 0 when nothing plays
extern demo_rider demo_rider_info[rider_slot_count]; // by ordinal in the header

constexpr int demo_written_version = 6;
constexpr int demo_record_bytes = 44;      // ordinal, tick, 39-byte state
constexpr int demo_chunk_header_bytes = 9; // chained length, tick, type
constexpr int demo_chunk_states = 1;
constexpr int demo_chunk_text = 2;
constexpr int demo_backups_max = 100;
constexpr int demo_name_size = 1024;

// Recording.
extern stream* demo_record_stream;    // null when nothing is recorded
extern uint32_t demo_record_last_length; // payload length of the last chunk written
extern char demo_name[demo_name_size]; // "namedemo" target, ends in ".qzdemo"; empty = none

// Playback.
extern const char* demo_play_track;   // the header's track folder, null for none
extern int demo_play_first_tick;      // tick of the first state chunk, -1 before it
extern int demo_play_tick_offset;     // added to every version-6 tick (the ghost's lap start)
extern int demo_play_next_tick;       // where the reader stands, in race ticks
extern uint32_t demo_play_last_length; // payload length of the last chunk read
extern uint32_t demo_play_position;   // file offset of the next chunk

// 1 when the slot's rider goes into a recording: offline the riders this
// program simulates (local input, auto pilot), online every rider in the race.
int demo_slot_recorded(int slot);

// Opens the recording ("lastlap.qzdemo" of the track in a time trial, else
// "@demos/default.qzdemo") and writes its header. The file is a safe save:
// it takes the name (and the earlier default demo moves down the backups)
// only when it is closed whole. A file that cannot be made leaves the race
// unrecorded.
void demo_record_start();
// Every tick: samples the simulated riders every 4 ticks and writes a chunk
// of the new snapshots every 16 (both at once with force).
void demo_record_write(int force);
// Appends a text chunk (a chat line) to the recording; nothing when none.
void demo_record_text(const char* text);
// Closes the recording, with the snapshots not yet written and the riders'
// states of this tick; a name given with demo_set_name takes it over. The
// riders must still be on their bikes for the last snapshots to go in.
void demo_record_stop();
// The same, with or without those last snapshots.
void demo_record_close(int write_pending);
// Ends the recording of a race that is over (every rider done, or every
// rider on this machine's input finished), so that the demo is whole on
// the disk and can be listed; a race still being ridden goes on recorded.
// 1 when a recording was closed.
int demo_record_finish_race();
// Sets demo_name from a console name, adding ".qzdemo" when it is shorter
// than 7 characters or lacks the suffix. 0 (nothing changed) for a name
// that is not a safe data name under "demos/".
int demo_set_name(const char* name);

// Opens demo_play_path (or the time-trial fastlap demo, or the default demo)
// and reads its header into demo_rider_info, the race length and start tick.
// 1 when the header was accepted; 0 with nothing playing otherwise.
int demo_playback_open();
// Reads the demo ahead of the race clock into the history-driven riders'
// state histories (64 ticks ahead, at most 128 chunks a call, in version 6).
void demo_playback_read();
// Closes the demo being played; demo_rider_info stays as it was.
void demo_playback_close();
// Jumps by seconds while a demo plays and nothing else is simulated.
void demo_seek(float seconds);

// The command line's demo: reads the header of the file at path; on success
// track_name becomes the demo's track and the file is closed again (race
// set-up reopens it through demo_play_path). 1 on success.
int demo_play_start(const char* path);
// Race set-up: the ordinal of the next demo rider without a slot, now
// given to `slot`; -1 when every demo rider has one.
int demo_rider_take_slot(int slot);
// The demo rider's model under its current name (old names mapped).
const char* demo_rider_model(const demo_rider* r);

// Old bike model names and the names they are known by now.
struct model_alias {
    const char* old_name;
    const char* current_name;
};
extern const model_alias old_model_alias[4];
// The name a bike model is known by now: an old name's current one, any
// other name itself.
const char* current_model_name(const char* model);

// ---------------------------------------------------------------------------
// Points series
// ---------------------------------------------------------------------------

// The series records themselves, which the menus show, are in ui/ui.h.
struct series;

// Loads every ".series" data file and its standings; a file with any fault
// is left out. Always 1.
int load_series_files();
// Reads one series from s (name: the file's data-relative name); 1 when it
// was whole and names installed tracks. The series owns its events after.
int series_read(stream* s, const char* name, series* out);
// Reads the standings of a series: its completed events and their finishes.
void series_read_standings(stream* s, series* sr);
// Writes one line per completed event; 1 when every byte was written.
int series_write_standings(stream* s, const series* sr);
// The round positions of every completed event that closes a round.
void series_compute_rounds(series* sr);
void series_free_all();
// (series_record_event, which closes the pending event, is declared with
// race set-up below.)

// Starting the next event of a series from the menus.
// The start gates handed out for a field of `riders` series riders and the
// player, in order (the last finisher of the previous event takes the
// first); `gates` holds rider_slot_count entries. The count filled.
int series_start_gates(int riders, int* gates);
// The slot kinds (rider_slot_count entries) of series s's next event: the
// series riders as roster riders by their numbers (1000 + number) and the
// player (1), on the grid of the previous event's result. 0 when s is no
// series or has no event left.
int series_event_slot_kinds(int s, int* kinds);
// Starts series s's next event: its slot kinds, the Track choice set to
// the event's track, and a race of the event's minutes and laps at the
// series' skill. 1 when a race was started, 0 when there is no event left.
int start_series_event(int s);
// The name of the pending event (the HUD's race title), or null for none.
const char* series_pending_event_name();

// ---------------------------------------------------------------------------
// Engine sound
// ---------------------------------------------------------------------------

// Each rider's engine is heard through one looping 8-bit voice that the game
// keeps filled 0.1 s ahead of its play position. The signal is made at 44100
// samples a second: every firing of the engine starts one recorded engine
// cycle from each of the four table cells around the current engine speed
// and load, stretched to the firing period and mixed bilinearly, and the mix
// is fed back through sixteen delayed taps (the exhaust pipe) and clipped.

constexpr int engine_ring_size = 32768;      // samples of the ring and of the voice's data
constexpr int engine_pipe_tap_count = 16;
constexpr int engine_list_max = 100;         // entries of the bias and scale lists

// One grid point of a sound table: recorded engine cycles at one engine
// speed and load.
struct soundtable_cell {
    const float* samples; // -1..1, shared through the sample cache
    int sample_count;     // at least 1
    int cycles;           // engine cycles the samples hold, 1..sample_count
    int* remap;           // the order cycles are played in, or null
    int remap_count;
    float row_key;        // engine speed, rpm
    float column_key;     // load, 0..1
};

// A grid of rows (engine speed) by columns (load); the cells row by row.
struct sound_table {
    sound_table* next;    // the next table of sound_table_cache
    const char* name;     // the name the table was asked for by
    soundtable_cell* cells;
    int rows;
    int columns;
};

// Every table loaded this run, newest first (the two built-in ones included).
extern sound_table* sound_table_cache;

struct pipe_tap {
    int delay;  // 32768 minus the delay in samples: a read offset into the ring
    float gain;
};

// One of the four recorded cycles sounding at a time.
struct playback_voice {
    const float* samples;
    float gain;
    uint32_t position;  // sample index, 10 fractional bits
    uint32_t step;      // same fixed point, per output sample
    uint32_t last;      // the last sample index of the data: reads stop there
};

struct engine_sound {
    tovl_sound* voice;            // the slot's looping voice, null for none
    sound_table* table;
    float firings_per_revolution; // firing frequency (Hz) = rpm x this / 60
    float low_torque;             // engine torque heard as load 0
    float high_torque;            // engine torque heard as load 1
    float min_rpm;
    pipe_tap pipe[engine_pipe_tap_count];
    float bias[engine_list_max];  // added to the engine speed, cycle by cycle
    int bias_count;
    float scale[engine_list_max]; // then multiplied, cycle by cycle
    int scale_count;
    float ring[engine_ring_size]; // the synthesised signal
    float firing_frequency;       // Hz
    float volume_factor;          // 1, or 0 while an old demo has no records for the rider
    float previous_rpm;
    int write_position;           // 0..32767
    int phase;                    // fraction of a firing cycle, 24 fractional bits
    int cycle_count;
    playback_voice voices[4];
};
extern engine_sound slot_engine_sound[rider_slot_count];

// What the synthesis needs of a bike each frame: engine speed (rpm), engine
// torque, and the frame body's position (ft) and velocity (ft/s).
struct engine_sound_source {
    float rpm;
    float torque;
    float position[3];
    float velocity[3];
};

// The listener: the camera's eye, its row-major rotation (the columns are its
// right, up and backward axes) and its velocity (ft/s).
struct engine_sound_listener {
    float eye[3];
    float rotation[3][3];
    float velocity[3];
};

// Fills a rider's record and creates its voice (when audio is open). The
// description file is found from the bike-graphics name, else the bike's
// texture name, else the class's own default; bike_class null means no bike
// (the four-stroke template, no description). A voice the record still holds
// is freed first.
void load_engine_sound(engine_sound* sound, const char* bike_class, const char* bike_texture, const char* graphics);

// The class's shipped description ("@default450f.braap" and so on), open for
// reading, or null for another class or a missing file.
stream* open_default_braap(const char* bike_class);

// Sets taps first..last of the exhaust pipe: lengths (ft) from length at the
// first tap down to length - min(length, spread) at the last, gains gain / n.
// The other taps keep their values.
void set_pipe_taps(engine_sound* sound, float length, float spread, float gain, int first, int last);

// Once per frame per rider with a voice: tops the voice up to 0.1 s ahead of
// its play position and sets its rate (Doppler shift), volume (distance, times
// volume 0..1) and pan (direction) for the listener. Does nothing without a
// voice.
void synthesize_engine_sound(engine_sound* sound, const engine_sound_source* source,
    const engine_sound_listener* listener, float volume);

// Frees the record's voice (race reset, replaced ghosts, shutdown); the record
// itself is kept for the next load.
void free_engine_sound(engine_sound* sound);

// Shutdown, after audio has closed: every loaded table, its remap lists and
// every cached sample file.
void engine_sound_tables_free();

// ---------------------------------------------------------------------------
// Main loop
// ---------------------------------------------------------------------------

// The HUD's message ageing, once per frame: past the deadline one visible
// line goes and the next goes 5 s later.
void frame_age_messages();
// Hands the editor the view size and the cursor (view mode 2).
void editor_view_update();

// ---------------------------------------------------------------------------
// Configuration file and key bindings
// ---------------------------------------------------------------------------

struct binding_setting;

// Values the configuration keeps beside the settings records.
extern int spy_mode;                     // may switch to other riders' views freely
extern int demo_backups;                 // earlier recordings kept as backups (0)
extern const char* configured_track;     // track folder to select at start-up ("rabbithill")

// Reads "@config" into the settings; a missing file changes nothing.
void read_config();
// Writes "@config" from the settings; a file that cannot be made is passed over.
void write_config();
// Fills a binding from its text: "(k)name" or a bare name binds a key,
// "(low,high)name" an axis. 0, with the binding left as it was, for other
// text in brackets: a range that is not two numbers within -1..1 with a
// direction.
int parse_key_binding(binding_setting* binding, const char* text);

// Splits a configuration or setup line at its first '=': the key is cut
// there and the value loses its trailing CR and LF. 0 for a line without '='.
int config_split_line(char* line, char** value);
// Reads the next line of at most 1023 bytes into buffer (1024 bytes); the
// rest of a longer line is skipped. 0 at the end of the stream.
int config_read_line(stream* s, char* buffer);

// ---------------------------------------------------------------------------
// Bike setups and stability presets
// ---------------------------------------------------------------------------

constexpr int setup_key_count = 57;
enum setup_value_kind { setup_value_text, setup_value_choice, setup_value_real };
struct setup_key {
    const char* key;
    setup_value_kind kind;
    void* record; // text_field_widget, choice_widget or slider_widget
};
// In the order write_setup writes them.
extern const setup_key setup_keys[setup_key_count];

// The fifteen advanced stability values at Stability 0, 20, .. 100.
constexpr int stability_preset_rows = 15;
struct stability_preset_row {
    slider_widget* setting;
    float column[6];
};
extern const stability_preset_row stability_presets[stability_preset_rows];

// Stores the value when the key is a setup key; 1 when it was one.
int parse_setup_key(const char* key, const char* value);
// Writes the 57 setup lines.
void write_setup(stream* s);
// Every line of a setup offered to parse_setup_key; the count it took.
int read_setup(stream* s);
// Sets the fifteen advanced stability settings from a Stability value.
void apply_stability_preset(int stability);
// Pushes the setup into the player's bike, unless it is moving.
void apply_bike_setup(bike* b);
// game_clock time of the last refused setup (-20 at start).
extern double setup_refused_at;

// ---------------------------------------------------------------------------
// Start-up, command line, the main loop, input, race set-up, classification
// ---------------------------------------------------------------------------

// Values the command line sets.
extern int practice_mode;     // AI riders ride as testers
extern int rotate_lineup;
extern int accurate_skip;
extern int print_orientation;
extern const char* demo_play_path;  // the demo file named on the command line

// The run's own values, read by the main loop.
struct run_options {
    int no_sound;
    int warp;                    // 100 ticks a frame offline; finished races restart
    float lock_fps;              // frames per second, 0 or less = off
    const char* record_audio_path;
    int record_video;            // P6 frames on standard output
    int pause_text_shown;
    int hud_shown;
    int glfinish;
    int colour_bits;
    int depth_bits;
    float chase_centre[3];       // frame-body point the chase and orbit cameras look at
    float orbit_yaw, orbit_distance, orbit_height;
    int audio_frames_per_tick;   // 690 stereo frames at 88320 Hz
};
extern run_options run;
void run_options_reset();

struct command_line_cursor {
    int left;    // arguments not yet read
    char** next; // the next argument
    int ended;   // a lone "--" was read
};
// 1 when the argument at the cursor is "--" + name (value null: a flag) or
// "--name value" / "--name=value" (*value set, null when it is missing).
int match_option(command_line_cursor* cursor, const char* name, const char** value);
// Reads every option; -1 when the run goes on, else the exit status (after
// the message on standard error).
int read_command_line(int argc, char** argv);

// The options --help lists: the name after "--", the value's placeholder
// (null for a flag) and a few words on what it does.
struct command_option {
    const char* name;
    const char* value;
    const char* words;
};
extern const command_option command_options[];
extern const int command_option_count;
void print_command_help(FILE* out);
void print_command_version(FILE* out);
// Answers --help, -h and --version before anything else starts: 0 once the
// answer is printed, -1 when the command line asks neither.
int command_line_answer(int argc, char** argv);

// Track and demo lists, render parameters, the shape check.
extern const char* const generic_shapes_digest; // the reference digest, 40 hex digits
// Fills track_folders / track_display_names and the Track choice from the
// data-file list; the number of tracks found.
int build_track_list(const char* const* files);
// Fills the Playback Race list (ui/ui.h) from the data-file list.
void build_demo_list(const char* const* files);
// The demo list again, from the data files and the demos in the per-user
// folder now (a recording made since start-up is listed too).
void refresh_demo_list();
void check_generic_shapes();
void derive_render_parameters();

// Program start-up, to the main loop; -1 when the loop is to run, -2 to shut
// down at once (a termination request once the window is open), -3 to shut
// down without writing the configuration and end with status 1 (the window
// never became drawable, the --track track did not load), else the exit
// status. Shutdown, then the exit status of a normal run.
int game_startup(int argc, char** argv);
int game_shutdown();
void main_loop_run();
// The loop one pass at a time: begin once, then each pass draws a frame and
// runs its ticks; 0 when the loop has ended (quit, or a failed swap).
void main_loop_begin();
int main_loop_pass();
// Called with the whole frame drawn (menus included), before the swap.
extern void (*frame_drawn_hook)();
// 1: a locked frame rate waits out the rest of each frame's period, so the
// game runs at the clock's pace. Tests that run the loop in their own process
// set it to 0: the loop runs the same frames as fast as it computes, and each
// frame's first tick takes the input waiting for it (so a run does not
// depend on how fast the machine draws).
extern int main_loop_waits;
// With --warp: whether the leader has finished and the next race is due.
int warp_restart_due();

// Frame timing.
extern int quit_requested;
extern int paused;
extern int view_mode;     // 0 rider, 2 editor, 3 chase/orbit, 4 trackside/free, 5 no track
extern int frame_step_histogram[8];
extern double frame_step_min, frame_step_max;
extern int view_width, view_height;
extern int cursor_x, cursor_y;
// One frame's step in seconds from the time since the last frame (dt):
// lock-fps gives 1/r (and *sleep_for the time left to wait), warp 100 ticks,
// else dt capped at 0.125 s; a frame shorter than a tick gives 0 and
// *sleep_for the rest of the tick.
double frame_step_seconds(double dt, int online, float lock_fps, int warp, double* sleep_for);
// The frame rates lock-fps may ask for.
constexpr double lock_fps_min = 1.0, lock_fps_max = 1000.0;
// The online stretch of a frame step: behind = server_tick_estimate -
// race_clock - 1 (ticks), before_start = race_clock < race_start_tick.
double online_step_scale(int behind, int before_start);
int frame_histogram_bucket(double dt);

// Input and control channels.
constexpr int control_channel_count = 9;
constexpr int control_binding_rows = 12;
struct control_binding {
    binding_setting* binding; // null ends the table
    int32_t channel;
    float scale;
    float value;
};
extern control_binding control_bindings[control_binding_rows + 1]; // the run's working rows
extern float control_channels[control_channel_count];
extern int sticky_sit_dab_state;
extern int screenshot_counter;
void control_bindings_reset();
void resolve_bindings(tovl_window* window);
// One input event of the tick; then the completion after the tick's last one.
void input_dispatch(tovl_event_code code, int pressed);
void input_complete();
// The menus' mouse, once a frame before the ticks: a drag with the button
// held, else the row under a moved cursor becomes the selection.
void input_menu_mouse();
// Feeds the channels to the viewed bike (or the cameras).
void input_drive_controls();
void view_cycle();

// Race set-up.
extern int slot_kind[rider_slot_count];
extern int start_order[80];
extern int start_order_cursor;
extern int forcereload;
void reset_race(const int* kinds, int play, int record, int time_limit, int laps, int skill);
void time_trial_reset();
// The shuffled start order of the 80 roster rows for a seed.
void make_start_order(uint32_t seed);
// Where slot m starts on a grid of `count` start positions.
void grid_position(int m, int count, float* x, float* z, float* heading);
// Puts the bike back in its rest pose at (x, h, z) facing heading, raised a
// quarter foot at a time until it touches no ground.
void bike_drop_from(bike* b, float x, float h, float z, float heading);

// An axis reading (full scale 32768) through its calibrated range, 0..1.
float axis_value(float raw, float low, float high);

// Puts the free camera over a bike (race set-up).
void place_free_camera(bike* b);
// A loading screen frame with the text.
void draw_loading_view(const char* text);
extern stream* audio_capture_stream; // --record-audio's file, null when not capturing
extern tovl_axis* cursor_axes[2];     // "cursor-x", "cursor-y"

// 1 while a track is loaded.
int track_loaded();
// Closes the pending series event with the race's final classification.
void series_record_event();

// ---------------------------------------------------------------------------
// Views and cameras off the bike
// ---------------------------------------------------------------------------

// A camera: the free camera and every track camera row share one record.
using camera_record = track_camera;
extern camera_record free_camera;
extern int selected_camera;     // track camera drawn in view mode 4, -1 = the free camera
extern int camera_follow;       // view mode 4 follows the viewed rider
extern float free_camera_speed; // ft/s along the view direction

// The smoothed ground height under (x, z) within radius r.
float ground_height_around(const terrain* t, float x, float z, float r);
// The chase (local rider) or orbit eye, the point it looks at and the view
// rotation looking from one at the other.
void chase_camera_eye(const bike* b, int local, float eye[3], float centre[3]);
void look_at_rotation(float out[9], const float eye[3], const float centre[3]);
// Per frame: draws view mode 3 through the chase or orbit eye.
void draw_chase_view(const bike* b, int local);
// Per tick controls of the orbit camera and of view mode 4.
void orbit_controls(const float* channels);
void free_camera_controls(const float* channels, float previous_sit_dab);
// Aims a camera at the target for one tick (follow mode) or by hand.
void aim_camera(camera_record* camera, const float* channels, const float target[3], const float velocity[3],
    int snap);

// ---------------------------------------------------------------------------
// The views a frame is drawn through
// ---------------------------------------------------------------------------

// The camera's velocity (ft/s) for the engine-sound listener.
extern float view_velocity[3];
// The first-person view from a body and the trackside or free camera view.
struct dxBody;
void draw_rider_view(dxBody* body, int own_slot);
// Where the first-person eye sits on the body: between the low and the high
// position by "1st Person Height", never below the ground's clearance.
void rider_view_eye(dxBody* body, float eye[3]);
// Raises an eye to at least camera_ground_clearance above the loaded
// ground right under it, so the near plane never cuts into the ground.
constexpr float camera_ground_clearance = 1.5f;
void keep_eye_above_ground(float eye[3]);
void draw_camera_view();
// The running-order ticker over a trackside camera: the rows it shows are
// the slots in order; the game clock moves it.
void draw_running_order(const int* slots, int count, double clock);
// The ticker's slots: the lineup in running order, or the final
// classification once the race is over; the count.
int ticker_slots(int slots[160]);
// The ticker's entries from the left: the list index each shows (-1 for the
// empty slot after the last) and its left edge, until one would start
// beyond the width; the count laid out (at most limit).
int ticker_layout(int entries, double clock, float width, int* indices, float* xs, int limit);
// The gap of a rider behind the leader as "%7.3f" seconds; 0 when none is shown.
int ticker_gap_text(const bike* leader, const bike* rider, char* out, size_t size);
// The keyframe path's eye, view rotation and field of view at a race tick
// (the list must not be empty).
void keyframe_view(int clock, float position[3], float rotation[9], float* fov);
