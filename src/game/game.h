// Game loop and races: main, the race state, demos, results, configuration
// and engine sound. What other subsystems use of them is declared here.
#pragma once

#include "platform/platform.h"
#include "sim/sim.h"

#include <ode/ode.h>

struct terrain;
struct stream;

// ---------------------------------------------------------------------------
// Program-wide handles and values set at start-up
// ---------------------------------------------------------------------------

extern dWorldID ode_world;         // the one physics world, gravity (0, -32, 0)
extern dJointGroupID contact_group; // every contact and one-step joint; emptied after each step
extern terrain* the_terrain;       // the one terrain record, refilled by each track load
extern tovl_window* game_window;   // null before the GL window opens
extern tovl_audio* game_audio;     // null while audio is not open

extern int debug_level;     // 0, 1 with --debug, 2 with --super-debug
extern int editor_enabled;  // running with --editor
extern const char* track_name; // the track folder to race on, null for none

extern double game_clock; // seconds of game time, advanced once per frame

// Render settings set by start-up from the settings table.
extern int texture_detail;      // top mip levels dropped from large textures, 0..10
extern int texture_compression; // "Compress Textures": 0 No, 1 Yes (as the file asks), 2 Always
extern int shaders_supported;   // the card has fragment shaders and at least 4 texture units
extern int shaders_active;      // the GLSL programs are built and in use
extern int no_vertex_arrays;    // "--novertexarrays": terrain fans drawn in immediate mode
extern int ground_block_size;   // ground texture block texels: 32 << "Ground Texture Resolution" (128)
extern int ground_mipmaps;      // "Enable Ground Mipmaps" (1)
extern int terrain_normal_maps; // shaders active and a "Shaders/..." terrain rendering method (0)
extern float terrain_lod_detail; // 0.125 / "Ground Geometric Detail" (0.0025)

// Two int scratch lists (capacity 16 each) for the bike-against-objects test.
extern grow_array object_grid_scratch[2];

// The track list: data-relative folders and their display names, sorted.
extern const char** track_folders;
extern const char** track_display_names;
extern int track_count;

// ---------------------------------------------------------------------------
// The race
// ---------------------------------------------------------------------------

extern int race_clock;      // ticks of the race; the time base of gate times
extern int race_start_tick; // tick of the start-gate drop
extern int race_final_laps; // the lap count in force
extern int time_trial_mode; // 1 in a time trial: slot 0 the player, 1.. the ghosts

extern bike* slot_bike[rider_slot_count]; // null for an empty slot

// The running order, row 0 the leader.
struct lineup_row {
    int slot;
    int gates_passed;
    int last_gate_tick;
};
extern lineup_row lineup[rider_slot_count];
extern int lineup_count;

extern int false_start_hold;     // ticks the local online bike is still held
extern float start_spot[3];      // the local bike's frame position on its start spot
extern int best_lap_ticks;       // time-trial lap times in ticks, 0 = none
extern int last_lap_ticks;
extern float start_gate_tilt[rider_slot_count];

// 1 when the bike took too long over the span of gates ending at position n.
int segment_off_course(const bike* b, int n);

// ---------------------------------------------------------------------------
// Demos
// ---------------------------------------------------------------------------

struct demo_rider {
    const char* model;   // bike model name
    int number;
    const char* name;
    const char* helmet;  // texture names
    const char* bike_graphics;
    const char* wheels;
    int slot;
};

extern stream* demo_playback_stream; // the demo being played, null for none
extern int demo_rider_count;
extern demo_rider demo_rider_info[rider_slot_count];
extern int demo_version; // 4, 5 or 6

// Old bike model names and the names they are known by now.
struct model_alias {
    const char* old_name;
    const char* current_name;
};
extern const model_alias old_model_alias[4];

// ---------------------------------------------------------------------------
// Engine sound
// ---------------------------------------------------------------------------

struct engine_sound {
    tovl_sound* voice; // the slot's looping voice, null for none
};
extern engine_sound slot_engine_sound[rider_slot_count];

// ---------------------------------------------------------------------------
// Main loop
// ---------------------------------------------------------------------------

// The HUD's message ageing, once per frame: past the deadline one visible
// line goes and the next goes 5 s later.
void frame_age_messages();
