// The track editor in the running game: started with --editor on the
// shipped track, Tab to the editor view, a stroke of the Raise brush with
// the mouse, Save with the panel's button, and the saved track read back;
// then a Save that cannot write its files; and the object, decal and tile
// tools used the same way, saved, and read back as the race reads the track;
// and a race on that saved track, started from the game's menu, that counts
// the moved gate where it now stands and runs into the moved statue there.

#include "game_frames.h"

#include "editor/editor.h"
#include "editor/vehicle.h"
#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "support/mouse_events.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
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

using test_support::push_mouse_button;
using test_support::push_mouse_move;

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

// What the editor run below changed and saved, for the checks after it.
struct saved_edits {
    timing_gate gate_before, gate_after; // gate 1
    int moved = -1;                      // the moved statue's row
    statue statue_before, statue_after;
    int file_boards = 0, decals = 0, tile_i = -1, tile_j = -1, tile = -1;
};

// The squared distance from a point to the segment a-b in the ground plane.
float distance_to_segment(float x, float z, float ax, float az, float bx, float bz, float* px, float* pz)
{
    float dx = bx - ax, dz = bz - az;
    float t = std::clamp(((x - ax) * dx + (z - az) * dz) / (dx * dx + dz * dz), 0.0f, 1.0f);
    *px = ax + t * dx;
    *pz = az + t * dz;
    return std::hypot(x - *px, z - *pz);
}

