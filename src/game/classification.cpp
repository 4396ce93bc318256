// The running order of the race, rebuilt after every gate passage.

#include "game/game.h"

void update_classification()
{
    lineup_count = 0;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        const bike* b = slot_bike[slot];
        if (!b)
            continue;
        lineup_row row = {slot, b->gates_passed, bike_gate_time(b, b->gates_passed - 1)};
        // Insert after every row that ranks ahead of it; slots come in
        // ascending order, so equal rows keep the lower slot first.
        int k = lineup_count;
        while (k > 0) {
            const lineup_row& prev = lineup[k - 1];
            bool ahead = prev.gates_passed > row.gates_passed ||
                (prev.gates_passed == row.gates_passed && prev.last_gate_tick <= row.last_gate_tick);
            if (ahead)
                break;
            lineup[k] = prev;
            k--;
        }
        lineup[k] = row;
        lineup_count++;
    }
}
