// The physics world the bikes are stepped in, its contact group, the race's
// ticks and the bike of each rider slot. Start-up makes the world and the
// group.

#include "sim/sim.h"

dWorldID ode_world;
dJointGroupID contact_group;
int race_clock;
int race_start_tick;
int race_final_laps;
bike* slot_bike[rider_slot_count];
