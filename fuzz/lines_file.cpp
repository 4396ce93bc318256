// A track's AI lines file: the header, every segment's lines and their
// points, read into the line store of a track with two first-lap segments
// and three lap segments, then pruned and planned as a race reset does.

#include "fuzz_support.h"
#include "ai/ai.h"
#include "track/track.h"

#include <cstdlib>

namespace {

// Gate sequence: 0, flag 1, 2 for the first lap; 0, 1, 2 for a lap.
int sequence[6] = {0, gate_flag + 1, 2, 0, 1, 2};
timing_gate gates[3];

void track_init()
{
    for (int g = 0; g < 3; g++)
        gates[g] = {100.0f * float(g), 0, 0, 1, 0, 0, 10, 0};
    gate_records = gates;
    gate_count = 3;
    gate_sequence = sequence;
    first_lap_length = 3;
    normal_lap_length = 3;
    first_lap_segments = 2;
    normal_lap_segments = 3;
}

void store_init()
{
    int segments = first_lap_segments + normal_lap_segments;
    line_store = static_cast<line_slot*>(calloc(size_t(segments) * line_slots_per_segment, sizeof(line_slot)));
    line_plan = static_cast<int32_t*>(calloc(size_t(segments) * 3, sizeof(int32_t)));
    for (int k = 0; k < segments * line_slots_per_segment; k++)
        line_slot_empty(&line_store[k]);
    line_id_counter = 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    track_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    store_init();
    if (stream* s = stream_open_memory(data, size)) {
        lines_read_stream(s);
        stream_close(s);
    }
    lines_prune();
    auto_pilot_plan_all();
    line_store_free(first_lap_segments + normal_lap_segments);
    return 0;
}
