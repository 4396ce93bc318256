// The shipped Rabbit Hill copied into the per-user folder with one of its
// files damaged (numbers that are infinite, no number, 1e30, a spacing of
// 0.001, a hundred thousand bad lines, negative counts), then set up as a
// race of the player and an auto pilot rider the way the game sets one up.
// Each copy either races (three seconds of ticks, every body of both bikes
// finite after each) or is refused with a console line saying why; none
// stops the program or hangs it. Under the sanitizer build any undefined
// conversion on the way is a failure too.

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "support/gl_context.h"
#include "support/race_world.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace {

// Holds the folder the undamaged rabbithill track is copied from. It is a std::string, not a bare
// macro, so that paths can be joined onto it with +.
const std::string build_dir = BRAKMOOR_BUILD_DIR;

// Plain substring matching, so a pattern also hits longer text that starts with it: "roll_resist 6
// 16 1" changes a line "roll_resist 6 16 18" too. When `from` does not occur, the text comes back
// unchanged and nothing is reported. `from` must not be empty, since an empty pattern is found at
// every position and the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    // Steps over the text just put in, so a replacement that contains `from` is not replaced
    // again.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// `count` must not be negative, because it is cast to size_t for the reserve. A 21-byte line taken
// 100000 times gives 2.1 million bytes, allocated once here instead of growing step by step.
std::string repeated(const std::string& line, int count)
{
    std::string out;
    out.reserve(line.size() * size_t(count));
    for (int k = 0; k < count; k++)
        out += line;
    return out;
}

// One row of the table below, and one test. SetUp applies the file changes; the test body reads
// `races` and `console` to decide what to expect.
struct damage {
    const char* label;
    const char* file;
    // Takes the whole text of `file` and returns the whole text that replaces it.
    std::function<std::string(const std::string&)> edit;
    bool races;          // false: the track is refused
    // Looked for whether the track races or is refused; null skips the search.
    const char* console; // a line that must be on the console, or null
    // The path is relative to the damaged track's folder. `new_text` must be set whenever this is.
    const char* new_file = nullptr; // a file added to the copy, with this text
    const char* new_text = nullptr;
};

// The terrain.hf header with its samples kept.
std::function<std::string(const std::string&)> header(const char* text)
{
    // Keeps the text from the first line break on, break included, so `text` needs none of its
    // own: "8 0.001 0 30" takes the place of the first line only. The file must contain a line
    // break, or substr throws. The lambda keeps just the pointer, which is enough for the string
    // literals passed here.
    return [text](const std::string& hf) { return std::string(text) + hf.substr(hf.find('\n')); };
}