// The shipped track in the editor: gate 1 dragged 60 feet back down the
// start straight, the banner post nearest the straight's middle dragged onto
// the straight's centre line, a billboard row and a decal laid, a tile
// painted, and Save clicked. The game is shut down after the Save; the
// per-user folder is returned ("" when the editor did not start).
std::string edit_and_save_shipped_track(saved_edits* e)
{
    const std::string user = start_editor_on_shipped_track();
    if (user.empty())
        return user;

    // At Zoom 2 a 60-foot drag fits in the window.
    editor_zoom.value = 2;
    passes(1);
    const float s2 = editor_pixel_size();

    // Timing gate 1, dragged by its centre against its normal: its old and
    // new half discs lie well apart.
    EXPECT_GT(gate_count, 1);
    if (gate_count <= 1)
        return "";
    choose_mode(mode_timing_gate);
    e->gate_before = gate_records[1];
    const timing_gate& g = e->gate_before;
    look_at(g.x, g.z);
    const int gx = int(std::lround(-60.0f * g.nx / s2)), gz = int(std::lround(-60.0f * g.nz / s2));
    drag(mid_x, mid_y, mid_x + gx, mid_y + gz);
    EXPECT_EQ(editor_state.selected_gate, 1);
    e->gate_after = gate_records[1];
    EXPECT_NEAR(e->gate_after.x, g.x + float(gx) * s2, s2);
    EXPECT_NEAR(e->gate_after.z, g.z + float(gz) * s2, s2);

    // The statue with a collision shape nearest the middle of the start
    // straight (300 ft on from the start line, gate 0, along its normal),
    // dragged onto that straight.
    choose_mode(mode_statues);
    const timing_gate& g0 = gate_records[0];
    const float ex = g0.x + 300.0f * g0.nx, ez = g0.z + 300.0f * g0.nz;
    const float mx = (g0.x + ex) / 2, mz = (g0.z + ez) / 2;
    float best = 1e30f;
    for (int i = first_file_statue; i < statue_list.count; i++) {
        const statue* st = grow_array_at<statue>(&statue_list, i);
        float d = std::hypot(st->x - mx, st->z - mz);
        if (st->shape && d < best) {
            best = d;
            e->moved = i;
        }
    }
    EXPECT_GE(e->moved, 0);
    if (e->moved < 0)
        return "";
    e->statue_before = *grow_array_at<statue>(&statue_list, e->moved);
    const statue& before = e->statue_before;
    float px, pz;
    const float off = distance_to_segment(before.x, before.z, g0.x, g0.z, ex, ez, &px, &pz);
    EXPECT_GT(off, 12.0f); // it stands beside the straight, not on it
    look_at(before.x, before.z);
    const int sx = int(std::lround((px - before.x) / s2)), sz = int(std::lround((pz - before.z) / s2));
    drag(mid_x, mid_y, mid_x + sx, mid_y + sz);
    EXPECT_EQ(editor_state.selected_statue, e->moved);
    e->statue_after = *grow_array_at<statue>(&statue_list, e->moved);
    const statue& after = e->statue_after;
    EXPECT_NEAR(after.x, before.x + float(sx) * s2, s2);
    EXPECT_NEAR(after.z, before.z + float(sz) * s2, s2);
    EXPECT_FLOAT_EQ(after.y, terrain_height_at(the_terrain, after.x, after.z) + after.offset);

    editor_zoom.value = 4;
    passes(1);
    const float s = editor_pixel_size();

    // A billboard picked, then a row of its copies laid by a drag.
    choose_mode(mode_billboards);
    const billboard tree = *grow_array_at<billboard>(&billboard_list, first_file_billboard);
    look_at(tree.x, tree.z);
    click(mid_x, mid_y);
    EXPECT_EQ(editor_state.selected_billboard, first_file_billboard);
    int boards = billboard_list.count;
    editor_billboard_spacing.value = 0.5; // copies 0.25 x size apart
    drag(mid_x, mid_y + 60, mid_x + 100, mid_y + 60);
    int laid = billboard_list.count - boards;
    EXPECT_GE(laid, 3);
    e->file_boards = billboard_list.count - first_file_billboard;

    // A decal picked and one more laid beside it.
    choose_mode(mode_decals);
    const decal arrow = *grow_array_at<decal>(&the_terrain->decals, 1);
    look_at(arrow.x, arrow.z);
    click(mid_x, mid_y);
    EXPECT_EQ(editor_state.selected_decal, 1);
    e->decals = the_terrain->decals.count;
    click(mid_x + 50, mid_y);
    EXPECT_EQ(the_terrain->decals.count, e->decals + 1);
    const decal laid_decal = *grow_array_at<decal>(&the_terrain->decals, editor_state.selected_decal);
    EXPECT_NEAR(laid_decal.x, arrow.x + 50 * s, s);

    // Tile 1 painted where there was another.
    choose_mode(mode_tilemap_edit);
    int side = (the_terrain->grid_size - 1) / 2;
    for (int j = side / 4; j < side * 3 / 4 && e->tile_i < 0; j++)
        for (int i = side / 4; i < side * 3 / 4; i++)
            if (the_terrain->tile_transitions[the_terrain->tilemap[size_t(j) * size_t(side) + size_t(i)]] !=
                the_terrain->tile_transitions[1]) {
                e->tile_i = i;
                e->tile_j = j;
                break;
            }
    EXPECT_GE(e->tile_i, 0);
    if (e->tile_i < 0)
        return "";
    editor_tile.value = 1;
    editor_radius.value = 1;
    look_at(float(2 * e->tile_i + 1) * the_terrain->spacing, float(2 * e->tile_j + 1) * the_terrain->spacing);
    click(mid_x, mid_y);
    e->tile = the_terrain->tilemap[size_t(e->tile_j) * size_t(side) + size_t(e->tile_i)];
    EXPECT_EQ(the_terrain->tile_transitions[e->tile], the_terrain->tile_transitions[1]);

    const widget_rect save = editor_save_button.rect;
    click((save.x0 + save.x1) / 2, (save.y0 + save.y1) / 2);
    EXPECT_STREQ(editor_state.status, "Saved!");
    quit_requested = 1;
    EXPECT_EQ(game_shutdown(), 0);
    stop_recording();
    return user;
}

