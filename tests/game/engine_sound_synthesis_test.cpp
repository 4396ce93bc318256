// Engine sound synthesis: the fixed-point mixing of the four cycles, the
// firing schedule, the pipe taps and the clip, the bytes written ahead of the
// voice's play position, and the rate, volume and pan the listener hears.

#include "engine_sound_fixture.h"

#include <cmath>
#include <map>

namespace {

using namespace sound_test;

// ---------------------------------------------------------------------------
// A small hand-made table: 2 rows (10000, 12000 rpm) by 2 columns (load 0, 1)
// ---------------------------------------------------------------------------

struct small_table {
    float s00[8], s10[8], s01[4], s11[12];
    int remap10[1] = {1}; // 3 in the file, reduced modulo 2 cycles
    soundtable_cell cells[4];
    sound_table table;

    small_table()
    {
        for (int i = 0; i < 8; i++) {
            s00[i] = float(i) / 8;
            s10[i] = -float(i) / 16;
        }
        for (float& v : s01)
            v = 0.5f;
        for (int i = 0; i < 12; i++)
            s11[i] = 0.25f * float(i + 1);
        cells[0] = {s00, 8, 2, nullptr, 0, 10000, 0};
        cells[1] = {s01, 4, 1, nullptr, 0, 10000, 1};
        cells[2] = {s10, 8, 2, remap10, 1, 12000, 0};
        cells[3] = {s11, 12, 3, nullptr, 0, 12000, 1};
        table = {nullptr, "small", cells, 2, 2};
    }
};

const float silence[1] = {0.0f};

// A record with no pipe feedback, one firing per rpm-second (f = rpm Hz),
// the voices silent and the firing rate at a quarter of the sample rate, so
// the phase step is exactly 2^22 and firings come every fourth sample.
std::unique_ptr<engine_sound> bare_record(const sound_table* table)
{
    auto s = new_record();
    s->table = const_cast<sound_table*>(table);
    s->firings_per_revolution = 60.0f;
    s->low_torque = -1.0f;
    s->high_torque = 1.0f;
    s->min_rpm = 0.0f;
    s->bias[0] = 0.0f;
    s->bias_count = 1;
    s->scale[0] = 1.0f;
    s->scale_count = 1;
    s->firing_frequency = 11025.0f;
    s->volume_factor = 1.0f;
    s->previous_rpm = 11025.0f;
    s->write_position = 100;
    for (playback_voice& v : s->voices)
        v = {silence, 0.0f, 0, 0, 0};
    return s;
}

TEST(EngineMix, FourCyclesMixedBilinearlyAtTheFiringRate)
{
    small_table t;
    auto s = bare_record(&t.table);
    // 11025 rpm sits 0.5125 of the way from the 10000 row to the 12000 row;
    // torque 0.5 in -1..1 is load 0.75.
    engine_sound_mix(s.get(), 11025.0f, 0.5f, 12);

    const float w00 = 0.4875f * 0.25f, w10 = 0.5125f * 0.25f, w01 = 0.75f * 0.4875f, w11 = 0.75f * 0.5125f;
    float expected[12] = {0, 0, 0, 0};
    for (int j = 0; j < 4; j++) {
        // First firing (cycle counter 1): cycle 1 of each cell, cell (12000,
        // 0) through its remap, one recorded sample per output sample.
        expected[4 + j] = w00 * t.s00[4 + j] + w10 * t.s10[4 + j] + w01 * 0.5f + w11 * t.s11[4 + j];
        // Second firing (counter 2): cycle 0, the remap's 1 again, cycle 2.
        expected[8 + j] = w00 * t.s00[j] + w10 * t.s10[4 + j] + w01 * 0.5f + w11 * t.s11[8 + j];
    }
    EXPECT_NEAR(expected[4], 0.6921875f, 1e-6);
    for (int k = 0; k < 12; k++)
        EXPECT_NEAR(s->ring[100 + k], expected[k], 1e-6) << "sample " << k;
    EXPECT_EQ(s->ring[99], 0.0f);
    EXPECT_EQ(s->ring[112], 0.0f);

    EXPECT_EQ(s->write_position, 112);
    EXPECT_EQ(s->cycle_count, 3); // the third firing came at the last sample
    EXPECT_EQ(s->phase, 0);
    EXPECT_FLOAT_EQ(s->firing_frequency, 11025.0f);
    EXPECT_EQ(s->voices[3].step, 1024u);
    EXPECT_EQ(s->voices[3].position, 0u * 1024u); // cycle 3 mod 3 = 0, not advanced yet
    EXPECT_FLOAT_EQ(s->voices[0].gain, w00);
    EXPECT_FLOAT_EQ(s->voices[3].gain, w11);
}

TEST(EngineMix, EdgesOfTheGridTakeOneRowAndColumn)
{
    small_table t;
    // Beyond the last row and above full load only the (12000, 1) cell sounds.
    auto s = bare_record(&t.table);
    s->firings_per_revolution = 30.0f; // 22050 rpm fires at 11025 Hz
    s->previous_rpm = 22050.0f;
    engine_sound_mix(s.get(), 22050.0f, 9.0f, 8);
    EXPECT_FLOAT_EQ(s->ring[104], t.s11[4]);
    EXPECT_FLOAT_EQ(s->voices[3].gain, 1.0f);
    EXPECT_EQ(s->voices[0].gain, 0.0f);

    // A 1 x 2 table: the rows collapse, voices 1 and 3 sound with 1 - load
    // and load.
    auto b = new_record();
    load_engine_sound(b.get(), "300", nullptr, nullptr);
    for (pipe_tap& tap : b->pipe)
        tap.gain = 0.0f;
    b->phase = engine_phase_one - 1; // fire at the first sample
    engine_sound_mix(b.get(), 4000.0f, 0.0f, 1); // torque 0 in -3.5..3.5: load 0.5
    EXPECT_EQ(b->voices[0].gain, 0.0f);
    EXPECT_FLOAT_EQ(b->voices[1].gain, 0.5f);
    EXPECT_EQ(b->voices[2].gain, 0.0f);
    EXPECT_FLOAT_EQ(b->voices[3].gain, 0.5f);
}

TEST(EngineMix, FiringsFollowTheBiasAndScaleLists)
{
    small_table t;
    auto s = bare_record(&t.table);
    s->firings_per_revolution = 3.0f; // f = e / 20
    s->min_rpm = 1500.0f;
    const float bias[] = {0, 100};
    const float scale[] = {1, 2, 0.5f};
    std::copy(std::begin(bias), std::end(bias), s->bias);
    std::copy(std::begin(scale), std::end(scale), s->scale);
    s->bias_count = 2;
    s->scale_count = 3;
    // (2000 + bias[n % 2]) x scale[n % 3], at least 1500.
    const float expected_f[] = {2000.0f / 20, 4200.0f / 20, 1500.0f / 20, 2100.0f / 20};
    for (float f : expected_f) {
        s->previous_rpm = 2000.0f;
        s->firing_frequency = 11025.0f;
        s->phase = 0;
        engine_sound_mix(s.get(), 2000.0f, 0.0f, 4); // one firing, at the fourth sample
        EXPECT_FLOAT_EQ(s->firing_frequency, f);
    }
    EXPECT_EQ(s->cycle_count, 4);

    // Across a call the engine speed moves from the previous call's to this
    // one's: the firing at sample 3 of 4 hears 1000 + 3/4 x 2000 rpm.
    s->bias_count = s->scale_count = 1;
    s->min_rpm = 0.0f;
    s->previous_rpm = 1000.0f;
    s->firing_frequency = 11025.0f;
    s->phase = 0;
    engine_sound_mix(s.get(), 3000.0f, 0.0f, 4);
    EXPECT_FLOAT_EQ(s->firing_frequency, 2500.0f / 20);
    EXPECT_EQ(s->previous_rpm, 3000.0f);
}

TEST(EngineMix, FiringRateLimits)
{
    small_table t;
    auto s = bare_record(&t.table);
    // A stopped engine still fires five times a second.
    s->firings_per_revolution = 0.5f;
    s->min_rpm = 0.0f;
    s->previous_rpm = 0.0f;
    engine_sound_mix(s.get(), 0.0f, 0.0f, 4);
    EXPECT_FLOAT_EQ(s->firing_frequency, 5.0f);
    int inc = int(std::nearbyint(5.0 * 16777216.0 / 44100.0));
    s->phase = 0;
    engine_sound_mix(s.get(), 0.0f, 0.0f, 100);
    EXPECT_EQ(s->phase, 100 * inc);

    // A description that scales the engine speed far beyond any engine is
    // held at one firing a sample, and the mix stays in range.
    s->scale[0] = 1e30f;
    s->previous_rpm = 10000.0f;
    s->phase = engine_phase_one - 1;
    engine_sound_mix(s.get(), 10000.0f, 0.0f, engine_max_samples_per_call);
    EXPECT_FLOAT_EQ(s->firing_frequency, engine_max_firing_frequency);
    EXPECT_GE(s->phase, 0);
    EXPECT_LT(s->phase, engine_phase_one);
    for (int k = 0; k < engine_ring_size; k++)
        ASSERT_TRUE(std::fabs(s->ring[k]) <= engine_output_clip) << k;
}

TEST(EngineMix, PipeTapsFeedTheOutputBack)
{
    auto s = bare_record(nullptr);
    s->firing_frequency = 5.0f; // no firing within these samples
    s->write_position = 50;
    // One tap, 100 samples long (1.2933 ft there and back), gain 0.5.
    set_pipe_taps(s.get(), 1.2933f, 0.0f, 0.5f, 3, 3);
    ASSERT_EQ(s->pipe[3].delay, 32768 - 100);
    s->ring[(50 - 100) & (engine_ring_size - 1)] = 0.8f;
    engine_sound_mix(s.get(), 1000.0f, 0.0f, 300);
    for (int k = 50; k < 350; k++) {
        float expected = k == 50 ? 0.4f : k == 150 ? 0.2f : k == 250 ? 0.1f : 0.0f;
        EXPECT_FLOAT_EQ(s->ring[k], expected) << k;
    }
}

TEST(EngineMix, OutputIsClipped)
{
    auto s = bare_record(nullptr);
    s->firing_frequency = 5.0f;
    s->write_position = 200;
    set_pipe_taps(s.get(), 1.2933f, 0.0f, 16.0f, 0, 0);
    s->ring[100] = 5.0f;
    s->ring[101] = -5.0f;
    s->ring[102] = 0.5f;
    engine_sound_mix(s.get(), 1000.0f, 0.0f, 3);
    EXPECT_EQ(s->ring[200], 16.0f);
    EXPECT_EQ(s->ring[201], -16.0f);
    EXPECT_EQ(s->ring[202], 8.0f);
}

TEST(EngineMix, SamplesBecomeBytes)
{
    const std::pair<float, int> cases[] = {
        {0.0f, 127}, {1.0f, 254}, {-1.0f, 0}, {0.5f, 190}, // 190.5 rounds to even
        {-0.5f, 64}, {1.0f / 127, 128}, {1.01f, 255}, {16.0f, 255}, {-16.0f, 0},
    };
    for (auto [out, byte] : cases)
        EXPECT_EQ(engine_sample_byte(out), byte) << out;
}

// ---------------------------------------------------------------------------
// What the listener hears: rate, volume and pan
// ---------------------------------------------------------------------------

struct hearing_case {
    const char* what;
    engine_sound_source bike;
    engine_sound_listener camera;
    float volume, factor;
    engine_voice_settings expected;
};

constexpr float c = 1140.63f;

engine_sound_listener camera_at(float x, float y, float z, float vx = 0, float vy = 0, float vz = 0)
{
    return {{x, y, z}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {vx, vy, vz}};
}

TEST(EngineHearing, RateVolumeAndPan)
{
    const engine_sound_source still = {5000, 0, {0, 0, 0}, {0, 0, 0}};
    // The camera turned a quarter about y: its right axis points along -z.
    engine_sound_listener turned = camera_at(0, 0, 10);
    turned.rotation[0][0] = 0;
    turned.rotation[2][0] = -1;
    turned.rotation[0][2] = 1;
    turned.rotation[2][2] = 0;
    const hearing_case cases[] = {
        {"at the bike", still, camera_at(0, 0, 0.01f), 1, 1, {44100, 32767, 0}},
        {"within a foot", still, camera_at(0, 0.9f, 0), 1, 1, {44100, 32767, 0}},
        {"49 ft away", still, camera_at(0, 0, 49), 1, 1, {44100, 16383, 0}},
        {"97 ft away", still, camera_at(0, 97, 0), 1, 1, {44100, 10922, 0}},
        {"half volume", still, camera_at(0, 0, 49), 0.5f, 1, {44100, 8191, 0}},
        {"old demo without records", still, camera_at(0, 0, 1), 1, 0, {44100, 0, 0}},
        {"bike to the camera's right", still, camera_at(-49, 0, 0), 1, 1, {44100, 16383, 32767}},
        {"bike to the camera's left", still, camera_at(49, 0, 0), 1, 1, {44100, 16383, -32767}},
        {"bike ahead", still, camera_at(0, 0, 49), 1, 1, {44100, 16383, 0}},
        {"turned camera, bike ahead", still, turned, 1, 1, {44100, 27593, 32767}},
        {"bike coming at half the speed of sound", {5000, 0, {0, 0, 0}, {0, 0, c / 2}}, camera_at(0, 0, 10), 1, 1,
            {88200, 27593, 0}},
        {"bike leaving at half the speed of sound", {5000, 0, {0, 0, 0}, {0, 0, -c / 2}}, camera_at(0, 0, 10), 1, 1,
            {29400, 27593, 0}},
        {"listener closing in", still, camera_at(0, 0, 10, 0, 0, -c / 2), 1, 1, {66150, 27593, 0}},
        {"bike near the speed of sound", {5000, 0, {0, 0, 0}, {0, 0, 0.9f * c}}, camera_at(0, 0, 10), 1, 1,
            {5512, 27593, 0}},
        {"bike coming at three quarters of it", {5000, 0, {0, 0, 0}, {0, 0, 0.75f * c}}, camera_at(0, 0, 10), 1, 1,
            {176400, 27593, 0}},
        {"listener outrunning the sound", still, camera_at(0, 0, 10, 0, 0, 10 * c), 1, 1, {100, 27593, 0}},
        {"loud volume is held", still, camera_at(0, 0, 0), 4, 1, {44100, 32767, 0}},
    };
    for (const hearing_case& h : cases) {
        SCOPED_TRACE(h.what);
        engine_voice_settings got = engine_voice_settings_for(&h.bike, &h.camera, h.volume, h.factor);
        EXPECT_EQ(got.rate, h.expected.rate);
        EXPECT_EQ(got.volume, h.expected.volume);
        EXPECT_EQ(got.pan, h.expected.pan);
    }
}

// ---------------------------------------------------------------------------
// Through a voice: 0.1 s ahead of the play position
// ---------------------------------------------------------------------------

class EngineVoice : public EngineSoundTest {
protected:
    void SetUp() override
    {
        EngineSoundTest::SetUp();
        game_audio = tovl_audio_open_readback(nullptr, 88320, 690);
        ASSERT_NE(game_audio, nullptr);
    }
    void TearDown() override
    {
        free_engine_sound(&sound);
        tovl_audio_close(game_audio);
        game_audio = nullptr;
        EngineSoundTest::TearDown();
    }
    static engine_sound sound;
};
engine_sound EngineVoice::sound;

TEST_F(EngineVoice, WritesATenthOfASecondAheadOfPlayback)
{
    load_engine_sound(&sound, "450f", nullptr, nullptr);
    ASSERT_NE(sound.voice, nullptr);
    engine_sound_source bike = {4000, 1.0f, {0, 0, 0}, {0, 0, 0}};
    engine_sound_listener camera = camera_at(0, 0, 0);

    // The voice has not played yet: from 11025 on, at most 0.2 s a frame.
    EXPECT_EQ(tovl_sound_get_position(sound.voice), 0);
    synthesize_engine_sound(&sound, &bike, &camera, 1.0f);
    EXPECT_EQ(sound.write_position, 11025 + 8820);

    // Frames of about 1/60 s: within a few frames the written part settles
    // 4410 samples ahead of the play position and stays there.
    int audible = 0;
    for (int frame = 0; frame < 40; frame++) {
        for (int block = 0; block < 2; block++) {
            const uint8_t* mixed = tovl_audio_readback(game_audio);
            ASSERT_NE(mixed, nullptr);
            for (int i = 0; i < 690 * 2; i++)
                audible += mixed[i] != 128;
        }
        int play = tovl_sound_get_position(sound.voice);
        int before = sound.write_position;
        synthesize_engine_sound(&sound, &bike, &camera, 1.0f);
        int written = (sound.write_position - before) & 32767;
        EXPECT_LE(written, 8820);
        if (frame >= 6) {
            EXPECT_EQ(sound.write_position, (play + 4410) & 32767) << "frame " << frame;
            // Two blocks of 690 frames at 88320 Hz, played at 44100.
            EXPECT_NEAR(written, 2 * 690 * 44100.0 / 88320, 2.0) << "frame " << frame;
        }
    }
    EXPECT_GT(audible, 10000);

    // A long stall: the next frame still writes no more than 0.2 s.
    for (int block = 0; block < 60; block++)
        tovl_audio_readback(game_audio);
    int before = sound.write_position;
    synthesize_engine_sound(&sound, &bike, &camera, 1.0f);
    EXPECT_EQ((sound.write_position - before) & 32767, 8820);
}

// The rate, volume and pan reach the voice: heard through the mixer, a bike
// to the listener's right plays on the right channel only, and a muted one
// not at all.
TEST_F(EngineVoice, TheListenerHearsTheVoiceWhereTheBikeIs)
{
    load_engine_sound(&sound, "250", nullptr, nullptr);
    engine_sound_source bike = {7000, 3.0f, {10, 0, 0}, {0, 0, 0}};
    engine_sound_listener camera = camera_at(9, 0, 0);
    auto listen = [&](float volume, int* left, int* right) {
        *left = *right = 0;
        for (int frame = 0; frame < 30; frame++) {
            synthesize_engine_sound(&sound, &bike, &camera, volume);
            for (int block = 0; block < 2; block++) {
                const uint8_t* mixed = tovl_audio_readback(game_audio);
                if (frame < 10)
                    continue; // level changes wait for a zero crossing
                for (int i = 0; i < 690; i++) {
                    *left += std::abs(mixed[2 * i] - 128);
                    *right += std::abs(mixed[2 * i + 1] - 128);
                }
            }
        }
    };
    int left, right;
    listen(1.0f, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 20000);
    listen(0.0f, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
}

// The Doppler rate reaches the voice: a bike coming at half the speed of
// sound plays twice as fast, so twice as many samples are written a frame.
TEST_F(EngineVoice, AnApproachingBikePlaysFaster)
{
    load_engine_sound(&sound, "450f", nullptr, nullptr);
    engine_sound_source bike = {5000, 1.0f, {0, 0, 0}, {0, 0, 1140.63f / 2}};
    engine_sound_listener camera = camera_at(0, 0, 30);
    int written = 0;
    for (int frame = 0; frame < 20; frame++) {
        tovl_audio_readback(game_audio);
        tovl_audio_readback(game_audio);
        int before = sound.write_position;
        synthesize_engine_sound(&sound, &bike, &camera, 1.0f);
        written = (sound.write_position - before) & 32767;
    }
    EXPECT_NEAR(written, 2 * 690 * 88200.0 / 88320, 2.0);
}

TEST_F(EngineVoice, NoVoiceWithoutAudio)
{
    tovl_audio_close(game_audio);
    game_audio = nullptr;
    load_engine_sound(&sound, "450f", nullptr, nullptr);
    EXPECT_EQ(sound.voice, nullptr);
    engine_sound_source bike = {4000, 1.0f, {0, 0, 0}, {0, 0, 0}};
    engine_sound_listener camera = camera_at(0, 0, 0);
    synthesize_engine_sound(&sound, &bike, &camera, 1.0f);
    EXPECT_EQ(sound.write_position, 11025);
    game_audio = tovl_audio_open_readback(nullptr, 88320, 690);
}

TEST_F(EngineVoice, ReloadingFreesTheOldVoice)
{
    load_engine_sound(&sound, "125", nullptr, nullptr);
    tovl_sound* first = sound.voice;
    ASSERT_NE(first, nullptr);
    load_engine_sound(&sound, "125", nullptr, nullptr);
    EXPECT_NE(sound.voice, nullptr);
    free_engine_sound(&sound);
    EXPECT_EQ(sound.voice, nullptr);
    free_engine_sound(&sound); // twice is harmless
}

// ---------------------------------------------------------------------------
// The engines rise in pitch with their speed
// ---------------------------------------------------------------------------

// The period (samples) of a signal by its normalised autocorrelation over
// lags min_lag..max_lag: the shortest lag whose peak comes within 85% of the
// best one.
int period_of(const std::vector<float>& x, int min_lag, int max_lag)
{
    const int window = 8192;
    if (int(x.size()) < window + max_lag + 2)
        return 0;
    double xx = 0;
    for (int i = 0; i < window; i++)
        xx += double(x[size_t(i)]) * x[size_t(i)];
    std::vector<double> r(size_t(max_lag + 2), 0.0);
    double yy = 0;
    for (int i = min_lag - 1; i < min_lag - 1 + window; i++)
        yy += double(x[size_t(i)]) * x[size_t(i)];
    for (int lag = min_lag - 1; lag <= max_lag + 1; lag++) {
        double xy = 0;
        for (int i = 0; i < window; i++)
            xy += double(x[size_t(i)]) * x[size_t(i + lag)];
        r[size_t(lag)] = xy / std::sqrt(xx * yy + 1e-30);
        yy += double(x[size_t(lag + window)]) * x[size_t(lag + window)] - double(x[size_t(lag)]) * x[size_t(lag)];
    }
    double best = 0;
    for (int lag = min_lag; lag <= max_lag; lag++)
        best = std::max(best, r[size_t(lag)]);
    for (int lag = min_lag; lag <= max_lag; lag++)
        if (r[size_t(lag)] >= 0.85 * best && r[size_t(lag)] >= r[size_t(lag - 1)] && r[size_t(lag)] >= r[size_t(lag + 1)])
            return lag;
    return 0;
}

// The bytes the voice would get over half a second at a steady engine speed,
// after the start has settled, as -1..1 values.
std::vector<float> steady_sound(const char* bike_class, float rpm, float torque)
{
    auto s = new_record();
    load_engine_sound(s.get(), bike_class, nullptr, nullptr);
    s->previous_rpm = rpm;
    for (int i = 0; i < 4; i++)
        engine_sound_mix(s.get(), rpm, torque, 4410);
    std::vector<float> out;
    for (int i = 0; i < 5; i++) {
        engine_sound_mix(s.get(), rpm, torque, 4410);
        for (int k = 0; k < 4410; k++)
            out.push_back((engine_sample_byte(s->ring[(s->write_position - 4410 + k) & 32767]) - 127) / 127.0f);
    }
    return out;
}

class EngineHearingPitch : public EngineSoundTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EngineHearingPitch, FundamentalFollowsEngineSpeed)
{
    // The built-in table (a class without a description) and the shipped ones.
    const char* bike_class = GetParam();
    float firings = (bike_class[strlen(bike_class) - 1] == 'f') ? 0.5f : 1.0f;
    double last_frequency = 0;
    for (float rpm : {3000.0f, 6000.0f, 9000.0f}) {
        for (float torque : {-5.0f, 5.0f}) {
            SCOPED_TRACE(std::string(bike_class) + " at " + std::to_string(int(rpm)) + " rpm, torque " +
                std::to_string(int(torque)));
            std::vector<float> x = steady_sound(bike_class, rpm, torque);
            double expected = 44100.0 * 60.0 / (rpm * firings);
            // Lags from below half the firing period to past twice it, so a
            // strong harmonic or a skipped firing would be found instead.
            int lag = period_of(x, int(expected * 0.4), int(expected * 2.6));
            ASSERT_GT(lag, 0);
            EXPECT_NEAR(lag, expected, expected * 0.05);
            if (torque > 0) {
                EXPECT_GT(44100.0 / lag, last_frequency * 1.3);
                last_frequency = 44100.0 / lag;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, EngineHearingPitch, ::testing::Values("300f", "300", "450f", "250f", "250", "125", "50"));

} // namespace

namespace {

using namespace sound_test;

struct sound_measure {
    double rms;
    double crossings_per_second; // of the mean-removed signal
};

sound_measure measure(const std::vector<float>& x)
{
    double mean = 0;
    for (float v : x)
        mean += v;
    mean /= double(x.size());
    double energy = 0;
    int crossings = 0;
    for (size_t i = 0; i < x.size(); i++) {
        energy += (x[i] - mean) * (x[i] - mean);
        if (i && (x[i - 1] - mean < 0) != (x[i] - mean < 0))
            crossings++;
    }
    return {std::sqrt(energy / double(x.size())), crossings * 44100.0 / double(x.size())};
}

// The shipped engines as a rider hears them: the throttle makes an engine
// louder, and a two-stroke's buzz is brighter than a four-stroke's thump.
TEST_F(EngineSoundTest, ShippedEnginesSoundTheirClass)
{
    std::map<std::string, sound_measure> idle, load;
    for (const char* bike_class : {"450f", "250f", "250", "125", "50"}) {
        SCOPED_TRACE(bike_class);
        idle[bike_class] = measure(steady_sound(bike_class, 6000, -5));
        load[bike_class] = measure(steady_sound(bike_class, 6000, 5));
        EXPECT_GT(load[bike_class].rms, idle[bike_class].rms * 1.2);
        EXPECT_GT(load[bike_class].rms, 0.08); // clearly audible, not a whisper
        EXPECT_LT(load[bike_class].rms, 0.6);  // and not clipped into a square
    }
    for (const char* two : {"250", "125", "50"})
        for (const char* four : {"450f", "250f"})
            EXPECT_GT(load[two].crossings_per_second, load[four].crossings_per_second * 1.3) << two << " / " << four;
}

} // namespace
