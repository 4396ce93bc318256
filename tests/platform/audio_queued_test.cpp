// The queued-output driver: our audio thread mixing fragments of 1/64 s into
// SDL's audio queue, under SDL's dummy and disk drivers.

#include "platform/audio_local.h"
#include "platform/platform.h"
#include "audio_test_util.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Waits (up to two seconds) until the thread has queued at least count
// fragments in all. Returns whether it got there.
bool wait_for_fragments(int count)
{
    int64_t deadline = tovl_clock_us() + 2000000;
    while (waveout_fragments_written() < count) {
        if (tovl_clock_us() > deadline)
            return false;
        tovl_sleep(0, 2000);
    }
    return true;
}

// Closes and checks that the thread ended within a second.
void close_promptly(tovl_audio* audio)
{
    int64_t start = tovl_clock_us();
    tovl_audio_close(audio);
    EXPECT_LT(tovl_clock_us() - start, 1000000);
    EXPECT_EQ(audio_current_driver(), nullptr);
}

struct format_case {
    const char* label;
    const char* options;
    int rate;
    int fragment_samples;
    int mixahead;
    const char* channels_line;
    const char* mixahead_line;
    bool refused_rate;
};

class QueuedFormat : public ::testing::TestWithParam<format_case> {};

TEST_P(QueuedFormat, OptionsShapeTheFragmentsAndTheLog)
{
    const format_case& c = GetParam();
    std::string log = audio_test::capture_log();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TOVL_OPTIONS", (std::string("[dsnd:no]") + c.options).c_str(), 1);

    tovl_audio* audio = tovl_audio_open(nullptr);
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio_current_driver(), &waveout_driver);
    EXPECT_STREQ(audio_current_driver()->name, "waveout");
    waveout_format format = waveout_current_format();
    EXPECT_EQ(format.rate, c.rate);
    EXPECT_EQ(format.fragment_samples, c.fragment_samples);
    EXPECT_EQ(format.mixahead, c.mixahead);
    EXPECT_EQ(tovl_audio_update(audio), 1);
    EXPECT_EQ(tovl_audio_readback(audio), nullptr);

    // The thread keeps going past its first mixahead fragments: the device
    // takes them.
    EXPECT_TRUE(wait_for_fragments(c.mixahead + 4));
    close_promptly(audio);

    auto lines = audio_test::log_lines(log);
    const std::string in_order[] = {
        "Opening waveOut audio...",
        "Waveout rate: " + std::to_string(c.rate),
        c.channels_line,
        c.mixahead_line,
        "Audio opened!",
        "Closing audio",
        "Audio thread end",
    };
    int previous = -1;
    for (const std::string& wanted : in_order) {
        int at = audio_test::line_index(lines, wanted);
        EXPECT_GT(at, previous) << wanted;
        previous = at;
    }
    EXPECT_TRUE(audio_test::has_line(lines, "Audio thread begin"));
    int found = -1;
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].rfind("Found a ", 0) == 0)
            found = int(i);
    EXPECT_GT(found, audio_test::line_index(lines, "Opening waveOut audio..."));
    EXPECT_EQ(audio_test::has_line(lines, "unrecognized setting for sound-rate"), c.refused_rate);
    EXPECT_FALSE(audio_test::has_line(lines, "Audio thread: Write error"));
}

