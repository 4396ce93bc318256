// The software mixer, heard through the readback driver: the bytes of each
// mixed block are checked against what the levels, the sign-change holds,
// the voice budget and the stepping must give.

#include "platform/audio_local.h"
#include "platform/platform.h"
#include "audio_test_util.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

struct readback {
    tovl_audio* audio = nullptr;
    int samples = 0;

    readback(int rate, int block_samples) : samples(block_samples)
    {
        audio = tovl_audio_open_readback(nullptr, rate, block_samples);
    }
    ~readback()
    {
        if (audio)
            tovl_audio_close(audio);
    }
    // The next block, two bytes (left, right) per frame.
    bytes block()
    {
        const uint8_t* out = tovl_audio_readback(audio);
        return out ? bytes(out, out + 2 * samples) : bytes();
    }
};

int left(const bytes& b, int frame)
{
    return b[size_t(2 * frame)];
}

int right(const bytes& b, int frame)
{
    return b[size_t(2 * frame + 1)];
}

// Level L's scaling of a sample byte: measured from |v| - 1 in steps of 1/32.
int scaled(int level, int s)
{
    int v = s - 128;
    if (v == 0 || level == 0)
        return 0;
    int m = ((v < 0 ? -v : v) - 1) * level / 32;
    return v < 0 ? -m : m;
}

tovl_sound* looping_sound(tovl_audio* audio, const bytes& data)
{
    tovl_sound* sound = tovl_sound_create(audio, int(data.size()), data.data(), 0);
    EXPECT_NE(sound, nullptr);
    tovl_sound_set_loop(sound, 1);
    return sound;
}

// A square wave: half periods of 255 and 0.
bytes square_wave(int half, int periods)
{
    bytes data;
    for (int p = 0; p < periods; p++) {
        data.insert(data.end(), size_t(half), 255);
        data.insert(data.end(), size_t(half), 0);
    }
    return data;
}

TEST(Mixer, VolumeTablesScaleFromMagnitudeLessOne)
{
    struct {
        int level, s, value;
    } cases[] = {
        {31, 255, 122}, {31, 0, -123}, {1, 255, 3}, {1, 0, -3}, {15, 255, 59},
        {15, 0, -59},   {31, 128, 0},  {31, 129, 0}, {31, 127, 0}, {16, 192, 31},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mixer_table_value(c.level, c.s), c.value) << c.level << " " << c.s;
    for (int level = 1; level < 32; level++)
        for (int s = 0; s < 256; s++)
            ASSERT_EQ(mixer_table_value(level, s), scaled(level, s)) << level << " " << s;
}

TEST(Mixer, SilenceFillsTheBlockWith128)
{
    std::string log = audio_test::capture_log();
    readback rb(88320, 690);
    ASSERT_NE(rb.audio, nullptr);
    EXPECT_EQ(audio_current_driver(), &readback_driver);
    EXPECT_EQ(tovl_audio_update(rb.audio), 1);
    bytes b = rb.block();
    ASSERT_EQ(b.size(), 1380u);
    for (uint8_t v : b)
        ASSERT_EQ(v, 128);

    // A playing sound at volume 0 is silent too.
    tovl_sound* sound = looping_sound(rb.audio, square_wave(3, 10));
    tovl_sound_set_volume(sound, 0);
    tovl_sound_play(sound);
    for (int i = 0; i < 3; i++)
        for (uint8_t v : rb.block())
            ASSERT_EQ(v, 128);
    tovl_sound_free(sound);

    auto lines = audio_test::log_lines(log);
    EXPECT_TRUE(audio_test::has_line(lines, "Opening readback audio..."));
    EXPECT_TRUE(audio_test::has_line(lines, "Audio opened!"));
}

