// Loading a terrain from its track folder without drawing steps: the height
// field and its header checks, the shading and shadow rules, tiles and tile
// map, decals. No GL context is needed.

#include "support/terrain_files.h"

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "support/test_support.h"
#include "track/track_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace track_test;

// A loaded terrain that is freed with the test.
struct loaded {
    terrain* t = new_terrain();
    // Starts at -1, which is neither the 0 of a failed load nor the 1 of a successful one, so a
    // test that forgets to load cannot pass its result check.
    int result = -1;
    // Runs even when an ASSERT leaves the test early, and after failed loads too. The terrain is
    // owned here, so hand this struct around by pointer as load does: a copy would delete the same
    // terrain a second time.
    ~loaded() { delete_terrain(t); }
    terrain* operator->() { return t; }
    // Heights lie row by row along x, without a bounds check here. On a grid of 257 points,
    // height(5, 0) is heights[5] and height(0, 1) is heights[257].
    float height(int i, int j) const { return t->heights[size_t(j) * size_t(t->grid_size) + size_t(i)]; }
};

// Gives each test a folder name and a helper that writes a described track there and loads it.
// Tests that need a damaged file call write_track, spoil the file and then call terrain_load
// themselves, because load would write the folder again.
class TerrainLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log of the process, named before anything logs.
        if (log_path().empty()) {
            // Set once per process: later tests find the path filled in and leave the variable
            // alone, so they all refer to the same log file.
            log_path() = test_support::temp_dir() + "/log.txt";
            setenv("TOVL_LOGFILE", log_path().c_str(), 1);
        }
        dir = test_support::temp_dir() + "/track";
    }
    static std::string& log_path()
    {
        // A function static, because the test framework builds a new fixture object for each test
        // and a plain member would lose the path.
        static std::string path;
        return path;
    }
    void load(loaded* l, const track_folder& f, int method = 1)
    {
        // The files must be on disk before terrain_load runs, since it gets only the folder name
        // and the method, not the description.
        write_track(dir, f);
        l->result = terrain_load(l->t, dir.c_str(), method);
    }
    std::string dir;
};


// ---------------------------------------------------------------------------
// Heights
// ---------------------------------------------------------------------------

TEST_F(TerrainLoad, ExtremeSamplesGiveTheExactExtremeHeights)
{
    track_folder f;
    // The header holds the size level, the grid spacing, the minimum height and the maximum
    // height. Sample 0 maps to the minimum and 65535 to the maximum.
    f.header = "7 2.5 -3.25 17.75\n";
    int N = grid_of(7);
    f.samples.assign(size_t(N) * size_t(N), 32768);
    f.samples[0] = 0;
    f.samples[size_t(N) * size_t(N) - 1] = 65535;
    f.samples[5] = 65535;
    loaded l;
    load(&l, f);
    ASSERT_EQ(l.result, 1);
    EXPECT_EQ(l->size_log2, 7);
    EXPECT_EQ(l->grid_size, 257);
    EXPECT_FLOAT_EQ(l->spacing, 2.5f);
    // 257 points span 256 steps, and 256 * 2.5 = 640. A tile covers two steps, hence 5 below.
    EXPECT_FLOAT_EQ(l->field_size, 640.0f);
    EXPECT_FLOAT_EQ(l->tile_size, 5.0f);
    // The extremes are compared exactly, without a float tolerance: scaling must not round a
    // height past the limits in the header.
    EXPECT_EQ(l.height(0, 0), -3.25f);
    EXPECT_EQ(l.height(N - 1, N - 1), 17.75f);
    EXPECT_EQ(l.height(5, 0), 17.75f);
    // The range is 17.75 + 3.25 = 21, so sample 32768 gives -3.25 + 10.50016, about 7.25016.
    EXPECT_NEAR(l.height(1, 0), -3.25 + 32768.0 * 21.0 / 65535.0, 1e-5);
    EXPECT_EQ(l->min_height, -3.25f);
    EXPECT_EQ(l->max_height, 17.75f);
    EXPECT_EQ(l->height_generation, 1);
    EXPECT_EQ(l->lod_state[3], 7);
    // No grid cell has this index, as the points run from 0 to 256, so a fresh terrain does not
    // claim a camera cell on the field.
    EXPECT_EQ(l->camera_cell_x, -1000000);
    EXPECT_EQ(l->camera_cell_z, -1000000);
}

