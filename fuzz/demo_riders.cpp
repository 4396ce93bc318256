// A demo's riders made into bikes, as a race that plays a demo makes them:
// the first two riders of the header each get a slot and a bike of their
// model, number and pictures (with its engine sound), asleep and placed
// from the demo's states, while the race ticks and the body is read ahead.
// Every body must stay finite after each tick. The input is
// "@demos/default.qzdemo"; its further files are "@fuzz/<name>".

#include "fuzz_bikes.h"
#include "fuzz_gl.h"
#include "fuzz_support.h"

#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <cstdlib>
#include <string>

namespace {

// The bikes made so far, one for each of the two slots, and the rider text
// each was made from. Most inputs keep their header and change the body: a
// bike made from the same rider is reset rather than made again (its models
// and number plate are what costs most).
bike* made[2];
std::string made_from[2];

std::string rider_key(const demo_rider& r)
{
    std::string key;
    for (const char* text : {demo_rider_model(&r), r.number, r.riding_gear, r.helmet, r.bike_graphics, r.wheels}) {
        key += text ? text : "(none)";
        key += '\n';
    }
    return key;
}

bike* bike_for(int m, const demo_rider& r)
{
    std::string key = rider_key(r);
    if (made[m] && made_from[m] == key) {
        bike_reset(made[m]);
        return made[m];
    }
    if (made[m]) {
        free_engine_sound(&slot_engine_sound[m]);
        bike_free(made[m]);
    }
    made[m] = bike_create(demo_rider_model(&r), m, r.number ? r.number : "", r.riding_gear, r.helmet, r.bike_graphics,
        r.wheels);
    made_from[m] = key;
    load_engine_sound(&slot_engine_sound[m], bike_class_name(made[m]), bike_texture_name(made[m]), r.bike_graphics);
    return made[m];
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::bike_harness_init(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<fuzz::part> parts = fuzz::split(data, size, "demos/default.qzdemo");
    fuzz::register_parts(parts);
    demo_play_path = nullptr;
    time_trial_mode = 0;
    race_clock = 0;
    state_history_clear_all();
    if (!demo_playback_open())
        return 0;
    // Two bikes: each costs its models and number plate, and a third finds
    // nothing the second does not.
    for (int m = 0; m < 2; m++) {
        int ordinal = demo_rider_take_slot(m);
        if (ordinal < 0)
            break;
        bike* b = bike_for(m, demo_rider_info[ordinal]);
        slot_bike[m] = b;
        slot_control[m] = 1;
        bike_move(b, 8.0f + 4.0f * float(m), 1.0f, 16.0f);
        bike_sleep(b);
        fuzz::check_bike(b);
    }
    for (int tick = 0; tick < 64 && demo_playback_stream; tick++) {
        race_tick();
        for (int m = 0; m < rider_slot_count; m++)
            if (slot_bike[m])
                fuzz::check_bike(slot_bike[m]);
    }
    demo_playback_close();
    for (int m = 0; m < rider_slot_count; m++) {
        slot_bike[m] = nullptr;
        slot_control[m] = 0;
    }
    return 0;
}
