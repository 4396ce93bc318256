// The OpenAL ("dsnd") driver: the attenuation arithmetic, and sounds played
// on OpenAL's null output.

#include "platform/audio_local.h"
#include "platform/platform.h"
#include "audio_test_util.h"

#include <AL/al.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

TEST(OpenalAttenuation, TableInHundredthsOfADecibel)
{
    struct {
        int linear, attenuation;
    } cases[] = {
        {-1, -10000},  {0, -10000},   {32, -6020},     {16384, -602}, {32736, 0},
        {32767, 0},    {40000, 0},    {16383, -603},   {8192, -1204}, {-40000, -10000},
        {48, -5719},   // between entries 1 and 2: -6020 + ((-5418 + 6020) * 16 >> 5)
    };
    for (const auto& c : cases)
        EXPECT_EQ(dsnd_attenuation(c.linear), c.attenuation) << c.linear;
    // Never louder as the volume rises.
    for (int v = 1; v <= 32767; v++)
        ASSERT_GE(dsnd_attenuation(v), dsnd_attenuation(v - 1)) << v;
}

TEST(OpenalAttenuation, VolumeAndPan)
{
    struct {
        int volume, pan, buffer_volume, buffer_pan;
    } cases[] = {
        {32767, 0, -603, 0},      {32767, 32767, 0, 10000}, {32767, 16384, -250, 603},
        {16384, 0, -1204, 0},     {0, 0, -10000, 0},        {0, 32767, -10000, 10000},
        {0, -20000, -10000, -819}, {-100, 0, -10000, 0},   {32767, -32767, 0, -10000},
        {50000, 0, -235, 0}, {70000, 0, 0, 0},  // no clamping: the scaled volume decides
    };
    for (const auto& c : cases) {
        int volume = 1, pan = 1;
        dsnd_volume_pan(c.volume, c.pan, &volume, &pan);
        EXPECT_EQ(volume, c.buffer_volume) << c.volume << "/" << c.pan;
        EXPECT_EQ(pan, c.buffer_pan) << c.volume << "/" << c.pan;
    }
}

// The source gain is the louder channel's; the shares give each channel the
// attenuation the buffer volume and pan ask for.
TEST(OpenalAttenuation, GainAndSharesReproduceTheChannels)
{
    struct {
        int buffer_volume, buffer_pan;
    } cases[] = {{-603, 0}, {0, 10000}, {-250, 603}, {-1204, 0}, {0, -10000}, {-300, -2500}, {0, 0}};
    for (const auto& c : cases) {
        dsnd_gain g = dsnd_openal_gain(c.buffer_volume, c.buffer_pan);
        int left_db = c.buffer_volume + (c.buffer_pan > 0 ? -c.buffer_pan : 0);
        int right_db = c.buffer_volume + (c.buffer_pan < 0 ? c.buffer_pan : 0);
        double want_left = left_db <= -10000 ? 0 : std::pow(10.0, left_db / 2000.0);
        double want_right = right_db <= -10000 ? 0 : std::pow(10.0, right_db / 2000.0);
        EXPECT_NEAR(g.gain * g.left_share, want_left, 1e-6) << c.buffer_volume << "/" << c.buffer_pan;
        EXPECT_NEAR(g.gain * g.right_share, want_right, 1e-6) << c.buffer_volume << "/" << c.buffer_pan;
        EXPECT_LE(g.left_share, 1.0f);
        EXPECT_LE(g.right_share, 1.0f);
    }
    // Centre at full volume: -6.03 dB, about half, on each channel.
    dsnd_gain g = dsnd_openal_gain(-603, 0);
    EXPECT_NEAR(g.gain, 0.499459, 1e-5);
    EXPECT_EQ(g.left_share, 1.0f);
    EXPECT_EQ(g.right_share, 1.0f);
    // Silence is no gain at all.
    EXPECT_EQ(dsnd_openal_gain(-10000, 0).gain, 0.0f);
    EXPECT_EQ(dsnd_openal_gain(-10000, 10000).gain, 0.0f);
}

