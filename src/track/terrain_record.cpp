// The one terrain record of the run and the folder of the track raced on.

#include "track/track.h"

namespace {

// Zero-filled at start-up, which is the empty state that terrain_load expects.
terrain terrain_record;

} // namespace

terrain* the_terrain = &terrain_record;
const char* track_name;
