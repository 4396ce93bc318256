// A points series file and its standings: the input is "@fuzz/cup.series"
// (a further file "cup.series_standings" after a "\n@@ " line is its
// standings). The loader reads it over a track list of two folders, an
// event with nobody placed is recorded when one is left, and every finish
// and round position must lie inside the series' field.

#include "fuzz_support.h"
#include "game/game.h"
#include "ui/ui.h"

#include <cstdlib>

namespace {

const char* folders[] = {"hills", "valley"};

void check_series()
{
    for (int i = 0; i < series_count; i++) {
        const series& sr = series_table[i];
        int n = sr.rider_count;
        if (n < 0 || n > series_rider_max || sr.completed < 0 || sr.completed > sr.event_count)
            abort();
        for (int e = 0; e < sr.event_count; e++) {
            const series_event& ev = sr.events[e];
            if (ev.track < 0 || ev.track >= track_count)
                abort();
            for (int k = 0; k <= n; k++)
                if (ev.finish[k] < 0 || ev.finish[k] > n || ev.round_position[k] < 0 || ev.round_position[k] > n)
                    abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    track_folders = folders;
    track_count = 2;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<fuzz::part> parts = fuzz::split(data, size, "fuzz/cup.series");
    fuzz::register_parts(parts);
    load_series_files();
    check_series();
    if (series_count > 0 && series_table[0].completed < series_table[0].event_count) {
        lineup_count = 0;
        race_over = 1;
        pending_series = 0;
        pending_series_event = series_table[0].completed;
        series_record_event();
        check_series();
    }
    series_free_all();
    return 0;
}
