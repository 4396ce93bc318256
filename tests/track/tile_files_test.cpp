/*
 * Runs the text of whole tile files through tileinfo_scan or texturelist_scan and checks the tile
 * table, picture names and warnings that come out. scan_file writes the text into a temporary
 * folder, opens it as a stream and leaves the scanner's answer in a scanned record for the test to
 * inspect. Warnings go to the shared message ring, so the tests compare its head with a value
 * taken just before the scan.
 */
#include "test_terrain.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

using track_test::test_terrain;

namespace {

struct scanned {
    test_terrain t;
    tile_pictures pictures;
    // Neither 0 nor 1, so if the ASSERT in scan_file returns early, which leaves only that
    // function, the caller's check of the result still fails.
    int result = -1;
};

void scan_file(scanned* out, const std::string& name, const std::string& text, bool texturelist)
{
    std::string path = test_support::temp_dir() + "/" + name;
    test_support::write_file(path, text);
    // Binary mode, so that the carriage returns in the test texts are not translated on reading.
    stream* s = stream_open(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    out->result = texturelist ? texturelist_scan(out->t.t, s, &out->pictures)
                              : tileinfo_scan(out->t.t, s, &out->pictures);
    stream_close(s);
}

} // namespace

TEST(TileinfoFile, TypesFromAWholeFile)
{
    scanned f;
    int before = message_ring.head;
    scan_file(&f, "tileinfo",
        "# tileinfo has no comments\r\n"
        "texture @grass.png\r\n"
        "friction 0.9 10\r\n"
        "friction 0.6 2\r\n"
        "roost count=4 texture=@clods.png\r\n"
        "addtile\r\n"
        "\r\n"
        "texture @dirt.png\n"
        "erode_depth 2\n"
        "addtile\n"
        "texture @grass-dirt-1100.png\n"
        "addtile",
        false);
    EXPECT_EQ(f.result, 1);
    ASSERT_EQ(f.t->tile_count, 3);
    // The '#' line is the only message: the blank line, both kinds of line end and the last
    // addtile without a line end pass silently.
    EXPECT_EQ(message_ring.head, before + 1);
    EXPECT_STREQ(message_ring_line(1), "tileinfo warning: Unknown identifier '#'\n");
    EXPECT_STREQ(f.pictures.texture[0], "@grass.png");
    // Points are ordered by key, not by line: 0.6 at key 2 comes before 0.9 at key 10.
    EXPECT_FLOAT_EQ(f.t->tile_friction[0][0], 0.6f);
    EXPECT_EQ(f.t->tile_friction_keys[0][0], 2.0f);
    EXPECT_FLOAT_EQ(f.t->tile_friction[0][1], 0.9f);
    EXPECT_EQ(f.t->tile_roost[0][0].count, 4.0f);
    EXPECT_STREQ(f.pictures.roost_texture[0][0], "@clods.png");
    EXPECT_EQ(f.t->tile_erosion[1][erode_depth], 2.0f);
    // First tile, second tile and corner mask: grass is type 0, dirt is type 1 and 1100 read as
    // binary is 12.
    EXPECT_EQ(f.t->tile_transitions[2], 0 * 65536 + 1 * 256 + 12);
}

// A file of 100,000 bad lines (once a warning and a disk commit each, over
// 20 s of loading) gives its first warnings and then one line for the rest;
// the good lines around them still count.
TEST(TileinfoFile, ManyBadLinesGiveTheFirstWarningsAndACount)
{
    std::string text = "texture @grass.png\n";
    for (int k = 0; k < 100000; k++)
        text += "roll_resist inf 16 1\n";
    text += "friction 0.8 3\naddtile\n";
    scanned f;
    int before = message_ring.head;
    scan_file(&f, "tileinfo", text, false);
    EXPECT_EQ(f.result, 1);
    ASSERT_EQ(f.t->tile_count, 1);
    EXPECT_FLOAT_EQ(f.t->tile_friction[0][0], 0.8f);
    EXPECT_EQ(f.t->tile_roll_resist[0][0][0], 5.0f);
    EXPECT_EQ(message_ring.head, before + 21);
    EXPECT_STREQ(message_ring_line(1), "tileinfo warning: ... 99980 more");
    EXPECT_STREQ(message_ring_line(2), "tileinfo warning: roll_resist point out of range (inf 16 1); skipped");

    // The count starts again for the next file.
    scanned g;
    before = message_ring.head;
    scan_file(&g, "tileinfo", "wobble\nwobble\naddtile\n", false);
    EXPECT_EQ(message_ring.head, before + 2);
    EXPECT_STREQ(message_ring_line(1), "tileinfo warning: Unknown identifier 'wobble'\n");
}

TEST(TileinfoFile, NoTileTypesIsAFailure)
{
    scanned f;
    scan_file(&f, "tileinfo", "texture @grass.png\nfriction 1 1\n", false);
    // The statements are valid, but without addtile they never become a type.
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.t->tile_count, 0);
}

TEST(TexturelistFile, OneTypePerLine)
{
    scanned f;
    // The empty line and the line of blanks take no index, so dirt.png is type 1.
    scan_file(&f, "texturelist", "0.8 4 12 grass.png\n\n   \ndirt.png\r\n0.5 3 9 grass-dirt-0011.png", true);
    EXPECT_EQ(f.result, 1);
    ASSERT_EQ(f.t->tile_count, 3);
    EXPECT_STREQ(f.pictures.texture[0], "@grass.png");
    EXPECT_STREQ(f.pictures.texture[1], "@dirt.png");
    EXPECT_STREQ(f.pictures.texture[2], "@grass-dirt-0011.png");
    EXPECT_FLOAT_EQ(f.t->tile_friction[2][0], 0.5f);
    EXPECT_EQ(f.t->tile_transitions[1], 1 * 65536 + 1 * 256);
    EXPECT_EQ(f.t->tile_transitions[2], 0 * 65536 + 1 * 256 + 3);
}

TEST(TexturelistFile, EmptyFileIsAFailure)
{
    scanned f;
    scan_file(&f, "texturelist", "\n\n  \n", true);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.t->tile_count, 0);
}

TEST(TexturelistFile, StopsAt256Types)
{
    std::string text;
    for (int k = 0; k < 300; k++)
        text += "tile" + std::to_string(k) + ".png\n";
    scanned f;
    scan_file(&f, "texturelist", text, true);
    EXPECT_EQ(f.t->tile_count, 256);
    EXPECT_STREQ(f.pictures.texture[255], "@tile255.png");
}
