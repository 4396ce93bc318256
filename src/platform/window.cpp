// The game's one top-level window on SDL: opening and closing, the event
// pump, and the handling of each SDL event as input events, size changes and
// display-mode requests. The GL window and the framebuffer window are built on
// the common open and close here.

#include "platform/window_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The threaded option as read on the first open of the process (-1: not yet).
int threaded_option = -1;

uint32_t mode_event_type = 0;

bool video_kept = false; // the process holds SDL's video subsystem until exit

constexpr const char* window_data_key = "tovl_window";

// Alt held without Ctrl makes a key a system key, which is not an input of
// the game (Ctrl+Alt is AltGr on many layouts and types characters).
bool system_modifiers(uint16_t mods)
{
    return (mods & KMOD_ALT) && !(mods & KMOD_CTRL);
}

void push_char(tovl_window* window, uint32_t character, int seconds, int microseconds)
{
    event_push_locked(window, character & 0xFF, 1, seconds, microseconds);
}

// The control characters that a typed key gives besides its key event; the
// text fields and the console edit with them. Printable characters come from
// SDL's text input instead.
uint32_t control_character(const SDL_Keysym& key)
{
    // Ctrl with Alt is AltGr, which types its own characters.
    bool ctrl = (key.mod & KMOD_CTRL) && !(key.mod & KMOD_ALT);
    switch (key.scancode) {
    case SDL_SCANCODE_BACKSPACE:
        return ctrl ? 127 : 8;
    case SDL_SCANCODE_TAB:
        return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return 13;
    case SDL_SCANCODE_ESCAPE:
        return 27;
    default:
        break;
    }
    if (ctrl && key.sym >= SDLK_a && key.sym <= SDLK_z)
        return uint32_t(key.sym - SDLK_a + 1);
    return 0;
}

void handle_key(tovl_window* window, const SDL_KeyboardEvent& key)
{
    window->key_mods = key.keysym.mod;
    int scan = key_scan_code(key.keysym.scancode);
    int s, us;
    event_stamp_from_sdl(key.timestamp, &s, &us);
    bool alt_key = key.keysym.scancode == SDL_SCANCODE_LALT || key.keysym.scancode == SDL_SCANCODE_RALT;

    if (key.state == SDL_RELEASED) {
        // A release always arrives, also with Alt held, so that nothing the
        // game holds down from its press sticks on.
        if (scan && !alt_key)
            event_push_locked(window, event_key_base + uint32_t(scan), 0, s, us);
        return;
    }
    if (alt_key || system_modifiers(key.keysym.mod)) {
        // Alt+F4 asks to close the window, as the desktop's own shortcut does.
        // It carries the key's own stamp, so it keeps its place before the
        // key's release in the time-ordered queue.
        if (key.keysym.scancode == SDL_SCANCODE_F4 && !key.repeat)
            event_push_locked(window, event_close, 1, s, us);
        return;
    }
    if (scan)
        event_push_locked(window, event_key_base + uint32_t(scan), 1, s, us);
    if (uint32_t character = control_character(key.keysym))
        push_char(window, character, s, us);
}

// Each character of the UTF-8 text becomes a character event; characters
// beyond one byte have no code and are dropped, control characters come with
// their keys instead.
void handle_text(tovl_window* window, const SDL_TextInputEvent& text)
{
    if (system_modifiers(window->key_mods))
        return;
    int s, us;
    event_stamp_from_sdl(text.timestamp, &s, &us);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.text);
    const unsigned char* end = p + strnlen(text.text, sizeof text.text);
    while (p < end) {
        uint32_t c = *p++;
        int more = 0;
        if (c >= 0xF0)
            c &= 0x07, more = 3;
        else if (c >= 0xE0)
            c &= 0x0F, more = 2;
        else if (c >= 0xC0)
            c &= 0x1F, more = 1;
        else if (c >= 0x80)
            continue; // a stray continuation byte
        for (; more > 0 && p < end && (*p & 0xC0) == 0x80; more--)
            c = (c << 6) | (*p++ & 0x3F);
        if (more > 0)
            continue; // cut short
        if (c >= 32 && c != 127 && c <= 255)
            push_char(window, c, s, us);
    }
}

