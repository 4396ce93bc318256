// How the terrain harness spreads its costliest loads over the inputs, by a
// hash of the whole input (so a saved input replays the same way). The seed
// maker uses the same rule to write seeds that are drawn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// FNV-1a over the whole input.
inline uint64_t input_hash(const uint8_t* data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t k = 0; k < size; k++)
        h = (h ^ data[k]) * 1099511628211ull;
    return h;
}

// Whether an input that names a drawing method is drawn: one in 4, by
// other bits of the hash than those picking the size level.
inline bool terrain_input_drawn(const uint8_t* data, size_t size)
{
    return (input_hash(data, size) >> 32) % 4 == 0;
}

} // namespace fuzz
