/*
 * Checks the AES-256 block routines, then the enciphered-file writer and reader. Small helpers
 * make a plain text, write it enciphered to a temporary file and read it back in pieces, so most
 * reader tests compare what went in with what comes out. The stored form is a 64-byte header
 * followed by whole 16-byte blocks, and tests that cut, shift or alter files count their positions
 * from that. The data key can come from an environment variable that takes effect on later calls
 * in the same process, so the tests that set it also clear it before they end.
 */
#include "files/cipher_local.h"
#include "files/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes two digits at a time, so "0a1F" gives the bytes 10 and 31. An odd last digit is dropped,
// and std::stoi throws on a pair that does not start with a hexadecimal digit.
std::vector<uint8_t> from_hex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    // Written as i + 1 < size, not i < size - 1, because the unsigned subtraction would wrap round
    // for an empty string.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Writes the high half of a byte first, so 0xA5 becomes "a5". The digits are lower case because
// results are compared as text with lower-case constants.
std::string to_hex(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Starts 11, 48, 85 and goes through all 256 byte values before it repeats, as the step 37 is odd.
// A lost, doubled or misplaced block within that span therefore shows up in a comparison. Zero
// bytes occur too, so the text must be handled by length.
std::string plaintext_of(size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; i++)
        text += char((i * 37 + 11) & 0xFF);
    return text;
}

// A temporary file holding the enciphered form of `plain`.
std::string write_scram(const std::string& plain)
{
    std::string path = test_support::temp_dir() + "/data.scram";
    FILE* out = fopen(path.c_str(), "wb");
    EXPECT_TRUE(out);
    EXPECT_EQ(scram_write(out, plain.data(), plain.size()), 1);
    // Closed before the path is handed back, so that the buffered bytes are in the file when a
    // caller opens it.
    fclose(out);
    return path;
}

// Everything the reader delivers, reading `piece` bytes per call.
std::string read_all(const std::string& path, int piece, bool* opened = nullptr)
{
    FILE* in = fopen(path.c_str(), "rb");
    EXPECT_TRUE(in);
    // Reading starts at the position of `in`. A null result means the header was refused, and the
    // FILE still belongs to the caller.
    scram_reader* reader = scram_open(in);
    // A refused file and a file of length zero both give an empty string; only this flag tells
    // them apart.
    if (opened)
        *opened = reader != nullptr;
    std::string out;
    if (reader) {
        std::vector<char> buffer(static_cast<size_t>(piece));
        for (int n; (n = scram_read(reader, buffer.data(), piece)) > 0;) {
            EXPECT_LE(n, piece);
            out.append(buffer.data(), size_t(n));
        }
        scram_close(reader);
    }
    // Reached on both paths: after the reader is closed, or directly when none was made.
    fclose(in);
    return out;
}

bool opens(const std::string& path)
{
    bool opened = false;
    read_all(path, 64, &opened);
    return opened;
}

// ---------------------------------------------------------------------------
// AES-256
// ---------------------------------------------------------------------------

struct aes_vector {
    // All three are lower-case hexadecimal: 64 digits for the key, 32 for a block.
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 appendix C.3 and the four AES-256 blocks of the ECB examples of
// NIST SP 800-38A.
const aes_vector aes_vectors[] = {
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "6bc1bee22e409f96e93d7e117393172a",
     "f3eed1bdb5d2a03c064b5a7e3db181f8"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "ae2d8a571e03ac9c9eb76fac45af8e51",
     "591ccb10d410ed26dc5ba74a31362870"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "30c81c46a35ce411e5fbc1191a0a52ef",
     "b6ed21b99ca6f4f9f153e7b1beafed1d"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "f69f2445df4f9b17ad2b417be66c3710",
     "23304b7a39f9f3ff067d8d8f9e24ecc7"},
};

TEST(Aes256, StandardVectorsDecipherAndEncipher)
{
    for (const auto& v : aes_vectors) {
        aes_context ctx;
        // The vector from from_hex is gone after this statement, so the context must keep its own
        // copy of the key for the calls below.
        aes_key_setup(&ctx, from_hex(v.key).data());
        std::vector<uint8_t> block = from_hex(v.cipher);
        aes_decrypt_block(&ctx, block.data());
        EXPECT_EQ(to_hex(block.data(), 16), v.plain) << v.cipher;
        // A second block under the same context gives the same result: the
        // working key is rebuilt from the stored start key each time.
        block = from_hex(v.cipher);
        aes_decrypt_block(&ctx, block.data());
        EXPECT_EQ(to_hex(block.data(), 16), v.plain);

        // Enciphering follows two decipherings under the same context, so it also shows that
        // deciphering leaves intact what enciphering needs.
        block = from_hex(v.plain);
        aes_encrypt_block(&ctx, block.data());
        EXPECT_EQ(to_hex(block.data(), 16), v.cipher) << v.plain;
    }
}

