// The GL window and its frames, display modes and fullscreen switching, and
// the framebuffer window with its palette.

#include "window_support.h"

#include <gtest/gtest.h>
#include <cstring>
#include <thread>

using namespace window_test;

namespace {

// The few GL entry points the tests need, through SDL as the game gets them.
struct gl_calls {
    // The parameter types are spelled in plain C++ types and must agree with GL's own signatures,
    // because load casts the looked-up address without a check.
    void (*ClearColor)(float, float, float, float);
    void (*Clear)(unsigned);
    void (*ReadPixels)(int, int, int, int, unsigned, unsigned, void*);
    const unsigned char* (*GetString)(unsigned);
    unsigned (*GetError)();
};

// These are passed to GL as they are, so they have to equal the GL header values of the same
// names.
constexpr unsigned gl_color_buffer_bit = 0x4000;
constexpr unsigned gl_rgba = 0x1908;
constexpr unsigned gl_unsigned_byte = 0x1401;
constexpr unsigned gl_version = 0x1F02;

// ASSERT_NE returns from the function it stands in and so needs one returning void; that is why
// the pointer comes back through the reference. T is deduced as the function type, which lets one
// template serve all five signatures.
template <typename T> void load(T*& to, const char* name)
{
    to = reinterpret_cast<T*>(SDL_GL_GetProcAddress(name));
    ASSERT_NE(to, nullptr) << name;
}

// Call this after a GL window is open: SDL looks the entry points up through the loaded GL
// library, and on some platforms the addresses belong to the current context.
gl_calls load_gl()
{
    gl_calls gl = {};
    load(gl.ClearColor, "glClearColor");
    load(gl.Clear, "glClear");
    load(gl.ReadPixels, "glReadPixels");
    load(gl.GetString, "glGetString");
    load(gl.GetError, "glGetError");
    return gl;
}

TEST(GLWindow, AFrameClearedRedReadsBackRed)
{
    // The log path has to be in the environment before the first log line is written, so this runs
    // ahead of opening the window.
    std::string log = start_log();
    tovl_window* window = tovl_gl_window_open("Brakmoor", 320, 240, 32, 8, 24, 8, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    gl_calls gl = load_gl();
    const char* version = reinterpret_cast<const char*>(gl.GetString(gl_version));
    ASSERT_NE(version, nullptr);
    // A compatibility context, never a core one.
    int profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

    tovl_surface* surface = tovl_frame_begin(window);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width, 320);
    EXPECT_EQ(surface->height, 240);
    // The surface of a GL frame carries just its size. Drawing goes through GL calls, so there is
    // no memory to point at and no row length.
    EXPECT_EQ(surface->pixels, nullptr);
    EXPECT_EQ(surface->pitch, 0);
    gl.ClearColor(1, 0, 0, 1);
    gl.Clear(gl_color_buffer_bit);
    // A 1x1 RGBA read writes 4 bytes, so each read below fills the first four of these 16.
    unsigned char pixels[4 * 4] = {};
    struct {
        int x, y;
    } spots[] = {{0, 0}, {319, 0}, {160, 120}, {319, 239}};
    // Three corners and the middle, with x in 0..319 and y in 0..239 counted from the bottom left,
    // so a clear that missed part of the window would show. The reads come before tovl_frame_end
    // because the back buffer's contents are undefined after a swap.
    for (const auto& spot : spots) {
        gl.ReadPixels(spot.x, spot.y, 1, 1, gl_rgba, gl_unsigned_byte, pixels);
        EXPECT_EQ(pixels[0], 255) << spot.x << "," << spot.y;
        EXPECT_EQ(pixels[1], 0);
        EXPECT_EQ(pixels[2], 0);
    }
    // GL keeps an error flag until it is asked for, so one query here covers the clear and the
    // four reads above.
    EXPECT_EQ(gl.GetError(), 0u);
    EXPECT_EQ(tovl_frame_end(window), 1);
    tovl_gl_window_close(window);

    // Read after the close, since the deleting, destroying and shutdown lines are about tearing
    // the window down. Each line is searched for on its own, so their order is not checked.
    std::string text = log_text(log);
    for (const char* line : {"Choosing pixel format\n", "Creating window\n", "Creating OpenGL context\n",
                             "Deleting OpenGL context\n", "Destroying window\n", "Window shutdown complete\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// A close request is just reported as an event; the program decides when to close. The second
// round shows that a request arriving after a finished frame is reported like the first.
TEST(GLWindow, CloseRequestKeepsTheWindowAndTheNextFrameBegins)
{
    start_log();
    tovl_window* window = tovl_gl_window_open("close", 320, 240, 32, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    push_window_event(window, SDL_WINDOWEVENT_CLOSE);
    // Comparing the whole vector also proves that nothing else was queued, such as a matching
    // release with pressed 0.
    EXPECT_EQ(drain(window), (std::vector<event>{{0xDEAD, 1}}));
    tovl_surface* surface = tovl_frame_begin(window);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(tovl_frame_end(window), 1);
    push_window_event(window, SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(drain(window), (std::vector<event>{{0xDEAD, 1}}));
    ASSERT_NE(tovl_frame_begin(window), nullptr);
    EXPECT_EQ(tovl_frame_end(window), 1);
    tovl_gl_window_close(window);
}

TEST(GLWindow, NoFrameWhileHiddenOrBusy)
{
    start_log();
    tovl_window* window = tovl_gl_window_open("hidden", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_HideWindow(tovl_window_hwnd(window));
    EXPECT_EQ(tovl_frame_begin(window), nullptr);
    // Shown again first, so that being busy is the one reason left for the next refusal.
    SDL_ShowWindow(tovl_window_hwnd(window));
    window_set_busy(window, 1);
    EXPECT_EQ(tovl_frame_begin(window), nullptr);
    window_set_busy(window, 0);
    // This success also shows that the two refused begins left nothing half open; a null frame
    // gets no tovl_frame_end.
    ASSERT_NE(tovl_frame_begin(window), nullptr);
    EXPECT_EQ(tovl_frame_end(window), 1);
    tovl_gl_window_close(window);
}

TEST(GLWindow, AResizeIsSeenByTheNextFrame)
{
    std::string log = start_log();
    tovl_window* window = tovl_gl_window_open("resize", 320, 240, 32, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_SetWindowSize(tovl_window_hwnd(window), 400, 300);
    // Draining runs the window's event handling, so the size change is taken in before the stored
    // size is read. The events themselves do not matter here.
    drain(window);
    EXPECT_EQ(window->client_width, 400);
    EXPECT_EQ(window->client_height, 300);
    tovl_surface* surface = tovl_frame_begin(window);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width, 400);
    EXPECT_EQ(surface->height, 300);
    tovl_frame_end(window);
    tovl_gl_window_close(window);
    EXPECT_NE(log_text(log).find("WM_SIZE message 400x300\n"), std::string::npos);
}

TEST(GLWindow, FramesBelongToGLWindowsOnly)
{
    start_log();
    tovl_window* window = tovl_window_open("plain", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(tovl_frame_begin(window), nullptr);
    EXPECT_EQ(tovl_frame_end(window), 0);
    tovl_window_close(window);
    // A null window must be accepted; the check is simply that the call returns.
    tovl_window_close(nullptr);
}

TEST(Window, ZeroSizeOpensAtTheDesktopSize)
{
    start_log();
    tovl_window* window = tovl_window_open("desktop", 0, 0, 32);
    ASSERT_NE(window, nullptr);
    int w = 0, h = 0;
    ASSERT_EQ(desktop_size(&w, &h), 1);
    EXPECT_EQ(window->client_width, w);
    EXPECT_EQ(window->client_height, h);
    // The size is also asked from SDL, so the window's own record and the real window are both
    // held to the desktop size.
    int sw = 0, sh = 0;
    SDL_GetWindowSize(tovl_window_hwnd(window), &sw, &sh);
    EXPECT_EQ(sw, w);
    EXPECT_EQ(sh, h);
    tovl_window_close(window);
}

// Asking for the message thread is logged as on, but the log then says it is not available. Events
// must therefore still arrive through the caller's own drain, which the pushed key checks.
TEST(Window, ThreadedOptionIsLoggedAndTheWindowStillWorks)
{
    std::string log = start_log();
    setenv("TOVL_OPTIONS", "[threaded:on]", 1);
    tovl_window* window = tovl_window_open("threaded", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    push_key(SDL_SCANCODE_A, SDLK_a, 0, true);
    EXPECT_EQ(drain(window), (std::vector<event>{{0x101E, 1}}));
    tovl_window_close(window);
    std::string text = log_text(log);
    EXPECT_NE(text.find("Options:\n"), std::string::npos);
    EXPECT_NE(text.find(" threaded: [on]\n"), std::string::npos);
    EXPECT_NE(text.find("Message processing thread not available"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Display modes
// ---------------------------------------------------------------------------

TEST(DisplayModes, ChoiceRule)
{
    // display_mode_choose gets no count, so the all-zero entry marks the end of a list.
    const tovl_display_mode listed[] = {{800, 600, 32}, {1024, 768, 32}, {1280, 720, 32}, {0, 0, 0}};
    // All three modes hold 1000x500 and all sum to 1792 (1024+768, 1280+512, 1100+692), so
    // position alone decides. A comparison that let a later equal sum win would give 1100x692.
    const tovl_display_mode tie[] = {{1024, 768, 32}, {1280, 512, 32}, {1100, 692, 16}, {0, 0, 0}};
    struct {
        const tovl_display_mode* list;
        // The requested size. A mode fits when it is at least this wide and this high, and of the
        // fitting modes the one with the smallest width plus height is taken.
        int w, h;
        int chosen_w, chosen_h;
    } cases[] = {
        {listed, 1000, 700, 1024, 768},  // 1792 beats 2000
        {listed, 800, 600, 800, 600},    // exactly a mode
        {listed, 801, 600, 1024, 768},   // one pixel more does not fit 800 wide
        {listed, 1100, 700, 1280, 720},
        {listed, 2000, 2000, 1920, 1080}, // nothing fits: the desktop size
        {tie, 1000, 500, 1024, 768},     // equal sums: the earlier entry
        {nullptr, 640, 480, 1920, 1080}, // no list: the desktop size
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        display_mode_choose(c.list, c.w, c.h, 1920, 1080, &w, &h);
        EXPECT_EQ(w, c.chosen_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.chosen_h) << c.w << "x" << c.h;
    }
}

TEST(DisplayModes, ListBuiltFromReportedModes)
{
    std::string log = start_log();
    display_mode_report registry = {1024, 768, 32, 60};
    // The registry mode comes first, then reported modes whose width, height and depth are new.
    // Both 1024x768x32 entries repeat the registry mode, 640x480 is dropped for its 4 bits,
    // 800x600x16 at 85 Hz repeats the one at 60, and 800x600x32 stays because its depth differs.
    // Three modes remain.
    display_mode_report reported[] = {
        {1024, 768, 32, 60}, {1024, 768, 32, 75}, {800, 600, 16, 60},
        {640, 480, 4, 60},   {800, 600, 16, 85},  {800, 600, 32, 60},
    };
    tovl_display_mode* list = display_mode_list_build(&registry, reported, 6);
    ASSERT_NE(list, nullptr);
    const tovl_display_mode expected[] = {{1024, 768, 32}, {800, 600, 16}, {800, 600, 32}, {0, 0, 0}};
    // Four rounds for three modes: the last one checks the all-zero end entry.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(list[i].width, expected[i].width) << i;
        EXPECT_EQ(list[i].height, expected[i].height) << i;
        EXPECT_EQ(list[i].bits, expected[i].bits) << i;
    }
    // The caller owns a built list and releases it with free.
    free(list);

    // Now the registry mode has 4 bits and is left out, so entry 0 is the single reported mode,
    // 1024x768x32, and the end entry follows at once. The "(ignored)" registry line looked for
    // below shows which of the two was dropped.
    display_mode_report odd_registry = {1024, 768, 4, 60};
    list = display_mode_list_build(&odd_registry, reported, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0].width, 1024);
    EXPECT_EQ(list[1].width, 0);
    free(list);

    std::string text = log_text(log);
    EXPECT_NE(text.find("Registry mode is 1024x768x32@60hz\n"), std::string::npos);
    EXPECT_NE(text.find("Found mode 800x600x16@60hz\n"), std::string::npos);
    EXPECT_NE(text.find("Found mode 640x480x4@60hz (ignored)\n"), std::string::npos);
    EXPECT_NE(text.find("Registry mode is 1024x768x4@60hz (ignored)\n"), std::string::npos);
    // Modes that differ only in refresh rate are not logged again.
    EXPECT_EQ(text.find("@75hz"), std::string::npos);
    EXPECT_EQ(text.find("@85hz"), std::string::npos);
}

TEST(DisplayModes, TheHostListStartsWithTheDesktopMode)
{
    start_log();
    const tovl_display_mode* list = tovl_list_display_modes();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list, tovl_list_display_modes()); // built once
    // SDL_GetDesktopDisplayMode needs the video subsystem running. SDL counts these starts, so the
    // quit below gives back just this one.
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    EXPECT_EQ(list[0].width, desktop.w);
    EXPECT_EQ(list[0].height, desktop.h);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(DisplayModes, SwitchesRunWhenTheWindowRunsItsEvents)
{
    start_log();
    tovl_window* window = tovl_gl_window_open("modes", 320, 240, 32, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    int desktop_w = 0, desktop_h = 0;
    desktop_size(&desktop_w, &desktop_h);
    // Four zeroed entries with three filled in, so the last one ends the list. The list is handed
    // to display_modes_replace and not freed here.
    tovl_display_mode* injected = static_cast<tovl_display_mode*>(calloc(4, sizeof(tovl_display_mode)));
    injected[0] = {desktop_w, desktop_h, 32};
    injected[1] = {800, 600, 32};
    injected[2] = {640, 480, 32};
    display_modes_replace(injected);

    SDL_Window* sdl = tovl_window_hwnd(window);
    // 600x400 is no listed mode. Both 640x480 (sum 1120) and 800x600 (sum 1400) hold it, and the
    // smaller sum wins, hence the 640 and 480 expected below.
    EXPECT_EQ(tovl_set_video_mode(window, 600, 400, 0x200), 1);
    EXPECT_FALSE(window->flags & window_flag_fullscreen); // not yet: the window's pump does it
    drain(window);
    EXPECT_TRUE(window->flags & window_flag_fullscreen);
    EXPECT_EQ(window->mode_width, 640);
    EXPECT_EQ(window->mode_height, 480);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    // The switch must leave the window not busy, because tovl_frame_begin refuses frames while it
    // is.
    EXPECT_FALSE(window->busy);

    // Losing the focus gives up fullscreen and minimises; regaining it
    // enters the stored mode again.
    push_window_event(window, SDL_WINDOWEVENT_FOCUS_LOST);
    drain(window);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    push_window_event(window, SDL_WINDOWEVENT_FOCUS_GAINED);
    drain(window);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    // No new tovl_set_video_mode call was made, so 640 shows that the mode survived the loss of
    // focus.
    EXPECT_EQ(window->mode_width, 640);

    // The desktop's own size is fullscreen without a mode change.
    tovl_set_video_mode(window, desktop_w, desktop_h, 0x200);
    drain(window);
    EXPECT_EQ(window->mode_width, desktop_w);
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit plus one more. Masking
    // and comparing the whole value tells the two apart; a plain non-zero test would also pass
    // after a real mode change.
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));

    // Too big for every mode: the desktop size.
    tovl_set_video_mode(window, 5000, 5000, 0x200);
    drain(window);
    EXPECT_EQ(window->mode_width, desktop_w);
    EXPECT_EQ(window->mode_height, desktop_h);

    // Windowed with size 0: the whole desktop.
    tovl_set_video_mode(window, 0, 0, 0);
    drain(window);
    EXPECT_FALSE(window->flags & window_flag_fullscreen);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, desktop_w);
    EXPECT_EQ(h, desktop_h);
    // A windowed size is used exactly as given: 500x350 is not rounded up to a listed mode as a
    // fullscreen request would be.
    tovl_set_video_mode(window, 500, 350, 0);
    drain(window);
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 350);
    tovl_gl_window_close(window);
}

TEST(DisplayModes, FramebufferWindowsDoNotSwitch)
{
    start_log();
    tovl_window* window = tovl_framebuffer_open("fixed", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    tovl_set_video_mode(window, 640, 480, 0x200);
    // Switches run while the window handles its events. Without this drain the flags would be
    // clear even if a switch were still waiting.
    drain(window);
    EXPECT_FALSE(window->flags & window_flag_fullscreen);
    EXPECT_FALSE(SDL_GetWindowFlags(tovl_window_hwnd(window)) & SDL_WINDOW_FULLSCREEN);
    tovl_window_close(window);
}

// ---------------------------------------------------------------------------
// The framebuffer window
// ---------------------------------------------------------------------------

TEST(Framebuffer, PitchRules)
{
    struct {
        // Bytes per row, rounded up to a multiple of 4. 101 pixels of 16 bits take 202 bytes and
        // become 204, 101 of 24 bits take 303 and become 304, and 15 bits use two bytes, so 3
        // pixels take 6 and become 8. A depth that is not supported gives 0.
        int bits, width, pitch;
    } cases[] = {{16, 101, 204}, {8, 101, 104}, {8, 100, 100}, {15, 3, 8},
                 {24, 101, 304}, {24, 4, 12},   {32, 101, 404}, {12, 100, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(framebuffer_pitch(c.bits, c.width), c.pitch) << c.bits << " bits, " << c.width;
}

TEST(Framebuffer, TwelveBitsDoNotOpen)
{
    start_log();
    EXPECT_EQ(tovl_framebuffer_open("bad", 320, 240, 12), nullptr);
}

// Reads one pixel of the window as shown, as 0xRRGGBB.
uint32_t shown_pixel(tovl_window* window, int x, int y)
{
    SDL_Surface* screen = SDL_GetWindowSurface(tovl_window_hwnd(window));
    // Zeroed first because just BytesPerPixel bytes are copied in, and the rest must not hold
    // leftovers. Copying to the start of the integer gives the right value on a little-endian
    // host.
    uint32_t pixel = 0;
    SDL_LockSurface(screen);
    const uint8_t* row = static_cast<const uint8_t*>(screen->pixels) + y * screen->pitch;
    memcpy(&pixel, row + x * screen->format->BytesPerPixel, screen->format->BytesPerPixel);
    SDL_UnlockSurface(screen);
    uint8_t r, g, b;
    SDL_GetRGB(pixel, screen->format, &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// Colours widened from 5 or 6 bits may miss the full 8-bit value a little.
bool near_colour(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16}) {
        // Converted to int before subtracting, so a negative difference does not wrap. Cutting a
        // channel to 5 bits can lose up to 7 (255 becomes 31, and 31 * 8 is 248), which the limit
        // of 8 covers.
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d < -8 || d > 8)
            return false;
    }
    return true;
}

TEST(Framebuffer, EachDepthShowsWhatWasDrawn)
{
    start_log();
    struct {
        int bits;
        uint32_t pixel; // the framebuffer's own encoding of the colour
        int bytes;
        uint32_t shown;
    } cases[] = {
        {32, 0x00FF8000, 4, 0xFF8000}, // stored blue, green, red, unused
        {24, 0xFF0000, 3, 0xFF0000},   // bytes 00 00 FF: blue, green, red
        {24, 0x0000FF, 3, 0x0000FF},   // bytes FF 00 00
        {16, 0xF800, 2, 0xFF0000},     // 5-6-5
        {16, 0x07E0, 2, 0x00FF00},
        {15, 0x7C00, 2, 0xFF0000},     // 5-5-5
        {15, 0x03E0, 2, 0x00FF00},
    };
    for (const auto& c : cases) {
        // With a width of 101, rows of 16 and 24 bits end in padding bytes, so code that took the
        // pitch for width times bytes would put the pixel in the wrong place.
        tovl_window* window = tovl_framebuffer_open("depths", 101, 20, uint32_t(c.bits));
        ASSERT_NE(window, nullptr) << c.bits;
        tovl_surface* surface = framebuffer_lock(window);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->width, 101);
        EXPECT_EQ(surface->height, 20);
        EXPECT_EQ(surface->pitch, framebuffer_pitch(c.bits, 101));
        // The last pixel of row 7. At 24 bits that is 7 * 304 + 100 * 3 = 2428 bytes from the
        // start.
        uint8_t* row = static_cast<uint8_t*>(surface->pixels) + 7 * surface->pitch;
        memcpy(row + 100 * c.bytes, &c.pixel, size_t(c.bytes));
        EXPECT_EQ(framebuffer_unlock(window, surface), 1);
        EXPECT_TRUE(near_colour(shown_pixel(window, 100, 7), c.shown))
            << c.bits << " bits: " << std::hex << shown_pixel(window, 100, 7);
        // The left neighbour must still be black, which catches a pixel that is shifted or spread
        // over two.
        EXPECT_EQ(shown_pixel(window, 99, 7), 0u) << c.bits << " bits";
        tovl_window_close(window);
    }
}

TEST(Framebuffer, EightBitsGoThroughThePalette)
{
    start_log();
    tovl_window* window = tovl_framebuffer_open("palette", 64, 16, 8);
    ASSERT_NE(window, nullptr);
    tovl_palette_entry entries[256] = {};
    entries[1] = {255, 0, 0, 0};
    entries[2] = {0, 0, 255, 0};
    entries[3] = {10, 20, 30, 1}; // flagged: keeps the colour already there
    tovl_palette* palette = palette_from_system(window, entries);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->entries[1].flags, palette_no_collapse);
    EXPECT_EQ(window_set_palette(window, palette), 1);
    palette_release(palette); // the window keeps its own reference
    // The creator's reference and the window's made two; the release above took one away.
    EXPECT_EQ(window->palette->references, 1);

    tovl_surface* surface = framebuffer_lock(window);
    ASSERT_NE(surface, nullptr);
    uint8_t* pixels = static_cast<uint8_t*>(surface->pixels);
    // At 8 bits a pixel is an index into the palette, not a colour.
    pixels[0] = 1;
    pixels[1] = 2;
    pixels[2] = 3;
    EXPECT_EQ(framebuffer_unlock(window, surface), 1);
    EXPECT_EQ(shown_pixel(window, 0, 0), 0xFF0000u);
    EXPECT_EQ(shown_pixel(window, 1, 0), 0x0000FFu);
    // Index 3 shows the black that was there before; without the flag it would be 0x0A141E, from
    // 10, 20, 30.
    EXPECT_EQ(shown_pixel(window, 2, 0), 0x000000u);

    // A new palette recolours the same indices on the next copy.
    entries[1] = {0, 255, 0, 0};
    tovl_palette* green = palette_from_system(window, entries);
    window_set_palette(window, green);
    palette_release(green);
    // The indices written earlier are still in the framebuffer, so a copy without a new lock is
    // enough: index 1 now shows green, while index 2 keeps its blue.
    EXPECT_EQ(framebuffer_blit(window), 1);
    EXPECT_EQ(shown_pixel(window, 0, 0), 0x00FF00u);
    EXPECT_EQ(shown_pixel(window, 1, 0), 0x0000FFu);
    tovl_window_close(window);
}

TEST(Framebuffer, UnlockingAForeignSurfaceCopiesNothing)
{
    start_log();
    tovl_window* window = tovl_framebuffer_open("foreign", 32, 8, 32);
    ASSERT_NE(window, nullptr);
    tovl_surface* surface = framebuffer_lock(window);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(framebuffer_unlock(window, surface), 1); // shows the black framebuffer
    surface = framebuffer_lock(window);
    ASSERT_NE(surface, nullptr);
    static_cast<uint32_t*>(surface->pixels)[0] = 0xFFFFFF;
    // The copy has the same size and the same pixel pointer and differs just in its own address,
    // so the refusal has to come from which surface is passed, not from what it holds.
    tovl_surface other = *surface;
    EXPECT_EQ(framebuffer_unlock(window, &other), 0);
    // The white pixel was written to the framebuffer but never reached the window, which still
    // shows the black of the first unlock.
    EXPECT_EQ(shown_pixel(window, 0, 0), 0u);
    // The lock was released: another thread can take the window lock.
    bool taken = false;
    // Tried from a second thread because a mutex that lets its owner lock it again would hide a
    // lock still held by this one. A lock left behind would show as a join that never returns.
    std::thread([&] {
        tovl_mutex_lock(window->window_mutex);
        taken = true;
        tovl_mutex_unlock(window->window_mutex);
    }).join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(framebuffer_record(window)->w, 32);

    // A GL window has no framebuffer to lock.
    tovl_window* gl = tovl_gl_window_open("gl", 64, 64, 32, 0, 16, 0, 0);
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(framebuffer_lock(gl), nullptr);
    EXPECT_EQ(framebuffer_unlock(gl, nullptr), 0);
    EXPECT_EQ(framebuffer_record(gl), nullptr);
    tovl_gl_window_close(gl);
    tovl_window_close(window);
}

} // namespace

namespace {

TEST(WindowFailures, NoVideoDriverMeansNoWindow)
{
    std::string log = start_log();
    // start_log has already chosen a driver by now, so this has to overwrite it. It must also come
    // before the first open, since SDL reads the variable when video starts.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    EXPECT_EQ(tovl_window_open("none", 320, 240, 32), nullptr);
    EXPECT_EQ(tovl_gl_window_open("none", 320, 240, 32, 0, 16, 0, 0), nullptr);
    EXPECT_EQ(tovl_framebuffer_open("none", 320, 240, 32), nullptr);
    EXPECT_STREQ(tovl_last_error(), "Can't create window!\n");
    EXPECT_NE(log_text(log).find("Error: Can't create window!\n"), std::string::npos);
}

TEST(WindowFailures, ADriverWithoutGLGivesNoGLWindow)
{
    std::string log = start_log();
    // SDL's dummy driver has no GL support, so opening a GL window must end in null with the pixel
    // format message in the log.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_EQ(tovl_gl_window_open("no gl", 320, 240, 32, 0, 16, 0, 0), nullptr);
    EXPECT_NE(log_text(log).find("No suitable pixel formats found\n"), std::string::npos);
    // The same driver still gives plain and framebuffer windows.
    tovl_window* window = tovl_framebuffer_open("fb", 16, 16, 16);
    // This also shows that the failed GL open does not keep a later window in the same process
    // from opening.
    ASSERT_NE(window, nullptr);
    tovl_surface* surface = framebuffer_lock(window);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(framebuffer_unlock(window, surface), 1);
    tovl_window_close(window);
}

} // namespace