TEST_F(TerrainLoad, EqualExtremesGiveAFlatField)
{
    track_folder f;
    // A minimum equal to the maximum is accepted; only a minimum above the maximum is refused, as
    // HeaderChecks shows.
    f.header = "7 2 10 10\n";
    int N = grid_of(7);
    // The samples vary and wrap at 65536, for example 7919 for k = 1 and 5735 for k = 9. With a
    // range of zero, each of them must still give exactly 10.
    for (int k = 0; k < N * N; k++)
        f.samples.push_back(uint16_t(k * 7919));
    loaded l;
    load(&l, f);
    ASSERT_EQ(l.result, 1);
    for (int k = 0; k < N * N; k++)
        ASSERT_EQ(l->heights[k], 10.0f) << k;
}

TEST_F(TerrainLoad, InlineAndPngSamplesGiveTheSameHeights)
{
    track_folder f;
    f.header = "7 2 -5 40\n";
    int N = grid_of(7);
    // The pattern differs between rows and columns, so swapped axes would show: point (1, 0) gets
    // 257 and point (0, 1) gets 911.
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++)
            f.samples.push_back(uint16_t((i * 257 + j * 911 + i * j * 13) & 0xFFFF));
    loaded a;
    load(&a, f);
    ASSERT_EQ(a.result, 1);

    loaded b;
    f.inline_samples = false;
    f.png_samples = true;
    // A second folder keeps the inline samples written for the first load out of reach of this
    // one.
    dir += "-png";
    load(&b, f);
    ASSERT_EQ(b.result, 1);
    // A byte comparison allows no rounding difference: both forms have to go through the same
    // scaling.
    ASSERT_EQ(memcmp(a->heights, b->heights, size_t(N) * size_t(N) * sizeof(float)), 0);
}

// The digest of the samples goes to the log at debug level 2: the same for
// the same samples stored inline or in terrain.png.
TEST_F(TerrainLoad, SampleDigestLoggedTheSameForBothForms)
{
    std::string log = log_path();
    // Writing a line makes the log file appear if this process logs to the expected path. If the
    // file is still absent, there is nothing to search and the test is skipped.
    tovl_log("digest test\n");
    if (!test_support::file_exists(log))
        GTEST_SKIP() << "the log of this process was opened elsewhere before this test";
    debug_level = 2;
    track_folder f;
    f.header = "7 2 0 1\n";
    int N = grid_of(7);
    std::string bytes;
    for (int k = 0; k < N * N; k++) {
        uint16_t v = uint16_t(k * 31 + 7);
        f.samples.push_back(v);
        // The digest covers each sample with its low byte first, whatever form the track stores.
        // For k = 9 the value is 286, or 0x011E, which adds the bytes 1E and 01.
        bytes += char(v & 0xFF);
        bytes += char(v >> 8);
    }
    loaded a;
    load(&a, f);
    ASSERT_EQ(a.result, 1);
    f.inline_samples = false;
    f.png_samples = true;
    dir += "-png";
    loaded b;
    load(&b, f);
    ASSERT_EQ(b.result, 1);
    debug_level = 0;

    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, bytes.data(), bytes.size());
    ripemd160_final(&ctx);
    // 20 digest bytes make 40 hex digits, plus the terminator. Each snprintf writes two digits and
    // a terminator that the next one overwrites.
    char hex[41];
    for (int k = 0; k < 20; k++)
        snprintf(hex + 2 * k, 3, "%02x", ctx.digest[k]);
    std::string text = test_support::read_file(log);
    size_t first = text.find(hex);
    ASSERT_NE(first, std::string::npos) << text;
    // The search resumes behind the 40 digits of the first match, so one logged digest cannot
    // count for both loads.
    EXPECT_NE(text.find(hex, first + 40), std::string::npos) << "both loads log the same digest";
}

