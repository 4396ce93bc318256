// The real game against a test server that misbehaves the way servers do:
// a message held back while a burst goes on, a denied file with parts
// waiting, a server that falls silent mid-race, an error text nobody
// answers, and a clock near the top of its 32-bit range. What the player
// sees is read where the player meets it: the console (the game's log) and
// what the game sends.

#include "support/online_game.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace online_game;

class OnlineFaults : public OnlineGame {
protected:
    void SetUp() override
    {
        OnlineGame::SetUp();
        memcpy(s.server.digest, digest, 20);
        s.server.track = "rabbithill";
        ASSERT_TRUE(s.open());
    }
    void TearDown() override
    {
        if (game.pid > 0)
            stop(game);
        s.close();
    }
    // Starts one game and serves it until it races.
    void join()
    {
        game = start_client(s.port);
        ASSERT_GT(game.pid, 0);
        ASSERT_TRUE(serve(s, 120, [&] { return s.server.racing_count() == 1; })) << log_of(game);
    }
    race_test::server_client& client()
    {
        return s.server.clients[0];
    }
    // The position in the ended game's log of each text, in order; npos for
    // one missing or out of order.
    std::vector<size_t> in_order(const std::string& log, const std::vector<std::string>& texts)
    {
        std::vector<size_t> at;
        size_t from = 0;
        for (const std::string& t : texts) {
            size_t p = log.find(t, from);
            at.push_back(p);
            if (p == std::string::npos)
                break;
            from = p + t.size();
        }
        return at;
    }

    race_test::udp_race_server s;
    game_run game;
};

// Message 0 is held back for a second while 1..99 go out; then 0 comes, and
// after it message 100. The console shows all 101, in order.
TEST_F(OnlineFaults, ABurstBehindALostMessageIsShownWhole)
{
    join();
    auto line = [](int k) { return "Burst line " + std::to_string(k) + "."; };
    s.server.send_reliable_text(0, 19, line(0), 1.0);
    for (int k = 1; k < 100; k++)
        s.server.send_reliable_text(0, 19, line(k));
    EXPECT_TRUE(serve(s, 30, [&] { return client().unacked.empty(); })) << client().unacked.size() << " unanswered";
    s.server.send_reliable_text(0, 19, line(100));
    EXPECT_TRUE(serve(s, 30, [&] { return client().unacked.empty(); }));
    serve_for(s, 1);
    EXPECT_EQ(stop(game), 0);
    std::string log = log_of(game);
    std::vector<std::string> lines;
    for (int k = 0; k <= 100; k++)
        lines.push_back(line(k) + "\n");
    std::vector<size_t> at = in_order(log, lines);
    ASSERT_EQ(at.size(), lines.size()) << "shown up to line " << at.size() - 1 << "\n" << log;
    EXPECT_NE(at.back(), std::string::npos) << log;
}

// The server lets a file start, takes none of its parts for two seconds
// (they wait in the game's queue), then denies it. A chat line typed after
// the denial still reaches the server: the game's stream of messages has no
// gap the server would wait on for ever.
TEST_F(OnlineFaults, ADeniedFileLeavesTheMessagesFlowing)
{
    join();
    std::string file(16 * 256, '\0');
    for (size_t i = 0; i < file.size(); i++)
        file[i] = char(i * 7);
    test_support::write_file(game.user + "/outgoing/lap.bin", file);
    ASSERT_TRUE(type_line(game, "/sendfile lap.bin"));
    auto asked = [&] {
        for (const race_test::bytes& m : client().messages)
            if (m.size() == 22 && m[13] == 24 && !memcmp(m.data() + 14, "sendfile", 8))
                return true;
        return false;
    };
    ASSERT_TRUE(serve(s, 30, asked)) << log_of(game);
    client().ignore_reliable = true;
    serve_for(s, 2);
    s.server.send_reliable_text(0, 24, "senddenied");
    client().ignore_reliable = false;
    serve_for(s, 1);
    ASSERT_TRUE(type_line(game, "Still here after the denial"));
    auto said = [&] {
        for (const std::string& c : client().chat)
            if (c == "Still here after the denial")
                return true;
        return false;
    };
    EXPECT_TRUE(serve(s, 20, said)) << "the chat line never reached the server";
    // At most the one part that was out when the denial came was taken.
    int parts = 0;
    for (const race_test::bytes& m : client().messages)
        parts += m.size() > 24 && m[13] == 24 && !memcmp(m.data() + 14, "sendpart -", 10);
    EXPECT_LE(parts, 2);
    EXPECT_EQ(stop(game), 0);
    std::string log = log_of(game);
    EXPECT_NE(log.find("Send file denied"), std::string::npos) << log;
}

