// Bike simulation: the bike record and everything that steps it.
#pragma once

#include "platform/platform.h"

// Seconds per simulation tick.
constexpr double tick_length = 1.0 / 128.0;

// Rider slots of a race; slot 160 means none.
constexpr int rider_slot_count = 160;

// The per-rider record of one bike and its rider. Only the race-progress
// fields exist so far; the rest of the record arrives with the dynamics.
struct bike {
    int gates_passed;       // gate positions of the race's sequence passed so far
    grow_array gate_times;  // int per position: race_clock tick it was passed, -1 if not
};

// The tick stored for a gate position, or -1 when it has none.
int bike_gate_time(const bike* b, int position);