class OpenalDriver : public ::testing::Test {
protected:
    tovl_audio* audio = nullptr;
    void SetUp() override
    {
        setenv("ALSOFT_DRIVERS", "null", 1);
        unsetenv("TOVL_OPTIONS");
        audio = tovl_audio_open(nullptr);
        ASSERT_NE(audio, nullptr) << "OpenAL's null output did not open";
        ASSERT_EQ(audio_current_driver(), &dsnd_driver);
    }
    void TearDown() override
    {
        if (audio)
            tovl_audio_close(audio);
        EXPECT_EQ(audio_current_driver(), nullptr);
    }
};

TEST_F(OpenalDriver, ChosenFirstAndNamedDsnd)
{
    EXPECT_STREQ(audio_current_driver()->name, "dsnd");
    EXPECT_EQ(tovl_audio_open(nullptr), nullptr);
    EXPECT_EQ(tovl_audio_update(audio), 1);
    EXPECT_EQ(tovl_audio_readback(audio), nullptr);
    EXPECT_EQ(tovl_audio_open_readback(nullptr, 88320, 690), nullptr);
}

// A looping sound on the null output: its position moves on, wraps, and a
// write into it while it plays is accepted.
TEST_F(OpenalDriver, PositionsAdvanceWhilePlaying)
{
    std::vector<uint8_t> data(22050, 128);
    tovl_sound* sound = tovl_sound_create(audio, int(data.size()), data.data(), 0);
    ASSERT_NE(sound, nullptr);
    tovl_sound_set_loop(sound, 1);
    EXPECT_EQ(tovl_sound_get_position(sound), 0);
    ASSERT_NE(tovl_sound_play(sound), 0);

    int64_t deadline = tovl_clock_us() + 2000000;
    int first = 0;
    while ((first = tovl_sound_get_position(sound)) == 0 && tovl_clock_us() < deadline)
        tovl_sleep(0, 5000);
    EXPECT_GT(first, 0);
    // The output pulls in blocks; wait for the next one rather than a fixed
    // time, so a busy machine does not make the position look stuck.
    deadline = tovl_clock_us() + 2000000;
    int second = first;
    while ((second = tovl_sound_get_position(sound)) == first && tovl_clock_us() < deadline)
        tovl_sleep(0, 5000);
    EXPECT_NE(second, first);
    EXPECT_GE(second, 0);
    EXPECT_LT(second, 22050);

    std::vector<uint8_t> fresh(4410, 200);
    EXPECT_EQ(tovl_sound_write(sound, 4410, fresh.data(), second + 2205), 1);
    EXPECT_EQ(tovl_sound_write(sound, 40000, std::vector<uint8_t>(40000, 90).data(), 5), 1);
    EXPECT_EQ(tovl_sound_write(sound, -1, fresh.data(), 0), 0);
    EXPECT_EQ(tovl_sound_write(sound, 1, fresh.data(), -1), 0);

    // Stopped, it stays where it was.
    EXPECT_NE(tovl_sound_stop(sound), 0);
    int stopped = tovl_sound_get_position(sound);
    tovl_sleep(0, 50000);
    EXPECT_EQ(tovl_sound_get_position(sound), stopped);
    tovl_sound_free(sound);
}

TEST_F(OpenalDriver, RateControlOnlyForSoundsMadeWithoutRate)
{
    std::vector<uint8_t> data(1000, 128);
    tovl_sound* free_rate = tovl_sound_create(audio, 1000, data.data(), 0);
    tovl_sound* fixed_rate = tovl_sound_create(audio, 1000, data.data(), 11025);
    ASSERT_NE(free_rate, nullptr);
    ASSERT_NE(fixed_rate, nullptr);
    EXPECT_NE(tovl_sound_set_rate(free_rate, 44100), 0);
    EXPECT_FLOAT_EQ(dsnd_sound_inspect(free_rate).pitch, 2.0f);
    EXPECT_NE(tovl_sound_set_rate(free_rate, 11025), 0);
    EXPECT_FLOAT_EQ(dsnd_sound_inspect(free_rate).pitch, 0.5f);
    EXPECT_EQ(tovl_sound_set_rate(free_rate, 0), 0);
    EXPECT_EQ(tovl_sound_set_rate(fixed_rate, 22050), 0);
    EXPECT_FLOAT_EQ(dsnd_sound_inspect(fixed_rate).pitch, 1.0f);
    EXPECT_EQ(dsnd_sound_inspect(fixed_rate).buffer_rate, 11025);
    EXPECT_EQ(dsnd_sound_inspect(free_rate).buffer_rate, 22050);
    tovl_sound_free(free_rate);
    tovl_sound_free(fixed_rate);
}

