// Reliable messages both ways, the server's commands, file sending and the
// rider descriptions.

#include "net/client_fixture.h"

#include "support/test_support.h"
#include "ui/ui.h"

#include <cstring>

namespace net_test {
namespace {

// Builds a type 17 packet as the server would send it: the sequence number, one byte for the
// message type, then the payload with no terminator. Types 19 (text) and 24 (command) are the ones
// the client acts on below.
bytes reliable(uint32_t seq, int type, const std::string& payload)
{
    bytes b = u32s({seq}, 17);
    b.push_back(uint8_t(type));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Reads the numbers the client acknowledged, in sending order and with repeats kept, so a test can
// tell one acknowledgment from two. The number sits at byte 9, after the type byte and two 32-bit
// header values, which makes 13 bytes in all.
std::vector<uint32_t> acked_sequences()
{
    std::vector<uint32_t> out;
    for (const bytes& b : sent_of_type(18)) {
        EXPECT_EQ(b.size(), 13u);
        out.push_back(race_test::get_u32(b.data() + 9));
    }
    return out;
}

// Counts by walking the list, so a head that was sent but not yet acknowledged counts just like
// the messages still waiting behind it.
int queue_length()
{
    int n = 0;
    for (reliable_message* m = reliable_out_queue; m; m = m->next)
        n++;
    return n;
}

// Starts each test with an open socket and an empty record of sent packets. Queueing is refused
// without a socket, so the first update has to come before any queue_reliable_message or
// file_send_start.
class Reliable : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        update(); // the socket is open: messages may be queued
        // Drops what opening the connection sent, so that the counts below cover the test's own
        // traffic.
        fake_net::sent().clear();
    }
};

TEST_F(Reliable, DeliveredInOrderAndEveryCopyAcknowledged)
{
    fake_net::deliver(reliable(0, 19, "message zero"));
    // Number 1 is missing, so this one is acknowledged and held but not shown until the gap is
    // filled.
    fake_net::deliver(reliable(2, 19, "message two"));
    update();
    EXPECT_TRUE(track_test::console_has("message zero", 1));
    EXPECT_FALSE(track_test::console_has("message two", 3));
    fake_net::deliver(reliable(1, 19, "message one"));
    // A second copy of a message already held. It must be acknowledged again, since the first
    // acknowledgment may have been lost, but shown only once.
    fake_net::deliver(reliable(2, 19, "message two"));
    update();
    auto lines = track_test::console_lines(3);
    EXPECT_EQ(lines[0], "message two");
    EXPECT_EQ(lines[1], "message one");
    EXPECT_EQ(lines[2], "message zero");
    EXPECT_EQ(count_lines("message two"), 1);
    // Acknowledgments follow arrival, not display: 0, 2, 1, then the repeated 2. The next number
    // expected is then 3.
    EXPECT_EQ(acked_sequences(), (std::vector<uint32_t>{0, 2, 1, 2}));
    EXPECT_EQ(reliable_in_seq, 3u);
}

// A server sends on while one message is lost: every message ahead is held
// (up to 1024 of them) and acknowledged; one beyond that is not
// acknowledged, so the server's resend brings it again once it fits, and
// nothing the server was told had arrived is ever thrown away.
TEST_F(Reliable, EveryMessageAheadIsHeldAndNothingUnheldIsAcknowledged)
{
    auto line = [](uint32_t k) { return "burst " + std::to_string(k); };
    // With 0 still expected, numbers 1 to 1024 fit the held list and 1025 to 1100 do not, so those
    // 76 must go unacknowledged, as must the one far ahead.
    for (uint32_t k = 1; k <= 1100; k++)
        fake_net::deliver(reliable(k, 19, line(k)));
    fake_net::deliver(reliable(1000000, 19, "far ahead"));
    update();
    std::vector<uint32_t> acked = acked_sequences();
    ASSERT_EQ(acked.size(), 1024u);
    for (uint32_t k = 0; k < 1024; k++)
        EXPECT_EQ(acked[k], k + 1);
    int held = 0;
    // The running count doubles as the expected number, so this proves the list is sorted and has
    // neither gaps nor duplicates, as releasing it in order requires.
    for (reliable_message* m = reliable_held_list; m; m = m->next)
        EXPECT_EQ(m->sequence, uint32_t(++held));
    EXPECT_EQ(held, 1024);
    EXPECT_EQ(reliable_in_seq, 0u);

    // The lost one arrives: it and the 1024 held are shown in order.
    fake_net::sent().clear();
    fake_net::deliver(reliable(0, 19, line(0)));
    update();
    // 0 and the held 1 to 1024 were all taken in one update, leaving 1025 as the next number
    // expected.
    EXPECT_EQ(reliable_in_seq, 1025u);
    EXPECT_EQ(reliable_held_list, nullptr);
    auto lines = track_test::console_lines(3);
    EXPECT_EQ(lines[0], line(1024));
    EXPECT_EQ(lines[1], line(1023));
    EXPECT_EQ(lines[2], line(1022));

    // The server resends what was never acknowledged; all of it is shown,
    // and the next new message too.
    for (uint32_t k = 1025; k <= 1100; k++)
        fake_net::deliver(reliable(k, 19, line(k)));
    fake_net::deliver(reliable(1101, 19, line(1101)));
    update();
    EXPECT_EQ(reliable_in_seq, 1102u);
    lines = track_test::console_lines(2);
    EXPECT_EQ(lines[0], line(1101));
    EXPECT_EQ(lines[1], line(1100));
    EXPECT_EQ(count_lines("burst 1050", 100), 1);
}

// Text from the server has to reach the console as data. Passed as a format, %s would read
// arguments that were never given and %n would write to memory.
TEST_F(Reliable, ServerTextIsNeverAFormat)
{
    fake_net::deliver(reliable(0, 19, "%s%s%n %d"));
    update();
    EXPECT_TRUE(track_test::console_has("%s%s%n %d", 1));
}

// With a 0.3 s round trip, the second message leaves only after the first
// is acknowledged: three messages need three round trips.
TEST_F(Reliable, OneMessageInFlight)
{
    for (const char* text : {"one", "two", "three"})
        queue_reliable_message(19, text, int(strlen(text)));
    // One type 17 packet as it left: the game clock at that tick and its sequence number.
    struct send_seen {
        double at;
        uint32_t seq;
    };
    std::vector<send_seen> sends;
    std::vector<std::pair<double, uint32_t>> acks; // due time, sequence
    for (int i = 0; i < 3 * 128; i++) {
        game_clock += 1.0 / 128;
        // Due acknowledgments are delivered before the update, so a single tick can both retire
        // the head and send its successor. Delivering them afterwards would add a tick to every
        // round trip.
        for (auto it = acks.begin(); it != acks.end();) {
            if (it->first <= game_clock) {
                fake_net::deliver(u32s({it->second}, 18));
                it = acks.erase(it);
            } else {
                ++it;
            }
        }
        // Only packets added by this update are looked at. An index is used because the record may
        // grow during the call.
        size_t before = fake_net::sent().size();
        update();
        for (size_t k = before; k < fake_net::sent().size(); k++) {
            const bytes& b = fake_net::sent()[k];
            if (b[0] != 17)
                continue;
            uint32_t seq = race_test::get_u32(b.data() + 9);
            sends.push_back({game_clock, seq});
            acks.push_back({game_clock + 0.3, seq});
        }
    }
    // The 0.3 s answer arrives before the half-second resend is due, so each message leaves
    // exactly once.
    ASSERT_EQ(sends.size(), 3u);
    for (uint32_t k = 0; k < 3; k++)
        EXPECT_EQ(sends[k].seq, k);
    // The acknowledgment is taken at the first tick after it is due, and the
    // next message leaves in that same tick.
    EXPECT_NEAR(sends[1].at - sends[0].at, 0.3, 1.0 / 128);
    EXPECT_NEAR(sends[2].at - sends[1].at, 0.3, 1.0 / 128);
    EXPECT_EQ(queue_length(), 0);
}

TEST_F(Reliable, UnacknowledgedHeadIsRepeatedEveryHalfSecond)
{
    queue_reliable_message(19, "hello", 5);
    queue_reliable_message(19, "later", 5);
    run(2.0);
    auto sends = sent_of_type(17);
    // The head goes out at about 0, 0.5, 1.0 and 1.5 s. "later" does not appear, because it waits
    // for the head to be acknowledged.
    ASSERT_EQ(sends.size(), 4u);
    for (const bytes& b : sends) {
        EXPECT_EQ(race_test::get_u32(b.data() + 9), 0u);
        // The 14 bytes ahead of the text are the packet type, two 32-bit header values, the
        // sequence number and the message type.
        EXPECT_EQ(b.size(), 14u + 5u);
        EXPECT_EQ(b[13], 19);
        EXPECT_EQ(std::string(b.begin() + 14, b.end()), "hello");
    }
    // An acknowledgment of another number changes nothing.
    fake_net::deliver(u32s({1}, 18));
    update();
    EXPECT_EQ(queue_length(), 2);
    fake_net::deliver(u32s({0}, 18));
    update();
    EXPECT_EQ(queue_length(), 1);
}

// A console line without a leading '/' is chat: it goes to the server as
// message 19, without a terminator, once the spam guard lets it through.
TEST_F(Reliable, ConsoleChatIsQueuedForTheServer)
{
    last_chat_time = 0;
    // Puts the clock far past the last chat time so the first line passes the guard. The second
    // comes at the same clock value and is refused, which the return value 0 and the unchanged
    // queue show.
    game_clock = 100.0;
    EXPECT_EQ(console_command("see you at the gate"), 1);
    EXPECT_EQ(console_command("too soon"), 0);
    EXPECT_TRUE(track_test::console_has("No one likes a spammer", 1));
    ASSERT_EQ(queue_length(), 1);
    update();
    auto sends = sent_of_type(17);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0][13], 19);
    EXPECT_EQ(std::string(sends[0].begin() + 14, sends[0].end()), "see you at the gate");
}

