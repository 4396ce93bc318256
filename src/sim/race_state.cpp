// The race's shared state: what race set-up fills and the race tick keeps.

#include "sim/sim.h"

int time_trial_mode;
int race_time_limit;
int race_laps;
int race_half_lap;
int race_over;
int start_countdown;
int viewed_slot;

int slot_control[rider_slot_count];
namespace {
// An empty slot counts as driven from the history, so no step touches it.
const bool slot_control_filled = [] {
    for (int& c : slot_control)
        c = 1;
    return true;
}();
} // namespace
lineup_row lineup[rider_slot_count];
int lineup_count;
int false_start_hold;
float start_spot[3];
int best_lap_ticks;
int last_lap_ticks;
float start_gate_tilt[rider_slot_count];
rider_description slot_rider_info[rider_slot_count];

int udp_socket = -1;
int client_slot = rider_slot_count;
int race_slot = rider_slot_count;
int slot_state_tick[rider_slot_count];
float off_course_bias = 10.0f;
float off_course_scale = 1.5f;
int knockout_table[16];

stream* demo_playback_stream;
int demo_version = 5;

void (*race_over_hook)();
void (*assist_target_point)(const bike* b, float out[3], int depth);
