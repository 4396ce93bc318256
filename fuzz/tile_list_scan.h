// What the two tile-list harnesses share: one terrain record made once, and
// each input read by the harness's scanner from memory.
#pragma once

#include "fuzz_support.h"
#include "track/track_local.h"

#include <cstdlib>

namespace fuzz {

using tile_list_scanner = int (*)(terrain*, stream*, tile_pictures*);

inline terrain* tile_list_record;
inline tile_pictures tile_list_pictures;

inline int tile_list_init()
{
    environment_init();
    tile_list_record = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(tile_list_record);
    return 0;
}

inline int tile_list_input(tile_list_scanner scan, const uint8_t* data, size_t size)
{
    if (stream* s = stream_open_memory(data, size)) {
        scan(tile_list_record, s, &tile_list_pictures);
        stream_close(s);
    }
    return 0;
}

} // namespace fuzz