// A server that goes silent mid-race: after 10 s the console says so and
// the game leaves as Disconnect leaves (leave packets); 10 s of leaving
// unanswered and it gives up, says "Disconnected" and is offline (it sends
// nothing more). An error text that nobody follows up ends the same way.
struct silence_case {
    const char* name;
    const char* error_text; // sent before the silence, or null
    const char* first_line; // what the console says first
};

class ServerFallsSilent : public OnlineFaults, public ::testing::WithParamInterface<silence_case> {};

TEST_P(ServerFallsSilent, TheConsoleSaysSoAndTheGameGoesOffline)
{
    const silence_case& c = GetParam();
    join();
    serve_for(s, 2);
    if (c.error_text)
        s.server.send_error(0, c.error_text);
    s.server.silent = true;
    double quiet_from = seconds_now();
    // Still racing, it keeps sending its states; then its leave packets.
    ASSERT_TRUE(serve(s, 60, [&] { return s.leaves[0] >= 1; })) << log_of(game);
    double leaving_after = seconds_now() - quiet_from;
    if (!c.error_text) {
        EXPECT_GE(leaving_after, 9.5) << "gave up on a server only " << leaving_after << " s quiet";
    }
    // Offline: nothing at all goes out for five seconds.
    ASSERT_TRUE(serve(s, 60, [&] { return quiet_for(s, 0) >= 5.0; })) << log_of(game);
    double offline_after = seconds_now() - quiet_from - 5.0;
    EXPECT_GE(offline_after, leaving_after + 9.0) << "left only " << offline_after << " s in";
    EXPECT_EQ(stop(game), 0);
    std::string log = log_of(game);
    std::vector<size_t> at = in_order(log, {c.first_line, "Disconnecting\n", "Disconnected\n"});
    ASSERT_EQ(at.size(), 3u) << log;
    EXPECT_NE(at[2], std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerFallsSilent,
    ::testing::Values(silence_case{"mid_race", nullptr, "Connection to server lost\n"},
        silence_case{"after_an_error_text", "Race closed for the night", "Race closed for the night"}),
    [](const ::testing::TestParamInfo<silence_case>& i) { return std::string(i.param.name); });

// A server whose clock stands at 0xFFFFFFF0 when the game joins: the race
// runs on (the ticks of its state packets climb, through the wrap).
TEST_F(OnlineFaults, AClockNearTheTopOfItsRangeKeepsTheRaceGoing)
{
    s.server.tick_at_ready = 0xFFFFFFF0u;
    join();
    serve_for(s, 1);
    uint32_t from = client().echo_tick;
    serve_for(s, 4);
    uint32_t ran = client().echo_tick - from;
    EXPECT_GE(ran, 2u * 128) << "the race stood still at tick " << from;
    EXPECT_LT(ran, 10u * 128);
    EXPECT_LT(client().echo_tick, 0x80000000u) << "it went past the wrap";
}

// A server with a password checks the game's proof with a digest of the
// tests' own: the right password races, a wrong one is told so and leaves.
struct password_case {
    const char* name;
    const char* given; // the player's password
    bool races;
};

class PasswordedServer : public OnlineFaults, public ::testing::WithParamInterface<password_case> {};

TEST_P(PasswordedServer, TakesTheRightOneOnly)
{
    const password_case& c = GetParam();
    s.server.password = "Rabbit Hill 2";
    game = start_client(s.port, "video_mode=Windowed\n", c.given);
    ASSERT_GT(game.pid, 0);
    if (c.races) {
        EXPECT_TRUE(serve(s, 120, [&] { return s.server.racing_count() == 1; }));
    } else {
        // Refused, it leaves; it never raced.
        EXPECT_TRUE(serve(s, 60, [&] { return !s.leaves.empty() && s.leaves[0] >= 1; }));
        serve_for(s, 1);
        EXPECT_EQ(s.server.racing_count(), 0);
        EXPECT_EQ(s.server.clients[0].stage, 0);
    }
    EXPECT_EQ(stop(game), 0);
    std::string log = log_of(game);
    EXPECT_EQ(log.find("Wrong password") != std::string::npos, !c.races) << log;
    EXPECT_EQ(log.find(c.given), std::string::npos) << "the password is never written to the log";
}

INSTANTIATE_TEST_SUITE_P(Cases, PasswordedServer,
    ::testing::Values(password_case{"right", "Rabbit Hill 2", true}, password_case{"wrong", "rabbit hill 2", false}),
    [](const ::testing::TestParamInfo<password_case>& i) { return std::string(i.param.name); });

} // namespace
