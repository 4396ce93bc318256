// The default track that the build writes into the program's folder:
// Rabbit Hill loads, has the size and features of a real track, and its
// generator writes the same bytes every time.

#include "terrain_files.h"

#include "files/files.h"
#include "game/game.h"
#include "render/gl_context.h"
#include "render/render.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using namespace track_test;

const std::string build_dir = BRAKMOOR_BUILD_DIR;

class ShippedTrack : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The build folder is the program's folder: its zzzz.saf holds the
        // ground pictures, rabbithill/ the track.
        setenv("QZ_HOME", build_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
        ASSERT_TRUE(render_test::gl_context_open());
        t = new_terrain();
    }
    void TearDown() override { delete_terrain(t); }
    float height(int i, int j) const { return t->heights[size_t(j) * size_t(t->grid_size) + size_t(i)]; }
    int tile(float x, float z) const
    {
        int tx = int(x / t->tile_size), tz = int(z / t->tile_size);
        return t->tilemap[size_t(tz) * size_t(1 << t->size_log2) + size_t(tx)];
    }
    terrain* t = nullptr;
};

TEST_F(ShippedTrack, LoadsWithItsSizeAndName)
{
    ASSERT_EQ(terrain_load(t, "@rabbithill", 2), 1);
    EXPECT_EQ(t->size_log2, 8);
    EXPECT_EQ(t->grid_size, 513);
    EXPECT_FLOAT_EQ(t->spacing, 2.0f);
    EXPECT_FLOAT_EQ(t->field_size, 1024.0f);

    stream* desc = stream_open("@rabbithill/desc", "rb");
    ASSERT_NE(desc, nullptr);
    char line[256] = {};
    ASSERT_NE(stream_gets(desc, line, sizeof line), nullptr);
    stream_close(desc);
    EXPECT_STREQ(line, "Rabbit Hill\n");
}

TEST_F(ShippedTrack, HeightsHaveHillsAndAFlatStart)
{
    ASSERT_EQ(terrain_load(t, "@rabbithill", 1), 1);
    int N = t->grid_size;
    float low = t->heights[0], high = t->heights[0];
    for (size_t k = 0; k < size_t(N) * size_t(N); k++) {
        low = std::fmin(low, t->heights[k]);
        high = std::fmax(high, t->heights[k]);
    }
    EXPECT_GE(low, t->min_height);
    EXPECT_LE(high, t->max_height);
    EXPECT_GE(high - low, 20.0f) << "hills and a rim around the field";

    // The start straight runs along z = 150 from x = 300: the track and the
    // ground beside it are level there.
    float start = height(150, 75);
    for (int j = 60; j <= 90; j++)
        for (int i = 140; i <= 240; i++)
            ASSERT_EQ(height(i, j), start) << i << "," << j;

    // Riding features: jump faces and berms make slopes of at least 0.3 on
    // the dirt, and the hill the track is named after rises above the start.
    float steepest = 0;
    int dirt_tiles = 0;
    for (int tz = 0; tz < 256; tz++)
        for (int tx = 0; tx < 256; tx++) {
            if (t->tilemap[tz * 256 + tx] != 1)
                continue;
            dirt_tiles++;
            int i = 2 * tx, j = 2 * tz;
            steepest = std::fmax(steepest, std::fabs(height(i + 2, j) - height(i, j)) / 4.0f);
            steepest = std::fmax(steepest, std::fabs(height(i, j + 2) - height(i, j)) / 4.0f);
        }
    EXPECT_GT(dirt_tiles, 4000) << "a loop of about 3000 feet, 32 feet of dirt wide";
    EXPECT_GE(steepest, 0.3f);
    EXPECT_GE(height(380, 260) - start, 15.0f) << "top of the hill at (760, 520)";
}