TEST(EditorRun, MovedObjectsDecalsAndTilesAreSavedForTheRace)
{
    saved_edits e;
    ASSERT_FALSE(edit_and_save_shipped_track(&e).empty());

    // The saved track, read back as the track loader reads it.
    track_content_free();
    read_timing_gates("@rabbithill/timing_gates");
    ASSERT_GT(gate_count, 1);
    EXPECT_NEAR(gate_records[1].x, e.gate_after.x, 1e-3);
    EXPECT_NEAR(gate_records[1].z, e.gate_after.z, 1e-3);
    read_billboards("@rabbithill/billboards");
    EXPECT_EQ(billboard_list.count - first_file_billboard, e.file_boards);
    read_statues("@rabbithill/statues");
    ASSERT_GT(statue_list.count, e.moved);
    const statue& loaded = *grow_array_at<statue>(&statue_list, e.moved);
    EXPECT_NEAR(loaded.x, e.statue_after.x, 1e-3);
    EXPECT_NEAR(loaded.z, e.statue_after.z, 1e-3);
    track_content_free();

    terrain* t = track_test::new_terrain();
    ASSERT_EQ(terrain_load(t, "@rabbithill", 0), 1);
    EXPECT_EQ(t->decals.count, e.decals + 1);
    const int side = (t->grid_size - 1) / 2;
    EXPECT_EQ(t->tilemap[size_t(e.tile_j) * size_t(side) + size_t(e.tile_i)], e.tile);
    track_test::delete_terrain(t);
}

// ---------------------------------------------------------------------------
// The race on the saved track
// ---------------------------------------------------------------------------

// Where a ride through a point went.
struct ride {
    float along = 0;    // the front wheel's furthest reach past the point, along the heading (ft)
    float aside = 0;    // the frame's largest distance from the line of the heading (ft)
    int touched = -1;   // a statue row a bike touched during the ride, or -1
    int gates_passed = 0;
    float stopped_at = 0; // the frame's furthest reach past the point
};

// The player's bike put down `back` feet before the point (x, z), facing
// along (dx, dz), in first gear with the throttle held through the game's
// own keys, ridden for up to `seconds` or until its front wheel is `past`
// feet beyond the point.
ride ride_through(bike* b, float x, float z, float dx, float dz, float back, float past, float seconds)
{
    ride r;
    const float n = std::hypot(dx, dz);
    dx /= n;
    dz /= n;
    bike_drop_from(b, x - back * dx, terrain_height_at(the_terrain, x - back * dx, z - back * dz), z - back * dz,
        std::atan2(-dx, -dz));
    for (int i = 0; i < statue_list.count; i++)
        grow_array_at<statue>(&statue_list, i)->touch_tick = -1;
    const int from = race_clock;
    r.along = r.stopped_at = -back;
    for (int k = 0; k < 8 && bike_gear(b) == 0; k++)
        tap(SDL_SCANCODE_UP);
    test_support::push_key(SDL_SCANCODE_X, true);
    while ((race_clock - from) * tick_length < seconds && r.along < past) {
        if (!pass())
            break;
        const dReal* w = dBodyGetPosition(b->front_wheel);
        const dReal* f = dBodyGetPosition(b->frame);
        r.along = std::max(r.along, float((w[0] - x) * dx + (w[2] - z) * dz));
        r.stopped_at = std::max(r.stopped_at, float((f[0] - x) * dx + (f[2] - z) * dz));
        r.aside = std::max(r.aside, float(std::fabs((f[0] - x) * dz - (f[2] - z) * dx)));
    }
    test_support::push_key(SDL_SCANCODE_X, false);
    passes(1);
    for (int i = 0; i < statue_list.count; i++)
        if (grow_array_at<statue>(&statue_list, i)->touch_tick >= from)
            r.touched = i;
    r.gates_passed = b->gates_passed;
    return r;
}

