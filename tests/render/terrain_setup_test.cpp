// The renderer's part of loading a terrain: the rendering method choice and
// its fallbacks, the framebuffer object, the low-detail section textures,
// the placeholder checkerboards and the normal map made for normal-mapped
// drawing; and freeing them again.

#include "support/terrain_files.h"

#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "render/render.h"
#include "support/test_support.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace track_test;

// A loaded terrain that is freed with the test.
struct loaded {
    terrain* t = new_terrain();
    int result = -1;
    ~loaded() { delete_terrain(t); }
    terrain* operator->() { return t; }
};

class TerrainLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(render_test::gl_context_open());
        dir = test_support::temp_dir() + "/track";
    }
    void load(loaded* l, const track_folder& f, int method = 1)
    {
        write_track(dir, f);
        l->result = terrain_load(l->t, dir.c_str(), method, &terrain_render_steps);
    }
    std::string dir;
};


TEST_F(TerrainLoad, RenderingMethodChoice)
{
    struct method_case {
        const char* what;
        int asked;
        int framebuffer_flag;
        int block_setting;
        int method, block_size;
        const char* message;
    } cases[] = {
        {"software", 1, 1, 512, 1, 256, "Terrain texture rendering with TexSubImage"},
        {"copy", 2, 1, 512, 2, 256, "Terrain texture rendering with CopyTexSubImage"},
        {"copy, small blocks", 2, 0, 64, 2, 64, "Terrain texture rendering with CopyTexSubImage"},
        {"framebuffer objects", 3, 1, 512, 3, 512, "Terrain texture rendering with framebuffer objects"},
        {"no framebuffer objects: software, capped", 3, 0, 512, 1, 256, "Terrain texture rendering with TexSubImage"},
        {"unknown method", 7, 1, 128, 1, 128, "Terrain texture rendering with TexSubImage"},
    };
    int real_flag = gl_caps.has_framebuffer_object;
    ASSERT_TRUE(real_flag) << "the test context offers framebuffer objects";
    for (const auto& c : cases) {
        gl_caps.has_framebuffer_object = c.framebuffer_flag;
        ground_block_size = c.block_setting;
        dir = test_support::temp_dir() + "/track";
        loaded l;
        load(&l, track_folder{}, c.asked);
        ASSERT_EQ(l.result, 1) << c.what;
        EXPECT_EQ(l->render_method, c.method) << c.what;
        EXPECT_EQ(l->block_size, c.block_size) << c.what;
        EXPECT_TRUE(console_has(c.message, 3)) << c.what;
        if (c.method == 3) {
            EXPECT_NE(l->framebuffer, 0u);
        } else {
            EXPECT_EQ(l->framebuffer, 0u) << c.what;
        }
        // The low-detail section textures exist for the GPU methods only.
        EXPECT_EQ(l->lowres_textures != nullptr, c.method >= 2) << c.what;
        GLint width = 0;
        glBindTexture(GL_TEXTURE_2D, l->window_textures[0][0][0]);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(width, c.block_size) << c.what;
    }
    gl_caps.has_framebuffer_object = real_flag;
}

TEST_F(TerrainLoad, FreeDeletesTheFramebufferAndTextures)
{
    ground_block_size = 64;
    loaded l;
    load(&l, track_folder{}, 3);
    ASSERT_EQ(l.result, 1);
    ASSERT_EQ(l->render_method, 3);
    GLuint framebuffer = l->framebuffer;
    texture_id window = l->window_textures[2][1][3];
    texture_id block = l->block_textures[0];
    texture_id section = l->lowres_textures[0];
    gl_ext_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gl_ext_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    ASSERT_TRUE(gl_ext_procs.glIsFramebufferEXT(framebuffer));
    ASSERT_TRUE(glIsTexture(window));
    terrain_free(l.t);
    EXPECT_FALSE(gl_ext_procs.glIsFramebufferEXT(framebuffer));
    EXPECT_FALSE(glIsTexture(window));
    EXPECT_FALSE(glIsTexture(block));
    EXPECT_FALSE(glIsTexture(section));
    track_test::expect_terrain_empty(l.t);
    ground_block_size = 128;
}

