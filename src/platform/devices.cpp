// Input devices and analog axes. Every window keeps a list of devices behind
// one small table of operations: the "cursor" pseudo-device (the pointer's
// position in the window), one device per joystick found at window open and,
// when all devices are asked for, a relative "Mouse" device. Axes are opened
// by name and read as numbers; device buttons become events in the window's
// queue once a button of the device has been resolved by name.

#include "platform/window_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Shared steps
// ---------------------------------------------------------------------------

// Devices are read only while something uses them (an open axis or button
// reading); "acquiring" marks that.
int device_acquire(tovl_device* device)
{
    // The count rises only when an idle device becomes acquired, not on each call, so several axes
    // opened in a row on one device count once.
    if (!device->acquired) {
        device->acquired = 1;
        device->acquire_count++;
    }
    return 1;
}

// Runs when the last open axis of a device closes. While its buttons are being read the device
// stays acquired; otherwise a mouse, for one, would stop gathering motion.
void device_release_unless_buttons(tovl_device* device)
{
    if (!device->buttons_open)
        device->acquired = 0;
}

// Works on a half-built record too: records come zeroed from calloc, and free accepts null. The
// name is interned and so not freed here, and a joystick handle must be closed first, which
// joystick_free does.
void device_record_free(tovl_device* device)
{
    free(device->axis_values);
    free(device->button_states);
    free(device);
}

// Pushes a button change; an unchanged state is not an event.
void device_button_change(tovl_device* device, int button, int pressed, int seconds, int microseconds)
{
    // Changes are dropped, and the stored state left as it was, until the device's buttons are in
    // use. The range check also keeps the number from indexing past button_states.
    if (!device->buttons_open || button < 0 || button >= device->button_count || !device->button_states)
        return;
    uint8_t state = pressed ? 1 : 0;
    if (device->button_states[button] == state)
        return;
    device->button_states[button] = state;
    // The low 16 bits of a code base are zero, so the button number fits in by OR: base 0x63270000
    // and button 3 give the code 0x63270003.
    event_push_locked(device->window, device->code_base | uint32_t(button), pressed, seconds, microseconds);
}

// Adds a name to the axis-name list being built at window open, once.
void axis_name_add(tovl_window* window, const char* name)
{
    // Without a list under construction there is nothing to add to, and the name is dropped.
    grow_array* builder = window->axis_name_builder;
    if (!builder)
        return;
    const char* pooled = tovl_string_intern(name);
    if (!pooled)
        return;
    // Comparing pointers is enough to find duplicates because both sides are interned strings,
    // where equal text shares one pointer.
    const char** names = static_cast<const char**>(builder->items);
    for (int i = 0; i < builder->count; i++)
        if (names[i] == pooled)
            return;
    tovl_array_append(builder, &pooled);
}

// A unique device name: the host's name without blanks and dots, then
// "#2", "#3", ... while another device already has it.
const char* device_unique_name(tovl_window* window, const char* instance_name)
{
    // Dots and blanks have to go because tovl_axis_open ends the device name at the first dot in
    // "Name.axis[0]" and at the first blank in "Name axis 0".
    char base[200];
    size_t length = 0;
    for (const char* p = instance_name; *p && length + 1 < sizeof base; p++)
        if (*p != ' ' && *p != '.')
            base[length++] = *p;
    base[length] = 0;
    char name[220];
    snprintf(name, sizeof name, "%s", base);
    // Only devices already in the list count as taken, so the name must be chosen before the
    // device is listed. Three sticks called "Game Pad" become "GamePad", "GamePad#2" and
    // "GamePad#3". The 220 bytes hold the longest base, 199 characters, with any suffix.
    for (int suffix = 2; device_find(window, name); suffix++)
        snprintf(name, sizeof name, "%s#%d", base, suffix);
    return tovl_string_intern(name);
}

// ---------------------------------------------------------------------------
// The cursor device
// ---------------------------------------------------------------------------

