// The digest of the generic bike shape files as the data layer finds them.

#include "game/shape_digest_local.h"

#include "files/files.h"

#include <cstdio>

// Hashes the generic shape files into one hex digest, in this list's order; reordering the names
// would change the result.
const char* const generic_shape_files[7] = {"@generic_frame.shp", "@generic_fork_upper.shp",
    "@generic_fork_lower.shp", "@generic_swingarm.shp", "@front_wheel.shp", "@rear_wheel.shp",
    "@generic_rider.shp"};

int generic_shapes_digest_of_data(char hex[41])
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    int opened = 0;
    for (const char* name : generic_shape_files) {
        stream* s = stream_open(name, "rb");
        if (!s)
            continue;
        opened++;
        char buffer[1024];
        for (int got; (got = stream_read(s, buffer, sizeof buffer)) > 0;)
            ripemd160_update(&ctx, buffer, size_t(got));
        stream_close(s);
    }
    ripemd160_final(&ctx);
    // Each pass writes two digits and a terminator, which the next pass overwrites; the last one
    // ends the string at hex[40].
    for (int i = 0; i < 20; i++)
        snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
    return opened;
}
