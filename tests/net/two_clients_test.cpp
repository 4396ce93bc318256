// Two runs of the real game join the test server on loopback and race on the
// shipped Rabbit Hill: each records the race, and its demo shows the other
// rider's states (taken from the server's relays into its history) and the
// server's text; a line typed on each game's standard input goes to the
// other as chat. A third run finds the server full, a fourth is refused for
// a track that differs from the server's.

#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "support/race_world.h"
#include "support/test_support.h"
#include "support/udp_race_server.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string build_dir = BRAKMOOR_BUILD_DIR;

struct game_run {
    pid_t pid = -1;
    int terminal = -1; // the write end of the game's standard input
    std::string home, user;
};

game_run start_client(int port)
{
    game_run r;
    r.home = test_support::temp_dir();
    r.user = r.home + "/share/Brakmoor";
    test_support::write_file(r.user + "/config", "video_mode=Windowed\nrecord=Yes\n");
    std::string server = "127.0.0.1:" + std::to_string(port);
    // Standard input is a pipe the test types into, as a player types into
    // the terminal that started the game.
    int input[2];
    if (pipe(input) != 0)
        return r;
    r.pid = fork();
    if (r.pid == 0) {
        dup2(input[0], 0);
        close(input[0]);
        close(input[1]);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("LP_NUM_THREADS", "0", 1);
        setenv("XDG_DATA_HOME", (r.home + "/share").c_str(), 1);
        unsetenv("QZ_HOME");
        unsetenv("TOVL_LOGFILE");
        unsetenv("BRAKMOOR_PASSWORD");
        std::string program = build_dir + "/brakmoor";
        execl(program.c_str(), program.c_str(), "--connect", server.c_str(), "--nosound", "--width", "160",
            "--height", "120", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    r.terminal = input[1];
    return r;
}

// One line typed into the game's standard input.
bool type_line(const game_run& r, const std::string& line)
{
    std::string bytes = line + "\n";
    return write(r.terminal, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

std::string log_of(const game_run& r)
{
    return test_support::file_exists(r.user + "/lastlog.txt") ? test_support::read_file(r.user + "/lastlog.txt")
                                                                 : std::string();
}

int stop(game_run& r)
{
    if (r.pid <= 0)
        return -1;
    kill(r.pid, SIGTERM);
    int status = 0;
    waitpid(r.pid, &status, 0);
    r.pid = -1;
    close(r.terminal);
    r.terminal = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the server until done() or the time is up; true when done.
template <typename Done> bool serve(race_test::udp_race_server& s, double seconds, Done done)
{
    double start = seconds_now(), last = start;
    while (seconds_now() - start < seconds) {
        double now = seconds_now();
        s.poll(now - last);
        last = now;
        if (done())
            return true;
        usleep(1000);
    }
    return false;
}

// What a demo file says: the riders of its header, and per ordinal the ticks
// of its states; the texts of its text chunks.
struct demo_summary {
    int riders = -1;
    std::vector<std::vector<uint32_t>> ticks;
    std::vector<std::string> texts;
};

demo_summary read_demo(const std::string& path)
{
    demo_summary d;
    std::string f = test_support::read_file(path);
    int version, tl, laps, start;
    if (sscanf(f.c_str(), "QZ%d %d %d %d %d", &version, &d.riders, &tl, &laps, &start) < 2 || d.riders < 0)
        return d;
    size_t at = f.find('\n') + 1;
    at = f.find('\n', at) + 1; // the track
    for (int r = 0; r < d.riders; r++) {
        at = f.find("\n\n", at);
        if (at == std::string::npos)
            return d;
        at += 2;
    }
    d.ticks.resize(size_t(d.riders));
    uint32_t last = 0;
    auto u32 = [&](size_t p) { return race_test::get_u32(reinterpret_cast<const uint8_t*>(f.data() + p)); };
    while (at + 9 <= f.size()) {
        uint32_t length = u32(at) ^ last;
        last = length;
        int type = uint8_t(f[at + 8]);
        at += 9;
        if (at + length > f.size())
            break;
        if (type == 1) {
            for (size_t k = 0; k + 44 <= length; k += 44) {
                int ordinal = uint8_t(f[at + k]);
                if (ordinal < d.riders)
                    d.ticks[size_t(ordinal)].push_back(u32(at + k + 1));
            }
        } else if (type == 2) {
            d.texts.push_back(f.substr(at, length));
        }
        at += length;
    }
    return d;
}

class TwoClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A game that has ended must not end the test with SIGPIPE when a
        // line is typed into it.
        signal(SIGPIPE, SIG_IGN);
        // The server's digest of the shipped track, taken by loading it as the
        // game does.
        setenv("QZ_HOME", build_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
        ASSERT_TRUE(render_test::gl_context_open());
        ASSERT_GE(build_track_list(data_file_list()), 1);
        setting_track.current = -1;
        for (int i = 0; i < track_count; i++)
            if (!strcmp(track_folders[i], "rabbithill"))
                setting_track.current = i;
        ASSERT_GE(setting_track.current, 0);
        race_test::open_world();
        slot_kind[0] = 1;
        reset_race(slot_kind, 0, 0, 0, 3, 0);
        ASSERT_STREQ(track_name, "rabbithill");
        memcpy(digest, track_digest, 20);
        race_test::close_world();
    }
    uint8_t digest[20];
};

TEST_F(TwoClients, RaceSeeEachOtherAndLeave)
{
    race_test::udp_race_server s;
    memcpy(s.server.digest, digest, 20);
    s.server.track = "rabbithill";
    s.server.max_clients = 2;
    s.server.laps = 3;
    ASSERT_TRUE(s.open());

    game_run a = start_client(s.port), b = start_client(s.port);
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    ASSERT_TRUE(serve(s, 120, [&] { return s.server.racing_count() == 2; })) << log_of(a) << log_of(b);
    // Both race now; a restart puts each in a race that holds the other.
    s.server.restart();
    serve(s, 2, [] { return false; });
    ASSERT_TRUE(serve(s, 120, [&] { return s.server.racing_count() == 2; })) << log_of(a) << log_of(b);
    s.server.send_reliable_text(0, 19, "Server says hello to A");
    s.server.send_reliable_text(1, 19, "Server says hello to B");

    // Each player types one chat line on the game's terminal: it reaches the
    // server as a reliable chat message, and the server passes it on to the
    // other rider.
    const std::string said[2] = {"Evening from the first game", "The second game says hi"};
    ASSERT_TRUE(type_line(a, said[0]));
    ASSERT_TRUE(type_line(b, said[1]));
    auto chat_of = [&](const std::string& line) {
        for (size_t k = 0; k < s.server.clients.size(); k++)
            for (const std::string& c : s.server.clients[k].chat)
                if (c == line)
                    return int(k);
        return -1;
    };
    EXPECT_TRUE(serve(s, 60, [&] { return chat_of(said[0]) >= 0 && chat_of(said[1]) >= 0; }))
        << log_of(a) << log_of(b);
    // One game each: the two lines came from different clients.
    EXPECT_NE(chat_of(said[0]), chat_of(said[1]));

    // A third run finds the server full (its log is read once it has ended:
    // the log is written out in blocks while the game runs).
    game_run c = start_client(s.port);
    ASSERT_TRUE(serve(s, 60, [&] { return s.peers.size() >= 3; }));
    serve(s, 3, [] { return false; });
    EXPECT_EQ(stop(c), 0);
    EXPECT_NE(log_of(c).find("Server is full"), std::string::npos) << log_of(c);

    // At least 20 s of racing by both games' own clocks (a busy machine may
    // run them slower than the wall clock).
    uint32_t from[2] = {s.server.clients[0].state_tick, s.server.clients[1].state_tick};
    EXPECT_TRUE(serve(s, 150, [&] {
        return s.server.clients[0].state_tick >= from[0] + 21 * 128 &&
               s.server.clients[1].state_tick >= from[1] + 21 * 128;
    }));
    serve(s, 0.5, [] { return false; });
    // Both texts and both relayed chat lines were taken (the gate times of
    // the last moments may still be on their way).
    for (int k = 0; k < 2; k++)
        for (const auto& m : s.server.clients[size_t(k)].unacked)
            EXPECT_NE(m.packet[5], 19) << k << " seq " << m.seq << " of " << s.server.clients[size_t(k)].reliable_out
                                       << " slot " << s.server.clients[size_t(k)].slot;
    EXPECT_EQ(stop(a), 0);
    EXPECT_EQ(stop(b), 0);
    serve(s, 0.5, [] { return false; });
    ASSERT_GE(s.leaves.size(), 2u);
    EXPECT_GE(s.leaves[0], 1);
    EXPECT_GE(s.leaves[1], 1);
    s.close();

    // Which run became the server's client 0 depends on whose hello came
    // first: each got one of the two texts, and not the same one.
    std::vector<std::string> heard;
    for (int k = 0; k < 2; k++) {
        game_run* r = k ? &b : &a;
        std::string log = log_of(*r);
        EXPECT_NE(log.find("Finished deallocating bikes"), std::string::npos);
        demo_summary d = read_demo(r->user + "/demos/default.qzdemo");
        ASSERT_EQ(d.riders, 2) << log;
        // Both riders' states span at least 20 s: the other rider's came
        // through the server into this game's history.
        for (const auto& t : d.ticks) {
            ASSERT_FALSE(t.empty());
            EXPECT_GE(int(t.back()) - int(t.front()), 20 * 128);
        }
        std::string text;
        for (const std::string& line : d.texts)
            if (line == "Server says hello to A" || line == "Server says hello to B")
                text = line;
        EXPECT_FALSE(text.empty());
        EXPECT_NE(log.find(text), std::string::npos);
        heard.push_back(text);
        // The other game's chat line arrived as a server text naming its
        // rider: in the console (the log) and the demo. The game's own line
        // does not come back to it.
        const std::string& other = said[1 - k];
        EXPECT_NE(log.find(": " + other), std::string::npos) << log;
        bool in_demo = false;
        for (const std::string& line : d.texts)
            in_demo |= line.size() > other.size() + 2 && line.ends_with(": " + other);
        EXPECT_TRUE(in_demo);
        EXPECT_EQ(log.find(said[k]), std::string::npos);
    }
    EXPECT_NE(heard[0], heard[1]);
}

TEST_F(TwoClients, RefusedForADifferentTrack)
{
    race_test::udp_race_server s;
    memcpy(s.server.digest, digest, 20);
    s.server.digest[0] ^= 1;
    s.server.track = "rabbithill";
    ASSERT_TRUE(s.open());
    game_run a = start_client(s.port);
    // It leaves, and the server's answer ends the connection.
    ASSERT_TRUE(serve(s, 120, [&] { return !s.leaves.empty() && s.leaves[0] >= 1; }));
    serve(s, 2, [] { return false; });
    EXPECT_EQ(s.server.racing_count(), 0);
    EXPECT_EQ(stop(a), 0);
    s.close();
    std::string log = log_of(a);
    EXPECT_NE(log.find("Client track modified - does not match server's track (rabbithill)"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Disconnected"), std::string::npos);
    EXPECT_EQ(log.find("Disconnecting", log.find("Disconnected")), std::string::npos);
}

} // namespace