INSTANTIATE_TEST_SUITE_P(
    Options, QueuedFormat,
    ::testing::Values(
        format_case{"Defaults", "", 22050, 344, 8, "Waveout channels: 16", "Waveout mixahead: 125", false},
        format_case{"MixaheadRaisedToOne", "[sound-mixahead:10]", 22050, 344, 1, "Waveout channels: 16", "Waveout mixahead: 15", false},
        format_case{"MixaheadLoweredTo32", "[sound-mixahead:1000]", 22050, 344, 32, "Waveout channels: 16", "Waveout mixahead: 500", false},
        format_case{"Rate44100", "[sound-rate:44100]", 44100, 689, 8, "Waveout channels: 16", "Waveout mixahead: 125", false},
        format_case{"RateTooLow", "[sound-rate:1000]", 22050, 344, 8, "Waveout channels: 16", "Waveout mixahead: 125", true},
        format_case{"RateTooHigh", "[sound-rate:500000]", 22050, 344, 8, "Waveout channels: 16", "Waveout mixahead: 125", true},
        format_case{"RateNegative", "[sound-rate:-5]", 22050, 344, 8, "Waveout channels: 16", "Waveout mixahead: 125", true},
        format_case{"Channels40", "[sound-channels:40]", 22050, 344, 8, "Waveout channels: 40", "Waveout mixahead: 125", false}),
    [](const ::testing::TestParamInfo<format_case>& info) { return std::string(info.param.label); });

// Under the disk driver the device's file holds exactly what was queued:
// whole fragments (or whole fragments of silence while the queue was empty),
// and a sound started while running begins on a fragment boundary.
class QueuedDisk : public ::testing::TestWithParam<int> {};

