// The content of the shipped track: everything its files name is there and
// loads, and it stands where a rider expects it.

#include "support/terrain_files.h"

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "support/gl_context.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using namespace track_test;

const std::string build_dir = BRAKMOOR_BUILD_DIR;

// Fixture that loads Rabbit Hill's ground and then each of its content files into the game's
// globals. The track is made the current terrain while a test runs, and TearDown puts the earlier
// one back.
class ShippedContent : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QZ_HOME", build_dir.c_str(), 1);
        // Points the per-user folder at a temporary one, so that files of whoever runs the tests
        // cannot stand in for the shipped ones.
        setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
        // Textures can only be made with a GL context, and the tests below expect real texture
        // ids.
        ASSERT_TRUE(render_test::gl_context_open());
        t = new_terrain();
        ASSERT_EQ(terrain_load(t, "@rabbithill", 1), 1);
        saved = the_terrain;
        // The readers are given only a file name, so the ground has to be in place as the current
        // terrain before they run.
        the_terrain = t;
        track_content_free();
        // Leaves only the messages of the reads below for ReadsWithoutAWarning to search.
        message_ring_clear();
        read_lighting("@rabbithill/lighting");
        read_timing_gates("@rabbithill/timing_gates");
        read_flaggers("@rabbithill/flaggers");
        read_billboards("@rabbithill/billboards");
        read_statues("@rabbithill/statues");
        read_cameras("@rabbithill/cameras");
    }
    void TearDown() override
    {
        track_content_free();
        the_terrain = saved;
        delete_terrain(t);
    }
    // Gives the tile type under a point. The map is stored row by row along x; with tiles 4 wide
    // and 256 to a row, (300, 150) is column 75 of row 37, entry 9547. The position must lie on
    // the field, as nothing here checks the range.
    int tile(float x, float z) const
    {
        int tx = int(x / t->tile_size), tz = int(z / t->tile_size);
        return t->tilemap[size_t(tz) * size_t(1 << t->size_log2) + size_t(tx)];
    }
    terrain* t = nullptr;
    terrain* saved = nullptr;
};

TEST_F(ShippedContent, ReadsWithoutAWarning)
{
    for (const std::string& line : console_lines(40)) {
        EXPECT_EQ(line.find("unsafe"), std::string::npos) << line;
        EXPECT_EQ(line.find("missing shape"), std::string::npos) << line;
        EXPECT_EQ(line.find("Error reading lighting"), std::string::npos) << line;
    }
}

TEST_F(ShippedContent, TimedByEightGatesFromAStartGate)
{
    ASSERT_EQ(gate_count, 8);
    EXPECT_EQ(first_lap_segments, 8);
    EXPECT_EQ(normal_lap_segments, 8);
    // Each lap ends at the start line, gate 0.
    EXPECT_EQ(gate_sequence[first_lap_length - 1], 0);
    // The sequence holds the first lap followed directly by a normal lap, so the second lap's last
    // entry is found by adding both lengths.
    EXPECT_EQ(gate_sequence[first_lap_length + normal_lap_length - 1], 0);
    for (int g = 0; g < gate_count; g++) {
        const timing_gate& a = gate_records[g];
        // The gate's direction must have unit length for the distance behind the line, worked out
        // further down, to be true.
        EXPECT_NEAR(std::hypot(a.nx, a.nz), 1.0f, 1e-3f) << g;
        // Starting at g + 1 takes each pair once and never compares a gate with itself.
        for (int h = g + 1; h < gate_count; h++)
            EXPECT_GT(std::hypot(a.x - gate_records[h].x, a.z - gate_records[h].z), 100.0f) << g << "," << h;
    }

    ASSERT_EQ(start_gate_piece_count, 8);
    const timing_gate& line = gate_records[0];
    for (int k = 0; k < start_gate_piece_count; k++) {
        const start_gate_piece& p = start_gate_pieces[k];
        // Behind the start line, side by side within its reach.
        float ahead = (p.pivot[0] - line.x) * line.nx + (p.pivot[2] - line.z) * line.nz;
        // The dot product with the line's direction is the distance ahead of it, so a piece must
        // be more than 20 behind.
        EXPECT_LT(ahead, -20.0f) << k;
        // Comparing z alone is enough because the start straight runs along x.
        EXPECT_LT(std::fabs(p.pivot[2] - line.z), line.radius) << k;
        const statue& s = *grow_array_at<statue>(&statue_list, p.statue);
        // Stops the test here, since the next line reads through the pointer.
        ASSERT_NE(s.shape, nullptr) << k;
        EXPECT_GT(s.shape->sphere_count, 0);
        EXPECT_NEAR(s.y, terrain_height_at(t, s.x, s.z), 1e-4f);
    }
}

