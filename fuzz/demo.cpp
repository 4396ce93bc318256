// A demo file: the header and the body, as the playback reads them. The
// input is "@demos/default.qzdemo"; its riders are given slots in order,
// the body is read ahead as the race clock moves on in uneven steps, and a
// demo is sought back one second and forward half a second. Afterwards every stored
// tick must be a real tick, the reader must stand inside the file and the
// texture names must be safe to open.

#include "fuzz_support.h"
#include "fuzz_bikes.h"
#include "game/game.h"
#include "sim/sim.h"

#include <cstdlib>
#include <cstring>

namespace {

void check_playback(size_t size)
{
    if (demo_rider_count < 0 || demo_rider_count > rider_slot_count)
        abort();
    if (demo_playback_stream && demo_play_position > size)
        abort();
    for (int i = 0; i < rider_slot_count; i++) {
        const demo_rider& r = demo_rider_info[i];
        for (const char* name : {r.riding_gear, r.helmet, r.bike_graphics, r.wheels})
            if (name && !data_name_is_safe(name))
                abort();
        if (r.number && strlen(r.number) > 3)
            abort();
    }
    if (demo_play_track && !data_name_is_safe(demo_play_track))
        abort();
    for (int s = 0; s < rider_slot_count; s++) {
        const state_history& h = slot_history[s];
        if (h.head < 0 || h.head >= state_history_length || h.unsaved < 0 || h.unsaved > state_history_length)
            abort();
        for (int t : h.ticks)
            if (t < -1)
                abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    // The race ticks of a seek step an empty world.
    fuzz::open_world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<fuzz::part> parts = fuzz::split(data, size, "demos/default.qzdemo");
    fuzz::register_parts(parts);
    size_t demo_size = parts[0].bytes.size();

    demo_play_path = nullptr;
    time_trial_mode = 0;
    race_clock = 0;
    state_history_clear_all();
    if (!demo_playback_open()) {
        check_playback(demo_size);
        return 0;
    }
    for (int s = 0; s < rider_slot_count; s++)
        demo_rider_take_slot(s);
    uint32_t step = 1;
    for (int n = 0; n < 48 && demo_playback_stream; n++) {
        demo_playback_read();
        step = step * 5 % 97;
        if (race_clock < (1 << 28))
            race_clock += int(step);
        // With no bikes every rider plays from the history, so seeking is
        // allowed: back along the chunk chain, then forward by race ticks.
        if (n == 24)
            demo_seek(-1.0f);
        if (n == 36)
            demo_seek(0.5f);
    }
    check_playback(demo_size);
    demo_playback_close();
    return 0;
}