TEST_F(TerrainLoad, SmallPngRepeatsItsLastColumnAndRow)
{
    track_folder f;
    // The range 0 to 65535 makes each height equal to its sample, so the checks below read as
    // sample values.
    f.header = "7 2 0 65535"; // no newline: the samples are in terrain.png
    f.inline_samples = false;
    int N = grid_of(7);
    f.samples.assign(size_t(N) * size_t(N), 0);
    // The 3 x 3 corner of the samples is all the picture holds.
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            f.samples[size_t(j) * size_t(N) + size_t(i)] = uint16_t(1 + i + 10 * j);
    f.png_samples = true;
    f.png_width = 3;
    f.png_height = 3;
    loaded l;
    load(&l, f);
    ASSERT_EQ(l.result, 1);
    EXPECT_EQ(l.height(1, 1), 12.0f);
    // Beyond the picture, the column and the row are each held at 2. Point (200, 0) reads (2, 0),
    // which is 1 + 2 = 3, and (0, 200) reads (0, 2), which is 1 + 20 = 21.
    EXPECT_EQ(l.height(200, 0), 3.0f);
    EXPECT_EQ(l.height(0, 200), 21.0f);
    EXPECT_EQ(l.height(N - 1, N - 1), 23.0f);
    EXPECT_EQ(l.height(2, 100), 23.0f);
}

TEST_F(TerrainLoad, UnreadablePngLeavesTheFieldAtTheMinimum)
{
    track_folder f;
    f.header = "7 2 4 9\n";
    f.inline_samples = false;
    write_track(dir, f);
    // Replaces whatever write_track left under this name, so it must come after that call and
    // before the load.
    test_support::write_file(dir + "/terrain.png", "not a picture");
    loaded l;
    l.result = terrain_load(l.t, dir.c_str(), 1);
    // A bad picture is not a failed load: the result is 1 and the heights checked are at the
    // header's minimum of 4.
    ASSERT_EQ(l.result, 1);
    EXPECT_EQ(l.height(0, 0), 4.0f);
    EXPECT_EQ(l.height(100, 77), 4.0f);
}

TEST_F(TerrainLoad, ShortInlineSamplesReadAsTheMaximum)
{
    track_folder f;
    f.header = "7 2 0 8\n";
    int N = grid_of(7);
    f.samples.assign(size_t(N) * size_t(N), 0);
    write_track(dir, f);
    std::string hf = test_support::read_file(dir + "/terrain.hf");
    // A sample takes two bytes, so a row of 257 points is 514 bytes.
    hf.resize(hf.size() - 2 * size_t(N)); // the last row is missing
    test_support::write_file(dir + "/terrain.hf", hf);
    loaded l;
    l.result = terrain_load(l.t, dir.c_str(), 1);
    ASSERT_EQ(l.result, 1);
    EXPECT_EQ(l.height(0, N - 2), 0.0f);
    // The samples written were all 0, which gives height 0 as in the row before. The 8 therefore
    // comes from the missing data, which counts as the largest sample.
    EXPECT_EQ(l.height(0, N - 1), 8.0f);
    EXPECT_EQ(l.height(N - 1, N - 1), 8.0f);
}

