// What the harnesses that run bikes share: the physics world the race runs
// in, and the check that every body of a bike holds a finite pose the world
// can step (a NaN or an infinity stops the run at once).
#pragma once

#include "fuzz_gl.h"
#include "fuzz_support.h"

#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <cmath>
#include <cstdlib>

namespace fuzz {

inline void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

inline bool finite3(const dReal* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

inline void check_bike(const bike* b)
{
    dBodyID bodies[7] = {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm,
        b->rider};
    for (dBodyID body : bodies) {
        const dReal* q = dBodyGetQuaternion(body);
        check(finite3(dBodyGetPosition(body)) && finite3(dBodyGetLinearVel(body)) &&
              finite3(dBodyGetAngularVel(body)) && std::isfinite(q[0]) && finite3(q + 1));
        check(finite3(dBodyGetForce(body)) && finite3(dBodyGetTorque(body)));
    }
    check(std::isfinite(b->throttle) && std::isfinite(b->engine_speed) && std::isfinite(b->steer) &&
          std::isfinite(b->lean) && std::isfinite(b->dab));
    // A crash while racing sets the timer to 512 and more; it never goes
    // below 0.
    check(b->gear >= 0 && b->gear <= 5 && b->crash_timer >= 0);
}

// The race's world: ODE, gravity and the contact group.
inline void open_world()
{
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
}

// A small flat track box, 32 ft a side, as the terrain record.
inline void flat_ground()
{
    static float heights[17 * 17];
    static uint8_t tiles[8 * 8];
    terrain* ground = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_set_size(ground, 3, 2.0f);
    ground->heights = heights;
    ground->tilemap = tiles;
    ground->tile_count = 1;
    ground->min_height = -4.0f;
    the_terrain = ground;
}

// The set-up of a harness that runs bikes: no data folders, a hidden GL
// window, the race's world and (on a flat ground) its terrain record.
inline void bike_harness_init(bool on_flat_ground)
{
    environment_init();
    gl_open();
    open_world();
    if (on_flat_ground)
        flat_ground();
}

} // namespace fuzz
