// Saving the terrain into its track folder in the per-user folder, loading
// it back, and saves that fail part way.

#include "support/terrain_files.h"

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace track_test;

// The per-user folder for the whole test process, set before the file layer
// first looks for its data directories.
std::string user_root()
{
    static std::string root;
    if (root.empty()) {
        root = test_support::temp_dir();
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        setenv("QZ_HOME", test_support::temp_dir().c_str(), 1);
        root += "/Brakmoor";
        std::filesystem::create_directories(root);
    }
    return root;
}

class TerrainSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder of its own for every test of the process.
        static int counter;
        name = "savetrack" + std::to_string(++counter);
        folder = user_root() + "/" + name;
        track_name = name.c_str();
        t = new_terrain();
    }
    void TearDown() override
    {
        delete_terrain(t);
        track_name = nullptr;
    }
    // Writes the fixture into the track folder and loads it through its
    // data-file name, as the track loader does.
    void load(const track_folder& f, int method = 1)
    {
        write_track(folder, f);
        ASSERT_EQ(terrain_load(t, ("@" + name).c_str(), method), 1);
    }
    float height(const terrain* r, int i, int j) { return r->heights[size_t(j) * size_t(r->grid_size) + size_t(i)]; }
    std::string file(const std::string& name) { return test_support::read_file(folder + "/" + name); }
    std::vector<std::string> left_over_temporaries()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (name.find(".saving") != std::string::npos && !entry.is_directory())
                names.push_back(name);
        }
        return names;
    }

    std::string name;
    std::string folder;
    terrain* t = nullptr;
};

// A fixture with varied samples, shading and tiles.
track_folder varied_track()
{
    track_folder f;
    f.header = "7 2 -6 30\n";
    int N = grid_of(7);
    std::string shading = "P6\n" + std::to_string(N) + " " + std::to_string(N) + "\n255\n";
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            f.samples.push_back(uint16_t((i * 977 + j * 331 + i * j) % 65536));
            shading += char((i + j) % 256);
            shading += char(200);
            shading += char(i % 128);
        }
    f.shadingx2 = shading;
    f.tileinfo = "addtile\naddtile\naddtile\naddtile\n";
    for (int k = 0; k < (1 << 14); k++)
        f.tilemap += char(k % 4);
    return f;
}

TEST_F(TerrainSave, SaveAndLoadAgain)
{
    load(varied_track());
    int N = t->grid_size;
    // New extremes since loading: the header must follow them.
    t->heights[size_t(N) * 7 + 3] = 41.5f;
    t->heights[size_t(N) * 100 + 9] = -12.25f;
    t->shading[0] = 200;
    t->shading[1] = 90;
    t->tilemap[5] = 3;
    ASSERT_EQ(terrain_save(t), 1);
    EXPECT_EQ(t->min_height, -12.25f);
    EXPECT_EQ(t->max_height, 41.5f);
    EXPECT_TRUE(left_over_temporaries().empty());

    // The header alone: the samples are in terrain.png from now on.
    std::string hf = file("terrain.hf");
    EXPECT_EQ(hf, "7 2 -12.25 41.5\n");
    std::string full = file("shading.ppm"), half = file("shadingx2.ppm");
    std::string ppm_header = "P6\n257 257\n255\n";
    ASSERT_EQ(full.substr(0, ppm_header.size()), ppm_header);
    ASSERT_EQ(half.size(), ppm_header.size() + size_t(N) * size_t(N) * 3);
    EXPECT_EQ(uint8_t(full[ppm_header.size()]), 255);    // 200 doubled, capped
    EXPECT_EQ(uint8_t(full[ppm_header.size() + 1]), 180); // 90 doubled
    EXPECT_EQ(uint8_t(half[ppm_header.size()]), 200);
    EXPECT_EQ(file("tilemap").size(), size_t(1 << 14));

    terrain* again = new_terrain();
    ASSERT_EQ(terrain_load(again, ("@" + name).c_str(), 1), 1);
    EXPECT_EQ(again->min_height, -12.25f);
    EXPECT_EQ(again->max_height, 41.5f);
    EXPECT_EQ(height(again, 3, 7), 41.5f);
    EXPECT_EQ(height(again, 9, 100), -12.25f);
    double step = (41.5 - -12.25) / 65535.0;
    double worst = 0;
    for (size_t k = 0; k < size_t(N) * size_t(N); k++)
        worst = std::fmax(worst, std::fabs(double(again->heights[k]) - double(t->heights[k])));
    EXPECT_LE(worst, step / 2 + 1e-5);
    EXPECT_GT(worst, 0.0); // the samples really were quantised
    EXPECT_EQ(memcmp(again->shading, t->shading, size_t(N) * size_t(N) * 3), 0);
    EXPECT_EQ(memcmp(again->tilemap, t->tilemap, size_t(1) << 14), 0);
    delete_terrain(again);
}

