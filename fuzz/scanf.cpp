// The formatted reader: the first byte picks a format the game's readers use
// (or one that reaches the rarer conversions), the rest is the stream it
// scans, over and over until the input ends.

#include "files/stream_local.h"
#include "fuzz_support.h"

namespace {

const char* const formats[] = {
    "%d %f %f %f ",
    "[ %f %f ] %f %f %f %1023s ",
    "%15s",
    "%d %d %d %d",
    "%d ",
    "%i %x %X %o",
    "%hd %ld %lld %hi",
    "%lf %Lf %qf %llf",
    "%5c%n",
    "%*d%1023[^\n]%n",
    "%1023[a-zA-Z0-9_]%%",
    " #%*[^\n]%n",
    "%3d%2f%4s%n",
    "%1023[]a-]%1023[^]-]",
    "name = %1023s value = %f",
    "%*s %*f %*[^,],%d",
    "%1000000d",
    "%2x%3o%n%*c%c",
};
constexpr int format_count = int(sizeof formats / sizeof formats[0]);

// Room for any conversion of the table: ints, long doubles, strings of up to
// 1023 characters and their terminating zero; each slot aligned for a long
// double.
alignas(16) char slots[8][1024 + 16];

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* format = formats[data[0] % format_count];
    stream* s = stream_open_memory(data + 1, size - 1);
    if (!s)
        return 0;
    for (int round = 0; round < 256 && stream_peekc(s) >= 0; round++) {
        int result = stream_scanf(s, format, slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6],
            slots[7]);
        if (result <= 0)
            stream_getc(s); // step over what did not match
    }
    stream_close(s);

    // The helpers built on it, over the same bytes.
    s = stream_open_memory(data + 1, size - 1);
    if (!s)
        return 0;
    char line[300];
    for (int round = 0; round < 256 && stream_peekc(s) >= 0; round++) {
        stream_skip_comments(s);
        stream_read_int(s);
        stream_gets(s, line, 1 + data[0] % int(sizeof line));
    }
    stream_close(s);
    return 0;
}