TEST(Aes256, SetupKeepsKeyAndLastTwoRoundKeys)
{
    std::vector<uint8_t> key = from_hex(aes_vectors[0].key);
    aes_context ctx;
    aes_key_setup(&ctx, key.data());
    EXPECT_EQ(to_hex(ctx.key, 32), aes_vectors[0].key);
    // Round keys 13 and 14 of the appendix C.3 key schedule.
    EXPECT_EQ(to_hex(ctx.decrypt_key, 32), "4e5a6699a9f24fe07e572baacdf8cdea24fc79ccbf0979e9371ac23c6d68de36");
}

TEST(Aes256, WipeZeroesAllThreeKeys)
{
    aes_context ctx;
    aes_key_setup(&ctx, from_hex(aes_vectors[1].key).data());
    uint8_t block[16] = {1, 2, 3};
    // Deciphering puts key material into round_key. Without this step the check of that field
    // below would prove nothing about the wipe.
    aes_decrypt_block(&ctx, block);
    aes_key_wipe(&ctx);
    const uint8_t zeros[32] = {};
    EXPECT_EQ(memcmp(ctx.round_key, zeros, 32), 0);
    EXPECT_EQ(memcmp(ctx.key, zeros, 32), 0);
    EXPECT_EQ(memcmp(ctx.decrypt_key, zeros, 32), 0);
}

// ---------------------------------------------------------------------------
// The enciphered-file reader
// ---------------------------------------------------------------------------

TEST(ScramReader, RoundTripsEveryLengthNearBlockEdges)
{
    // The lengths lie on and beside multiples of 16. 4099 is also larger than the 4096-byte piece
    // used below, so it needs a second read.
    for (size_t length : {0u, 1u, 4u, 15u, 16u, 17u, 20u, 31u, 32u, 33u, 255u, 256u, 1000u, 4099u}) {
        std::string plain = plaintext_of(length);
        std::string path = write_scram(plain);
        // Header plus whole blocks: the padding is stored but never delivered.
        EXPECT_EQ(test_support::read_file(path).size(), 64 + (length + 15) / 16 * 16);
        EXPECT_EQ(read_all(path, 4096), plain) << length;
    }
}

TEST(ScramReader, LengthTwentyGivesTwentyThenNothing)
{
    std::string plain = plaintext_of(20);
    std::string path = write_scram(plain);
    FILE* in = fopen(path.c_str(), "rb");
    scram_reader* reader = scram_open(in);
    ASSERT_TRUE(reader);
    char buffer[32];
    // The file stores 32 data bytes here, yet 20 come out: the end is set by the length in the
    // header, not by the size of the file.
    EXPECT_EQ(scram_read(reader, buffer, 32), 20);
    EXPECT_EQ(std::string(buffer, 20), plain);
    EXPECT_EQ(scram_read(reader, buffer, 32), 0);
    EXPECT_EQ(scram_read(reader, buffer, 1), 0);
    scram_close(reader);
    fclose(in);
}

TEST(ScramReader, AnyPieceSizeGivesTheSameBytes)
{
    std::string plain = plaintext_of(1234);
    std::string path = write_scram(plain);
    // Pieces under 16 make the reader keep the rest of a deciphered block between calls, 17 and 31
    // end inside a block, and 5000 asks for more than there is.
    for (int piece : {1, 3, 15, 16, 17, 31, 32, 100, 5000})
        EXPECT_EQ(read_all(path, piece), plain) << "pieces of " << piece;

    // Alternating piecemeal and whole-block reads.
    FILE* in = fopen(path.c_str(), "rb");
    scram_reader* reader = scram_open(in);
    ASSERT_TRUE(reader);
    std::string out;
    // After the 5, the read of 40 takes the 11 bytes left of the first block, one whole block and
    // 13 bytes of the third. The seven sizes add up to 139, which is no multiple of 16, so the
    // next round starts at another place in a block.
    const int sizes[] = {5, 40, 1, 16, 11, 64, 2};
    char buffer[64];
    for (int i = 0;; i++) {
        int n = scram_read(reader, buffer, sizes[i % 7]);
        if (n <= 0)
            break;
        out.append(buffer, size_t(n));
    }
    EXPECT_EQ(out, plain);
    scram_close(reader);
    fclose(in);
}

