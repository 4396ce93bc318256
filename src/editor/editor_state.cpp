// The editor's shared state: set-up at track load, the undo ring's commit,
// and release at track unload.

#include "editor/editor.h"

#include "files/files.h"
#include "track/track.h"

#include <cstdlib>
#include <cstring>

editor_state_record editor_state = {};

namespace {

size_t grid_points(const terrain* t)
{
    return size_t(t->grid_size) * size_t(t->grid_size);
}

} // namespace

void editor_commit()
{
    editor_state_record& e = editor_state;
    const terrain* t = e.terrain;
    if (!t || !t->heights || !e.work_heights)
        return;
    size_t n = grid_points(t);
    undo_entry& u = e.undo[e.undo_next];
    memcpy(u.heights, t->heights, n * sizeof(float));
    if (t->shading)
        memcpy(u.shading, t->shading, n * 3);
    if (u.normals && t->normal_map)
        memcpy(u.normals, t->normal_map, n * 3);
    memcpy(e.work_heights, t->heights, n * sizeof(float));
    e.undo_next = (e.undo_next + 1) % editor_undo_levels;
    if (e.undo_count < editor_undo_levels)
        e.undo_count++;
    e.dirty = 0;
}

void editor_init(tovl_window* window, terrain* t)
{
    editor_state_record& e = editor_state;
    e.left_button = 0;
    e.right_button = 0;
    e.tool_ticks = 0;
    e.window = window;
    e.terrain = t;
    e.ref_x = -1;
    e.ref_z = -1;
    e.view_x = e.view_z = t ? 0.5f * t->field_size : 0.0f;
    e.mode = 0;
    e.selected_gate = -1;
    e.selected_gradient = -1;
    e.selected_point = -1;
    e.selected_billboard = 0;
    e.added_billboard = -1;
    e.selected_statue = 0;
    e.selected_decal = 0;
    grow_array_init(&e.decal_selection, int(sizeof(int32_t)));

    e.undo_next = 0;
    e.undo_count = 0;
    if (t && t->heights) {
        size_t n = grid_points(t);
        for (undo_entry& u : e.undo) {
            u.shading = static_cast<uint8_t*>(checked_malloc(n * 3));
            u.normals = t->normal_map ? static_cast<uint8_t*>(checked_malloc(n * 3)) : nullptr;
            u.heights = static_cast<float*>(checked_malloc(n * sizeof(float)));
        }
        e.work_heights = static_cast<float*>(checked_malloc(n * sizeof(float)));
    }
    e.status = "OK";
    // The loaded terrain is the first snapshot.
    e.dirty = 1;
    editor_commit();
}

void editor_free()
{
    editor_state_record& e = editor_state;
    free(e.work_heights);
    e.work_heights = nullptr;
    for (undo_entry& u : e.undo) {
        free(u.shading);
        free(u.normals);
        free(u.heights);
        u = {};
    }
    e.undo_next = 0;
    e.undo_count = 0;
    grow_array_free(&e.decal_selection);
}