// After client_reset there is no socket, so the message is reported and dropped rather than kept
// for a later connection.
TEST_F(Reliable, QueueingWithoutASocketSaysSo)
{
    client_reset();
    queue_reliable_message(19, "hi", 2);
    EXPECT_TRUE(track_test::console_has("Not connected to server", 1));
    EXPECT_EQ(reliable_out_queue, nullptr);
}

// An overlong payload is shortened to 466 bytes, not refused, so with the 14 bytes ahead of it a
// packet is at most 480 bytes.
TEST_F(Reliable, LongPayloadsAreCut)
{
    std::string text(600, 'x');
    queue_reliable_message(19, text.data(), int(text.size()));
    ASSERT_NE(reliable_out_queue, nullptr);
    EXPECT_EQ(reliable_out_queue->length, 14 + 466);
}

// ---------------------------------------------------------------------------
// Server commands
// ---------------------------------------------------------------------------

struct knockout_case {
    const char* text;
    int expected[16];
    bool applies;
};

// The last number given fills the remaining places, so "5 7" gives 5 and then fifteen 7s. No
// numbers give all zeros, and a seventeenth is ignored. Leading spaces are skipped, but the
// command word must match as a whole.
TEST_F(Reliable, KnockoutCommand)
{
    const knockout_case cases[] = {
        {"knockout 5 7", {5, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, true},
        {"knockout", {0}, true},
        {"   knockout 3", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, true},
        {"knockouts 3", {0}, false},
        {"knockout 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, true},
    };
    uint32_t seq = 0;
    for (const knockout_case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case yields -9, so a table left alone can be told from one that was set to zeros.
        for (int& k : knockout_table)
            k = -9;
        // The numbering runs on across the cases. A reused number would be taken for a duplicate
        // and its command never carried out.
        fake_net::deliver(reliable(seq++, 24, c.text));
        update();
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(knockout_table[i], c.applies ? c.expected[i] : -9) << i;
    }
}

TEST_F(Reliable, OffCourseCommands)
{
    fake_net::deliver(reliable(0, 24, "off_course_bias 12.5"));
    fake_net::deliver(reliable(1, 24, "off_course_scale 2.25"));
    update();
    EXPECT_FLOAT_EQ(off_course_bias, 12.5f);
    EXPECT_FLOAT_EQ(off_course_scale, 2.25f);
    // A command without a value keeps the earlier setting instead of reading as 0.
    fake_net::deliver(reliable(2, 24, "off_course_bias"));
    update();
    EXPECT_FLOAT_EQ(off_course_bias, 12.5f);
    // Values set by a server last only for that connection: the reset brings back 10 and 1.5, so
    // they cannot carry over to the next one.
    client_reset();
    EXPECT_FLOAT_EQ(off_course_bias, 10.0f);
    EXPECT_FLOAT_EQ(off_course_scale, 1.5f);
}

TEST_F(Reliable, NoArcadeOnlyWhenExact)
{
    setting_arcade_physics.current = 1;
    // A single trailing space is enough to stop the match, unlike the knockout command, which
    // tolerates extra spaces in front.
    fake_net::deliver(reliable(0, 24, "no_arcade "));
    update();
    EXPECT_EQ(arcade_disabled, 0);
    fake_net::deliver(reliable(1, 24, "no_arcade"));
    update();
    EXPECT_EQ(arcade_disabled, 1);
    EXPECT_TRUE(track_test::console_has("Arcade physics disabled", 1));
    client_reset();
    EXPECT_EQ(arcade_disabled, 0);
    // The setting is global and would be seen by later tests in the same process, so it is put
    // back by hand.
    setting_arcade_physics.current = 0;
}

TEST_F(Reliable, OtherMessageTypesAndCommandsAreIgnored)
{
    fake_net::deliver(reliable(0, 99, "whatever"));
    fake_net::deliver(reliable(1, 24, "format c:"));
    update();
    // Unknown messages still use up their numbers. If they did not, everything the server sent
    // after them would be held for good.
    EXPECT_EQ(reliable_in_seq, 2u);
    EXPECT_FALSE(track_test::console_has("whatever", 3));
}

// ---------------------------------------------------------------------------
// Sending a file
// ---------------------------------------------------------------------------

class FileSend : public Reliable {
protected:
    // 600 bytes make two full parts of 256 and a last one of 88. Since 256 times 13 is a multiple
    // of 256, every part begins with a zero byte, so code that treated the content as a terminated
    // string would lose it.
    void SetUp() override
    {
        Reliable::SetUp();
        std::string content(600, '\0');
        for (size_t i = 0; i < content.size(); i++)
            content[i] = char(i * 13);
        test_support::write_data("outgoing/lap.txt", content);
        file_content = content;
    }
    std::string file_content;
};

TEST_F(FileSend, PartsAQuarterSecondApartThenTheName)
{
    file_send_start("sendfile lap.txt");
    EXPECT_TRUE(track_test::console_has("Sending file", 1));
    ASSERT_EQ(queue_length(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reliable_out_queue->packet + 14), 8), "sendfile");
    fake_net::deliver(u32s({0}, 18));
    // Both packets are taken in the first update: "sendfile" leaves the queue and the first part
    // enters it. The length is therefore 1 after that tick, and it is counted from 0 here.
    fake_net::deliver(reliable(0, 24, "sendready"));
    // Watch the queue grow; the head is never acknowledged, so every part
    // stays queued in order. The first part goes in the tick "sendready"
    // arrives.
    std::vector<double> grown;
    int length = 0;
    for (int i = 0; i < 128 * 2; i++) {
        // The first pass leaves the clock alone, so the first entry is the moment "sendready"
        // arrived.
        if (i)
            game_clock += 1.0 / 128;
        update();
        EXPECT_EQ(file_send_ready, 1);
        if (queue_length() != length) {
            grown.push_back(game_clock);
            length = queue_length();
        }
    }
    // Three parts and the closing name message, at about 0, 0.25, 0.5 and 0.75 s.
    ASSERT_EQ(grown.size(), 4u);
    for (int k = 1; k < 4; k++)
        EXPECT_NEAR(grown[size_t(k)] - grown[size_t(k - 1)], 0.25, 1.0 / 128 + 1e-9);
    std::vector<std::string> messages;
    for (reliable_message* m = reliable_out_queue; m; m = m->next) {
        EXPECT_EQ(m->packet[13], 24);
        // The length comes from the message, not from a terminator, because the file's bytes
        // include zeros.
        messages.emplace_back(reinterpret_cast<char*>(m->packet + 14), size_t(m->length - 14));
    }
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "sendpart -" + file_content.substr(0, 256));
    EXPECT_EQ(messages[1], "sendpart -" + file_content.substr(256, 256));
    EXPECT_EQ(messages[2], "sendpart -" + file_content.substr(512, 88));
    EXPECT_EQ(messages[3], "namefile lap.txt");
    EXPECT_EQ(outgoing_file, nullptr);
}