TEST_F(TerrainLoad, HeaderChecks)
{
    // 1e39 is above the largest float, about 3.4e38, so it fails as not finite, while 1e30 is
    // finite and fails the range limits. The spacings 0 and -2 also lie outside 0.25 to 64, but
    // the message shows that the test for a finite number above 0 answers first.
    struct header_case {
        const char* header;
        const char* why;
    } cases[] = {
        {"6 2 0 10\n", "size level outside 7 to 12"},
        {"13 2 0 10\n", "size level outside 7 to 12"},
        {"-1 2 0 10\n", "size level outside 7 to 12"},
        {"7 0 0 10\n", "spacing not a finite number above 0"},
        {"7 -2 0 10\n", "spacing not a finite number above 0"},
        {"7 1e39 0 10\n", "spacing not a finite number above 0"},
        {"7 2 -1e39 10\n", "height range not finite"},
        {"7 2 0 1e39\n", "height range not finite"},
        {"7 2 11 10\n", "minimum height above maximum"},
        // A spacing of 0.001 once froze the first race tick; 1e30 made the
        // wheel forces infinite.
        {"7 0.001 0 10\n", "spacing outside 0.25 to 64"},
        {"7 0.01 0 10\n", "spacing outside 0.25 to 64"},
        {"7 1e30 0 10\n", "spacing outside 0.25 to 64"},
        {"7 2 -1e30 10\n", "heights outside -100000 to 100000"},
        {"7 2 0 1e12\n", "heights outside -100000 to 100000"},
    };
    for (const auto& c : cases) {
        track_folder f;
        f.header = c.header;
        // The header alone must be enough to refuse the track, so no samples are supplied.
        f.inline_samples = false;
        loaded l;
        load(&l, f);
        EXPECT_EQ(l.result, 0) << c.header;
        EXPECT_TRUE(console_has("Bad height field parameters", 3)) << c.header;
        EXPECT_TRUE(console_has(c.why, 1)) << c.header << message_ring_line(1);
        // A refused load must leave the terrain as empty as a new one, with no half-filled arrays
        // for later code to find.
        track_test::expect_terrain_empty(l.t);
    }
}

TEST_F(TerrainLoad, IncompleteHeaderAndMissingFile)
{
    track_folder f;
    // Only three of the four numbers are there. This is reported as a read error, not as one of
    // the range messages.
    f.header = "7 2 0\n";
    f.inline_samples = false;
    loaded l;
    load(&l, f);
    EXPECT_EQ(l.result, 0);
    EXPECT_STREQ(message_ring_line(2), "Bad height field parameters");
    EXPECT_STREQ(message_ring_line(1), "Error reading heights");
    track_test::expect_terrain_empty(l.t);

    loaded m;
    // Nothing writes this folder, so opening the height file itself fails and there is no header
    // to judge.
    std::string missing = test_support::temp_dir() + "/nothing";
    EXPECT_EQ(terrain_load(m.t, missing.c_str(), 1), 0);
    EXPECT_EQ(std::string(message_ring_line(1)), "Can't open '" + missing + "/terrain.hf'");
    track_test::expect_terrain_empty(m.t);
}

// ---------------------------------------------------------------------------
// Shading and shadows
// ---------------------------------------------------------------------------

TEST_F(TerrainLoad, ShadingRules)
{
    int N = grid_of(7);
    struct shading_case {
        const char* what;
        int full;  // shading.ppm byte, -1 none
        int half;  // shadingx2.ppm byte, -1 none
        // Halving drops the remainder: 255 gives 127 and 3 gives 1. In the last case 90 shows that
        // shading.ppm was ignored, as its 40 would have become 20.
        int expected;
    } cases[] = {
        {"shadingx2.ppm is kept as it is", -1, 200, 200},
        {"shading.ppm is halved", 255, -1, 127},
        {"shading.ppm odd byte", 3, -1, 1},
        {"with both, only shadingx2.ppm is read", 40, 90, 90},
    };
    for (const auto& c : cases) {
        track_folder f;
        if (c.full >= 0)
            f.shading = ppm(N, N, c.full);
        if (c.half >= 0)
            f.shadingx2 = ppm(N, N, c.half);
        loaded l;
        dir = test_support::temp_dir() + "/track";
        load(&l, f);
        ASSERT_EQ(l.result, 1) << c.what;
        EXPECT_EQ(l->shading[0], c.expected) << c.what;
        // The array holds three bytes per grid point, so this is its last byte. Together with the
        // first one it shows that the whole picture was stored.
        EXPECT_EQ(l->shading[size_t(N) * size_t(N) * 3 - 1], c.expected) << c.what;
    }
}

