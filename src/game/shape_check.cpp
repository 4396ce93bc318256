// The start-up check of the generic bike shapes against the digest the
// build took of the shipped ones. It has a file of its own: the data tools
// link the game's code but not that digest, which is made after them.

#include "game/game.h"
#include "game/shape_digest_local.h"

#include "platform/platform.h"

#include <cstring>

// The shape files take part in every contact a bike makes, so a rider whose
// files differ from the shipped ones would ride a different bike online. The
// reference digest comes from the build (see shape_digest_local.h).
void check_generic_shapes()
{
    char hex[41];
    generic_shapes_digest_of_data(hex);
    generic_shapes_ok = !strcmp(hex, generic_shapes_digest);
    if (debug_level)
        tovl_log("Generic shapes digest %s\n", hex);
}
