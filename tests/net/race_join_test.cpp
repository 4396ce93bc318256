// Joining a server's race on a small track of the test's own: the race set-up
// from the server's packets, clock following, state exchange, gate times and
// restarts.

#include "net/client_fixture.h"

#include "support/gl_context.h"
#include "support/race_world.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <algorithm>
#include <cstring>

namespace net_test {
namespace {

class RaceJoin : public ClientTest {
protected:
    void SetUp() override
    {
        std::string root = track_test::data_folder();
        ASSERT_TRUE(render_test::gl_context_open());
        track_test::track_folder folder;
        track_test::write_track(root + "/nettrack", folder);
        test_support::write_file(root + "/nettrack/desc", "Net Track\n");
        ASSERT_GE(build_track_list(data_file_list()), 1);
        the_terrain = track_test::new_terrain();
        race_test::open_world();
        // The track's digest, as the server would take it.
        slot_kind[0] = 1;
        reset_race(slot_kind, 0, 0, 0, 3, 0);
        ASSERT_TRUE(track_loaded());
        memcpy(server.digest, track_digest, 20);
        server.track = "nettrack";
        ClientTest::SetUp();
    }
    void TearDown() override
    {
        ClientTest::TearDown();
        race_test::close_world();
    }

    // Ticks until the client races (or gives up after `seconds`).
    void join(double seconds = 6.0)
    {
        fake_net::attach(&server);
        for (int i = 0; i < int(seconds * 128) && join_state != join_racing; i++)
            tick_with_server();
    }
    void tick_with_server()
    {
        game_clock += 1.0 / 128;
        update();
        fake_net::pump();
        server.step(1.0 / 128);
    }
    // Walks the handshake by hand up to the track packet.
    void to_track_found(uint32_t session = 1)
    {
        update();
        accept_version();
        update();
        fake_net::deliver(with_text(u32s({session, 0, 3, 1792}, 4),
            std::string(reinterpret_cast<const char*>(server.digest), 20) + "nettrack"));
        update();
    }

