/*
 * Checks how pictures are loaded by name into two caches, GL textures known by id and RGBA images
 * held in memory. Each test writes small solid-colour files, loads them through texture_load or
 * image_load, and judges the result by the texels read back, by the name the cache gives for an id
 * or pointer, and by the message ring. A name is cached on its first load, so a test that needs a
 * fresh load uses a new name. texture_detail, texture_compression, texture_generation and
 * debug_level are globals that outlive a test, and the fixture sets only texture_compression.
 */
#include "data_fixture.h"
#include "support/gl_context.h"
#include "v7_encode.h"

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "support/test_support.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using render_test::data_root;
using render_test::write_data;

// A solid-colour RGB PNG in the data folder.
void solid_png(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b,
    const std::vector<render_test::png_text_chunk>& texts = {})
{
    // Rows are packed without padding, 3 bytes a pixel: 4 x 4 gives 48 bytes. Casting w first
    // makes the whole product size_t instead of int.
    std::vector<uint8_t> rows(size_t(w) * h * 3);
    for (size_t i = 0; i < rows.size(); i += 3) {
        rows[i] = r;
        rows[i + 1] = g;
        rows[i + 2] = b;
    }
    render_test::write_png(data_root() + "/" + name, w, h, PNG_COLOR_TYPE_RGB, 8, rows, texts);
}

// A solid-colour V7 picture as file text (for ANIM1 frames or whole files).
std::string solid_v7(int w, int h, uint8_t r)
{
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        // Only red varies, with green and blue 0 and alpha opaque, so the first byte of a picture
        // is enough to tell one from another.
        p[i] = r;
        p[i + 1] = 0;
        p[i + 2] = 0;
        p[i + 3] = 255;
    }
    // The last argument is the number of channels; the V6 file in EveryReaderByFirstToken is made
    // by the same helper with 3.
    return render_test::delta_file(p, w, h, 4);
}

// Reads the base level back as RGBA whatever format GL stores it in: a texture without alpha reads
// as 255 there, and a compressed one is unpacked. It needs a current GL context and leaves no 2D
// texture bound.
std::vector<uint8_t> level0_rgba(texture_id id)
{
    glBindTexture(GL_TEXTURE_2D, id);
    GLint w = 0, h = 0;
    // The size is asked of GL, not passed in, so the buffer fits even when the loader dropped
    // levels.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> p(size_t(w) * h * 4);
    // Rows are written without padding, which is what the w * h * 4 buffer has room for.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return p;
}

bool message_seen(const std::string& text, int lines = 20)
{
    for (int k = 1; k <= lines; k++)
        if (text == message_ring_line(k))
            return true;
    return false;
}

// Gives each test a data folder, a GL context and the white placeholder. A fatal failure in SetUp
// makes gtest skip the test body, so no GL call runs without a context.
class TextureCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_root();
        ASSERT_TRUE(render_test::gl_context_open());
        // CompressionFollowsTheFileAndTheSetting leaves this at 2. Compressed textures would upset
        // the exact colours and byte counts that other tests compare.
        texture_compression = 0;
        // Link loops and failed links end at this picture, so it has to be there before any such
        // link is loaded.
        solid_png("colors/white.png", 4, 4, 255, 255, 255);
    }
};

// The leading '!' asks for full detail but is not part of the cache key: both spellings give one
// id, and the stored name has no '!'.
TEST_F(TextureCache, OneIdPerName)
{
    solid_png("a.png", 8, 8, 10, 20, 30);
    texture_id id = texture_load("@a.png");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(texture_load("@a.png"), id);
    EXPECT_EQ(texture_load("!@a.png"), id);
    EXPECT_STREQ(texture_name(id), "@a.png");
    EXPECT_EQ(texture_name(id + 1000), nullptr);
    EXPECT_EQ(level0_rgba(id)[0], 10);
}

