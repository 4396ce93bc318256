// Two runs of the real game join the test server on loopback one after the
// other and race on the shipped Rabbit Hill: the second joining starts a new
// race for both, so each holds both riders. Each records the race, and its
// demo shows the other rider's bike where the other game has it (taken from
// the server's relays into its history) and the server's text; a line typed
// on each game's standard input goes to the other as chat. A third run finds
// the server full, a fourth is refused for a track that differs from the
// server's.

#include "files/files.h"
#include "game/game.h"
#include "sim/state_local.h"
#include "support/gl_context.h"
#include "support/map_frames.h"
#include "support/race_world.h"
#include "support/scene_frames.h"
#include "support/test_support.h"
#include "support/online_game.h"
#include "support/udp_race_server.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace online_game;

// What a demo file says: the riders of its header, and per ordinal the ticks
// of its states; the texts of its text chunks.
struct demo_summary {
    int riders = -1;
    std::vector<std::vector<uint32_t>> ticks;
    std::vector<std::map<uint32_t, std::string>> states; // per ordinal: tick -> packed state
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
    d.states.resize(size_t(d.riders));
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
                if (ordinal < d.riders) {
                    d.ticks[size_t(ordinal)].push_back(u32(at + k + 1));
                    d.states[size_t(ordinal)][u32(at + k + 1)] = f.substr(at + k + 5, 39);
                }
            }
        } else if (type == 2) {
            d.texts.push_back(f.substr(at, length));
        }
        at += length;
    }
    return d;
}

class TwoClients : public OnlineGame {
protected:
    // The bike's frame position that a packed state holds.
    void position_of(const std::string& state, double out[3]) const
    {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(state.data());
        out[0] = state_dequantise(state_get(s + state_layout::frame_x, 3), 0.0, box_size, 24);
        out[1] = state_dequantise(state_get(s + state_layout::frame_y, 3), box_floor, box_floor + box_size, 24);
        out[2] = state_dequantise(state_get(s + state_layout::frame_z, 3), 0.0, box_size, 24);
    }
};

// What the server holds of each client, for a failure's message.
std::string server_summary(const race_test::race_server& s)
{
    std::string out = "session " + std::to_string(s.session) + "\n";
    for (size_t k = 0; k < s.clients.size(); k++) {
        const race_test::server_client& c = s.clients[k];
        out += "client " + std::to_string(k) + ": stage " + std::to_string(c.stage) + " session " +
               std::to_string(c.session) + " next in " + std::to_string(c.reliable_in) + " taken";
        for (const race_test::bytes& m : c.messages)
            out += " " + std::to_string(m[13]);
        out += " chat " + std::to_string(c.chat.size()) + " unanswered " + std::to_string(c.unacked.size()) + "\n";
    }
    return out;
}

// Both racing in the server's newest session: one race holding both.
bool both_in_one_race(const race_test::race_server& s)
{
    int n = 0;
    for (const race_test::server_client& c : s.clients)
        n += c.present && c.stage == 3 && c.session == s.session;
    return n == 2;
}

