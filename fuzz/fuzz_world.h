// The physics world of the harnesses whose inputs reach the race: ODE with
// the game's gravity and its one contact group, made once per process.
#pragma once

#include "game/game.h"

namespace fuzz {

inline void open_world()
{
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
}

} // namespace fuzz
