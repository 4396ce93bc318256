// Joysticks (SDL's virtual joysticks), the cursor and mouse devices, axes
// and device buttons as events and names.

#include "window_support.h"

#include <gtest/gtest.h>
#include <cstring>

using namespace window_test;

namespace {

// Attaches a virtual joystick before the window's roll call finds it.
int attach_joystick(const char* name, int axes, int buttons)
{
    // Zeroing leaves the fields not set below empty. SDL checks the version field, and the result
    // is negative on failure, which is why callers test for at least 0.
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = uint16_t(axes);
    desc.nbuttons = uint16_t(buttons);
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

// Sets up SDL's joystick side so that virtual sticks can be attached, and
// lets their input through while the headless window has no focus.
void start_joysticks()
{
    // By default SDL drops joystick input for a program without focus. The subsystem has to be
    // running before a virtual stick can be attached.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
}

tovl_device* find(tovl_window* window, const char* name)
{
    return device_find(window, name);
}

TEST(Joysticks, TwoOfOneNameGetNumberedNamesAndTheirOwnCodeBases)
{
    std::string log = start_log();
    start_joysticks();
    // All three names come down to "Joystick1" once spaces and dots are dropped, so the later two
    // get "#2" and "#3" in the order they were attached.
    ASSERT_GE(attach_joystick("Joystick 1", 2, 4), 0) << SDL_GetError();
    ASSERT_GE(attach_joystick("Joy.stick 1", 3, 6), 0) << SDL_GetError();
    ASSERT_GE(attach_joystick("Joystick1", 0, 1), 0) << SDL_GetError();
    tovl_window* window = tovl_window_open("sticks", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(find(window, "Joystick1#3"), nullptr);

    tovl_device* first = find(window, "Joystick1");
    tovl_device* second = find(window, "Joystick1#2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Sum of the characters at even places plus 256 times those at odd
    // places, low 15 bits, times 0x10000.
    EXPECT_EQ(first->code_base, 0x37CB0000u);
    // Worked for "Joystick1#2": the even places sum to 509 and the odd ones to 473, so 473 * 256 +
    // 509 = 0x1DAFD, whose low 15 bits are 0x5AFD.
    EXPECT_EQ(second->code_base, 0x5AFD0000u);
    EXPECT_EQ(find(window, "cursor")->code_base, 0x5B440000u);
    // A base already taken moves on by 0x10000.
    EXPECT_EQ(device_code_base(window, "Joystick1"), 0x37CC0000u);
    EXPECT_EQ(first->axis_count, 2);
    EXPECT_EQ(first->button_count, 4);
    EXPECT_EQ(second->axis_count, 3);

    const char* const* names = tovl_list_axis_names(window);
    std::vector<std::string> listed;
    // The list ends with a null pointer.
    for (int i = 0; names[i]; i++)
        listed.push_back(names[i]);
    // Axes are listed device by device. The third stick has none and adds nothing, and the
    // cursor's axes are not in the list.
    EXPECT_EQ(listed, (std::vector<std::string>{"Joystick1 axis 0", "Joystick1 axis 1", "Joystick1#2 axis 0",
                                                "Joystick1#2 axis 1", "Joystick1#2 axis 2"}));

    // A button's code is its device's base plus its number counted from 0. The "joystick-a-2" form
    // counts from 1 instead, so it gives button 1, code 0x37CB0001.
    tovl_event_code code = 0;
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "Joystick1 button 3"), 1);
    EXPECT_EQ(code, 0x37CB0003u);
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "Joystick1#2.key[5]"), 1);
    EXPECT_EQ(code, 0x5AFD0005u);
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "joystick-a-2"), 1);
    EXPECT_EQ(code, 0x37CB0001u);
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "Joystick1 button 4"), 0);   // only 4 buttons
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "Joystick1.key[300]"), 0);
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "Joystick1.key[-1]"), 0);
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "Joystick9 button 0"), 0);
    EXPECT_STREQ(tovl_input_name_from_code(window, 0x37CB0003), "Joystick1 button 3");
    EXPECT_STREQ(tovl_input_name_from_code(window, 0x5AFD0000), "Joystick1#2 button 0");

    // The log is read after closing because the "Killing" lines belong to the close.
    tovl_window_close(window);
    std::string text = log_text(log);
    EXPECT_NE(text.find("DirectInput roll call...\n"), std::string::npos);
    EXPECT_NE(text.find("2 axes, 4 keys\n"), std::string::npos);
    EXPECT_NE(text.find("Adding axis \"Joystick1#2 axis 2\"\n"), std::string::npos);
    EXPECT_NE(text.find("Killing Joystick1#2\n"), std::string::npos);
}