TEST_F(TerrainLoad, ShadingFailures)
{
    int N = grid_of(7);
    struct failure_case {
        const char* what;
        std::string shading, shadingx2;
        std::string message; // "" for the missing-file message
    } cases[] = {
        {"too narrow", "", ppm(N - 1, N, 100), "Bad shading dimensions (256x257)"},
        {"too tall, full scale", ppm(N, N + 2, 100), "", "Bad shading dimensions (257x259)"},
        {"not a picture", "", "P9 nonsense", "Error reading shading"},
        {"neither file", "", "", ""},
    };
    for (const auto& c : cases) {
        track_folder f;
        f.shading = c.shading;
        f.shadingx2 = c.shadingx2;
        dir = test_support::temp_dir() + "/track";
        write_track(dir, f);
        // Other tests describe no shading picture and still load, so write_track supplies
        // shadingx2.ppm by itself. It has to be removed to get a folder with neither file.
        if (c.shading.empty() && c.shadingx2.empty())
            remove((dir + "/shadingx2.ppm").c_str());
        loaded l;
        l.result = terrain_load(l.t, dir.c_str(), 1);
        EXPECT_EQ(l.result, 0) << c.what;
        // With both pictures absent, the message names shading.ppm, the full-scale one. The path
        // depends on the temporary folder, so the text is put together here and not in the table.
        std::string expected = c.message.empty() ? "Can't open '" + dir + "/shading.ppm'" : c.message;
        EXPECT_EQ(std::string(message_ring_line(1)), expected) << c.what;
        track_test::expect_terrain_empty(l.t);
    }
}

TEST_F(TerrainLoad, ShadowsStoreTheInverseOfTheLight)
{
    int N = grid_of(7);
    track_folder f;
    f.shadows = pgm(N, N, 55);
    loaded l;
    load(&l, f);
    ASSERT_EQ(l.result, 1);
    // 255 - 55 = 200: the file holds light and the terrain holds darkness.
    EXPECT_EQ(l->shadows[0], 200);
    EXPECT_EQ(l->shadows[size_t(N) * size_t(N) - 1], 200);

    loaded none;
    dir = test_support::temp_dir() + "/track";
    // A track without a shadow file loads normally and its shadow values are 0, which in this
    // inverted form means full light.
    load(&none, track_folder{});
    ASSERT_EQ(none.result, 1);
    for (int k = 0; k < N * N; k += 997)
        EXPECT_EQ(none->shadows[k], 0);

    loaded bad;
    // Only 3 rows instead of 257. A shadow file may be absent, but one of the wrong size fails the
    // whole load.
    f.shadows = pgm(N, 3, 55);
    dir = test_support::temp_dir() + "/track";
    load(&bad, f);
    EXPECT_EQ(bad.result, 0);
    track_test::expect_terrain_empty(bad.t);

    loaded unreadable;
    // The magic number is that of a binary PGM, but no dimensions follow, so reading fails inside
    // the picture header.
    f.shadows = "P5 what";
    dir = test_support::temp_dir() + "/track";
    load(&unreadable, f);
    EXPECT_EQ(unreadable.result, 0);
    EXPECT_STREQ(message_ring_line(1), "Error reading shadows");
}

// ---------------------------------------------------------------------------
// Tiles and tile map
// ---------------------------------------------------------------------------

