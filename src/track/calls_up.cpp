// The tables through which the track world calls the subsystems above it.
// They start empty (constant-initialized, before any static initializer of
// the higher subsystems fills them).

#include "track/track.h"

track_render_calls track_render = {};
track_sim_calls track_sim = {};
track_ai_calls track_ai = {};
track_load_calls track_loading = {};