std::vector<uint8_t> texture_pixels(texture_id id, int level, int* width, int* height)
{
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, height);
    std::vector<uint8_t> pixels(size_t(*width) * size_t(*height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

TEST_F(TerrainLoad, PlaceholderCheckerboards)
{
    ground_block_size = 128;
    loaded l;
    load(&l, track_folder{}, 2);
    ASSERT_EQ(l.result, 1);
    // Window level m: squares of 64 >> m texels at brightness (1530 - 255 m) / 6.
    const int brightness[6] = {255, 212, 170, 127, 85, 42};
    for (int m = 0; m < 6; m++) {
        int w = 0, h = 0;
        auto pixels = texture_pixels(l->window_textures[m][3][1], 0, &w, &h);
        ASSERT_EQ(w, 128);
        ASSERT_EQ(h, 128);
        int square = 64 >> m;
        auto at = [&](int x, int y) { return pixels[(size_t(y) * 128 + size_t(x)) * 3]; };
        EXPECT_EQ(at(0, 0), 0) << m;
        EXPECT_EQ(at(square, 0), brightness[m]) << m;
        EXPECT_EQ(at(0, square), brightness[m]) << m;
        EXPECT_EQ(at(square, square), 0) << m;
        EXPECT_EQ(at(square - 1, 0), 0) << m;
        EXPECT_EQ(l->window_normal_textures[m][3][1], 0u);
    }
    // Fine blocks: plain black, one per block, all waiting to be rendered.
    ASSERT_NE(l->block_textures, nullptr);
    EXPECT_EQ(l->block_normal_textures, nullptr);
    int blocks = 1 << (7 - 6);
    for (int k = 0; k < blocks * blocks; k++) {
        EXPECT_NE(l->block_textures[k], 0u);
        EXPECT_EQ(l->block_stamps[k], -1);
        int w = 0, h = 0;
        auto pixels = texture_pixels(l->block_textures[k], 0, &w, &h);
        int lit = 0;
        for (uint8_t v : pixels)
            lit += v != 0;
        EXPECT_EQ(lit, 0);
    }
    // Method 2 leaves the placeholders filtered for their mip chain when the
    // driver can regenerate it.
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, l->window_textures[0][0][0]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(filter, gl_caps.has_generate_mipmap ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
}

TEST_F(TerrainLoad, CheckerFilterFollowsGroundMipmaps)
{
    struct filter_case {
        int method, mipmaps;
        GLint filter;
    } cases[] = {{1, 0, GL_NEAREST}, {1, 1, GL_LINEAR_MIPMAP_NEAREST}, {3, 0, GL_NEAREST}, {3, 1, GL_LINEAR_MIPMAP_NEAREST}};
    terrain* t = new_terrain();
    t->block_size = 32;
    for (const auto& c : cases) {
        t->render_method = c.method;
        ground_mipmaps = c.mipmaps;
        texture_id id = checker_texture(t, 4, 255);
        ASSERT_NE(id, 0u);
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(filter, c.filter) << c.method << " " << c.mipmaps;
        // Level 1 of the chain: 2 x 2 averages of 4-texel squares stay squares.
        int w = 0, h = 0;
        auto level1 = texture_pixels(id, 1, &w, &h);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(level1[0], 0);
        EXPECT_EQ(level1[size_t(2) * 3], 255);
        glDeleteTextures(1, &id);
    }
    free(t);
    ground_mipmaps = 1;
}

TEST_F(TerrainLoad, SectionTexturesHoldTheShadingWithItsMargin)
{
    int N = grid_of(7);
    track_folder f;
    std::string shading = "P6\n" + std::to_string(N) + " " + std::to_string(N) + "\n255\n";
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            shading += char(i < 250 ? i : 250);
            shading += char(j & 0xFF);
            shading += char(7);
        }
    f.shadingx2 = shading;
    loaded l;
    load(&l, f, 2);
    ASSERT_EQ(l.result, 1);
    ASSERT_EQ(l->lowres_count, 1);
    EXPECT_FLOAT_EQ(l->lowres_scale, 1.0f / 512.0f);
    EXPECT_EQ(l->lowres_dirty[0], 0);
    EXPECT_EQ(l->lowres_progress, 0);
    int w = 0, h = 0;
    auto pixels = texture_pixels(l->lowres_textures[0], 0, &w, &h);
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 512);
    auto texel = [&](int x, int y) { return &pixels[(size_t(y) * 512 + size_t(x)) * 3]; };
    // Texel (64 + i, 64 + j) is grid point (i, j); the margins repeat the edges.
    EXPECT_EQ(texel(64, 64)[0], 0);
    EXPECT_EQ(texel(64 + 100, 64 + 30)[0], 100);
    EXPECT_EQ(texel(64 + 100, 64 + 30)[1], 30);
    EXPECT_EQ(texel(64 + 100, 64 + 30)[2], 7);
    EXPECT_EQ(texel(64 + 249, 64)[0], 249);
    EXPECT_EQ(texel(0, 64 + 30)[0], 0);
    EXPECT_EQ(texel(0, 64 + 30)[1], 30);
    EXPECT_EQ(texel(511, 64 + 30)[0], 250);
    EXPECT_EQ(texel(64 + 30, 0)[1], 0);
    EXPECT_EQ(texel(64 + 30, 511)[1], 256 & 0xFF);
    EXPECT_EQ(texel(64 + 30, 64 + 255)[1], 255);
}

TEST_F(TerrainLoad, NormalMapWithDynamicLighting)
{
    int N = grid_of(7);
    track_folder f;
    f.header = "7 1 0 100\n";
    // A slope rising along x: one foot of height per foot.
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++)
            f.samples.push_back(uint16_t(i * 65535 / 100 > 65535 ? 65535 : i * 65535 / 100));
    f.shadows = pgm(N, N, 255);
    terrain_normal_maps = 1;
    lighting.dynamic_lighting = 1;
    loaded l;
    load(&l, f, 2);
    ASSERT_EQ(l.result, 1);
    ASSERT_EQ(l->normal_mapping, 1);
    ASSERT_NE(l->normal_map, nullptr);
    const uint8_t* p = &l->normal_map[(size_t(50) * size_t(N) + 50) * 3];
    // Normal (-1, 1, 0) / sqrt 2: x byte 128 - 89, light 255, z byte 128.
    EXPECT_EQ(p[0], 128 - 89);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 128);
    EXPECT_NE(l->window_normal_textures[0][0][0], 0u);
    EXPECT_NE(l->block_spec_textures, nullptr);

    // Software rendering never maps normals.
    loaded software;
    dir = test_support::temp_dir() + "/track";
    load(&software, f, 1);
    ASSERT_EQ(software.result, 1);
    EXPECT_EQ(software->normal_mapping, 0);
    EXPECT_EQ(software->normal_map, nullptr);
    terrain_normal_maps = 0;
    lighting.dynamic_lighting = 0;
}

