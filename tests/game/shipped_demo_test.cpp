// The demo shipped with the game and the demos a player records, where the
// player meets them: the Playback Race list of the game's own menus, the
// race played from the list in the game's own loop, the rewind and skip
// keys, and the files on disk (the demo, its backups, the results file).

#include "game_frames.h"

#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace game_frames;

const char shipped_demo_name[] = "Rabbit Hill 3 laps";
const char shipped_demo_file[] = "demos/Rabbit Hill 3 laps.qzdemo";

// The running order as the classification has it: each row's slot and
// gates passed.
using places = std::vector<std::pair<int, int>>;

places running_order()
{
    places out;
    for (int row = 0; row < lineup_count; row++)
        out.emplace_back(lineup[row].slot, lineup[row].gates_passed);
    return out;
}

std::string describe(const places& p)
{
    std::string out;
    for (const auto& [slot, gates] : p)
        out += std::to_string(slot) + ":" + std::to_string(gates) + " ";
    return out;
}

// A results file without the date on its first line.
std::string without_date(const std::string& results)
{
    size_t date = results.find("|Date=");
    size_t end = results.find('\n');
    if (date == std::string::npos || end == std::string::npos || date > end)
        return results;
    return results.substr(0, date) + results.substr(end);
}

// The results file's table: the header line without its date, then one
// row per finisher, up to the gate times.
std::string table_of(const std::string& results)
{
    std::string text = without_date(results);
    size_t gates = text.find("\r\n\r\n");
    return gates == std::string::npos ? text : text.substr(0, gates);
}

// One tick, and the rounding of a time printed to the millisecond.
constexpr double one_tick = 1.0 / 128 + 0.0011;

// "m:ss.mmm" in seconds.
double seconds_of(const std::string& text)
{
    int minutes = 0;
    double rest = 0;
    if (sscanf(text.c_str(), " %d:%lf", &minutes, &rest) != 2)
        return -1;
    return minutes * 60 + rest;
}

std::vector<std::string> split(const std::string& text, const std::string& by)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t next; (next = text.find(by, at)) != std::string::npos; at = next + by.size())
        out.push_back(text.substr(at, next - at));
    out.push_back(text.substr(at));
    return out;
}

// The two tables hold the same finishers in the same places with the same
// laps and best-lap numbers, and their race and best-lap times within a
// tick of each other (a played rider is seen at a gate within a tick of
// when the rider was, see below). "" when they do; else what differs.
std::string table_difference(const std::string& played, const std::string& recorded)
{
    std::vector<std::string> a = split(table_of(played), "\n"), b = split(table_of(recorded), "\n");
    if (a.size() != b.size())
        return "the tables have " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " lines";
    for (size_t row = 0; row < a.size(); row++) {
        if (row < 2) {
            if (a[row] != b[row])
                return "line " + std::to_string(row) + ": " + a[row] + " / " + b[row];
            continue;
        }
        std::vector<std::string> x = split(a[row], "|"), y = split(b[row], "|");
        if (x.size() != 6 || y.size() != 6)
            return "row " + std::to_string(row) + " is not a finisher's: " + a[row] + " / " + b[row];
        for (int f : {0, 1, 2, 4})
            if (x[size_t(f)] != y[size_t(f)])
                return "row " + std::to_string(row) + ": " + a[row] + " / " + b[row];
        for (int f : {3, 5}) {
            double p = seconds_of(x[size_t(f)]), r = seconds_of(y[size_t(f)]);
            if (p < 0 || r < 0 || std::fabs(p - r) > one_tick)
                return "row " + std::to_string(row) + " times: " + a[row] + " / " + b[row];
        }
    }
    return "";
}

