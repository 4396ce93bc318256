// The join handshake, packet by packet, before any race is set up.

#include "net/client_fixture.h"

#include "ui/ui.h"

#include <cerrno>
#include <cstring>

namespace net_test {
namespace {

// Ticks are whole steps of 1/128 s, so the spans are chosen to fall on either side of a full
// second. 0.99 s rounds to 127 ticks (0.992 s), just short of the second hello, and 0.02 s adds 3,
// reaching 130 (1.016 s). Two more seconds end at tick 386, with hellos at 0, 1, 2 and 3 s.
TEST_F(ClientTest, HelloGoesOutAtOnceThenOnceASecond)
{
    update();
    EXPECT_EQ(udp_socket != -1, true);
    ASSERT_EQ(fake_net::sent().size(), 1u);
    const bytes hello = {0, 0, 0, 0, 0, 0, 0, 0, 0, 23, 0, 0, 0};
    EXPECT_EQ(fake_net::sent()[0], hello);
    EXPECT_TRUE(track_test::console_has("Contacting server", 1));
    run(0.99);
    EXPECT_EQ(sent_of_type(0).size(), 1u);
    run(0.02);
    EXPECT_EQ(sent_of_type(0).size(), 2u);
    run(2.0);
    EXPECT_EQ(sent_of_type(0).size(), 4u);
    for (const bytes& b : fake_net::sent())
        EXPECT_EQ(b, hello);
}

TEST_F(ClientTest, PasswordFlagInTheHelloAndItsProofInTheClientInfo)
{
    uint8_t proof[4];
    // The digest of "letmein" and the id's four bytes begins 61 af cd de.
    password_proof("letmein", 0x01020304u, proof);
    // The proof is the digest's first four bytes in reverse order, so 61 af cd de is sent as de cd
    // af 61.
    EXPECT_EQ(bytes(proof, proof + 4), (bytes{0xde, 0xcd, 0xaf, 0x61}));

    server_password = "letmein";
    update();
    ASSERT_EQ(fake_net::sent().size(), 1u);
    // The flag is a 32-bit little-endian 1: the low byte is set and the next three stay zero.
    EXPECT_EQ(fake_net::sent()[0][1], 1);
    EXPECT_EQ(fake_net::sent()[0][2] | fake_net::sent()[0][3] | fake_net::sent()[0][4], 0);
    // This tick takes in the version reply; the client info goes out on the tick after it, hence
    // the second update.
    accept_version();
    update();
    auto info = sent_of_type(3);
    ASSERT_EQ(info.size(), 1u);
    // An assertion rather than an expectation, because the checks below index into the packet:
    // slot at byte 1, connection id at 5, proof at 9 to 12.
    ASSERT_GE(info[0].size(), 41u);
    EXPECT_EQ(bytes(info[0].begin() + 9, info[0].begin() + 13), (bytes{0xde, 0xcd, 0xaf, 0x61}));
    EXPECT_EQ(race_test::get_u32(info[0].data() + 1), 0u);
    EXPECT_EQ(race_test::get_u32(info[0].data() + 5), 0x01020304u);
    EXPECT_TRUE(track_test::console_has("Sending client info", 2));
    // The password itself is in no packet and no console line.
    for (const bytes& b : fake_net::sent())
        EXPECT_EQ(std::string(b.begin(), b.end()).find("letmein"), std::string::npos);
    EXPECT_FALSE(track_test::console_has("letmein", 100));
}

TEST_F(ClientTest, WithoutPasswordTheFlagAndProofAreZero)
{
    update();
    accept_version();
    update();
    auto info = sent_of_type(3);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(bytes(info[0].begin() + 9, info[0].begin() + 13), (bytes{0, 0, 0, 0}));
    EXPECT_EQ(bytes(fake_net::sent()[0].begin() + 1, fake_net::sent()[0].begin() + 5), (bytes{0, 0, 0, 0}));
}

TEST_F(ClientTest, VersionMismatchLeavesEverySecondUntilTheServerSaysDisconnected)
{
    update();
    // Protocol 5 instead of 6 is the mismatch. Slot 2 and connection 77 are still kept from the
    // refused reply, since the leave packet has to carry them back to the server.
    fake_net::deliver(u32s({2, 77, 5}, 2));
    update();
    EXPECT_TRUE(track_test::console_has("Server version does not match client version", 2));
    EXPECT_EQ(join_state, 15);
    update();
    auto leaves = sent_of_type(15);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0], (bytes{15, 2, 0, 0, 0, 77, 0, 0, 0}));
    EXPECT_TRUE(track_test::console_has("Disconnecting", 1));
    run(2.0);
    // One leave at once, then one at each full second: 0, 1 and 2 s make three.
    EXPECT_EQ(sent_of_type(15).size(), 3u);
    fake_net::deliver({15});
    update();
    EXPECT_TRUE(track_test::console_has("Disconnected", 1));
    EXPECT_EQ(udp_socket, -1);
    EXPECT_EQ(server_name, nullptr);
    EXPECT_EQ(fake_net::socket_open(), 0);
    // With the server name cleared, later ticks must not open a new attempt, so the count of sent
    // packets has to stand still.
    size_t before = fake_net::sent().size();
    run(3.0);
    EXPECT_EQ(fake_net::sent().size(), before);
}