TEST_F(TerrainLoad, TileMapClampedAndShortMapFilledWithTileZero)
{
    // Size level 7 gives 128 tiles per side, half the 256 grid steps.
    int S = 1 << 7;
    track_folder f;
    f.tileinfo = "addtile\naddtile\naddtile\n"; // three types without pictures
    // Ten of the 128 rows are present. Byte 200 is above the last tile type, 2, and is clamped to
    // it. It must be read as unsigned, since a signed char would make it negative.
    f.tilemap = std::string(size_t(S) * 10, char(200));
    f.tilemap[1] = char(1);
    loaded l;
    load(&l, f);
    ASSERT_EQ(l.result, 1);
    EXPECT_EQ(l->tile_count, 3);
    EXPECT_EQ(l->tilemap[0], 2);
    EXPECT_EQ(l->tilemap[1], 1);
    EXPECT_EQ(l->tilemap[S * 10 - 1], 2);
    // Index 1280 is the first tile behind the ten stored rows. Missing tiles become 0, not the
    // clamped 2.
    EXPECT_EQ(l->tilemap[S * 10], 0);
    EXPECT_EQ(l->tilemap[S * S - 1], 0);
}

TEST_F(TerrainLoad, TileTypeFailures)
{
    struct tile_case {
        const char* what;
        // A "-" leaves tileinfo or tilemap out of the folder. An empty tileinfo stands for one
        // that loads, which is why the last case gets as far as the missing tile map.
        std::string tileinfo, texturelist, tilemap;
        std::string message_end;
    } cases[] = {
        {"tileinfo with no tile types", "texture a.png\n", "", "", "/tileinfo'"},
        {"texturelist with only blank lines", "-", "\n\n   \n", "", "/texturelist'"},
        {"neither tile file", "-", "", "", "texturelist'"},
        {"no tile map", "", "", "-", "tilemap'"},
    };
    for (const auto& c : cases) {
        track_folder f;
        f.tileinfo = c.tileinfo;
        f.texturelist = c.texturelist;
        f.tilemap = c.tilemap;
        dir = test_support::temp_dir() + "/track";
        loaded l;
        load(&l, f);
        EXPECT_EQ(l.result, 0) << c.what;
        std::string line = message_ring_line(1);
        EXPECT_EQ(line.substr(line.size() - c.message_end.size()), c.message_end) << c.what << ": " << line;
        track_test::expect_terrain_empty(l.t);
    }
    // The newest message is still that of the last case. Here its full text is checked, where the
    // loop compared only the end.
    EXPECT_TRUE(console_has("Can't open '" + dir + "/tilemap'", 1));
}

TEST_F(TerrainLoad, TexturelistWhenThereIsNoTileinfo)
{
    track_folder f;
    f.tileinfo = "-";
    // Both line forms count as a tile type: one with numbers before the picture name and one with
    // the name alone. The first number is the friction checked below.
    f.texturelist = "0.8 4 12 grass.png\ndirt.png\n";
    loaded l;
    load(&l, f);
    ASSERT_EQ(l.result, 1);
    EXPECT_EQ(l->tile_count, 2);
    EXPECT_FLOAT_EQ(l->tile_friction[0][0], 0.8f);
}

// ---------------------------------------------------------------------------
// Decals
// ---------------------------------------------------------------------------

TEST_F(TerrainLoad, DecalsReadUntilALineDoesNotScan)
{
    // The picture is placed in the data folder, not the track folder, and the decal lines refer to
    // it with a leading "@".
    test_support::write_file(data_folder() + "/mark.ppm", ppm(4, 4, 90));
    std::string picture = "@mark.ppm";
    track_folder f;
    // The second line has blanks inside its brackets and must scan all the same. The last line is
    // complete but stands behind the one that lacks a number, so it is not read and the count
    // stays at 2.
    f.decals = "[10 20] 0.5 4 2 " + picture + "\n" + "[ 100 200 ] 0 8 1 " + picture + "\n" + "[5 5] 0 -1 1 " +
        picture + "\n" + "[30 30] 0 2 " + picture + "\n" + "[40 40] 0 2 2 " + picture + "\n";
    loaded l;
    load(&l, f, 1);
    ASSERT_EQ(l.result, 1);
    // The negative width is skipped with a warning; the five-number line ends the list.
    ASSERT_EQ(l->decals.count, 2);
    // Index 1 is the second line of the file: the two good lines come before the skipped one and
    // keep their order.
    const decal* d = grow_array_at<decal>(&l->decals, 1);
    EXPECT_FLOAT_EQ(d->x, 100.0f);
    EXPECT_FLOAT_EQ(d->z, 200.0f);
    EXPECT_FLOAT_EQ(d->width, 8.0f);
    EXPECT_NE(d->pixels, nullptr);
    // Both are in the index: the query over the whole field lists them.
    const grow_array* all = decal_index_query(l.t, 0, 0, l->field_size, l->field_size);
    ASSERT_EQ(all->count, 2);
    EXPECT_TRUE(console_has("has a bad position or size", 5));
}

