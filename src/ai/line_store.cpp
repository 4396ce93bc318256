// The auto pilot's store of lines, one set of slots per track segment.

#include "ai/ai.h"

#include <cstdlib>

line_slot* line_store = nullptr;
int32_t* line_plan = nullptr;
int32_t line_id_counter = 0;

void line_slot_empty(line_slot* slot)
{
    free(slot->points);
    slot->points = nullptr;
    slot->point_count = 0;
    slot->recorded_time = line_time_none;
    slot->recorded_pair_time = line_time_none;
    slot->runs = 0;
    slot->best_time = line_time_none;
    slot->best_pair_time = line_time_none;
    slot->time_sum = 0;
    slot->pair_time_sum = 0;
    slot->failures = 0;
    slot->line_id = 0;
}

void line_store_free(int segments)
{
    if (line_store)
        for (int k = 0; k < segments * line_slots_per_segment; k++)
            free(line_store[k].points);
    free(line_store);
    free(line_plan);
    line_store = nullptr;
    line_plan = nullptr;
}
