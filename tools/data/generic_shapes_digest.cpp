// The built-in identity of the generic bike shape files, from the header the
// build writes after packing them into models.saf. It lives in the small
// library beside the main archive's digest, apart from the core library,
// because the tools that make the shapes link the core.

#include "game/shape_digest_local.h"

#include "generic_shapes_digest.h"

const char* const generic_shapes_digest = GENERIC_SHAPES_DIGEST;
