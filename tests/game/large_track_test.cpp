// The program itself started on the shipped track with a hundred thousand
// decals and a hundred thousand statues: the load grows with the lines, so
// the race is drawn after a few seconds, as on any track, instead of the
// "Loading track..." screen staying up.

#include "support/game_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <sys/resource.h>
#include <string>

namespace {

using game_process::frame;
using game_process::read_frame;
using game_process::start_game;

const std::string build_dir = BRAKMOOR_BUILD_DIR;

// The file with its first line repeated `count` times in front of it.
void repeat_first_line(const std::string& path, int count)
{
    std::string text = test_support::read_file(path);
    std::string first = text.substr(0, text.find('\n') + 1);
    std::string out;
    out.reserve(first.size() * size_t(count) + text.size());
    for (int k = 0; k < count; k++)
        out += first;
    test_support::write_file(path, out + text);
}

// Whether the pipe has bytes within the wait.
bool readable_within(FILE* in, int milliseconds)
{
    pollfd p = {fileno(in), POLLIN, 0};
    return poll(&p, 1, milliseconds) == 1;
}

double processor_seconds_of_children()
{
    rusage use;
    getrusage(RUSAGE_CHILDREN, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + 1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

struct run {
    bool drawn = false;
    int frames = 0;
    int status = -1;
    double seconds = 0; // processor time of the whole run, every thread
    std::string log;
};

// Starts the game on the track folder, waits for three frames of the race
// and ends it.
run start_up_on(const std::string& home, const char* track)
{
    run r;
    double before = processor_seconds_of_children();
    FILE* in = nullptr;
    pid_t pid = start_game(home,
        {"--nosound", "--lock-fps", "30", "--record-video", "--width", "160", "--height", "120", "--track", track},
        &in);
    if (pid <= 0 || !in)
        return r;
    // Frames are recorded from the race's own loop, so the first one comes
    // once the track has loaded. The wait only guards against a load that
    // never ends.
    r.drawn = readable_within(in, 300 * 1000);
    frame f;
    while (r.drawn && r.frames < 3 && read_frame(in, &f))
        r.frames++;
    r.status = game_process::end_game(pid, in);
    r.seconds = processor_seconds_of_children() - before;
    r.log = test_support::read_file(home + "/share/Brakmoor/lastlog.txt");
    return r;
}

// The shipped track, and a copy of it whose start line (a decal across
// several index cells) and first hay bale (a statue whose picture has no
// normal or specular map) are each repeated 100,000 times. Start-up on the
// crowded track may cost up to three times the processor time of start-up
// on the shipped one (it costs about the same), where a load that grows
// faster than its lines cost about nine times as much.
TEST(LargeTrack, AHundredThousandDecalsAndStatuesLoadAtStartUp)
{
    std::string home = test_support::temp_dir();
    std::string user = home + "/share/Brakmoor";
    std::string folder = user + "/crowded";
    std::filesystem::create_directories(user);
    std::filesystem::copy(build_dir + "/rabbithill", folder, std::filesystem::copy_options::recursive);
    repeat_first_line(folder + "/decals", 100000);
    repeat_first_line(folder + "/statues", 100000);
    test_support::write_file(user + "/config", "video_mode=Windowed\n");

    run shipped = start_up_on(home, "rabbithill");
    ASSERT_TRUE(shipped.drawn) << shipped.log;
    EXPECT_EQ(shipped.frames, 3) << shipped.log;
    EXPECT_EQ(shipped.status, 0) << shipped.log;

    run crowded = start_up_on(home, "crowded");
    ASSERT_TRUE(crowded.drawn) << "no frame within five minutes; the load did not end\n" << crowded.log;
    EXPECT_EQ(crowded.frames, 3) << crowded.log;
    EXPECT_EQ(crowded.status, 0) << crowded.log;
    EXPECT_NE(crowded.log.find("Finished deallocating track"), std::string::npos) << crowded.log;
    EXPECT_LT(crowded.seconds, 3.0 * shipped.seconds)
        << "start-up took " << crowded.seconds << " s of processor time against " << shipped.seconds
        << " s on the shipped track";
}

} // namespace
