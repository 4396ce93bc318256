// The track editor as a track maker meets it, in the running game on the
// shipped track: ground lit again after an edit keeps the shipped shading
// wherever its heights are unchanged, and the saved shading files show it;
// closing the window with unsaved edits (an undo included) asks first; a
// press right after a move, and a release right after one, act where the
// pointer went; the Tilemap Edit preview shows the tile; and a save that
// cannot write every file puts none of them in place.

#include "game_frames.h"

#include "editor/editor.h"
#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "support/mouse_events.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace game_frames;

using test_support::push_mouse_button;
using test_support::push_mouse_move;

// The close box (or a termination signal): the request the window sends.
void push_close_request()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// The pixels of a P6 file with maxval 255 (its header as our writers make it).
std::string ppm_pixels(const std::string& bytes)
{
    size_t at = 0;
    for (int fields = 0; fields < 4 && at < bytes.size(); fields++) {
        while (at < bytes.size() && isspace(static_cast<unsigned char>(bytes[at])))
            at++;
        while (at < bytes.size() && !isspace(static_cast<unsigned char>(bytes[at])))
            at++;
    }
    return at < bytes.size() ? bytes.substr(at + 1) : std::string();
}

std::vector<float> heights_of(const terrain* t)
{
    return std::vector<float>(t->heights, t->heights + size_t(t->grid_size) * size_t(t->grid_size));
}

// A 3x-enlarged crop of the shading (its bytes, 128 = full light) for the picture, +z
// downwards as the editor shows the ground; the picture writer takes its
// rows bottom first.
void crop_into(std::vector<uint8_t>* out, int out_width, int panel, const uint8_t* shading, int n, int x0, int z0,
    int side)
{
    const int out_height = 3 * side;
    for (int z = 0; z < side; z++)
        for (int x = 0; x < side; x++) {
            const uint8_t* s = &shading[(size_t(z0 + z) * size_t(n) + size_t(x0 + x)) * 3];
            for (int dy = 0; dy < 3; dy++)
                for (int dx = 0; dx < 3; dx++) {
                    uint8_t* p = &(*out)[(size_t(out_height - 1 - (3 * z + dy)) * size_t(out_width) + size_t(panel * (3 * side + 4) + 3 * x + dx)) * 3];
                    for (int c = 0; c < 3; c++)
                        p[c] = s[c];
                }
        }
}