// Volume and pan reach the source as the attenuation table gives them.
TEST_F(OpenalDriver, GainsFollowTheTable)
{
    std::vector<uint8_t> data(1000, 128);
    tovl_sound* sound = tovl_sound_create(audio, 1000, data.data(), 0);
    ASSERT_NE(sound, nullptr);
    // Made unattenuated and centred.
    dsnd_sound_view view = dsnd_sound_inspect(sound);
    EXPECT_EQ(view.volume, 32767);
    EXPECT_EQ(view.pan, 0);
    EXPECT_FLOAT_EQ(view.gain, 1.0f);
    EXPECT_FLOAT_EQ(view.left_share, 1.0f);
    EXPECT_FLOAT_EQ(view.right_share, 1.0f);

    struct {
        int volume, pan;
        int stored_pan, buffer_volume, buffer_pan;
    } cases[] = {
        {32767, 0, 0, -603, 0},
        {32767, 32767, 32767, 0, 10000},
        {32767, 16384, 16384, -250, 603},
        {16384, 0, 0, -1204, 0},
        {0, 5000, 5000, -10000, 0},
        {-50, 0, 0, -10000, 0},
        {32767, -40000, -32767, 0, -10000},
    };
    for (const auto& c : cases) {
        EXPECT_NE(tovl_sound_set_volume(sound, c.volume), 0);
        EXPECT_NE(tovl_sound_set_pan(sound, c.pan), 0);
        view = dsnd_sound_inspect(sound);
        EXPECT_EQ(view.volume, c.volume);
        EXPECT_EQ(view.pan, c.stored_pan);
        EXPECT_EQ(view.buffer_volume, c.buffer_volume) << c.volume << "/" << c.pan;
        if (c.volume > 0) {
            EXPECT_EQ(view.buffer_pan, c.buffer_pan) << c.volume << "/" << c.pan;
        }
        dsnd_gain g = dsnd_openal_gain(view.buffer_volume, view.buffer_pan);
        EXPECT_FLOAT_EQ(view.gain, g.gain);
        EXPECT_FLOAT_EQ(view.left_share, g.left_share);
        EXPECT_FLOAT_EQ(view.right_share, g.right_share);
    }
    // Full right: full gain, nothing on the left.
    tovl_sound_set_volume(sound, 32767);
    tovl_sound_set_pan(sound, 32767);
    view = dsnd_sound_inspect(sound);
    EXPECT_FLOAT_EQ(view.gain, 1.0f);
    EXPECT_FLOAT_EQ(view.left_share, 0.0f);
    EXPECT_FLOAT_EQ(view.right_share, 1.0f);
    // Volume 0 is silent whatever the pan.
    tovl_sound_set_volume(sound, 0);
    EXPECT_EQ(dsnd_sound_inspect(sound).gain, 0.0f);
    tovl_sound_free(sound);
}

// A duplicate plays the same data from its own source, and keeps it after
// the original is freed.
TEST_F(OpenalDriver, DuplicateSharesTheData)
{
    std::vector<uint8_t> data(4000, 128);
    tovl_sound* sound = tovl_sound_create(audio, 4000, data.data(), 0);
    ASSERT_NE(sound, nullptr);
    tovl_sound_set_loop(sound, 1);
    tovl_sound_set_volume(sound, 16384);
    tovl_sound* copy = tovl_sound_duplicate(sound);
    ASSERT_NE(copy, nullptr);
    dsnd_sound_view a = dsnd_sound_inspect(sound);
    dsnd_sound_view b = dsnd_sound_inspect(copy);
    EXPECT_NE(a.source, b.source);
    EXPECT_NEAR(b.gain, a.gain, 1e-6);
    EXPECT_EQ(b.volume, 0);
    EXPECT_EQ(b.playing, 0);
    tovl_sound_free(sound);
    EXPECT_NE(tovl_sound_play(copy), 0);
    EXPECT_EQ(dsnd_sound_inspect(copy).queued, 3);
    EXPECT_EQ(tovl_sound_write(copy, 100, data.data(), 3950), 1);
    tovl_sound_free(copy);
}