TEST_F(TwoClients, RaceSeeEachOtherAndLeave)
{
    race_test::udp_race_server s;
    memcpy(s.server.digest, digest, 20);
    s.server.track = "rabbithill";
    s.server.max_clients = 2;
    s.server.laps = 3;
    ASSERT_TRUE(s.open());

    // One joins and races alone, then the other joins, as two players who
    // start their games one after the other; nobody restarts by hand.
    game_run a = start_client(s.port);
    ASSERT_GT(a.pid, 0);
    ASSERT_TRUE(serve(s, 120, [&] { return s.server.racing_count() == 1; })) << log_of(a);
    uint32_t alone = s.server.session;
    game_run b = start_client(s.port);
    ASSERT_GT(b.pid, 0);
    ASSERT_TRUE(serve(s, 120, [&] { return both_in_one_race(s.server); })) << log_of(a) << log_of(b);
    EXPECT_GT(s.server.session, alone) << "the second rider joining starts a new race";
    // The second game has only just started: a chat line within its first
    // two seconds would be refused as spam.
    serve(s, 3, [] { return false; });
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
        << server_summary(s.server);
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
    demo_summary demos[2];
    for (int k = 0; k < 2; k++) {
        game_run* r = k ? &b : &a;
        std::string log = log_of(*r);
        EXPECT_NE(log.find("Finished deallocating bikes"), std::string::npos);
        demo_summary d = read_demo(r->user + "/demos/default.qzdemo");
        ASSERT_EQ(d.riders, 2) << log;
        demos[k] = d;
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

    // Each game has the other's bike where the other game has it: the map
    // dot and the bike in the scene are drawn from these positions. The
    // first to join is slot 0, so in both demos rider 0 is the first game
    // and rider 1 the second.
    for (int rider = 0; rider < 2; rider++) {
        const demo_summary& own = demos[rider];
        const demo_summary& other = demos[1 - rider];
        int compared = 0;
        double worst = 0;
        for (const auto& [tick, state] : other.states[size_t(rider)]) {
            auto mine = own.states[size_t(rider)].find(tick);
            if (mine == own.states[size_t(rider)].end())
                continue;
            double p[3], q[3];
            position_of(mine->second, p);
            position_of(state, q);
            worst = std::max(worst, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
            compared++;
        }
        EXPECT_GE(compared, 20 * 8) << "rider " << rider << ": 20 s of common ticks";
        EXPECT_LT(worst, 1.0) << "rider " << rider << " is " << worst << " m from where its own game has it";
    }
    // And the two bikes are two: they stand apart on the grid.
    for (int k = 0; k < 2; k++) {
        const demo_summary& d = demos[k];
        ASSERT_FALSE(d.states[0].empty());
        ASSERT_FALSE(d.states[1].empty());
        double p[3], q[3];
        position_of(d.states[0].rbegin()->second, p);
        auto at = d.states[1].lower_bound(d.states[0].rbegin()->first);
        position_of(at == d.states[1].end() ? d.states[1].rbegin()->second : at->second, q);
        EXPECT_GT(std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]), 0.5) << k;
    }
}