TEST(ScramReader, FirstFourBytesOfEachBlockCarryTheOffset)
{
    uint8_t data_key[32], file_key[32], salt[16];
    // The result 1 means the built-in key, so this also asserts that no key setting is in force.
    ASSERT_EQ(scram_data_key(data_key), 1);
    // A chosen file key lets the test decipher the data blocks itself below, without going through
    // the reader.
    for (int i = 0; i < 32; i++)
        file_key[i] = uint8_t(200 - i);
    for (int i = 0; i < 16; i++)
        salt[i] = uint8_t(i * 9);
    // 300 blocks, so offsets reach past one byte (16 * 299 = 4784).
    std::string plain = plaintext_of(16 * 300);
    std::string path = test_support::temp_dir() + "/masked.scram";
    FILE* out = fopen(path.c_str(), "wb");
    ASSERT_EQ(scram_write_with_key(out, plain.data(), uint32_t(plain.size()), data_key, file_key, salt), 1);
    fclose(out);

    std::string file = test_support::read_file(path);
    ASSERT_EQ(file.size(), 64 + plain.size());
    std::string delivered = read_all(path, 1000);
    ASSERT_EQ(delivered, plain);

    aes_context ctx;
    // The data blocks are enciphered under the file key; the data key serves only the header.
    aes_key_setup(&ctx, file_key);
    for (size_t k = 0; k < 300; k++) {
        uint8_t block[16];
        memcpy(block, file.data() + 64 + 16 * k, 16);
        aes_decrypt_block(&ctx, block);
        // The offset counts plain bytes from the start of the data, without the header, and is
        // mixed in lowest byte first. Block 299 has offset 4784, or 0x12B0, so its first four
        // bytes are masked with B0, 12, 00, 00. Equal plain blocks at different offsets thus
        // encipher differently.
        uint32_t offset = uint32_t(16 * k);
        for (int b = 0; b < 4; b++)
            ASSERT_EQ(uint8_t(delivered[16 * k + size_t(b)]), uint8_t(block[b] ^ uint8_t(offset >> (8 * b))))
                << "block " << k << " byte " << b;
        for (int b = 4; b < 16; b++)
            ASSERT_EQ(uint8_t(delivered[16 * k + size_t(b)]), block[b]) << "block " << k << " byte " << b;
    }
}

TEST(ScramReader, FileCutMidBlockEndsAtLastWholeBlock)
{
    std::string plain = plaintext_of(100);
    std::string path = write_scram(plain);
    std::string file = test_support::read_file(path);
    for (int piece : {1, 7, 16, 200}) {
        // Keeps three whole blocks and 5 bytes of a fourth. The header still promises 100 bytes,
        // but only 3 * 16 = 48 can be delivered, whatever the piece size.
        test_support::write_file(path, file.substr(0, 64 + 3 * 16 + 5));
        EXPECT_EQ(read_all(path, piece), plain.substr(0, 48)) << "pieces of " << piece;
    }
}

TEST(ScramReader, CutBlockEndsTheStreamForGood)
{
    // The reader may sit inside an archive where other bytes follow; after a
    // short block it must not resume reading out of step.
    std::string plain = plaintext_of(64);
    std::string path = write_scram(plain);
    std::string file = test_support::read_file(path);
    // The file now has 89 bytes: header, one whole block and 9 bytes of the second.
    test_support::write_file(path, file.substr(0, 64 + 16 + 9));
    FILE* in = fopen(path.c_str(), "rb");
    scram_reader* reader = scram_open(in);
    ASSERT_TRUE(reader);
    char buffer[64];
    EXPECT_EQ(scram_read(reader, buffer, 64), 16);
    // More bytes appear in the file; the stream stays ended.
    FILE* append = fopen(path.c_str(), "ab");
    // Goes on from byte 64 + 25 = 89, exactly where the cut was, so the file is complete again.
    // Only the reader's own state can keep the stream ended.
    fwrite(file.data() + 64 + 25, 1, file.size() - 64 - 25, append);
    fclose(append);
    EXPECT_EQ(scram_read(reader, buffer, 64), 0);
    scram_close(reader);
    fclose(in);
}

