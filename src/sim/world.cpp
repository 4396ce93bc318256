// The physics world the bikes are stepped in, its contact group, the race's
// ticks and the bike of each rider slot. Start-up makes the world and the
// group.

#include "sim/sim.h"

#include "render/render.h"

dWorldID ode_world;
dJointGroupID contact_group;
int race_clock;
int race_start_tick;
int race_final_laps;
bike* slot_bike[rider_slot_count];

namespace {
// The scene draws the race's boards and riders on the race clock through
// these; they stand wherever the world is linked in.
const bool scene_race_filled = [] {
    scene_race.update_boards = update_race_boards;
    scene_race.clock = [] { return race_clock; };
    scene_race.draw_riders = scene_draw_riders;
    return true;
}();
} // namespace
