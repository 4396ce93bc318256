// The program itself, started headless on a track the test writes: it opens
// its window, builds the race, draws the track frame after frame (read back
// through --record-video), and ends normally on a termination request.

#include "support/game_process.h"
#include "support/terrain_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using game_process::frame;
using game_process::read_frame;
using game_process::start_game;

TEST(GameRun, StartsOnAGeneratedTrackDrawsItAndEndsNormally)
{
    std::string home = test_support::temp_dir();
    std::string user = home + "/share/Brakmoor";
    track_test::track_folder track;
    track_test::write_track(user + "/testtrack", track);
    test_support::write_file(user + "/testtrack/desc", "Test Track\n");
    test_support::write_file(user + "/config", "video_mode=Windowed\n");

    FILE* in = nullptr;
    pid_t pid = start_game(home,
        {"--nosound", "--lock-fps", "30", "--record-video", "--width", "160", "--height", "120", "--track",
            "testtrack"},
        &in);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(in);
    std::vector<frame> frames(6);
    int got = 0;
    while (got < 6 && read_frame(in, &frames[got]))
        got++;
    kill(pid, SIGTERM);
    // Drain what it still writes so it never blocks on the pipe.
    std::vector<char> sink(65536);
    while (fread(sink.data(), 1, sink.size(), in) > 0) {
    }
    fclose(in);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(got, 6) << test_support::read_file(user + "/lastlog.txt");

    // Each frame is the window's size; the last shows ground below the sky.
    const frame& f = frames[5];
    EXPECT_EQ(f.width, 160);
    EXPECT_EQ(f.height, 120);
    size_t sky = 0, other = 0;
    size_t top_sky = 0;
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++) {
            const uint8_t* p = &f.rgb[(size_t(y) * f.width + x) * 3];
            bool is_sky = std::abs(p[0] - 50) < 3 && std::abs(p[1] - 153) < 3 && std::abs(p[2] - 204) < 3;
            (is_sky ? sky : other)++;
            if (is_sky && y < f.height / 4)
                top_sky++;
        }
    size_t all = size_t(f.width) * f.height;
    EXPECT_GT(other, all / 5) << "no ground in view";
    EXPECT_GT(top_sky, size_t(f.width) * (f.height / 4) / 2) << "no sky at the top";

    // The run ended through the normal shutdown, which writes the configuration.
    std::string config = test_support::read_file(user + "/config");
    EXPECT_NE(config.find("track=testtrack"), std::string::npos) << config;
    std::string log = test_support::read_file(user + "/lastlog.txt");
    EXPECT_NE(log.find("Finished deallocating bikes"), std::string::npos);
}

// With --record-audio every tick appends one mixed block of 690 stereo
// frames of unsigned bytes to the capture file in the per-user folder.
TEST(GameRun, RecordAudioAppendsOneBlockPerTick)
{
    std::string home = test_support::temp_dir();
    std::string user = home + "/share/Brakmoor";
    track_test::write_track(user + "/testtrack", track_test::track_folder{});
    test_support::write_file(user + "/config", "video_mode=Windowed\n");
    pid_t pid = start_game(home,
        {"--record-audio", "@capture.raw", "--lock-fps", "30", "--width", "64", "--height", "48", "--track",
            "testtrack"},
        nullptr);
    ASSERT_GT(pid, 0);
    // Wait until a second of ticks has been captured (start-up loads the
    // track and every rider's models first; a busy machine may take a while),
    // then end the run.
    std::string path = user + "/capture.raw";
    for (int i = 0; i < 1200 && test_support::read_file(path).size() < 1380u * 128; i++)
        usleep(50000);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string capture = test_support::read_file(path);
    EXPECT_GE(capture.size(), 1380u * 128);
    EXPECT_EQ(capture.size() % 1380, 0u);
}

// One headless run on the shipped Rabbit Hill at 640 x 480 with video on
// standard output and audio into the per-user folder: `want` frames are
// read, then the run is ended with a termination request.
struct shipped_run {
    int status = -1;
    std::vector<frame> frames;   // the first `want` frames
    int frames_written = 0;      // every whole frame, the drained ones too
    std::string audio, log, user;
};

shipped_run run_shipped(int want)
{
    shipped_run r;
    std::string home = test_support::temp_dir();
    r.user = home + "/share/Brakmoor";
    test_support::write_file(r.user + "/config", "video_mode=Windowed\n");
    FILE* in = nullptr;
    pid_t pid = start_game(home,
        {"--track", "rabbithill", "--lock-fps", "32", "--record-video", "--record-audio", "@capture.raw"}, &in);
    if (pid <= 0 || !in)
        return r;
    r.frames.resize(size_t(want));
    int got = 0;
    while (got < want && read_frame(in, &r.frames[size_t(got)]))
        got++;
    r.frames.resize(size_t(got));
    r.frames_written = got;
    kill(pid, SIGTERM);
    frame rest;
    while (read_frame(in, &rest))
        r.frames_written++;
    fclose(in);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.audio = test_support::read_file(r.user + "/capture.raw");
    r.log = test_support::read_file(r.user + "/lastlog.txt");
    return r;
}

// Locked at 32 frames a second every frame runs four ticks of 1380 audio
// bytes, and two runs give the same pictures and the same sound.
TEST(GameRun, ShippedTrackRecordsWholeFramesAndRepeatsExactly)
{
    const int want = 48;
    shipped_run a = run_shipped(want);
    shipped_run b = run_shipped(want);
    for (const shipped_run* r : {&a, &b}) {
        EXPECT_EQ(r->status, 0) << r->log;
        ASSERT_EQ(r->frames.size(), size_t(want)) << r->log;
        for (const frame& f : r->frames) {
            EXPECT_EQ(f.width, 640);
            EXPECT_EQ(f.height, 480);
            EXPECT_EQ(f.rgb.size() + 15, 921615u);
        }
        // Each frame's ticks follow its capture; the run ends in a tick of
        // the last frame's pass or just before it.
        EXPECT_EQ(r->audio.size() % 1380, 0u);
        size_t ticks = r->audio.size() / 1380;
        EXPECT_LE(ticks, size_t(r->frames_written) * 4);
        EXPECT_GE(ticks + 8, size_t(r->frames_written) * 4) << ticks << " ticks, " << r->frames_written << " frames";
        EXPECT_NE(r->log.find("GL_VENDOR: "), std::string::npos);
        EXPECT_NE(r->log.find("Finished deallocating bikes"), std::string::npos);
    }
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); i++)
        EXPECT_TRUE(a.frames[i].rgb == b.frames[i].rgb) << "frame " << i << " differs";
    size_t common = std::min(a.audio.size(), b.audio.size());
    EXPECT_GE(common, size_t(want - 1) * 5520);
    EXPECT_TRUE(a.audio.compare(0, common, b.audio, 0, common) == 0) << "the sound differs";
}

} // namespace