TEST_F(ClientTest, LeavingGivesUpWhenTheServerNeverAnswers)
{
    update();
    fake_net::deliver(u32s({2, 77, 5}, 2));
    update();
    // Leaving is given up after 10 s. 9.9 s is 1267 ticks (9.898 s), still inside the limit; the
    // next 26 ticks end at 10.10 s, past it.
    run(9.9);
    EXPECT_NE(udp_socket, -1);
    run(0.2);
    EXPECT_EQ(udp_socket, -1);
    EXPECT_EQ(server_name, nullptr);
    // The player is told the game is offline.
    EXPECT_TRUE(track_test::console_has("Disconnected", 1));
}

// The frame follows the server's clock only while the server is heard: a
// silent server's estimate counts nothing but the client's own ticks, and
// stretching toward it would run the game up to four times too fast.
TEST_F(ClientTest, TheServerClockIsFollowedOnlyWhileTheServerIsHeard)
{
    EXPECT_FALSE(client_server_clock_live()); // no socket yet
    update();
    EXPECT_TRUE(client_server_clock_live()); // contacting, as before
    accept_version();
    // The limit is one second of silence since the last packet: 115 ticks (0.898 s) keep the clock
    // live, and 26 more (1.10 s in all) do not.
    run(0.9);
    EXPECT_TRUE(client_server_clock_live());
    run(0.2);
    EXPECT_FALSE(client_server_clock_live()) << "a second of silence";
    accept_version(); // any packet from the server
    EXPECT_TRUE(client_server_clock_live());
    run(10.0); // given up as lost: leaving
    EXPECT_EQ(join_state, join_leaving);
    EXPECT_FALSE(client_server_clock_live());
}

TEST_F(ClientTest, VersionReplyWithoutARealSlotIsRefused)
{
    update();
    // Real slots are 0 to 159, and 160 is what client_slot holds while there is none. 0xffffffff
    // is included because it would pass as -1 in a signed comparison with 160. The protocol is
    // right in each reply, so the slot alone causes the refusal, and the client stays in state 0
    // instead of leaving.
    for (uint32_t slot : {160u, 161u, 0xffffffffu}) {
        fake_net::deliver(u32s({slot, 77, 6}, 2));
        update();
        EXPECT_EQ(join_state, 0);
        EXPECT_EQ(client_slot, 160);
        EXPECT_EQ(connection_id, 0u);
    }
    accept_version(159);
    EXPECT_EQ(join_state, 3);
    EXPECT_EQ(client_slot, 159);
}

// Each type needs its whole head before any field is read.
TEST_F(ClientTest, PacketsShorterThanTheirHeadAreIgnored)
{
    update();
    bytes version = u32s({0, 77, 6}, 2);
    version.pop_back();
    fake_net::deliver(version);
    update();
    EXPECT_EQ(join_state, 0);
    accept_version();
    // State 3 has to be reached first. In state 0 a track packet is ignored whatever its length,
    // and the check below would prove nothing.
    ASSERT_EQ(join_state, 3);
    bytes track = u32s({1, 0, 3, 1792, 0, 0, 0, 0, 0}, 4);
    // The head is the type byte and nine 32-bit fields, 1 + 9 * 4 = 37 bytes; one byte fewer must
    // be ignored.
    ASSERT_EQ(track.size(), 37u);
    track.pop_back();
    fake_net::deliver(track);
    fake_net::deliver({14, 9, 0, 0});
    // An empty datagram has not even a type byte to look at.
    fake_net::deliver({});
    update();
    EXPECT_EQ(join_state, 3);
    EXPECT_EQ(session_id, 0u);
}

