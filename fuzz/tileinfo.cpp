// A track's tileinfo file: its statements, curves, roost types and erosion
// values, and the transition words worked out from the picture names.

#include "fuzz_support.h"
#include "track/track_local.h"

#include <cstdlib>

namespace {
terrain* record;
tile_pictures pictures;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    record = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(record);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (stream* s = stream_open_memory(data, size)) {
        tileinfo_scan(record, s, &pictures);
        stream_close(s);
    }
    return 0;
}
