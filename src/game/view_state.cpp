// The view and race-state values the scene drawing reads, with the least the
// game needs of them until the main loop and race set-up fill them in.

#include "game/game.h"

int view_mode = 3;
int viewed_slot = 0;
int slot_control[rider_slot_count];
int start_countdown = 640;
int race_half_lap;
int race_over;
int fugly_mode;
int paused;

int rider_is_ghost(int slot)
{
    if (slot < 0 || slot >= rider_slot_count || !slot_bike[slot])
        return 1;
    return 0;
}