// Volume and pan give each side its level; bytes of 255 and of 0 then add
// the table values of those levels.
TEST(Mixer, VolumeAndPanGiveTheLevels)
{
    readback rb(22050, 64);
    ASSERT_NE(rb.audio, nullptr);
    struct {
        int volume, pan;
        int left_level, right_level;
    } cases[] = {
        {32767, 0, 15, 15},      // centre: half of the full level on each side
        {32767, -32768, 31, 0},  // full left
        {32767, -40000, 31, 0},  // clamped to full left
        {32767, 32767, 0, 31},   // full right
        {32767, 3000, 14, 17},   // a little right
        {3000, 0, 1, 1},         // quiet
        {40000, 0, 15, 15},      // volume clamped to 32767
        {-5, 0, 0, 0},           // volume clamped to 0
    };
    for (const auto& c : cases) {
        for (int s : {255, 0}) {
            tovl_sound* sound = looping_sound(rb.audio, bytes(256, uint8_t(s)));
            tovl_sound_set_volume(sound, c.volume);
            tovl_sound_set_pan(sound, c.pan);
            mixer_voice_view view = mixer_voice_inspect(sound);
            EXPECT_EQ(view.left_level, c.left_level) << c.volume << "/" << c.pan;
            EXPECT_EQ(view.right_level, c.right_level) << c.volume << "/" << c.pan;
            tovl_sound_play(sound);
            // The start waits for a sign change that never comes in this
            // block: the first block is silent.
            bytes first = rb.block();
            bytes second = rb.block();
            for (int i = 0; i < rb.samples; i++) {
                ASSERT_EQ(left(first, i), 128);
                ASSERT_EQ(right(first, i), 128);
                ASSERT_EQ(left(second, i), 128 + scaled(c.left_level, s)) << c.volume << "/" << c.pan << " " << s;
                ASSERT_EQ(right(second, i), 128 + scaled(c.right_level, s)) << c.volume << "/" << c.pan << " " << s;
            }
            tovl_sound_free(sound);
        }
    }

    // The headline values: 255 at full volume adds 59 per side at centre,
    // 122 to the left alone when panned full left.
    tovl_sound* sound = looping_sound(rb.audio, bytes(256, 255));
    tovl_sound_play(sound);
    rb.block();
    bytes b = rb.block();
    EXPECT_EQ(left(b, 0), 128 + 59);
    EXPECT_EQ(right(b, 0), 128 + 59);
    tovl_sound_set_pan(sound, -32768);
    b = rb.block();  // no sign change in this block: held at the old levels
    EXPECT_EQ(left(b, 5), 128 + 59);
    EXPECT_EQ(right(b, 5), 128 + 59);
    b = rb.block();
    EXPECT_EQ(left(b, 5), 128 + 122);
    EXPECT_EQ(right(b, 5), 128);
    tovl_sound_free(sound);
}

// Alternating 255 and 0: a sign change at every sample, so the start holds
// one silent sample and then plays.
TEST(Mixer, AlternatingBytesStartAfterOneSample)
{
    readback rb(22050, 50);
    ASSERT_NE(rb.audio, nullptr);
    tovl_sound* sound = looping_sound(rb.audio, square_wave(1, 32));
    tovl_sound_play(sound);
    EXPECT_EQ(tovl_sound_get_position(sound), 0);
    bytes b = rb.block();
    EXPECT_EQ(left(b, 0), 128);
    EXPECT_EQ(right(b, 0), 128);
    for (int i = 1; i < rb.samples; i++) {
        int expected = (i - 1) % 2 == 0 ? 128 + 59 : 128 - 59;
        ASSERT_EQ(left(b, i), expected) << i;
        ASSERT_EQ(right(b, i), expected) << i;
    }
    // 49 bytes played after the restart.
    EXPECT_EQ(tovl_sound_get_position(sound), 49);
    b = rb.block();
    for (int i = 0; i < rb.samples; i++)
        ASSERT_EQ(left(b, i), (49 + i) % 2 == 0 ? 128 + 59 : 128 - 59) << i;
    EXPECT_EQ(tovl_sound_get_position(sound), 35);  // 99 mod 64
    tovl_sound_free(sound);
}

