// The built-in identity of the main archive, from the header the build
// writes after packing zzzz.saf. It lives in a library of its own, apart from
// the core library, because the tools that make the archive link the core.

#include "files/startup_local.h"

#include "game_data_digest.h"

const char game_data_digest[] = GAME_DATA_DIGEST;
