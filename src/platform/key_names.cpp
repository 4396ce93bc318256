// Key scan codes and key names. A key's event code is 0x1000 plus its PC
// set-1 scan code, with 0x100 added for the extended keys (right Ctrl, the
// arrows, the navigation block, the keypad's Enter and "/"). Bindings and
// menus store keys by name, so the names here are the ones saved in the
// configuration file; they never depend on the host's keyboard layout.

#include "platform/window_local.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Translates SDL scancodes to scan codes, and event codes to names and back. A named_code holds a
// whole event code in special_names but a bare scan code in fixed_names, so event_key_base is
// added or subtracted only for the latter. Scan codes from 0 to 0x1FF that have no name are
// written as hexadecimal text, which key_code_from_name reads back, so a saved binding survives
// even for a nameless key. The two kinds of code have separate reverse lookups, and a caller with
// a special code needs special_name_from_code.
struct named_code {
    uint32_t code;
    const char* name;
};

// Searched before the keys.
constexpr std::array<named_code, 4> special_names = {{
    {event_close, "Close"},
    {event_mouse_left, "Mouse Left"},
    {event_mouse_middle, "Mouse Middle"},
    {event_mouse_right, "Mouse Right"},
}};

// Searched in this order; the first row of a scan code is its display name
// (so 0x39 shows as "Space", while a lone blank still names it). Alt and the
// system keys have no rows.
constexpr std::array<named_code, 98> fixed_names = {{
    {0x01, "Esc"},        {0x0B, "0"},          {0x02, "1"},           {0x03, "2"},
    {0x04, "3"},          {0x05, "4"},          {0x06, "5"},           {0x07, "6"},
    {0x08, "7"},          {0x09, "8"},          {0x0A, "9"},           {0x1E, "A"},
    {0x30, "B"},          {0x2E, "C"},          {0x20, "D"},           {0x12, "E"},
    {0x21, "F"},          {0x22, "G"},          {0x23, "H"},           {0x17, "I"},
    {0x24, "J"},          {0x25, "K"},          {0x26, "L"},           {0x32, "M"},
    {0x31, "N"},          {0x18, "O"},          {0x19, "P"},           {0x10, "Q"},
    {0x13, "R"},          {0x1F, "S"},          {0x14, "T"},           {0x16, "U"},
    {0x2F, "V"},          {0x11, "W"},          {0x2D, "X"},           {0x15, "Y"},
    {0x2C, "Z"},          {0x0C, "-"},          {0x0D, "="},           {0x1A, "["},
    {0x1B, "]"},          {0x27, ";"},          {0x28, "'"},           {0x29, "`"},
    {0x2B, "\\"},         {0x33, ","},          {0x34, "."},           {0x35, "/"},
    {0x0E, "Backspace"},  {0x0F, "Tab"},        {0x1C, "Enter"},       {0x1D, "Left Ctrl"},
    {0x2A, "Left Shift"}, {0x36, "Right Shift"}, {0x39, "Space"},      {0x39, " "},
    {0x3A, "Caps Lock"},  {0x11D, "Right Ctrl"}, {0x152, "Insert"},    {0x153, "Delete"},
    {0x147, "Home"},      {0x14F, "End"},       {0x149, "Page Up"},    {0x151, "Page Down"},
    {0x148, "Up"},        {0x150, "Down"},      {0x14B, "Left"},       {0x14D, "Right"},
    {0x3B, "F1"},         {0x3C, "F2"},         {0x3D, "F3"},          {0x3E, "F4"},
    {0x3F, "F5"},         {0x40, "F6"},         {0x41, "F7"},          {0x42, "F8"},
    {0x43, "F9"},         {0x44, "F10"},        {0x57, "F11"},         {0x58, "F12"},
    {0x45, "Pause"},      {0x145, "Num Lock"},  {0x135, "Keypad /"},   {0x37, "Keypad *"},
    {0x4A, "Keypad -"},   {0x47, "Keypad 7"},   {0x48, "Keypad 8"},    {0x49, "Keypad 9"},
    {0x4E, "Keypad +"},   {0x4B, "Keypad 4"},   {0x4C, "Keypad 5"},    {0x4D, "Keypad 6"},
    {0x4F, "Keypad 1"},   {0x50, "Keypad 2"},   {0x51, "Keypad 3"},    {0x11C, "Keypad Enter"},
    {0x52, "Keypad 0"},   {0x53, "Keypad ."},
}};

// SDL scancodes (USB usage ids) to set-1 scan codes.
struct scan_row {
    SDL_Scancode scancode;
    // Needs more than a byte because extended keys carry the 0x100 bit: the main Enter is 0x1C and
    // the keypad's is 0x11C.
    uint16_t scan;
};

// Row order is free, since each row fills its own slot of the table. Two scancodes may share a
// scan code, as BACKSLASH and NONUSHASH do with 0x2B, so the mapping cannot be inverted. Some
// rows, such as LALT with 0x38, have no entry in fixed_names and show up as hexadecimal names.
constexpr scan_row scan_rows[] = {
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F}, {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_PAUSE, 0x45},
    {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_DELETE, 0x153}, {SDL_SCANCODE_END, 0x14F}, {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_RIGHT, 0x14D}, {SDL_SCANCODE_LEFT, 0x14B}, {SDL_SCANCODE_DOWN, 0x150},
    {SDL_SCANCODE_UP, 0x148}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_APPLICATION, 0x15D},
    {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_LGUI, 0x15B}, {SDL_SCANCODE_RCTRL, 0x11D}, {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_RALT, 0x138}, {SDL_SCANCODE_RGUI, 0x15C},
};