TEST(ScramReader, ReadsFromTheMiddleOfAFileAndStopsAtItsLength)
{
    // As an archive member: other bytes before and after the enciphered data.
    std::string plain = plaintext_of(40);
    std::string enciphered = test_support::read_file(write_scram(plain));
    std::string path = test_support::temp_dir() + "/archive";
    test_support::write_file(path, std::string(123, 'x') + enciphered + std::string(77, 'y'));
    FILE* in = fopen(path.c_str(), "rb");
    fseek(in, 123, SEEK_SET);
    scram_reader* reader = scram_open(in);
    ASSERT_TRUE(reader);
    char buffer[200];
    // Asks for 200 bytes although the member holds 40. The 8 bytes of padding and the 77 foreign
    // bytes behind it must not be delivered.
    EXPECT_EQ(scram_read(reader, buffer, 200), 40);
    EXPECT_EQ(std::string(buffer, 40), plain);
    EXPECT_EQ(scram_read(reader, buffer, 200), 0);
    scram_close(reader);
    fclose(in);
}

TEST(ScramReader, ShortHeaderFailsWithMessage)
{
    // One byte short of a full header.
    std::string path = test_support::temp_dir() + "/short.scram";
    test_support::write_file(path, std::string(63, 'a'));
    FILE* in = fopen(path.c_str(), "rb");
    testing::internal::CaptureStderr();
    EXPECT_EQ(scram_open(in), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("fread error"), std::string::npos);
    fclose(in);
}

// Builds a header by hand under the built-in data key.
// The file key is all zeros; key_check 1 stands for its right check word.
std::string crafted_header(uint32_t check, uint32_t length, uint32_t guard, uint32_t key_check)
{
    const uint8_t file_key[32] = {};
    // Any other value goes into the header as it stands, which is how a caller gets a wrong check
    // word.
    if (key_check == 1)
        key_check = scram_key_check(file_key);
    uint8_t data_key[32];
    scram_data_key(data_key);
    aes_context ctx;
    aes_key_setup(&ctx, data_key);
    uint8_t header[64] = {};
    // The four words fill the first 16 bytes; the other 32 are the file key and stay zero.
    uint8_t plain[48] = {};
    uint32_t words[4] = {check, length, guard, key_check};
    // Words are stored lowest byte first, so a length of 5 becomes 05 00 00 00.
    for (int w = 0; w < 4; w++)
        for (int b = 0; b < 4; b++)
            plain[4 * w + b] = uint8_t(words[w] >> (8 * b));
    // Cipher block chaining: a plain block is mixed with the 16 header bytes before it, then
    // enciphered. The order matters, as the next round needs the enciphered bytes, not the mixed
    // ones. The first round starts from the zero bytes at the front.
    for (int b = 0; b < 3; b++) {
        for (int k = 0; k < 16; k++)
            header[16 + 16 * b + k] = plain[16 * b + k] ^ header[16 * b + k];
        aes_encrypt_block(&ctx, header + 16 + 16 * b);
    }
    // The length is given explicitly because the header contains zero bytes.
    return std::string(reinterpret_cast<char*>(header), 64);
}

