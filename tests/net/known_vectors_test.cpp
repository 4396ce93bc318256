// Fixed vectors worked out apart from the game's code: the password proof
// and the track digest, checked against values computed by another route,
// so that a misreading the game and its tests might share shows.

#include "net/net.h"

#include "files/files.h"
#include "game/game.h"
#include "support/check_digest.h"
#include "support/gl_context.h"
#include "support/online_game.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string hex4(const uint8_t* p)
{
    char text[9];
    snprintf(text, sizeof text, "%02x%02x%02x%02x", p[0], p[1], p[2], p[3]);
    return text;
}

// The tests' own digest against digests computed once with Python's hashlib
// (OpenSSL's RIPEMD-160): hashlib.new('ripemd160', m).hexdigest().
TEST(KnownVectors, TheTestsOwnDigestMatchesAnotherImplementation)
{
    std::string bytes256;
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 256; i++)
            bytes256 += char(i);
    struct row {
        std::string message, hex;
    } rows[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {std::string(1000, 'a'), "aa69deee9a8922e92f8105e007f76110f381e9cf"},
        {bytes256, "0f1cac3e40e9cec107e875816e711ade87911b63"},
    };
    for (const row& r : rows)
        EXPECT_EQ(check_digest::hex(check_digest::ripemd160(r.message)), r.hex) << r.message.size() << " bytes";
}

// The proof: the digest of the password's bytes followed by the connection
// id's four little-endian bytes; its bytes 3, 2, 1, 0 in that order. The
// expected values were computed with Python:
//   d = hashlib.new('ripemd160', pw + struct.pack('<I', id)).digest(); d[3::-1].hex()
// ("secret", 0x01020304): digest f48b208a c6e2...; ("Rabbit Hill 2",
// 0xdeadbeef): digest be5c3d32 9fce...
TEST(KnownVectors, PasswordProofs)
{
    struct row {
        const char* password;
        uint32_t connection;
        const char* proof;
    } rows[] = {
        {"secret", 0x01020304u, "8a208bf4"},
        {"Rabbit Hill 2", 0xdeadbeefu, "323d5cbe"},
        {"secret", 0x01020305u, "753e0864"},
    };
    for (const row& r : rows) {
        uint8_t game[4];
        password_proof(r.password, r.connection, game);
        EXPECT_EQ(hex4(game), r.proof) << r.password;
        auto own = check_digest::password_proof(r.password, r.connection);
        EXPECT_EQ(hex4(own.data()), r.proof) << r.password;
    }
    uint8_t none[4] = {1, 1, 1, 1};
    password_proof(nullptr, 0x01020304u, none);
    EXPECT_EQ(hex4(none), "00000000");
}

// A tiny track folder: its digest is that of the stored bytes of terrain.hf,
// terrain.png, texturelist, tilemap, tileinfo, timing_gates and statues in
// that order (files missing add nothing); lighting, billboards, cameras and
// the pictures are not covered.
class TrackDigest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = track_test::data_folder();
        ASSERT_TRUE(render_test::gl_context_open());
        folder = root + "/vectortrack";
        track_test::track_folder f;
        f.tileinfo = "texture @none-a.png\naddtile\ntexture @none-b.png\naddtile\n";
        track_test::write_track(folder, f);
        test_support::write_file(folder + "/timing_gates",
            "startinggate:\n[ 120 1 150 ] 0\n[ 124 1 150 ] 0\n"
            "checkpoints:\n"
            "20 [ 100 0 50 ] [ 1 0 0 ]\n"
            "20 [ 200 0 150 ] [ 0 0 1 ]\n"
            "firstlap:\n0 1 0\nnormallap:\n1 0\n");
        test_support::write_file(folder + "/lighting", "ambient 0.3 0.3 0.3\n");
        saved = the_terrain;
        t = track_test::new_terrain();
        the_terrain = t;
        editor_enabled = 0;
        setting_terrain_rendering_method.current = 0;
        track_name = "vectortrack";
    }
    void TearDown() override
    {
        the_terrain = saved;
        track_test::delete_terrain(t);
        track_name = nullptr;
    }
    std::string digest_loaded()
    {
        EXPECT_EQ(load_track(), 1) << [] {
            std::string all;
            for (const std::string& l : track_test::console_lines(10))
                all += l + "\n";
            return all;
        }();
        std::string hex = check_digest::hex(*reinterpret_cast<const check_digest::digest*>(track_digest));
        free_track();
        track_name = "vectortrack";
        return hex;
    }
    std::string file(const char* name)
    {
        std::string path = folder + "/" + name;
        return test_support::file_exists(path) ? test_support::read_file(path) : std::string();
    }
    // The digest the rule gives, by the tests' own implementation.
    std::string by_the_rule()
    {
        return check_digest::hex(check_digest::ripemd160(file("terrain.hf") + file("terrain.png") +
                                                         file("texturelist") + file("tilemap") + file("tileinfo") +
                                                         file("timing_gates") + file("statues")));
    }
    std::string root, folder;
    terrain* saved = nullptr;
    terrain* t = nullptr;
};

TEST_F(TrackDigest, OfATinyFolderByTheRule)
{
    // The folder's bytes are the test's own. Their digest was computed once
    // with Python, building the same bytes from scratch rather than reading
    // them back: hf = b"7 2 0 10\n:" + bytes(2 * 257 * 257) (the 257 x 257
    // zero samples), tilemap = bytes([1]) * (128 * 128), tileinfo and
    // timing_gates as written above, then
    //   hashlib.new('ripemd160', hf + tilemap + tileinfo + timing_gates).hexdigest()
    // (with tileinfo before tilemap it would be f273ca1f...).
    const std::string fixed = "15da67673a6f8a831608880a560a6c9d6821268f";
    EXPECT_EQ(by_the_rule(), fixed);
    EXPECT_EQ(digest_loaded(), fixed);

    // Files outside the digest change nothing; each covered file counts.
    test_support::write_file(folder + "/lighting", "ambient 0.6 0.6 0.6\n");
    test_support::write_file(folder + "/billboards", "");
    EXPECT_EQ(digest_loaded(), fixed);
    test_support::write_file(folder + "/statues", "\n");
    EXPECT_EQ(digest_loaded(), by_the_rule());
    EXPECT_NE(by_the_rule(), fixed);
    test_support::write_file(folder + "/texturelist", "");
    test_support::write_file(folder + "/tileinfo", file("tileinfo") + "\n");
    EXPECT_EQ(digest_loaded(), by_the_rule());
}

} // namespace
