// A SOUNDTABLE file with its sample files as the input's other files: the
// table is read (each sample file once), and when it loads it is played
// across its whole grid of engine speeds and loads.

#include "fuzz_support.h"
#include "game/engine_sound_local.h"

#include <cstdlib>

namespace {
engine_sound* record;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    record = static_cast<engine_sound*>(calloc(1, sizeof(engine_sound)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<fuzz::part> parts = fuzz::split(data, size, "fuzz/soundtable");
    fuzz::register_parts(parts);
    if (sound_table* table = sound_table_find("fuzz/soundtable")) {
        load_engine_sound(record, "450f", nullptr, nullptr);
        record->table = table;
        for (playback_voice& v : record->voices)
            v = {table->cells[0].samples, 0.0f, 0, 0, uint32_t(table->cells[0].sample_count - 1)};
        // From below the first row to past the last, at loads 0..1 and beyond.
        float low = table->cells[0].row_key;
        float high = table->cells[size_t(table->rows - 1) * size_t(table->columns)].row_key;
        for (int step = 0; step <= 4; step++) {
            float rpm = low + (high - low) * (float(step) * 0.3f - 0.1f);
            engine_sound_mix(record, rpm, float(step) * 2.0f - 4.0f, 1500);
        }
        // Asking again finds the cached table.
        if (sound_table_find("fuzz/soundtable") != table)
            abort();
    }
    engine_sound_tables_free();
    return 0;
}