TEST_F(FileSend, DeniedDropsTheQueuedPartsAndANewSendWaitsForReady)
{
    file_send_start("sendfile lap.txt");
    fake_net::deliver(reliable(0, 24, "sendready"));
    update();
    // "sendfile" was never acknowledged, so it stays at the head. One part is queued on
    // "sendready" and the next a quarter second later.
    run(0.3); // two parts queued behind the unacknowledged "sendfile"
    ASSERT_GE(queue_length(), 3);
    fake_net::deliver(reliable(1, 24, "  senddenied"));
    update();
    EXPECT_TRUE(track_test::console_has("Send file denied", 1));
    EXPECT_EQ(file_send_ready, 0);
    EXPECT_EQ(outgoing_file, nullptr);
    EXPECT_EQ(namefile_text[0], 0);
    EXPECT_EQ(queue_length(), 1); // only "sendfile" itself is left

    // A "sendready" while no file is going must not count for the next send; file_send_start
    // clears the flag, and the new file waits for its own answer.
    fake_net::deliver(reliable(2, 24, "sendready"));
    update();
    file_send_start("/sendfile lap.txt");
    EXPECT_EQ(file_send_ready, 0);
    run(1.0);
    // Just the two "sendfile" requests: a full second without "sendready" has queued no part.
    EXPECT_EQ(queue_length(), 2);
}