// A volume change on a playing wave is heard from the wave's next sign
// change, not from the start of the block.
TEST(Mixer, LevelChangeWaitsForTheSignChange)
{
    readback rb(22050, 20);
    ASSERT_NE(rb.audio, nullptr);
    tovl_sound* sound = looping_sound(rb.audio, square_wave(8, 1));
    tovl_sound_play(sound);
    bytes b = rb.block();  // 8 silent samples of the first half-wave, then bytes 0..11
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(left(b, i), 128) << i;
    for (int i = 8; i < 20; i++)
        ASSERT_EQ(left(b, i), (i - 8) < 8 ? 128 + 59 : 128 - 59) << i;
    b = rb.block();  // bytes 12..15, 0..15
    EXPECT_EQ(tovl_sound_get_position(sound), 0);

    tovl_sound_set_volume(sound, 16384);
    mixer_voice_view view = mixer_voice_inspect(sound);
    ASSERT_EQ(view.left_level, 7);
    ASSERT_EQ(view.right_level, 8);
    b = rb.block();
    for (int i = 0; i < 8; i++) {  // the positive half-wave at the old level
        ASSERT_EQ(left(b, i), 128 + 59) << i;
        ASSERT_EQ(right(b, i), 128 + 59) << i;
    }
    for (int i = 8; i < 16; i++) {  // the new levels from the sign change on
        ASSERT_EQ(left(b, i), 128 - 27) << i;
        ASSERT_EQ(right(b, i), 128 - 31) << i;
    }
    for (int i = 16; i < 20; i++) {
        ASSERT_EQ(left(b, i), 128 + 27) << i;
        ASSERT_EQ(right(b, i), 128 + 31) << i;
    }
    tovl_sound_free(sound);
}

// Play on a playing voice finishes the current half-wave, then starts over.
TEST(Mixer, RestartHoldsUntilTheSignChanges)
{
    readback rb(22050, 12);
    ASSERT_NE(rb.audio, nullptr);
    tovl_sound* sound = looping_sound(rb.audio, square_wave(8, 1));
    tovl_sound_play(sound);
    rb.block();  // 8 held, then bytes 0..3
    EXPECT_EQ(tovl_sound_get_position(sound), 4);

    tovl_sound_play(sound);
    EXPECT_EQ(tovl_sound_get_position(sound), 0);  // a restart is pending
    bytes b = rb.block();
    // Bytes 4..7 finish the half-wave, then bytes 0..7 from the start;
    // without the restart bytes 8..15 (negative) would follow.
    for (int i = 0; i < 12; i++)
        ASSERT_EQ(left(b, i), 128 + 59) << i;
    EXPECT_EQ(tovl_sound_get_position(sound), 8);
    b = rb.block();
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(left(b, i), 128 - 59) << i;
    tovl_sound_free(sound);
}

// Stop, too, waits for the sign change; the voice then leaves the lists.
TEST(Mixer, StopEndsAtTheSignChangeAndLeavesTheLists)
{
    readback rb(22050, 16);
    ASSERT_NE(rb.audio, nullptr);
    tovl_sound* sound = looping_sound(rb.audio, square_wave(4, 4));
    tovl_sound_play(sound);
    rb.block();  // 4 held, bytes 0..11
    EXPECT_EQ(tovl_sound_get_position(sound), 12);
    tovl_sound_stop(sound);
    bytes b = rb.block();
    for (int i = 0; i < 4; i++)  // bytes 12..15, the rest of the negative half
        ASSERT_EQ(left(b, i), 128 - 59) << i;
    for (int i = 4; i < 16; i++)
        ASSERT_EQ(left(b, i), 128) << i;
    mixer_voice_view view = mixer_voice_inspect(sound);
    EXPECT_EQ(view.flags & (voice_playing | voice_finished | voice_restart), 0);
    EXPECT_EQ(tovl_sound_get_position(sound), 0);
    for (uint8_t v : rb.block())
        ASSERT_EQ(v, 128);
    tovl_sound_free(sound);
}

