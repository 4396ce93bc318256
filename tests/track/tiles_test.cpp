/*
 * Checks the parsers of tile types line by line: tileinfo statements, roost parameters,
 * texturelist lines, and the name matching that gives each type its transition word. Tileinfo
 * statements collect one type in a tile_builder until addtile puts it into the next slot of the
 * terrain's table, while a texturelist line fills a slot by itself. Picture names are kept apart
 * in tile_pictures, which tile_transitions_compute reads once the types are defined. Tests that
 * feed lines clear the table and the pictures first, and warnings are checked through the shared
 * message ring.
 */
#include "test_terrain.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

using track_test::test_terrain;

namespace {

// Feeds tileinfo lines to a fresh tile table, as the file reader does.
struct tileinfo_fixture {
    test_terrain t;
    tile_pictures pictures;
    tile_builder builder;

    // Finished types and the type still being described are separate state, so both need a reset
    // before the first line.
    tileinfo_fixture()
    {
        tile_table_clear(t.t, &pictures);
        tile_builder_reset(&builder);
    }
    // Returns the answer for the last line only, so a test that needs the answer of a certain line
    // feeds that line alone. The builder lives on between calls: a type may be spread over several
    // feeds, with the message count read in between.
    int feed(std::initializer_list<const char*> lines)
    {
        int more = 1;
        for (const char* line : lines)
            more = tileinfo_statement(t.t, &pictures, &builder, line);
        return more;
    }
};

// Useful only as a difference: messages of earlier tests in the same process may already have
// moved the head, so callers take a value before and after.
int messages_printed()
{
    return message_ring.head;
}

// A std::string rather than a pointer, so that EXPECT_EQ in the tests compares the text and not
// the addresses.
std::string newest_message()
{
    return message_ring_line(1);
}

// The smallest key a point can have, 2 to the power -20. Unused points carry key 0, so a real
// point of key 0 or less is raised to this value and stays distinguishable. As a power of two it
// is exact in a float, which allows comparison with EXPECT_EQ.
constexpr float tiny_key = 1.0f / 1048576.0f;

} // namespace

// ---------------------------------------------------------------------------
// tileinfo statements
// ---------------------------------------------------------------------------

TEST(Tileinfo, TypeWithoutAddtileIsDropped)
{
    // The second type has a texture but no closing addtile, so it must show neither in the count
    // nor in picture slot 1.
    tileinfo_fixture f;
    f.feed({"texture a.png\n", "addtile\n", "texture b.png\n"});
    EXPECT_EQ(f.t->tile_count, 1);
    ASSERT_NE(f.pictures.texture[0], nullptr);
    EXPECT_STREQ(f.pictures.texture[0], "a.png");
    EXPECT_EQ(f.pictures.texture[1], nullptr);
}

TEST(Tileinfo, EmptyTypeGetsTheDefaults)
{
    tileinfo_fixture f;
    int before = messages_printed();
    f.feed({"addtile"});
    ASSERT_EQ(f.t->tile_count, 1);
    EXPECT_EQ(messages_printed(), before);

    // One friction point (1, key 1) and one rolling-resistance point
    // ((5, 15), key 1); the unused points keep the default values and key 0.
    EXPECT_EQ(f.t->tile_friction[0][0], 1.0f);
    EXPECT_EQ(f.t->tile_friction_keys[0][0], 1.0f);
    EXPECT_EQ(f.t->tile_roll_resist[0][0][0], 5.0f);
    EXPECT_EQ(f.t->tile_roll_resist[0][0][1], 15.0f);
    EXPECT_EQ(f.t->tile_roll_resist_keys[0][0], 1.0f);
    for (int k = 1; k < tile_curve_points; k++) {
        EXPECT_EQ(f.t->tile_friction[0][k], 1.0f);
        EXPECT_EQ(f.t->tile_friction_keys[0][k], 0.0f);
        EXPECT_EQ(f.t->tile_roll_resist[0][k][0], 5.0f);
        EXPECT_EQ(f.t->tile_roll_resist[0][k][1], 15.0f);
        EXPECT_EQ(f.t->tile_roll_resist_keys[0][k], 0.0f);
    }
    // Mode 0 marks an unused roost slot; a type without a roost statement has none in use.
    for (int k = 0; k < tile_roost_types; k++)
        EXPECT_EQ(f.t->tile_roost[0][k].mode, 0);
    // In the order depth, lower, upper, displacement, radius, max slope, off speed, on speed, the
    // same order in which ErosionValuesByName feeds its statements.
    const float erosion[] = {1.0f, 50.0f, 150.0f, 2.0f, 4.0f, 0.25f, 10.0f, 15.0f};
    for (int k = 0; k < tile_erosion_values; k++)
        EXPECT_EQ(f.t->tile_erosion[0][k], erosion[k]) << k;
    EXPECT_EQ(f.pictures.texture[0], nullptr);
}

