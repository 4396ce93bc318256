// What the demo writer and reader share: little-endian words and the file
// names of the default demo, its backups and the time-trial laps.
#pragma once

#include "game/game.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr char demo_default_path[] = "@demos/default.qzdemo";
constexpr char demo_lastlap_name[] = "lastlap.qzdemo";
constexpr char demo_fastlap_name[] = "fastlap.qzdemo";
constexpr char demo_suffix[] = ".qzdemo";

// Ticks stamped in a demo are refused outside 0..this (about 97 days), so
// that no sum of a tick and an offset can overflow and the race clock stays
// far from its limit.
constexpr int demo_tick_max = 1 << 30;

inline void demo_put_u32(uint8_t* out, uint32_t v)
{
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
    out[3] = uint8_t(v >> 24);
}

inline uint32_t demo_get_u32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// The name the demo being played was opened by; empty when none plays.
extern std::string demo_play_file;

// "@demos/default%02d.qzdemo" of backup k.
std::string demo_backup_path(int k);

// "@" + the track folder + "/" + name, or an empty string when there is no
// track or its name is not safe to open.
std::string demo_track_file(const char* name);
