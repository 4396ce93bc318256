// The default track that the build writes into the program's folder:
// Rabbit Hill loads, has the size and features of a real track, and its
// generator writes the same bytes every time.

#include "support/terrain_files.h"

#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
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
    ASSERT_EQ(terrain_load(t, "@rabbithill", 2, &terrain_render_steps), 1);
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
    ASSERT_EQ(terrain_load(t, "@rabbithill", 1, &terrain_render_steps), 1);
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
    // the dirt and the sand before the bends, and the hill the track is
    // named after rises above the start.
    float steepest = 0;
    int dirt_tiles = 0;
    for (int tz = 0; tz < 256; tz++)
        for (int tx = 0; tx < 256; tx++) {
            if (t->tilemap[tz * 256 + tx] != 1 && t->tilemap[tz * 256 + tx] != 17)
                continue;
            dirt_tiles++;
            int i = 2 * tx, j = 2 * tz;
            steepest = std::fmax(steepest, std::fabs(height(i + 2, j) - height(i, j)) / 4.0f);
            steepest = std::fmax(steepest, std::fabs(height(i, j + 2) - height(i, j)) / 4.0f);
        }
    EXPECT_GT(dirt_tiles, 4000) << "a loop of about 3000 feet, 32 feet of dirt or sand wide";
    EXPECT_GE(steepest, 0.3f);
    EXPECT_GE(height(380, 260) - start, 15.0f) << "top of the hill at (760, 520)";
}

