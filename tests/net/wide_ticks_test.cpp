// A race server's ticks are 32-bit and may stand anywhere on that clock: a
// server that has run for half a year is past 2^31, and one a little longer
// wraps past 0xFFFFFFFF. The real game joins the test server while its clock
// is a few seconds short of such a point, with another rider in the race
// whose states come with the server's ticks: the rider stands at one spot
// until the clock passes the point, then at another. The game's own frames
// show its dot on the track map at each spot in turn, where the server says.
// With two such riders whose gate passages the server reports on either side
// of the point, the running order leads with the earlier passage: its
// rider's dot is the green one.

#include "game/game.h"
#include "sim/state_local.h"
#include "support/map_frames.h"
#include "support/online_game.h"
#include "support/race_world.h"
#include "support/udp_race_server.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace online_game;

struct crossing_case {
    const char* name;
    uint32_t crossing; // the clock passes this tick some seconds into the race
};

// The frame and map of these runs: the map at a scale that shows the field's
// middle at about a foot a pixel.
constexpr int frame_width = 960, frame_height = 720;
constexpr double map_scale = 6.0;
constexpr uint32_t lead_ticks = 9 * 128; // from the game's ready to the crossing

class WideTicks : public OnlineGame, public ::testing::WithParamInterface<crossing_case> {
protected:
    void SetUp() override
    {
        OnlineGame::SetUp();
        if (HasFatalFailure())
            return;
        // A bike's state as the game packs it, standing on its grid place:
        // the other rider's states are this one moved to each spot, on the
        // ground there.
        race_test::open_world();
        slot_kind[0] = 1;
        reset_race(slot_kind, 0, 0, 0, 3, 0);
        ASSERT_TRUE(slot_bike[0]);
        uint8_t packed[bike_state_bytes];
        bike_state_pack(slot_bike[0], packed);
        double grid[3];
        position_of(packed, grid);
        double above = grid[1] - terrain_height_at(the_terrain, float(grid[0]), float(grid[2]));
        for (int k = 0; k < 2; k++) {
            spot[k][0] *= box_size;
            spot[k][2] *= box_size;
            spot[k][1] = terrain_height_at(the_terrain, float(spot[k][0]), float(spot[k][2])) + above;
            memcpy(state[k], packed, bike_state_bytes);
            state_put(state[k] + state_layout::frame_x, state_quantise(float(spot[k][0]), 0.0f, float(box_size), 24), 3);
            state_put(state[k] + state_layout::frame_y,
                state_quantise(float(spot[k][1]), float(box_floor), float(box_floor + box_size), 24), 3);
            state_put(state[k] + state_layout::frame_z, state_quantise(float(spot[k][2]), 0.0f, float(box_size), 24), 3);
            // Where the packed state puts it, quantised.
            position_of(state[k], spot[k]);
        }
        race_test::close_world();
    }

    void position_of(const uint8_t* s, double out[3]) const
    {
        out[0] = state_dequantise(state_get(s + state_layout::frame_x, 3), 0.0, box_size, 24);
        out[1] = state_dequantise(state_get(s + state_layout::frame_y, 3), box_floor, box_floor + box_size, 24);
        out[2] = state_dequantise(state_get(s + state_layout::frame_z, 3), 0.0, box_size, 24);
    }

    // The server of Rabbit Hill's three laps, its clock set for the game to
    // be ready lead_ticks before the crossing, the gate dropping at
    // start_tick.
    void open_server(race_test::udp_race_server& s, int start_tick)
    {
        ASSERT_GT(box_size, 0);
        memcpy(s.server.digest, digest, 20);
        s.server.track = "rabbithill";
        s.server.laps = 3;
        s.server.tick_at_ready = GetParam().crossing - lead_ticks;
        s.server.start_tick = start_tick;
        ASSERT_TRUE(s.open());
    }

    // Two spots well inside the part of the field the map shows, far from
    // the grid and from each other (in shares of the field).
    double spot[2][3] = {{0.35, 0, 0.30}, {0.60, 0, 0.45}};
    uint8_t state[2][bike_state_bytes];
};