TEST_F(TerrainSave, FlatFieldSavesZeroSamples)
{
    track_folder f;
    f.header = "7 2 3 3\n";
    load(f);
    ASSERT_EQ(terrain_save(t), 1);
    uint16_t* samples = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(png_read_grey16((folder + "/terrain.png").c_str(), &samples, &w, &h), 1);
    ASSERT_EQ(w, 257);
    ASSERT_EQ(h, 257);
    int nonzero = 0;
    for (int k = 0; k < w * h; k++)
        nonzero += samples[k] != 0;
    free(samples);
    EXPECT_EQ(nonzero, 0);
    terrain* again = new_terrain();
    ASSERT_EQ(terrain_load(again, ("@" + name).c_str(), 1), 1);
    EXPECT_EQ(height(again, 128, 128), 3.0f);
    delete_terrain(again);
}

TEST_F(TerrainSave, DecalsWrittenWithTheirPictureNames)
{
    test_support::write_file(user_root() + "/mark.ppm", ppm(4, 4, 90));
    std::string picture = "@mark.ppm";
    track_folder f;
    f.decals = "[10.5 20] 0.25 4 2 " + picture + "\n[100 200] 0 8 1.5 " + picture + "\n";
    load(f, 1);
    ASSERT_EQ(t->decals.count, 2);
    ASSERT_EQ(terrain_save(t), 1);
    EXPECT_EQ(file("decals"), "[10.500000 20.000000] 0.250000 4.000000 2.000000 " + picture +
                                  "\n[100.000000 200.000000] 0.000000 8.000000 1.500000 " + picture + "\n");
}

TEST_F(TerrainSave, WithoutADecalListTheDecalsFileStays)
{
    load(track_folder{});
    ASSERT_EQ(t->decals.items, nullptr);
    test_support::write_file(folder + "/decals", "kept\n");
    ASSERT_EQ(terrain_save(t), 1);
    EXPECT_EQ(file("decals"), "kept\n");
}

TEST_F(TerrainSave, AFailedSaveLeavesTheTrackAsItWas)
{
    // A failure anywhere: a folder in the way of one file's temporary file
    // (it cannot be made), the first, a middle or the last write of the whole
    // save refused as on a full disk, or the close of a file failing.
    struct failure_case {
        const char* blocked; // the file whose temporary is blocked, or null
        int write;           // 1 = first, -2 = middle, -1 = last; 0 = none
        int close;
    } cases[] = {
        {"terrain.hf", 0, 0}, {"terrain.png", 0, 0}, {"shading.ppm", 0, 0}, {"shadingx2.ppm", 0, 0},
        {"tilemap", 0, 0}, {"decals", 0, 0}, {nullptr, 1, 0}, {nullptr, -2, 0}, {nullptr, -1, 0},
        {nullptr, 0, 1},
    };
    test_support::write_file(user_root() + "/mark.ppm", ppm(4, 4, 90));
    std::string picture = "@mark.ppm";
    track_folder f = varied_track();
    f.decals = "[10 20] 0 4 2 " + picture + "\n";
    load(f);
    file_fault_set(0, 0);
    ASSERT_EQ(terrain_save(t), 1);
    int writes = file_fault_write_count();
    ASSERT_GT(writes, 6);
    const char* names[] = {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "decals"};
    std::vector<std::string> before;
    for (const char* name : names)
        before.push_back(file(name));

    for (const auto& c : cases) {
        std::string what = c.blocked ? c.blocked : "write " + std::to_string(c.write) + " close " +
                                                       std::to_string(c.close);
        std::string blocker = c.blocked ? folder + "/" + c.blocked + ".saving" : "";
        if (c.blocked)
            std::filesystem::create_directories(blocker);
        int failing = c.write == 1 ? 1 : c.write == -2 ? writes / 2 : c.write == -1 ? writes : 0;
        for (int k = 0; k < 40; k++)
            t->heights[k] += 9.0f;
        t->shading[3] ^= 0x55;
        t->tilemap[2] ^= 1;
        grow_array_at<decal>(&t->decals, 0)->x += 1.0f;
        message_ring_clear();
        file_fault_set(failing, c.close);
        EXPECT_EQ(terrain_save(t), 0) << what;
        file_fault_set(0, 0);
        EXPECT_EQ(std::string(message_ring_line(2)), "") << what << ": one line only";
        EXPECT_EQ(std::string(message_ring_line(1)).rfind("Can't write '" + name + "/", 0), 0u)
            << what << ": " << message_ring_line(1);
        if (c.blocked) {
            EXPECT_EQ(std::string(message_ring_line(1)), "Can't write '" + name + "/" + c.blocked + "'");
        }
        for (size_t k = 0; k < before.size(); k++)
            EXPECT_EQ(file(names[k]), before[k]) << what << " changed " << names[k];
        EXPECT_TRUE(left_over_temporaries().empty()) << what;
        if (c.blocked)
            std::filesystem::remove(blocker);
    }
    // With nothing in the way the same terrain saves and replaces the files.
    EXPECT_EQ(terrain_save(t), 1);
    EXPECT_TRUE(file("terrain.hf") != before[0]);
    EXPECT_TRUE(file("terrain.png") != before[1]);
    EXPECT_TRUE(left_over_temporaries().empty());
}

TEST_F(TerrainSave, NeedsASafeTrackName)
{
    load(track_folder{});
    for (const char* name : {static_cast<const char*>(nullptr), "../elsewhere", "/abs", ""}) {
        track_name = name;
        EXPECT_EQ(terrain_save(t), 0) << (name ? name : "null");
    }
    EXPECT_FALSE(std::filesystem::exists(user_root() + "/../elsewhere"));
}

} // namespace
