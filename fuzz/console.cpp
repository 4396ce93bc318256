// Console lines as a player types them on the game's terminal: the text
// goes through a pipe into the reader of standard input, and up to 16 of
// the lines it takes are each run as a command ("/pipe 5 0.9 -0.8",
// "/readsetup fuzz/a", "/camangle 1e30 0", chat), with a bike in the viewed
// slot on a small flat track. The input's
// further files are data files "@fuzz/<name>", and also setups
// "@setups/<name>" for /readsetup. The commands' values then reach what
// they set: a few race ticks of the bike (every body must stay finite), the
// billboard order with the optimisation window, the engine sound.

#include "fuzz_bikes.h"
#include "fuzz_gl.h"
#include "fuzz_support.h"

#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"
#include "ui/ui.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

bike* rider;
int lines_run;

void run_line(const char* line, void*)
{
    if (int(strlen(line)) > console_line_max)
        abort(); // the reader hands on no more than a console line holds
    if (lines_run++ < 16)
        console_command(line);
}

// Types the text into a pipe read by the line reader, in the pipe's own
// portions, then ends the input; every line taken is run.
void type_lines(std::string_view text)
{
    int ends[2];
    if (pipe(ends) != 0)
        abort();
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    tovl_line_reader reader;
    if (tovl_line_reader_open(&reader, ends[0], console_line_max) != 1)
        abort();
    lines_run = 0;
    size_t at = 0;
    while (at < text.size()) {
        ssize_t n = write(ends[1], text.data() + at, text.size() - at);
        if (n > 0)
            at += size_t(n);
        tovl_line_reader_poll(&reader, run_line, nullptr);
    }
    close(ends[1]);
    while (reader.fd >= 0)
        tovl_line_reader_poll(&reader, run_line, nullptr);
    tovl_line_reader_close(&reader);
    close(ends[0]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::bike_harness_init(true);
    rider = bike_create("ew125", 0, "7", nullptr, nullptr, nullptr, nullptr);
    slot_bike[0] = rider;
    slot_control[0] = 0;
    viewed_slot = 0;
    for (int k = 0; k < 6; k++)
        add_billboard(float(k * 3), 0, float(-10 - 4 * k), 2, 1, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<fuzz::part> parts = fuzz::split(data, size, "fuzz/console");
    fuzz::register_parts(parts);
    for (size_t k = 1; k < parts.size(); k++) {
        std::string setup = "setups/" + parts[k].name.substr(5);
        memory_file_add(setup.c_str(), parts[k].bytes.data(), parts[k].bytes.size());
    }

    bike_reset(rider);
    bike_move(rider, 16, 1, 16);
    bike_wake(rider);
    type_lines(parts[0].bytes);

    for (int tick = 0; tick < 8; tick++) {
        bike_set_throttle(rider, 0.5f);
        race_tick();
        fuzz::check_bike(rider);
    }
    const float eye[3] = {0, 1, 0}, backward[3] = {0, 0, 1}, right[3] = {1, 0, 0};
    int n = billboards_sort(eye, backward);
    billboards_batch(eye, right, n, billboard_optimize_lookahead);
    return 0;
}