// Every gate time after the table, rider by rider.
std::vector<double> gate_times_of(const std::string& results)
{
    std::vector<double> times;
    std::string text = without_date(results);
    size_t at = text.find("\r\n\r\n");
    while (at != std::string::npos && at < text.size()) {
        size_t block = text.find("\r\n\r\n", at + 4);
        std::string rows = text.substr(at + 4, block == std::string::npos ? std::string::npos : block - at - 4);
        size_t line = rows.find("\r\n");
        std::string rest = line == std::string::npos ? "" : rows.substr(line + 2);
        const char* p = rest.c_str();
        char* end = nullptr;
        for (double v = strtod(p, &end); end != p; v = strtod(p, &end)) {
            times.push_back(v);
            p = end;
        }
        at = block;
    }
    return times;
}

// Presses and releases a key n times, all taken by the next tick.
void press(SDL_Scancode scan, int n)
{
    for (int i = 0; i < n; i++) {
        push_key(scan, true);
        push_key(scan, false);
    }
}

class ShippedDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = record_in_fresh_home();
        user = home + "/share/Brakmoor";
        main_loop_waits = 0;
    }
    void TearDown() override
    {
        main_loop_waits = 1;
        stop_recording();
    }

    // The game on the shipped data, one second of racing a pass.
    void start_game()
    {
        ASSERT_EQ(start({"--nosound", "--lock-fps", "1", "--width", "160", "--height", "120", "--track", "rabbithill"}), -1)
            << test_support::read_file(user + "/lastlog.txt");
        main_loop_begin();
        passes(2);
    }

    // Main menu -> Playback Race.
    void open_playback()
    {
        while (menu_screen != int(screen_main))
            tap(SDL_SCANCODE_ESCAPE);
        while (menu_selection != 1)
            tap(menu_selection < 1 ? SDL_SCANCODE_DOWN : SDL_SCANCODE_UP);
        tap(SDL_SCANCODE_RETURN);
        ASSERT_EQ(menu_screen, int(screen_playback));
    }

    // The list's row of a demo by its shown name; -1 when not shown.
    int row_of(const char* name)
    {
        for (int i = 0; i < 20; i++)
            if (playback_rows[i].label && !strcmp(playback_rows[i].label, name))
                return i + 3;
        return -1;
    }

    void choose_row(int row)
    {
        while (menu_selection != row)
            tap(menu_selection < row ? SDL_SCANCODE_DOWN : SDL_SCANCODE_UP);
        tap(SDL_SCANCODE_RETURN);
    }

    std::string home, user;
};

