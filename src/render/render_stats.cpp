// The per-frame drawing counters the render statistics overlay shows.

#include "render/render.h"

render_stats_record render_stats;
