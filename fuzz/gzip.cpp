// gzip streams: the header reader and the inflater, read in blocks and byte
// by byte.

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (stream* s = stream_open_memory_stored(data, size, 1, 0)) {
        fuzz::drain(s, 4096);
        stream_close(s);
    }
    if (stream* s = stream_open_memory_stored(data, size, 1, 0)) {
        char line[64];
        for (int k = 0; k < 4096 && stream_peekc(s) >= 0; k++) {
            stream_getc(s);
            stream_gets(s, line, sizeof line);
        }
        stream_close(s);
    }
    return 0;
}