// Spreads the rows into an array indexed by scancode while compiling, so a lookup at run time is a
// single index instead of a search.
constexpr std::array<uint16_t, SDL_NUM_SCANCODES> make_scan_table()
{
    // Zero-filled first, so a scancode without a row reads as 0, which no row uses as a scan code.
    std::array<uint16_t, SDL_NUM_SCANCODES> table{};
    for (const scan_row& row : scan_rows)
        table[row.scancode] = row.scan;
    return table;
}

constexpr auto scan_table = make_scan_table();

// The host's own key names would go here; on this host there are none, so
// names always come from the fixed table and mean the same on every machine.
const char* system_key_name(int) { return ""; }

} // namespace

// Gives the scan code without event_key_base. A result of 0 means that the key is unknown, and
// callers have to tell it apart from a real key.
int key_scan_code(SDL_Scancode scancode)
{
    // SDL scancodes index the table directly, so values outside it are turned away before the
    // access.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return scan_table[scancode];
}

// Orders two names like strcmp, but with ASCII case ignored and underscores and white space taken
// as one blank each. "PAGE_UP" therefore equals "Page Up", while two blanks in a row still differ
// from one, because characters are compared pair by pair.
int name_compare_loose(const char* a, const char* b)
{
    // Takes an unsigned char so that bytes above 127 stay positive, and folds only ASCII letters
    // so that the locale has no say in the result.
    auto fold = [](unsigned char c) -> int {
        if (c == '_' || c == ' ' || (c >= '\t' && c <= '\r'))
            return ' ';
        if (c >= 'A' && c <= 'Z')
            return c - 'A' + 'a';
        return c;
    };
    for (;; a++, b++) {
        int ca = fold(static_cast<unsigned char>(*a));
        int cb = fold(static_cast<unsigned char>(*b));
        // Also ends the loop when one name is shorter: its terminator folds to 0 and differs from
        // whatever the other name still holds, so neither string is read past its end.
        if (ca != cb)
            return ca - cb;
        if (!ca)
            return 0;
    }
}

// Returns 1 with the event code in *code, or 0 with *code left untouched. The first match wins, so
// the order of the passes decides between names that compare equal.
int key_code_from_name(const char* name, uint32_t* code)
{
    // Exact names first, then loose ones: special, system, fixed.
    for (const named_code& row : special_names)
        if (!strcmp(row.name, name)) {
            *code = row.code;
            return 1;
        }
    // 512 covers the plain codes 0x00 to 0xFF and the same range again with the 0x100 bit. Testing
    // *system keeps a key without a system name from matching an empty name.
    for (int scan = 0; scan < 512; scan++) {
        const char* system = system_key_name(scan);
        if (*system && !strcmp(system, name)) {
            *code = event_key_base + uint32_t(scan);
            return 1;
        }
    }
    // These rows hold bare scan codes, so "Keypad Enter" gives event_key_base + 0x11C.
    for (const named_code& row : fixed_names)
        if (!strcmp(row.name, name)) {
            *code = event_key_base + row.code;
            return 1;
        }
    // Loose matching starts only after every exact pass has failed; otherwise a loose hit in an
    // early table could hide an exact name in a later one.
    for (const named_code& row : special_names)
        if (!name_compare_loose(row.name, name)) {
            *code = row.code;
            return 1;
        }
    for (int scan = 0; scan < 512; scan++) {
        const char* system = system_key_name(scan);
        if (*system && !name_compare_loose(system, name)) {
            *code = event_key_base + uint32_t(scan);
            return 1;
        }
    }
    for (const named_code& row : fixed_names)
        if (!name_compare_loose(row.name, name)) {
            *code = event_key_base + row.code;
            return 1;
        }
    // Last resort for the form key_name_from_code writes for nameless keys: "0x38" gives
    // event_key_base + 0x38. Values above 0x1FF are refused because they lie outside the scan code
    // range. A plain "0" never gets here, as it is the name of a key.
    unsigned value = 0;
    if (sscanf(name, "0x%x", &value) == 1 && value <= 0x1FF) {
        *code = event_key_base + value;
        return 1;
    }
    return 0;
}

// Always yields a name, falling back to hexadecimal text. It does not look into special_names.
const char* key_name_from_code(uint32_t code)
{
    // A code below event_key_base wraps around in the unsigned subtraction; it then matches no row
    // of fixed_names.
    int scan = int(code - event_key_base);
    const char* system = system_key_name(scan);
    if (*system)
        return tovl_string_intern(system);
    for (const named_code& row : fixed_names)
        if (int(row.code) == scan)
            return tovl_string_intern(row.name);
    // Room enough for the longest result, "0x" with eight digits and the terminator, 11 bytes in
    // all.
    char text[16];
    snprintf(text, sizeof text, "0x%x", unsigned(scan));
    // The buffer ends with this call, so the caller gets the interned string and not a pointer to
    // text.
    return tovl_string_intern(text);
}

// Compares the whole event code, with no base taken off. The result is a string literal that must
// not be freed, or null when the code is not a special one, which lets a caller go on to
// key_name_from_code.
const char* special_name_from_code(uint32_t code)
{
    for (const named_code& row : special_names)
        if (row.code == code)
            return row.name;
    return nullptr;
}