TEST_F(ShippedTrack, TileTypesAndTileMap)
{
    ASSERT_EQ(terrain_load(t, "@rabbithill", 2), 1);
    ASSERT_EQ(t->tile_count, 17);
    // Every ground picture is in the main archive.
    for (int k = 0; k < t->tile_count; k++)
        EXPECT_NE(t->tile_textures[k], 0u) << k;
    // Grass grips less and rolls heavier than dirt; the hard-packed start grips most.
    EXPECT_LT(t->tile_friction[0][1], t->tile_friction[1][1]);
    EXPECT_GT(t->tile_roll_resist[0][0][0], t->tile_roll_resist[1][0][0]);
    EXPECT_GT(t->tile_friction[2][1], t->tile_friction[1][1]);
    EXPECT_EQ(t->tile_roost[1][0].mode, 1);
    EXPECT_EQ(t->tile_roost[1][1].mode, 2);
    EXPECT_NE(t->tile_roost[1][0].texture, 0u);

    EXPECT_EQ(tile(300, 150), 2) << "hard-packed start";
    EXPECT_EQ(tile(760, 520), 0) << "grass on the hill top";
    EXPECT_EQ(tile(10, 10), 0) << "grass in the corner";
    // Blend tiles grass-dirt-MMMM: base grass, other dirt, corner mask M.
    int blends = 0;
    for (int k = 0; k < 256 * 256; k++)
        blends += t->tilemap[k] >= 3;
    EXPECT_GT(blends, 500);
    for (int mask = 1; mask <= 14; mask++)
        EXPECT_EQ(t->tile_transitions[2 + mask], (0 << 16) | (1 << 8) | mask) << mask;
    EXPECT_EQ(t->tile_transitions[0], 0);
    EXPECT_EQ(t->tile_transitions[1], (1 << 16) | (1 << 8));
    // At the edge of the dirt a tile that is grass on its -z side and dirt on
    // its +z side has corner mask 1100.
    int z = 150 - 16 - 2; // just outside the dirt, north of the start straight
    bool found = false;
    for (int dz = -4; dz <= 4 && !found; dz += 2)
        found = tile(400, float(z + dz)) == 2 + 12;
    EXPECT_TRUE(found);
}

TEST_F(ShippedTrack, DecalsAndShading)
{
    ASSERT_EQ(terrain_load(t, "@rabbithill", 2), 1);
    ASSERT_EQ(t->decals.count, 3);
    const decal* line = grow_array_at<decal>(&t->decals, 0);
    EXPECT_FLOAT_EQ(line->x, 300.0f);
    EXPECT_FLOAT_EQ(line->z, 150.0f);
    EXPECT_FLOAT_EQ(line->width, 28.0f);
    EXPECT_NE(line->texture, 0u);
    for (int k = 1; k < t->decals.count; k++)
        EXPECT_NE(grow_array_at<decal>(&t->decals, k)->texture, 0u);

    // Level ground in full sun: about 0.42 + 0.68 x 0.8 of full light, at half scale.
    int N = t->grid_size;
    const uint8_t* flat = &t->shading[(size_t(75) * size_t(N) + 150) * 3];
    EXPECT_NEAR(flat[0], 128 * (0.42 + 0.68 * 0.8 / std::sqrt(0.48 * 0.48 + 0.8 * 0.8 + 0.36 * 0.36)), 1.5);
    EXPECT_GT(flat[0], flat[2]) << "warm light";
    // A slope facing away from the sun is darker than one facing it: the
    // hill at (760, 520) on its sun side (+x, +z) and its far side.
    const uint8_t* lit = &t->shading[(size_t(300) * size_t(N) + 430) * 3];
    const uint8_t* dark = &t->shading[(size_t(220) * size_t(N) + 330) * 3];
    EXPECT_GT(int(lit[0]) - int(dark[0]), 10);
}

TEST(ShippedTrackGenerator, SameBytesEveryRun)
{
    std::string dir = test_support::temp_dir() + "/rabbithill";
    std::string command = "'" + build_dir + "/mktrack' '" + dir + "' 2>/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    for (const char* name : {"desc", "lighting", "terrain.hf", "shadingx2.ppm", "tileinfo", "tilemap", "decals"}) {
        std::string made = test_support::read_file(dir + "/" + name);
        EXPECT_FALSE(made.empty()) << name;
        EXPECT_TRUE(made == test_support::read_file(build_dir + "/rabbithill/" + name)) << name;
    }
}

} // namespace
