// The race's shared state and the off-course rule.

#include "game/game.h"

#include "editor/editor.h"
#include "files/files.h"
#include "net/net.h"
#include "track/track.h"
#include "ui/ui.h"

#include <cstring>

int editor_enabled;

namespace {
// The exit screen warns of unsaved track changes when the editor runs.
const bool menu_editor_filled = (menu_game_steps.editor_enabled = &editor_enabled, true);
} // namespace

int demo_rider_count;
demo_rider demo_rider_info[rider_slot_count];

const model_alias old_model_alias[4] = {
    {"vrf250", "vrf250(2008)"},
    {"zk250f", "zk250f(2008)"},
    {"ewz250", "ewz250(2008)"},
    {"jy250f", "jy250f(2008)"},
};

const char* current_model_name(const char* model)
{
    for (const model_alias& alias : old_model_alias)
        if (!strcmp(model, alias.old_name))
            return alias.current_name;
    return model;
}

engine_sound slot_engine_sound[rider_slot_count];

// ---------------------------------------------------------------------------
// What the track loader asks of the game
// ---------------------------------------------------------------------------

namespace {

// The texture rendering method for each "Terrain Rendering Method" choice
// (Software, Hardware/Copy, Hardware/Direct, Shaders/Copy, Shaders/Direct).
int terrain_method_setting()
{
    static constexpr int methods[5] = {1, 2, 3, 2, 3};
    int choice = setting_terrain_rendering_method.current;
    return choice >= 0 && choice < 5 ? methods[choice] : 1;
}

// One frame of the loading screen, when a frame can be begun.
void show_loading_screen(const char* message)
{
    if (!game_window)
        return;
    tovl_surface* frame = tovl_frame_begin(game_window);
    if (!frame)
        return;
    set_projection(frame->width, frame->height, float(setting_field_of_view.value));
    draw_loading_screen(message);
    tovl_frame_end(game_window);
}

// With --editor the editor comes and goes with the track.
void editor_track_loaded(terrain* t)
{
    if (editor_enabled)
        editor_init(game_window, t);
}

void editor_track_freeing()
{
    if (editor_enabled)
        editor_free();
}

// The track loader's calls up, filled as the program starts.
struct track_calls_filler {
    track_calls_filler()
    {
        track_loading.terrain_method = terrain_method_setting;
        track_loading.loading_screen = show_loading_screen;
        track_loading.track_loaded = editor_track_loaded;
        track_loading.track_freeing = editor_track_freeing;
    }
} track_calls_filled;

} // namespace

namespace {
// The console's pipe command retunes the exhaust of a slot's engine sound.
void set_slot_pipe_taps(int slot, float length, float spread, float gain, int first, int last)
{
    set_pipe_taps(&slot_engine_sound[slot], length, spread, gain, first, last);
}
const bool console_pipe_filled = (console_game_steps.set_pipe_taps = set_slot_pipe_taps, true);
} // namespace
