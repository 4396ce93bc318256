// AI riders: the auto pilot and its stored lines. What other subsystems may
// use of it is declared here. So far only the line store exists, which the
// timing-gate reader allocates for each track's segments.
#pragma once

#include <cstdint>

// Lines kept per track segment.
constexpr int line_slots_per_segment = 45;

// A time field with no time in it.
constexpr int32_t line_time_none = 1000000;

// One recorded point of a line.
struct line_point {
    float x, y, z;  // the frame body's position, feet
    float speed;    // ft/s; negated while neither wheel touches the ground
    float roll;     // the frame body's roll angle, radians
};

// One stored line of a segment. An empty slot has no points, its four time
// fields line_time_none and every counter 0.
struct line_slot {
    line_point* points;        // owned; null when empty
    int32_t point_count;       // 0 = empty
    int32_t recorded_time;     // ticks the recording rider took over the segment
    int32_t recorded_pair_time; // ... over the segment and the next one
    int32_t runs;              // timed auto pilot runs along the line
    int32_t best_time;
    int32_t best_pair_time;
    int32_t time_sum;          // over all runs
    int32_t pair_time_sum;
    int32_t failures;          // runs that ended in a crash
    int32_t last_picked;       // race tick the line was last picked
    int32_t line_id;           // 0 = none
};

// (segments) x line_slots_per_segment slots, segment after segment, first-lap
// segments first; null while the track has no valid timing.
extern line_slot* line_store;
// Three rows of one line id per segment (the plan of each cost type).
extern int32_t* line_plan;
// The last line id given out.
extern int32_t line_id_counter;

// Frees the slot's points and makes it empty; the tick it was last picked
// stays.
void line_slot_empty(line_slot* slot);

// Frees the store and the plan (every slot's points first).
void line_store_free(int segments);

// ---------------------------------------------------------------------------
// The auto pilot's riders and its per-tick routines
// ---------------------------------------------------------------------------

struct bike;

// How an auto pilot rider races. Row 0 ("empty") means a bike the auto pilot
// does not ride.
struct auto_pilot_personality_row {
    const char* name;
    int32_t cost_type;         // the line planner's cost
    int32_t leading_cost_type; // the cost while leading by more than lead_threshold
    float lead_threshold;      // seconds
    float reaction_min;        // start reaction range, seconds
    float reaction_max;
};

constexpr int auto_pilot_personality_count = 5;
extern const auto_pilot_personality_row auto_pilot_personality[auto_pilot_personality_count];

// One tick of riding for a bike whose personality is not 0.
void auto_pilot_update(bike* b);
// Per tick after the bike step: the learning of lines and the crash count
// of the line being ridden.
void auto_pilot_learn(bike* b);
// A world point ahead of the bike on the track, always written.
void auto_pilot_target_point(const bike* b, float out[3], int depth);
