// The one random sequence of the game (MT19937, regenerating one state word
// per draw) and the processor's MMX check.

#include "files/files.h"

#include <cpuid.h>

namespace {

constexpr int state_words = 624;

struct random_state_record {
    int index;                      // the word the next draw regenerates; 624 or more wraps to 0
    uint32_t words[state_words];
};

// All zero until the first seed: every draw then gives 0.
random_state_record random_state;

} // namespace

int mmx_available;

void random_seed(uint32_t seed)
{
    random_state.words[0] = seed;
    for (int i = 1; i < state_words; i++) {
        uint32_t previous = random_state.words[i - 1];
        random_state.words[i] = 1812433253u * (previous ^ (previous >> 30)) + uint32_t(i);
    }
    random_state.index = state_words;
}

uint32_t random_next()
{
    if (random_state.index >= state_words)
        random_state.index = 0;
    int i = random_state.index;
    uint32_t* w = random_state.words;
    uint32_t y = (w[i] & 0x80000000u) | (w[(i + 1) % state_words] & 0x7FFFFFFFu);
    w[i] = w[(i + 397) % state_words] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);

    uint32_t t = w[i];
    t ^= t >> 11;
    t ^= (t << 7) & 0x9D2C5680u;
    t ^= (t << 15) & 0xEFC60000u;
    t ^= t >> 18;
    random_state.index = i + 1;
    return t;
}

void cpu_check_mmx()
{
    unsigned eax, ebx, ecx, edx;
    // __get_cpuid returns 0 when the processor has no leaf 1 (or no CPUID).
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_MMX))
        mmx_available = 1;
}
