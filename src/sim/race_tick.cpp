// The race step as far as the simulation has it: history riders placed,
// every other bike tested against the ground, one world step, the race clock.

#include "sim/sim.h"

#include "game/game.h"
#include "track/track.h"

namespace {

void body_pose(dBodyID body, float position[3], float rotation[9])
{
    const dReal* p = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    for (int k = 0; k < 3; k++) {
        position[k] = float(p[k]);
        for (int c = 0; c < 3; c++)
            rotation[3 * k + c] = float(r[4 * k + c]);
    }
}

int shape_on_ground(shape_instance* s, dBodyID body)
{
    if (!s || !body)
        return 0;
    float position[3], rotation[9];
    body_pose(body, position, rotation);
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

void race_tick()
{
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (slot_bike[slot] && slot_control[slot] == 1)
            play_state_from_history(slot, race_clock);
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (slot_bike[slot] && slot_control[slot] != 1)
            collide_bike_with_terrain(slot_bike[slot]);
    dWorldStep(ode_world, tick_length);
    dJointGroupEmpty(contact_group);
    race_clock++;
}