TEST(Tileinfo, FrictionPointsAreClampedSortedAndLimited)
{
    tileinfo_fixture f;
    // Eight points, out of key order, fill the curve completely.
    f.feed({"friction 0.7 3", "friction 0.2 1", "friction 0.4 2", "friction 0.9 1", "friction -1 0",
        "friction 0.5 5", "friction 0.6 6", "friction 0.8 7"});
    int before = messages_printed();
    // The ninth point is refused although its key 0.5 would sort near the front: a full curve
    // keeps what it has and does not push out a later key.
    f.feed({"friction 5 0.5", "addtile"});
    EXPECT_EQ(messages_printed(), before + 1);
    EXPECT_EQ(newest_message(), "tileinfo warning: too many friction points\n");

    // Ascending keys; the two points of key 1 keep their order; -1, 0
    // became value 0 at the smallest key.
    const float values[] = {0.0f, 0.2f, 0.9f, 0.4f, 0.7f, 0.5f, 0.6f, 0.8f};
    const float keys[] = {tiny_key, 1, 1, 2, 3, 5, 6, 7};
    for (int k = 0; k < tile_curve_points; k++) {
        EXPECT_FLOAT_EQ(f.t->tile_friction[0][k], values[k]) << k;
        EXPECT_FLOAT_EQ(f.t->tile_friction_keys[0][k], keys[k]) << k;
    }
}

TEST(Tileinfo, RollingResistancePoints)
{
    tileinfo_fixture f;
    // The operands are the two resistance values and then the key. In the second statement -2
    // becomes 0 and key -5 becomes the smallest key, so that point sorts ahead of the one given
    // first.
    f.feed({"roll_resist 3 9 4", "roll_resist -2 1 -5", "addtile"});
    EXPECT_EQ(f.t->tile_roll_resist_keys[0][0], tiny_key);
    EXPECT_EQ(f.t->tile_roll_resist[0][0][0], 0.0f);
    EXPECT_EQ(f.t->tile_roll_resist[0][0][1], 1.0f);
    EXPECT_EQ(f.t->tile_roll_resist_keys[0][1], 4.0f);
    EXPECT_EQ(f.t->tile_roll_resist[0][1][0], 3.0f);
    EXPECT_EQ(f.t->tile_roll_resist[0][1][1], 9.0f);
    EXPECT_EQ(f.t->tile_roll_resist_keys[0][2], 0.0f);
    EXPECT_EQ(f.t->tile_roll_resist[0][2][0], 5.0f);
    // The curves of the next type start again from the defaults.
    f.feed({"addtile"});
    EXPECT_EQ(f.t->tile_roll_resist_keys[1][0], 1.0f);
    EXPECT_EQ(f.t->tile_roll_resist[1][0][0], 5.0f);
}

// The message is compared whole, including its line end: the "bad" and "Unknown identifier" texts
// finish with one, the "out of range" texts do not.
struct warning_case {
    const char* line;
    const char* message;
};

