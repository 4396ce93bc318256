/*
 * Checks the RIPEMD-160 code against published digests, and the comparison of a digest with hex
 * text. Messages go through digest_in_pieces, which starts a context, feeds it in chosen portions,
 * finishes it and turns the digest left in the context into text. The result must not depend on
 * how a message is cut up, so the same expected values serve for many splits. The counter test and
 * the comparison tests use the context or the digest bytes directly.
 */
#include "files/cipher_local.h"
#include "files/files.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes two lower-case digits for each byte, the high half first, so 0x8e becomes "8e".
std::string hex_of(const uint8_t digest[20])
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 20; i++) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

// Feeds the message in portions whose sizes are taken from the list in turn, starting over at its
// end; the last portion is cut to what is left. With {3, 7} the 14 bytes of "message digest" go in
// as 3, 7, 3 and 1. An empty list means one portion, and an empty message gets no update at all. A
// list that is not empty needs a size above 0, or the loop would never end.
std::string digest_in_pieces(const std::string& message, const std::vector<size_t>& pieces)
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    size_t at = 0;
    for (size_t i = 0; at < message.size(); i++) {
        size_t n = pieces.empty() ? message.size() : std::min(pieces[i % pieces.size()], message.size() - at);
        ripemd160_update(&ctx, message.data() + at, n);
        at += n;
    }
    ripemd160_final(&ctx);
    return hex_of(ctx.digest);
}

std::string digest_of(const std::string& message)
{
    return digest_in_pieces(message, {});
}

// The published test messages of the digest's designers.
struct vector_case {
    std::string message;
    const char* digest;
};

std::vector<vector_case> reference_vectors()
{
    // 80 bytes, more than one 64-byte block, so even a single update has to process a full block
    // and keep the rest.
    std::string eight_times;
    for (int i = 0; i < 8; i++)
        eight_times += "1234567890";
    return {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {eight_times, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    };
}

TEST(Ripemd160, ReferenceVectors)
{
    for (const auto& c : reference_vectors())
        EXPECT_EQ(digest_of(c.message), c.digest) << "message of " << c.message.size() << " bytes";
}

TEST(Ripemd160, ReferenceVectorsFedInPieces)
{
    // The sizes lie around the 64-byte block: 63 and 1 fill a block in two steps, 64 fits it
    // exactly, 65 runs over by one byte, and the 0 is an update without data in the middle of a
    // message.
    const std::vector<std::vector<size_t>> splits = {{1}, {3, 7}, {63, 1}, {64}, {65}, {5, 0, 11}};
    for (const auto& c : reference_vectors())
        for (const auto& split : splits)
            EXPECT_EQ(digest_in_pieces(c.message, split), c.digest) << "message of " << c.message.size() << " bytes";
}

TEST(Ripemd160, MillionLettersInOddPieces)
{
    // One round of the sizes is 5512 bytes. After 181 rounds 2328 bytes remain, so the last
    // portion is 1994 bytes instead of 4097.
    std::string million(1000000, 'a');
    EXPECT_EQ(digest_in_pieces(million, {1, 333, 4097, 17, 64, 1000}), "52783243c1697bdbe16d37f97f68f08325dc1528");
}

TEST(Ripemd160, PaddingBoundariesAgreeWithPiecewiseFeeding)
{
    // 55 bytes leave room for the length in the last block, 56 do not; any
    // length near a block boundary must give the same result however it is fed.
    for (size_t length : {54u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        std::string message;
        // The letters repeat every 23 bytes, which does not divide 64, so neighbouring blocks
        // differ and a swapped or repeated block would change the digest.
        for (size_t i = 0; i < length; i++)
            message += char('A' + i % 23);
        std::string whole = digest_of(message);
        EXPECT_EQ(digest_in_pieces(message, {1}), whole) << length;
        EXPECT_EQ(digest_in_pieces(message, {length - 1, 1}), whole) << length;
    }
    // Lengths differing by one byte give different digests.
    EXPECT_NE(digest_of(std::string(55, 'x')), digest_of(std::string(56, 'x')));
}

TEST(Ripemd160, ByteCountCarriesIntoHighWord)
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    // Setting the low word near its limit spares feeding 4 GiB: 0xFFFFFFF0 + 32 is 0x100000010,
    // which leaves 0x10 in the low word and carries 1 into the high one.
    ctx.count_low = 0xFFFFFFF0u;
    uint8_t bytes[32] = {};
    ripemd160_update(&ctx, bytes, sizeof bytes);
    EXPECT_EQ(ctx.count_low, 0x10u);
    EXPECT_EQ(ctx.count_high, 1u);
}

TEST(DigestEqualsHex, AcceptsEitherCaseAndRejectsDifferences)
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, "abc", 3);
    ripemd160_final(&ctx);
    const std::string lower = "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc";
    std::string upper = lower;
    for (char& c : upper)
        c = char(toupper(c));
    std::string mixed = lower;
    // Changes one digit in each of two pairs, "b2" to "B2" and the last "fc" to "fC", so that a
    // single pair can hold both cases.
    mixed[2] = 'B';
    mixed[39] = 'C';

    // The rows with a space, a plus sign or "0x" are forms that number parsers such as strtoul
    // accept; the comparison must take nothing but 40 bare hex digits.
    struct {
        std::string text;
        int expected;
    } cases[] = {
        {lower, 1},
        {upper, 1},
        {mixed, 1},
        {"9eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 0}, // first digit differs
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", 0}, // last digit differs
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bf", 0},  // one digit short
        {"", 0},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bg", 0},  // not a digit
        {" 8eb208f7e05d987a9b044a8e98c6b087f15a0bf", 0}, // leading space shifts the pairs
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0b c", 0},
        {"+8b208f7e05d987a9b044a8e98c6b087f15a0bfc", 0},
        {"0x8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(digest_equals_hex(c.text.c_str(), ctx.digest), c.expected) << '"' << c.text << '"';
    // A null text counts as a mismatch.
    EXPECT_EQ(digest_equals_hex(nullptr, ctx.digest), 0);
}

TEST(DigestEqualsHex, ShortTextIsNeverReadPastItsEnd)
{
    // A heap copy of exactly the text and its terminator lets the sanitizer
    // catch a read beyond it.
    uint8_t digest[20] = {};
    // The digest is all zeros, so these digits match as far as they go and only the early end can
    // give 0. The text ends in the middle of the second pair, the one below in the middle of the
    // first.
    std::vector<char> text = {'0', '0', '0', 0};
    EXPECT_EQ(digest_equals_hex(text.data(), digest), 0);
    std::vector<char> odd = {'0', 0};
    EXPECT_EQ(digest_equals_hex(odd.data(), digest), 0);
}

} // namespace
