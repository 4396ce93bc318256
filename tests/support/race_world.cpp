#include "support/race_world.h"

#include "game/game.h"
#include "track/track.h"

namespace race_test {

void open_world()
{
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    for (int& k : slot_kind)
        k = 0;
}

void close_world()
{
    for (bike*& b : slot_bike)
        if (b) {
            bike_free(b);
            b = nullptr;
        }
    free_track();
    dJointGroupDestroy(contact_group);
    contact_group = nullptr;
    dWorldDestroy(ode_world);
    ode_world = nullptr;
    dCloseODE();
}

} // namespace race_test