class TileinfoWarning : public testing::TestWithParam<warning_case> {};

TEST_P(TileinfoWarning, BadStatementWarnsAndChangesNothing)
{
    tileinfo_fixture f;
    int before = messages_printed();
    f.feed({GetParam().line});
    EXPECT_EQ(messages_printed(), before + 1);
    EXPECT_EQ(newest_message(), GetParam().message);
    // Closing the type shows what the bad line left behind. A refused point must not take up a
    // slot, so the default friction point at key 1 is still the only one and the second keys are
    // still 0.
    f.feed({"addtile"});
    EXPECT_EQ(f.t->tile_friction_keys[0][0], 1.0f);
    EXPECT_EQ(f.t->tile_friction_keys[0][1], 0.0f);
    EXPECT_EQ(f.t->tile_roll_resist_keys[0][1], 0.0f);
    EXPECT_EQ(f.t->tile_erosion[0][erode_lower], 50.0f);
    EXPECT_EQ(f.t->tile_erosion[0][erode_on_speed], 15.0f);
}

// Keywords are case-sensitive, and an unknown one is quoted without its leading blanks or the rest
// of the line. Out-of-range points are reported with the numbers as parsed, so 1e12 is printed as
// 1e+12. Erosion values have one message for all troubles: missing, not a number, infinite or too
// large.
INSTANTIATE_TEST_SUITE_P(Lines, TileinfoWarning,
    testing::Values(warning_case{"friction 0.5", "tileinfo warning: bad friction parameters\n"},
        warning_case{"friction grip 1", "tileinfo warning: bad friction parameters\n"},
        warning_case{"roll_resist 1 2", "tileinfo warning: bad roll_resist parameters\n"},
        warning_case{"erode_lower deep", "tileinfo warning: bad erode_lower\n"},
        warning_case{"erode_on_speed", "tileinfo warning: bad erode_on_speed\n"},
        warning_case{"Friction 1 1", "tileinfo warning: Unknown identifier 'Friction'\n"},
        warning_case{"  wobble 3\r\n", "tileinfo warning: Unknown identifier 'wobble'\n"},
        // Values no wheel force can take: an infinite or huge rolling
        // resistance once made the forces infinite and stopped the game a
        // few seconds into the race.
        warning_case{"roll_resist inf 16 1", "tileinfo warning: roll_resist point out of range (inf 16 1); skipped"},
        warning_case{"roll_resist 1e12 16 1", "tileinfo warning: roll_resist point out of range (1e+12 16 1); skipped"},
        warning_case{"roll_resist 6 inf 1", "tileinfo warning: roll_resist point out of range (6 inf 1); skipped"},
        warning_case{"roll_resist 6 16 1e30", "tileinfo warning: roll_resist point out of range (6 16 1e+30); skipped"},
        warning_case{"friction inf 2", "tileinfo warning: friction point out of range (inf 2); skipped"},
        warning_case{"friction 1e9 2", "tileinfo warning: friction point out of range (1e+09 2); skipped"},
        warning_case{"friction 1 inf", "tileinfo warning: friction point out of range (1 inf); skipped"},
        warning_case{"erode_lower inf", "tileinfo warning: bad erode_lower\n"},
        warning_case{"erode_on_speed nan", "tileinfo warning: bad erode_on_speed\n"},
        warning_case{"erode_radius 1e9", "tileinfo warning: bad erode_radius\n"}));

// Beside a refused point the floor rule stays: a negative value or one
// that is no number counts as 0, a key below the smallest as the smallest.
TEST(Tileinfo, LowValuesStillCountAsTheirFloor)
{
    tileinfo_fixture f;
    // Minus infinity is raised to the floor, while plus infinity is refused in the cases above:
    // the lower limit corrects a value, the upper one drops the whole point.
    f.feed({"roll_resist nan -3 0", "friction -inf 1", "addtile"});
    // A nan that got through would fail here, since it compares unequal to everything.
    EXPECT_EQ(f.t->tile_roll_resist[0][0][0], 0.0f);
    EXPECT_EQ(f.t->tile_roll_resist[0][0][1], 0.0f);
    EXPECT_EQ(f.t->tile_roll_resist_keys[0][0], tiny_key);
    EXPECT_EQ(f.t->tile_friction[0][0], 0.0f);
}

