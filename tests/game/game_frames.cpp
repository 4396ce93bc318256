/*
 * Drives the game's main loop from inside a test process and keeps what it drew. Two hooks fill
 * shared globals: one appends drawn strings to a list, the other copies the frame's pixels.
 * Install the hooks and the fresh home before starting the game, then push keys and run passes,
 * and query the list or picture between passes. The hooks stay installed until stop_recording
 * clears them.
 */
#include "game_frames.h"

#include "game/game.h"
#include "render/render.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace game_frames {

std::vector<std::string> texts;
std::vector<uint8_t> picture;
int picture_width, picture_height;

void record_text(const char* text, float, float, float, float, int)
{
    texts.emplace_back(text);
}

void read_back()
{
    picture_width = view_width;
    picture_height = view_height;
    picture.assign(size_t(view_width) * view_height * 3, 0);
    // Packs rows without padding to match the buffer's size. With GL's default alignment of 4, a
    // 321-pixel row of 963 bytes would take 964 and the read would run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, view_width, view_height, GL_RGB, GL_UNSIGNED_BYTE, picture.data());
}

std::string fresh_user_folder(std::string* home, const std::string& config)
{
    *home = test_support::temp_dir();
    std::string user = *home + "/share/Brakmoor";
    test_support::write_file(user + "/config", config);
    setenv("XDG_DATA_HOME", (*home + "/share").c_str(), 1);
    setenv("QZ_HOME", BRAKMOOR_BUILD_DIR, 1);
    unsetenv("TOVL_LOGFILE");
    return user;
}

std::string record_in_fresh_home()
{
    std::string home;
    fresh_user_folder(&home, "video_mode=Windowed\n");
    text_draw_observer = record_text;
    frame_drawn_hook = read_back;
    return home;
}

void stop_recording()
{
    text_draw_observer = nullptr;
    frame_drawn_hook = nullptr;
}

bool drawn(const std::string& text)
{
    for (const std::string& t : texts)
        if (t == text)
            return true;
    return false;
}

void dump_frame(const char* folder_variable, const char* name)
{
    const char* folder = getenv(folder_variable);
    if (!folder)
        return;
    std::string path = std::string(folder) + "/" + name + ".ppm";
    for (char& c : path)
        if (c == ' ')
            c = '_';
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fprintf(f, "P6\n%d %d\n255\n", picture_width, picture_height);
    // PPM stores the top row first, so the rows are written in reverse.
    for (int y = picture_height - 1; y >= 0; y--)
        fwrite(&picture[size_t(y) * picture_width * 3], 1, size_t(picture_width) * 3, f);
    fclose(f);
}

bool pass()
{
    // Clearing first means drawn() sees one pass only; after tap, that is the last of its three.
    texts.clear();
    return main_loop_pass() != 0;
}

void passes(int n)
{
    // A failed ASSERT_TRUE returns from this function only, so tap and its callers carry on.
    for (int i = 0; i < n; i++)
        ASSERT_TRUE(pass());
}

void tap(SDL_Scancode scan)
{
    push_key(scan, true);
    push_key(scan, false);
    passes(3);
}

int start(const std::vector<std::string>& arguments)
{
    // Static because argv points into these strings, which must outlive the call. The pointers are
    // taken after the insert, which can move the strings; a second call invalidates them.
    static std::vector<std::string> kept;
    static std::vector<char*> argv;
    kept = arguments;
    kept.insert(kept.begin(), "brakmoor");
    argv.clear();
    for (std::string& a : kept)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return game_startup(int(kept.size()), argv.data());
}

bool start_new_race()
{
    for (SDL_Scancode key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN}) {
        push_key(key, true);
        push_key(key, false);
        // Calls the loop directly, so texts pile up over all nine passes.
        for (int i = 0; i < 3; i++)
            if (!main_loop_pass())
                return false;
    }
    return true;
}

std::string start_editor_on_shipped_track()
{
    std::string user = record_in_fresh_home() + "/share/Brakmoor";
    char arg0[] = "brakmoor", a1[] = "--nosound", a2[] = "--editor", a3[] = "--lock-fps", a4[] = "32",
         a5[] = "--width", a6[] = "320", a7[] = "--height", a8[] = "240", a9[] = "--track", a10[] = "rabbithill";
    char* argv[] = {arg0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, nullptr};
    if (game_startup(11, argv) != -1) {
        ADD_FAILURE() << test_support::read_file(user + "/lastlog.txt");
        return "";
    }
    main_loop_begin();
    tap(SDL_SCANCODE_ESCAPE);
    // Stops at the first Tab that reaches view 2, and gives up after four.
    for (int k = 0; k < 4 && view_mode != 2; k++)
        tap(SDL_SCANCODE_TAB);
    return view_mode == 2 && menu_screen == int(screen_none) ? user : "";
}

} // namespace game_frames