    race_test::race_server server;
};

TEST_F(RaceJoin, WalksTheHandshakeAndRaces)
{
    server.laps = 4;
    server.start_tick = 2000;
    server.tick = 5000;
    join();
    ASSERT_EQ(join_state, join_racing);
    std::vector<int> types;
    for (const bytes& b : fake_net::sent())
        if (types.empty() || types.back() != b[0])
            types.push_back(b[0]);
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ((std::vector<int>(types.begin(), types.begin() + 4)), (std::vector<int>{0, 3, 5, 9}));
    EXPECT_EQ(client_slot, 0);
    EXPECT_EQ(race_slot, 0);
    EXPECT_EQ(race_laps, 4);
    EXPECT_EQ(race_start_tick, 2000);
    EXPECT_STREQ(track_name, "nettrack");
    EXPECT_EQ(net_slot_kind[0], 1);
    ASSERT_NE(slot_bike[0], nullptr);
    EXPECT_EQ(slot_control[0], 0);
    EXPECT_GE(race_clock, 5000);
    EXPECT_TRUE(track_test::console_has("4 laps", 20));
    EXPECT_TRUE(track_test::console_has("Sending track acknowledgment", 60));
}

// A track changed in this run (by the editor) is loaded afresh for the
// server's race, and its heights are locked while that race lasts.
TEST_F(RaceJoin, AnEditedTrackIsReloadedAndLockedForTheServersRace)
{
    terrain* t = the_terrain;
    ASSERT_EQ(t->heights_locked, 0);
    const float original = t->heights[5];
    t->heights[5] = original + 7;
    t->changes = 3;
    join();
    ASSERT_EQ(join_state, join_racing);
    EXPECT_EQ(the_terrain->heights[5], original);
    EXPECT_EQ(the_terrain->changes, 0);
    EXPECT_EQ(the_terrain->heights_locked, 1);
}

TEST_F(RaceJoin, DigestMismatchLeaves)
{
    server.digest[7] ^= 0x40;
    join(3.0);
    EXPECT_TRUE(track_test::console_has("Client track modified - does not match server's track (nettrack)", 20));
    EXPECT_NE(join_state, join_racing);
    // The leave reaches the server, which answers with its packet 15.
    for (int i = 0; i < 3 * 128 && udp_socket != -1; i++)
        tick_with_server();
    EXPECT_EQ(udp_socket, -1);
    EXPECT_TRUE(track_test::console_has("Disconnected", 5));
}

TEST_F(RaceJoin, DescriptionsComeInRisingSlotOrderEachOnce)
{
    to_track_found();
    ASSERT_EQ(join_state, join_track_found);
    fake_net::deliver(with_text(u32s({1, 3}, 6), "jy125\n33\nThird"));
    fake_net::deliver(with_text(u32s({1, 1}, 6), "jy125\n11\nFirst"));
    fake_net::deliver(with_text(u32s({1, 3}, 6), "jy125\n34\nAgain"));
    fake_net::deliver(with_text(u32s({1, 160}, 6), "jy125\n99\nNobody"));
    fake_net::deliver(with_text(u32s({2, 5}, 6), "jy125\n55\nOtherSession"));
    update();
    EXPECT_EQ(join_state, join_riders_arriving);
    EXPECT_EQ(last_rider_index, 3);
    EXPECT_EQ(net_slot_kind[3], 5);
    EXPECT_EQ(net_slot_kind[1], 0);
    EXPECT_EQ(net_slot_kind[5], 0);
    EXPECT_STREQ(slot_rider_info[3].name, "Third");
    EXPECT_EQ(slot_rider_info[1].name, nullptr);
    run(1.0);
    auto acks = sent_of_type(7);
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks.back().size(), 17u);
    EXPECT_EQ(race_test::get_u32(acks.back().data() + 13), 3u);
    EXPECT_TRUE(track_test::console_has("Sending bike acknowledgment 3", 3));
}

// The game races alone; a second rider joins the server (its packets
// scripted here as the server's client 1). The server starts a new race for
// both, and the game's race then holds the newcomer: its bike, its states
// and a row in the running order.
TEST_F(RaceJoin, ARiderJoiningLaterIsInTheRaceAndItsRunningOrder)
{
    join();
    ASSERT_EQ(join_state, join_racing);
    for (int i = 0; i < 64; i++)
        tick_with_server();
    update_classification();
    EXPECT_EQ(lineup_count, 1);
    uint32_t first_session = session_id;

    auto from_second = [&](bytes p) { server.receive(1, p.data(), int(p.size())); };
    auto head = [&](int type) {
        bytes p{uint8_t(type)};
        race_test::put_u32(p, server.clients[1].slot);
        race_test::put_u32(p, server.clients[1].connection);
        return p;
    };
    bytes hello(13, 0);
    hello[9] = 23;
    from_second(hello);
    bytes info = head(3);
    info.insert(info.end(), 32, 0);
    std::string text = "jy125\n9\nSecond";
    info.insert(info.end(), text.begin(), text.end());
    from_second(info);
    EXPECT_GT(server.session, first_session) << "a rider joining starts a new race";
    bytes ack = head(5);
    race_test::put_u32(ack, server.session);
    from_second(ack);
    bytes ready = head(9);
    race_test::put_u32(ready, server.session);
    from_second(ready);
    ASSERT_EQ(server.clients[1].stage, 3);

    // The game follows the new session to its race.
    for (int i = 0; i < 6 * 128 && !(join_state == join_racing && session_id == server.session); i++)
        tick_with_server();
    ASSERT_EQ(join_state, join_racing);
    EXPECT_EQ(session_id, server.session);
    ASSERT_NE(slot_bike[1], nullptr);
    EXPECT_EQ(slot_control[1], 1);
    EXPECT_STREQ(slot_rider_info[1].name, "Second");

    // Its states, relayed by the server, are taken.
    auto own = sent_of_type(11);
    ASSERT_FALSE(own.empty());
    for (int i = 0; i < 64; i++) {
        bytes state = head(11);
        race_test::put_u32(state, server.session);
        race_test::put_u32(state, 0);
        race_test::put_u32(state, uint32_t(race_clock));
        state.insert(state.end(), own.back().begin() + 21, own.back().end());
        from_second(state);
        tick_with_server();
    }
    EXPECT_GT(slot_state_tick[1], 0);
    update_classification();
    ASSERT_EQ(lineup_count, 2);
    std::vector<int> rows{lineup[0].slot, lineup[1].slot};
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int>{0, 1}));
}

