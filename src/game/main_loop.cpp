// The main loop's per-frame steps.

#include "game/game.h"

#include "files/files.h"

void frame_age_messages()
{
    if (game_clock > message_ring.deadline && message_ring.visible > 0) {
        message_ring.visible--;
        message_ring.deadline = game_clock + 5.0;
    }
}