// What a player sees: two real games joined one after the other, each
// drawing every frame to its standard output. Both bikes stand on the grid,
// two places apart. In each game's frames the track map shows the other
// rider's dot (the own one lies under the red arrow) within a few feet of
// where the other game has its bike, as that game's state packets tell the
// server; the dot is a running-order row of its own, and the two games
// agree on who leads: the other rider's dot is green in exactly one of them.
TEST_F(TwoClients, EachMapShowsTheOtherWhereTheOtherHasIt)
{
    constexpr int width = 960, height = 720;
    constexpr double scale = 6.0; // about a foot a pixel around the grid
    race_test::udp_race_server s;
    memcpy(s.server.digest, digest, 20);
    s.server.track = "rabbithill";
    s.server.max_clients = 2;
    s.server.laps = 3;
    s.server.start_positions = {0, 4}; // 14 ft apart: the dots stand clear of each other and the arrows
    ASSERT_TRUE(s.open());

    map_frames::video_game a(s.port, width, height, scale);
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(serve(s, 120, [&] { return s.server.racing_count() == 1; })) << a.log();
    uint32_t alone = s.server.session;
    map_frames::video_game b(s.port, width, height, scale);
    ASSERT_TRUE(b.started());
    ASSERT_TRUE(serve(s, 120, [&] { return both_in_one_race(s.server); })) << a.log() << b.log();
    EXPECT_GT(s.server.session, alone) << "the second rider joining starts a new race";
    // Three seconds of states of the new race from both, counted from the
    // server's clock: the new race cleared the clients' last state ticks, and
    // a game's first state comes at the clock's tick at once, before it may
    // have had any of the other's.
    uint32_t from = s.server.tick;
    ASSERT_TRUE(serve(s, 60, [&] {
        return s.server.clients[0].state_tick >= from + 3 * 128 && s.server.clients[1].state_tick >= from + 3 * 128;
    }));

    map_frames::map_square map = map_frames::track_map(width, height, scale, box_size);
    map_frames::video_game* game[2] = {&a, &b};
    // The first game raced before the second started: it is client 0.
    int checked = 0;
    double worst = 0;
    int leaders[2] = {0, 0}, frames[2] = {0, 0}, without[2] = {0, 0};
    std::string far; // the frames that drew the other too far away, for a failure's message
    double until = seconds_now() + 4;
    // Frames drawn from now on: the one a slow game is writing now may have
    // been begun long before.
    int had[2] = {game[0]->frames() + 1, game[1]->frames() + 1};
    serve(s, 6, [&] {
        for (int k = 0; k < 2; k++) {
            int count = 0;
            game_process::frame f = game[k]->latest(&count);
            if (count <= had[k] || f.width != width)
                continue;
            had[k] = count;
            // Where the other game has its bike now, by its newest state.
            const race_test::server_client& other = s.server.clients[size_t(1 - k)];
            double q[3];
            position_of(std::string(other.state.begin(), other.state.end()), q);
            std::vector<map_frames::rider_dot> dots = map_frames::rider_dots(f, map);
            frames[k]++;
            if (dots.size() != 1) {
                without[k]++;
                continue;
            }
            double d = map_frames::distance(dots[0], q[0], q[2]);
            if (d >= 3.0 && far.size() < 2000)
                far += "game " + std::to_string(k) + " frame " + std::to_string(count) + ": dot (" +
                       std::to_string(dots[0].x) + ", " + std::to_string(dots[0].z) + "), the other at (" +
                       std::to_string(q[0]) + ", " + std::to_string(q[2]) + ") by its state of tick " +
                       std::to_string(other.state_tick) + ", session " + std::to_string(s.server.session) + "\n";
            worst = std::max(worst, d);
            leaders[k] += dots[0].leader;
            checked++;
        }
        return seconds_now() > until;
    });
    printf("%d frames checked (%d and %d), worst %.2f ft; the other's dot green in %d and %d of them\n", checked,
        frames[0], frames[1], worst, leaders[0], leaders[1]);
    for (int k = 0; k < 2; k++)
        EXPECT_EQ(without[k], 0) << "game " << k << ": " << without[k] << " of " << frames[k]
                                 << " frames without exactly one running-order dot besides its own arrow";
    EXPECT_GE(frames[0], 5);
    EXPECT_GE(frames[1], 5);
    EXPECT_LT(worst, 3.0) << "a game drew the other rider this far from where the other has it\n" << far;
    // One race, one running order: the leader is the same rider in both, so
    // the other's dot is green in one game's every frame and in none of the
    // other's.
    EXPECT_TRUE((leaders[0] == frames[0] && leaders[1] == 0) || (leaders[1] == frames[1] && leaders[0] == 0))
        << leaders[0] << " of " << frames[0] << ", " << leaders[1] << " of " << frames[1];

    EXPECT_EQ(a.stop(), 0);
    EXPECT_EQ(b.stop(), 0);
    s.close();
}