// The method is chosen right after the height field, before the shading is
// read: its message comes before the shading's failure, and the failed load
// deletes the framebuffer object it made.
TEST_F(TerrainLoad, MethodChosenBeforeTheShadingIsRead)
{
    track_folder f;
    write_track(dir, f);
    remove((dir + "/shadingx2.ppm").c_str());
    loaded l;
    l.result = terrain_load(l.t, dir.c_str(), 3, &terrain_render_steps);
    EXPECT_EQ(l.result, 0);
    EXPECT_STREQ(message_ring_line(2), "Terrain texture rendering with framebuffer objects");
    EXPECT_EQ(std::string(message_ring_line(1)), "Can't open '" + dir + "/shading.ppm'");
    track_test::expect_terrain_empty(l.t);
}

// Each texture line of tileinfo loads its picture as it is read, and each
// roost line its particle pictures: a picture replaced within a type and the
// picture of a last type that addtile never stored are loaded too, in the
// order of the lines, so the texture names come out in that order.
TEST_F(TerrainLoad, TilePicturesLoadAsTheirLinesAreRead)
{
    std::string data = data_folder();
    for (const char* name : {"t1.ppm", "t2.ppm", "roost.png", "dust.ppm", "t3.ppm", "t4.ppm"})
        test_support::write_file(data + "/" + name, ppm(4, 4, 60));
    track_folder f;
    f.tileinfo = "texture @t1.ppm\n"
                 "texture @t2.ppm\n"
                 "roost texture=@dust.ppm\n"
                 "addtile\n"
                 "texture @t3.ppm\n"
                 "addtile\n"
                 "texture @t4.ppm\n";
    f.tilemap = std::string(size_t(1) << 14, char(0));
    loaded l;
    load(&l, f, 2);
    ASSERT_EQ(l.result, 1);
    ASSERT_EQ(l->render_method, 2);
    ASSERT_EQ(l->tile_count, 2);
    // The cache hands back the names it gave during the load; a picture the
    // load never asked for would get a new, larger name here.
    const char* order[] = {"@t1.ppm", "@t2.ppm", "@roost.png", "@dust.ppm", "@t3.ppm", "@t4.ppm"};
    std::vector<texture_id> ids;
    for (const char* name : order) {
        ids.push_back(texture_load(name));
        ASSERT_NE(ids.back(), 0u) << name;
    }
    for (size_t k = 1; k < ids.size(); k++)
        EXPECT_LT(ids[k - 1], ids[k]) << order[k - 1] << " before " << order[k];
    EXPECT_EQ(l->tile_textures[0], ids[1]);
    EXPECT_EQ(l->tile_roost[0][0].texture, ids[3]);
    EXPECT_EQ(l->tile_textures[1], ids[4]);
    EXPECT_EQ(l->tile_textures[2], 0u);
}

} // namespace

