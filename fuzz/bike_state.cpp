// Packed bike states from demos and packets: any bytes unpacked onto a bike
// (every format version), played onto it asleep and awake, blended and
// stored in a history, must leave every body a finite pose the world can
// step. A NaN or an infinity anywhere stops the run.

#include "fuzz_bikes.h"
#include "fuzz_gl.h"
#include "fuzz_support.h"

#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Every body finite, and a crash timer that a packed state can give.
void check_bike(bike* b)
{
    fuzz::check_bike(b);
    fuzz::check(b->crash_timer <= 128);
}

bike* fuzz_bike = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::bike_harness_init(true);
    fuzz_bike = bike_create("vrf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    slot_bike[0] = fuzz_bike;
    return 0;
}

// The first byte picks the format version (bits 0-1: 5, 4, 6 or 0), the
// span (bits 2-5) and the awake level (bits 4-7); then three snapshots
// (blended, older, newer), short inputs padded with zeros.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t s[3][bike_state_bytes] = {};
    int mode = size ? data[0] : 0;
    if (size > 1)
        memcpy(s, data + 1, size - 1 < sizeof s ? size - 1 : sizeof s);
    static const int versions[4] = {5, 4, 6, 0};
    int version = versions[mode & 3];
    bike* b = fuzz_bike;
    bike_reset(b);
    bike_move(b, 16, 0, 16);

    bike_state_unpack(b, s[0], version);
    check_bike(b);
    uint8_t packed[bike_state_bytes];
    bike_state_pack(b, packed);

    // Asleep: placed with the velocities of the motion between the three.
    bike_sleep(b);
    bike_state_apply(b, s[0], s[1], s[2], (mode >> 2) & 15, version);
    check_bike(b);

    // Awake at some level: pulled by the follow spring.
    bike_wake(b);
    b->awake = float((mode >> 4) & 15) / 15.0f;
    bike_state_apply(b, s[0], s[1], s[2], (mode >> 2) & 15, version);
    check_bike(b);

    // Blended and played from a history, past its end too.
    uint8_t mixed[bike_state_bytes];
    bike_state_lerp(mixed, s[1], s[2], float(mode) / 16.0f);
    bike_state_unpack(b, mixed, 5);
    check_bike(b);
    state_history_clear_all();
    add_state_to_history(0, s[1], 10);
    add_state_to_history(0, s[2], 10 + ((mode >> 2) & 15) + 1);
    add_state_to_history(0, packed, 5);
    bike_sleep(b);
    for (int tick : {0, 7, 12, 30, 200})
        play_state_from_history(0, tick);
    check_bike(b);

    // The world takes the pose on.
    bike_wake(b);
    for (int tick = 0; tick < 4; tick++) {
        dWorldStep(ode_world, tick_length);
        dJointGroupEmpty(contact_group);
    }
    check_bike(b);
    return 0;
}
