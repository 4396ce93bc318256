#include "files/files.h"
#include "game/game.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "render/render.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> folders()
{
    std::vector<std::string> v;
    for (int i = 0; i < track_count; i++)
        v.push_back(std::string(track_folders[i]) + "=" + track_display_names[i]);
    return v;
}

// Each of the four stored forms of the height field makes its folder a
// track; the desc file's first line names it; the names sort without
// regard to case, and equal names keep the data-file order.
TEST(TrackList, EveryStoredFormDescNamesAndCaseInsensitiveOrder)
{
    std::string root = track_test::data_folder();
    test_support::write_file(root + "/plain/terrain.hf", "x");
    test_support::write_file(root + "/plain/desc", "zebra Run\r\nsecond line\n");
    test_support::write_file(root + "/zipped/terrain.hf.gz", "x");
    test_support::write_file(root + "/zipped/desc", "Apple Valley");
    test_support::write_file(root + "/ciphered/terrain.hf.scram", "x");
    test_support::write_file(root + "/ciphered/desc", std::string("middle\0rest", 11));
    test_support::write_file(root + "/both/terrain.hf.gz.scram", "x");
    test_support::write_file(root + "/both/desc", "\nnot the first line\n");
    test_support::write_file(root + "/nodesc/terrain.hf", "x");
    test_support::write_file(root + "/twice/terrain.hf", "x");
    test_support::write_file(root + "/twice/terrain.hf.gz", "x");
    test_support::write_file(root + "/twice/desc", "APPLE VALLEY\n");
    test_support::write_file(root + "/nottrack/terrain.hfx", "x");
    test_support::write_file(root + "/nottrack/desc", "aaa");

    int n = build_track_list(data_file_list());
    std::vector<std::string> got = folders();
    ASSERT_EQ(n, 6) << testing::PrintToString(got);
    // "both" has an empty first line: its name is empty and sorts first.
    EXPECT_EQ(got[0], "both=");
    // The two Apple Valleys differ only in case: data-file order decides.
    std::vector<std::string> apples;
    for (const std::string& s : got)
        if (s.find("pple") != std::string::npos || s.find("PPLE") != std::string::npos)
            apples.push_back(s);
    ASSERT_EQ(apples.size(), 2u);
    const char* const* files = data_file_list();
    int zipped_at = -1, twice_at = -1;
    for (int i = 0; files[i]; i++) {
        if (std::string(files[i]) == "zipped/terrain.hf.gz")
            zipped_at = i;
        if (std::string(files[i]).rfind("twice/terrain.hf", 0) == 0 && twice_at < 0)
            twice_at = i;
    }
    EXPECT_EQ(apples[0], zipped_at < twice_at ? "zipped=Apple Valley" : "twice=APPLE VALLEY");
    EXPECT_EQ(got[3], "ciphered=middle");
    EXPECT_EQ(got[4], "nodesc=nodesc"); // no desc: the folder's own name
    EXPECT_EQ(got[5], "plain=zebra Run");
    // The Track choice offers the names in the same order.
    EXPECT_EQ(setting_track.option_count, 6);
    EXPECT_STREQ(setting_track.options[5], "zebra Run");
}

TEST(TrackList, NamesFromAGivenListAndNoTracks)
{
    track_test::data_folder();
    const char* none[] = {"a/b.txt", "terrain.hf", nullptr};
    // A height field at the top of the data has no folder name before a '/'.
    EXPECT_EQ(build_track_list(none), 0);
    const char* list[] = {"b/terrain.hf", "A/terrain.hf.gz", "../up/terrain.hf", nullptr};
    ASSERT_EQ(build_track_list(list), 2); // a folder outside the data is refused
    EXPECT_STREQ(track_folders[0], "A");
    EXPECT_STREQ(track_folders[1], "b");
}

TEST(DemoList, DemosFolderAndDisplayNames)
{
    const char* list[] = {"demos/first.race.qzdemo", "other/x.qzdemo", "demos/.qzdemo", "demos/notes.txt",
        "demos/sub/second.qzdemo", nullptr};
    build_demo_list(list);
    ASSERT_EQ(demo_count, 3);
    EXPECT_STREQ(demo_list_names[0], "first.race");
    EXPECT_STREQ(demo_list_names[1], "demos/.qzdemo"); // nothing before the dot: the full name
    EXPECT_STREQ(demo_list_names[2], "second");
    EXPECT_EQ(demo_list[3], nullptr);
}

TEST(RenderParameters, DerivedFromTheSettings)
{
    setting_ground_geometric_detail.value = 50;
    setting_ground_texture_levels.value = 12;
    setting_ground_texture_resolution.current = 3;
    setting_model_geometric_detail.value = 0;
    setting_model_texture_detail.value = 7.5;
    setting_roost_density.value = 300.9;
    setting_compress_textures.current = 2;
    setting_enable_reflections.current = 0;
    derive_render_parameters();
    EXPECT_FLOAT_EQ(terrain_lod_detail, 0.0025f);
    EXPECT_EQ(ground_texture_drop, 0);
    EXPECT_EQ(ground_block_size, 256);
    EXPECT_FLOAT_EQ(lod_scale, 8.0f); // 0.02 x 100 = 2, cubed
    EXPECT_FLOAT_EQ(lod_bias, 50.0f);
    EXPECT_EQ(texture_detail, 2);
    EXPECT_EQ(roost_density, 300);
    EXPECT_EQ(texture_compression, 2);
    EXPECT_EQ(reflections_enabled, 0);
}

} // namespace