void handle_mouse_button(tovl_window* window, const SDL_MouseButtonEvent& button)
{
    int s, us;
    event_stamp_from_sdl(button.timestamp, &s, &us);
    int pressed = button.state == SDL_PRESSED;
    uint32_t code = 0;
    switch (button.button) {
    case SDL_BUTTON_LEFT:
        code = event_mouse_left;
        break;
    case SDL_BUTTON_MIDDLE:
        code = event_mouse_middle;
        break;
    case SDL_BUTTON_RIGHT:
        code = event_mouse_right;
        break;
    default:
        break;
    }
    // The press or release is where the button went, even when no motion
    // came before it.
    window->cursor_x = button.x;
    window->cursor_y = button.y;
    if (code)
        event_push_locked(window, code, pressed, s, us);
    devices_mouse_button(window, button.button, pressed, s, us);
}

void handle_window_event(tovl_window* window, const SDL_WindowEvent& event)
{
    if (event.windowID != window->window_id)
        return;
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (window->gl) {
            tovl_mutex_lock(window->window_mutex);
            window->client_width = event.data1;
            window->client_height = event.data2;
            tovl_mutex_unlock(window->window_mutex);
        }
        tovl_log("WM_SIZE message %dx%d\n", window->client_width, window->client_height);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        event_push_now_locked(window, event_close, 1);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (window->flags & window_flag_fullscreen) {
            window_set_busy(window, 1);
            window_activation(window, event.event == SDL_WINDOWEVENT_FOCUS_GAINED);
            window_set_busy(window, 0);
        }
        break;
    default:
        break;
    }
}

void handle_mode_event(tovl_window* window, const SDL_UserEvent& user)
{
    if (user.data1 != window)
        return;
    uintptr_t size = reinterpret_cast<uintptr_t>(user.data2);
    int width = int((size >> 16) & 0xFFFF);
    int height = int(size & 0xFFFF);
    window_set_busy(window, 1);
    if (user.code == mode_message_fullscreen) {
        if (window_go_fullscreen(window, width, height))
            window->flags |= window_flag_fullscreen;
    } else {
        window_go_windowed(window, width, height);
    }
    window_set_busy(window, 0);
}

// Makes the SDL window and the record's locks; undone by window_destroy.
int window_create(tovl_window* window, uint32_t sdl_flags)
{
    if (window->client_width == 0 || window->client_height == 0)
        desktop_size(&window->client_width, &window->client_height);

    uint32_t flags = sdl_flags;
    if (window->flags & window_flag_mode_switching)
        flags |= SDL_WINDOW_RESIZABLE;
    tovl_log("Creating window\n");
    window->sdl_window = SDL_CreateWindow(window->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          window->client_width, window->client_height, flags);
    if (!window->sdl_window) {
        log_error("Can't create window!\n");
        tovl_log("%s\n", SDL_GetError());
        return 0;
    }
    window->window_id = SDL_GetWindowID(window->sdl_window);

    window->window_mutex = tovl_mutex_create();
    window->queue_mutex = tovl_mutex_create();
    if (!window->window_mutex || !window->queue_mutex)
        return 0;

    if (window->flags & window_flag_fullscreen) {
        window->flags &= uint8_t(~window_flag_fullscreen);
        if (window_go_fullscreen(window, window->client_width, window->client_height))
            window->flags |= window_flag_fullscreen;
    }

    SDL_SetWindowData(window->sdl_window, window_data_key, window);
    if (SDL_GetWindowData(window->sdl_window, window_data_key) != window) {
        log_error("Can't set window user data\n");
        return 0;
    }
    window_foreground(window);
    // No screen saver and no monitor power-off while the game runs.
    SDL_DisableScreenSaver();
    SDL_StartTextInput();
    return 1;
}

void window_destroy(tovl_window* window)
{
    if (window->window_mutex)
        tovl_handle_close(window->window_mutex);
    if (window->queue_mutex)
        tovl_handle_close(window->queue_mutex);
    window->window_mutex = nullptr;
    window->queue_mutex = nullptr;
    framebuffer_free(window);
    free(window->axis_names);
    window->axis_names = nullptr;
    if (window->devices) {
        tovl_log("Closing input devices\n");
        devices_close_all(window);
    }
    if (window->palette)
        palette_release(window->palette);
    window->palette = nullptr;
    if (window->sdl_window) {
        tovl_log("Destroying window\n");
        // Leaving fullscreen gives the desktop its own mode back.
        if (window->flags & window_flag_fullscreen)
            SDL_SetWindowFullscreen(window->sdl_window, 0);
        SDL_DestroyWindow(window->sdl_window);
        window->sdl_window = nullptr;
    }
    tovl_log("Window shutdown complete\n");
}