TEST(ScramReader, ForeignAndDamagedHeadersAreRefused)
{
    // A refused crafted header has one thing wrong, so that each check is tested alone. The guard
    // is the length with all bits inverted; in the all-ones case a guard of 0 is the matching one,
    // so the length itself must be what is refused. The 64 zero bytes are the exception and simply
    // were never enciphered.
    std::string dir = test_support::temp_dir();
    struct {
        const char* what;
        std::string header;
        bool accepted;
    } cases[] = {
        {"well formed", crafted_header(scram_check_word, 5, 5 ^ 0xFFFFFFFFu, 1), true},
        {"zero bytes", std::string(64, '\0'), false},
        {"wrong check word", crafted_header(scram_check_word ^ 1, 5, 5 ^ 0xFFFFFFFFu, 1), false},
        {"length guard broken", crafted_header(scram_check_word, 5, 6 ^ 0xFFFFFFFFu, 1), false},
        {"key check wrong", crafted_header(scram_check_word, 5, 5 ^ 0xFFFFFFFFu, 2), false},
        {"length all ones", crafted_header(scram_check_word, 0xFFFFFFFFu, 0, 1), false},
    };
    for (const auto& c : cases) {
        std::string path = dir + "/case.scram";
        test_support::write_file(path, c.header + std::string(16, 'z'));
        EXPECT_EQ(opens(path), c.accepted) << c.what;
    }

    // A real file with one header byte changed.
    std::string good = test_support::read_file(write_scram(plaintext_of(50)));
    // The positions cover all four 16-byte parts of the header. A change in byte 0 reaches the
    // check word through the chaining and one in byte 15 the key check word; from byte 32 on the
    // file key is hit, which then no longer agrees with its check word.
    for (size_t at : {0u, 15u, 16u, 31u, 32u, 40u, 47u, 48u, 63u}) {
        std::string bad = good;
        bad[at] ^= 0x20;
        std::string path = dir + "/flipped.scram";
        test_support::write_file(path, bad);
        EXPECT_FALSE(opens(path)) << "byte " << at;
    }
}

TEST(ScramReader, WriterIsDeterministic)
{
    std::string plain = plaintext_of(333);
    // Equal input must give equal files, so nothing random may enter the salt or the file key.
    EXPECT_EQ(test_support::read_file(write_scram(plain)), test_support::read_file(write_scram(plain)));
    // 333 and 334 bytes both pad to 336, so the two files have the same size and differ in content
    // only.
    EXPECT_NE(test_support::read_file(write_scram(plain)), test_support::read_file(write_scram(plain + "!")));
}

TEST(ScramReader, DataKeyFromEnvironment)
{
    const char* key_text = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    setenv("BRAKMOOR_DATA_KEY", key_text, 1);
    uint8_t key[32];
    // 2 means the key came from the setting, 1 the built-in key, and 0 a malformed setting.
    // Upper-case and lower-case digits are both accepted.
    ASSERT_EQ(scram_data_key(key), 2);
    EXPECT_EQ(to_hex(key, 32), "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

    std::string plain = plaintext_of(70);
    std::string with_setting = write_scram(plain);
    EXPECT_EQ(read_all(with_setting, 10), plain);

    // Without the setting the built-in key cannot open it, and the reverse.
    unsetenv("BRAKMOOR_DATA_KEY");
    // The header does not decipher to the right check words under another key, so the file is
    // refused at opening and no garbled data is delivered.
    EXPECT_FALSE(opens(with_setting));
    std::string built_in = write_scram(plain);
    EXPECT_TRUE(opens(built_in));
    setenv("BRAKMOOR_DATA_KEY", key_text, 1);
    EXPECT_FALSE(opens(built_in));
    unsetenv("BRAKMOOR_DATA_KEY");
}

TEST(ScramReader, MalformedKeySettingIsRefusedByWriterAndNeverLogged)
{
    std::string log = test_support::temp_dir() + "/log.txt";
    setenv("TOVL_LOGFILE", log.c_str(), 1);
    std::string plain = plaintext_of(30);
    // Must be written before the loop, as the writer refuses to work while the setting is
    // malformed.
    std::string built_in = write_scram(plain);

    for (const char* bad : {"0011", "zz112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
                            "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00"}) {
        // The three settings are too short, of the right length with two wrong digits, and two
        // digits too long.
        setenv("BRAKMOOR_DATA_KEY", bad, 1);
        uint8_t key[32];
        EXPECT_EQ(scram_data_key(key), 0) << bad;
        FILE* out = tmpfile();
        EXPECT_EQ(scram_write(out, plain.data(), plain.size()), 0) << bad;
        fclose(out);
        // The reader warns and falls back to the built-in key.
        EXPECT_EQ(read_all(built_in, 64), plain) << bad;
    }
    unsetenv("BRAKMOOR_DATA_KEY");
    tovl_log(nullptr);
    std::string text = test_support::read_file(log);
    EXPECT_NE(text.find("BRAKMOOR_DATA_KEY is not 64 hexadecimal digits"), std::string::npos);
    // Two of the settings begin with "0011" and the third contains "zz11", so these two searches
    // would find any of them, even if only its start had been logged.
    EXPECT_EQ(text.find("0011"), std::string::npos);
    EXPECT_EQ(text.find("zz11"), std::string::npos);
}

} // namespace
