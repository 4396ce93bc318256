// A track's texturelist file, the older tile list: one tile type a line,
// and the transition words worked out from the picture names.

#include "tile_list_scan.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return fuzz::tile_list_init();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::tile_list_input(texturelist_scan, data, size);
}