TEST(Tileinfo, ErosionValuesByName)
{
    tileinfo_fixture f;
    // Each value differs from the default of its field, so a statement that was ignored, or stored
    // under another name, shows up in the comparison.
    f.feed({"erode_depth 0.5", "erode_lower 20", "erode_upper 90", "erode_displacement 3", "erode_radius 7",
        "erode_max_slope 0.5", "erode_off_speed 4", "erode_on_speed 6", "addtile"});
    const float expected[] = {0.5f, 20.0f, 90.0f, 3.0f, 7.0f, 0.5f, 4.0f, 6.0f};
    for (int k = 0; k < tile_erosion_values; k++)
        EXPECT_EQ(f.t->tile_erosion[0][k], expected[k]) << k;
}

TEST(Tileinfo, BlankLinesLeadingBlanksAndLineEnds)
{
    tileinfo_fixture f;
    int before = messages_printed();
    // The first two lines hold nothing but blanks and line ends and must not warn. Blanks before a
    // texture name are dropped, but the one inside "dirt road.png" belongs to the name.
    f.feed({"\n", "   \t\r\n", " \t friction 0.5 2\r\n", "\ttexture  dirt road.png\r\n", "addtile\r\n"});
    EXPECT_EQ(messages_printed(), before);
    ASSERT_EQ(f.t->tile_count, 1);
    EXPECT_EQ(f.t->tile_friction[0][0], 0.5f);
    EXPECT_EQ(f.t->tile_friction_keys[0][0], 2.0f);
    // The value is the rest of the line after the blanks, cut at the line end.
    EXPECT_STREQ(f.pictures.texture[0], "dirt road.png");
}

TEST(Tileinfo, StopsAt256Types)
{
    tileinfo_fixture f;
    for (int k = 0; k < 255; k++)
        ASSERT_EQ(f.feed({"addtile"}), 1);
    // The 256th addtile is stored and yet returns 0: the answer tells whether there is room for
    // more, not whether this line was accepted. The 257th returns 0 as well and leaves the count
    // alone.
    EXPECT_EQ(f.feed({"addtile"}), 0);
    EXPECT_EQ(f.t->tile_count, 256);
    EXPECT_EQ(f.feed({"addtile"}), 0);
    EXPECT_EQ(f.t->tile_count, 256);
}

// ---------------------------------------------------------------------------
// Roost types
// ---------------------------------------------------------------------------

TEST(Roost, SplashAndCountAndTheFifthLine)
{
    tileinfo_fixture f;
    // Each roost line opens the next slot, even one without parameters, and these four fill them
    // all. splash=1 gives mode 2; splash=0 or no splash gives mode 1.
    f.feed({"roost splash=1 count=3", "roost", "roost splash=0", "roost"});
    int before = messages_printed();
    f.feed({"roost count=9", "addtile"});
    EXPECT_EQ(messages_printed(), before + 1);
    EXPECT_EQ(newest_message(), "tileinfo warning: too many roost types\n");

    const roost_type* r = f.t->tile_roost[0];
    EXPECT_EQ(r[0].mode, 2);
    EXPECT_EQ(r[0].count, 3.0f);
    EXPECT_EQ(r[0].dig, 1.0f);
    EXPECT_EQ(r[1].mode, 1);
    EXPECT_EQ(r[2].mode, 1);
    EXPECT_EQ(r[3].mode, 1);
    // Still the default 10 and not 9: the fifth line is dropped and does not overwrite the last
    // slot.
    EXPECT_EQ(r[3].count, 10.0f);
    for (int k = 0; k < tile_roost_types; k++)
        EXPECT_STREQ(f.pictures.roost_texture[0][k], "@roost.png");
}