// A joined client with a remote rider in slot 1.
class Racing : public RaceJoin {
protected:
    void SetUp() override
    {
        RaceJoin::SetUp();
        to_track_found();
        fake_net::deliver(with_text(u32s({1, 1}, 6), "jy125|default|default|default|default\n21\nRemote"));
        fake_net::deliver(with_text(u32s({1, 0}, 8), "ew125\n7\nMe"));
        update();
        ASSERT_EQ(join_state, join_joined);
        ASSERT_NE(slot_bike[1], nullptr);
        ASSERT_EQ(slot_control[1], 1);
        fake_net::sent().clear();
    }
    bytes states(uint32_t tick, uint32_t echo, uint32_t count, int entries, uint32_t state_tick)
    {
        bytes p = u32s({1, tick, echo, count}, 11);
        for (int i = 0; i < entries; i++) {
            race_test::put_u16(p, 1);
            race_test::put_u16(p, 12);
            race_test::put_u32(p, state_tick + uint32_t(i));
            uint8_t state[bike_state_bytes];
            bike_state_pack(slot_bike[1], state);
            p.insert(p.end(), state, state + bike_state_bytes);
        }
        return p;
    }
};

TEST_F(Racing, RemoteRiderSetUpFromItsDescription)
{
    EXPECT_STREQ(bike_model_name(slot_bike[1]), "jy125");
    EXPECT_STREQ(slot_rider_info[1].name, "Remote");
    EXPECT_STREQ(slot_rider_info[0].name, "Me");
    EXPECT_STREQ(bike_number(slot_bike[1]), "21");
}

TEST_F(Racing, FirstClockSetsTheRaceClockLaterOnesOnlyRaiseTheEstimate)
{
    fake_net::deliver(u32s({1, 5000, 0}, 10));
    update();
    EXPECT_EQ(join_state, join_racing);
    EXPECT_EQ(race_clock, 5000);
    EXPECT_EQ(newest_server_tick, 5000u);
    EXPECT_EQ(server_tick_estimate, 5000u);
    EXPECT_TRUE(track_test::console_has("3 laps", 3));
    race_clock = 5010;
    fake_net::deliver(u32s({1, 4000, 0}, 10));
    update();
    EXPECT_EQ(newest_server_tick, 5000u);
    EXPECT_EQ(server_tick_estimate, 5001u);
    EXPECT_EQ(race_clock, 5010);
    fake_net::deliver(u32s({1, 6000, 5002}, 10));
    update();
    EXPECT_EQ(newest_server_tick, 6000u);
    EXPECT_EQ(server_tick_estimate, 6000u);
    EXPECT_EQ(race_clock, 5010);
    EXPECT_EQ(slot_ping[0], 8);
    fake_net::deliver(u32s({2, 7000, 0}, 10)); // another session
    update();
    EXPECT_EQ(newest_server_tick, 6000u);
}

TEST_F(Racing, StatesPacketClaimingMoreEntriesThanItHolds)
{
    fake_net::deliver(u32s({1, 5000, 0}, 10));
    update();
    fake_net::deliver(states(6000, 0, 3, 2, 100));
    update();
    EXPECT_TRUE(track_test::console_has("State packet too small", 1));
    EXPECT_EQ(slot_state_tick[1], 101);
    EXPECT_EQ(slot_ping[1], 12);
    EXPECT_EQ(newest_server_tick, 5000u);
    // A complete packet moves the clock; an entry no newer than the last is
    // skipped.
    fake_net::deliver(states(6000, 0, 1, 1, 101));
    update();
    EXPECT_EQ(newest_server_tick, 6000u);
    EXPECT_EQ(slot_state_tick[1], 101);
    fake_net::deliver(states(6001, 0, 1, 1, 150));
    update();
    EXPECT_EQ(slot_state_tick[1], 150);
    EXPECT_EQ(slot_history[1].ticks[slot_history[1].head], 150);
}

// The server's ticks are unsigned 32-bit: an entry at 2^31 or above is
// taken like any other (its tick and ping recorded), and a clock at the top of the range keeps the
// race's estimate running, through the wrap, without ever standing at 0.
TEST_F(Racing, TicksAboveTwoToTheThirtyOneCount)
{
    fake_net::deliver(u32s({1, 0x80000000u, 0}, 10));
    update();
    fake_net::deliver(states(0x80000010u, 0, 1, 1, 0x80000004u));
    update();
    EXPECT_EQ(uint32_t(slot_state_tick[1]), 0x80000004u);
    EXPECT_EQ(slot_ping[1], 12);
    fake_net::deliver(states(0x80000014u, 0, 1, 1, 0x80000008u));
    update();
    EXPECT_EQ(uint32_t(slot_state_tick[1]), 0x80000008u);
    // An older one is still skipped.
    fake_net::deliver(states(0x80000018u, 0, 1, 1, 0x80000006u));
    update();
    EXPECT_EQ(uint32_t(slot_state_tick[1]), 0x80000008u);

    fake_net::deliver(u32s({1, 0xFFFFFFF0u, 0}, 10));
    update();
    EXPECT_EQ(newest_server_tick, 0xFFFFFFF0u);
    EXPECT_EQ(server_tick_estimate, 0xFFFFFFF0u);
    for (int k = 0; k < 32; k++) {
        update();
        EXPECT_NE(server_tick_estimate, 0u) << "a stopped clock after " << k << " ticks";
    }
    EXPECT_EQ(server_tick_estimate, 0xFFFFFFF0u + 33u);
}

