// Placing the free camera over a bike when a race is set up.

#include "game/game.h"

void place_free_camera(bike* b)
{
    const dReal* p = dBodyGetPosition(bike_frame_body(b));
    free_camera.x = float(p[0]);
    free_camera.y = float(p[1]) + 5.0f;
    free_camera.z = float(p[2]);
}