TEST(Roost, Defaults)
{
    roost_type r = roost_type_default();
    EXPECT_EQ(r.mode, 1);
    EXPECT_EQ(r.count, 10.0f);
    EXPECT_EQ(r.dig, 1.0f);
    EXPECT_EQ(r.slip_threshold, 4.0f);
    // A quarter turn, 90 degrees, at slow speed and 11.25 degrees at fast speed, both in radians.
    EXPECT_FLOAT_EQ(r.slow_angle, 3.14159265f / 2.0f);
    EXPECT_FLOAT_EQ(r.fast_angle, 3.14159265f / 16.0f);
    EXPECT_EQ(r.slow_speed, 0.0f);
    EXPECT_EQ(r.fast_speed, 64.0f);
    EXPECT_EQ(r.size, 0.25f);
    EXPECT_EQ(r.grow, 4.0f);
    EXPECT_EQ(r.drag, 0.5f);
    EXPECT_EQ(r.vscale, 1.0f);
    EXPECT_EQ(r.randomize, 15.0f);
    EXPECT_EQ(r.r, 255);
    EXPECT_EQ(r.a, 255);
    EXPECT_EQ(r.fade_r, 0);
    // Stored per tick: a fade of -256 per second divided by 128 gives -2, as for fade_g in the
    // next test.
    EXPECT_EQ(r.fade_a, -2);
}

TEST(Roost, ColourAndFadeBytes)
{
    roost_type r = roost_type_default();
    const char* texture = nullptr;
    // The colours keep only their low 8 bits, so 300 becomes 300 - 256 = 44. The fades are divided
    // by 128 and lose their fraction: -255 / 128 is about -1.99 and becomes -1, where rounding
    // down would give -2.
    roost_parse(&r, &texture, "r=300 g=12.9 b=-1 a=0 fade_r=128 fade_g=-256 fade_b=300 fade_a=-255");
    EXPECT_EQ(r.r, 44);  // 300 mod 256
    EXPECT_EQ(r.g, 12);  // truncated
    EXPECT_EQ(r.b, 255); // low 8 bits of -1
    EXPECT_EQ(r.a, 0);
    EXPECT_EQ(r.fade_r, 1);  // per second to per tick
    EXPECT_EQ(r.fade_g, -2);
    EXPECT_EQ(r.fade_b, 2);  // 300 / 128 truncated
    EXPECT_EQ(r.fade_a, -1); // -255 / 128 truncated toward zero
    // Without a texture key the caller's pointer stays as it was.
    EXPECT_EQ(texture, nullptr);
}

TEST(Roost, EveryNumberKey)
{
    // Starts from zeros instead of the defaults, so a key that is not stored leaves a 0, which
    // matches none of the expected values 1 to 12.
    roost_type r = {};
    const char* texture = nullptr;
    int before = messages_printed();
    roost_parse(&r, &texture,
        "count=1 dig=2 slip_threshold=3 slow_angle=4 fast_angle=5 slow_speed=6 fast_speed=7 size=8 grow=9 "
        "drag=10 vscale=11 randomize=12");
    EXPECT_EQ(messages_printed(), before);
    // The members must stand in the order of the keys in the line above, because entry k is
    // expected to hold k + 1. A new number key needs an entry here and a larger loop bound.
    const float roost_type::*fields[] = {&roost_type::count, &roost_type::dig, &roost_type::slip_threshold,
        &roost_type::slow_angle, &roost_type::fast_angle, &roost_type::slow_speed, &roost_type::fast_speed,
        &roost_type::size, &roost_type::grow, &roost_type::drag, &roost_type::vscale, &roost_type::randomize};
    for (int k = 0; k < 12; k++)
        EXPECT_EQ(r.*fields[k], float(k + 1)) << k;
}