// A denial while parts wait: the part already sent keeps its number, the
// parts never sent go, and what was queued behind them takes the numbers
// that follow, so the server's count of our messages has no gap.
TEST_F(FileSend, DeniedLeavesNoGapInTheNumbering)
{
    file_send_start("sendfile lap.txt");
    fake_net::deliver(u32s({0}, 18)); // "sendfile" taken
    fake_net::deliver(reliable(0, 24, "sendready"));
    update();
    // Parts 1, 2 and 3 are queued at about 0, 0.25 and 0.5 s; the name message would follow at
    // 0.75 s. The chat line therefore takes number 4 at first.
    run(0.6); // the first part is out and unanswered, two more wait
    queue_reliable_message(19, "after the parts", 15);
    ASSERT_EQ(queue_length(), 4);
    // A resend time other than zero marks a message that has been sent. Such a message must keep
    // its number, since the server may already have it.
    ASSERT_NE(reliable_out_queue->resend_time, 0.0);
    uint32_t first_part = reliable_out_queue->sequence;
    EXPECT_EQ(first_part, 1u);
    fake_net::deliver(reliable(1, 24, "senddenied"));
    update();
    EXPECT_TRUE(track_test::console_has("Send file denied", 2));
    ASSERT_EQ(queue_length(), 2);
    std::vector<uint32_t> numbers;
    for (reliable_message* m = reliable_out_queue; m; m = m->next) {
        numbers.push_back(m->sequence);
        // The number is stored twice, in the list entry and at byte 9 of the finished packet, so
        // renumbering has to change both.
        EXPECT_EQ(race_test::get_u32(m->packet + 9), m->sequence) << "the packet carries the number";
    }
    EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reliable_out_queue->packet + 14), 10), "sendpart -");
    // The counter moves back from 5 to 3, so the next message queued follows the chat line
    // directly.
    EXPECT_EQ(reliable_out_seq, 3u);
    // The server takes the part, then the chat line goes out as number 2.
    fake_net::sent().clear();
    fake_net::deliver(u32s({1}, 18));
    run(0.1);
    auto sends = sent_of_type(17);
    ASSERT_GE(sends.size(), 1u);
    EXPECT_EQ(race_test::get_u32(sends[0].data() + 9), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sends[0].data() + 14), 15), "after the parts");
}