TEST_F(ClientTest, DatagramsFromAnotherSenderAreDropped)
{
    update();
    // Same host and a valid reply, so only the port differs: the sender must match in full.
    server_address other = fake_net::server();
    other.address[3] ^= 1; // another port
    fake_net::deliver_from(u32s({0, 77, 6}, 2), other);
    update();
    EXPECT_EQ(join_state, 0);
}

TEST_F(ClientTest, ServerFullKeepsTheHelloGoing)
{
    update();
    fake_net::deliver({1});
    update();
    EXPECT_TRUE(track_test::console_has("Server is full", 1));
    // The notice neither stops the hellos nor hurries them: one went out at the start and the next
    // follows at 1 s.
    run(1.0);
    EXPECT_EQ(sent_of_type(0).size(), 2u);
}

TEST_F(ClientTest, ServerErrorTextIsPrintedAsItIsAndLeaves)
{
    update();
    // The server's text must reach the console as data, not as a format string, so the conversion
    // specifiers come out letter by letter.
    fake_net::deliver(with_text({16}, "Bad %s %n %d text"));
    update();
    EXPECT_TRUE(track_test::console_has("Bad %s %n %d text", 3));
    EXPECT_EQ(join_state, 15);
}

TEST_F(ClientTest, TrackPacketOutsideStatesThreeAndFourteenIsIgnored)
{
    update();
    fake_net::deliver(with_text(u32s({1, 0, 3, 1792, 0, 0, 0, 0, 0}, 4), "nowhere"));
    update();
    EXPECT_EQ(session_id, 0u);
    EXPECT_FALSE(track_test::console_has("Can't find track", 3));
    accept_version();
    // The same packet as before, now in state 3: it is read, and a track that isn't found makes
    // the client leave.
    fake_net::deliver(with_text(u32s({1, 0, 3, 1792, 0, 0, 0, 0, 0}, 4), "nowhere"));
    update();
    EXPECT_TRUE(track_test::console_has("Can't find track 'nowhere'", 2));
    EXPECT_EQ(join_state, 15);
}

TEST_F(ClientTest, FailedSendsNameTheError)
{
    update();
    fake_net::fail_sends(ECONNREFUSED);
    // The first hello has already gone out, so a full second is needed for the next send, which is
    // the one that fails.
    run(1.0);
    EXPECT_TRUE(track_test::console_has("sendto error (WSAECONNREFUSED)", 2));
    fake_net::fail_sends(0);
}

TEST_F(ClientTest, UnresolvableServerEndsTheAttempt)
{
    server_name = "no-such-host.invalid:abc";
    update();
    EXPECT_TRUE(track_test::console_has("Can't resolve address", 1));
    // Clearing the name ends the attempt; otherwise each tick would try to resolve it again.
    EXPECT_EQ(server_name, nullptr);
    EXPECT_EQ(udp_socket, -1);
}

TEST_F(ClientTest, ChangedGenericShapesRefuseToJoin)
{
    generic_shapes_ok = 0;
    update();
    EXPECT_TRUE(track_test::console_has("Fixed file mismatch", 1));
    EXPECT_EQ(udp_socket, -1);
    EXPECT_EQ(server_name, nullptr);
    // SetUp doesn't assign this global itself, so it is put back here for the tests that follow.
    generic_shapes_ok = 1;
}

// ---------------------------------------------------------------------------
// The Multiplayer screen's actions
// ---------------------------------------------------------------------------

TEST_F(ClientTest, ConnectSetsTheServerForTheNextTick)
{
    client_reset();
    char text[] = "127.0.0.1:19800";
    menu_action_connect(text);
    text[0] = 'x'; // the client keeps its own copy
    ASSERT_NE(server_name, nullptr);
    EXPECT_STREQ(server_name, "127.0.0.1:19800");
    // The action just records the name; opening the socket and sending the hello are left to the
    // next tick.
    EXPECT_EQ(udp_socket, -1);
    update();
    EXPECT_NE(udp_socket, -1);
    EXPECT_EQ(sent_of_type(0).size(), 1u);
}