TEST(Roost, BadNumbersUnknownKeysAndQuotedTexture)
{
    roost_type r = roost_type_default();
    const char* texture = roost_default_texture;
    int before = messages_printed();
    // Unlike a bad friction statement, a bad roost number does change its field: size goes from
    // the default 0.25 to 0.
    roost_parse(&r, &texture, "size=x");
    EXPECT_EQ(messages_printed(), before + 1);
    EXPECT_EQ(newest_message(), "tileinfo warning: bad size\n");
    EXPECT_EQ(r.size, 0.0f);

    // An empty value counts as a bad number too, and replaces the default -2 with 0.
    roost_parse(&r, &texture, "fade_a=");
    EXPECT_EQ(newest_message(), "tileinfo warning: bad fade_a\n");
    EXPECT_EQ(r.fade_a, 0);

    // The warning quotes the whole word, key and value together.
    roost_parse(&r, &texture, "sparkle=1");
    EXPECT_EQ(newest_message(), "tileinfo warning: unknown roost parameter 'sparkle=1'\n");

    before = messages_printed();
    // Tab, form feed and backspace separate parameters just as a blank does. The quotes keep the
    // blank inside the picture name and are not part of the result.
    roost_parse(&r, &texture, "\tcount=2\f texture=\"@dust cloud.png\"\b dig=3");
    EXPECT_EQ(messages_printed(), before);
    EXPECT_STREQ(texture, "@dust cloud.png");
    EXPECT_EQ(r.count, 2.0f);
    EXPECT_EQ(r.dig, 3.0f);
}

// ---------------------------------------------------------------------------
// texturelist lines
// ---------------------------------------------------------------------------

TEST(Texturelist, NumbersThenName)
{
    test_terrain t;
    tile_pictures pictures;
    tile_table_clear(t.t, &pictures);
    // With three leading numbers, the first is the friction and the other two are the rolling
    // resistance pair. Each curve gets a single point at key 1, and the picture name gets an '@'
    // in front.
    EXPECT_EQ(texturelist_line(t.t, &pictures, "0.8 4 12 grass.png\r\n"), 1);
    ASSERT_EQ(t->tile_count, 1);
    EXPECT_STREQ(pictures.texture[0], "@grass.png");
    EXPECT_FLOAT_EQ(t->tile_friction[0][0], 0.8f);
    EXPECT_EQ(t->tile_friction_keys[0][0], 1.0f);
    EXPECT_EQ(t->tile_friction_keys[0][1], 0.0f);
    EXPECT_EQ(t->tile_roll_resist[0][0][0], 4.0f);
    EXPECT_EQ(t->tile_roll_resist[0][0][1], 12.0f);
    EXPECT_EQ(t->tile_roll_resist_keys[0][0], 1.0f);
    // A texturelist type gets one default roost in slot 0, whereas a tileinfo type without a roost
    // line gets none.
    EXPECT_EQ(t->tile_roost[0][0].mode, 1);
    EXPECT_EQ(t->tile_roost[0][0].count, 10.0f);
    EXPECT_STREQ(pictures.roost_texture[0][0], "@roost.png");
    for (int k = 1; k < tile_roost_types; k++) {
        EXPECT_EQ(t->tile_roost[0][k].mode, 0);
        EXPECT_EQ(pictures.roost_texture[0][k], nullptr);
    }
    EXPECT_EQ(t->tile_erosion[0][erode_radius], 4.0f);
}

struct texturelist_case {
    const char* line;
    const char* picture;
    float friction, roll_a, roll_b;
};

class TexturelistLine : public testing::TestWithParam<texturelist_case> {};