// Each name fails a different check: the first for its slashes, as dots are allowed; the second is
// well formed but has no file; the third has only valid letters and fails on length alone. None of
// them may leave a "sendfile" in the queue.
TEST_F(FileSend, NamesAreChecked)
{
    file_send_start("sendfile ../etc/passwd");
    EXPECT_TRUE(track_test::console_has("Filename may only contain alphanumeric characters, '_' or '.'", 1));
    file_send_start("sendfile missing.txt");
    EXPECT_TRUE(track_test::console_has("Can't open file", 1));
    file_send_start(("sendfile " + std::string(1100, 'a')).c_str());
    EXPECT_TRUE(track_test::console_has("Filename too long", 1));
    EXPECT_EQ(queue_length(), 0);
}

// ---------------------------------------------------------------------------
// Rider descriptions
// ---------------------------------------------------------------------------

struct rider_case {
    const char* text;
    const char* model;
    const char* gear;
    const char* graphics;
    const char* wheels;
    const char* helmet;
    const char* number;
    const char* name;
};

// Gives an absent field a readable form in failure messages while keeping it distinct from an
// empty string.
const char* or_null(const char* s)
{
    return s ? s : "(none)";
}

// Fields split by '|' fill model, gear, graphics, wheels and helmet in that order, and a sixth is
// ignored. The number and the name follow on lines of their own. A number is cut to three
// characters, so "1234" becomes "123", and whatever is missing stays null.
TEST(RiderInfo, ParsedIntoTheSlotsTables)
{
    const rider_case cases[] = {
        {"vrf450(2013)|gear|bike|wheels|helmet\n7\nRider", "vrf450(2013)", "gear", "bike", "wheels", "helmet", "7",
            "Rider"},
        {"jy125\n12\nName", "jy125", nullptr, nullptr, nullptr, nullptr, "12", "Name"},
        {"zk250f|g\n1234\nLong", "zk250f", "g", nullptr, nullptr, nullptr, "123", "Long"},
        {"a|b|c|d|e|f\n9", "a", "b", "c", "d", "e", "9", nullptr},
        {"onlybike", "onlybike", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    int slot = 10;
    for (const rider_case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        parse_rider_info(slot, text.data());
        const rider_description& r = slot_rider_info[slot];
        EXPECT_STREQ(or_null(r.model), or_null(c.model));
        EXPECT_STREQ(or_null(r.riding_gear), or_null(c.gear));
        EXPECT_STREQ(or_null(r.bike_graphics), or_null(c.graphics));
        EXPECT_STREQ(or_null(r.wheels), or_null(c.wheels));
        EXPECT_STREQ(or_null(r.helmet), or_null(c.helmet));
        EXPECT_STREQ(or_null(r.number), or_null(c.number));
        EXPECT_STREQ(or_null(r.name), or_null(c.name));
        // Each case gets a fresh slot, so a value left by an earlier case cannot pass for a parsed
        // one.
        slot++;
    }
    std::string bad = "x";
    parse_rider_info(160, bad.data()); // outside the tables: nothing happens
    parse_rider_info(-1, bad.data());
}

TEST(RiderInfo, BuiltFromTheLocalChoices)
{
    // The lists are static because the global settings go on pointing at them after the test
    // returns.
    static const char* const gear[] = {"default", "red"};
    static const char* const helmets[] = {"default"};
    static const char* const graphics[] = {"default", "blue"};
    static const char* const wheels[] = {"default", "gold"};
    setting_riding_gear.options = gear;
    setting_riding_gear.option_count = 2;
    setting_riding_gear.current = 1;
    setting_helmet.options = helmets;
    setting_helmet.option_count = 1;
    setting_helmet.current = 4; // outside the list: an empty field
    setting_bike_graphics.options = graphics;
    setting_bike_graphics.option_count = 2;
    setting_bike_graphics.current = 1;
    setting_wheel_graphics.options = wheels;
    setting_wheel_graphics.option_count = 2;
    setting_wheel_graphics.current = 1;
    text_field_set(&setting_number, "42");
    text_field_set(&setting_name, "Sam");
    char buffer[465];
    build_rider_info(buffer, sizeof buffer);
    // The helmet choice is out of range, so its field is empty, but its '|' is still written and
    // the field count stays at five.
    std::string expected = std::string(choice_text(&setting_bike)) + "|red|blue|gold|\n42\nSam";
    EXPECT_EQ(std::string(buffer), expected);
    // Too small for the full form: bike, number and name only.
    char small[24];
    build_rider_info(small, sizeof small);
    EXPECT_EQ(std::string(small), std::string(choice_text(&setting_bike)) + "\n42\nSam");
    // Round trip through the parser.
    parse_rider_info(5, buffer);
    EXPECT_STREQ(slot_rider_info[5].riding_gear, "red");
    // The empty helmet field comes back as an empty string, not null, because its separator was
    // there.
    EXPECT_STREQ(slot_rider_info[5].helmet, "");
    EXPECT_STREQ(slot_rider_info[5].name, "Sam");
}

} // namespace
} // namespace net_test