int cursor_open(tovl_device*) { return 1; }
void cursor_close_axes(tovl_device*) {}
void cursor_poll(tovl_device*) {}

// Any axis other than 0 reads as y. tovl_axis_open has already refused indexes beyond the cursor's
// two axes.
int32_t cursor_read_axis(tovl_device* device, int axis)
{
    return axis == 0 ? device->window->cursor_x : device->window->cursor_y;
}

void cursor_free(tovl_device* device) { device_record_free(device); }

constexpr device_operations cursor_operations = {cursor_open, cursor_open, cursor_close_axes,
                                                 cursor_read_axis, cursor_poll, cursor_free};

// ---------------------------------------------------------------------------
// Joysticks
// ---------------------------------------------------------------------------

int joystick_open(tovl_device* device) { return device_acquire(device); }
void joystick_close_axes(tovl_device* device) { device_release_unless_buttons(device); }

// Takes the button changes SDL has for the window's joysticks. Their stamps
// are SDL's, moved onto our clock.
void joystick_poll(tovl_device* device)
{
    // The update makes SDL queue fresh button events, and the loop then takes them in batches of
    // 32 until none are left or SDL reports an error. The type range covers just button down and
    // button up, so other events stay in SDL's queue.
    SDL_JoystickUpdate();
    SDL_Event events[32];
    int count;
    while ((count = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP)) > 0)
        for (int i = 0; i < count; i++) {
            int s, us;
            event_stamp_from_sdl(events[i].jbutton.timestamp, &s, &us);
            // The queue mixes the events of all sticks, so each one is routed by its instance id.
            // Polling one device can therefore deliver button changes of another in the same
            // window.
            devices_joystick_button(device->window, events[i].jbutton.which, events[i].jbutton.button,
                                    events[i].jbutton.state == SDL_PRESSED, s, us);
        }
}

// Absolute axes, -32767..32767 (SDL's -32768 would have no mirror image).
int32_t joystick_read_axis(tovl_device* device, int axis)
{
    // Polling first refreshes SDL's axis state, so the value is current. As a side effect, reading
    // an axis can push button events.
    joystick_poll(device);
    int32_t value = SDL_JoystickGetAxis(device->joystick, axis);
    return value < -32767 ? -32767 : value;
}

void joystick_free(tovl_device* device)
{
    tovl_log("Killing %s\n", device->name);
    if (device->joystick)
        SDL_JoystickClose(device->joystick);
    device_record_free(device);
}

constexpr device_operations joystick_operations = {joystick_open, joystick_open, joystick_close_axes,
                                                   joystick_read_axis, joystick_poll, joystick_free};

