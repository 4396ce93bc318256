// Every menu screen drawn by the game itself with the shipped font at three
// window shapes (4:3 small, 4:3 large, 16:9): each text handed to a box fits
// that box (the longest option of a choice too), no two texts cross, and no
// text leaves the window. A frame of each screen goes to <build>/tests/.

#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string build_dir = BRAKMOOR_BUILD_DIR;

// A rectangle in window pixels, y down.
struct area {
    float x0, y0, x1, y1;
};

struct drawn_text {
    std::string text;
    area where;
};

struct drawn_box {
    const char* pointer;
    std::string text;
    float width, text_width;
};

std::vector<drawn_text> texts;
std::vector<drawn_box> boxes;
int window_width, window_height;

// The window position (y down) of a point of the current modelview.
void to_window(float x, float y, float* wx, float* wy)
{
    render_test::window_position(x, y, 0, wx, wy);
    *wy = float(window_height) - *wy;
}

const char* const build_label = "Brakmoor 0.1 snapshot";
bool menu_frames = true; // the build label starts a menu screen

void record_text(const char* text, float, float, float, float, int flags)
{
    if (flags & 0x20) // the shadow pass of a text recorded on its own pass
        return;
    std::string s = text;
    // Every menu screen starts with its backdrop and the build label over
    // it: what was drawn before is the race's HUD behind the menu.
    if (menu_frames && s == build_label)
        texts.clear();
    if (s.find_first_not_of(" \t") == std::string::npos)
        return;
    float ax, ay, bx, by;
    to_window(0, 0, &ax, &ay);
    to_window(text_width(text), 1, &bx, &by);
    texts.push_back({s, {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)}});
}

void record_box(const char* text, float width)
{
    boxes.push_back({text, text, width, text_width(text)});
}

std::vector<uint8_t> frame;

