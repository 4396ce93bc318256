// Engine sound inside the game loop: the steps of loading and synthesis that
// the tests and the fuzzing harnesses reach one at a time.
#pragma once

#include "game/game.h"

#include <cstdint>

struct stream;

constexpr int engine_sample_rate = 44100;
constexpr int engine_lead_samples = 4410;         // 0.1 s written ahead of playback
constexpr int engine_max_samples_per_call = 8820; // 0.2 s at most per frame
constexpr float engine_output_clip = 16.0f;
constexpr int engine_phase_one = 1 << 24;         // one firing cycle of the phase
constexpr float engine_min_firing_frequency = 5.0f;
// The phase may wrap only once per sample, so a firing can come at most once
// a sample; descriptions asking for more are held here.
constexpr float engine_max_firing_frequency = 44100.0f;
constexpr float speed_of_sound = 1140.63f;        // ft/s
constexpr float engine_distance_scale = 48.0f;    // ft per step of attenuation

// Limits on what a SOUNDTABLE file may ask for. A voice's position keeps 10
// fractional bits in 32, so a cell's samples must stay below 2^22; longer
// sample files are read up to this length.
constexpr int soundtable_max_side = 64;           // rows, and columns
constexpr int soundtable_max_samples = 1 << 21;
constexpr int soundtable_max_remap = 65536;

// The built-in waves, tables and class templates, once per run (again after
// engine_sound_tables_free).
void engine_sound_builtins_init();

// Copies the class's template into the record: table, firings, torques,
// minimum rpm, pipe taps, the bias list {0} and the scale list {1}.
void engine_sound_apply_template(engine_sound* sound, const char* bike_class);

// Opens the description for a bike: the name variants of the graphics or
// texture name, then the class default. Null when none opens.
stream* engine_braap_open(const char* bike_class, const char* bike_texture, const char* graphics);

// Reads a description's lines into the record (without the pipe reset and
// the list defaults that loading adds around it).
void engine_braap_read(engine_sound* sound, stream* file);

// The table of that name: from the cache, else read from its file (and its
// sample files) and cached. Null, with the messages printed, when it cannot
// be read.
sound_table* sound_table_find(const char* name);

// Synthesises count samples (at most the ring's length) into the ring from
// the write position on, at engine speed rpm and engine torque torque.
void engine_sound_mix(engine_sound* sound, float rpm, float torque, int count);

// One synthesised sample as the voice's unsigned byte.
uint8_t engine_sample_byte(float out);

// The voice's rate, volume and pan for one frame.
struct engine_voice_settings {
    int rate;
    int volume;
    int pan;
};
engine_voice_settings engine_voice_settings_for(const engine_sound_source* source,
    const engine_sound_listener* listener, float volume, float volume_factor);