// With texture_detail at 1 a plain load of a 256 x 256 picture drops one level and gives 128,
// while '!' keeps 256. The detail is settled by the first load, so the later plain request for
// big.png still gets the 256 texture.
TEST_F(TextureCache, FullDetailKeepsTheFirstLoadsDetail)
{
    texture_detail = 1;
    solid_png("big.png", 256, 256, 1, 2, 3);
    texture_id id = texture_load("!@big.png");
    EXPECT_EQ(texture_load("@big.png"), id);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 256);
    // A second file is needed to see the reduced size, as big.png is already cached at 256.
    solid_png("big2.png", 256, 256, 1, 2, 3);
    glBindTexture(GL_TEXTURE_2D, texture_load("@big2.png"));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 128);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The lookup falls back to a comparison that ignores case, returning the cached id with a warning
// instead of making a second texture.
TEST_F(TextureCache, CaseMismatchFindsTheCachedTexture)
{
    solid_png("Mixed.png", 4, 4, 1, 1, 1);
    texture_id id = texture_load("@Mixed.png");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(texture_load("@mixed.PNG"), id);
    EXPECT_STREQ(message_ring_line(1), "Warning: case mismatch on '@mixed.PNG'");
}

TEST_F(TextureCache, RepeatWordsInTheName)
{
    struct wrap_case {
        const char* name;
        GLint s, t;
    };
    // "hrepeat" and "vrepeat" both contain "repeat", yet each must set one axis only: S for the
    // first, T for the second. A bare search for "repeat" would wrongly wrap both.
    const wrap_case cases[] = {
        {"@fence-hrepeat.png", GL_REPEAT, GL_CLAMP_TO_EDGE},
        {"@pole-vrepeat.png", GL_CLAMP_TO_EDGE, GL_REPEAT},
        {"@grass-repeat.png", GL_REPEAT, GL_REPEAT},
        {"@plain.png", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
    };
    for (const auto& c : cases) {
        // The + 1 skips the '@', which belongs to the load name and not to the file name on disk.
        solid_png(c.name + 1, 4, 4, 9, 9, 9);
        texture_id id = texture_load(c.name);
        ASSERT_NE(id, 0u) << c.name;
        glBindTexture(GL_TEXTURE_2D, id);
        GLint s = 0, t = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
        EXPECT_EQ(s, c.s) << c.name;
        EXPECT_EQ(t, c.t) << c.name;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Each format yields a texture, and texture_info is null for these three because they carry no PNG
// text. A .png name does not help a file whose content is not a picture: junk.png gives 0, just as
// an absent file does.
TEST_F(TextureCache, EveryReaderByFirstToken)
{
    write_data("p.v7", solid_v7(4, 4, 200));
    std::vector<uint8_t> rgb(4 * 4 * 3, 50);
    write_data("p.v6", render_test::delta_file(rgb, 4, 4, 3));
    write_data("p.ppm", "P3 1 1 255 7 8 9\n");
    for (const char* name : {"@p.v7", "@p.v6", "@p.ppm"}) {
        texture_id id = texture_load(name);
        ASSERT_NE(id, 0u) << name;
        EXPECT_EQ(texture_info(id), nullptr);
    }
    EXPECT_EQ(level0_rgba(texture_load("@p.v7"))[0], 200);
    EXPECT_EQ(level0_rgba(texture_load("@p.v6"))[0], 50);
    // Blue is checked here: the file's single pixel is 7 8 9, so index 2 must be 9.
    EXPECT_EQ(level0_rgba(texture_load("@p.ppm"))[2], 9);

    write_data("junk.png", "NOTHING here");
    EXPECT_EQ(texture_load("@junk.png"), 0u);
    EXPECT_EQ(texture_load("@absent.png"), 0u);
}

// The PNG's Comment text comes back unchanged from texture_info. The width of 6 is not a power of
// two, which brings a warning but does not stop the load.
TEST_F(TextureCache, PngInfoAndOddSizeWarning)
{
    solid_png("odd.png", 6, 4, 1, 2, 3, {{"Comment", "[numberforeground:0,0,1]", false}});
    texture_id id = texture_load("@odd.png");
    ASSERT_NE(id, 0u);
    EXPECT_STREQ(texture_info(id), "[numberforeground:0,0,1]");
    EXPECT_STREQ(message_ring_line(1), "Warning: Non power of 2 texture '@odd.png'");
}

// Setting 0 leaves even a [compress] file uncompressed, 1 compresses only files that carry the
// mark, and 2 compresses a file without it too. Each step loads a new name, because a cached
// texture would keep the format of its first load.
TEST_F(TextureCache, CompressionFollowsTheFileAndTheSetting)
{
    solid_png("c1.png", 64, 64, 100, 50, 25, {{"Comment", "[compress]", false}});
    solid_png("c2.png", 64, 64, 100, 50, 25, {{"Comment", "[compress]", false}});
    solid_png("c3.png", 64, 64, 100, 50, 25);
    auto compressed = [](texture_id id) {
        glBindTexture(GL_TEXTURE_2D, id);
        GLint yes = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &yes);
        glBindTexture(GL_TEXTURE_2D, 0);
        return yes;
    };
    texture_compression = 0;
    EXPECT_EQ(compressed(texture_load("@c1.png")), 0);
    texture_compression = 1;
    uint32_t before = texture_memory_used;
    texture_id id = texture_load("@c2.png");
    EXPECT_EQ(compressed(id), 1);
    // The counter must grow by what the compressed texture takes, so the difference has to be
    // below the size of the plain RGB chain.
    EXPECT_LT(texture_memory_used - before, mip_chain_bytes(64, 64, 3));
    EXPECT_EQ(compressed(texture_load("@c3.png")), 0);
    texture_compression = 2;
    solid_png("c4.png", 64, 64, 100, 50, 25);
    EXPECT_EQ(compressed(texture_load("@c4.png")), 1);
}

// Extra blanks after LINK and trailing blanks and newlines are not part of the target name. The
// alias gives the target's own id, so texture_name reports the target and not the link.
TEST_F(TextureCache, LinkLoadsItsTargetOnce)
{
    solid_png("real.png", 4, 4, 7, 7, 7);
    write_data("alias.png", "LINK   @real.png  \n\n");
    texture_id target = texture_load("@real.png");
    EXPECT_EQ(texture_load("@alias.png"), target);
    EXPECT_EQ(texture_load("@alias.png"), target);
    EXPECT_STREQ(texture_name(target), "@real.png");
}

// The two files point at each other. The load still succeeds, with the placeholder's id, and both
// names then share it.
TEST_F(TextureCache, LinkLoopsEndAtWhite)
{
    write_data("one.png", "LINK @two.png");
    write_data("two.png", "LINK @one.png");
    texture_id id = texture_load("@one.png");
    ASSERT_NE(id, 0u);
    EXPECT_STREQ(texture_name(id), "@colors/white.png");
    EXPECT_EQ(texture_load("@two.png"), id);
    EXPECT_EQ(level0_rgba(id)[0], 255);
}

// A failed link behaves differently on its first and later loads: the first returns 0, and after
// that the name is an alias for the white picture. This holds for a target that is refused and for
// one that is well formed but missing.
TEST_F(TextureCache, LinkTargetsMustStayInTheData)
{
    solid_png("ok.png", 4, 4, 1, 1, 1);
    write_data("up.png", "LINK @../ok.png");
    write_data("abs.png", "LINK /etc/ok.png");
    write_data("gone.png", "LINK @nowhere.png");
    EXPECT_EQ(texture_load("@up.png"), 0u);
    EXPECT_STREQ(message_ring_line(1), "Warning: bad LINK target in '@up.png'");
    EXPECT_EQ(texture_load("@abs.png"), 0u);
    EXPECT_EQ(texture_load("@gone.png"), 0u);
    // The placeholder stands for a failed link from now on.
    EXPECT_STREQ(texture_name(texture_load("@gone.png")), "@colors/white.png");
}

// The alias a LINK file leaves serves both caches, whichever met the file
// first: a track picture that is a link shows on either ground path.
TEST_F(TextureCache, LinksServeTexturesAndImagesAlike)
{
    struct order_case {
        const char* link;
        const char* target;
        bool image_first;
    };
    const order_case cases[] = {
        {"ta.png", "treal.png", false},
        {"ia.png", "ireal.png", true},
    };
    // Each case has its own link and target files, so the second case cannot be served by an alias
    // the first one left.
    for (const auto& c : cases) {
        solid_png(c.target, 4, 4, 70, 80, 90);
        write_data(c.link, std::string("LINK @") + c.target + "\n");
        std::string link = std::string("@") + c.link, target = std::string("@") + c.target;
        uint8_t* pixels = nullptr;
        int w = 0, h = 0;
        texture_id id = 0;
        // Whichever call comes first reads the LINK file; the second one meets the alias already
        // made and must reach the same target.
        if (c.image_first) {
            ASSERT_EQ(image_load(link.c_str(), &pixels, &w, &h), 1) << c.link;
            id = texture_load(link.c_str());
        } else {
            id = texture_load(link.c_str());
            ASSERT_EQ(image_load(link.c_str(), &pixels, &w, &h), 1) << c.link;
        }
        ASSERT_NE(id, 0u) << c.link;
        EXPECT_EQ(w, 4);
        EXPECT_EQ(pixels[0], 70) << c.link;
        EXPECT_EQ(pixels[3], 255) << c.link;
        EXPECT_EQ(level0_rgba(id)[1], 80) << c.link;
        // Both entries are the target's own, found again by its name.
        EXPECT_STREQ(texture_name(id), target.c_str());
        EXPECT_STREQ(image_name(pixels), target.c_str());
        EXPECT_EQ(texture_load(target.c_str()), id);
        uint8_t* again = nullptr;
        ASSERT_EQ(image_load(target.c_str(), &again, &w, &h), 1);
        // The same pointer, not an equal copy: image_load hands out the cached buffer itself.
        EXPECT_EQ(again, pixels);
    }
}

// A loop counts as a success from the first call, returning 1 with the white image, unlike a
// missing target, whose first load returns 0.
TEST_F(TextureCache, ImageLinkLoopsEndAtWhite)
{
    write_data("one.png", "LINK @two.png");
    write_data("two.png", "LINK @one.png");
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(image_load("@one.png", &pixels, &w, &h), 1);
    EXPECT_STREQ(image_name(pixels), "@colors/white.png");
    EXPECT_EQ(pixels[0], 255);
    uint8_t* two = nullptr;
    ASSERT_EQ(image_load("@two.png", &two, &w, &h), 1);
    EXPECT_EQ(two, pixels);
}

// Names read from a LINK or ANIM1 file that leave the data folders are
// refused with a warning and count as missing files, for both caches.
TEST_F(TextureCache, NamesFromFilesMustStayInTheData)
{
    solid_png("f0.png", 4, 4, 30, 0, 0);
    struct name_case {
        const char* file;
        std::string text;
        bool image; // loaded with image_load, else texture_load
        const char* warning;
    };
    // The names leave the data folder in three ways: by "..", by an absolute path after '@', and
    // by a path with no '@' at all. "@a/../../f0.png" shows that depth must be counted: one step
    // down and two up ends one level above the root.
    const name_case cases[] = {
        {"up.png", "LINK @../f0.png", true, "Warning: bad LINK target in '@up.png'"},
        {"root.png", "LINK @/etc/passwd", true, "Warning: bad LINK target in '@root.png'"},
        {"bare.png", "LINK /etc/passwd", true, "Warning: bad LINK target in '@bare.png'"},
        {"deep.png", "LINK @a/../../f0.png", false, "Warning: bad LINK target in '@deep.png'"},
        {"up.seq", "ANIM1 1 1 4 1\n0\nPNG @../f0.png\n", false, "Warning: bad frame name in '@up.seq'"},
        {"root.seq", "ANIM1 1 1 4 1\n0\nPNG @/etc/passwd\n", false, "Warning: bad frame name in '@root.seq'"},
        {"bare.seq", "ANIM1 1 1 4 1\n0\nPNG /etc/passwd\n", false, "Warning: bad frame name in '@bare.seq'"},
    };
    for (const auto& c : cases) {
        write_data(c.file, c.text);
        std::string name = std::string("@") + c.file;
        uint8_t* pixels = nullptr;
        int w = 0, h = 0;
        if (c.image)
            EXPECT_EQ(image_load(name.c_str(), &pixels, &w, &h), 0) << c.file;
        else
            EXPECT_EQ(texture_load(name.c_str()), 0u) << c.file;
        EXPECT_TRUE(message_seen(c.warning)) << c.file << ": " << message_ring_line(1);
    }
    // As for a missing target, the refused link stands for the placeholder.
    write_data("lost.png", "LINK @nowhere.png");
    uint8_t* lost = nullptr;
    int w = 0, h = 0;
    // The first load reports the missing target with 0; the loop below then gets 1 and the white
    // image for the same name.
    EXPECT_EQ(image_load("@lost.png", &lost, &w, &h), 0);
    for (const char* name : {"@up.png", "@lost.png"}) {
        uint8_t* pixels = nullptr;
        ASSERT_EQ(image_load(name, &pixels, &w, &h), 1) << name;
        EXPECT_STREQ(image_name(pixels), "@colors/white.png") << name;
    }
}

// Every picture kind stored gzipped reads through both caches: the stream
// is sniffed and read once, whatever its stored form.
TEST_F(TextureCache, GzipStoredPicturesLoadThroughBothCaches)
{
    std::string root = data_root();
    solid_png("zp.png", 4, 4, 11, 22, 33);
    write_data("zp.png.gz", render_test::gzip_bytes(test_support::read_file(root + "/zp.png")));
    // With the plain file gone only zp.png.gz is left, so a load of "@zp.png" has to find and
    // unpack the gzipped form.
    std::filesystem::remove(root + "/zp.png");
    write_data("zv.v7.gz", render_test::gzip_bytes(solid_v7(4, 4, 44)));
    write_data("zt.ppm.gz", render_test::gzip_bytes("P3 1 1 255 55 0 0\n"));
    struct gz_case {
        const char* name;
        uint8_t red;
    };
    // Each file has its own red value, so a picture served under the wrong name would show.
    for (const gz_case& c : {gz_case{"@zp.png", 11}, gz_case{"@zv.v7", 44}, gz_case{"@zt.ppm", 55}}) {
        texture_id id = texture_load(c.name);
        ASSERT_NE(id, 0u) << c.name;
        EXPECT_EQ(level0_rgba(id)[0], c.red) << c.name;
        uint8_t* pixels = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(image_load(c.name, &pixels, &w, &h), 1) << c.name;
        EXPECT_EQ(pixels[0], c.red) << c.name;
    }
}

// Four frames of distinct red values; sequence 0 1 2 1.
std::string anim_file(int frame_time, int loop)
{
    // The header holds the number of sequence entries (4), the number of stored images (3), the
    // ticks per step and the loop flag. The sequence line then names images by index, and the
    // images follow with reds 10, 110 and 210.
    std::string file = "ANIM1\n4 3 " + std::to_string(frame_time) + " " + std::to_string(loop) + "\n0 1 2 1\n";
    for (int i = 0; i < 3; i++)
        file += solid_v7(4, 4, uint8_t(10 + i * 100));
    return file;
}

// The id stays the same while an animation runs; its texels are replaced, so reading level 0 tells
// which image is showing.
int shown_red(texture_id id)
{
    return level0_rgba(id)[0];
}

// The step is (tick - start) / 8, taken modulo the 4 sequence entries when looping, and the entry
// at that step picks the image. Tick 140 with start 100 gives 40 / 8 = 5, then 1, so image 1 with
// red 110.
TEST_F(TextureCache, AnimationFollowsTheRaceClock)
{
    write_data("flag.seq", anim_file(8, 1));
    texture_id id = texture_load("@flag.seq");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(shown_red(id), 10);
    // Runs from tick 0 until started: tick 8 is step 1, image 1.
    texture_anims_update(8);
    EXPECT_EQ(shown_red(id), 110);
    texture_anim_start(id, 100);
    texture_anims_update(140); // step 5 mod 4 = 1: image 1
    EXPECT_EQ(shown_red(id), 110);
    texture_anims_update(116); // step 2: image 2
    EXPECT_EQ(shown_red(id), 210);
    texture_anims_update(50); // before the start: step 0
    EXPECT_EQ(shown_red(id), 10);
    // After the stop the picture freezes: tick 116 showed red 210 while running, but now the 10
    // from the last update stays.
    texture_anim_stop(id);
    texture_anims_update(116);
    EXPECT_EQ(shown_red(id), 10);
    // Nothing is expected of a negative tick or an unknown id except that the calls return.
    texture_anims_update(-1);
    texture_anim_start(id + 999, 0); // no such animation: ignored
}

// Without looping, steps past the end are held at entry 3, which is image 1. Tick 124 is 24 / 8 =
// 3, exactly that entry; tick 100000 is step 12487, held at 3. Going back to 116 shows step 2
// again, so the held state comes from the clock and is not latched.
TEST_F(TextureCache, AnimationWithoutLoopHoldsTheLastEntry)
{
    write_data("once.seq", anim_file(8, 0));
    texture_id id = texture_load("@once.seq");
    ASSERT_NE(id, 0u);
    texture_anim_start(id, 100);
    texture_anims_update(124);
    EXPECT_EQ(shown_red(id), 110);
    texture_anims_update(116);
    EXPECT_EQ(shown_red(id), 210);
    texture_anims_update(100000);
    EXPECT_EQ(shown_red(id), 110);
}

TEST_F(TextureCache, AnimationFramesFromPngFiles)
{
    solid_png("f0.png", 4, 4, 30, 0, 0);
    solid_png("f1.png", 4, 4, 60, 0, 0);
    // Frames may be given as PNG names instead of inline pictures. At 4 ticks a step, tick 4
    // reaches entry 1 and f1.png.
    write_data("png.seq", "ANIM1 2 2 4 1\n0 1\nPNG @f0.png\nPNG @f1.png\n");
    texture_id id = texture_load("@png.seq");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(shown_red(id), 30);
    texture_anims_update(4);
    EXPECT_EQ(shown_red(id), 60);
}

// Each file breaks one rule and must yield id 0 with its own message. The header needs a positive
// step time, at least one sequence entry and a sane image count; sequence entries must lie in 0 to
// images - 1; and the promised frames must be present, readable and alike in size and depth.
TEST_F(TextureCache, BadAnimationsAreRejected)
{
    struct bad_case {
        const char* name;
        std::string text;
        const char* message;
    };
    // f0.png is 4 x 4 and big.png 8 x 8, which makes the size mismatch. Both are RGB, so f0.png
    // after a four-channel V7 frame makes the depth mismatch.
    solid_png("f0.png", 4, 4, 30, 0, 0);
    solid_png("big.png", 8, 8, 30, 0, 0);
    const bad_case cases[] = {
        {"zero.seq", "ANIM1 1 1 0 1\n0\n" + solid_v7(4, 4, 1), "Bad animation header in '@zero.seq'"},
        {"neg.seq", "ANIM1 1 1 -3 1\n0\n" + solid_v7(4, 4, 1), "Bad animation header in '@neg.seq'"},
        {"empty.seq", "ANIM1 0 1 4 1\n" + solid_v7(4, 4, 1), "Bad animation header in '@empty.seq'"},
        {"huge.seq", "ANIM1 1 100000000 4 1\n0\n", "Bad animation header in '@huge.seq'"},
        {"index.seq", "ANIM1 2 1 4 1\n0 1\n" + solid_v7(4, 4, 1), "Bad animation sequence in '@index.seq'"},
        {"negindex.seq", "ANIM1 1 1 4 1\n-1\n" + solid_v7(4, 4, 1), "Bad animation sequence in '@negindex.seq'"},
        {"few.seq", "ANIM1 2 2 4 1\n0 1\n" + solid_v7(4, 4, 1), "Can't read animation '@few.seq'"},
        {"size.seq", "ANIM1 2 2 4 1\n0 1\nPNG @f0.png\nPNG @big.png\n", "Width/height mismatch reading .seq"},
        {"depth.seq", "ANIM1 2 2 4 1\n0 1\n" + solid_v7(4, 4, 1) + "PNG @f0.png\n", "Depth mismatch reading .seq"},
        {"what.seq", "ANIM1 1 1 4 1\n0\nGIF x\n", "Error reading .seq frame 0"},
        {"eof.seq", "ANIM1 1 1 4 1\n0\nPNG", "EOF while reading .seq"},
        {"noread.seq", "ANIM1 1 1 4 1\n0\nPNG @absent.png\n", "Can't read @absent.png"},
        {"escape.seq", "ANIM1 1 1 4 1\n0\nPNG /etc/passwd\n", "Can't read /etc/passwd"},
    };
    for (const auto& c : cases) {
        write_data(c.name, c.text);
        std::string name = std::string("@") + c.name;
        EXPECT_EQ(texture_load(name.c_str()), 0u) << c.name;
        EXPECT_TRUE(message_seen(c.message)) << c.name << ": " << message_ring_line(1);
    }
}

// A load marks its entry with the current generation, and textures_delete_unused drops what the
// current one has not asked for. Here old.png, old.seq and the old.png image are loaded in
// generation 1 only and go; both.png is asked for again in 2 and stays.
TEST_F(TextureCache, StaleTexturesGoAtAGenerationChange)
{
    for (const char* n : {"start.png", "old.png", "both.png", "new.png"})
        solid_png(n, 8, 8, 1, 2, 3);
    write_data("old.seq", anim_file(8, 1));
    texture_id start = texture_load("@start.png"); // before the first track: kept for the run

    texture_generation = 1;
    texture_memory_used = 0;
    texture_id old_id = texture_load("@old.png");
    texture_id both = texture_load("@both.png");
    texture_id anim = texture_load("@old.seq");
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(image_load("@old.png", &pixels, &w, &h), 1);
    uint32_t both_bytes = uint32_t(mip_chain_bytes(8, 8, 3));

    // Each new generation starts counting memory from zero, so the first request for a cached
    // texture must add its bytes again and a repeat must not.
    texture_generation = 2;
    texture_memory_used = 0;
    EXPECT_EQ(texture_load("@both.png"), both);
    EXPECT_EQ(texture_memory_used, both_bytes); // its bytes count again
    EXPECT_EQ(texture_load("@both.png"), both);
    EXPECT_EQ(texture_memory_used, both_bytes); // but only once
    texture_id new_id = texture_load("@new.png");

    // The "deleting ..." messages looked for below are checked with debug output switched on.
    debug_level = 1;
    textures_delete_unused();
    EXPECT_EQ(texture_name(old_id), nullptr);
    EXPECT_FALSE(glIsTexture(old_id));
    EXPECT_EQ(texture_name(anim), nullptr);
    EXPECT_STREQ(texture_name(both), "@both.png");
    EXPECT_STREQ(texture_name(new_id), "@new.png");
    EXPECT_STREQ(texture_name(start), "@start.png");
    EXPECT_TRUE(glIsTexture(start));
    // The pointer serves only as a lookup key here; once its image is deleted the pixels must not
    // be read through it.
    EXPECT_EQ(image_name(pixels), nullptr);
    EXPECT_TRUE(message_seen("deleting tid " + std::to_string(old_id) + " (@old.png)"));
    EXPECT_TRUE(message_seen("deleting image @old.png"));
    EXPECT_TRUE(message_seen("deleting anim 0 for tid " + std::to_string(anim)));
    texture_anims_update(1000); // nothing left to animate
    // A deleted name loads afresh.
    EXPECT_NE(texture_load("@old.png"), 0u);
}

// Images follow texture_detail as textures do, 256 becoming 128 at detail 1, but are widened to
// RGBA: the file has no alpha, so byte 3 is filled with 255.
TEST_F(TextureCache, ImagesStayInMemoryAsRgba)
{
    texture_detail = 1;
    solid_png("decal.png", 256, 256, 40, 50, 60);
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(image_load("@decal.png", &pixels, &w, &h), 1);
    EXPECT_EQ(w, 128); // one level dropped
    EXPECT_EQ(h, 128);
    EXPECT_EQ(pixels[0], 40);
    EXPECT_EQ(pixels[3], 255);
    // The whole chain is RGBA: the last level too.
    const uint8_t* last = pixels + mip_chain_bytes(128, 128, 4) - 4;
    // `last` points at the final 4 bytes of the mip chain, so blue at offset 2 and alpha at 3 show
    // that the layout holds to the end.
    EXPECT_EQ(last[2], 60);
    EXPECT_EQ(last[3], 255);
    EXPECT_STREQ(image_name(pixels), "@decal.png");
    uint8_t* again = nullptr;
    ASSERT_EQ(image_load("@decal.png", &again, &w, &h), 1);
    EXPECT_EQ(again, pixels);
    uint8_t* full = nullptr;
    // '!' does not reload a cached image either: the reduced 128 x 128 one is returned.
    ASSERT_EQ(image_load("!@decal.png", &full, &w, &h), 1);
    EXPECT_EQ(full, pixels);
    write_data("v.v7", solid_v7(4, 4, 99));
    ASSERT_EQ(image_load("@v.v7", &full, &w, &h), 1);
    EXPECT_EQ(full[0], 99);
    EXPECT_EQ(image_load("@nothing.png", &full, &w, &h), 0);
}

// The prefix is matched against the file name, not the folder, so bikes/wheels-green.png counts.
// The label is what remains without prefix and extension. The _norm picture is left out, and a
// .png.scram file is listed under its .png name.
TEST_F(TextureCache, VariantListsOfferEachPicture)
{
    solid_png("wheels-red.png", 4, 4, 1, 1, 1);
    solid_png("wheels-red_norm.png", 4, 4, 1, 1, 1);
    write_data("wheels-blue.png.scram", "x");
    write_data("other-red.png", "x");
    write_data("bikes/wheels-green.png", "x");
    grow_array paths = {}, names = {};
    list_texture_variants(&paths, &names, "wheels-");
    std::vector<std::pair<std::string, std::string>> got;
    for (int i = 0; i < names.count; i++) {
        // The default entry has a null path, which std::string cannot be built from, so it is
        // swapped for a printable word.
        const char* p = *grow_array_at<const char*>(&paths, i);
        got.emplace_back(p ? p : "(null)", *grow_array_at<const char*>(&names, i));
    }
    // The default entry must come first and is kept out of the sort; the others may arrive in any
    // order.
    std::sort(got.begin() + 1, got.end());
    std::vector<std::pair<std::string, std::string>> expected = {{"(null)", "default"},
        {"@bikes/wheels-green.png", "green"}, {"@wheels-blue.png", "blue"}, {"@wheels-red.png", "red"}};
    EXPECT_EQ(got, expected);
    // A second call clears and refills.
    list_texture_variants(&paths, &names, "wheels-");
    EXPECT_EQ(names.count, 4);
    grow_array_free(&paths);
    grow_array_free(&names);
}

} // namespace

namespace {

// The caches can be emptied completely, LINK aliases included, so the same
// names can be loaded again with other contents (the fuzzing harnesses feed
// one name new bytes each run through data files held in memory).
TEST_F(TextureCache, ForgettingEverythingLoadsNamesAfresh)
{
    // These strings and `link` outlive memory_files_clear at the end of the test, so the bytes
    // stay valid whether the memory files copy them or point at them.
    std::string red = solid_v7(2, 2, 200), dark = solid_v7(2, 2, 10);
    ASSERT_EQ(memory_file_add("mem/target.v7", red.data(), red.size()), 1);
    const std::string link = "LINK @mem/target.v7";
    ASSERT_EQ(memory_file_add("mem/name", link.data(), link.size()), 1);
    texture_id start = texture_load("@start-forget.png"); // missing: 0
    texture_id linked = texture_load("@mem/name");
    ASSERT_NE(linked, 0u);
    EXPECT_EQ(level0_rgba(linked)[0], 200);
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(image_load("@mem/target.v7", &pixels, &w, &h), 1);

    // Both caches must be empty after this: the id has no name, its GL texture is gone, and the
    // image pointer is no longer known.
    texture_caches_forget();
    EXPECT_EQ(texture_name(linked), nullptr);
    EXPECT_FALSE(glIsTexture(linked));
    EXPECT_EQ(image_name(pixels), nullptr);

    // The name is no longer an alias: its new bytes are read.
    ASSERT_EQ(memory_file_add("mem/name", dark.data(), dark.size()), 1);
    texture_id again = texture_load("@mem/name");
    ASSERT_NE(again, 0u);
    // A surviving alias would still lead to mem/target.v7, whose red is 200; the name's own new
    // picture has red 10.
    EXPECT_STREQ(texture_name(again), "@mem/name");
    EXPECT_EQ(level0_rgba(again)[0], 10);
    EXPECT_EQ(start, 0u);
    // The memory files are not part of the caches, so they are removed separately to keep them
    // from later tests.
    memory_files_clear();
}

} // namespace