// A sound that does not loop plays out and stops; a looping one keeps going
// past its end.
TEST_F(OpenalDriver, SoundsEndOrLoop)
{
    std::vector<uint8_t> data(2205, 128);  // 0.1 s at 22050 Hz
    tovl_sound* once = tovl_sound_create(audio, 2205, data.data(), 0);
    tovl_sound* loop = tovl_sound_create(audio, 2205, data.data(), 0);
    ASSERT_NE(once, nullptr);
    ASSERT_NE(loop, nullptr);
    tovl_sound_set_loop(loop, 1);
    tovl_sound_play(once);
    tovl_sound_play(loop);
    int64_t deadline = tovl_clock_us() + 3000000;
    int wrapped = 0;
    int last = 0;
    while (tovl_clock_us() < deadline && (dsnd_sound_inspect(once).playing || wrapped < 2)) {
        tovl_audio_update(audio);
        int position = tovl_sound_get_position(loop);
        if (position < last)
            wrapped++;
        last = position;
        tovl_sleep(0, 5000);
    }
    EXPECT_EQ(dsnd_sound_inspect(once).playing, 0);
    EXPECT_EQ(tovl_sound_get_position(once), 0);
    EXPECT_GE(wrapped, 2);
    EXPECT_EQ(dsnd_sound_inspect(loop).playing, 1);
    tovl_sound_free(once);
    tovl_sound_free(loop);
}