TEST_P(TexturelistLine, DefaultsWithoutThreeNumbers)
{
    const texturelist_case& c = GetParam();
    test_terrain t;
    tile_pictures pictures;
    tile_table_clear(t.t, &pictures);
    ASSERT_EQ(texturelist_line(t.t, &pictures, c.line), 1);
    EXPECT_STREQ(pictures.texture[0], c.picture);
    EXPECT_FLOAT_EQ(t->tile_friction[0][0], c.friction);
    EXPECT_FLOAT_EQ(t->tile_roll_resist[0][0][0], c.roll_a);
    EXPECT_FLOAT_EQ(t->tile_roll_resist[0][0][1], c.roll_b);
}

// The numbers count only when all three are there. With one or two, they stay part of the picture
// name, as in "@0.5 2 sand.png", and the type has the default friction 1 and resistance 5 and 15.
// Any run of blanks or tabs may separate the numbers.
INSTANTIATE_TEST_SUITE_P(Lines, TexturelistLine,
    testing::Values(texturelist_case{"grass.png\n", "@grass.png", 1.0f, 5.0f, 15.0f},
        texturelist_case{"  \tmud.png", "@mud.png", 1.0f, 5.0f, 15.0f},
        texturelist_case{"0.5 sand.png\n", "@0.5 sand.png", 1.0f, 5.0f, 15.0f},
        texturelist_case{"0.5 2 sand.png\n", "@0.5 2 sand.png", 1.0f, 5.0f, 15.0f},
        texturelist_case{"0.25   3\t9  tiles/rock.png\n", "@tiles/rock.png", 0.25f, 3.0f, 9.0f}));

TEST(Texturelist, BlankLinesDefineNothingAndTheTableHolds256)
{
    test_terrain t;
    tile_pictures pictures;
    tile_table_clear(t.t, &pictures);
    // A blank line and a full table both return 0, so the tile count is checked as well to tell
    // that nothing was added.
    EXPECT_EQ(texturelist_line(t.t, &pictures, "\n"), 0);
    EXPECT_EQ(texturelist_line(t.t, &pictures, " \t \r\n"), 0);
    EXPECT_EQ(t->tile_count, 0);
    for (int k = 0; k < 256; k++)
        ASSERT_EQ(texturelist_line(t.t, &pictures, "a.png"), 1);
    EXPECT_EQ(texturelist_line(t.t, &pictures, "b.png"), 0);
    EXPECT_EQ(t->tile_count, 256);
}

// ---------------------------------------------------------------------------
// Match names and transition words
// ---------------------------------------------------------------------------

TEST(TileMatchName, FromTheLastSlash)
{
    // Without a slash only a leading '@' is removed. With one, the name starts at the last slash
    // and keeps it, so a picture from a folder never equals a plain name of the same file.
    EXPECT_STREQ(tile_match_name("grass.png"), "grass.png");
    EXPECT_STREQ(tile_match_name("@grass.png"), "grass.png");
    EXPECT_STREQ(tile_match_name("@tiles/summer/grass.png"), "/grass.png");
    EXPECT_STREQ(tile_match_name("tiles/grass.png"), "/grass.png");
}

// The word is first tile * 65536 + second tile * 256 + corner mask. A result of -1 means that the
// name has no '-' or its base is no tile; -256 means that the base was found but the rest gives no
// second tile or variant.
struct match_case {
    const char* name;
    int word;
};

class TileNameMatch : public testing::TestWithParam<match_case> {};

// Indices: 0 rock, 1 stone, 2 grass, 3 gr, 4 gravel, 5 dirt, 6 /sand, 7 grass-x.
const char* const match_list[] = {"rock.png", "stone.png", "grass.png", "gr.png", "gravel.png", "dirt.png",
    "/sand.png", "grass-x.png"};

TEST_P(TileNameMatch, Word)
{
    // The 8 is the length of match_list and must change with it.
    EXPECT_EQ(tile_name_match(GetParam().name, match_list, 8), GetParam().word) << GetParam().name;
}