TEST_P(QueuedDisk, FileHoldsWholeFragments)
{
    int rate = GetParam();
    std::string dir = test_support::temp_dir();
    std::string file = dir + "/out.raw";
    audio_test::capture_log();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("TOVL_OPTIONS", ("[dsnd:no][sound-mixahead:250][sound-rate:" + std::to_string(rate) + "]").c_str(), 1);

    tovl_audio* audio = tovl_audio_open(nullptr);
    ASSERT_NE(audio, nullptr);
    waveout_format format = waveout_current_format();
    ASSERT_EQ(format.fragment_samples, rate / 64);
    int fragment_bytes = format.fragment_samples * format.channels;

    std::vector<uint8_t> wave(64);
    for (size_t i = 0; i < wave.size(); i++)
        wave[i] = i % 2 ? 0 : 255;
    tovl_sound* sound = tovl_sound_create(audio, int(wave.size()), wave.data(), 0);
    ASSERT_NE(sound, nullptr);
    tovl_sound_set_loop(sound, 1);
    ASSERT_TRUE(wait_for_fragments(format.mixahead + 3));
    int before = waveout_fragments_written();
    tovl_sound_play(sound);
    ASSERT_TRUE(wait_for_fragments(before + format.mixahead + 6));
    tovl_sound_free(sound);
    close_promptly(audio);

    std::string raw = test_support::read_file(file);
    ASSERT_GT(raw.size(), size_t(fragment_bytes) * size_t(format.mixahead + 6));
    EXPECT_EQ(raw.size() % size_t(fragment_bytes), 0u);
    size_t first = raw.find_first_not_of(char(128));
    ASSERT_NE(first, std::string::npos);
    // The start holds one sample (the first byte's half-wave), then the
    // wave plays from its first byte.
    EXPECT_EQ((first - size_t(format.channels)) % size_t(fragment_bytes), 0u) << first;
    const int up = 128 + 59, down = 128 - 59;
    for (int frame = 0; frame < 3 * format.fragment_samples; frame++) {
        int expected = frame % 2 ? down : up;
        for (int ch = 0; ch < format.channels; ch++)
            ASSERT_EQ(uint8_t(raw[first + size_t(frame * format.channels + ch)]), expected) << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, QueuedDisk, ::testing::Values(22050, 44100));

TEST(QueuedDriver, OnlyOneDriverAtATime)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TOVL_OPTIONS", "[dsnd:off][waveout:on]", 1);
    tovl_audio* audio = tovl_audio_open(nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(tovl_audio_open(nullptr), nullptr);
    EXPECT_EQ(tovl_audio_open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(audio_current_driver(), &waveout_driver);
    // The first is untouched and still playing.
    int count = waveout_fragments_written();
    EXPECT_TRUE(wait_for_fragments(count + 3));
    close_promptly(audio);

    // Closed, it can be opened again.
    audio = tovl_audio_open(nullptr);
    ASSERT_NE(audio, nullptr);
    close_promptly(audio);
}

TEST(QueuedDriver, BothDriversOffGivesNoAudio)
{
    setenv("TOVL_OPTIONS", "[dsnd:no][waveout:no]", 1);
    EXPECT_EQ(tovl_audio_open(nullptr), nullptr);
    EXPECT_EQ(audio_current_driver(), nullptr);
}

// The main thread changes sounds while the audio thread mixes them; every
// operation takes the audio lock.
TEST(QueuedDriver, SoundOperationsWhileTheThreadMixes)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TOVL_OPTIONS", "[dsnd:no][sound-mixahead:20]", 1);
    tovl_audio* audio = tovl_audio_open(nullptr);
    ASSERT_NE(audio, nullptr);
    std::vector<uint8_t> silence(32768, 128);
    std::vector<uint8_t> fresh(4410, 200);
    tovl_sound* voice = tovl_sound_create(audio, 32768, silence.data(), 0);
    ASSERT_NE(voice, nullptr);
    tovl_sound_set_loop(voice, 1);
    tovl_sound_set_volume(voice, 0);
    EXPECT_NE(tovl_sound_play(voice), 0);
    // At least 0.3 s of operations; on a busy machine go on (up to 3 s)
    // until the mixing thread has moved the position a few times.
    int64_t start = tovl_clock_us();
    int positions = 0;
    int last = -1;
    while (tovl_clock_us() < start + 300000 || (positions <= 3 && tovl_clock_us() < start + 3000000)) {
        int position = tovl_sound_get_position(voice);
        EXPECT_GE(position, 0);
        EXPECT_LT(position, 32768);
        if (position != last)
            positions++;
        last = position;
        EXPECT_EQ(tovl_sound_write(voice, 4410, fresh.data(), position + 4410), 1);
        tovl_sound_set_rate(voice, 44100);
        tovl_sound_set_volume(voice, 20000);
        tovl_sound_set_pan(voice, -5000);
        tovl_sound* copy = tovl_sound_duplicate(voice);
        ASSERT_NE(copy, nullptr);
        tovl_sound_play(copy);
        tovl_sound_free(copy);
        tovl_sleep(0, 5000);
    }
    // The play position moves as the thread mixes.
    EXPECT_GT(positions, 3);
    tovl_sound_free(voice);
    close_promptly(audio);
}

// A device that stops taking sound is cleared after about a second, with
// the time-out line, and the thread goes on.
int timeout_lines(const std::string& log)
{
    int timeouts = 0;
    for (const auto& line : audio_test::log_lines(log))
        if (line.rfind("Audio thread: Timeout on fragment ", 0) == 0)
            timeouts++;
    return timeouts;
}

TEST(QueuedDriver, StalledDeviceTimesOut)
{
    std::string log = audio_test::capture_log();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TOVL_OPTIONS", "[dsnd:no]", 1);
    tovl_audio* audio = tovl_audio_open(nullptr);
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(wait_for_fragments(10));
    waveout_hold_device(1);
    int64_t held = tovl_clock_us();
    // Held until the thread gives up on the device (about a second), or
    // for five seconds at the most on a very busy machine.
    while (timeout_lines(log) == 0 && tovl_clock_us() - held < 5000000)
        tovl_sleep(0, 20000);
    int64_t gave_up = tovl_clock_us() - held;
    int stalled = waveout_fragments_written();
    waveout_hold_device(0);
    // Once the device takes sound again the thread runs on.
    EXPECT_TRUE(wait_for_fragments(stalled + 4));
    close_promptly(audio);

    int timeouts = timeout_lines(log);
    EXPECT_GE(timeouts, 1);
    EXPECT_LE(timeouts, 2);
    EXPECT_GE(gave_up, 900000); // not before its second is up
}

} // namespace
