// engine_wav: renders a bike class's engine through the game's own engine
// sound synthesis into a WAV file, to listen to what the shipped sounds (or
// a description under work) give in a race.
//
//   engine_wav <bike class> <out.wav> [description name]
//
// The engine idles, revs up on the throttle through its range, holds, shuts
// off and falls back to idle: ten seconds of 8-bit mono at 44100 Hz, the
// bytes the game would write into the rider's voice. The data comes from the
// program's folder (zzzz.saf) or QZ_HOME as in the game; a description name
// ("@bikes/mine.png") is looked up the way a bike-graphics name is.

#include "files/files.h"
#include "game/engine_sound_local.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

void put32(std::vector<unsigned char>* out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out->push_back(uint8_t(v >> (8 * i)));
}

void put16(std::vector<unsigned char>* out, uint16_t v)
{
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

// Engine speed and torque over the run, seconds from the start.
void profile(double t, float idle, float top, float* rpm, float* torque)
{
    if (t < 2.0) {
        *rpm = idle;
        *torque = 0.0f;
    } else if (t < 5.0) {
        *rpm = idle + float((t - 2.0) / 3.0) * (top - idle);
        *torque = 3.0f;
    } else if (t < 6.0) {
        *rpm = top;
        *torque = 3.0f;
    } else if (t < 8.5) {
        *rpm = top - float((t - 6.0) / 2.5) * (top - idle);
        *torque = -3.0f;
    } else {
        *rpm = idle;
        *torque = 0.0f;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: engine_wav <bike class> <out.wav> [description name]\n");
        return 2;
    }
    auto sound = std::make_unique<engine_sound>();
    load_engine_sound(sound.get(), argv[1], nullptr, argc == 4 ? argv[3] : nullptr);
    fprintf(stderr, "engine_wav: table %s, %g firings a revolution\n", sound->table->name,
        double(sound->firings_per_revolution));

    float idle = sound->min_rpm > 1000.0f ? sound->min_rpm : 1000.0f;
    float top = sound->table->rows > 1
        ? sound->table->cells[size_t(sound->table->rows - 1) * size_t(sound->table->columns)].row_key
        : 10000.0f;
    const int frame = 735; // a 60 Hz frame
    const int frames = 10 * 60;
    std::vector<unsigned char> samples;
    sound->previous_rpm = idle;
    for (int f = 0; f < frames; f++) {
        float rpm, torque;
        profile(f / 60.0, idle, top, &rpm, &torque);
        engine_sound_mix(sound.get(), rpm, torque, frame);
        for (int k = 0; k < frame; k++)
            samples.push_back(
                engine_sample_byte(sound->ring[(sound->write_position - frame + k) & (engine_ring_size - 1)]));
    }

    std::vector<unsigned char> wav;
    for (char c : {'R', 'I', 'F', 'F'})
        wav.push_back(uint8_t(c));
    put32(&wav, uint32_t(36 + samples.size()));
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
        wav.push_back(uint8_t(c));
    put32(&wav, 16);
    put16(&wav, 1);     // PCM
    put16(&wav, 1);     // mono
    put32(&wav, 44100); // samples a second
    put32(&wav, 44100); // bytes a second
    put16(&wav, 1);     // bytes a frame
    put16(&wav, 8);     // bits a sample
    for (char c : {'d', 'a', 't', 'a'})
        wav.push_back(uint8_t(c));
    put32(&wav, uint32_t(samples.size()));
    wav.insert(wav.end(), samples.begin(), samples.end());

    FILE* out = fopen(argv[2], "wb");
    if (!out || fwrite(wav.data(), 1, wav.size(), out) != wav.size()) {
        fprintf(stderr, "engine_wav: can't write %s\n", argv[2]);
        if (out)
            fclose(out);
        return 1;
    }
    fclose(out);
    engine_sound_tables_free();
    return 0;
}
