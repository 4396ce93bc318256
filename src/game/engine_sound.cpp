// Engine sound synthesis: once a frame each rider's voice is topped up to
// 0.1 s ahead of its play position, and its rate, volume and pan follow the
// listener.
//
// Each firing of the engine starts one recorded cycle from each of the four
// table cells around the engine speed and load, played so that it lasts one
// firing period and weighted bilinearly; the mix plus sixteen delayed taps of
// its own past output (the exhaust pipe) is clipped into the ring.

#include "game/engine_sound_local.h"

#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr uint32_t ring_mask = engine_ring_size - 1;

// Holds x in lo..hi; a NaN becomes lo.
float clamp_float(float x, float lo, float hi)
{
    return x > lo ? (x < hi ? x : hi) : lo;
}

int phase_step(float frequency)
{
    return int(std::nearbyint(double(frequency) * engine_phase_one / engine_sample_rate));
}

// The grid interval around a value: the first key above it sets hi, the one
// before it lo; the weight of hi is 1 when the two are the same key.
void bracket(const sound_table* table, bool rows, float value, int* lo, int* hi, float* weight)
{
    int n = rows ? table->rows : table->columns;
    auto key = [&](int i) {
        return rows ? table->cells[size_t(i) * size_t(table->columns)].row_key : table->cells[i].column_key;
    };
    int i = 0;
    while (i < n && !(key(i) > value))
        i++;
    *lo = i - 1 < 0 ? 0 : (i - 1 > n - 1 ? n - 1 : i - 1);
    *hi = i > n - 1 ? n - 1 : i;
    if (*lo == *hi)
        *weight = 1.0f;
    else
        *weight = clamp_float((value - key(*lo)) / (key(*hi) - key(*lo)), 0.0f, 1.0f);
}

// A new firing cycle k samples into a call of count samples.
void start_firing(engine_sound* s, int k, int count, float rpm, float load, int* inc)
{
    float r = s->previous_rpm + (float(k) / float(count)) * (rpm - s->previous_rpm);
    uint32_t n = uint32_t(s->cycle_count);
    float e = (r + s->bias[n % uint32_t(s->bias_count)]) * s->scale[n % uint32_t(s->scale_count)];
    if (!(e >= s->min_rpm))
        e = s->min_rpm;
    n++;
    s->cycle_count = int(n);

    float f = e * s->firings_per_revolution / 60.0f;
    s->firing_frequency = clamp_float(f, engine_min_firing_frequency, engine_max_firing_frequency);
    *inc = phase_step(s->firing_frequency);

    const sound_table* table = s->table;
    int lo, hi, clo, chi;
    float u, t;
    bracket(table, true, e, &lo, &hi, &u);
    bracket(table, false, load, &clo, &chi, &t);
    const int cell_of[4][2] = {{lo, clo}, {hi, clo}, {lo, chi}, {hi, chi}};
    const float gains[4] = {(1 - u) * (1 - t), u * (1 - t), t * (1 - u), t * u};
    for (int v = 0; v < 4; v++) {
        const soundtable_cell& cell = table->cells[size_t(cell_of[v][0]) * size_t(table->columns) + size_t(cell_of[v][1])];
        uint32_t cycles = uint32_t(cell.cycles);
        uint32_t m = (cell.remap ? uint32_t(cell.remap[n % uint32_t(cell.remap_count)]) : n) % cycles;
        double per_cycle = double(cell.sample_count) / double(cycles);
        playback_voice& voice = s->voices[v];
        voice.samples = cell.samples;
        voice.gain = gains[v];
        voice.last = uint32_t(cell.sample_count - 1);
        voice.position = uint32_t(std::trunc(double(m) * per_cycle)) * 1024u;
        voice.step = uint32_t(std::trunc(per_cycle * double(s->firing_frequency) / engine_sample_rate * 1024.0));
    }
}

} // namespace