// On a fresh home the list holds the shipped demo. Played from the list it
// races its eight riders over three laps on Rabbit Hill; rewinding half a
// minute and skipping forward land on the running order the race had at
// the same clock; the race ends with the places and times the recorded
// race ended with (the results file the recording tool kept), in the
// results file the replay writes too.
TEST_F(ShippedDemo, ListedOnAFreshHomeAndPlayedWithTheRecordedRacesPlacesAndTimes)
{
    std::string recorded = test_support::read_file(BRAKMOOR_BUILD_DIR "/generated/shipped_demo_results.txt");
    ASSERT_NE(recorded.find("Laps=3|Track=rabbithill"), std::string::npos) << recorded;
    start_game();
    open_playback();
    EXPECT_TRUE(drawn(shipped_demo_name));
    int row = row_of(shipped_demo_name);
    ASSERT_GE(row, 3);
    choose_row(row);

    ASSERT_NE(demo_playback_stream, nullptr);
    EXPECT_EQ(menu_screen, int(screen_none));
    EXPECT_STREQ(track_name, "rabbithill");
    EXPECT_EQ(race_laps, 3);
    EXPECT_EQ(lineup_count, 8);
    for (int s = 0; s < 8; s++) {
        ASSERT_NE(slot_bike[s], nullptr);
        EXPECT_EQ(slot_control[s], 1) << s;
    }
    EXPECT_EQ(slot_bike[8], nullptr);
    EXPECT_FALSE(test_support::file_exists(user + "/results.txt"));

    // Straight through, keeping the running order at every pass.
    std::map<int, places> order;
    int rewound_at = -1, skipped_at = -1, compared = 0;
    const int longest = 20 * 60; // passes of a second
    for (int n = 0; n < longest && !race_over; n++) {
        ASSERT_TRUE(pass());
        auto seen = order.find(race_clock);
        if (seen == order.end()) {
            order[race_clock] = running_order();
        } else {
            ASSERT_EQ(describe(running_order()), describe(seen->second)) << "clock " << race_clock;
            compared++;
        }
        int since = race_clock - race_start_tick;
        // Two laps in: back half a minute, then on.
        if (rewound_at < 0 && since > 0 && bike_gates_passed(slot_bike[lineup[0].slot]) > first_lap_length + normal_lap_length) {
            rewound_at = race_clock;
            press(SDL_SCANCODE_BACKSLASH, 31);
            ASSERT_TRUE(pass());
            EXPECT_EQ(race_clock, rewound_at - 30 * 128);
            ASSERT_EQ(order.count(race_clock), 1u);
            EXPECT_EQ(describe(running_order()), describe(order[race_clock])) << "after the rewind";
            compared++;
        } else if (rewound_at > 0 && skipped_at < 0 && race_clock >= rewound_at + 10 * 128) {
            // Beyond where the race stood before the rewind: ticks run that
            // were never played.
            skipped_at = race_clock;
            press(SDL_SCANCODE_SLASH, 20);
            ASSERT_TRUE(pass());
            EXPECT_EQ(race_clock, skipped_at + 21 * 128);
        }
    }
    ASSERT_TRUE(race_over) << "the demo's race ends";
    EXPECT_GT(rewound_at, 0);
    EXPECT_GT(skipped_at, 0);
    EXPECT_GE(compared, 30);
    printf("race over at %.1f s after the drop; %d running orders compared after the rewind\n",
        (race_clock - race_start_tick) / 128.0, compared);

    // The places, laps and times of the recorded race, each passage of each
    // gate within one tick and nearly all of them on the very tick: between
    // the snapshots, 4 ticks apart, a played rider rides the straight line
    // from one to the next, which may reach a gate a tick before or after
    // the rider did.
    std::string replayed = test_support::read_file(user + "/results.txt");
    EXPECT_EQ(table_difference(replayed, recorded), "");
    std::vector<double> played_gates = gate_times_of(replayed), recorded_gates = gate_times_of(recorded);
    ASSERT_EQ(played_gates.size(), recorded_gates.size());
    ASSERT_EQ(played_gates.size(), 8u * 24);
    int off = 0;
    for (size_t k = 0; k < played_gates.size(); k++) {
        EXPECT_NEAR(played_gates[k], recorded_gates[k], one_tick) << "passage " << k;
        off += played_gates[k] != recorded_gates[k];
    }
    printf("%d of %zu gate passages a tick off\n", off, played_gates.size());
    EXPECT_LE(off, int(played_gates.size()) / 10);
    for (int row = 0; row < 8; row++)
        EXPECT_TRUE(bike_check_finished(slot_bike[final_classification[row].slot])) << row;
    EXPECT_EQ(game_shutdown(), 0);
}