TEST(Joysticks, ButtonsBecomeEventsOnceResolvedByName)
{
    start_log();
    start_joysticks();
    ASSERT_GE(attach_joystick("Joystick 1", 2, 4), 0) << SDL_GetError();
    tovl_window* window = tovl_window_open("buttons", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    tovl_device* stick = find(window, "Joystick1");
    ASSERT_NE(stick, nullptr);
    // SDL looks up only sticks that are already open, so a handle here also shows that the window
    // opened the device.
    SDL_Joystick* handle = SDL_JoystickFromInstanceID(stick->instance_id);
    ASSERT_NE(handle, nullptr);

    // Not yet resolved by name: presses are not events.
    SDL_JoystickSetVirtualButton(handle, 2, SDL_PRESSED);
    EXPECT_TRUE(drain(window).empty());
    // Released again before any name is resolved, so that no button is held when reading starts
    // and the later drains contain just their own change.
    SDL_JoystickSetVirtualButton(handle, 2, SDL_RELEASED);
    EXPECT_TRUE(drain(window).empty());

    tovl_event_code code = 0;
    // Resolving a button's name is what opens the device's buttons for reading, as buttons_open
    // shows next.
    ASSERT_EQ(tovl_input_code_from_name(window, &code, "Joystick1 button 3"), 1);
    EXPECT_TRUE(stick->buttons_open);
    SDL_JoystickSetVirtualButton(handle, 3, SDL_PRESSED);
    // The whole drained list is compared, so a repeated or stray event fails too. The value is 1
    // for a press and 0 for a release.
    EXPECT_EQ(drain(window), (std::vector<event>{{0x37CB0003, 1}}));
    SDL_JoystickSetVirtualButton(handle, 3, SDL_RELEASED);
    EXPECT_EQ(drain(window), (std::vector<event>{{0x37CB0003, 0}}));
    // A button not resolved itself still reports: the device is being read.
    SDL_JoystickSetVirtualButton(handle, 0, SDL_PRESSED);
    EXPECT_EQ(drain(window), (std::vector<event>{{0x37CB0000, 1}}));
    tovl_window_close(window);
}

TEST(Joysticks, AxesReadClampedAndOpenOnlyWhatExists)
{
    start_log();
    start_joysticks();
    ASSERT_GE(attach_joystick("Joystick 1", 2, 1), 0) << SDL_GetError();
    tovl_window* window = tovl_window_open("axes", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    tovl_device* stick = find(window, "Joystick1");
    ASSERT_NE(stick, nullptr);
    SDL_Joystick* handle = SDL_JoystickFromInstanceID(stick->instance_id);
    ASSERT_NE(handle, nullptr);

    // The two axes are opened through different spellings: the letter form for axis 0, the device
    // name with an axis number for axis 1.
    tovl_axis* x = tovl_axis_open(window, "joystick-a-x");
    tovl_axis* y = tovl_axis_open(window, "Joystick1 axis 1");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    struct {
        int16_t set;
        int32_t read;
    } cases[] = {{-32768, -32767}, {-32767, -32767}, {0, 0}, {12345, 12345}, {32767, 32767}};
    // The lowest value, -32768, reads as -32767, which makes the range symmetric; the others pass
    // unchanged. Nothing is drained between setting and reading, so the read itself must fetch the
    // current position.
    for (const auto& c : cases) {
        SDL_JoystickSetVirtualAxis(handle, 0, c.set);
        // The second axis gets the opposite value. Negating -32768 gives 32768, which does not fit
        // 16 bits, so 32767 stands in for it.
        SDL_JoystickSetVirtualAxis(handle, 1, int16_t(-c.set == 32768 ? 32767 : -c.set));
        EXPECT_EQ(tovl_axis_read(x), c.read) << c.set;
    }
    // The last case set the first axis to 32767, so this one holds the negated value. It also
    // shows that the two handles read separate axes.
    EXPECT_EQ(tovl_axis_read(y), -32767);

    // With two axes only 0 and 1 exist, so 2 is the first number refused. A negative number, an
    // unknown device and a name without an axis part also give null.
    EXPECT_EQ(tovl_axis_open(window, "Joystick1 axis 5"), nullptr);
    EXPECT_EQ(tovl_axis_open(window, "Joystick1 axis 2"), nullptr);
    EXPECT_EQ(tovl_axis_open(window, "cursor axis -1"), nullptr);
    EXPECT_EQ(tovl_axis_open(window, "Nobody.axis[0]"), nullptr);
    EXPECT_EQ(tovl_axis_open(window, "Joystick1"), nullptr);

    // Two handles on one device acquire it once; it is released when the
    // last one closes.
    EXPECT_EQ(stick->acquire_count, 1);
    // The handles are counted apart from the acquisitions: two open axes, one acquire.
    EXPECT_EQ(stick->open_axis_count, 2);
    tovl_axis_close(x);
    EXPECT_TRUE(stick->acquired);
    tovl_axis_close(y);
    EXPECT_FALSE(stick->acquired);
    EXPECT_EQ(stick->open_axis_count, 0);
    tovl_window_close(window);
}

TEST(Joysticks, ButtonsPastTheCodeRangeAreLeftOut)
{
    std::string log = start_log();
    start_joysticks();
    // 300 buttons are more than the 256 that are kept, numbered 0 to 255.
    ASSERT_GE(attach_joystick("Big Panel", 1, 300), 0) << SDL_GetError();
    tovl_window* window = tovl_window_open("panel", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    tovl_device* panel = find(window, "BigPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->button_count, 256);
    tovl_event_code code = 0;
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "BigPanel button 255"), 1);
    // The highest button kept must survive the trip from name to code and back.
    EXPECT_STREQ(tovl_input_name_from_code(window, code), "BigPanel button 255");
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "BigPanel button 256"), 0);
    tovl_window_close(window);
    std::string text = log_text(log);
    // The second search starts just past the first hit, so the message must appear exactly once
    // and not once for each button left out.
    size_t first = text.find("Wow! This thing has a lot of buttons!\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("Wow! This thing has a lot of buttons!\n", first + 1), std::string::npos);
}

// The default bindings name "Joystick1" and "Joystick2": they find the first
// and second controllers found, whatever names their makers gave them.
TEST(Joysticks, NumberedJoystickNamesFindControllersInTheOrderFound)
{
    std::string log = start_log();
    start_joysticks();
    ASSERT_GE(attach_joystick("Pad Alpha", 2, 4), 0) << SDL_GetError();
    ASSERT_GE(attach_joystick("Pad Beta", 2, 4), 0) << SDL_GetError();
    tovl_window* window = tovl_window_open("pads", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    tovl_device* alpha = find(window, "PadAlpha");
    tovl_device* beta = find(window, "PadBeta");
    ASSERT_NE(alpha, nullptr) << log_text(log);
    ASSERT_NE(beta, nullptr);
    tovl_event_code code = 0;
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "joystick-a-1"), 1);
    // The number in this form counts from 1, so button 1 has the base itself as its code;
    // "joystick-b-2" below is the second pad's base with 1 added.
    EXPECT_EQ(code, alpha->code_base);
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "joystick-b-2"), 1);
    EXPECT_EQ(code, beta->code_base | 1u);
    tovl_axis* axis = tovl_axis_open(window, "joystick-b-x");
    EXPECT_NE(axis, nullptr);
    if (axis)
        tovl_axis_close(axis);
    // There is no third, and a suffixed name is never a number.
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "Joystick3.key[0]"), 0);
    EXPECT_EQ(tovl_input_code_from_name(window, &code, "Joystick1#2.key[0]"), 0);
    // Stick numbers start at 1, so 0 names nothing.
    EXPECT_EQ(tovl_axis_open(window, "Joystick0.axis[0]"), nullptr);
    tovl_window_close(window);
}