void window_free(tovl_window* window)
{
    if (window->video_initialised)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    free(window);
}

// Whether windows of the video driver SDL started can be seen. When the
// display cannot be reached (no X server, one that has just reset) SDL goes
// on down its list to drivers that draw into memory only; a game that ran
// there would render for nobody at full speed. Those drivers are used only
// when SDL_VIDEODRIVER names them (the headless runs of tests and tools).
bool video_driver_shows_windows()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver)
        return false;
    tovl_log("Video driver: %s\n", driver);
    static const char* const unseen[] = {"offscreen", "dummy", "evdev"};
    bool seen = true;
    for (const char* name : unseen)
        if (!SDL_strcasecmp(driver, name))
            seen = false;
    if (seen)
        return true;
    // SDL_VIDEODRIVER may list several drivers, separated by commas.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    size_t length = strlen(driver);
    for (const char* p = asked; p && *p;) {
        const char* end = strchr(p, ',');
        size_t n = end ? size_t(end - p) : strlen(p);
        if (n == length && !SDL_strncasecmp(p, driver, n))
            return true;
        p = end ? end + 1 : p + n;
    }
    tovl_log("No display to open a window on: SDL fell back to its %s video driver, "
             "which SDL_VIDEODRIVER does not name\n",
             driver);
    return false;
}

// Collects the axis names of the devices into the window's null-terminated
// list.
void build_axis_names(tovl_window* window)
{
    grow_array builder = {malloc(16 * sizeof(const char*)), 16, 0, int(sizeof(const char*))};
    if (!builder.items)
        builder.capacity = 0;
    window->axis_name_builder = &builder;
    dinput_roll_call(window);
    cursor_device_add(window);
    tovl_array_append(&builder, nullptr);
    window->axis_name_builder = nullptr;
    if (builder.count == 0) {
        // Not even the terminator fitted; the list stays empty.
        free(builder.items);
        window->axis_names = static_cast<const char**>(calloc(1, sizeof(const char*)));
        return;
    }
    void* shrunk = realloc(builder.items, size_t(builder.count) * sizeof(const char*));
    window->axis_names = static_cast<const char**>(shrunk ? shrunk : builder.items);
}

} // namespace

void event_stamp_from_sdl(uint32_t sdl_ms, int* seconds, int* microseconds)
{
    // SDL stamps its events with its own millisecond tick count; the age of
    // the event in that count, taken off our clock's reading now, puts it on
    // our clock and never in the future.
    uint32_t age_ms = SDL_GetTicks() - sdl_ms;
    if (age_ms > 0x7FFFFFFF)
        age_ms = 0; // stamped after the tick count was read
    int64_t stamp = tovl_clock_us() - int64_t(age_ms) * 1000;
    if (stamp < 0)
        stamp = 0;
    // SDL's count has whole milliseconds, so two events of one millisecond
    // handled either side of a tick would come out a millisecond apart the
    // wrong way round; a later SDL stamp is never given an earlier time.
    static bool have_last = false;
    static uint32_t last_ms = 0;
    static int64_t last_stamp = 0;
    if (!have_last || int32_t(sdl_ms - last_ms) >= 0) {
        if (have_last && stamp < last_stamp)
            stamp = last_stamp;
        have_last = true;
        last_ms = sdl_ms;
        last_stamp = stamp;
    }
    *seconds = int(stamp / 1000000);
    *microseconds = int(stamp % 1000000);
}

uint32_t window_mode_event_type()
{
    if (!mode_event_type) {
        uint32_t type = SDL_RegisterEvents(1);
        if (type != uint32_t(-1))
            mode_event_type = type;
    }
    return mode_event_type;
}

void window_handle_event(tovl_window* window, const SDL_Event* event)
{
    if (window->close_flag)
        return;
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        handle_key(window, event->key);
        break;
    case SDL_TEXTINPUT:
        handle_text(window, event->text);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        handle_mouse_button(window, event->button);
        break;
    case SDL_MOUSEMOTION:
        window->cursor_x = event->motion.x;
        window->cursor_y = event->motion.y;
        devices_mouse_motion(window, event->motion.xrel, event->motion.yrel);
        break;
    case SDL_MOUSEWHEEL:
        devices_mouse_wheel(window, event->wheel.y * 120); // one notch is 120, as wheels have always counted
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        int s, us;
        event_stamp_from_sdl(event->jbutton.timestamp, &s, &us);
        devices_joystick_button(window, event->jbutton.which, event->jbutton.button,
                                event->jbutton.state == SDL_PRESSED, s, us);
        break;
    }
    case SDL_WINDOWEVENT:
        handle_window_event(window, event->window);
        break;
    case SDL_QUIT:
        // SIGINT and SIGTERM arrive here: the same request as the close box.
        event_push_now_locked(window, event_close, 1);
        break;
    default:
        if (event->type == mode_event_type && mode_event_type)
            handle_mode_event(window, event->user);
        break;
    }
}

