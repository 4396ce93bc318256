// Small integer helpers shared by every subsystem.
#pragma once

// The smallest power of two that is at least v (1 for v <= 1).
constexpr int next_power_of_two(int v)
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

constexpr bool is_power_of_two(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

constexpr int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}