// Without drawing steps no GL object is made, whatever method was asked
// for; every fine block still waits to be rendered.
TEST_F(TerrainLoad, WithoutDrawingStepsNoGlObjects)
{
    for (int method : {1, 2, 3}) {
        loaded l;
        // Remembered before the load so that the loop at the end looks only at messages this load
        // added, not at those of an earlier method or test.
        int head = message_ring.head;
        dir = test_support::temp_dir() + "/track";
        load(&l, track_folder{}, method);
        ASSERT_EQ(l.result, 1) << method;
        EXPECT_EQ(l->render_method, terrain_method_none) << method;
        EXPECT_EQ(l->normal_mapping, 0);
        EXPECT_EQ(l->framebuffer, 0u);
        EXPECT_EQ(l->lowres_textures, nullptr);
        EXPECT_EQ(l->block_textures, nullptr);
        EXPECT_EQ(l->window_textures[0][0][0], 0u);
        ASSERT_NE(l->block_stamps, nullptr);
        int blocks = terrain_fine_blocks(l.t);
        // The count is per side, hence the square. A stamp of -1 marks a block that has not been
        // rendered yet.
        for (int k = 0; k < blocks * blocks; k++)
            EXPECT_EQ(l->block_stamps[k], -1);
        for (int k = 1; k <= message_ring.head - head; k++)
            EXPECT_EQ(std::string(message_ring_line(k)).find("Terrain texture rendering"), std::string::npos);
    }
}

TEST_F(TerrainLoad, NoDecalsFileLeavesNoDecalList)
{
    loaded l;
    load(&l, track_folder{});
    ASSERT_EQ(l.result, 1);
    // The array itself is not allocated when there is no decals file, so code that walks the list
    // has to go by the count.
    EXPECT_EQ(l->decals.items, nullptr);
}

// ---------------------------------------------------------------------------
// The record of the run
// ---------------------------------------------------------------------------

TEST(TerrainRecord, TheTerrainPointsAtOneEmptyRecord)
{
    // The tests here load into terrains of their own and leave this global one alone. Loading into
    // it elsewhere in the same process would break these checks.
    ASSERT_NE(the_terrain, nullptr);
    EXPECT_EQ(the_terrain->heights, nullptr);
    EXPECT_EQ(the_terrain->decals.items, nullptr);
    EXPECT_EQ(the_terrain->framebuffer, 0u);
}

TEST(TrackFileOpen, ReportsTheJoinedPath)
{
    std::string dir = test_support::temp_dir();
    test_support::write_file(dir + "/there", "x");
    // The last argument decides whether a failure is reported: with 1 a message is logged, with 0
    // the caller just gets null.
    stream* s = track_file_open(dir.c_str(), "there", "rb", 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_getc(s), 'x');
    stream_close(s);
    int before = message_ring.head;
    EXPECT_EQ(track_file_open(dir.c_str(), "absent", "rb", 0), nullptr);
    // An unchanged head proves that the quiet form added no message, which suits files a track may
    // leave out.
    EXPECT_EQ(message_ring.head, before);
    EXPECT_EQ(track_file_open(dir.c_str(), "absent", "rb", 1), nullptr);
    EXPECT_EQ(std::string(message_ring_line(1)), "Can't open '" + dir + "/absent'");
}

} // namespace
