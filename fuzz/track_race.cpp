// A whole track folder held in memory, loaded the way the game loads a
// track (lighting, terrain with its drawing, timing gates, flaggers,
// billboards, statues, the object grid, cameras), then raced: two bikes
// dropped on the start grid ride for a few hundred ticks of the physics,
// throttle open and steering to and fro. After every tick each body of
// both bikes must hold finite numbers. The input's first file is
// "@fuzz/terrain.hf"; the others are the folder's files as "@fuzz/<name>".

#include "fuzz_bikes.h"
#include "fuzz_gl.h"
#include "fuzz_support.h"

#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int race_ticks = 256;
bike* riders[2];

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::bike_harness_init(false);
    ground_block_size = 32;
    for (int m = 0; m < 2; m++) {
        riders[m] = bike_create(m ? "vrf450(2013)" : "ew125", m, m ? "2" : "1", nullptr, nullptr, nullptr, nullptr);
        slot_bike[m] = riders[m];
        slot_control[m] = 0;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<fuzz::part> parts = fuzz::split(data, size, "fuzz/terrain.hf");
    // Fields above 256 tiles a side only make every run slower; the terrain
    // harness reads the larger ones.
    if (stream* s = stream_open_memory(parts[0].bytes.data(), parts[0].bytes.size())) {
        int n = 0;
        int got = stream_scanf(s, "%d", &n);
        stream_close(s);
        if (got == 1 && n > 8)
            return 0;
    }
    fuzz::register_parts(parts);
    roost_pool_reset();
    track_name = "fuzz";
    if (load_track()) {
        race_clock = 0;
        race_start_tick = 0; // the gate drops at once
        for (float& tilt : start_gate_tilt)
            tilt = 1.0f;
        time_trial_mode = 0;
        for (int m = 0; m < 2; m++) {
            float x, z, a;
            grid_position(m, start_gate_piece_count, &x, &z, &a);
            bike_drop_from(riders[m], x, terrain_height_at(the_terrain, x, z), z, a);
            bike_wake(riders[m]);
            fuzz::check_bike(riders[m]);
        }
        for (int tick = 0; tick < race_ticks; tick++) {
            for (int m = 0; m < 2; m++) {
                bike_set_clutch(riders[m], 1.0f);
                bike_set_throttle(riders[m], 1.0f);
                bike_set_steer(riders[m], std::sin(float(tick + 40 * m) * 0.05f));
            }
            race_tick();
            for (bike* b : riders)
                fuzz::check_bike(b);
        }
    }
    free_track();
    texture_caches_forget();
    return 0;
}
