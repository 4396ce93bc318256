// The physics world the bikes are stepped in, its contact group, and the
// race's tick count. Start-up makes the world and the group.

#include "sim/sim.h"

dWorldID ode_world;
dJointGroupID contact_group;
int race_clock;
