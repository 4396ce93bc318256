// The track editor in the running game: started with --editor on the
// shipped track, Tab to the editor view, a stroke of the Raise brush with
// the mouse, Save with the panel's button, and the saved track read back;
// then a Save that cannot write its files; and the object, decal and tile
// tools used the same way, saved, and read back as the race reads the track.

#include "game_frames.h"

#include "editor/editor.h"
#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace game_frames;

void dump(const char* name)
{
    dump_frame("EDITOR_RUN_DUMP", name);
}

const uint8_t* pixel(int x, int y) // y from the top
{
    return &picture[(size_t(picture_height - 1 - y) * picture_width + x) * 3];
}

void push_mouse_move(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void push_mouse_button(int x, int y, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// A click at a window pixel: moved there, pressed, held a frame, released.
void click(int x, int y)
{
    push_mouse_move(x, y);
    passes(1);
    push_mouse_button(x, y, true);
    passes(1);
    push_mouse_button(x, y, false);
    passes(2);
}

float grid_height(const terrain* t, float x, float z, int* i = nullptr, int* j = nullptr)
{
    int gi = int(std::lround(x / t->spacing)), gj = int(std::lround(z / t->spacing));
    if (i)
        *i = gi;
    if (j)
        *j = gj;
    return t->heights[size_t(gj) * size_t(t->grid_size) + size_t(gi)];
}

TEST(EditorRun, StrokeSaveAndTheEditedTrackLoadsBack)
{
    std::string user = record_in_fresh_home() + "/share/Brakmoor";

    char arg0[] = "brakmoor", a1[] = "--nosound", a2[] = "--editor", a3[] = "--lock-fps", a4[] = "32",
         a5[] = "--width", a6[] = "320", a7[] = "--height", a8[] = "240", a9[] = "--track", a10[] = "rabbithill";
    char* argv[] = {arg0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, nullptr};
    ASSERT_EQ(game_startup(11, argv), -1) << test_support::read_file(user + "/lastlog.txt");
    main_loop_begin();
    ASSERT_NE(the_terrain, nullptr);
    EXPECT_EQ(editor_state.terrain, the_terrain);

    // Close the menu and Tab round to the editor view.
    tap(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(menu_screen, int(screen_none));
    for (int k = 0; k < 4 && view_mode != 2; k++)
        tap(SDL_SCANCODE_TAB);
    ASSERT_EQ(view_mode, 2);
    passes(3);
    dump("editor");

    // The panel's widgets and lines are drawn...
    EXPECT_TRUE(drawn("Raise"));
    EXPECT_TRUE(drawn("Gradient Radial Add"));
    EXPECT_TRUE(drawn("Save"));
    EXPECT_TRUE(drawn("Actual Strength: 8.000"));
    EXPECT_TRUE(drawn("OK"));
    ASSERT_EQ(picture_width, 320);
    ASSERT_EQ(picture_height, 240);
    // ... as light text on the panel's dark box down the left edge.
    int panel_light = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 70; x++)
            panel_light += pixel(x, y)[0] > 180 && pixel(x, y)[1] > 180 && pixel(x, y)[2] > 180;
    EXPECT_GT(panel_light, 300);
    // Right of the panel the ground from above: coloured, not the clear
    // colour, and not one flat colour.
    int ground = 0, lo = 255, hi = 0;
    for (int y = 20; y < 220; y += 4)
        for (int x = 120; x < 310; x += 4) {
            const uint8_t* p = pixel(x, y);
            int sum = p[0] + p[1] + p[2];
            ground += sum > 60;
            lo = std::min(lo, sum);
            hi = std::max(hi, sum);
        }
    EXPECT_GT(ground, 50 * 48 * 9 / 10);
    EXPECT_GT(hi - lo, 30);

    // A Raise stroke: the ground under the cursor goes up by 2^Strength.
    const int sx = 230, sy = 130;
    push_mouse_move(sx, sy);
    passes(2);
    float wx, wz;
    editor_cursor_world(&wx, &wz);
    int gi, gj;
    float before = grid_height(the_terrain, wx, wz, &gi, &gj);
    float beside = grid_height(the_terrain, wx + 400, wz);
    push_mouse_button(sx, sy, true);
    passes(12); // 48 ticks
    push_mouse_button(sx, sy, false);
    passes(2);
    float raised = grid_height(the_terrain, wx, wz);
    passes(1);
    dump("raised");
    // The brush outline is drawn around the cursor: the outer ring at the
    // Radius (64 pixels), the inner one at Radius x Focus (32).
    auto white_near = [](int x, int y) {
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                const uint8_t* p = pixel(x + dx, y + dy);
                if (p[0] > 230 && p[1] > 230 && p[2] > 230)
                    return true;
            }
        return false;
    };
    for (int r : {64, 32}) {
        EXPECT_TRUE(white_near(sx + r, sy)) << r;
        EXPECT_TRUE(white_near(sx - r, sy)) << r;
        EXPECT_TRUE(white_near(sx, sy - r)) << r;
        EXPECT_TRUE(white_near(sx, sy + r)) << r;
    }
    EXPECT_FALSE(white_near(sx + 48, sy));
    EXPECT_FALSE(white_near(sx, sy));
    EXPECT_FLOAT_EQ(raised, before + 8.0f);
    EXPECT_FLOAT_EQ(grid_height(the_terrain, wx + 400, wz), beside);
    EXPECT_EQ(editor_state.undo_count, 2);
    EXPECT_EQ(the_terrain->changes & 2, 2);

    // Save, clicked on the panel.
    const widget_rect save = editor_save_button.rect;
    click((save.x0 + save.x1) / 2, (save.y0 + save.y1) / 2);
    EXPECT_STREQ(editor_state.status, "Saved!");
    passes(1);
    EXPECT_TRUE(drawn("Saved!"));
    EXPECT_EQ(the_terrain->changes & 2, 0);
    const std::string folder = user + "/rabbithill";
    for (const char* name : {"terrain.hf", "tilemap", "billboards", "statues", "timing_gates", "edinfo"})
        EXPECT_TRUE(test_support::file_exists(folder + "/" + name)) << name;

    // A Save that cannot write: the files on disk stay as the last Save left
    // them, the status says which could not be written, the track stays unsaved.
    push_mouse_move(sx + 40, sy);
    passes(1);
    push_mouse_button(sx + 40, sy, true);
    passes(2);
    push_mouse_button(sx + 40, sy, false);
    passes(2);
    std::string saved_heights = test_support::read_file(folder + "/terrain.hf");
    std::string saved_billboards = test_support::read_file(folder + "/billboards");
    chmod(folder.c_str(), 0555);
    std::string probe = folder + "/probe";
    if (FILE* f = fopen(probe.c_str(), "wb")) {
        fclose(f);
        // Permissions do not stop this user: block every file's new copy.
        std::filesystem::remove(probe);
        for (const char* name : {"billboards", "timing_gates", "terrain.hf", "statues", "edinfo"})
            std::filesystem::create_directories(folder + "/" + name + ".saving");
    }
    click((save.x0 + save.x1) / 2, (save.y0 + save.y1) / 2);
    std::string status = editor_state.status;
    EXPECT_EQ(status.rfind("Not saved: ", 0), 0u) << status;
    for (const char* name : {"billboards", "timing_gates", "terrain", "statues", "edinfo"})
        EXPECT_NE(status.find(name), std::string::npos) << name << " in " << status;
    EXPECT_EQ(the_terrain->changes & 2, 2);
    EXPECT_EQ(test_support::read_file(folder + "/terrain.hf"), saved_heights);
    EXPECT_EQ(test_support::read_file(folder + "/billboards"), saved_billboards);
    chmod(folder.c_str(), 0755);
    for (const char* name : {"billboards", "timing_gates", "terrain.hf", "statues", "edinfo"})
        std::filesystem::remove(folder + "/" + name + ".saving");

    // The quit screen warns of the unsaved track (blinking).
    tap(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(menu_screen, int(screen_main));
    for (int i = 0; i < 8; i++)
        tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_quit));
    int warned = 0;
    for (int i = 0; i < 40; i++) {
        passes(1);
        warned += drawn("Track has been modified since last save!  Think about it!!!");
    }
    EXPECT_GT(warned, 5);
    EXPECT_LT(warned, 35);
    quit_requested = 1;
    EXPECT_EQ(game_shutdown(), 0);
    stop_recording();

    // The saved track, read as the track loader reads it, has the raised ground.
    terrain* t = track_test::new_terrain();
    ASSERT_EQ(terrain_load(t, "@rabbithill", 0), 1);
    float range = t->max_height - t->min_height;
    EXPECT_NEAR(grid_height(t, float(gi) * t->spacing, float(gj) * t->spacing), raised, range / 60000.0f + 1e-3f);
    EXPECT_NEAR(grid_height(t, wx + 400, wz), beside, range / 60000.0f + 1e-3f);
    track_test::delete_terrain(t);
}