// A race recorded from New Race: once it is over, opening Playback Race
// makes its demo whole on the disk and lists it, the earlier recording
// moved to the backups; the demo plays.
TEST_F(ShippedDemo, ARecordedRaceIsListedWhenPlaybackOpensAfterIt)
{
    // Two robots (gates 19 and 20), one lap, recorded, two backups.
    std::string config = "video_mode=Windowed\nrecord=Yes\nlaps=1\ndemo_backups=2\n";
    for (int gate = 17; gate <= 22; gate++)
        config += "slot" + std::to_string(gate) + "=" + (gate == 18 || gate == 19 ? "Robot" : "Empty") + "\n";
    test_support::write_file(user + "/config", config);
    test_support::write_file(user + "/demos/default.qzdemo", "the race before");
    start_game();
    // New Race, Start.
    while (menu_screen != int(screen_main))
        tap(SDL_SCANCODE_ESCAPE);
    tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_new_race));
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_none));
    ASSERT_NE(demo_record_stream, nullptr);
    ASSERT_EQ(lineup_count, 2);
    EXPECT_TRUE(test_support::file_exists(user + "/demos/default.qzdemo.saving"));
    for (int n = 0; n < 10 * 60 && !race_over; n++)
        ASSERT_TRUE(pass());
    ASSERT_TRUE(race_over);
    passes(2);
    std::string results = test_support::read_file(user + "/results.txt");

    open_playback();
    EXPECT_EQ(demo_record_stream, nullptr);
    EXPECT_FALSE(test_support::file_exists(user + "/demos/default.qzdemo.saving"));
    EXPECT_EQ(test_support::read_file(user + "/demos/default00.qzdemo"), "the race before");
    std::string demo = test_support::read_file(user + "/demos/default.qzdemo");
    EXPECT_EQ(demo.substr(0, 11), "QZ06 2 0 1 ");
    passes(1);
    EXPECT_TRUE(drawn("default"));
    EXPECT_TRUE(drawn("default00"));
    int row = row_of("default");
    ASSERT_GE(row, 3);

    // Played, it ends as the race did, with the same places and times.
    choose_row(row);
    ASSERT_NE(demo_playback_stream, nullptr);
    std::filesystem::remove(user + "/results.txt");
    for (int n = 0; n < 10 * 60 && !race_over; n++)
        ASSERT_TRUE(pass());
    ASSERT_TRUE(race_over);
    std::string replayed = test_support::read_file(user + "/results.txt");
    EXPECT_EQ(table_difference(replayed, results), "");
    std::vector<double> played_gates = gate_times_of(replayed), recorded_gates = gate_times_of(results);
    ASSERT_EQ(played_gates.size(), recorded_gates.size());
    ASSERT_GT(played_gates.size(), 0u);
    for (size_t k = 0; k < played_gates.size(); k++)
        EXPECT_NEAR(played_gates[k], recorded_gates[k], one_tick) << "passage " << k;
    EXPECT_EQ(game_shutdown(), 0);
}

// The console's /listfiles in a game run from its build folder lists the
// game's data, the shipped demo among it, and none of the build's own files
// (its objects, libraries, scripts, programs).
TEST_F(ShippedDemo, ListFilesListsTheGameDataAndNoneOfTheBuildsFiles)
{
    start_game();
    while (menu_screen != int(screen_none))
        tap(SDL_SCANCODE_ESCAPE);
    message_ring_clear();
    tap(SDL_SCANCODE_T);
    ASSERT_EQ(menu_screen, int(screen_console));
    test_support::push_text("/listfiles");
    tap(SDL_SCANCODE_RETURN);
    std::vector<std::string> listed;
    for (int k = message_ring_size; k >= 1; k--) {
        std::string line = message_ring_line(k);
        size_t arrow = line.find(" -> ");
        if (arrow != std::string::npos)
            listed.push_back(line.substr(0, arrow));
    }
    printf("/listfiles listed %zu files\n", listed.size());
    ASSERT_LT(listed.size(), size_t(message_ring_size)) << "the whole list is in the ring";
    auto has = [&](const std::string& name) { return std::find(listed.begin(), listed.end(), name) != listed.end(); };
    EXPECT_TRUE(has("zzzz.saf"));
    EXPECT_TRUE(has("models.saf"));
    EXPECT_TRUE(has("rabbithill/terrain.hf"));
    EXPECT_TRUE(has("rabbithill/lines_expert"));
    EXPECT_TRUE(has(shipped_demo_file));
    for (const std::string& name : listed) {
        EXPECT_EQ(name.find("CMakeFiles/"), std::string::npos) << name;
        EXPECT_EQ(name.find("Testing/"), std::string::npos) << name;
        for (const char* tail : {".o", ".a", ".cmake", ".h"})
            EXPECT_FALSE(name.size() > strlen(tail) && name.compare(name.size() - strlen(tail), strlen(tail), tail) == 0)
                << name;
        for (const char* program : {"brakmoor", "mkdemo", "race_hash", "Makefile", "CMakeCache.txt", "tests/test_game"})
            EXPECT_NE(name, program);
    }
    EXPECT_EQ(game_shutdown(), 0);
}

} // namespace