void pump_messages(tovl_window* window)
{
    SDL_PumpEvents();
    // A termination signal asks to close, as SDL's own quit event does.
    if (termination_take())
        event_push_now_locked(window, event_close, 1);
    SDL_Event event;
    while (SDL_PollEvent(&event))
        window_handle_event(window, &event);
}

void window_set_busy(tovl_window* window, int value)
{
    tovl_mutex_lock(window->window_mutex);
    window->busy = value;
    tovl_mutex_unlock(window->window_mutex);
}

bool window_lock_for_drawing(tovl_window* window)
{
    if (SDL_GetWindowFlags(window->sdl_window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))
        return false;
    tovl_mutex_lock(window->window_mutex);
    if (window->busy) {
        tovl_mutex_unlock(window->window_mutex);
        return false;
    }
    return true;
}

void window_foreground(tovl_window* window)
{
    SDL_RaiseWindow(window->sdl_window);
}

tovl_window* window_open_with(const char* title, int width, int height, uint32_t open_flags, uint32_t sdl_flags)
{
    size_t title_length = strlen(title ? title : "") + 1;
    tovl_window* window = static_cast<tovl_window*>(calloc(1, sizeof(tovl_window) + title_length));

    // One SDL close of the last window is one close request, not also a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A fullscreen window that loses the focus gives the desktop its mode back
    // and is minimised, and focus sets the fullscreen mode again; the window's
    // own focus handling does that, so SDL must not do it a second time.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log_error("Can't create window!\n");
        tovl_log("%s\n", SDL_GetError());
        free(window);
        return nullptr;
    }
    if (!video_driver_shows_windows()) {
        log_error("Can't create window!\n");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        free(window);
        return nullptr;
    }
    if (!video_kept) {
        // SDL's video and the GL driver stay loaded from the first window to
        // the end of the process, like a registered window class: GL drivers
        // keep allocations of their own that are not safe to unload, and a
        // later window opens faster.
        video_kept = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (SDL_GL_LoadLibrary(nullptr) != 0)
            SDL_ClearError(); // a driver without GL: framebuffer windows still work
    }
    tovl_list_display_modes();

    if (threaded_option < 0) {
        threaded_option = tovl_option_bool("threaded", 0);
        tovl_log("Options:\n");
        tovl_log("%10s [%s]\n", "threaded:", threaded_option ? "on" : "off");
    }
    if (!window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    window->video_initialised = 1;

    window->client_width = width;
    window->client_height = height;
    window->colour_bits = int(open_flags & open_colour_bits_mask);
    char* title_copy = reinterpret_cast<char*>(window + 1);
    memcpy(title_copy, title ? title : "", title_length);
    window->title = title_copy;
    if (!(open_flags & open_framebuffer))
        window->flags |= window_flag_mode_switching;
    if (open_flags & open_fullscreen)
        window->flags |= window_flag_fullscreen;
    window_mode_event_type();

    if (threaded_option) {
        // SDL delivers a window's events only to the thread that made it, and
        // the GL context lives there too; so the window stays on this thread
        // and its events are run whenever input is read.
        tovl_log("Message processing thread not available; window events run on the opening thread\n");
    }

    if (!window_create(window, sdl_flags)) {
        window_destroy(window);
        window_free(window);
        return nullptr;
    }

    build_axis_names(window);

    alias_add("cursor-left", "Mouse Left");
    alias_add("cursor-middle", "Mouse Middle");
    alias_add("cursor-right", "Mouse Right");
    return window;
}

tovl_window* tovl_window_open(const char* title, int width, int height, uint32_t flags)
{
    return window_open_with(title, width, height, flags, 0);
}

void tovl_window_close(tovl_window* window)
{
    if (!window)
        return;
    window->close_flag = 1;
    window_destroy(window);
    window_free(window);
}

SDL_Window* tovl_window_hwnd(tovl_window* window)
{
    return window ? window->sdl_window : nullptr;
}

const char* const* tovl_list_axis_names(tovl_window* window)
{
    return window->axis_names;
}
