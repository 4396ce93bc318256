// Whether the generic bike shapes matched the shipped ones at start-up. Kept
// apart from the check itself, which needs the build's digest: the client
// reads the flag, and the data tools link the client without that digest.

#include "game/game.h"

int generic_shapes_ok = 1;