// Every byte of a loop is played, the last one included.
TEST(Mixer, ShortLoopPlaysEveryByte)
{
    readback rb(22050, 40);
    ASSERT_NE(rb.audio, nullptr);
    bytes data = {255, 0, 200, 50};
    tovl_sound* sound = looping_sound(rb.audio, data);
    tovl_sound_set_pan(sound, -32768);
    tovl_sound_play(sound);
    bytes b = rb.block();
    const int expected[4] = {128 + 122, 128 - 123, 128 + 68, 128 - 74};
    EXPECT_EQ(left(b, 0), 128);  // the held first sample
    for (int i = 1; i < 40; i++) {
        ASSERT_EQ(left(b, i), expected[(i - 1) % 4]) << i;
        ASSERT_EQ(right(b, i), 128) << i;
    }
    b = rb.block();
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(left(b, i), expected[(i + 39) % 4]) << i;
    tovl_sound_free(sound);
}

// A sound that does not loop plays to its last byte, becomes finished,
// leaves the lists after that block and reports position 0.
TEST(Mixer, NonLoopingSoundEnds)
{
    readback rb(22050, 64);
    ASSERT_NE(rb.audio, nullptr);
    bytes data = square_wave(1, 50);  // 100 bytes
    data[99] = 200;                   // the last byte, to be heard
    tovl_sound* sound = tovl_sound_create(rb.audio, 100, data.data(), 0);
    ASSERT_NE(sound, nullptr);
    tovl_sound_play(sound);
    bytes b = rb.block();  // 1 held, bytes 0..62
    EXPECT_EQ(tovl_sound_get_position(sound), 63);
    b = rb.block();
    for (int i = 0; i < 37; i++)  // bytes 63..99
        ASSERT_EQ(left(b, i), 128 + scaled(15, data[size_t(63 + i)])) << i;
    EXPECT_EQ(left(b, 36), 128 + scaled(15, 200));
    for (int i = 37; i < 64; i++)
        ASSERT_EQ(left(b, i), 128) << i;
    EXPECT_EQ(mixer_voice_inspect(sound).flags & (voice_playing | voice_finished), 0);
    EXPECT_EQ(tovl_sound_get_position(sound), 0);
    for (uint8_t v : rb.block())
        ASSERT_EQ(v, 128);

    // It can be played again from the start.
    tovl_sound_play(sound);
    b = rb.block();
    EXPECT_EQ(left(b, 1), 128 + 59);
    tovl_sound_free(sound);
}

// Twenty quiet voices at one level: the budget counts nodes, loudest list
// first and newest voice first, so 16 nodes are 8 stereo voices.
void check_budget(int heard_voices)
{
    readback rb(22050, 32);
    ASSERT_NE(rb.audio, nullptr);
    std::vector<tovl_sound*> sounds;
    for (int v = 0; v < 20; v++) {
        // The first voice played sits at the back of the list; it alone
        // plays bytes of 0, so it is heard only when all are.
        tovl_sound* sound = looping_sound(rb.audio, bytes(100, v == 0 ? 0 : 255));
        tovl_sound_set_volume(sound, 3000);
        tovl_sound_play(sound);
        sounds.push_back(sound);
    }
    rb.block();
    bytes b = rb.block();
    int sum = heard_voices == 20 ? 19 * 3 - 3 : heard_voices * 3;
    for (int i = 0; i < rb.samples; i++) {
        ASSERT_EQ(left(b, i), 128 + sum) << i;
        ASSERT_EQ(right(b, i), 128 + sum) << i;
    }
    // The unheard keep their place in time.
    for (tovl_sound* sound : sounds)
        EXPECT_EQ(tovl_sound_get_position(sound), 32);
    for (tovl_sound* sound : sounds)
        tovl_sound_free(sound);
}

