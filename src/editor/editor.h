// Track editor: the editor view, its tools and the terrain-shaping vehicle.
// What other subsystems may use of it is declared here.
#pragma once

#include "platform/platform.h"

#include <cstdint>

struct terrain;

// ---------------------------------------------------------------------------
// Editor state: set up at each track load with --editor, released with the
// track
// ---------------------------------------------------------------------------

constexpr int editor_undo_levels = 8;

// One snapshot of the terrain the undo step restores.
struct undo_entry {
    uint8_t* shading; // N*N*3
    uint8_t* normals; // N*N*3, null when the terrain keeps no normal map
    float* heights;   // N*N
};

struct editor_state_record {
    tovl_window* window;
    struct terrain* terrain;
    float* work_heights; // N*N, the heights as of the last commit
    int32_t dirty;       // a height tool changed the terrain since the last commit
    float view_x, view_z; // centre of the overhead view
    int32_t left_button;
    int32_t right_button;
    int32_t tool_ticks;
    float ref_x, ref_z;  // brush reference point, (-1, -1) = none
    int32_t mode;        // the current tool, 0 = Raise
    int32_t selected_gate;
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

// Sets the editor up for the freshly loaded terrain: view at the field's
// centre, nothing selected, the undo ring allocated and the loaded terrain
// its first snapshot.
void editor_init(tovl_window* window, terrain* t);

// Releases what editor_init allocated.
void editor_free();

// Takes the terrain as it is now as the newest undo snapshot.
void editor_commit();