// Builds the record completely before listing it, so a failure at any step only has to free it.
// Until the SDL handle is open that is device_record_free; afterwards it is joystick_free, which
// closes the handle as well.
void joystick_add(tovl_window* window, int index)
{
    tovl_device* device = static_cast<tovl_device*>(calloc(1, sizeof(tovl_device)));
    if (!device) {
        tovl_log("Out of memory\n");
        return;
    }
    const char* instance_name = SDL_JoystickNameForIndex(index);
    if (!instance_name)
        instance_name = "Joystick";
    const char* path = SDL_JoystickPathForIndex(index);
    tovl_log("%s (%s)\n", instance_name, path ? path : "");

    device->window = window;
    device->kind = device_joystick;
    device->ops = &joystick_operations;
    device->name = device_unique_name(window, instance_name);
    if (!device->name) {
        tovl_log("Out of memory\n");
        device_record_free(device);
        return;
    }
    device->code_base = device_code_base(window, device->name);

    device->joystick = SDL_JoystickOpen(index);
    if (!device->joystick) {
        tovl_log("Can't create \"%s\"\n", device->name);
        device_record_free(device);
        return;
    }
    // The index is only good for opening the stick. Button events carry the instance id, which
    // devices_joystick_button compares with this one.
    device->instance_id = SDL_JoystickInstanceID(device->joystick);
    int axes = SDL_JoystickNumAxes(device->joystick);
    int buttons = SDL_JoystickNumButtons(device->joystick);
    // SDL reports a failed count as a negative number.
    if (axes < 0 || buttons < 0) {
        tovl_log("Can't get device caps\n");
        joystick_free(device);
        return;
    }
    if (axes == 0 && buttons == 0) {
        tovl_log("Ignoring Dunsel device\n");
        joystick_free(device);
        return;
    }
    tovl_log("%d axes, %d keys\n", axes, buttons);
    if (axes > device_max_axes) {
        tovl_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n", "Axis 100");
        axes = device_max_axes;
    }
    if (buttons > device_max_buttons) {
        // Button numbers past 255 would share codes and names with others.
        tovl_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"%s\"\n", "Button 256");
        buttons = device_max_buttons;
    }
    device->axis_count = axes;
    device->button_count = buttons;
    // The extra byte keeps the request above zero for a stick with axes but no buttons. calloc may
    // answer a request for zero bytes with null, which would look like running out of memory.
    device->button_states = static_cast<uint8_t*>(calloc(size_t(buttons) + 1, 1));
    if (!device->button_states) {
        tovl_log("Out of memory\n");
        joystick_free(device);
        return;
    }
    // A base of zero means device_code_base found no free slot. Without a base of its own the
    // stick's button codes could not be told from another device's.
    if (!device->code_base) {
        tovl_log("No event codes left for \"%s\"\n", device->name);
        joystick_free(device);
        return;
    }
    // The names take the form "GamePad axis 0", which is the second of the two spellings
    // tovl_axis_open accepts. Only axes below the limit applied above are named.
    for (int axis = 0; axis < axes; axis++) {
        tovl_log("axis %d is %s\n", axis, "absolute");
        char name[256];
        snprintf(name, sizeof name, "%.200s axis %d", device->name, axis);
        tovl_log("Adding axis \"%s\"\n", name);
        axis_name_add(window, name);
    }
    device_list_add(window, device);
}

// ---------------------------------------------------------------------------
// The mouse as a relative device (listed only when all devices are wanted)
// ---------------------------------------------------------------------------

constexpr int mouse_axes = 3;    // x, y, wheel
constexpr int mouse_buttons = 5; // left, right, middle, and the two side buttons

// Returns the motion gathered since the last read and starts again from zero. With motions of 3
// and 4 in between, one read gives 7 and the next gives 0. Two handles on the same axis share this
// sum, so whichever reads first takes it.
int32_t mouse_read_axis(tovl_device* device, int axis)
{
    int32_t motion = device->axis_values[axis];
    device->axis_values[axis] = 0;
    return motion;
}

void mouse_poll(tovl_device*) {} // its changes arrive with the window's events

void mouse_free(tovl_device* device)
{
    tovl_log("Killing %s\n", device->name);
    device_record_free(device);
}

// Opening and closing are the joystick's functions because they do no more than mark the device
// acquired or released, and that mark decides whether mouse motion is gathered.
constexpr device_operations mouse_operations = {joystick_open, joystick_open, joystick_close_axes,
                                                mouse_read_axis, mouse_poll, mouse_free};

void mouse_add(tovl_window* window)
{
    tovl_device* device = static_cast<tovl_device*>(calloc(1, sizeof(tovl_device)));
    if (!device) {
        tovl_log("Out of memory\n");
        return;
    }
    tovl_log("%s (%s)\n", "Mouse", "Mouse");
    device->window = window;
    device->kind = device_mouse;
    device->ops = &mouse_operations;
    device->relative = 1;
    device->name = device_unique_name(window, "Mouse");
    device->code_base = device->name ? device_code_base(window, device->name) : 0;
    device->axis_count = mouse_axes;
    device->button_count = mouse_buttons;
    device->axis_values = static_cast<int32_t*>(calloc(mouse_axes, sizeof(int32_t)));
    device->button_states = static_cast<uint8_t*>(calloc(mouse_buttons, 1));
    // One check covers all four steps, since device_record_free copes with whichever of them
    // failed.
    if (!device->name || !device->code_base || !device->axis_values || !device->button_states) {
        tovl_log("Out of memory\n");
        device_record_free(device);
        return;
    }
    tovl_log("%d axes, %d keys\n", mouse_axes, mouse_buttons);
    for (int axis = 0; axis < mouse_axes; axis++)
        tovl_log("axis %d is %s\n", axis, "relative");
    device_list_add(window, device);
}