TEST_F(Racing, EntriesForTheOwnSlotOrOutsideTheTablesAreSkipped)
{
    bytes p = u32s({1, 5000, 0, 2}, 11);
    for (uint32_t slot : {0u, 500u}) {
        race_test::put_u16(p, slot);
        race_test::put_u16(p, 3);
        race_test::put_u32(p, 400);
        p.insert(p.end(), bike_state_bytes, 0);
    }
    fake_net::deliver(p);
    update();
    EXPECT_EQ(slot_state_tick[0], 0);
    EXPECT_EQ(join_state, join_racing);
}

TEST_F(Racing, StatePacketsOnlyOnEveryFourthTick)
{
    fake_net::deliver(u32s({1, 800, 0}, 10));
    update();
    fake_net::sent().clear();
    for (int t = 801; t <= 812; t++) {
        race_clock = t;
        update();
    }
    auto sent = sent_of_type(11);
    ASSERT_EQ(sent.size(), 3u);
    uint32_t ticks[3];
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(sent[size_t(k)].size(), 60u);
        EXPECT_EQ(race_test::get_u32(sent[size_t(k)].data() + 9), 1u);
        EXPECT_EQ(race_test::get_u32(sent[size_t(k)].data() + 13), 800u);
        ticks[k] = race_test::get_u32(sent[size_t(k)].data() + 17);
    }
    EXPECT_EQ(ticks[0], 804u);
    EXPECT_EQ(ticks[1], 808u);
    EXPECT_EQ(ticks[2], 812u);
}

TEST_F(Racing, WatchingSendsNoStates)
{
    client_reset();
    // A joined packet whose start position lies outside the grid means
    // watching.
    server_name = "127.0.0.1";
    to_track_found();
    fake_net::deliver(with_text(u32s({1, 4000}, 8), "ew125\n7\nMe"));
    update();
    EXPECT_EQ(race_slot, 160);
    fake_net::deliver(u32s({1, 800, 0}, 10));
    update();
    fake_net::sent().clear();
    for (int t = 801; t <= 812; t++) {
        race_clock = t;
        update();
    }
    EXPECT_TRUE(sent_of_type(11).empty());
}

TEST_F(Racing, GatePassagesAreReportedAndOthersGateTimesApplied)
{
    fake_net::deliver(u32s({1, 800, 0}, 10));
    update();
    bike_set_gate_time(slot_bike[0], 0, 900);
    bike_set_gates_passed(slot_bike[0], 1);
    race_clock = 901;
    update();
    ASSERT_NE(reliable_out_queue, nullptr);
    const uint8_t* m = reliable_out_queue->packet;
    EXPECT_EQ(m[13], 21);
    EXPECT_EQ(race_test::get_u32(m + 14), 1u);
    EXPECT_EQ(race_test::get_u32(m + 18), 0u);
    EXPECT_EQ(race_test::get_u32(m + 22), 900u);

    // A timed track of two gates, three laps: positions 0..9 can be named
    // (the race's eight and a lap more).
    timing_gate two_gates[2] = {};
    int sequence[4] = {0, 1, 0, 1};
    gate_records = two_gates;
    gate_count = 2;
    gate_sequence = sequence;
    first_lap_length = normal_lap_length = 2;
    race_final_laps = 3;
    bytes g;
    race_test::put_u32(g, 1); // session
    race_test::put_u32(g, 5); // claims five entries, holds four
    const uint32_t entries[4][3] = {{1, 2, 950}, {0, 5, 1}, {1, 10, 1}, {1, 1u << 30, 1}};
    for (const auto& e : entries)
        for (int k = 0; k < 3; k++)
            race_test::put_u32(g, e[k]);
    bytes p = u32s({0}, 17);
    p.push_back(21);
    p.insert(p.end(), g.begin(), g.end());
    fake_net::deliver(p);
    update();
    EXPECT_EQ(bike_gate_time(slot_bike[1], 2), 950);
    EXPECT_EQ(bike_gates_passed(slot_bike[1]), 3);
    EXPECT_EQ(bike_gate_time(slot_bike[1], 10), -1); // past the race's gate positions
    EXPECT_EQ(bike_gate_time(slot_bike[0], 5), -1);  // the own slot is never set from outside
    update_classification();
    gate_records = nullptr;
    gate_sequence = nullptr;
    gate_count = first_lap_length = normal_lap_length = 0;
}