TEST(EditorMaker, GroundLitAgainKeepsTheShippedShadingWhereItsHeightsAreUnchanged)
{
    const std::string user = start_editor_on_shipped_track();
    ASSERT_FALSE(user.empty());
    terrain* t = the_terrain;
    ASSERT_NE(t, nullptr);
    const int n = t->grid_size;
    const size_t bytes = size_t(n) * size_t(n) * 3;
    const std::string build = BRAKMOOR_BUILD_DIR;
    const std::string shipped_file = test_support::read_file(build + "/rabbithill/shadingx2.ppm");
    const std::string shipped = ppm_pixels(shipped_file);
    ASSERT_EQ(shipped.size(), bytes);
    ASSERT_EQ(memcmp(t->shading, shipped.data(), bytes), 0);

    // The region re-shading with no height changed: every byte as shipped.
    terrain_region_changed(t, 200, 200, 264, 264);
    EXPECT_EQ(memcmp(t->shading, shipped.data(), bytes), 0) << "a 65 x 65 region lit again without an edit";

    // A Raise stroke with the mouse right of the panel, then Save.
    const std::vector<float> shipped_heights = heights_of(t);
    push_mouse_move(200, 120);
    passes(1);
    push_mouse_button(200, 120, true);
    passes(6);
    push_mouse_button(200, 120, false);
    passes(2);
    std::vector<float> raised = heights_of(t);
    int i0 = n, i1 = -1, j0 = n, j1 = -1;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            if (raised[size_t(j) * size_t(n) + size_t(i)] != shipped_heights[size_t(j) * size_t(n) + size_t(i)]) {
                i0 = std::min(i0, i);
                i1 = std::max(i1, i);
                j0 = std::min(j0, j);
                j1 = std::max(j1, j);
            }
    ASSERT_GE(i1, i0) << "the stroke raised the ground";
    std::vector<uint8_t> edited(t->shading, t->shading + bytes);
    test_support::push_text("s");
    passes(2);
    ASSERT_STREQ(editor_state.status, "Saved!");
    const std::string folder = user + "/rabbithill";
    const std::string saved = ppm_pixels(test_support::read_file(folder + "/shadingx2.ppm"));
    ASSERT_EQ(saved.size(), bytes);
    // Only the points whose light can see the change (their heights or a
    // neighbour's) differ from the shipped file; the rest of the field,
    // including the stroke's rim where nothing was raised, keeps its bytes.
    int changed = 0, outside = 0;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            size_t k = (size_t(j) * size_t(n) + size_t(i)) * 3;
            bool differs = memcmp(&saved[k], &shipped[k], 3) != 0;
            changed += differs;
            outside += differs && (i < i0 - 1 || i > i1 + 1 || j < j0 - 1 || j > j1 + 1);
        }
    EXPECT_GT(changed, 20);
    EXPECT_EQ(outside, 0);

    // The heights put back by hand and lit again: the shipped light, not a
    // brighter square.
    memcpy(t->heights, shipped_heights.data(), shipped_heights.size() * sizeof(float));
    terrain_region_changed(t, i0 - 8, j0 - 8, i1 + 8, j1 + 8);
    std::vector<uint8_t> restored(t->shading, t->shading + bytes);
    EXPECT_EQ(memcmp(restored.data(), shipped.data(), bytes), 0);
    memcpy(t->heights, raised.data(), raised.size() * sizeof(float));
    memcpy(t->shading, edited.data(), bytes);

    // Backspace takes the stroke back; saved again, both shading files are
    // the shipped ones byte for byte (shading.ppm at full scale).
    tap(SDL_SCANCODE_BACKSPACE);
    EXPECT_STREQ(editor_state.status, "Undo!");
    test_support::push_text("s");
    passes(2);
    ASSERT_STREQ(editor_state.status, "Saved!");
    EXPECT_TRUE(test_support::read_file(folder + "/shadingx2.ppm") == shipped_file);
    std::string full = ppm_pixels(test_support::read_file(folder + "/shading.ppm"));
    ASSERT_EQ(full.size(), bytes);
    int full_wrong = 0;
    for (size_t k = 0; k < bytes; k++)
        full_wrong += uint8_t(full[k]) != uint8_t(std::min(255, 2 * uint8_t(shipped[k])));
    EXPECT_EQ(full_wrong, 0);

    // The picture: a 96 x 96 sample square around the stroke, three times
    // enlarged, as the shading bytes: shipped | after the stroke | heights back and
    // lit again | after the undo, as saved | the difference of the third
    // from the first, times 16.
    const int side = 96;
    int x0 = std::clamp((i0 + i1) / 2 - side / 2, 0, n - side), z0 = std::clamp((j0 + j1) / 2 - side / 2, 0, n - side);
    const int panels = 5, width = panels * (3 * side + 4) - 4, height = 3 * side;
    std::vector<uint8_t> picture_bytes(size_t(width) * size_t(height) * 3, 255);
    crop_into(&picture_bytes, width, 0, reinterpret_cast<const uint8_t*>(shipped.data()), n, x0, z0, side);
    crop_into(&picture_bytes, width, 1, edited.data(), n, x0, z0, side);
    crop_into(&picture_bytes, width, 2, restored.data(), n, x0, z0, side);
    const std::string after_undo = ppm_pixels(test_support::read_file(folder + "/shadingx2.ppm"));
    crop_into(&picture_bytes, width, 3, reinterpret_cast<const uint8_t*>(after_undo.data()), n, x0, z0, side);
    std::vector<uint8_t> difference(bytes);
    for (size_t k = 0; k < bytes; k++)
        difference[k] = uint8_t(std::min(127, 8 * std::abs(int(restored[k]) - int(uint8_t(shipped[k])))));
    crop_into(&picture_bytes, width, 4, difference.data(), n, x0, z0, side);
    std::filesystem::create_directories(build + "/tests");
    EXPECT_EQ(png_write_rgb((build + "/tests/editor_shading_before_after.png").c_str(), picture_bytes.data(), width,
                  height),
        1);

    quit_requested = 1;
    EXPECT_EQ(game_shutdown(), 0);
    stop_recording();
}

// True when the quit screen's warning blinks on in one of the next passes
// (it shows half of each half second).
bool warning_shown(int passes_to_watch)
{
    for (int k = 0; k < passes_to_watch; k++) {
        if (!pass())
            return false;
        if (drawn("Track has been modified since last save!  Think about it!!!"))
            return true;
    }
    return false;
}