TEST(OpenalDriverChoice, DsndOffFallsToWaveout)
{
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TOVL_OPTIONS", "[dsnd:off]", 1);
    tovl_audio* audio = tovl_audio_open(nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_STREQ(audio_current_driver()->name, "waveout");
    tovl_audio_close(audio);
}

// What OpenAL really outputs, rendered on a loopback device: each channel's
// level is the byte's amplitude at that channel's attenuation.
class OpenalLoopback : public ::testing::Test {
protected:
    tovl_audio* audio = nullptr;
    void SetUp() override
    {
        audio = dsnd_open_loopback(44100);
        ASSERT_NE(audio, nullptr) << "OpenAL has no loopback device";
    }
    void TearDown() override
    {
        if (audio)
            dsnd_driver.close(audio);
    }
    // Renders frames and returns the last frame's left and right.
    std::pair<float, float> render(int frames)
    {
        std::vector<float> out(size_t(2 * frames));
        dsnd_render(audio, out.data(), frames);
        return {out[out.size() - 2], out[out.size() - 1]};
    }
};

TEST_F(OpenalLoopback, ChannelsHeardAtTheirAttenuation)
{
    // A constant byte of 228: 100/128 of full scale.
    std::vector<uint8_t> data(22050, 228);
    tovl_sound* sound = dsnd_driver.sound_create(audio, int(data.size()), data.data(), 0);
    ASSERT_NE(sound, nullptr);
    dsnd_driver.sound_set_loop(sound, 1);
    struct {
        int volume, pan;
        double left_db, right_db;  // hundredths of a decibel; -10000 silent
    } cases[] = {
        {32767, 0, -603, -603},
        {32767, 32767, -10000, 0},
        {32767, -32767, 0, -10000},
        {32767, 16384, -853, -250},
        {16384, 0, -1204, -1204},
        {8000, -8000, -1637, -1881},  // volume -1637, pan -244 on the right
        {0, 0, -10000, -10000},
    };
    for (const auto& c : cases) {
        dsnd_driver.sound_set_volume(sound, c.volume);
        dsnd_driver.sound_set_pan(sound, c.pan);
        dsnd_driver.sound_play(sound);  // new chunks, taken at the new shares
        // Within the three queued chunks (1536 bytes, 3072 frames).
        auto [left, right] = render(2048);
        double amplitude = 100.0 / 128.0;
        double want_left = c.left_db <= -10000 ? 0 : amplitude * std::pow(10.0, c.left_db / 2000.0);
        double want_right = c.right_db <= -10000 ? 0 : amplitude * std::pow(10.0, c.right_db / 2000.0);
        EXPECT_NEAR(left, want_left, 2e-3) << c.volume << "/" << c.pan;
        EXPECT_NEAR(right, want_right, 2e-3) << c.volume << "/" << c.pan;
        dsnd_driver.update(audio);
    }
    dsnd_driver.sound_free(sound);
}

// Rendering moves the play position exactly: 22050 Hz data at 44100 Hz
// output advances one byte per two frames; at rate 44100 one per frame.
TEST_F(OpenalLoopback, PositionFollowsTheRenderedFrames)
{
    std::vector<uint8_t> data(3000, 128);
    tovl_sound* sound = dsnd_driver.sound_create(audio, int(data.size()), data.data(), 0);
    ASSERT_NE(sound, nullptr);
    dsnd_driver.sound_set_loop(sound, 1);
    dsnd_driver.sound_play(sound);
    int total = 0;
    int expected = 0;
    for (int step = 0; step < 12; step++) {
        render(500);
        total += 500;
        expected = (total / 2) % 3000;
        dsnd_driver.update(audio);
        EXPECT_NEAR(dsnd_driver.sound_get_position(sound), expected, 2) << total;
    }
    // Past its end the loop wraps: 6000 frames are 3000 bytes, once round.
    EXPECT_LT(dsnd_driver.sound_get_position(sound), 100);

    EXPECT_NE(dsnd_driver.sound_set_rate(sound, 44100), 0);
    int before = dsnd_driver.sound_get_position(sound);
    render(1000);
    dsnd_driver.update(audio);
    EXPECT_NEAR(dsnd_driver.sound_get_position(sound), (before + 1000) % 3000, 2);
    dsnd_driver.sound_free(sound);
}

// A write lands in the output once its chunk is queued: the game's way of
// keeping 4410 bytes written ahead, at 30 frames a second and twice the
// buffer rate, is heard without a gap of stale data.
TEST_F(OpenalLoopback, WritesAheadOfThePositionAreHeard)
{
    std::vector<uint8_t> data(32768, 128);
    tovl_sound* sound = dsnd_driver.sound_create(audio, int(data.size()), data.data(), 0);
    ASSERT_NE(sound, nullptr);
    dsnd_driver.sound_set_loop(sound, 1);
    dsnd_driver.sound_set_volume(sound, 32767);
    ASSERT_NE(dsnd_driver.sound_set_rate(sound, 44100), 0);
    dsnd_driver.sound_play(sound);
    std::vector<uint8_t> loud(8820, 228);
    int written_to = 0;
    float quietest = 1.0f;
    const double heard = 100.0 / 128.0 * std::pow(10.0, -603 / 2000.0);
    for (int frame = 0; frame < 60; frame++) {
        int position = dsnd_driver.sound_get_position(sound);
        int count = (position + 4410 - written_to + 32768) % 32768;
        if (count > 8820)
            count = 8820;
        if (count > 0) {
            ASSERT_EQ(dsnd_driver.sound_write(sound, count, loud.data(), written_to), 1);
            written_to = (written_to + count) % 32768;
        }
        // 1/30 s of output, in the steps the service thread takes in real
        // time (rendering here runs faster than real time).
        for (int piece = 0; piece < 10; piece++) {
            std::vector<float> out(2 * 147);
            dsnd_render(audio, out.data(), 147);
            if (frame >= 3)
                for (size_t i = 0; i < out.size(); i += 2)
                    quietest = std::min(quietest, out[i]);
            dsnd_driver.update(audio);
        }
    }
    EXPECT_NEAR(quietest, heard, 2e-3);
    dsnd_driver.sound_free(sound);
}

} // namespace
