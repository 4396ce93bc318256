// Keys, characters, mouse buttons and the close request as they come out of
// the window's event queue; the queue's order and overflow; key names.

#include "window_support.h"

#include "support/mouse_events.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstring>

using namespace window_test;

namespace {

// One row of the key table. The same mod goes out with the press and with the release, so a row
// for a combination describes the modifier as held for the whole stroke.
struct key_case {
    const char* what;
    SDL_Scancode scancode;
    SDL_Keycode sym;
    uint16_t mod;
    uint32_t code;      // the key's event code
    uint32_t character; // the control character sent with the press, 0 for none
};

// No text event is pushed in this test, so the rows for plain A, M and N expect no character. A
// character that does appear here was made from the key press itself, which happens for Enter,
// Backspace, Tab, Esc and the Ctrl combinations.
TEST(KeyEvents, CodesAndControlCharactersForATableOfKeys)
{
    start_log();
    tovl_window* window = tovl_window_open("keys", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    // A code is 0x1000 plus the scan code, and bit 0x100 tells apart keys that share the low byte:
    // Enter is 0x101C and keypad Enter 0x111C, left Ctrl 0x101D and right Ctrl 0x111D. Ctrl
    // changes the character but not the key's code: Backspace sends 8 alone and 127 with Ctrl,
    // under 0x100E both times.
    const key_case cases[] = {
        {"A", SDL_SCANCODE_A, SDLK_a, 0, 0x101E, 0},
        {"M", SDL_SCANCODE_M, SDLK_m, 0, 0x1032, 0},
        {"N", SDL_SCANCODE_N, SDLK_n, 0, 0x1031, 0},
        {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, 0x111C, 13},
        {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 0x101C, 13},
        {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 0x100E, 8},
        {"Ctrl+Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LCTRL, 0x100E, 127},
        {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, 0, 0x100F, 9},
        {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 0x1001, 27},
        {"Ctrl+C", SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL, 0x102E, 3},
        {"Ctrl+Z", SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL, 0x102C, 26},
        {"right Ctrl", SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, 0x111D, 0},
        {"left Ctrl", SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, 0x101D, 0},
        {"Up", SDL_SCANCODE_UP, SDLK_UP, 0, 0x1148, 0},
        {"keypad /", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 0, 0x1135, 0},
        {"Page Down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, 0x1151, 0},
        {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, 0x1044, 0},
        {"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, 0, 0x1145, 0},
    };
    for (const key_case& c : cases) {
        push_key(c.scancode, c.sym, c.mod, true);
        push_key(c.scancode, c.sym, c.mod, false);
        // The order matters: the character comes between the press and the release. Enter gives
        // {0x101C, 1}, {13, 1}, {0x101C, 0}, while Up, with character 0, gives just its press and
        // release.
        std::vector<event> expected = {{c.code, 1}};
        if (c.character)
            expected.push_back({c.character, 1});
        expected.push_back({c.code, 0});
        std::vector<event> got = drain(window);
        // A wrong count must end the test here, because the loop below indexes expected by the
        // size of got.
        ASSERT_EQ(got.size(), expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].code, expected[i].code) << c.what << " event " << i;
            EXPECT_EQ(got[i].pressed, expected[i].pressed) << c.what << " event " << i;
        }
    }
    tovl_window_close(window);
}

TEST(KeyEvents, TypedTextGivesOneByteCharactersAfterTheKey)
{
    start_log();
    tovl_window* window = tovl_window_open("text", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    // Shift does not change the key's code, which stays 0x101E; the capital comes from the text
    // event alone.
    push_key(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, true);
    push_text("A");
    push_key(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, false);
    // e-acute is one byte (0xE9); the euro sign has no one-byte code.
    push_text("\xC3\xA9\xE2\x82\xAC" "b");
    std::vector<event> expected = {{0x101E, 1}, {'A', 1}, {0x101E, 0}, {0xE9, 1}, {'b', 1}};
    EXPECT_EQ(drain(window), expected);
    tovl_window_close(window);
}

TEST(KeyEvents, AutoRepeatGivesFurtherPresses)
{
    start_log();
    tovl_window* window = tovl_window_open("repeat", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    push_key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, true);
    // The last argument marks this press as a repeat; no release comes between it and the first
    // press.
    push_key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, true, true);
    push_key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, false);
    // The repeat brings its control character again as well as the key press, so holding Backspace
    // goes on deleting in a text field. One release ends both presses.
    std::vector<event> expected = {{0x100E, 1}, {8, 1}, {0x100E, 1}, {8, 1}, {0x100E, 0}};
    EXPECT_EQ(drain(window), expected);
    tovl_window_close(window);
}

TEST(KeyEvents, AltCombinationsAreNotInputButReleasesStillArrive)
{
    start_log();
    tovl_window* window = tovl_window_open("alt", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    // W held down, then Alt pressed: Alt+X is a system key, but W's release
    // comes through with Alt still held, so the throttle does not stick on.
    push_key(SDL_SCANCODE_W, SDLK_w, 0, true);
    // Alt gives no event of its own, either here or when it is let go below.
    push_key(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, true);
    push_key(SDL_SCANCODE_X, SDLK_x, KMOD_LALT, true);
    // The text that comes with an Alt combination has to be dropped too, or Alt+X would still type
    // an 'x'.
    push_text("x");
    push_key(SDL_SCANCODE_X, SDLK_x, KMOD_LALT, false);
    push_key(SDL_SCANCODE_W, SDLK_w, KMOD_LALT, false);
    push_key(SDL_SCANCODE_LALT, SDLK_LALT, 0, false);
    // X shows up only as a release, {0x102D, 0}, because its press was held back. Code that takes
    // these events must therefore accept a release for a key it never saw go down.
    std::vector<event> expected = {{0x1011, 1}, {0x102D, 0}, {0x1011, 0}};
    EXPECT_EQ(drain(window), expected);

    // Ctrl+Alt (AltGr) types characters as usual.
    push_key(SDL_SCANCODE_Q, SDLK_q, KMOD_LCTRL | KMOD_LALT, true);
    push_text("@");
    EXPECT_EQ(drain(window), (std::vector<event>{{0x1010, 1}, {'@', 1}}));

    // Alt+F4 asks to close.
    push_key(SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT, true);
    push_key(SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT, false);
    // The close event takes the place of the F4 press, so 0x103E appears only as a release, as X
    // did above.
    EXPECT_EQ(drain(window), (std::vector<event>{{0xDEAD, 1}, {0x103E, 0}}));
    tovl_window_close(window);
}

TEST(MouseEvents, ButtonsOfTheWindow)
{
    start_log();
    tovl_window* window = tovl_window_open("mouse", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    // The codes follow SDL's button numbers, 0x2000 plus the number less one: left is 1 and gives
    // 0x2000, middle is 2 and gives 0x2001, right is 3 and gives 0x2002.
    push_mouse_button(SDL_BUTTON_LEFT, true);
    push_mouse_button(SDL_BUTTON_RIGHT, true);
    push_mouse_button(SDL_BUTTON_MIDDLE, true);
    push_mouse_button(SDL_BUTTON_X1, true); // no window code: only the Mouse device has it
    push_mouse_button(SDL_BUTTON_LEFT, false);
    std::vector<event> expected = {{0x2000, 1}, {0x2002, 1}, {0x2001, 1}, {0x2000, 0}};
    EXPECT_EQ(drain(window), expected);
    tovl_window_close(window);
}

// Each event keeps the pointer's position from when it came, though all of
// a frame's events are taken after the pointer moved on: a press where its
// button went (with or without a motion before it), a key where the pointer
// then was.
TEST(MouseEvents, EachEventKeepsThePointerPositionItCameAt)
{
    start_log();
    tovl_window* window = tovl_window_open("positions", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    // These helpers take a position, unlike the push_mouse_button used in the test above, which
    // has only the button and its state.
    auto motion = test_support::push_mouse_move;
    auto button = test_support::push_mouse_button;
    motion(10, 20);
    button(10, 20, true);
    button(50, 60, false); // no motion before it
    motion(70, 80);
    push_key(SDL_SCANCODE_A, SDLK_a, 0, true);
    // This last motion comes after every event that is checked. If the position were read when an
    // event is taken, all three would report 90, 100.
    motion(90, 100);
    struct {
        uint32_t code;
        int pressed, x, y;
    } expected[] = {{0x2000, 1, 10, 20}, {0x2000, 0, 50, 60}, {0x101E, 1, 70, 80}};
    // Motions themselves give no events here, so six pushes come out as three.
    for (const auto& want : expected) {
        tovl_event_code code = 0;
        int pressed = -1;
        ASSERT_EQ(tovl_event_get(window, &code, &pressed), 1);
        EXPECT_EQ(code, want.code);
        EXPECT_EQ(pressed, want.pressed);
        // The position asked for belongs to the event just taken, so this call has to follow its
        // tovl_event_get and come before the next one. The -1 start values make a call that writes
        // nothing fail the test.
        int32_t x = -1, y = -1;
        tovl_event_position(window, &x, &y);
        EXPECT_EQ(x, want.x) << std::hex << want.code;
        EXPECT_EQ(y, want.y) << std::hex << want.code;
    }
    tovl_window_close(window);
}

TEST(CloseEvents, EachCloseRequestIsOneCloseEventAndTheWindowStays)
{
    start_log();
    tovl_window* window = tovl_window_open("close", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    push_window_event(window, SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(drain(window), (std::vector<event>{{0xDEAD, 1}}));
    push_window_event(window, SDL_WINDOWEVENT_CLOSE);
    // Two requests waiting together are not merged into one; each has its own event.
    push_window_event(window, SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(drain(window), (std::vector<event>{{0xDEAD, 1}, {0xDEAD, 1}}));
    // SDL finds a window by its ID only while the window exists, so getting the same handle back
    // shows that the close requests did not destroy it.
    EXPECT_EQ(SDL_GetWindowFromID(SDL_GetWindowID(tovl_window_hwnd(window))), tovl_window_hwnd(window));

    // A close of some other window is not this window's.
    SDL_Event other = {};
    other.type = SDL_WINDOWEVENT;
    other.window.event = SDL_WINDOWEVENT_CLOSE;
    // An ID that differs from this window's own is enough: the request has to be matched by window
    // ID, not just by event type.
    other.window.windowID = SDL_GetWindowID(tovl_window_hwnd(window)) + 100;
    SDL_PushEvent(&other);
    EXPECT_TRUE(drain(window).empty());
    tovl_window_close(window);
}

TEST(CloseEvents, TerminationSignalsAskToClose)
{
    start_log();
    tovl_window* window = tovl_window_open("signals", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    for (int signal_number : {SIGINT, SIGTERM}) {
        // A handler must be in place by now, since the default action of either signal would end
        // the whole test program. Going through both in one window also shows that the first
        // signal leaves the second one working.
        raise(signal_number);
        EXPECT_EQ(drain(window), (std::vector<event>{{0xDEAD, 1}})) << signal_number;
    }
    tovl_window_close(window);
}

// ---------------------------------------------------------------------------
// The queue
// ---------------------------------------------------------------------------

TEST(EventQueue, KeepsTimeOrderAndArrivalOrderOfEqualStamps)
{
    // A zeroed queue is a valid empty one; no other setup is needed before the first push.
    tovl_event_queue queue = {};
    event_queue_push(&queue, 0x101E, 1, 10, 500000);
    event_queue_push(&queue, 0x41, 1, 10, 500000);      // same stamp: after it
    event_queue_push(&queue, 0x37CB0003, 1, 10, 495000); // 5 ms earlier: before both
    event_queue_push(&queue, 0x101E, 0, 11, 0);
    // Pushed last but popped first. Seconds are compared before microseconds: by microseconds
    // alone 999999 would sort behind all the others.
    event_queue_push(&queue, 0x2000, 1, 9, 999999);
    struct popped {
        uint32_t code;
        int pressed, s, us;
    } expected[] = {{0x2000, 1, 9, 999999}, {0x37CB0003, 1, 10, 495000}, {0x101E, 1, 10, 500000},
                    {0x41, 1, 10, 500000},  {0x101E, 0, 11, 0}};
    for (const popped& e : expected) {
        uint32_t code;
        int pressed, s, us;
        ASSERT_EQ(event_queue_pop(&queue, &code, &pressed, &s, &us), 1);
        EXPECT_EQ(code, e.code);
        EXPECT_EQ(pressed, e.pressed);
        EXPECT_EQ(s, e.s);
        EXPECT_EQ(us, e.us);
    }
    uint32_t code;
    int pressed, s, us;
    // An empty queue answers 0 and does not wait.
    EXPECT_EQ(event_queue_pop(&queue, &code, &pressed, &s, &us), 0);
}

TEST(EventQueue, AFullQueueLosesTheNewestEvent)
{
    tovl_event_queue queue = {};
    // Start part-way round the ring so that the order holds across the wrap.
    queue.head = 200;
    // One push more than the ring holds. The loop counter is also the microsecond stamp, so time
    // order and arrival order agree and the last push, code 0x1100, is the one that finds no room.
    // With the head at 200, the 57th event is the first to wrap round to slot 0.
    for (int i = 0; i < 257; i++)
        event_queue_push(&queue, 0x1000 + uint32_t(i), 1, 1, i);
    EXPECT_EQ(queue.count, 256);
    // Codes 0x1000 to 0x10FF come back in order: the refused push neither overwrote the oldest
    // event nor disturbed the others.
    for (int i = 0; i < 256; i++) {
        uint32_t code;
        int pressed, s, us;
        ASSERT_EQ(event_queue_pop(&queue, &code, &pressed, &s, &us), 1);
        EXPECT_EQ(code, 0x1000 + uint32_t(i));
    }
    EXPECT_EQ(queue.count, 0);
}

TEST(EventQueue, PopUntilTakesOnlyEventsStampedByThen)
{
    tovl_event_queue queue = {};
    event_queue_push(&queue, 0x101E, 1, 5, 200000);
    uint32_t code = 0;
    int pressed = 0;
    // One microsecond before the stamp is too early, while the exact stamp further down is
    // accepted: the limit is inclusive.
    EXPECT_EQ(event_queue_pop_until(&queue, &code, &pressed, 5, 199999), 0);
    // An earlier second is too early however large its microseconds are, so the two parts must not
    // be compared separately.
    EXPECT_EQ(event_queue_pop_until(&queue, &code, &pressed, 4, 999999), 0);
    // A refused call leaves the event where it is, for a later call with a later limit.
    EXPECT_EQ(queue.count, 1);
    EXPECT_EQ(event_queue_pop_until(&queue, &code, &pressed, 5, 200000), 1);
    EXPECT_EQ(code, 0x101Eu);
    EXPECT_EQ(pressed, 1);
    // The limit lies far ahead, so this 0 can only mean that the queue is empty.
    EXPECT_EQ(event_queue_pop_until(&queue, &code, &pressed, 99, 0), 0);
}

TEST(EventQueue, WindowStampsAreOnTheLibraryClockAndGetUntilHonoursThem)
{
    start_log();
    tovl_window* window = tovl_window_open("stamps", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    // Read before the push, so the event's stamp can be earlier than this only by what rounding to
    // milliseconds takes away.
    int64_t before = tovl_clock_us();
    push_key(SDL_SCANCODE_A, SDLK_a, 0, true);
    // Nothing is stamped before the push.
    int64_t early = before - 2000; // SDL's stamps have whole milliseconds
    tovl_event_code code;
    int pressed;
    // The limit is passed as whole seconds and the microseconds left over: 12345678 becomes 12 and
    // 345678. The event must survive this refusal, because the next call has to find it.
    EXPECT_EQ(tovl_event_get_until(window, &code, &pressed, int(early / 1000000), int(early % 1000000)), 0);
    // A stamp never lies in the future, so a limit just after the present time must let the event
    // through.
    int64_t late = tovl_clock_us() + 1;
    ASSERT_EQ(tovl_event_get_until(window, &code, &pressed, int(late / 1000000), int(late % 1000000)), 1);
    EXPECT_EQ(code, 0x101Eu);
    // Neither getter waits for an event.
    int64_t start = tovl_clock_us();
    EXPECT_EQ(tovl_event_get(window, &code, &pressed), 0);
    // Half a second is far more than an empty check needs, which leaves room for a slow machine
    // and still catches a getter that waits.
    EXPECT_LT(tovl_clock_us() - start, 500000);
    tovl_window_close(window);
}

TEST(EventQueue, SDLStampsMoveOntoTheLibraryClockAndNeverIntoTheFuture)
{
    // The final 0 keeps a video driver that is already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    // An offset of -50 is a stamp 50 ms old, so its age should be near 50000 microseconds, with a
    // margin for rounding and for time passing during the test. Positive offsets lie ahead of
    // SDL's clock and must come out as the present, with an age near 0 and not below it.
    struct {
        int offset_ms;    // of the SDL stamp from SDL's tick count now
        int64_t age_min;  // expected age on our clock, microseconds
        int64_t age_max;
    } cases[] = {{0, 0, 2000}, {-50, 49000, 52000}, {-1000, 999000, 1002000}, {30, 0, 2000}, {5000, 0, 2000}};
    for (const auto& c : cases) {
        uint32_t ticks = SDL_GetTicks();
        int s, us;
        // The sum is unsigned and may wrap: soon after SDL starts, at tick 200, an offset of -1000
        // gives 4294966496. That must still count as one second ago and not as a time far ahead.
        event_stamp_from_sdl(ticks + uint32_t(c.offset_ms), &s, &us);
        // Read after the conversion, so an age below 0 can only come from a stamp in the future.
        int64_t now = tovl_clock_us();
        int64_t age = now - (int64_t(s) * 1000000 + us);
        EXPECT_GE(us, 0);
        EXPECT_LT(us, 1000000);
        EXPECT_GE(age, c.age_min) << c.offset_ms;
        EXPECT_LE(age, c.age_max) << c.offset_ms;
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(EventQueue, EventsOfOneMillisecondKeepTheirOrderAcrossATick)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    // Events stamped in one SDL millisecond but handled over the next few
    // milliseconds: their times never go backwards.
    uint32_t stamped = SDL_GetTicks();
    int64_t previous = 0;
    int64_t start = tovl_clock_us();
    // Four milliseconds take the loop across several of SDL's ticks while the stamp being
    // converted stays the same.
    while (tovl_clock_us() - start < 4000) {
        int s, us;
        event_stamp_from_sdl(stamped, &s, &us);
        int64_t stamp = int64_t(s) * 1000000 + us;
        // Equal times are fine, since the queue keeps arrival order for them. A smaller one would
        // put a later event ahead of an earlier one.
        ASSERT_GE(stamp, previous);
        previous = stamp;
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

TEST(KeyNames, NamesToCodes)
{
    start_log();
    tovl_window* window = tovl_window_open("names", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    // Case is ignored, and space, tab, '_' and '-' stand for each other one for one, so two spaces
    // do not match one and "PageUp" does not match at all. A hexadecimal name is a scan code below
    // 0x200, to which 0x1000 is added: "0x1FF" gives 0x11FF and "0x200" is refused.
    struct {
        const char* name;
        int found;
        uint32_t code;
    } cases[] = {
        {"Keypad Enter", 1, 0x111C}, {"keypad_enter", 1, 0x111C}, {"page_up", 1, 0x1149},
        {"PAGE\tUP", 1, 0x1149},    {"page  up", 0, 0},    {"PageUp", 0, 0},             {"0x1c", 1, 0x101C},
        {"0x1FF", 1, 0x11FF},        {"0x200", 0, 0},              {"Close", 1, 0xDEAD},
        {"Mouse Left", 1, 0x2000},   {"mouse_right", 1, 0x2002},   {"cursor-middle", 1, 0x2001},
        {" ", 1, 0x1039},            {"Space", 1, 0x1039},         {"M", 1, 0x1032},
        {"n", 1, 0x1031},            {"Right Ctrl", 1, 0x111D},    {"Left Alt", 0, 0},
        {"nothing at all", 0, 0},    {"", 0, 0},
    };
    for (const auto& c : cases) {
        tovl_event_code code = 0;
        EXPECT_EQ(tovl_input_code_from_name(window, &code, c.name), c.found) << '"' << c.name << '"';
        // For names that are not found the table's 0 is only a filler, and nothing is claimed
        // about code.
        if (c.found) {
            EXPECT_EQ(code, c.code) << c.name;
        }
    }
    tovl_window_close(window);
}

TEST(KeyNames, CodesToNames)
{
    start_log();
    tovl_window* window = tovl_window_open("names", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    // A key without a name gets its scan code in lower-case hexadecimal: 0x1038 less 0x1000 is
    // "0x38". NamesToCodes accepts this form, so such a name can be turned back into its code.
    struct {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0x1039, "Space"}, {0x111C, "Keypad Enter"}, {0x1149, "Page Up"}, {0x1032, "M"},
        {0x1031, "N"},     {0xDEAD, "Close"},        {0x2001, "Mouse Middle"},
        {0x1038, "0x38"},  {0x11FF, "0x1ff"},        {0x101C, "Enter"},
    };
    for (const auto& c : cases) {
        const char* name = tovl_input_name_from_code(window, c.code);
        ASSERT_NE(name, nullptr) << std::hex << c.code;
        EXPECT_STREQ(name, c.name);
        // Names are pooled: the same text is the same pointer.
        EXPECT_EQ(name, tovl_string_intern(c.name));
    }
    EXPECT_EQ(tovl_input_name_from_code(window, 0x41), nullptr);       // a character
    EXPECT_EQ(tovl_input_name_from_code(window, 0x12340005), nullptr); // no such device
    tovl_window_close(window);
}

TEST(KeyNames, EveryKeyTheTableTranslatesHasOneName)
{
    // Each SDL key maps to a different scan code, except the two keys that
    // are one key on different layouts; a named code names itself back.
    std::vector<int> seen(0x200, 0);
    for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
        int scan = key_scan_code(SDL_Scancode(sc));
        // Zero means that the SDL key has no scan code here.
        if (!scan)
            continue;
        // This has to stop the test, because scan is the index into seen, which has 0x200 entries.
        ASSERT_LT(scan, 0x200);
        // This key may share its scan code with another, so it is left out of the count but still
        // goes through the name check below.
        if (sc != SDL_SCANCODE_NONUSHASH) {
            EXPECT_EQ(seen[scan]++, 0) << "scan code 0x" << std::hex << scan << " given twice";
        }
        const char* name = key_name_from_code(0x1000 + uint32_t(scan));
        uint32_t code = 0;
        // The trip from code to name and back must also work for keys that have only a hexadecimal
        // name.
        ASSERT_EQ(key_code_from_name(name, &code), 1) << name;
        EXPECT_EQ(code, 0x1000 + uint32_t(scan)) << name;
    }
}

TEST(Aliases, FirstDefinitionStaysAndOneLevelOnly)
{
    // The log has to be running before the aliases are added, since the warning about the second
    // one is looked for at the end.
    std::string log = start_log();
    EXPECT_EQ(alias_add("mouse-x", "Mouse.axis[0]"), 1);
    // A repeated alias returns 0 and changes nothing; the lookup below still gives the first
    // target.
    EXPECT_EQ(alias_add("mouse-x", "Joystick1.axis[0]"), 0);
    EXPECT_STREQ(alias_lookup("mouse-x"), "Mouse.axis[0]");
    // A name without an alias comes back as itself, so a caller can use the result without
    // checking whether there was one.
    EXPECT_STREQ(alias_lookup("unaliased"), "unaliased");
    // This makes a chain from "jump" through "fire" to "Space". Only one step is followed: "fire"
    // reaches the Space key, while "jump" ends at "fire", which is no key name.
    EXPECT_EQ(alias_add("jump", "fire"), 1);
    EXPECT_EQ(alias_add("fire", "Space"), 1);
    tovl_window* window = tovl_window_open("aliases", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    tovl_event_code code = 0;
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "fire"), 1);
    EXPECT_EQ(code, 0x1039u);
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "jump"), 0); // "fire" is not looked up again
    tovl_window_close(window);
    EXPECT_NE(log_text(log).find("Second alias for 'mouse-x' ('Joystick1.axis[0]') ignored\n"), std::string::npos);
}

// The result has a sign as strcmp's does, so it can order names as well as match them. Separators
// are interchangeable but still count, even one at the end of a name.
TEST(NameCompare, LooseRule)
{
    EXPECT_EQ(name_compare_loose("page_up", "Page Up"), 0);
    EXPECT_EQ(name_compare_loose("PAGE\tUP", "page up"), 0);
    EXPECT_NE(name_compare_loose("PageUp", "Page Up"), 0);
    EXPECT_NE(name_compare_loose("Page Up ", "Page Up"), 0);
    EXPECT_LT(name_compare_loose("a", "b"), 0);
    EXPECT_GT(name_compare_loose("b", "A"), 0);
}

} // namespace