TEST_F(Racing, GateTimesOnAnUntimedTrackAreIgnored)
{
    bytes p = u32s({0}, 17);
    p.push_back(21);
    for (uint32_t v : {1u, 1u, 1u, 0u, 950u})
        race_test::put_u32(p, v);
    fake_net::deliver(p);
    update();
    EXPECT_EQ(bike_gate_time(slot_bike[1], 0), -1);
    EXPECT_EQ(bike_gates_passed(slot_bike[1]), 0);
}

// Every slot's place on the grid: the local rider at the start position the
// server gave, the others behind; texture names another player sent that
// the local lists do not hold open nothing.
TEST_F(Racing, GridPlacesAndUnknownTextureNames)
{
    ASSERT_EQ(start_gate_piece_count, 0);
    const dReal* me = dBodyGetPosition(bike_frame_body(slot_bike[0]));
    const dReal* other = dBodyGetPosition(bike_frame_body(slot_bike[1]));
    EXPECT_NEAR(other[0] - me[0], 5.0, 0.01);

    client_reset();
    server_name = "127.0.0.1";
    to_track_found();
    fake_net::deliver(with_text(u32s({1, 1}, 6), "jy125|../../secret|/etc/passwd|@zzzz.saf|x\n9\nOdd"));
    fake_net::deliver(with_text(u32s({1, 0}, 8), "ew125\n7\nMe"));
    update();
    ASSERT_NE(slot_bike[1], nullptr);
    EXPECT_STREQ(slot_rider_info[1].riding_gear, "../../secret");
    for (const char* name : {bike_rider_texture_name(slot_bike[1]), bike_helmet_texture_name(slot_bike[1]),
             bike_texture_name(slot_bike[1]), bike_wheels_texture_name(slot_bike[1])}) {
        std::string n = name ? name : "";
        EXPECT_EQ(n.find("secret"), std::string::npos) << n;
        EXPECT_EQ(n.find("passwd"), std::string::npos) << n;
        EXPECT_EQ(n.find("zzzz"), std::string::npos) << n;
    }
}

TEST_F(Racing, RestartNeedsAHigherSession)
{
    fake_net::deliver(u32s({1, 800, 0}, 10));
    update();
    fake_net::deliver(u32s({1}, 14));
    update();
    EXPECT_EQ(join_state, join_racing);
    fake_net::deliver(u32s({0}, 14));
    update();
    EXPECT_EQ(join_state, join_racing);
    fake_net::deliver(u32s({2}, 14));
    update();
    EXPECT_EQ(join_state, join_restart);
    EXPECT_EQ(session_id, 2u);
    auto acks = sent_of_type(14);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(race_test::get_u32(acks[0].data() + 9), 2u);
    EXPECT_TRUE(track_test::console_has("Sending restart", 1));
    // The track packet of the old session is ignored, the new one taken.
    fake_net::deliver(with_text(u32s({1, 0, 3, 1792}, 4), std::string(20, '\0') + "nettrack"));
    update();
    EXPECT_EQ(join_state, join_restart);
    fake_net::deliver(with_text(u32s({2, 0, 5, 1792}, 4), std::string(20, '\0') + "nettrack"));
    update();
    EXPECT_EQ(join_state, join_track_found);
    EXPECT_EQ(server_laps, 5);
    EXPECT_EQ(net_slot_kind[1], 0);
}

TEST_F(Racing, RequestRestartAndDisconnect)
{
    fake_net::deliver(u32s({1, 800, 0}, 10));
    update();
    client_request_restart();
    auto r = sent_of_type(13);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].size(), 13u);
    EXPECT_EQ(race_test::get_u32(r[0].data() + 9), 1u);
    EXPECT_TRUE(track_test::console_has("Requesting restart", 1));
    client_leave_server();
    EXPECT_EQ(sent_of_type(15).size(), 1u);
    EXPECT_EQ(udp_socket, -1);
    EXPECT_EQ(client_slot, 160);
}

} // namespace
} // namespace net_test
