// Tile and decal pictures loaded through the texture and image caches.

#include "test_terrain.h"
#include "support/terrain_files.h"

#include "game/game.h"
#include "render/render.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>

namespace {

using track_test::test_terrain;

// Builds a binary PPM in memory: a text header, then three bytes per pixel, all 100, which gives
// an even grey. An 8 by 4 picture has 96 bytes after the header.
std::string ppm(int w, int h)
{
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    s.append(size_t(w * h * 3), char(100));
    return s;
}

TEST(Pictures, TileinfoSoftwareImages)
{
    std::string dir = test_support::temp_dir();
    test_support::write_file(track_test::data_folder() + "/grass.ppm", ppm(8, 4));
    // Lines before an addtile describe that tile, so the roost line belongs to the second tile,
    // whose picture does not exist.
    std::string text = "texture @grass.ppm\naddtile\ntexture @missing.ppm\nroost\naddtile\n";
    test_support::write_file(dir + "/tileinfo", text);
    test_terrain t;
    // With method 1 the tile pictures are kept as pixels in memory, which is what the checks below
    // look at.
    t->render_method = 1;
    stream* s = stream_open((dir + "/tileinfo").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tileinfo_read(t.t, s), 1);
    stream_close(s);
    ASSERT_EQ(t->tile_count, 2);
    EXPECT_NE(t->tile_pixels[0], nullptr);
    EXPECT_EQ(t->tile_widths[0], 8);
    EXPECT_EQ(t->tile_heights[0], 4);
    // A missing picture leaves a null pointer but the tile still counts, so the numbers of later
    // tiles do not shift. Code that uses the pixels must allow for null.
    EXPECT_EQ(t->tile_pixels[1], nullptr);
    EXPECT_EQ(t->tile_roost[1][0].mode, 1);
    EXPECT_EQ(t->tile_roost[1][0].texture, 0u);
}

TEST(Pictures, TexturelistGpuMissingTextures)
{
    std::string dir = test_support::temp_dir();
    test_support::write_file(dir + "/texturelist", "a.png\nb.png\n");
    test_terrain t;
    t->render_method = 2;
    debug_level = 1;
    stream* s = stream_open((dir + "/texturelist").c_str(), "rb");
    EXPECT_EQ(texturelist_read(t.t, s), 1);
    stream_close(s);
    EXPECT_EQ(t->tile_textures[0], 0u);
    EXPECT_EQ(t->tile_count, 2);
    EXPECT_NE(std::string(message_ring_line(1)).find("@roost.png"), std::string::npos) << message_ring_line(1);
}

TEST(Pictures, DecalRows)
{
    test_support::write_file(track_test::data_folder() + "/skid.ppm", ppm(4, 4));
    test_terrain t;
    decal_lists_init(t.t);
    t->render_method = 1;
    EXPECT_EQ(decal_append(t.t, 10, 20, 0.5f, 4, 2, "@skid.ppm"), 1);
    EXPECT_EQ(decal_append(t.t, 10, 20, 0.5f, 4, 2, "@none.ppm"), 0);
    // A size of zero is refused even though the picture exists. Neither refused decal may leave a
    // row behind, hence the count of 1 below.
    EXPECT_EQ(decal_append(t.t, 10, 20, 0.5f, 0, 2, "@skid.ppm"), 0);
    EXPECT_NE(std::string(message_ring_line(1)).find("bad position or size"), std::string::npos);
    ASSERT_EQ(t->decals.count, 1);
    decal* d = grow_array_at<decal>(&t->decals, 0);
    EXPECT_EQ(d->image_width, 4);
    EXPECT_FLOAT_EQ(d->sin_angle, sinf(0.5f));
    t->render_method = 3;
    t->normal_mapping = 1;
    debug_level = 1;
    // The head before the call tells how many messages the call added, and the loop below joins
    // them from oldest to newest.
    int before = message_ring.head;
    EXPECT_EQ(decal_append(t.t, 1, 2, 0, 4, 2, "@dec/tyre.png"), 0);
    std::string all;
    for (int k = message_ring.head - before; k >= 1; k--)
        all += std::string(message_ring_line(k)) + "|";
    // With normal mapping on, further names are made from the picture's own by adding _tnorm and
    // _tspec before the extension, and .ppm is tried as well as .png.
    EXPECT_NE(all.find("tyre_tnorm.png"), std::string::npos) << all;
    EXPECT_NE(all.find("tyre_tnorm.ppm"), std::string::npos) << all;
    EXPECT_NE(all.find("tyre_tspec.ppm"), std::string::npos) << all;
}

} // namespace
