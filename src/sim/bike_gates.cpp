// A bike's progress through the race's gate sequence.

#include "sim/sim.h"

int bike_gate_time(const bike* b, int position)
{
    if (position < 0 || position >= b->gate_times.count)
        return -1;
    return static_cast<const int*>(b->gate_times.items)[position];
}
