// The one terrain record of the run and the track's lighting record.

#include "track/track.h"

#include "game/game.h"

namespace {

// Zero-filled at start-up, which is the empty state that terrain_load expects.
terrain terrain_record;

} // namespace

terrain* the_terrain = &terrain_record;

// The defaults that hold until a lighting file is read: a sun high in the
// (1, 1, 1) direction, white light, half ambient.
lighting_record lighting = {
    {0.57735027f, 0.57735027f, 0.57735027f},
    {1.0f, 1.0f, 1.0f},
    {0.5f, 0.5f, 0.5f},
    {0.2f, 0.2f, 0.2f},
    0.25f,
    5000.0f,
    0,
};
