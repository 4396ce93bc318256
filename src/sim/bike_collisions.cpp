// The bike against the ground: both tyres and the parts' collision shapes.

#include "sim/sim.h"

#include "game/game.h"
#include "track/track.h"

namespace {

int shape_on_ground(shape_instance* s, dBodyID body)
{
    if (!s || !body)
        return 0;
    const dReal* p = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    float position[3], rotation[9];
    for (int k = 0; k < 3; k++) {
        position[k] = float(p[k]);
        for (int c = 0; c < 3; c++)
            rotation[3 * k + c] = float(r[4 * k + c]);
    }
    return collide_shape_terrain(s, body, position, rotation, the_terrain);
}

} // namespace

int collide_bike_with_terrain(bike* b)
{
    if (!the_terrain || !the_terrain->heights)
        return 0;
    int touching = wheel_terrain_contact(the_terrain, &b->front_contact, 1.0f);
    touching |= wheel_terrain_contact(the_terrain, &b->rear_contact, 1.0f);
    touching |= shape_on_ground(b->frame_shape, b->frame);
    touching |= shape_on_ground(b->swingarm_shape, b->swingarm);
    touching |= shape_on_ground(b->fork_lower_shape, b->fork_lower);
    touching |= shape_on_ground(b->rider_shape, b->rider);
    return touching != 0;
}