TEST(Mixer, BudgetOfSixteenHearsEightStereoVoices)
{
    unsetenv("TOVL_OPTIONS");
    check_budget(8);
}

TEST(Mixer, BudgetFromSoundChannelsOption)
{
    setenv("TOVL_OPTIONS", "[sound-channels:40]", 1);
    check_budget(20);
}

// Sounds created with a rate are resampled once by picking bytes.
TEST(Mixer, ResamplesAtCreation)
{
    readback rb(88320, 690);
    ASSERT_NE(rb.audio, nullptr);

    // The game's own size: 32768 bytes at 22050 Hz on the 88320 Hz mixer.
    bytes big(32768, 128);
    tovl_sound* sound = tovl_sound_create(rb.audio, 32768, big.data(), 22050);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(mixer_voice_inspect(sound).stored_length, 131250);
    tovl_sound_free(sound);

    // A ramp of 1000 bytes becomes 4005, byte k being data[k * 1000 / 4005].
    bytes ramp(1000);
    for (int i = 0; i < 1000; i++)
        ramp[size_t(i)] = uint8_t(i % 2 ? 255 - i % 128 : i % 128);
    sound = tovl_sound_create(rb.audio, 1000, ramp.data(), 22050);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(mixer_voice_inspect(sound).stored_length, 4005);
    tovl_sound_set_pan(sound, -32768);
    tovl_sound_play(sound);
    // The ramp's sign changes at each source byte, so the start holds the
    // first byte's 5 copies (k = 0..4 all pick byte 0).
    std::vector<int> heard;
    for (int k = 0; k < 4; k++) {
        bytes b = rb.block();
        for (int i = 0; i < 690; i++)
            heard.push_back(left(b, i));
    }
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(heard[size_t(i)], 128) << i;
    for (int k = 0; k + 5 < int(heard.size()) && k < 4005; k++)
        ASSERT_EQ(heard[size_t(k + 5)], 128 + scaled(31, ramp[size_t(int64_t(k) * 1000 / 4005)])) << k;

    // 11025 Hz data on this mixer: each byte picked about eight times.
    bytes two = {255, 0};
    tovl_sound* slow = tovl_sound_create(rb.audio, 2, two.data(), 11025);
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(mixer_voice_inspect(slow).stored_length, 16);
    tovl_sound_free(slow);
    tovl_sound_free(sound);
}

// A rate below the mixer's steps through the data in 32-bit fractions.
TEST(Mixer, FractionalSteppingWhilePlaying)
{
    readback rb(88320, 690);
    ASSERT_NE(rb.audio, nullptr);
    bytes ramp(4000);
    for (int i = 0; i < 4000; i++)
        ramp[size_t(i)] = uint8_t(i % 2 ? 200 : 40);
    tovl_sound* sound = looping_sound(rb.audio, ramp);
    tovl_sound_set_pan(sound, -32768);
    tovl_sound_set_rate(sound, 22050);
    tovl_sound_play(sound);
    bytes b = rb.block();
    // The step: (22050 mod 88320) * floor(2^31 / 88320) * 2 = 1072247400 per
    // sample in 2^-32 of a byte. The first byte is held (silently) while its
    // sign lasts: ceil(2^32 / step) = 5 samples.
    const uint64_t step = 1072247400;
    int held = 5;
    for (int i = 0; i < held; i++)
        ASSERT_EQ(left(b, i), 128) << i;
    for (int i = held; i < 690; i++) {
        uint64_t p = uint64_t(i - held) * step;
        ASSERT_EQ(left(b, i), 128 + scaled(31, ramp[size_t(p >> 32)])) << i;
    }
    EXPECT_EQ(tovl_sound_get_position(sound), int((uint64_t(690 - held) * step) >> 32));
    tovl_sound_free(sound);
}