// What a player sees in the scene: two real games joined one after the
// other, each drawing its rider's own view (no HUD) to its standard output
// and logging that view's camera. The server places the viewing game's rider
// a grid row behind the other's, so the other bike stands ahead in view;
// then the other rider's states reach the viewing game moved far behind it
// for a while, and then as the other game sends them. What changed in the
// viewing game's frames between the two is the other bike: the patch lies
// where the other game's bike position projects through the logged camera,
// within a few feet at its distance. Then the rows swap in a new race and
// the other game is the viewer.
TEST_F(TwoClients, EachSceneDrawsTheOtherBikeWhereTheOtherHasIt)
{
    constexpr int width = 640, height = 480;
    constexpr double fov = 70, first_person_angle = 0;
    race_test::open_world();
    slot_kind[0] = 1;
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    const uint32_t row = uint32_t(start_gate_piece_count); // grid places a row: one more is a row back
    race_test::close_world();
    ASSERT_GT(row, 0u);

    race_test::udp_race_server s;
    memcpy(s.server.digest, digest, 20);
    s.server.track = "rabbithill";
    s.server.max_clients = 2;
    s.server.laps = 3;
    s.server.start_positions = {2 * row, 0}; // the first game's rider two rows (20 ft) behind the second's
    // The gate drops a second into the server's clock, before the second
    // game has joined: the looks come once the start's boards and gate have
    // come to rest (10 s after the drop), so only the bikes could change.
    s.server.start_tick = 128;
    ASSERT_TRUE(s.open());

    const std::vector<std::string> options = {"--hidden-hud", "--print-orientation"};
    const std::string config = "fov=" + std::to_string(fov) + "\nfirst_person_angle=" +
                               std::to_string(first_person_angle) + "\n";
    map_frames::video_game a(s.port, width, height, 6.0, options, config);
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(serve(s, 120, [&] { return s.server.racing_count() == 1; })) << a.log();
    map_frames::video_game b(s.port, width, height, 6.0, options, config);
    ASSERT_TRUE(b.started());
    ASSERT_TRUE(serve(s, 120, [&] { return both_in_one_race(s.server); })) << a.log() << b.log();
    map_frames::video_game* game[2] = {&a, &b};

    // What one look takes: the viewer's frames with the other rider moved
    // away and back, the server's tick of each, and where the other game
    // had its bike.
    struct look {
        game_process::frame away, there, still;
        uint32_t tick = 0;
        double other[3] = {}, moved = 0;
    } looks[2];
    auto newest_frame = [&](int k) {
        int count = 0, had = game[k]->frames();
        game_process::frame f;
        serve(s, 10, [&] {
            f = game[k]->latest(&count);
            return count > had + 1 && f.width == width;
        });
        return f;
    };
    auto take_look = [&](int viewer) {
        look& l = looks[viewer];
        race_test::server_client& other = s.server.clients[size_t(1 - viewer)];
        // Both races held some seconds: the bikes stand on their places.
        // Counted from the server's clock: a restart clears the clients'
        // last state ticks, and their next states come at the clock's tick
        // at once, long before a bike placed anew has settled.
        uint32_t from = s.server.tick;
        EXPECT_TRUE(serve(s, 60, [&] {
            return s.server.clients[0].state_tick >= from + 3 * 128 && s.server.clients[1].state_tick >= from + 3 * 128;
        }));
        // Moved as far again behind the viewer as it stands ahead.
        const race_test::server_client& own = s.server.clients[size_t(viewer)];
        double v[3], o[3];
        position_of(std::string(own.state.begin(), own.state.end()), v);
        position_of(std::string(other.state.begin(), other.state.end()), o);
        double away[3] = {v[0] - 8 * (o[0] - v[0]), o[1], v[2] - 8 * (o[2] - v[2])};
        other.relay_as = [&, viewer, away](size_t to, race_test::bytes& st) {
            if (int(to) != viewer || st.size() != size_t(bike_state_bytes))
                return;
            state_put(st.data() + state_layout::frame_x, state_quantise(float(away[0]), 0.0f, float(box_size), 24), 3);
            state_put(st.data() + state_layout::frame_z, state_quantise(float(away[2]), 0.0f, float(box_size), 24), 3);
        };
        serve(s, 1.5, [] { return false; });
        l.away = newest_frame(viewer);
        other.relay_as = nullptr;
        serve(s, 1.5, [] { return false; });
        l.there = newest_frame(viewer);
        l.tick = s.server.tick;
        position_of(std::string(other.state.begin(), other.state.end()), l.other);
        serve(s, 0.5, [] { return false; });
        l.still = newest_frame(viewer);
        double now[3];
        position_of(std::string(other.state.begin(), other.state.end()), now);
        l.moved = std::hypot(now[0] - l.other[0], now[1] - l.other[1], now[2] - l.other[2]);
    };
    ASSERT_TRUE(serve(s, 60, [&] { return s.server.tick >= 12 * 128; }));
    take_look(0);
    // A new race with the rows swapped: the second game looks at the first.
    uint32_t before = s.server.session;
    s.server.start_positions = {0, 2 * row};
    s.server.restart();
    ASSERT_TRUE(serve(s, 60, [&] { return s.server.session > before && both_in_one_race(s.server); }));
    take_look(1);

    EXPECT_EQ(a.stop(), 0);
    EXPECT_EQ(b.stop(), 0);
    s.close();

    for (int k = 0; k < 2; k++) {
        const look& l = looks[k];
        SCOPED_TRACE("game " + std::to_string(k) + " looking");
        ASSERT_EQ(l.there.width, width);
        ASSERT_EQ(l.away.width, width);
        EXPECT_LT(l.moved, 0.1) << "the other bike stood still";
        // The camera of the frames: the logged views of the last second
        // before the look, all one while the bike stands.
        std::vector<scene_frames::view> all = scene_frames::views_in_log(game[k]->log(), first_person_angle), near;
        for (const scene_frames::view& v : all)
            if (v.t > l.tick * tick_length - 2.5 && v.t <= l.tick * tick_length)
                near.push_back(v);
        ASSERT_FALSE(near.empty()) << all.size() << " views logged";
        double spread = 0;
        for (const scene_frames::view& v : near)
            spread = std::max(spread, std::hypot(v.eye[0] - near[0].eye[0], v.eye[1] - near[0].eye[1], v.eye[2] - near[0].eye[2]));
        EXPECT_LT(spread, 0.05) << "the viewer's eye stood still";
        double px, py, depth;
        ASSERT_TRUE(scene_frames::project(near.back(), fov, width, height, l.other, &px, &py, &depth))
            << "the other bike is ahead of the viewer";
        double foot = scene_frames::feet_per_pixel(fov, width, height, depth);
        scene_frames::patch p = scene_frames::largest_difference(l.away, l.there, 40);
        scene_frames::patch noise = scene_frames::largest_difference(l.there, l.still, 40);
        double off = std::hypot(p.x - px, p.y - py) * foot;
        printf("game %d: the other bike %.1f ft ahead projects to (%.0f, %.0f); drawn as %d pixels (%d..%d, %d..%d) "
               "centred at (%.0f, %.0f), %.2f ft off; %.3f ft a pixel; unchanged frames differ in %d pixels\n",
            k, depth, px, py, p.pixels, p.left, p.right, p.top, p.bottom, p.x, p.y, off, foot, noise.pixels);
        // Measured: about 3400 pixels for the bike 20 ft ahead, 0 to 4 that
        // change in frames where nothing moved, the patch 2.6 x 6.1 ft with
        // its centre 0.75 ft above the bike's frame (the rider is above it).
        EXPECT_GT(p.pixels, 500) << "the other bike was not drawn in view";
        EXPECT_LT(noise.pixels * 20, p.pixels) << "frames where nothing moved differ this much";
        EXPECT_TRUE(px >= p.left && px <= p.right + 1 && py >= p.top && py <= p.bottom + 1)
            << "the bike's position lies outside what changed";
        double across = (p.right - p.left + 1) * foot, high = (p.bottom - p.top + 1) * foot;
        EXPECT_TRUE(across > 1 && across < 10 && high > 2 && high < 10) << across << " x " << high << " ft";
        EXPECT_LT(off, 3.0) << "drawn this far from where the other game has its bike";
    }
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