void engine_sound_mix(engine_sound* s, float rpm, float torque, int count)
{
    if (count <= 0)
        return;
    if (count > engine_ring_size)
        count = engine_ring_size;
    float load = clamp_float((torque - s->low_torque) / (s->high_torque - s->low_torque), 0.0f, 1.0f);
    int inc = phase_step(s->firing_frequency);
    uint32_t w = uint32_t(s->write_position) & ring_mask;
    float* ring = s->ring;
    // Local copies: the ring's stores could otherwise alias every field of
    // the record, and the loop would reload them all each sample.
    pipe_tap taps[engine_pipe_tap_count];
    std::copy(std::begin(s->pipe), std::end(s->pipe), taps);
    playback_voice voices[4];
    std::copy(std::begin(s->voices), std::end(s->voices), voices);
    int phase = s->phase;
    for (int k = 0; k < count; k++) {
        // The taps in four running sums: one long chain of additions would
        // be the loop's critical path.
        float part[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int t = 0; t < engine_pipe_tap_count; t += 4)
            for (int j = 0; j < 4; j++)
                part[j] += taps[t + j].gain * ring[(w + uint32_t(taps[t + j].delay)) & ring_mask];
        float out = (part[0] + part[1]) + (part[2] + part[3]);
        for (playback_voice& v : voices) {
            uint32_t i = v.position >> 10;
            out += v.gain * v.samples[i < v.last ? i : v.last];
            v.position += v.step;
        }
        ring[w] = clamp_float(out, -engine_output_clip, engine_output_clip);
        phase += inc;
        if (phase > engine_phase_one - 1) {
            start_firing(s, k, count, rpm, load, &inc);
            std::copy(std::begin(s->voices), std::end(s->voices), voices);
            phase -= engine_phase_one;
        }
        w = (w + 1) & ring_mask;
    }
    std::copy(std::begin(voices), std::end(voices), s->voices);
    s->phase = phase;
    s->write_position = int(w);
    s->previous_rpm = rpm;
}

uint8_t engine_sample_byte(float out)
{
    float v = std::nearbyint(127.0f * out + 127.0f);
    return uint8_t(clamp_float(v, 0.0f, 255.0f));
}

engine_voice_settings engine_voice_settings_for(const engine_sound_source* source,
    const engine_sound_listener* listener, float volume, float volume_factor)
{
    float d[3];
    for (int i = 0; i < 3; i++)
        d[i] = listener->eye[i] - source->position[i];
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float distance = std::sqrt(d2);
    bool apart = d2 >= 1.0f / 1024.0f;

    // Doppler: listener and bike speeds along the line between them, as
    // fractions of the speed of sound.
    float x = 1.0f;
    float pan = 0.0f;
    if (apart) {
        float n[3] = {d[0] / distance, d[1] / distance, d[2] / distance};
        float lv = (listener->velocity[0] * n[0] + listener->velocity[1] * n[1] + listener->velocity[2] * n[2]) / speed_of_sound;
        float bv = (source->velocity[0] * n[0] + source->velocity[1] * n[1] + source->velocity[2] * n[2]) / speed_of_sound;
        x = 8.0f * (1.0f - bv) >= 1.0f - lv ? (1.0f - lv) / (1.0f - bv) : 0.125f;
        // The bike's direction seen from the camera, along its right axis.
        pan = -(n[0] * listener->rotation[0][0] + n[1] * listener->rotation[1][0] + n[2] * listener->rotation[2][0]);
    }
    float attenuation = 1.0f + (distance - 1.0f) / engine_distance_scale;
    if (!(attenuation > 1.0f))
        attenuation = 1.0f;

    engine_voice_settings settings;
    settings.rate = int(clamp_float(float(engine_sample_rate) * x, 100.0f, 1000000.0f));
    settings.volume = int(clamp_float(volume * volume_factor * 32767.0f / attenuation, 0.0f, 32767.0f));
    settings.pan = int(clamp_float(pan, -1.0f, 1.0f) * 32767.0f);
    return settings;
}

void synthesize_engine_sound(engine_sound* sound, const engine_sound_source* source,
    const engine_sound_listener* listener, float volume)
{
    if (!sound->voice)
        return;
    uint32_t play = uint32_t(tovl_sound_get_position(sound->voice)) & ring_mask;
    int count = int((play + engine_lead_samples - uint32_t(sound->write_position)) & ring_mask);
    if (count > engine_max_samples_per_call)
        count = engine_max_samples_per_call;
    if (count > 0) {
        engine_sound_mix(sound, source->rpm, source->torque, count);
        uint32_t start = (uint32_t(sound->write_position) - uint32_t(count)) & ring_mask;
        uint8_t bytes[engine_max_samples_per_call];
        for (int k = 0; k < count; k++)
            bytes[k] = engine_sample_byte(sound->ring[(start + uint32_t(k)) & ring_mask]);
        tovl_sound_write(sound->voice, count, bytes, int(start));
    }
    engine_voice_settings settings = engine_voice_settings_for(source, listener, volume, sound->volume_factor);
    tovl_sound_set_rate(sound->voice, settings.rate);
    tovl_sound_set_volume(sound->voice, settings.volume);
    tovl_sound_set_pan(sound->voice, settings.pan);
}