// In "grass-dirt-0110.png" grass is 2, dirt is 5 and the digits are binary with the first as the
// highest bit, so the word is 131072 + 1280 + 6 = 132358. Missing or wrong digits clear the mask
// but keep the pair of tiles.
INSTANTIATE_TEST_SUITE_P(Names, TileNameMatch,
    testing::Values(match_case{"grass-dirt-0110.png", 2 * 65536 + 5 * 256 + 6},
        match_case{"rock-grass-1111.png", 0 * 65536 + 2 * 256 + 15},
        match_case{"/sand-dirt-1000.png", 6 * 65536 + 5 * 256 + 8},
        match_case{"grass-dirt-01101.png", 2 * 65536 + 5 * 256 + 6}, // only four digits count
        match_case{"grass-dirt-01x1.png", 2 * 65536 + 5 * 256},      // no corner mask
        match_case{"grass-dirt-011.png", 2 * 65536 + 5 * 256},
        match_case{"grass-alt1.png", 2 * 65536 + 2 * 256},  // a variant is the base tile
        match_case{"grass-alt.png", -256},                   // no digit: not a variant
        match_case{"grass-mud-0011.png", -256},              // no mud tile
        match_case{"grass-dirt.png", -256},                  // no second '-'
        match_case{"gr-x-0001.png", -256},                   // "x" names no tile (grass-x.png is not x.png)
        match_case{"grass.png", -1},                         // no '-'
        match_case{"moss-dirt-0001.png", -1},                // no moss tile
        match_case{"gra-dirt-0001.png", -1},                 // the '.' must follow the base at once
        match_case{"sand-dirt-0001.png", -1}));              // "/sand.png" is not "sand"

TEST(TileTransitions, FromThePictureNames)
{
    tileinfo_fixture f;
    f.feed({"texture @tiles/dirt.png", "addtile", "texture grass.png", "addtile", "texture grass-alt1.png",
        "addtile", "texture grass-mud-0011.png", "addtile", "addtile", "texture @grass-dirt-1001.png", "addtile",
        "texture grass-dirt-1001.png", "addtile"});
    ASSERT_EQ(f.t->tile_count, 7);
    // Called once after all types are in, because the names are matched against the other types'
    // pictures. The whole-file scanners deliver the words already filled in.
    tile_transitions_compute(f.t.t, &f.pictures);
    EXPECT_EQ(f.t->tile_transitions[0], 0);                    // dirt: its own index twice
    EXPECT_EQ(f.t->tile_transitions[1], 1 * 65536 + 1 * 256);  // grass
    EXPECT_EQ(f.t->tile_transitions[2], 1 * 65536 + 1 * 256);  // grass-alt1 is grass
    // Whenever a name leads to no other tile, the type stands for itself: its own index twice and
    // mask 0, here 196608 + 768 = 197376.
    EXPECT_EQ(f.t->tile_transitions[3], 3 * 65536 + 3 * 256);  // no mud tile: no transition
    EXPECT_EQ(f.t->tile_transitions[4], 4 * 65536 + 4 * 256);  // no picture
    // "/dirt.png" (from a folder) is not "dirt": this blend finds no other tile.
    EXPECT_EQ(f.t->tile_transitions[5], 5 * 65536 + 5 * 256);
    // The same blend without the '@' gives the same kind of result, since the mark plays no part
    // in the matching.
    EXPECT_EQ(f.t->tile_transitions[6], 6 * 65536 + 6 * 256);
}

TEST(TileTransitions, BlendTileBetweenTwoTypes)
{
    tileinfo_fixture f;
    f.feed({"texture @grass.png", "addtile", "texture @dirt.png", "addtile", "texture @grass-dirt-0110.png",
        "addtile"});
    tile_transitions_compute(f.t.t, &f.pictures);
    // Grass is type 0, dirt is type 1 and 0110 is 6, so the word is 0 + 256 + 6 = 262.
    EXPECT_EQ(f.t->tile_transitions[2], 0 * 65536 + 1 * 256 + 6);
    EXPECT_EQ(f.t->tile_transitions[1], 1 * 65536 + 1 * 256);
}