TEST_F(ClientTest, DisconnectWhileContactingDropsAtOnceLaterLeavesPolitely)
{
    update();
    menu_action_disconnect();
    EXPECT_TRUE(track_test::console_has("Disconnected", 1));
    EXPECT_EQ(udp_socket, -1);
    // While contacting, the client has no slot or connection id to put in a leave packet, so it
    // drops the socket without sending one.
    EXPECT_TRUE(sent_of_type(15).empty());

    server_name = "127.0.0.1";
    update();
    accept_version();
    menu_action_disconnect();
    EXPECT_EQ(join_state, 15);
    EXPECT_FALSE(menu_client_racing());
    run(1.0);
    // The first leave goes out on the first tick, at 1/128 s. The second is due a full second
    // after that, one tick beyond this run.
    EXPECT_EQ(sent_of_type(15).size(), 1u);
    EXPECT_NE(udp_socket, -1);
}

TEST_F(ClientTest, StartingALocalRaceLeavesTheServerOnce)
{
    update();
    accept_version();
    menu_action_leave_server();
    // No tick runs in between: the action itself sends the one leave packet and closes the socket
    // without waiting for an answer.
    EXPECT_EQ(sent_of_type(15).size(), 1u);
    EXPECT_TRUE(track_test::console_has("Disconnecting", 1));
    EXPECT_EQ(udp_socket, -1);
    EXPECT_EQ(server_name, nullptr);
    menu_action_leave_server(); // offline: nothing more is sent
    EXPECT_EQ(sent_of_type(15).size(), 1u);
}

TEST_F(ClientTest, RestartIsRequestedOnlyWhileRacing)
{
    update();
    accept_version();
    // The join has got as far as state 3, which is not yet racing, so the request is dropped.
    menu_action_request_restart();
    EXPECT_TRUE(sent_of_type(13).empty());
}

// ---------------------------------------------------------------------------
// Fake lag and loss
// ---------------------------------------------------------------------------

TEST_F(ClientTest, FakeLagHoldsEachDatagramForItsTime)
{
    fake_lag = 0.2;
    update();
    double arrival = game_clock;
    fake_net::deliver({1});
    update(); // received and stamped, not yet handled
    EXPECT_FALSE(track_test::console_has("Server is full", 1));
    double handled = 0;
    // 64 ticks are half a second, well past the lag. If the datagram is not handled by then,
    // handled stays 0 and the check below fails.
    for (int i = 0; i < 64 && !handled; i++) {
        game_clock += 1.0 / 128;
        update();
        if (track_test::console_has("Server is full", 1))
            handled = game_clock;
    }
    EXPECT_GT(handled, arrival + 0.2);
    // 0.2 s is 25.6 ticks, so the datagram is due on the 26th, at 0.203 s. It may be late by at
    // most one tick; the 1e-9 allows for rounding.
    EXPECT_LE(handled, arrival + 0.2 + 1.0 / 128 + 1e-9);
}

TEST_F(ClientTest, FullLossLetsAboutOneIn480ThroughAndLeavesTheRaceRandomAlone)
{
    random_seed(99);
    // The race generator's next value is noted and the seed set again. Getting the same value at
    // the end shows that the loss draws come from another source.
    uint32_t expected = random_next();
    random_seed(99);
    fake_loss = 100;
    update();
    const int n = 9600;
    for (int i = 0; i < n; i++) {
        fake_net::deliver({1});
        // The datagrams are taken in batches of 512. 9600 is 18 batches and 384 left over, which
        // the run after the loop picks up.
        if (i % 512 == 511) {
            game_clock += 1.0 / 128;
            update();
        }
    }
    run(0.1);
    int survived = count_lines("Server is full", 1000);
    // 9600 / 480 gives about 20 survivors; the bounds are wide because the loss is random.
    EXPECT_GE(survived, 4);
    EXPECT_LE(survived, 60);
    EXPECT_EQ(random_next(), expected);
}

TEST_F(ClientTest, ResetEmptiesTheLagQueue)
{
    fake_lag = 0.5;
    update();
    fake_net::deliver({1});
    update();
    client_reset();
    // The client contacts again and runs past the 0.5 s lag, so that a datagram left in the queue
    // would come due and print its line.
    server_name = "127.0.0.1";
    update();
    run(1.0);
    EXPECT_FALSE(track_test::console_has("Server is full", 200));
}

} // namespace
} // namespace net_test
