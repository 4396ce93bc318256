// The editor's set-up at track load and its release.

#include "editor/editor.h"

#include "files/files.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Owns its terrain from construction to destruction. The editor holds the same pointer after
// editor_init, so each test calls editor_free before this goes out of scope.
struct small_terrain {
    terrain* t;
    explicit small_terrain(bool normals)
    {
        t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
        terrain_reset(t);
        terrain_set_size(t, 7, 2.0f);
        size_t n = size_t(t->grid_size) * size_t(t->grid_size);
        t->heights = static_cast<float*>(checked_malloc(n * sizeof(float)));
        t->shading = static_cast<uint8_t*>(checked_malloc(n * 3));
        // The pattern repeats every 97 points, which does not divide the row length, so
        // neighbouring rows differ and a snapshot with shifted rows would fail the memcmp.
        // Quarters are exact in a float.
        for (size_t k = 0; k < n; k++)
            t->heights[k] = float(k % 97) * 0.25f;
        memset(t->shading, 77, n * 3);
        if (normals) {
            t->normal_map = static_cast<uint8_t*>(checked_malloc(n * 3));
            memset(t->normal_map, 128, n * 3);
        }
    }
    ~small_terrain()
    {
        terrain_free(t);
        free(t);
    }
    size_t points() const { return size_t(t->grid_size) * size_t(t->grid_size); }
};

TEST(EditorState, SetUpTakesTheLoadedTerrainAsTheFirstSnapshot)
{
    for (bool normals : {false, true}) {
        small_terrain ground(normals);
        // Stale values planted before editor_init, so the later checks for -1 and 0 prove a reset
        // and not just untouched start values.
        editor_state.selected_gate = 5;
        editor_state.mode = 9;
        editor_init(nullptr, ground.t);
        // A reference to the global, not a copy: the checks after editor_free read the released
        // state through it.
        const editor_state_record& e = editor_state;
        EXPECT_EQ(e.terrain, ground.t);
        EXPECT_EQ(e.undo_count, 1);
        EXPECT_EQ(e.undo_next, 1);
        EXPECT_EQ(e.dirty, 0);
        EXPECT_STREQ(e.status, "OK");
        EXPECT_EQ(e.mode, 0);
        EXPECT_EQ(e.selected_gate, -1);
        EXPECT_EQ(e.added_billboard, -1);
        EXPECT_FLOAT_EQ(e.ref_x, -1.0f);
        EXPECT_FLOAT_EQ(e.view_x, 0.5f * ground.t->field_size);
        EXPECT_FLOAT_EQ(e.view_z, 0.5f * ground.t->field_size);
        size_t n = ground.points();
        ASSERT_NE(e.work_heights, nullptr);
        EXPECT_EQ(0, memcmp(e.work_heights, ground.t->heights, n * sizeof(float)));
        EXPECT_EQ(0, memcmp(e.undo[0].heights, ground.t->heights, n * sizeof(float)));
        EXPECT_EQ(0, memcmp(e.undo[0].shading, ground.t->shading, n * 3));
        // All the ring's entries have their buffers from the start, although undo_count is only 1;
        // normals exist only when the terrain has a normal map.
        for (const undo_entry& u : e.undo) {
            ASSERT_NE(u.heights, nullptr);
            EXPECT_EQ(u.normals != nullptr, normals);
        }

        editor_free();
        EXPECT_EQ(e.work_heights, nullptr);
        EXPECT_EQ(e.undo_count, 0);
        EXPECT_EQ(e.decal_selection.items, nullptr);
        for (const undo_entry& u : e.undo) {
            EXPECT_EQ(u.heights, nullptr);
            EXPECT_EQ(u.shading, nullptr);
            EXPECT_EQ(u.normals, nullptr);
        }
    }
}

TEST(EditorState, CommitsFillTheRingOfEight)
{
    small_terrain ground(false);
    editor_init(nullptr, ground.t);
    // editor_init has already filled slot 0, so heights 1 to 7 go to slots 1 to 7, then 8 replaces
    // slot 0 and 9 replaces slot 1.
    for (int k = 0; k < 9; k++) {
        ground.t->heights[0] = float(k + 1);
        editor_state.dirty = 1; // as a height tool leaves it
        editor_commit();
    }
    EXPECT_EQ(editor_state.undo_count, editor_undo_levels);
    // Ten commits in all: the newest lies just before the next slot.
    EXPECT_EQ(editor_state.undo_next, 10 % editor_undo_levels);
    // Adding 7 modulo 8 steps back one slot without going negative: undo_next is 2, and (2 + 7) %
    // 8 = 1, the slot holding 9.
    EXPECT_FLOAT_EQ(editor_state.undo[(editor_state.undo_next + 7) % 8].heights[0], 9.0f);
    EXPECT_FLOAT_EQ(editor_state.work_heights[0], 9.0f);
    editor_free();
}

} // namespace