TEST(EditorMaker, ClosingTheWindowWithUnsavedEditsAsksFirst)
{
    const std::string user = start_editor_on_shipped_track();
    ASSERT_FALSE(user.empty());
    push_mouse_move(200, 120);
    passes(1);
    push_mouse_button(200, 120, true);
    passes(4);
    push_mouse_button(200, 120, false);
    passes(2);
    ASSERT_EQ(the_terrain->changes & 2, 2);

    // The close box sends its request twice: the game stays, on the quit
    // screen with its warning.
    push_close_request();
    push_close_request();
    ASSERT_TRUE(pass());
    EXPECT_EQ(quit_requested, 0);
    EXPECT_EQ(menu_screen, int(screen_quit));
    EXPECT_TRUE(warning_shown(24));
    // Esc goes back to the editor.
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(menu_screen, int(screen_none));
    EXPECT_EQ(view_mode, 2);

    // Saved, then the stroke undone: the ground differs from the disk
    // again, so the close asks again.
    test_support::push_text("s");
    passes(2);
    ASSERT_STREQ(editor_state.status, "Saved!");
    EXPECT_EQ(the_terrain->changes & 2, 0);
    tap(SDL_SCANCODE_BACKSPACE);
    ASSERT_STREQ(editor_state.status, "Undo!");
    EXPECT_EQ(the_terrain->changes & 2, 2);
    push_close_request();
    ASSERT_TRUE(pass());
    EXPECT_EQ(menu_screen, int(screen_quit));
    EXPECT_TRUE(warning_shown(24));
    // Asked twice, a while apart: the player means it.
    usleep(600 * 1000);
    push_close_request();
    EXPECT_FALSE(pass());
    EXPECT_EQ(quit_requested, 1);
    EXPECT_EQ(game_shutdown(), 0);
    stop_recording();
}

TEST(EditorMaker, NothingUnsavedTheCloseQuitsAtOnce)
{
    const std::string user = start_editor_on_shipped_track();
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(the_terrain->changes & 2, 0);
    push_close_request();
    EXPECT_FALSE(pass());
    EXPECT_EQ(quit_requested, 1);
    EXPECT_EQ(game_shutdown(), 0);
    stop_recording();
}

// The world height at a window pixel.
float height_under(int px, int py)
{
    float x, z;
    editor_screen_to_world(px, py, &x, &z);
    return terrain_height_at(the_terrain, x, z);
}

TEST(EditorMaker, APressAndAReleaseActWhereThePointerWent)
{
    const std::string user = start_editor_on_shipped_track();
    ASSERT_FALSE(user.empty());
    // The pointer rests over the ground; then, in one frame, it moves onto
    // the Lower button and presses it.
    push_mouse_move(200, 120);
    passes(2);
    const std::vector<float> before = heights_of(the_terrain);
    const widget_rect lower = editor_mode_buttons[mode_lower].rect;
    const int bx = (lower.x0 + lower.x1) / 2, by = (lower.y0 + lower.y1) / 2;
    push_mouse_move(bx, by);
    push_mouse_button(bx, by, true);
    passes(1);
    push_mouse_button(bx, by, false);
    passes(2);
    EXPECT_EQ(editor_state.mode, int(mode_lower)) << "the press went to the button";
    EXPECT_TRUE(heights_of(the_terrain) == before) << "and started no stroke on the ground";

    // A Raise stroke pressed at A; in one frame the pointer moves to B, far
    // from A, and the button is let go there, before the brush's next step:
    // the stroke still reaches B.
    const widget_rect raise = editor_mode_buttons[mode_raise].rect;
    push_mouse_move((raise.x0 + raise.x1) / 2, (raise.y0 + raise.y1) / 2);
    push_mouse_button((raise.x0 + raise.x1) / 2, (raise.y0 + raise.y1) / 2, true);
    passes(1);
    push_mouse_button((raise.x0 + raise.x1) / 2, (raise.y0 + raise.y1) / 2, false);
    passes(1);
    ASSERT_EQ(editor_state.mode, int(mode_raise));
    const int ax = 120, ay = 60, bx2 = 290, by2 = 200;
    push_mouse_move(ax, ay);
    passes(1);
    const float a_before = height_under(ax, ay), b_before = height_under(bx2, by2);
    push_mouse_button(ax, ay, true);
    passes(1);
    EXPECT_GT(height_under(ax, ay), a_before + 1.0f) << "the first step lands at the press";
    EXPECT_EQ(height_under(bx2, by2), b_before);
    push_mouse_move(bx2, by2);
    push_mouse_button(bx2, by2, false);
    passes(1);
    EXPECT_GT(height_under(bx2, by2), b_before + 1.0f) << "the stroke is applied up to the release point";
    EXPECT_EQ(editor_state.left_button, 0);
    quit_requested = 1;
    EXPECT_EQ(game_shutdown(), 0);
    stop_recording();
}

