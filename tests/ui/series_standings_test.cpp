// The series event screen's standings: rounds of one or more motos, the
// rows in standings order, and blocks of eight rounds.

#include "ui_fixture.h"

#include "game/game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui_test;

series_event events[12];
series cup;

// A series of riders 7, 12 and 33 (entries 0..2) and the player (entry 3).
void make_series(int event_count)
{
    cup = series{};
    cup.name = "Cup";
    cup.rider_count = 3;
    cup.bike_numbers[0] = 7;
    cup.bike_numbers[1] = 12;
    cup.bike_numbers[2] = 33;
    cup.events = events;
    cup.event_count = event_count;
    for (int e = 0; e < event_count; e++) {
        events[e] = series_event{};
        events[e].name = "Event";
        for (int k = 0; k < 40; k++)
            events[e].moto_points[k] = std::max(25 - k, 0);
        for (int k = 0; k < rider_slot_count; k++)
            events[e].finish[k] = events[e].round_position[k] = 3;
    }
    series_table = &cup;
    series_count = 1;
    series_chosen = 0;
}

void finish(int e, std::vector<int> positions)
{
    for (int k = 0; k < 4; k++)
        events[e].finish[k] = positions[size_t(k)];
}

// The texts drawn after the first one equal to `after`.
std::vector<std::string> texts_after(const std::string& after)
{
    std::vector<std::string> out;
    bool on = false;
    for (const drawn_text& t : texts) {
        if (on)
            out.push_back(t.text);
        on = on || t.text == after;
    }
    return out;
}

class Standings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(open_view(800, 600));
        text_field_set(&setting_number, "5");
        menu_open(screen_series_event);
    }
    void TearDown() override
    {
        series_table = nullptr;
        series_count = 0;
        text_draw_observer = nullptr;
    }
    void draw()
    {
        capture_texts();
        draw_menu();
    }
};

TEST_F(Standings, TwoMotoRoundShowsTheFirstMotoUntilTheSecondIsRun)
{
    // Two rounds of two motos each; the second moto of a round closes it.
    make_series(4);
    for (int e : {1, 3})
        for (int k = 0; k < 40; k++)
            events[e].round_points[k] = std::max(22 - 2 * k, 0);

    // First moto: 7 wins, 12 second, the player third, 33 last.
    finish(0, {0, 1, 3, 2});
    cup.completed = 1;
    series_compute_rounds(&cup);
    draw();
    EXPECT_TRUE(drew("Next Event: Event"));
    std::vector<std::string> t = texts_after("Rd 2");
    ASSERT_GE(t.size(), 16u);
    // Nothing scored yet: series order. Rows: number, Rd 1, Rd 2, total.
    EXPECT_EQ((std::vector<std::string>(t.begin(), t.begin() + 16)),
        (std::vector<std::string>{"7", "- (1-)", "-", "0", "12", "- (2-)", "-", "0", "33", "- (4-)", "-", "0", "5",
            "- (3-)", "-", "0"}));

    // Second moto: the player wins; level with 7 on moto points, the
    // player takes the round on the better finish in its last moto.
    finish(1, {2, 3, 1, 0});
    cup.completed = 2;
    series_compute_rounds(&cup);
    draw();
    t = texts_after("Rd 2");
    ASSERT_GE(t.size(), 16u);
    EXPECT_EQ((std::vector<std::string>(t.begin(), t.begin() + 16)),
        (std::vector<std::string>{"5", "22 (3-1)", "-", "22", "7", "20 (1-3)", "-", "20", "33", "18 (4-2)", "-",
            "18", "12", "16 (2-4)", "-", "16"}));
    // The player's number is drawn in its own colour.
    for (const drawn_text& d : texts)
        if (d.text == "5") {
            EXPECT_FLOAT_EQ(d.r, 0.75f);
            EXPECT_FLOAT_EQ(d.b, 1.0f);
        }
}

TEST_F(Standings, TwelveRoundsMakeTwoBlocksWithTheirOwnTotals)
{
    make_series(12);
    for (int e = 0; e < 12; e++) {
        for (int k = 0; k < 40; k++)
            events[e].round_points[k] = std::max(25 - k, 0);
        finish(e, {1, 2, 3, 0}); // the player wins every round
    }
    cup.completed = 12;
    series_compute_rounds(&cup);
    draw();
    EXPECT_TRUE(drew("Cup Final Standings"));
    int headers = 0;
    for (const drawn_text& d : texts)
        headers += d.text == "No.";
    EXPECT_EQ(headers, 2);
    for (const char* rd : {"Rd 1", "Rd 8", "Rd 9", "Rd 12"})
        EXPECT_TRUE(drew(rd)) << rd;
    EXPECT_FALSE(drew("Rd 13"));
    EXPECT_TRUE(drew("25 (1)"));
    // The first block totals eight rounds, the second all twelve.
    std::vector<std::string> first = texts_after("Rd 8");
    ASSERT_GE(first.size(), 10u);
    EXPECT_EQ(first[0], "5");
    EXPECT_EQ(first[9], "200");
    std::vector<std::string> second = texts_after("Rd 12");
    ASSERT_GE(second.size(), 6u);
    EXPECT_EQ(second[0], "5");
    EXPECT_EQ(second[5], "300");
}

TEST(StandingsOrder, MorePointsFirstThenTheBetterLastRound)
{
    struct order_case {
        series_total a, b;
        int sign; // of compare(a, b)
    } cases[] = {
        {{0, 3, 50}, {1, 0, 40}, -1}, // more points
        {{0, 2, 40}, {1, 1, 40}, 1},  // equal points: the better last round
        {{2, 1, 40}, {1, 1, 40}, 1},  // equal in both: series order
        {{1, 1, 40}, {1, 1, 40}, 0},
    };
    for (const order_case& c : cases) {
        int r = compare_series_totals(&c.a, &c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.entry << " " << c.b.entry;
    }
}

} // namespace
