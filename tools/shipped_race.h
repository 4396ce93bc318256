// A race on a shipped track set up the way the game sets one up, for the
// programs and tests that race without the game's menus: the physics world,
// the data and per-user folders, the track chosen from the track list, and
// the riders put on the grid by the race reset itself.
#pragma once

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"
#include "ui/ui.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace shipped_race {

// dInitODE2, ode_world with gravity (0, -32, 0) and contact_group; every
// slot kind 0.
inline void open_world()
{
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    for (int& k : slot_kind)
        k = 0;
}

// Frees every slot's bike and the loaded track, then the world.
inline void close_world()
{
    for (bike*& b : slot_bike)
        if (b) {
            bike_free(b);
            b = nullptr;
        }
    free_track();
    dJointGroupDestroy(contact_group);
    contact_group = nullptr;
    world_threads_stop();
    dWorldDestroy(ode_world);
    ode_world = nullptr;
    dCloseODE();
}

// `data` is the game's folder (the archives and the track folders; null: the
// folder the running program is in, as for the game itself) and `user` the
// per-user folder; the data-file index is built again from them.
inline void use_folders(const char* data, const char* user)
{
    if (data)
        setenv("QZ_HOME", data, 1);
    else
        unsetenv("QZ_HOME");
    setenv("XDG_DATA_HOME", user, 1);
    data_index_reset();
}

// Lists the tracks in the data and chooses the one in `folder`; false when
// the data has no such track.
inline bool choose_track(const char* folder)
{
    build_track_list(data_file_list());
    setting_track.current = -1;
    for (int i = 0; i < track_count; i++)
        if (!strcmp(track_folders[i], folder))
            setting_track.current = i;
    return setting_track.current >= 0;
}

// A race of `riders` auto pilot riders in the first slots on the chosen
// track, over `laps` laps on the lines of `skill`, learning nothing. The
// race reset seeds the start order, and with it every draw of the race,
// from the clock it finds: `seed` is that clock.
inline void start_race(int riders, uint32_t seed, int laps, int skill)
{
    for (int i = 0; i < rider_slot_count; i++)
        slot_kind[i] = i < riders ? 2 : 0;
    learn_lines = 0;
    race_clock = int(seed);
    reset_race(slot_kind, 0, 0, 0, laps, skill);
}

} // namespace shipped_race
