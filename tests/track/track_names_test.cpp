// Names of pictures read from a track's files: only data-file names that
// stay inside the data folders are opened; anything else counts as a
// missing picture with a warning, and nothing blocks on a FIFO.

#include "support/terrain_files.h"

#include "files/files.h"
#include "support/test_support.h"
#include "track/track_local.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace track_test;

TEST(TrackDataName, CheckedNamesBecomeDataFileNames)
{
    struct name_case {
        const char* name;
        const char* opened; // null: refused
    } cases[] = {
        {"@grass.png", "@grass.png"},
        {"grass.png", "@grass.png"},
        {"decals/arrow.png", "@decals/arrow.png"},
        {"!@sky.png", "!@sky.png"},
        {"!sky.png", "!@sky.png"},
        {"/etc/hostname", nullptr},
        {"@/etc/hostname", nullptr},
        {"@../../../../etc/hostname", nullptr},
        {"decals/../../x.png", nullptr},
        {"..\\x.png", nullptr},
        {"!/etc/hostname", nullptr},
        {"@", nullptr},
        {"", nullptr},
        {"bad\x1b[2Jname.png", nullptr},
    };
    for (const auto& c : cases) {
        char buffer[track_data_name_size];
        int before = message_ring.head;
        const char* opened = track_data_name(c.name, buffer, sizeof buffer);
        if (c.opened) {
            ASSERT_NE(opened, nullptr) << c.name;
            EXPECT_STREQ(opened, c.opened);
            EXPECT_EQ(message_ring.head, before) << c.name;
        } else {
            EXPECT_EQ(opened, nullptr) << c.name;
            ASSERT_EQ(message_ring.head, before + 1) << c.name;
            std::string line = message_ring_line(1);
            EXPECT_NE(line.find("not a data file name"), std::string::npos) << line;
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << "control characters are not echoed";
        }
    }
    // A name longer than a data path may be is refused, never cut.
    std::string very_long = "@" + std::string(size_t(data_path_max) + 1, 'a');
    char buffer[track_data_name_size];
    EXPECT_EQ(track_data_name(very_long.c_str(), buffer, sizeof buffer), nullptr);
}

// A track whose tile and decal files name pictures outside the data folders
// (by absolute path and by ".."), system files, and FIFOs, beside one good
// picture. A real picture waits outside, so opening it would show.
class HostileNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = data_folder();
        outside = test_support::temp_dir();
        test_support::write_file(outside + "/pic.ppm", ppm(4, 4, 77));
        test_support::write_file(data + "/good.ppm", ppm(4, 4, 99));
        ASSERT_EQ(mkfifo((outside + "/pipe.ppm").c_str(), 0600), 0);
        unlink((data + "/pipe.ppm").c_str()); // left by an earlier test of the process
        ASSERT_EQ(mkfifo((data + "/pipe.ppm").c_str(), 0600), 0);
        std::string up = "../" + std::filesystem::path(outside).filename().string();
        bad = {
            outside + "/pic.ppm",
            "@" + up + "/pic.ppm",
            up + "/pic.ppm",
            "@../../../../etc/hostname",
            "/etc/hostname",
            outside + "/pipe.ppm",
        };
        dir = test_support::temp_dir() + "/track";
    }
    // Loads the folder without drawing steps; a load that blocks ends the
    // test process instead of hanging the run.
    int load(terrain* t, const track_folder& f)
    {
        write_track(dir, f);
        alarm(30);
        int result = terrain_load(t, dir.c_str(), 1);
        alarm(0);
        return result;
    }
    int warnings_since(int head)
    {
        int count = 0;
        for (int k = 1; k <= message_ring.head - head; k++)
            count += std::string(message_ring_line(k)).find("not a data file name") != std::string::npos;
        return count;
    }
    std::string data, outside, dir;
    std::vector<std::string> bad;
};

TEST_F(HostileNames, TileinfoAndDecalsOpenOnlyDataFiles)
{
    track_folder f;
    for (const std::string& name : bad)
        f.tileinfo += "texture " + name + "\nroost texture=" + name + "\naddtile\n";
    // The FIFO inside the data folder has a sound name: the file layer
    // refuses it as no plain file.
    f.tileinfo += "texture @pipe.ppm\nroost texture=@pipe.ppm\naddtile\n";
    f.tileinfo += "texture @good.ppm\naddtile\n";
    for (const std::string& name : bad)
        f.decals += "[10 10] 0 4 1 " + name + "\n";
    f.decals += "[20 20] 0 4 1 @pipe.ppm\n[30 30] 0 4 1 @good.ppm\n";
    f.tilemap = std::string(size_t(1) << 14, char(0));
    terrain* t = new_terrain();
    int head = message_ring.head;
    ASSERT_EQ(load(t, f), 1);

    int types = int(bad.size()) + 2;
    ASSERT_EQ(t->tile_count, types);
    for (int k = 0; k + 1 < types; k++) {
        EXPECT_EQ(t->tile_pixels[k], nullptr) << k;
        EXPECT_EQ(t->tile_roost[k][0].texture, 0u) << k;
    }
    ASSERT_NE(t->tile_pixels[types - 1], nullptr);
    EXPECT_EQ(t->tile_pixels[types - 1][0], 99);
    ASSERT_EQ(t->decals.count, 1);
    const decal* d = grow_array_at<decal>(&t->decals, 0);
    EXPECT_FLOAT_EQ(d->x, 30.0f);
    ASSERT_NE(d->pixels, nullptr);
    EXPECT_EQ(d->pixels[0], 99);
    // Each refused tile and decal name warned once; without drawing steps
    // the roost pictures are not loaded at all.
    EXPECT_EQ(warnings_since(head), 2 * int(bad.size()));
    delete_terrain(t);
}

TEST_F(HostileNames, TexturelistOpensOnlyDataFiles)
{
    track_folder f;
    f.tileinfo = "-";
    for (const std::string& name : bad)
        f.texturelist += "1 5 15 " + name + "\n";
    f.texturelist += "pipe.ppm\ngood.ppm\n";
    f.tilemap = std::string(size_t(1) << 14, char(0));
    terrain* t = new_terrain();
    int head = message_ring.head;
    ASSERT_EQ(load(t, f), 1);
    int types = int(bad.size()) + 2;
    ASSERT_EQ(t->tile_count, types);
    for (int k = 0; k + 1 < types; k++)
        EXPECT_EQ(t->tile_pixels[k], nullptr) << k;
    ASSERT_NE(t->tile_pixels[types - 1], nullptr);
    EXPECT_EQ(t->tile_pixels[types - 1][0], 99);
    // texturelist names get '@' in front: "@@../x/pic.ppm" names a folder
    // called "@.." inside the data folder, which is harmless and missing;
    // every other bad name is refused with a warning.
    EXPECT_EQ(warnings_since(head), int(bad.size()) - 1);
    delete_terrain(t);
}

} // namespace