// A settings line can name any number: one past the sticks found, a
// negative one or one too big for an int names nothing (a binding of
// "Joystick4294967295 button 1" once read outside the table of sticks).
TEST(Joysticks, NumbersOutsideTheSticksFoundNameNothing)
{
    start_log();
    start_joysticks();
    ASSERT_GE(attach_joystick("Pad Alpha", 2, 4), 0) << SDL_GetError();
    tovl_window* window = tovl_window_open("numbers", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    // 4294967295 and 4294967233 would turn into -1 and -63 in a 32-bit int, 2147483648 is one past
    // its largest value, and the long run of nines overflows 64 bits too. 65 and 2 are plain
    // numbers beyond the single pad. The rest have a sign, a space, no digits or a trailing
    // letter.
    const char* const names[] = {"Joystick4294967295", "Joystick4294967233", "Joystick2147483648",
        "Joystick-1", "Joystick+1", "Joystick 1", "Joystick99999999999999999999", "Joystick65", "Joystick2",
        "Joystick", "Joystick1x"};
    // Each name goes through all three routes, device, button and axis, since each must refuse it.
    for (const char* stick : names) {
        EXPECT_EQ(device_find_named(window, stick), nullptr) << stick;
        tovl_event_code code = 0;
        EXPECT_EQ(tovl_input_code_from_name(window, &code, (std::string(stick) + " button 1").c_str()), 0) << stick;
        EXPECT_EQ(tovl_axis_open(window, (std::string(stick) + " axis 0").c_str()), nullptr) << stick;
    }
    EXPECT_EQ(device_find_named(window, "Joystick1"), find(window, "PadAlpha"));
    // A leading zero is accepted: "01" still reads as 1.
    EXPECT_EQ(device_find_named(window, "Joystick01"), find(window, "PadAlpha"));
    tovl_window_close(window);
}

TEST(Joysticks, DisabledByOption)
{
    std::string log = start_log();
    // The option has to be in place before the window opens, since opening is what looks for
    // devices.
    setenv("TOVL_OPTIONS", "[dinput:off]", 1);
    start_joysticks();
    ASSERT_GE(attach_joystick("Joystick 1", 2, 4), 0) << SDL_GetError();
    tovl_window* window = tovl_window_open("off", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(find(window, "Joystick1"), nullptr);
    EXPECT_NE(find(window, "cursor"), nullptr);
    // With no sticks the list is empty but not null: its first entry is the terminator.
    EXPECT_EQ(tovl_list_axis_names(window)[0], nullptr);
    tovl_window_close(window);
    EXPECT_NE(log_text(log).find("DirectInput disabled\n"), std::string::npos);
}

TEST(Cursor, AxesArePointerPixelsInTheClientArea)
{
    start_log();
    tovl_window* window = tovl_window_open("cursor", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    tovl_axis* x = tovl_axis_open(window, "cursor-x");
    tovl_axis* y = tovl_axis_open(window, "cursor.axis[1]");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    // Not limited to the client area: 10 pixels left of it reads -10.
    push_mouse_motion(-10, 250, -10, 0);
    // The pushed motion is only queued; draining makes the window process it before the axes are
    // read.
    drain(window);
    EXPECT_EQ(tovl_axis_read(x), -10);
    EXPECT_EQ(tovl_axis_read(y), 250);
    // The last two arguments are the motion since the previous point: 100 - (-10) = 110 and 20 -
    // 250 = -230. The cursor axes must give the position, not these.
    push_mouse_motion(100, 20, 110, -230);
    drain(window);
    EXPECT_EQ(tovl_axis_read(x), 100);
    EXPECT_EQ(tovl_axis_read(y), 20);
    tovl_axis_close(x);
    tovl_axis_close(y);
    // With the default options there is no Mouse device.
    EXPECT_EQ(tovl_axis_open(window, "mouse-x"), nullptr);
    tovl_window_close(window);
}

TEST(Mouse, AllDevicesAddARelativeMouse)
{
    start_log();
    // Turning this option off is what adds the Mouse device; by default "mouse-x" opens nothing.
    setenv("TOVL_OPTIONS", "[dinputsticksonly:off]", 1);
    tovl_window* window = tovl_window_open("mouse", 320, 240, 32);
    ASSERT_NE(window, nullptr);
    tovl_axis* x = tovl_axis_open(window, "mouse-x");
    tovl_axis* wheel = tovl_axis_open(window, "Mouse axis 2");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(wheel, nullptr);
    // Relative axes give the motion once, then 0.
    push_mouse_motion(50, 50, 7, 0);
    // The two motions arrive before any read, so they add up: 7 + 5 = 12, while the pointer
    // positions 50 and 55 play no part.
    push_mouse_motion(55, 50, 5, 0);
    SDL_Event scroll = {};
    scroll.type = SDL_MOUSEWHEEL;
    // One wheel step counts as 120 on the axis, so -1 reads as -120.
    scroll.wheel.y = -1;
    SDL_PushEvent(&scroll);
    drain(window);
    EXPECT_EQ(tovl_axis_read(x), 12);
    EXPECT_EQ(tovl_axis_read(x), 0);
    EXPECT_EQ(tovl_axis_read(wheel), -120);
    // Relative axes are not offered for binding.
    EXPECT_EQ(tovl_list_axis_names(window)[0], nullptr);

    tovl_event_code right = 0;
    // Resolving the name also starts the mouse's button events, as with the joysticks.
    ASSERT_EQ(tovl_input_code_from_name(window, &right, "mouse-right"), 1);
    uint32_t base = find(window, "Mouse")->code_base;
    EXPECT_EQ(right, base | 1);
    push_mouse_button(SDL_BUTTON_RIGHT, true);
    push_mouse_button(SDL_BUTTON_RIGHT, false);
    // Each change now arrives twice, first as 0x2002 and then under the Mouse device's own code,
    // so a press and a release make four events in this order.
    EXPECT_EQ(drain(window), (std::vector<event>{{0x2002, 1}, {base | 1, 1}, {0x2002, 0}, {base | 1, 0}}));
    tovl_axis_close(x);
    tovl_axis_close(wheel);
    tovl_window_close(window);
}

} // namespace