// Sounds made at rate 0 play their bytes at the mixer rate.
TEST(Mixer, RateZeroPlaysAtTheMixerRate)
{
    readback rb(88320, 690);
    ASSERT_NE(rb.audio, nullptr);
    tovl_sound* sound = looping_sound(rb.audio, square_wave(1, 5000));
    EXPECT_EQ(mixer_voice_inspect(sound).stored_length, 10000);
    tovl_sound_play(sound);
    rb.block();
    int first = tovl_sound_get_position(sound);
    rb.block();
    EXPECT_EQ(tovl_sound_get_position(sound), first + 690);
    tovl_sound_free(sound);
}

// On one output channel every pan gives the whole volume to that channel.
TEST(Mixer, MonoVoicesTakeTheFullVolume)
{
    int32_t accumulator[24];
    uint8_t output[24];
    tovl_mixer mixer{};
    mixer.output = output;
    mixer.left = accumulator;
    mixer.right = nullptr;
    mixer.voice_budget = 16;
    mixer.stereo = 0;
    mixer.rate = 22050;
    mixer.block_samples = 24;

    bytes data = square_wave(1, 8);
    for (int pan : {0, 32767, -32768, 12345}) {
        tovl_sound* sound = mixer_sound_create(&mixer, int(data.size()), data.data(), 0);
        ASSERT_NE(sound, nullptr);
        mixer_sound_set_loop(sound, 1);
        mixer_sound_set_pan(sound, pan);
        mixer_voice_view view = mixer_voice_inspect(sound);
        EXPECT_EQ(view.left_level, 31) << pan;
        EXPECT_EQ(view.flags & voice_stereo, 0);
        mixer_sound_play(sound);
        mixer_mix_block(&mixer);
        EXPECT_EQ(output[0], 128);
        for (int i = 1; i < 24; i++)
            ASSERT_EQ(output[i], (i - 1) % 2 ? 128 - 123 : 128 + 122) << pan << " " << i;
        mixer_sound_free(sound);
    }
}

// Many loud voices saturate at the byte range instead of wrapping.
TEST(Mixer, OutputClampsToTheByteRange)
{
    readback rb(22050, 16);
    ASSERT_NE(rb.audio, nullptr);
    std::vector<tovl_sound*> sounds;
    for (int v = 0; v < 3; v++) {
        tovl_sound* up = looping_sound(rb.audio, bytes(64, 255));
        tovl_sound_set_pan(up, -32768);
        tovl_sound_play(up);
        tovl_sound* down = looping_sound(rb.audio, bytes(64, 0));
        tovl_sound_set_pan(down, 32767);
        tovl_sound_play(down);
        sounds.push_back(up);
        sounds.push_back(down);
    }
    rb.block();
    bytes b = rb.block();
    for (int i = 0; i < 16; i++) {
        ASSERT_EQ(left(b, i), 255) << i;   // 3 * 122 clamped to 127
        ASSERT_EQ(right(b, i), 0) << i;    // 3 * -123 clamped to -128
    }
    for (tovl_sound* s : sounds)
        tovl_sound_free(s);
}

