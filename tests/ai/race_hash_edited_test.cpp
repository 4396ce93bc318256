// race_hash on a track edited and saved in a per-user folder: the race runs
// on the saved ground, the output says which track it raced, and without
// the folder the output is the shipped race's alone.

#include "shipped_race.h"

#include "files/files.h"
#include "game/game.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

const std::string build_dir = BRAKMOOR_BUILD_DIR;

using test_support::lines_of;

TEST(RaceHashCommand, AnEditedTrackInAPerUserFolderIsRacedAndNamed)
{
    // The shipped ground raised 4 feet and saved as the editor saves it,
    // into a per-user folder of our own.
    const std::string home = test_support::temp_dir();
    shipped_race::use_folders(build_dir.c_str(), (home + "/share").c_str());
    const std::string user = home + "/share/Brakmoor";
    std::filesystem::create_directories(user + "/rabbithill");
    const char* old_name = track_name;
    track_name = "rabbithill";
    terrain* t = track_test::new_terrain();
    ASSERT_EQ(terrain_load(t, "@rabbithill", 0), 1);
    for (size_t k = 0; k < size_t(t->grid_size) * size_t(t->grid_size); k++)
        t->heights[k] += 4.0f;
    ASSERT_EQ(terrain_save(t), 1);
    track_test::delete_terrain(t);
    track_name = old_name;

    std::string out = test_support::temp_dir();
    auto run = [&](const std::string& args, const std::string& name) {
        std::string command = "'" + build_dir + "/race_hash' " + args + " > '" + out + "/" + name + "' 2>/dev/null";
        int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    auto listing = [&]() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(user))
            names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = listing();
    ASSERT_EQ(run("7 3 4", "shipped"), 0);
    ASSERT_EQ(run("7 3 4 '" + user + "'", "edited"), 0);
    ASSERT_EQ(run("7 3 4 '" + user + "/'", "edited_again"), 0);
    std::vector<std::string> shipped = lines_of(test_support::read_file(out + "/shipped"));
    std::vector<std::string> edited = lines_of(test_support::read_file(out + "/edited"));
    ASSERT_EQ(shipped.size(), 1u + 4u + 3u);
    ASSERT_EQ(edited.size(), 1u + shipped.size());
    EXPECT_EQ(edited[0], "edited track: " + user + "/rabbithill (decals shading.ppm shadingx2.ppm terrain.hf "
                         "terrain.png tilemap)");
    // The same race heading, then the bikes on the raised ground.
    EXPECT_EQ(edited[1], shipped[0]);
    for (size_t s = 1; s <= 4; s++)
        EXPECT_NE(edited[s + 1], shipped[s]) << "second " << s;
    EXPECT_EQ(test_support::read_file(out + "/edited_again"), test_support::read_file(out + "/edited"));
    // Without the folder nothing of it comes in: the shipped heading first.
    EXPECT_EQ(shipped[0].rfind("race on rabbithill: seed 7, 3 riders, 4 s, ", 0), 0u) << shipped[0];
    // The per-user folder is read, never changed.
    EXPECT_EQ(listing(), before);

    // A folder without a saved track is refused.
    EXPECT_EQ(run("7 3 4 '" + home + "'", "none"), 2);
    EXPECT_EQ(run("7 3 4 '" + home + "/missing'", "none"), 2);
}

} // namespace