TEST(EditorMaker, TheTilePreviewShowsTheTile)
{
    const std::string user = start_editor_on_shipped_track();
    ASSERT_FALSE(user.empty());
    ASSERT_EQ(the_terrain->render_method, int(terrain_method_software)) << "the software GL's default method";
    const widget_rect button = editor_mode_buttons[mode_tilemap_edit].rect;
    push_mouse_move((button.x0 + button.x1) / 2, (button.y0 + button.y1) / 2);
    push_mouse_button((button.x0 + button.x1) / 2, (button.y0 + button.y1) / 2, true);
    passes(1);
    push_mouse_button((button.x0 + button.x1) / 2, (button.y0 + button.y1) / 2, false);
    push_mouse_move(300, 200);
    passes(3);
    ASSERT_EQ(editor_state.mode, int(mode_tilemap_edit));
    editor_panel_item items[editor_panel_item_limit];
    int count = editor_panel_layout(items);
    const editor_panel_item* preview = nullptr;
    for (int k = 0; k < count; k++)
        if (items[k].kind == panel_preview)
            preview = &items[k];
    ASSERT_NE(preview, nullptr);
    const int tile = preview->widget;
    const uint8_t* image = the_terrain->tile_pixels[tile];
    ASSERT_NE(image, nullptr);
    double mean[3] = {0, 0, 0};
    const int w = the_terrain->tile_widths[tile], h = the_terrain->tile_heights[tile];
    for (int k = 0; k < w * h; k++)
        for (int c = 0; c < 3; c++)
            mean[c] += image[size_t(k) * 4 + size_t(c)] / double(w * h);
    // The preview is 4 x 4 panel units (a 64th of the window's height each)
    // from the item's pen down and to the right; its inner half.
    const float unit = float(picture_height) / 64.0f;
    int x0 = int((preview->x + 1) * unit), x1 = int((preview->x + 3) * unit);
    int y0 = int((-preview->y - 3) * unit), y1 = int((-preview->y - 1) * unit);
    double shown[3] = {0, 0, 0};
    int white = 0, pixels = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++, pixels++) {
            const uint8_t* p = pixel_at(x, y);
            white += p[0] > 250 && p[1] > 250 && p[2] > 250;
            for (int c = 0; c < 3; c++)
                shown[c] += p[c];
        }
    ASSERT_GT(pixels, 0);
    EXPECT_LT(white, pixels / 10) << "not a blank white square";
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(shown[c] / pixels, mean[c], 24.0) << "channel " << c << ": the tile's own colours";
    quit_requested = 1;
    EXPECT_EQ(game_shutdown(), 0);
    stop_recording();
}

TEST(EditorMaker, ASaveThatCannotWriteEveryFilePutsNoneInPlace)
{
    const std::string user = start_editor_on_shipped_track();
    ASSERT_FALSE(user.empty());
    const std::string folder = user + "/rabbithill";
    // A first save of a stroke: every file of the track in the folder.
    push_mouse_move(200, 120);
    passes(1);
    push_mouse_button(200, 120, true);
    passes(4);
    push_mouse_button(200, 120, false);
    passes(2);
    file_fault_set(0, 0);
    editor_save();
    ASSERT_STREQ(editor_state.status, "Saved!");
    const int writes = file_fault_write_count();
    const char* const files[] = {"billboards", "timing_gates", "terrain.hf", "terrain.png", "shading.ppm",
        "shadingx2.ppm", "tilemap", "statues", "edinfo"};
    std::vector<std::string> first;
    for (const char* f : files) {
        ASSERT_TRUE(std::filesystem::exists(folder + "/" + f)) << f;
        first.push_back(test_support::read_file(folder + "/" + f));
    }
    // Another stroke and a statue moved; the last write of the next save
    // fails as on a full disk: nothing of it is put in place, nothing is
    // left half way, and the track stays unsaved.
    push_mouse_button(200, 120, true);
    passes(4);
    push_mouse_button(200, 120, false);
    passes(2);
    ASSERT_GT(statue_list.count, first_file_statue);
    grow_array_at<statue>(&statue_list, first_file_statue)->x += 5;
    the_terrain->changes = 3;
    file_fault_set(writes, 0);
    editor_save();
    file_fault_set(0, 0);
    EXPECT_EQ(std::string(editor_state.status).rfind("Not saved: ", 0), 0u) << editor_state.status;
    EXPECT_EQ(the_terrain->changes & 2, 2);
    for (size_t k = 0; k < std::size(files); k++)
        EXPECT_TRUE(test_support::read_file(folder + "/" + files[k]) == first[k]) << files[k];
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_NE(entry.path().extension().string(), ".saving") << entry.path();
    // Saved again with room on the disk: all of it.
    editor_save();
    EXPECT_STREQ(editor_state.status, "Saved!");
    EXPECT_FALSE(test_support::read_file(folder + "/statues") == first[7]);
    EXPECT_FALSE(test_support::read_file(folder + "/terrain.png") == first[3]);
    quit_requested = 1;
    EXPECT_EQ(game_shutdown(), 0);
    stop_recording();
}

} // namespace