TEST(EditorRun, TheRaceOnTheSavedTrackCountsTheMovedGateAndHitsTheMovedStatue)
{
    saved_edits e;
    const std::string user = edit_and_save_shipped_track(&e);
    ASSERT_FALSE(user.empty());

    // The game started again on the same per-user folder, with the player
    // alone on the grid, and a New Race started from its menu.
    std::string config = "video_mode=Windowed\n";
    for (int gate = 18; gate <= 23; gate++)
        if (gate != 20)
            config += "slot" + std::to_string(gate - 1) + "=Empty\n";
    test_support::write_file(user + "/config", config);
    // What a new process starts with: not quitting, the rider's view.
    quit_requested = 0;
    view_mode = 0;
    ASSERT_EQ(start({"--nosound", "--lock-fps", "16", "--width", "160", "--height", "120", "--track", "rabbithill"}),
        -1)
        << test_support::read_file(user + "/lastlog.txt");
    main_loop_waits = 0;
    main_loop_begin();
    passes(3);
    // New Race, Start. The mouse left where the editor's Save button was
    // hovers a menu row: it is moved off the rows, and each key is checked
    // for what it did (the first key of a new window can go astray).
    push_mouse_move(159, 119);
    passes(1);
    for (int k = 0; k < 8 && menu_screen == int(screen_main); k++)
        tap(menu_selection != 0 ? SDL_SCANCODE_UP : SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_new_race));
    for (int k = 0; k < 8 && menu_selection != 1; k++)
        tap(menu_selection < 1 ? SDL_SCANCODE_DOWN : SDL_SCANCODE_UP);
    ASSERT_EQ(menu_selection, 1);
    tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_none));
    ASSERT_TRUE(viewed_slot >= 0 && viewed_slot < rider_slot_count);
    bike* b = slot_bike[viewed_slot];
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(slot_control[viewed_slot], 0);
    int bikes = 0;
    for (bike* other : slot_bike)
        bikes += other != nullptr;
    ASSERT_EQ(bikes, 1);

    // The race's own copy of the track has the moved gate and statue.
    ASSERT_GT(gate_count, 1);
    EXPECT_NEAR(gate_records[1].x, e.gate_after.x, 1e-3);
    EXPECT_NEAR(gate_records[1].z, e.gate_after.z, 1e-3);
    ASSERT_GT(statue_list.count, e.moved);
    EXPECT_NEAR(grow_array_at<statue>(&statue_list, e.moved)->x, e.statue_after.x, 1e-3);
    EXPECT_NEAR(grow_array_at<statue>(&statue_list, e.moved)->z, e.statue_after.z, 1e-3);
    // Gate 1 is the first the race counts.
    ASSERT_TRUE(gate_sequence);
    ASSERT_EQ(gate_sequence[0], 1);

    // The gate has dropped.
    for (int k = 0; k < 1000 && race_clock < race_start_tick + 64; k++)
        passes(1);
    ASSERT_GE(race_clock, race_start_tick + 64);
    ASSERT_EQ(b->gates_passed, 0);

    // Through the gate's old place: not counted.
    const timing_gate &was = e.gate_before, &now = e.gate_after;
    ride old_gate = ride_through(b, was.x, was.z, was.nx, was.nz, 14, 8, 6);
    EXPECT_GE(old_gate.along, 8.0f);
    EXPECT_LT(old_gate.aside, 3.0f);
    EXPECT_EQ(old_gate.gates_passed, 0);
    EXPECT_EQ(bike_gate_time(b, 0), -1);

    // Through its new place: counted, gate 1 at position 0.
    const int before = race_clock;
    ride new_gate = ride_through(b, now.x, now.z, now.nx, now.nz, 14, 8, 6);
    EXPECT_GE(new_gate.along, 8.0f);
    EXPECT_LT(new_gate.aside, 3.0f);
    EXPECT_EQ(new_gate.gates_passed, 1);
    EXPECT_GE(bike_gate_time(b, 0), before);

    // Along the straight through the statue's old place: nothing in the way.
    const timing_gate& g0 = gate_records[0];
    const float dx = g0.nx, dz = g0.nz;
    const statue &left = e.statue_before, &placed = e.statue_after;
    ride old_statue = ride_through(b, left.x, left.z, dx, dz, 14, 8, 6);
    EXPECT_EQ(old_statue.touched, -1);
    EXPECT_GE(old_statue.along, 8.0f);
    EXPECT_LT(old_statue.aside, 3.0f);

    // Along the straight into its new place: the bike touches it and is
    // held back or thrown aside.
    ride new_statue = ride_through(b, placed.x, placed.z, dx, dz, 14, 8, 6);
    for (const ride* r : {&old_gate, &new_gate, &old_statue, &new_statue})
        printf("ride: front wheel %.1f ft past the point, frame %.1f ft past, %.1f ft aside, statue %d touched\n",
            double(r->along), double(r->stopped_at), double(r->aside), r->touched);
    EXPECT_EQ(new_statue.touched, e.moved);
    EXPECT_TRUE(new_statue.stopped_at < 0.0f || new_statue.aside > 3.0f);

    quit_requested = 1;
    EXPECT_EQ(game_shutdown(), 0);
    stop_recording();
}

} // namespace

