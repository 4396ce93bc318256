// The one terrain record of the run.

#include "track/track.h"

namespace {

// Zero-filled at start-up, which is the empty state that terrain_load expects.
terrain terrain_record;

} // namespace

terrain* the_terrain = &terrain_record;