// Streaming writes: offset modulo the length, wrapping, and of an oversized
// write only the newest length bytes.
TEST(Mixer, WritesWrapAndKeepTheNewestBytes)
{
    sound_write_span span;
    uint8_t source[40000] = {};
    ASSERT_EQ(sound_write_reduce(32768, 40000, source, 100, &span), 1);
    EXPECT_EQ(span.count, 32768);
    EXPECT_EQ(span.offset, 100 + 7232);
    EXPECT_EQ(span.source, source + 7232);
    ASSERT_EQ(sound_write_reduce(32768, 10, source, 32768 * 3 + 5, &span), 1);
    EXPECT_EQ(span.offset, 5);
    EXPECT_EQ(sound_write_reduce(32768, -1, source, 0, &span), 0);
    EXPECT_EQ(sound_write_reduce(32768, 1, source, -1, &span), 0);

    // Heard through the mixer: 11 bytes into an 8-byte loop at offset 2 put
    // source bytes 3..10 at offsets 5, 6, 7, 0, 1, 2, 3, 4.
    readback rb(22050, 9);
    ASSERT_NE(rb.audio, nullptr);
    tovl_sound* sound = looping_sound(rb.audio, bytes(8, 128));
    tovl_sound_set_pan(sound, -32768);
    const uint8_t fresh[11] = {1, 2, 3, 255, 0, 250, 10, 240, 20, 230, 30};
    EXPECT_EQ(tovl_sound_write(sound, 11, fresh, 2), 1);
    EXPECT_EQ(tovl_sound_write(sound, -3, fresh, 2), 0);
    EXPECT_EQ(tovl_sound_write(sound, 3, fresh, -2), 0);
    EXPECT_EQ(tovl_sound_write(sound, 0, fresh, 2), 1);
    tovl_sound_play(sound);
    bytes b = rb.block();
    // Data now: 10 240 20 230 30 | 255 0 250; the first byte is held once.
    const uint8_t data[8] = {10, 240, 20, 230, 30, 255, 0, 250};
    EXPECT_EQ(left(b, 0), 128);
    for (int i = 1; i < 9; i++)
        ASSERT_EQ(left(b, i), 128 + scaled(31, data[(i - 1) % 8])) << i;
    tovl_sound_free(sound);
}

// A duplicate shares the bytes but plays on its own, and outlives the
// original.
TEST(Mixer, DuplicateSharesTheData)
{
    readback rb(22050, 10);
    ASSERT_NE(rb.audio, nullptr);
    tovl_sound* sound = looping_sound(rb.audio, bytes(32, 128));
    tovl_sound_set_pan(sound, -32768);
    tovl_sound_set_volume(sound, 32767);
    tovl_sound* copy = tovl_sound_duplicate(sound);
    ASSERT_NE(copy, nullptr);
    mixer_voice_view view = mixer_voice_inspect(copy);
    EXPECT_EQ(view.left_level, 31);
    EXPECT_EQ(view.flags & (voice_playing | voice_restart | voice_finished), 0);
    EXPECT_EQ(view.flags & voice_loop, voice_loop);

    bytes up(32, 255);
    tovl_sound_write(sound, 32, up.data(), 0);
    tovl_sound_free(sound);
    tovl_sound_play(copy);
    rb.block();
    bytes b = rb.block();
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(left(b, i), 128 + 122) << i;
    tovl_sound_free(copy);
}

TEST(Mixer, ReadbackRefusesBlocksItCannotMix)
{
    std::string log = audio_test::capture_log();
    EXPECT_EQ(tovl_audio_open_readback(nullptr, 0, 690), nullptr);
    EXPECT_EQ(tovl_audio_open_readback(nullptr, 88320, 0), nullptr);
    EXPECT_EQ(audio_current_driver(), nullptr);
    EXPECT_TRUE(audio_test::has_line(audio_test::log_lines(log), "Bad readback format"));
    // Nothing open: the forwarding functions refuse quietly.
    EXPECT_EQ(tovl_audio_readback(nullptr), nullptr);
    EXPECT_EQ(tovl_sound_create(nullptr, 4, "abcd", 0), nullptr);
    tovl_audio_close(nullptr);
}

TEST(Mixer, RefusesSoundsItCannotStore)
{
    readback rb(22050, 10);
    ASSERT_NE(rb.audio, nullptr);
    uint8_t data[4] = {128, 128, 128, 128};
    EXPECT_EQ(tovl_sound_create(rb.audio, 0, data, 0), nullptr);
    EXPECT_EQ(tovl_sound_create(rb.audio, -4, data, 0), nullptr);
    EXPECT_EQ(tovl_sound_create(rb.audio, 4, data, -22050), nullptr);
    // Resampled to nothing.
    EXPECT_EQ(tovl_sound_create(rb.audio, 4, data, 1000000), nullptr);
}

} // namespace
