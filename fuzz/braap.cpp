// An engine-sound description (.braap) with the sound tables and sample files
// it names as the input's other files: the record is loaded the way race
// set-up loads it, then synthesised at several engine speeds and loads, so
// that whatever the files hold drives the mixer's indices.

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
    std::vector<fuzz::part> parts = fuzz::split(data, size, "fuzz/bike.braap");
    fuzz::register_parts(parts);
    load_engine_sound(record, "450f", nullptr, "fuzz/bike-red.png");
    const float speeds[][2] = {{0.0f, -10.0f}, {1500.0f, 0.0f}, {9000.0f, 3.0f}, {25000.0f, 100.0f}};
    for (const auto& at : speeds)
        engine_sound_mix(record, at[0], at[1], 2205);
    // The tables of this input are not the next input's.
    engine_sound_tables_free();
    return 0;
}