void read_back()
{
    frame.assign(size_t(window_width) * window_height * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, window_width, window_height, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
}

void save_frame(const std::string& name)
{
    std::filesystem::create_directories(build_dir + "/tests");
    std::string path = build_dir + "/tests/" + name + "_" + std::to_string(window_width) + "x" +
        std::to_string(window_height) + ".png";
    EXPECT_EQ(png_write_rgb(path.c_str(), frame.data(), window_width, window_height), 1) << path;
}

struct window_shape {
    int width, height;
};

class TextFit : public ::testing::TestWithParam<window_shape> {
protected:
    void SetUp() override
    {
        home = test_support::temp_dir();
        user = home + "/share/Brakmoor";
        test_support::write_file(user + "/config", "video_mode=Windowed\n");
        // A demo with a long name fills a row of the Playback list.
        test_support::write_file(user + "/demos/Saturday evening heat on Rabbit Hill.qzdemo",
            "QZ06 1 0 3 1800\nrabbithill\n");
        setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
        setenv("QZ_HOME", BRAKMOOR_BUILD_DIR, 1);
        unsetenv("TOVL_LOGFILE");
        window_width = GetParam().width;
        window_height = GetParam().height;
        std::string w = std::to_string(window_width), h = std::to_string(window_height);
        std::vector<std::string> args = {"brakmoor", "--nosound", "--width", w, "--height", h, "--track",
            "rabbithill"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(game_startup(int(args.size()), argv.data()), -1) << test_support::read_file(user + "/lastlog.txt");
        main_loop_begin();
        text_draw_observer = record_text;
        text_box_observer = record_box;
        frame_drawn_hook = read_back;
    }
    void TearDown() override
    {
        text_draw_observer = nullptr;
        text_box_observer = nullptr;
        frame_drawn_hook = nullptr;
        game_shutdown();
    }

    // One pass of the game's loop with what it drew recorded.
    void pass()
    {
        texts.clear();
        boxes.clear();
        ASSERT_NE(main_loop_pass(), 0);
        ASSERT_EQ(view_width, window_width);
        ASSERT_EQ(view_height, window_height);
    }

    std::string home, user;
};

// The choice whose current option the box shows, if any.
const choice_widget* choice_showing(const char* pointer)
{
    for (int i = 0; i < settings_table_count; i++) {
        if (settings_table[i].kind != setting_kind_choice)
            continue;
        const choice_widget* c = static_cast<const choice_widget*>(settings_table[i].record);
        if (c->option_count > 0 && c->current >= 0 && c->current < c->option_count &&
            c->options[c->current] == pointer)
            return c;
    }
    return nullptr;
}

bool cross(const area& a, const area& b)
{
    // Touching edges and a pixel of rounding are not a crossing.
    return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > 1 && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > 1;
}

// What the last pass drew, checked: every box holds its text (and every
// option of a choice it shows), texts do not cross, and all stay on screen.
void check_layout(const char* screen)
{
    ASSERT_FALSE(texts.empty()) << screen;
    for (const drawn_box& b : boxes) {
        EXPECT_LE(b.text_width, b.width + 1e-3f)
            << screen << ": \"" << b.text << "\" is " << b.text_width << " wide in a box " << b.width << " wide";
        if (const choice_widget* c = choice_showing(b.pointer)) {
            for (int k = 0; k < c->option_count; k++)
                EXPECT_LE(text_width(c->options[k]), b.width + 1e-3f)
                    << screen << ": option \"" << c->options[k] << "\" of \"" << c->label << "\"";
        }
    }
    for (size_t i = 0; i < texts.size(); i++) {
        const area& a = texts[i].where;
        EXPECT_TRUE(a.x0 >= -0.5f && a.y0 >= -0.5f && a.x1 <= window_width + 0.5f && a.y1 <= window_height + 0.5f)
            << screen << ": \"" << texts[i].text << "\" leaves the window (" << a.x0 << ", " << a.y0 << ")-("
            << a.x1 << ", " << a.y1 << ")";
        for (size_t j = i + 1; j < texts.size(); j++)
            EXPECT_FALSE(cross(a, texts[j].where))
                << screen << ": \"" << texts[i].text << "\" crosses \"" << texts[j].text << "\"";
    }
}

bool drew(const std::string& text)
{
    return std::any_of(texts.begin(), texts.end(), [&](const drawn_text& t) { return t.text == text; });
}

TEST_P(TextFit, EveryMenuScreenKeepsItsTextsInTheirBoxesAndOnScreen)
{
    const struct {
        int screen;
        const char* name;
        const char* title;
    } screens[] = {
        {screen_main, "main", "New Race"},
        {screen_new_race, "new_race", "New Race"},
        {screen_playback, "playback", "Playback Race"},
        {screen_series_list, "series_list", "Points Series"},
        {screen_time_trial, "time_trial", "Time Trial"},
        {screen_bike_setup, "bike_setup", "Bike Setup"},
        {screen_suspension, "suspension", "Suspension and Gearing"},
        {screen_stability, "stability", "Advanced Stability Setup"},
        {screen_controls, "controls", "Customize Controls"},
        {screen_graphics_sound, "graphics_sound", "Graphics/Sound Setup"},
        {screen_advanced_graphics, "advanced_graphics", "Advanced Graphics Setup"},
        {screen_multiplayer, "multiplayer", "Multiplayer"},
        {screen_choice_list, "choice_list", "Bike"},
        {screen_quit, "quit", "Press any key to exit or ESC to keep playing"},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        if (s.screen == screen_choice_list) {
            menu_open(screen_bike_setup);
            choice_list_open(&setting_bike, "Bike", choice_set_index);
        } else {
            menu_open(s.screen);
        }
        pass();
        pass();
        EXPECT_EQ(menu_screen, s.screen);
        EXPECT_TRUE(drew(s.title)) << s.name;
        check_layout(s.name);
        save_frame(std::string("text_fit_") + s.name);
    }

    // The editor's warning under the quit prompt blinks: a frame with it.
    editor_enabled = 1;
    the_terrain->changes |= 2;
    menu_open(screen_quit);
    bool warned = false;
    for (int i = 0; i < 200 && !warned; i++) {
        pass();
        warned = drew("Track has been modified since last save!  Think about it!!!");
    }
    EXPECT_TRUE(warned);
    check_layout("quit with the editor's warning");
    save_frame("text_fit_quit_warning");
    the_terrain->changes &= ~2;
    editor_enabled = 0;
}

// The loading screen: the game's name in the title picture and the message
// under it stay inside the window at every shape.
TEST_P(TextFit, TheLoadingScreenKeepsTheTitleOnScreen)
{
    pass(); // the game's view size is known, as it is whenever a race loads
    menu_frames = false;
    tovl_surface* surface = tovl_frame_begin(game_window);
    ASSERT_NE(surface, nullptr);
    set_projection(surface->width, surface->height, float(setting_field_of_view.value));
    texts.clear();
    draw_loading_view("Loading bikes...");
    read_back();
    tovl_frame_end(game_window);
    ASSERT_TRUE(drew("Loading bikes..."));
    check_layout("loading");
    save_frame("text_fit_loading");
    // The name's warm white letters, counted in columns: none in the outer
    // twentieth of either side, plenty in the middle.
    auto letter = [](const uint8_t* p) { return p[0] > 235 && p[1] > 160 && p[2] > 60 && p[2] < 230; };
    int edge = 0, middle = 0;
    for (int y = 0; y < window_height; y++)
        for (int x = 0; x < window_width; x++) {
            if (!letter(&frame[(size_t(y) * window_width + x) * 3]))
                continue;
            if (x < window_width / 20 || x >= window_width - window_width / 20)
                edge++;
            else
                middle++;
        }
    EXPECT_EQ(edge, 0);
    EXPECT_GT(middle, window_width * window_height / 400);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TextFit,
    ::testing::Values(window_shape{640, 480}, window_shape{1024, 768}, window_shape{1280, 720}),
    [](const ::testing::TestParamInfo<window_shape>& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

} // namespace
