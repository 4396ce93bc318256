// Enciphered files: the .scram header and the deciphered blocks, alone and
// with a gzip stream inside them.

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (stream* s = stream_open_memory_stored(data, size, 0, 1)) {
        fuzz::drain(s, 1000);
        stream_close(s);
    }
    if (stream* s = stream_open_memory_stored(data, size, 0, 1)) {
        for (int k = 0; k < 65536 && stream_getc(s) >= 0; k++) {
        }
        stream_close(s);
    }
    if (stream* s = stream_open_memory_stored(data, size, 1, 1)) {
        fuzz::drain(s, 333);
        stream_close(s);
    }
    return 0;
}