TEST_F(ShippedTrack, TileTypesAndTileMap)
{
    ASSERT_EQ(terrain_load(t, "@rabbithill", 2, &terrain_render_steps), 1);
    ASSERT_EQ(t->tile_count, 18);
    // Every ground picture loads: the main archive's, and the sand's of the
    // track's own pictures.
    for (int k = 0; k < t->tile_count; k++)
        EXPECT_NE(t->tile_textures[k], 0u) << k;
    // Grass grips less and rolls heavier than dirt; the hard-packed start grips most.
    EXPECT_LT(t->tile_friction[0][1], t->tile_friction[1][1]);
    EXPECT_GT(t->tile_roll_resist[0][0][0], t->tile_roll_resist[1][0][0]);
    EXPECT_GT(t->tile_friction[2][1], t->tile_friction[1][1]);
    EXPECT_EQ(t->tile_roost[1][0].mode, 1);
    EXPECT_EQ(t->tile_roost[1][1].mode, 2);
    EXPECT_NE(t->tile_roost[1][0].texture, 0u);
    // Sand (the last type) grips as the dirt does, and holds a bike back as
    // the dirt does at a walk but many times harder at racing speed; the
    // grass off the course too holds back harder the faster it is crossed.
    const int sand = 17;
    EXPECT_EQ(t->tile_friction[sand][0], t->tile_friction[1][0]);
    EXPECT_EQ(t->tile_friction[sand][1], t->tile_friction[1][1]);
    EXPECT_EQ(t->tile_roll_resist[sand][0][0], t->tile_roll_resist[1][0][0]);
    EXPECT_GT(t->tile_roll_resist[sand][2][0], 20 * t->tile_roll_resist[1][0][0]);
    EXPECT_GT(t->tile_roll_resist_keys[sand][2], t->tile_roll_resist_keys[sand][0]);
    EXPECT_GT(t->tile_roll_resist[0][2][0], 10 * t->tile_roll_resist[0][0][0]);
    EXPECT_EQ(tile(760, 150), sand) << "sand on the run into the first bend";
    EXPECT_EQ(tile(510, 150), 1) << "dirt on the start straight past the start area";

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
    ASSERT_EQ(terrain_load(t, "@rabbithill", 2, &terrain_render_steps), 1);
    ASSERT_EQ(t->decals.count, 3);
    const decal* line = grow_array_at<decal>(&t->decals, 0);
    EXPECT_FLOAT_EQ(line->x, 300.0f);
    EXPECT_FLOAT_EQ(line->z, 150.0f);
    EXPECT_FLOAT_EQ(line->width, 28.0f);
    EXPECT_NE(line->texture, 0u);
    for (int k = 1; k < t->decals.count; k++)
        EXPECT_NE(grow_array_at<decal>(&t->decals, k)->texture, 0u);

    // Level ground in full sun, lit as the game lights ground: the sun's
    // colour (red 1.0) times the sun's height 0.8, plus the ambient 0.42, at
    // half scale (255 / 2 for full light).
    int N = t->grid_size;
    const uint8_t* flat = &t->shading[(size_t(75) * size_t(N) + 150) * 3];
    EXPECT_NEAR(flat[0], (1.0 * 0.8 / std::sqrt(0.48 * 0.48 + 0.8 * 0.8 + 0.36 * 0.36) + 0.42) * 127.5, 1.0);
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

namespace {

// ---------------------------------------------------------------------------
// Drawing the shipped track
// ---------------------------------------------------------------------------

struct picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // row 0 at the top
};

// What a person would call the picture: how much of it is sky (the clear
// colour), grass (green above red), bare ground (red above green above
// blue), and plain grey (the placeholder checkerboards).
struct picture_census {
    double sky = 0, grass = 0, dirt = 0, grey = 0;
    int colours = 0;
};

picture_census census(const uint8_t* rgb, size_t pixels, const uint8_t sky[3], size_t stride)
{
    picture_census c;
    std::vector<bool> seen(1 << 15);
    for (size_t k = 0; k < pixels; k++) {
        const uint8_t* p = rgb + k * stride;
        int r = p[0], g = p[1], b = p[2];
        if (std::abs(r - sky[0]) <= 2 && std::abs(g - sky[1]) <= 2 && std::abs(b - sky[2]) <= 2)
            c.sky++;
        else if (g > r + 10 && g > b)
            c.grass++;
        else if (r > g && g > b)
            c.dirt++;
        else if (r == g && g == b)
            c.grey++;
        int key = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
        if (!seen[size_t(key)]) {
            seen[size_t(key)] = true;
            c.colours++;
        }
    }
    c.sky /= double(pixels);
    c.grass /= double(pixels);
    c.dirt /= double(pixels);
    c.grey /= double(pixels);
    return c;
}

picture draw_with_tool(int method, const std::string& extra = "")
{
    std::string out = test_support::temp_dir() + "/view.png";
    std::string command = "SDL_VIDEODRIVER=offscreen '" + build_dir + "/drawtrack' --method " +
        std::to_string(method) + " --size 320x240 " + extra + " '" + out + "' >/dev/null";
    picture p;
    if (system(command.c_str()) != 0)
        return p;
    uint8_t* pixels = nullptr;
    int channels = 0;
    char* info = nullptr;
    if (!png_read_texture(out.c_str(), &pixels, &p.width, &p.height, &channels, &info) || channels != 3)
        return p;
    p.rgb.assign(pixels, pixels + size_t(p.width) * size_t(p.height) * 3);
    free(pixels);
    free(info);
    return p;
}

// The drawing command, with every method, from above the start looking down
// the start straight: ground in every pixel, grass beside the hard-packed
// start, real pictures rather than placeholders, and the same picture from
// every method.
TEST(ShippedTrackDrawing, EveryMethodDrawsTheTexturedGround)
{
    const uint8_t sky[3] = {140, 179, 230}; // the command's clear colour
    picture pictures[3];
    for (int method = 1; method <= 3; method++) {
        picture& p = pictures[method - 1];
        p = draw_with_tool(method);
        ASSERT_EQ(p.width, 320) << method;
        ASSERT_EQ(p.height, 240) << method;
        picture_census c = census(p.rgb.data(), p.rgb.size() / 3, sky, 3);
        EXPECT_EQ(c.sky, 0.0) << "a hole in the ground, method " << method;
        EXPECT_GT(c.grass, 0.15) << method;
        EXPECT_GT(c.dirt, 0.4) << method;
        EXPECT_LT(c.grey, 0.02) << "placeholders left, method " << method;
        EXPECT_GT(c.colours, 60) << "texture detail, method " << method;
    }
    for (int method = 2; method <= 3; method++) {
        double difference = 0;
        for (size_t k = 0; k < pictures[0].rgb.size(); k++)
            difference += std::abs(int(pictures[0].rgb[k]) - int(pictures[method - 1].rgb[k]));
        difference /= double(pictures[0].rgb.size());
        EXPECT_LT(difference, 6.0) << "method " << method << " against software compositing";
    }
}

// Looking over the field from high up: the horizon with sky above it and
// the ground below, seen through the far low-detail textures.
TEST(ShippedTrackDrawing, OverviewHasSkyAboveGround)
{
    const uint8_t sky[3] = {140, 179, 230};
    picture p = draw_with_tool(2, "--eye 120,90,100 --look 1,-0.45,0.8");
    ASSERT_EQ(p.width, 320);
    picture_census top = census(p.rgb.data(), size_t(p.width) * 20, sky, 3);
    picture_census bottom = census(p.rgb.data() + size_t(p.width) * 120 * 3, size_t(p.width) * 120, sky, 3);
    EXPECT_GT(top.sky, 0.95);
    EXPECT_EQ(bottom.sky, 0.0);
    EXPECT_GT(bottom.grass, 0.3);
}

// The same view drawn in this process into the test window: the texture
// blocks rendered one per frame, then the mesh drawn over the whole window.
TEST_F(ShippedTrack, DrawnInProcessWithEachMethod)
{
    const uint8_t sky[3] = {255, 0, 255};
    ground_block_size = 64; // method 2 renders its blocks in the 64 x 64 window
    for (int method = 1; method <= 3; method++) {
        ASSERT_EQ(terrain_load(t, "@rabbithill", method, &terrain_render_steps), 1);
        ASSERT_EQ(t->render_method, method);
        float eye[3] = {250.0f, 25.0f, 150.0f}, look[3] = {0.640184f, -0.768221f, 0.0f};
        for (int k = 0; k < 3; k++) {
            t->camera_position[k] = eye[k];
            t->camera_direction[k] = look[k];
        }
        for (int frame = 0; frame < 200; frame++)
            terrain_update_textures(t);
        glViewport(0, 0, 64, 64);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.2332, 0.2332, -0.2332, 0.2332, 0.5, 3000.0); // 50 degrees
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Pitch down by the angle of the look direction, then face +x.
        glRotatef(50.19f, 1.0f, 0.0f, 0.0f);
        glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
        glTranslatef(-eye[0], -eye[1], -eye[2]);
        terrain_draw(t);
        std::vector<uint8_t> rgba = render_test::read_pixels(0, 0, 64, 64);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        picture_census c = census(rgba.data(), 64 * 64, sky, 4);
        EXPECT_EQ(c.sky, 0.0) << "a hole in the ground, method " << method;
        EXPECT_GT(c.grass, 0.04) << "grass at the sides of the square view, method " << method;
        EXPECT_GT(c.dirt, 0.4) << method;
        EXPECT_LT(c.grey, 0.02) << method;
        terrain_free(t);
    }
    ground_block_size = 128;
}

} // namespace