TEST_F(ShippedContent, StatuesHaveShapesAndStandBesideTheTrack)
{
    // The statue list also holds entries that did not come from the statues file. They lie before
    // first_file_statue and are left out of the count.
    int file_statues = statue_list.count - first_file_statue;
    EXPECT_GT(file_statues, 60);
    for (int i = first_file_statue; i < statue_list.count; i++) {
        const statue& s = *grow_array_at<statue>(&statue_list, i);
        ASSERT_NE(s.shape, nullptr) << i;
        ASSERT_NE(s.model_file, nullptr) << i;
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(std::string(s.model_file).rfind("@objects/", 0), 0u) << s.model_file;
        EXPECT_NEAR(s.y, terrain_height_at(t, s.x, s.z), 1e-4f) << i;
        // Never on the riding surface: not on dirt (1) or the start's hardpack (2).
        int under = tile(s.x, s.z);
        EXPECT_NE(under, 1) << "statue " << i << " at " << s.x << "," << s.z;
        EXPECT_NE(under, 2) << "statue " << i << " at " << s.x << "," << s.z;
    }
}

TEST_F(ShippedContent, BillboardsFlaggersCamerasAndSky)
{
    int file_billboards = billboard_list.count - first_file_billboard;
    EXPECT_GT(file_billboards, 160);
    int tinted = 0;
    for (int i = 0; i < billboard_list.count; i++) {
        const billboard& b = *grow_array_at<billboard>(&billboard_list, i);
        ASSERT_NE(b.texture, 0u) << i;
        // Adds 1 for a billboard whose colour is not pure white. One tinted billboard is enough
        // for the check after the loop.
        tinted += b.r != 255 || b.g != 255 || b.b != 255;
    }
    EXPECT_GT(tinted, 0);

    // This is an index into the billboards, and a negative one means that the flagger has none.
    EXPECT_GE(start_flagger.billboard, 0);
    for (texture_id id : start_flagger.textures)
        EXPECT_NE(id, 0u);
    EXPECT_GE(lap_flagger.billboard, 0);
    for (texture_id id : lap_flagger.textures)
        EXPECT_NE(id, 0u);
    ASSERT_EQ(flagger_list.count, 3);
    for (int i = 0; i < flagger_list.count; i++) {
        const flagger& f = *grow_array_at<flagger>(&flagger_list, i);
        EXPECT_GE(f.gates[0], 0);
        EXPECT_NE(f.texture_idle, 0u);
        EXPECT_NE(f.texture_active, 0u);
    }

    EXPECT_EQ(camera_list.count, 6);
    // A gate without a camera holds -1, so this asks that every timing gate has one.
    for (int g = 0; g < gate_count; g++)
        EXPECT_GE(gate_cameras[g], 0) << g;

    for (texture_id id : sky_textures)
        ASSERT_NE(id, 0u);
    // The name proves that the track's own picture was loaded, as a default sky would also give a
    // nonzero texture.
    EXPECT_EQ(std::string(texture_name(sky_textures[0])), "@rabbithill/sky/north.png");
    EXPECT_EQ(lighting.dynamic_lighting, 1);
    ASSERT_EQ(flare_list.count, 1);
    EXPECT_EQ(grow_array_at<flare>(&flare_list, 0)->element_count, 4);
    EXPECT_GT(fog_density, 0.0f);
}

TEST(ShippedContentGenerator, SameBytesEveryRun)
{
    std::string dir = test_support::temp_dir() + "/rabbithill";
    // The quotes keep paths with spaces in one piece for the shell.
    std::string command = "'" + build_dir + "/mktrack' '" + dir + "' 2>/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    for (const char* name : {"timing_gates", "flaggers", "billboards", "statues", "cameras", "shapes/hay_bale.shp",
             "shapes/startgate.shp", "pictures/pine.png", "pictures/banner-red.png", "sky/up.png"}) {
        std::string made = test_support::read_file(dir + "/" + name);
        // Two empty strings would compare equal below, so a file that came out empty has to fail
        // here.
        EXPECT_FALSE(made.empty()) << name;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole binary files, which
        // EXPECT_EQ would do.
        EXPECT_TRUE(made == test_support::read_file(build_dir + "/rabbithill/" + name)) << name;
    }
}

} // namespace