// The patterns have to match the shipped files' text exactly, spacing and decimals included, or
// the edit leaves the file as it was. In the rows expecting "99980 more", 20 of the 100000 bad
// lines fall outside that count.
const damage damages[] = {
    {"RollResistInfinite", "tileinfo", [](const std::string& s) { return replace_all(s, "roll_resist 6 16 1", "roll_resist inf 16 1"); },
        true, "tileinfo warning: roll_resist point out of range (inf 16 1); skipped"},
    {"RollResistHuge", "tileinfo", [](const std::string& s) { return replace_all(s, "roll_resist 8 20 22", "roll_resist 1e12 20 22"); },
        true, "tileinfo warning: roll_resist point out of range (1e+12 20 22); skipped"},
    {"FrictionNotANumber", "tileinfo", [](const std::string& s) { return replace_all(s, "friction 1.1 2", "friction nan 1e30"); },
        true, "tileinfo warning: friction point out of range"},
    {"TileinfoOfAHundredThousandBadLines", "tileinfo",
        [](const std::string& s) { return repeated("roll_resist inf 16 1\n", 100000) + s; }, true,
        "tileinfo warning: ... 99980 more"},
    {"ErosionRadiusHuge", "tileinfo", [](const std::string& s) { return replace_all(s, "erode_radius 4", "erode_radius 1e30"); },
        true, "tileinfo warning: bad erode_radius"},
    {"RoostCountInfinite", "tileinfo", [](const std::string& s) { return replace_all(s, "count=12", "count=inf"); },
        true, "tileinfo warning: bad count"},
    // The largest values still taken: the bikes race on them.
    {"TileValuesAtTheirLimits", "tileinfo",
        [](const std::string& s) {
            std::string t = s;
            // The order matters: "roll_resist 6 16 1" is the beginning of "roll_resist 6 16 18".
            // Replaced first, it would leave the 8 behind and turn the last number into 1000008,
            // past the limit this row is meant to sit on.
            for (const char* line : {"roll_resist 6 16 18", "roll_resist 8 20 22", "roll_resist 6 16 1", "roll_resist 4 12 1"})
                t = replace_all(t, line, "roll_resist 10000 10000 100000");
            for (const char* line : {"friction 0.95 2", "friction 1.1 2", "friction 1.2 2"})
                t = replace_all(t, line, "friction 100 100000");
            t = replace_all(t, "erode_radius 4", "erode_radius 64");
            return replace_all(t, "erode_depth 1", "erode_depth 1000000");
        },
        true, nullptr},
    {"SpacingTiny", "terrain.hf", header("8 0.001 0 30"), false, "spacing outside 0.25 to 64"},
    {"SpacingHuge", "terrain.hf", header("8 1e30 0 30"), false, "spacing outside 0.25 to 64"},
    {"HeightsHuge", "terrain.hf", header("8 2 -1e30 1e30"), false, "heights outside -100000 to 100000"},
    {"SizeLevelNegative", "terrain.hf", header("-8 2 0 30"), false, "size level outside 7 to 12"},
    {"BillboardsFarAndNotNumbers", "billboards",
        [](const std::string& s) {
            // The four bad rows go ahead of the shipped ones, so the good rows are read after bad
            // ones. Between them they cover a huge position, one that is no number, an infinite
            // size and a huge finite size.
            return "[ 1e30 0 5 ] 20 0.5 @x.png\n[ nan 0 5 ] 20 0.5 @x.png\n[ 5 0 5 ] inf 0.5 @x.png\n"
                   "[ 5 0 5 ] 1e9 1e9 @x.png\n" + s;
        },
        true, "Warning: billboard '@x.png' has a bad position or size; skipped"},
    {"StatuesFar", "statues",
        [](const std::string& s) { return "[ 1e9 0 1e9 ] 1e30 @objects/hay_bale.vx @objects/hay_bale.png null\n" + s; },
        true, "Warning: statue '@objects/hay_bale.vx' has a bad position or heading; skipped"},
    {"FlaggersFar", "flaggers", [](const std::string& s) { return replace_all(s, "[ 262 1 128 ]", "[ 1e30 1 -1e30 ]"); },
        true, nullptr},
    {"StartGateFar", "timing_gates", [](const std::string& s) { return replace_all(s, "[ 240.00 0.00 137.75 ]", "[ 1e30 0 nan ]"); },
        true, "Warning: a start gate piece has a bad position or heading"},
    {"LapCountsNegative", "timing_gates",
        [](const std::string& s) { return replace_all(s, "firstlap:\n1 2 3", "firstlap:\n-1 -2147483648 -3"); }, true,
        nullptr},
    // The fifth checkpoint's radius, wherever the track puts that gate.
    {"GateRadiusInfinite", "timing_gates",
        [](const std::string& s) {
            // Starts at the heading line. The first pass of the loop moves to the first
            // checkpoint's line and the fifth pass to the fifth's.
            size_t at = s.find("checkpoints:\n");
            for (int line = 0; line < 5 && at != std::string::npos; line++)
                at = s.find('\n', at) + 1;
            // Five characters are compared but four replaced, so the space after the radius stays.
            // 1e39 is above the largest float, about 3.4e38, and so becomes infinite when held as
            // one. If the line does not begin with "24.0 ", the text is returned as it was.
            return at == std::string::npos || s.compare(at, 5, "24.0 ") != 0 ? s
                                                                            : s.substr(0, at) + "1e39" + s.substr(at + 4);
        },
        true, "Warning: a timing gate has a bad position or size"},
    {"LightingOfAHundredThousandBadLines", "lighting",
        [](const std::string& s) { return s + repeated("sun_glare 1e30\n", 100000); }, true,
        "Error reading lighting: ... 99980 more"},
    {"LightingNotNumbers", "lighting",
        [](const std::string& s) { return s + "sun_vector [ nan inf -inf ]\nfar_plane 1e30\nnear_plane -1e30\nfog [ 1e30 0 0 ] 1e30\n"; },
        true, nullptr},
    {"ShapeSpheresHugeAndNegative", "statues",
        [](const std::string& s) { return replace_all(s, "@rabbithill/shapes/hay_bale.shp", "@damaged/shapes/bad.shp"); },
        true, "Warning: missing shape file @damaged/shapes/bad.shp", "shapes/bad.shp",
        "2\n0 1 0 1e30 0.9 4000 300\n0 1 0 1 0.9 -4000 -300\n"},
    {"DecalsFar", "decals", [](const std::string& s) { return "[1e30 -1e30] 1e39 1e30 1e30 @decals/arrow.png\n[1e30 -1e30] 1 1e30 1e30 @decals/arrow.png\n" + s; }, true,
        "Warning: decal '@decals/arrow.png' has a bad position or size; skipped"},
    {"DecalsBeyondAMillionFeet", "decals",
        [](const std::string& s) { return "[2e6 -2e6] 0 4 1 @decals/arrow.png\n[10 10] 0 4 2e6 @decals/arrow.png\n" + s; },
        true, "Warning: decal '@decals/arrow.png' has a bad position or size; skipped"},
    {"CamerasNotNumbers", "cameras", [](const std::string& s) { return "addcamera nan inf 1e30\nfov 1e30\n" + s; }, true,
        nullptr},
};