// A press at a window pixel, a drag to another, the release.
void drag(int x0, int y0, int x1, int y1)
{
    push_mouse_move(x0, y0);
    passes(1);
    push_mouse_button(x0, y0, true);
    passes(2);
    for (int k = 1; k <= 4; k++) {
        push_mouse_move(x0 + (x1 - x0) * k / 4, y0 + (y1 - y0) * k / 4);
        passes(1);
    }
    passes(1);
    push_mouse_button(x1, y1, false);
    passes(2);
}

void choose_mode(int mode)
{
    const widget_rect r = editor_mode_buttons[mode].rect;
    click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    ASSERT_EQ(editor_state.mode, mode);
}

// The window's middle over a world point.
constexpr int mid_x = 200, mid_y = 120;
void look_at(float x, float z)
{
    editor_state.view_x = x + float(160 - mid_x) * editor_pixel_size();
    editor_state.view_z = z + float(120 - mid_y) * editor_pixel_size();
}

TEST(EditorRun, MovedObjectsDecalsAndTilesAreSavedForTheRace)
{
    const std::string user = start_editor_on_shipped_track();
    ASSERT_FALSE(user.empty());
    editor_zoom.value = 4;
    passes(1);
    const float s = editor_pixel_size();

    // A timing gate dragged by its centre 40 pixels to the right.
    ASSERT_GT(gate_count, 1);
    choose_mode(mode_timing_gate);
    const timing_gate gate = gate_records[1];
    look_at(gate.x, gate.z);
    drag(mid_x, mid_y, mid_x + 40, mid_y);
    EXPECT_EQ(editor_state.selected_gate, 1);
    EXPECT_NEAR(gate_records[1].x, gate.x + 40 * s, s);
    EXPECT_NEAR(gate_records[1].z, gate.z, s);
    const float gate_x = gate_records[1].x;

    // A statue of the track's file dragged 30 pixels down.
    choose_mode(mode_statues);
    const int moved = first_file_statue;
    const statue before = *grow_array_at<statue>(&statue_list, moved);
    look_at(before.x, before.z);
    drag(mid_x, mid_y, mid_x, mid_y + 30);
    ASSERT_EQ(editor_state.selected_statue, moved);
    const statue after = *grow_array_at<statue>(&statue_list, moved);
    EXPECT_NEAR(after.z, before.z + 30 * s, s);
    EXPECT_NE(after.y, before.y);

    // A billboard picked, then a row of its copies laid by a drag.
    choose_mode(mode_billboards);
    const billboard tree = *grow_array_at<billboard>(&billboard_list, first_file_billboard);
    look_at(tree.x, tree.z);
    click(mid_x, mid_y);
    ASSERT_EQ(editor_state.selected_billboard, first_file_billboard);
    int boards = billboard_list.count;
    editor_billboard_spacing.value = 0.5; // copies 0.25 x size apart
    drag(mid_x, mid_y + 60, mid_x + 100, mid_y + 60);
    int laid = billboard_list.count - boards;
    EXPECT_GE(laid, 3);
    const int file_boards = billboard_list.count - first_file_billboard;

    // A decal picked and one more laid beside it.
    choose_mode(mode_decals);
    const decal arrow = *grow_array_at<decal>(&the_terrain->decals, 1);
    look_at(arrow.x, arrow.z);
    click(mid_x, mid_y);
    ASSERT_EQ(editor_state.selected_decal, 1);
    int decals = the_terrain->decals.count;
    click(mid_x + 50, mid_y);
    EXPECT_EQ(the_terrain->decals.count, decals + 1);
    const decal laid_decal = *grow_array_at<decal>(&the_terrain->decals, editor_state.selected_decal);
    EXPECT_NEAR(laid_decal.x, arrow.x + 50 * s, s);

    // Tile 1 painted where there was another.
    choose_mode(mode_tilemap_edit);
    int side = (the_terrain->grid_size - 1) / 2;
    int ti = -1, tj = -1;
    for (int j = side / 4; j < side * 3 / 4 && ti < 0; j++)
        for (int i = side / 4; i < side * 3 / 4; i++)
            if (the_terrain->tile_transitions[the_terrain->tilemap[size_t(j) * size_t(side) + size_t(i)]] !=
                the_terrain->tile_transitions[1]) {
                ti = i;
                tj = j;
                break;
            }
    ASSERT_GE(ti, 0);
    editor_tile.value = 1;
    editor_radius.value = 1;
    look_at(float(2 * ti + 1) * the_terrain->spacing, float(2 * tj + 1) * the_terrain->spacing);
    click(mid_x, mid_y);
    const int painted = the_terrain->tilemap[size_t(tj) * size_t(side) + size_t(ti)];
    EXPECT_EQ(the_terrain->tile_transitions[painted], the_terrain->tile_transitions[1]);

    const widget_rect save = editor_save_button.rect;
    click((save.x0 + save.x1) / 2, (save.y0 + save.y1) / 2);
    EXPECT_STREQ(editor_state.status, "Saved!");
    quit_requested = 1;
    EXPECT_EQ(game_shutdown(), 0);
    stop_recording();

    // The saved track, read back as the track loader reads it.
    track_content_free();
    read_timing_gates("@rabbithill/timing_gates");
    ASSERT_GT(gate_count, 1);
    EXPECT_NEAR(gate_records[1].x, gate_x, 1e-3);
    read_billboards("@rabbithill/billboards");
    EXPECT_EQ(billboard_list.count - first_file_billboard, file_boards);
    read_statues("@rabbithill/statues");
    ASSERT_GT(statue_list.count, first_file_statue);
    const statue& loaded = *grow_array_at<statue>(&statue_list, first_file_statue);
    EXPECT_NEAR(loaded.x, after.x, 1e-3);
    EXPECT_NEAR(loaded.z, after.z, 1e-3);
    track_content_free();

    terrain* t = track_test::new_terrain();
    ASSERT_EQ(terrain_load(t, "@rabbithill", 0), 1);
    EXPECT_EQ(t->decals.count, decals + 1);
    EXPECT_EQ(t->tilemap[size_t(tj) * size_t(side) + size_t(ti)], painted);
    track_test::delete_terrain(t);
}

} // namespace