namespace {

using namespace game_frames;

// Yellow pixels (the vehicle's marks) in the last frame.
int yellow_pixels()
{
    int n = 0;
    for (int y = 0; y < picture_height; y++)
        for (int x = 0; x < picture_width; x++) {
            const uint8_t* p = pixel_at(x, y);
            n += p[0] > 200 && p[1] > 160 && p[2] < 80;
        }
    return n;
}

TEST(EditorRun, TheVehicleDrivenWithTheKeysCutsTheGroundAndTheCutIsSaved)
{
    const std::string user = start_editor_on_shipped_track();
    ASSERT_FALSE(user.empty());
    // Over the middle of the start straight, at Zoom 3.
    editor_zoom.value = 3;
    const timing_gate &g0 = gate_records[0], &g1 = gate_records[1];
    editor_state.view_x = (g0.x + g1.x) / 2;
    editor_state.view_z = (g0.z + g1.z) / 2;
    // The cursor off the panel, so keys go to the editor, not a widget.
    push_mouse_move(300, 20);
    passes(2);
    const int yellow_before = yellow_pixels();

    // 'v' puts the vehicle down with its blade an eighth into the ground;
    // 'b' chooses the plain cut.
    test_support::push_text("v");
    passes(2);
    ASSERT_TRUE(editor_vehicle_out());
    EXPECT_EQ(yellow_before, 0);
    EXPECT_GT(yellow_pixels(), 100);
    test_support::push_text("b");
    passes(2);
    EXPECT_TRUE(drawn("Vehicle: cut, blade -0.125 (follows -0.125)"));
    // Page Down held moves the blade a level a second; the status line on
    // the screen follows it while the key is held.
    test_support::push_key(SDL_SCANCODE_PAGEDOWN, true);
    passes(8);
    EXPECT_NEAR(editor_vehicle()->blade_level, -0.375f, 0.04f);
    float shown = 0, follows = 0;
    for (const std::string& text : texts)
        sscanf(text.c_str(), "Vehicle: cut, blade %f (follows %f)", &shown, &follows);
    EXPECT_LT(shown, -0.3f) << "the status line shows the blade where it is";
    EXPECT_EQ(shown, follows);
    // Page Up brings it back to the eighth below the wheels.
    test_support::push_key(SDL_SCANCODE_PAGEDOWN, false);
    test_support::push_key(SDL_SCANCODE_PAGEUP, true);
    passes(9);
    test_support::push_key(SDL_SCANCODE_PAGEUP, false);
    passes(2);
    EXPECT_NEAR(editor_vehicle()->blade_level, -0.125f, 0.05f);
    const float x = editor_state.view_x, z0 = editor_state.view_z;
    const float ahead = grid_height(the_terrain, x, z0 - 12);
    const int undo_levels = editor_state.undo_count;

    // Up held for two seconds: it drives up the screen, cutting.
    test_support::push_key(SDL_SCANCODE_UP, true);
    passes(64);
    test_support::push_key(SDL_SCANCODE_UP, false);
    passes(8);
    EXPECT_LT(editor_state.view_z, z0 - 8);
    const float cut = grid_height(the_terrain, x, z0 - 12);
    EXPECT_LT(cut, ahead - 0.25f);
    EXPECT_EQ(the_terrain->changes & 2, 2);

    // 'v' takes it away and commits the cut as one undo level; Save.
    test_support::push_text("v");
    passes(2);
    EXPECT_FALSE(editor_vehicle_out());
    EXPECT_EQ(editor_state.undo_count, undo_levels + 1);
    const widget_rect save = editor_save_button.rect;
    click((save.x0 + save.x1) / 2, (save.y0 + save.y1) / 2);
    EXPECT_STREQ(editor_state.status, "Saved!");
    quit_requested = 1;
    EXPECT_EQ(game_shutdown(), 0);
    stop_recording();

    // The saved track has the cut.
    terrain* t = track_test::new_terrain();
    ASSERT_EQ(terrain_load(t, "@rabbithill", 0), 1);
    EXPECT_NEAR(grid_height(t, x, z0 - 12), cut, (t->max_height - t->min_height) / 60000.0f + 1e-3f);
    track_test::delete_terrain(t);
}

} // namespace