namespace {

// With the GPU methods tile and roost pictures are textures: names from the
// tileinfo that leave the data folders, and a FIFO inside them, give none.
TEST_F(TerrainLoad, TileTexturesOpenOnlyDataFiles)
{
    std::string data = data_folder();
    std::string outside = test_support::temp_dir();
    test_support::write_file(outside + "/pic.ppm", ppm(4, 4, 77));
    test_support::write_file(data + "/good.ppm", ppm(4, 4, 99));
    ASSERT_EQ(mkfifo((data + "/pipe.ppm").c_str(), 0600), 0);
    std::string up = "../" + std::filesystem::path(outside).filename().string();
    const std::string bad[] = {outside + "/pic.ppm", "@" + up + "/pic.ppm", up + "/pic.ppm", "/etc/hostname"};
    track_folder f;
    for (const std::string& name : bad)
        f.tileinfo += "texture " + name + "\nroost texture=" + name + "\naddtile\n";
    f.tileinfo += "texture @pipe.ppm\nroost texture=@pipe.ppm\naddtile\ntexture @good.ppm\nroost texture=@good.ppm\naddtile\n";
    f.tilemap = std::string(size_t(1) << 14, char(0));
    loaded l;
    int head = message_ring.head;
    alarm(30); // a blocked open ends the test process instead of hanging the run
    load(&l, f, 2);
    alarm(0);
    ASSERT_EQ(l.result, 1);
    int types = int(std::size(bad)) + 2;
    ASSERT_EQ(l->tile_count, types);
    for (int k = 0; k + 1 < types; k++) {
        EXPECT_EQ(l->tile_textures[k], 0u) << k;
        EXPECT_EQ(l->tile_roost[k][0].texture, 0u) << k;
    }
    EXPECT_NE(l->tile_textures[types - 1], 0u);
    EXPECT_EQ(l->tile_roost[types - 1][0].texture, l->tile_textures[types - 1]);
    int warnings = 0;
    for (int k = 1; k <= message_ring.head - head; k++)
        warnings += std::string(message_ring_line(k)).find("not a data file name") != std::string::npos;
    EXPECT_EQ(warnings, 2 * int(std::size(bad)));
}

} // namespace