// Builds a fresh damaged copy for each row and opens the world on it, so the test body starts with
// the damage already on disk.
class DamagedTrack : public ::testing::TestWithParam<damage> {
protected:
    void SetUp() override
    {
        // Both variables are set before the track is selected and the world opened; the final 1
        // overwrites a value already in the environment.
        setenv("QZ_HOME", build_dir.c_str(), 1);
        user = test_support::temp_dir();
        setenv("XDG_DATA_HOME", user.c_str(), 1);
        folder = user + "/Brakmoor/damaged";
        // The parent has to exist first: the recursive copy creates the `damaged` folder itself
        // but not the folders above it.
        std::filesystem::create_directories(user + "/Brakmoor");
        std::filesystem::copy(build_dir + "/rabbithill", folder, std::filesystem::copy_options::recursive);
        const damage& d = GetParam();
        std::string path = folder + "/" + d.file;
        // Reads and writes inside the copy, so the shipped track stays whole for the next row.
        test_support::write_file(path, d.edit(test_support::read_file(path)));
        if (d.new_file)
            test_support::write_file(folder + "/" + d.new_file, d.new_text);

        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_TRUE(render_test::gl_context_open());
        // Must succeed for the refused tracks as well: selecting one is not yet the refusal the
        // test looks for.
        ASSERT_TRUE(race_test::select_track("damaged"));
        race_test::open_world();
        learn_lines = 0;
    }
    void TearDown() override
    {
        race_test::close_world();
    }

    // False for infinities and for NaN. Reads the three components of an ODE vector and leaves its
    // fourth, padding element alone.
    static bool finite(const dReal* v)
    {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    }

    // Checks position, linear and angular velocity of all seven bodies, since a single bad number
    // in one can spread to the others through the joints and contacts.
    static bool bike_finite(const bike* b)
    {
        for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider})
            if (!finite(dBodyGetPosition(body)) || !finite(dBodyGetLinearVel(body)) ||
                !finite(dBodyGetAngularVel(body)))
                return false;
        return true;
    }

    std::string user, folder;
};

// Sets up the race, checks the console, then either confirms the refusal and stops or drives the
// race tick by tick.
TEST_P(DamagedTrack, RacesOrIsRefusedWithAConsoleLine)
{
    const damage& d = GetParam();
    // The kinds are filled in before reset_race, which is handed the array: slot 0 is the player,
    // slot 1 the auto pilot.
    slot_kind[0] = 1;
    slot_kind[1] = 2;
    race_clock = 0;
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    if (d.console) {
        EXPECT_TRUE(track_test::console_has(d.console, 400)) << d.console;
    }
    // A refused track leaves no track name and puts the general height field line on the console
    // beside its own reason. Returning here keeps the bike checks below for tracks that race.
    if (!d.races) {
        EXPECT_EQ(track_name, nullptr);
        EXPECT_TRUE(track_test::console_has("Bad height field parameters", 400));
        return;
    }
    ASSERT_STREQ(track_name, "damaged");
    // Assertions that stop the test, because the loop below dereferences both bikes.
    ASSERT_NE(slot_bike[0], nullptr);
    ASSERT_NE(slot_bike[1], nullptr);
    race_start_tick = 0;
    // 384 ticks, three seconds at 128 a second. Only slot 0 is given controls here.
    for (int tick = 0; tick < 3 * 128; tick++) {
        bike_set_clutch(slot_bike[0], 1.0f);
        bike_set_throttle(slot_bike[0], 1.0f);
        // A full left and right weave takes 2 pi / 0.05, about 126 ticks, so the player steers
        // through roughly three of them.
        bike_set_steer(slot_bike[0], std::sin(float(tick) * 0.05f));
        race_tick();
        // Checked after every tick, so a failure names the first tick and slot with a bad number
        // and stops before it spreads further.
        for (int m = 0; m < 2; m++)
            ASSERT_TRUE(bike_finite(slot_bike[m])) << "slot " << m << " at tick " << tick;
    }
}

// Names each test after its row's label in place of an index, so labels must be unique and hold
// only letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Files, DamagedTrack, ::testing::ValuesIn(damages),
    [](const ::testing::TestParamInfo<damage>& info) { return std::string(info.param.label); });

} // namespace