// Gives null when the mouse was not listed, which is the case while the "dinputsticksonly" option
// keeps its default; the callers then drop the mouse's input.
tovl_device* mouse_device(tovl_window* window)
{
    for (tovl_device* device = window->devices; device; device = device->next)
        if (device->kind == device_mouse)
            return device;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The device list
// ---------------------------------------------------------------------------

uint32_t device_code_base(tovl_window* window, const char* name)
{
    // The slot is computed from the name, so a device tends to get the same codes from run to run.
    // For "Mouse" the even places add up to 295 and the odd ones to 226; 295 + 256 * 226 is
    // 0xE327, masked to 0x6327, which gives the base 0x63270000.
    int even = 0, odd = 0;
    for (int i = 0; name[i]; i++) {
        // The cast makes bytes above 127 count the same whether plain char is signed or unsigned
        // on the platform.
        int c = static_cast<signed char>(name[i]);
        if (i % 2 == 0)
            even += c;
        else
            odd += c;
    }
    uint32_t slot = uint32_t(even + 256 * odd) & 0x7FFF;
    // A taken slot moves the search to the next one, wrapping after 0x7FFF. The tries are enough
    // to pass all 32768 slots, so zero is returned only when none is free. Slot 0 is skipped
    // because a base of zero stands for no device.
    for (int tries = 0; tries < 65535; tries++) {
        uint32_t base = slot << 16;
        if (base != 0 && !device_find_by_base(window, base))
            return base;
        slot = (slot + 1) & 0x7FFF;
    }
    return 0;
}

tovl_device* device_find(tovl_window* window, const char* name)
{
    for (tovl_device* device = window->devices; device; device = device->next)
        if (!strcmp(device->name, name))
            return device;
    return nullptr;
}

tovl_device* device_find_named(tovl_window* window, const char* name)
{
    // An exact name wins, so a device really called "Joystick1" is found before the numbering
    // below applies.
    if (tovl_device* device = device_find(window, name))
        return device;
    // "Joystick1", "Joystick2", ... name the game controllers in the order
    // they were found, whatever their makers call them, so that the default
    // bindings work with any gamepad.
    // The number is read digit by digit: a sign, a space or more digits than
    // the table can hold never names a stick.
    constexpr int most = 64;
    static const char prefix[] = "Joystick";
    if (strncmp(name, prefix, sizeof prefix - 1) != 0)
        return nullptr;
    const char* digits = name + sizeof prefix - 1;
    int n = 0;
    for (const char* c = digits; *c; c++) {
        // At most three digits get through, so n stays at or below 999 and cannot overflow.
        // "Joystick" alone leaves n at 0 and is refused below, while "Joystick01" means the same
        // as "Joystick1".
        if (*c < '0' || *c > '9' || c - digits >= 3)
            return nullptr;
        n = n * 10 + (*c - '0');
    }
    if (n < 1 || n > most)
        return nullptr;
    // With three sticks listed, the array holds the third, second and first found. "Joystick1"
    // then picks sticks[3 - 1], the first one found.
    tovl_device* sticks[most];
    int count = 0;
    for (tovl_device* device = window->devices; device && count < most; device = device->next)
        if (device->kind == device_joystick)
            sticks[count++] = device;
    // The list holds the newest device first.
    return n <= count ? sticks[count - n] : nullptr;
}

tovl_device* device_find_by_base(tovl_window* window, uint32_t base)
{
    if (base == 0)
        return nullptr;
    for (tovl_device* device = window->devices; device; device = device->next)
        if (device->code_base == base)
            return device;
    return nullptr;
}

// New devices go to the front. device_find_named counts on this order to number the joysticks.
int device_list_add(tovl_window* window, tovl_device* device)
{
    device->window = window;
    device->next = window->devices;
    window->devices = device;
    return 1;
}

void dinput_roll_call(tovl_window* window)
{
    if (!tovl_option_bool("dinput", 1)) {
        tovl_log("DirectInput disabled\n");
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        tovl_log("Can't open direct input library\n");
        tovl_log("%s\n", SDL_GetError());
        return;
    }
    // Set only after SDL's joystick part has started, so that devices_close_all shuts it down
    // exactly when it was started here.
    window->joystick_initialised = 1;
    tovl_log("DirectInput roll call...\n");
    int sticks_only = tovl_option_bool("dinputsticksonly", 1);
    int count = SDL_NumJoysticks();
    for (int index = 0; index < count; index++)
        joystick_add(window, index);
    if (!sticks_only)
        mouse_add(window);
    tovl_log("End of DirectInput roll call\n");

    // The targets are plain names and need not exist: tovl_axis_open resolves an alias when an
    // axis is opened and returns null if the device is absent. None of these aliases are added
    // when the option is off or SDL fails to start.
    static constexpr const char* defaults[][2] = {
        {"mouse-x", "Mouse.axis[0]"},          {"mouse-y", "Mouse.axis[1]"},
        {"mouse-left", "Mouse.key[0]"},        {"mouse-right", "Mouse.key[1]"},
        {"mouse-middle", "Mouse.key[2]"},      {"joystick-a-x", "Joystick1.axis[0]"},
        {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
        {"joystick-a-2", "Joystick1.key[1]"},  {"joystick-b-x", "Joystick2.axis[0]"},
        {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
        {"joystick-b-2", "Joystick2.key[1]"},
    };
    for (const auto& alias : defaults)
        alias_add(alias[0], alias[1]);
}

void cursor_device_add(tovl_window* window)
{
    tovl_device* device = static_cast<tovl_device*>(calloc(1, sizeof(tovl_device)));
    if (!device)
        return;
    device->window = window;
    device->kind = device_cursor;
    device->ops = &cursor_operations;
    device->name = tovl_string_intern("cursor");
    device->code_base = device->name ? device_code_base(window, device->name) : 0;
    device->axis_count = 2;
    if (!device->name || !device->code_base) {
        device_record_free(device);
        return;
    }
    // Seeds the position so that an axis read before the first pointer movement already gives a
    // real place.
    SDL_GetMouseState(&window->cursor_x, &window->cursor_y);
    device_list_add(window, device);
    alias_add("cursor-x", "cursor.axis[0]");
    alias_add("cursor-y", "cursor.axis[1]");
}

// Devices with only axes open are skipped, because a joystick polls itself whenever one of its
// axes is read.
void devices_poll(tovl_device* list)
{
    for (tovl_device* device = list; device; device = device->next)
        if (device->buttons_open)
            device->ops->poll(device);
}

// The list is detached first, so a search during the teardown finds no half-freed device. A
// tovl_axis holds a plain pointer to its device, so no axis of this window may be used afterwards.
void devices_close_all(tovl_window* window)
{
    tovl_device* device = window->devices;
    window->devices = nullptr;
    while (device) {
        tovl_device* next = device->next;
        if (device->open_axis_count > 0)
            device->ops->close_axes(device);
        device->ops->free(device);
        device = next;
    }
    // This has to follow the loop, which closes the joystick handles while SDL's joystick part is
    // still running.
    if (window->joystick_initialised) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        window->joystick_initialised = 0;
    }
}

void devices_joystick_button(tovl_window* window, SDL_JoystickID which, int button, int pressed, int seconds,
                             int microseconds)
{
    // An event from a stick that was not listed, such as one without axes and buttons, matches
    // nothing and is dropped.
    for (tovl_device* device = window->devices; device; device = device->next)
        if (device->kind == device_joystick && device->instance_id == which) {
            device_button_change(device, button, pressed, seconds, microseconds);
            return;
        }
}

void devices_mouse_motion(tovl_window* window, int dx, int dy)
{
    // Motion adds up only while the mouse is acquired, and it stays in axis_values until
    // mouse_read_axis takes it.
    tovl_device* device = mouse_device(window);
    if (!device || !device->acquired)
        return;
    device->axis_values[0] += dx;
    device->axis_values[1] += dy;
}

void devices_mouse_wheel(tovl_window* window, int dz)
{
    tovl_device* device = mouse_device(window);
    if (!device || !device->acquired)
        return;
    device->axis_values[2] += dz;
}

void devices_mouse_button(tovl_window* window, int sdl_button, int pressed, int seconds, int microseconds)
{
    tovl_device* device = mouse_device(window);
    if (!device)
        return;
    // Buttons in the order mice number them: left, right, middle, side ones.
    int button;
    // SDL numbers the middle button 2 and the right one 3, so subtracting one would swap them.
    // Buttons beyond these five have no state slot and are ignored.
    switch (sdl_button) {
    case SDL_BUTTON_LEFT:
        button = 0;
        break;
    case SDL_BUTTON_RIGHT:
        button = 1;
        break;
    case SDL_BUTTON_MIDDLE:
        button = 2;
        break;
    case SDL_BUTTON_X1:
        button = 3;
        break;
    case SDL_BUTTON_X2:
        button = 4;
        break;
    default:
        return;
    }
    device_button_change(device, button, pressed, seconds, microseconds);
}

// ---------------------------------------------------------------------------
// Axes
// ---------------------------------------------------------------------------

tovl_axis* tovl_axis_open(tovl_window* window, const char* name)
{
    name = alias_lookup(name);
    char device_name[64];
    int index = -1;
    // Accepts "GamePad.axis[2]" or "GamePad axis 2". On the second spelling the first scan finds
    // no dot and stops after one field, and the second scan then overwrites device_name. The width
    // of 63 leaves room for the terminating zero.
    if (sscanf(name, "%63[^.].axis[%d]", device_name, &index) != 2 &&
        sscanf(name, "%63s axis %d", device_name, &index) != 2)
        return nullptr;
    // "%d" also accepts a minus sign, so a negative index can arrive here.
    if (index < 0)
        return nullptr;
    tovl_device* device = device_find_named(window, device_name);
    // The only range check on the index: the read functions of the devices use it as given.
    if (!device || index >= device->axis_count)
        return nullptr;
    // Allocated before the device is opened, so running out of memory leaves nothing to undo on
    // the device.
    tovl_axis* axis = static_cast<tovl_axis*>(malloc(sizeof(tovl_axis)));
    if (!axis)
        return nullptr;
    axis->device = device;
    axis->index = index;
    // Only the first axis opens the device and later ones just raise the count. With x and y of
    // one stick open, closing x leaves the device acquired and closing y releases it.
    if (device->open_axis_count > 0) {
        device->open_axis_count++;
    } else if (device->ops->open_axes(device)) {
        device->open_axis_count = 1;
    } else {
        free(axis);
        return nullptr;
    }
    return axis;
}

// What the number means depends on the device: a position for the cursor and joysticks, the motion
// since the last read for the mouse. The axis must not be null.
int32_t tovl_axis_read(tovl_axis* axis)
{
    return axis->device->ops->read_axis(axis->device, axis->index);
}

void tovl_axis_close(tovl_axis* axis)
{
    if (!axis)
        return;
    tovl_device* device = axis->device;
    // The count is tested before it is lowered, so it never goes below zero and close_axes runs
    // only when the last axis closes.
    if (device->open_axis_count > 0 && --device->open_axis_count == 0)
        device->ops->close_axes(device);
    free(axis);
}