TEST_P(WideTicks, TheOtherRiderStandsWhereTheServerSays)
{
    const crossing_case& c = GetParam();
    race_test::udp_race_server s;
    ASSERT_NO_FATAL_FAILURE(open_server(s, int(c.crossing - lead_ticks + 1792u)));

    // The other rider is the server's client 0, on an address of its own
    // that nothing reads; it is in the race from the start.
    int elsewhere = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(elsewhere, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(elsewhere, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(elsewhere, reinterpret_cast<sockaddr*>(&a), &n), 0);
    s.peers.push_back(a);
    s.leaves.push_back(0);
    s.heard.push_back(0);
    s.server.clients.resize(1);
    race_test::server_client& other = s.server.clients[0];
    other.present = true;
    other.slot = 4;
    other.connection = 77;
    other.stage = 3;
    other.announced = true;
    other.rider_info = "ew125\n44\nFar Rider";
    // The game joins as client 1 and starts on the first grid place.
    s.server.start_positions = {0, 0};

    // Each step of the server: the other rider is in its newest race with a
    // state of the server's own tick, at the first spot until the clock has
    // passed the crossing and at the second after it. Until the clock is set
    // (as the game is ready) it has no state: a server's states carry the
    // clock's ticks.
    auto serve_rider = [&](double seconds, auto done) {
        return serve(s, seconds, [&] {
            race_test::server_client& o = s.server.clients[0];
            o.session = s.server.session;
            if (s.server.tick_at_ready != 0) {
                o.state.clear();
                return done();
            }
            o.state_tick = s.server.tick;
            bool past = int32_t(s.server.tick - c.crossing) >= 0;
            o.state.assign(state[past], state[past] + bike_state_bytes);
            return done();
        });
    };
    auto ticks_to_crossing = [&] { return int32_t(c.crossing - s.server.tick); };

    map_frames::video_game game(s.port, frame_width, frame_height, map_scale);
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(serve_rider(120, [&] { return s.server.clients.size() > 1 && s.server.clients[1].stage == 3; }))
        << game.log();
    map_frames::map_square map = map_frames::track_map(frame_width, frame_height, map_scale, box_size);

    // The dot nearest each spot in every new frame over a stretch of the
    // server's clock.
    struct seen {
        int frames = 0;
        double nearest[2] = {1e9, 1e9}; // feet from each spot, over the frames
        double last[2] = {1e9, 1e9};    // in the stretch's last frame
    };
    auto watch = [&](int32_t from, int32_t until) {
        seen w;
        serve_rider(60, [&] { return ticks_to_crossing() <= -from; });
        int had = game.frames();
        serve_rider(60, [&] {
            int count = 0;
            game_process::frame f = game.latest(&count);
            if (count != had && f.width == frame_width) {
                had = count;
                w.frames++;
                for (int k = 0; k < 2; k++) {
                    w.last[k] = 1e9;
                    for (const map_frames::rider_dot& d : map_frames::rider_dots(f, map))
                        w.last[k] = std::min(w.last[k], map_frames::distance(d, spot[k][0], spot[k][2]));
                    w.nearest[k] = std::min(w.nearest[k], w.last[k]);
                }
            }
            return ticks_to_crossing() <= -until;
        });
        return w;
    };

    // Racing the last seconds before the crossing: the other rider stands
    // at the first spot, in the clock's 32 bits, and nothing is at the
    // second.
    seen before = watch(-5 * 128, -1 * 128);
    EXPECT_GE(before.frames, 3);
    EXPECT_LT(before.last[0], 3.0) << "no dot where the server has the other rider before tick " << c.crossing
                                   << "; the nearest was " << before.nearest[0] << " ft away";
    EXPECT_GT(before.nearest[1], 20.0);

    // Past it: at the second spot, and gone from the first.
    seen after = watch(2 * 128, 5 * 128);
    EXPECT_GE(after.frames, 3);
    EXPECT_LT(after.last[1], 3.0) << "no dot where the server has the other rider after tick " << c.crossing
                                  << "; the nearest was " << after.nearest[1] << " ft away";
    EXPECT_GT(after.last[0], 20.0);
    printf("frames %d + %d; before: %.2f ft from the first spot, %.1f from the second; after: %.2f from the second, %.1f from the first\n",
        before.frames, after.frames, before.last[0], before.nearest[1], after.last[1], after.last[0]);

    // The game's own race went on through the crossing: its state packets
    // carry its clock past it.
    EXPECT_GE(int32_t(s.server.clients[1].echo_tick - c.crossing), 128) << s.server.clients[1].echo_tick;
    EXPECT_EQ(game.stop(), 0);
    std::string log = game.log();
    EXPECT_NE(log.find("Finished deallocating bikes"), std::string::npos) << log;
    close(elsewhere);
    s.close();
}

// Two other riders pass the first gate: one a tick before the crossing, the
// other half a second after it, and the server reports each passage as its
// clock passes it. The game's running order puts the earlier passage first
// whichever side of 2^31 or of the wrap the two ticks lie (the first is the
// clock's 0xFFFFFFFF through the wrap), and its frames say so: on the track
// map the leader's dot is green and the other's white.
TEST_P(WideTicks, TheEarlierGatePassageLeadsTheRunningOrder)
{
    const crossing_case& c = GetParam();
    race_test::udp_race_server s;
    // The gate drops 2 s before the crossing.
    ASSERT_NO_FATAL_FAILURE(open_server(s, int(c.crossing - 2 * 128u)));

    // The two riders are the server's clients 0 and 1, each on an address
    // of its own that nothing reads, at one of the two spots.
    constexpr int riders = 2, game_client = riders;
    const uint32_t slots[riders] = {4, 5};
    const uint32_t passage[riders] = {c.crossing - 1u, c.crossing + 64u};
    int elsewhere[riders];
    s.server.clients.resize(riders);
    for (int k = 0; k < riders; k++) {
        elsewhere[k] = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(elsewhere[k], 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ASSERT_EQ(bind(elsewhere[k], reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(getsockname(elsewhere[k], reinterpret_cast<sockaddr*>(&a), &n), 0);
        s.peers.push_back(a);
        s.leaves.push_back(0);
        s.heard.push_back(0);
        race_test::server_client& o = s.server.clients[size_t(k)];
        o.present = true;
        o.slot = slots[k];
        o.connection = 77 + uint32_t(k);
        o.stage = 3;
        o.announced = true;
        o.rider_info = k ? "ew125\n45\nLater Rider" : "ew125\n44\nEarlier Rider";
    }
    s.server.start_positions = {0, 0, 0};

    // Each step: both riders stand at their spots in the newest race with
    // states of the server's tick (none until the clock is set), and a
    // passage goes to the game as a gate report once the clock has passed it.
    bool reported[riders] = {false, false};
    auto serve_riders = [&](double seconds, auto done) {
        return serve(s, seconds, [&] {
            for (int k = 0; k < riders; k++) {
                race_test::server_client& o = s.server.clients[size_t(k)];
                o.session = s.server.session;
                if (s.server.tick_at_ready != 0) {
                    o.state.clear();
                    continue;
                }
                o.state_tick = s.server.tick;
                o.state.assign(state[k], state[k] + bike_state_bytes);
                bool joined = s.server.clients.size() > size_t(game_client) &&
                              s.server.clients[game_client].stage == 3 &&
                              s.server.clients[game_client].session == s.server.session;
                if (joined && !reported[k] && int32_t(s.server.tick - passage[k]) >= 0) {
                    race_test::bytes m;
                    race_test::put_u32(m, s.server.session);
                    race_test::put_u32(m, 1);
                    race_test::put_u32(m, o.slot);
                    race_test::put_u32(m, 0); // the first gate position
                    race_test::put_u32(m, passage[k]);
                    s.server.send_reliable(game_client, 21, m);
                    reported[k] = true;
                }
            }
            return done();
        });
    };

    map_frames::video_game game(s.port, frame_width, frame_height, map_scale);
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(serve_riders(120, [&] {
        return s.server.clients.size() > size_t(game_client) && s.server.clients[game_client].stage == 3;
    })) << game.log();
    map_frames::map_square map = map_frames::track_map(frame_width, frame_height, map_scale, box_size);

    // From a second after the later passage on: in every new frame a dot
    // stands at each spot, the earlier rider's green and the later's white.
    ASSERT_TRUE(serve_riders(60, [&] { return int32_t(s.server.tick - passage[1]) >= 128; }));
    EXPECT_TRUE(reported[0] && reported[1]);
    int frames = 0, missing = 0, right = 0;
    double worst = 0;
    int had = game.frames();
    serve_riders(60, [&] {
        int count = 0;
        game_process::frame f = game.latest(&count);
        if (count != had && f.width == frame_width) {
            had = count;
            frames++;
            std::vector<map_frames::rider_dot> dots = map_frames::rider_dots(f, map);
            const map_frames::rider_dot* at[riders] = {nullptr, nullptr};
            double nearest[riders] = {1e9, 1e9};
            for (const map_frames::rider_dot& d : dots)
                for (int k = 0; k < riders; k++) {
                    double e = map_frames::distance(d, spot[k][0], spot[k][2]);
                    if (e < nearest[k]) {
                        nearest[k] = e;
                        at[k] = &d;
                    }
                }
            if (!at[0] || !at[1] || nearest[0] >= 3.0 || nearest[1] >= 3.0) {
                missing++;
            } else {
                worst = std::max({worst, nearest[0], nearest[1]});
                right += at[0]->leader && !at[1]->leader;
            }
        }
        return int32_t(s.server.tick - passage[1]) >= 4 * 128;
    });
    printf("%d frames, %d with both dots (worst %.2f ft), the earlier rider green and the later white in %d\n", frames,
        frames - missing, worst, right);
    EXPECT_GE(frames, 3);
    EXPECT_EQ(missing, 0) << "frames without a dot at each rider's spot";
    EXPECT_EQ(right, frames - missing) << "the running order does not lead with the passage at tick " << passage[0]
                                       << " before the one at " << passage[1];

    EXPECT_EQ(game.stop(), 0);
    for (int k = 0; k < riders; k++)
        close(elsewhere[k]);
    s.close();
}

INSTANTIATE_TEST_SUITE_P(Clocks, WideTicks,
    ::testing::Values(crossing_case{"past_2_to_the_31", 0x80000000u}, crossing_case{"through_the_wrap", 0u},
        crossing_case{"high_on_the_clock", 0xC0000000u}),
    [](const ::testing::TestParamInfo<crossing_case>& i) { return std::string(i.param.name); });

} // namespace
