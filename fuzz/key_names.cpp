// Names of inputs and axes as a settings file or the console gives them:
// key names (exact, loose, "0x1c"), "Close", mouse buttons, device buttons
// ("mouse button 3", "mouse.key[3]") and axes ("cursor.axis[0]",
// "cursor axis 1"), over a hidden window of SDL's offscreen driver. A name
// that resolves must name its code back to the same code.

#include "fuzz_support.h"
#include "platform/platform.h"
#include "platform/window_local.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
tovl_window* window;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    window = tovl_window_open("fuzz", 64, 64, 32);
    if (!window) {
        fprintf(stderr, "fuzz: no window\n");
        exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1100)
        return 0;
    // One name a line; the first two lines are also compared loosely.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names;
    for (size_t at = 0; at <= text.size() && names.size() < 8;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        names.push_back(text.substr(at, end - at).c_str()); // up to a zero byte
        at = end + 1;
    }
    if (names.size() >= 2)
        name_compare_loose(names[0].c_str(), names[1].c_str());
    for (const std::string& name : names) {
        tovl_event_code code = 0;
        if (tovl_input_code_from_name(window, &code, name.c_str())) {
            const char* back = tovl_input_name_from_code(window, code);
            tovl_event_code again = 0;
            if (back && (!tovl_input_code_from_name(window, &again, back) || again != code)) {
                fprintf(stderr, "'%s' is code 0x%x, named '%s', which is code 0x%x\n", name.c_str(), unsigned(code),
                    back, unsigned(again));
                abort();
            }
        }
        if (tovl_axis* axis = tovl_axis_open(window, name.c_str())) {
            tovl_axis_read(axis);
            tovl_axis_close(axis);
        }
    }
    return 0;
}
