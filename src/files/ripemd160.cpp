// RIPEMD-160: the one digest of the game (track digest, the fixed-file and
// main-archive checks, the server password proof), and the comparison of a
// digest with its 40-digit hexadecimal text.

#include "files/cipher_local.h"
#include "files/files.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// The compression function: two parallel lines of five 16-step rounds
// ---------------------------------------------------------------------------

// Message word taken by each step of the left and the right line.
constexpr uint8_t left_word[80] = {
    0, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, //
    7, 4,  13, 1,  10, 6,  15, 3,  12, 0,  9,  5,  2,  14, 11, 8,  //
    3, 10, 14, 4,  9,  15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12, //
    1, 9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15, 14, 5,  6,  2,  //
    4, 0,  5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13, //
};
constexpr uint8_t right_word[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, //
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,  //
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13, //
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14, //
    12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11, //
};

// Left rotation of each step.
constexpr uint8_t left_shift[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,  //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12, //
    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6,  //
};
constexpr uint8_t right_shift[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11, //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,  //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,  //
    8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11, //
};

// Additive constant of each round, left and right line.
constexpr uint32_t left_constant[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t right_constant[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

inline uint32_t rotate_left(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The five boolean functions; the left line uses them in order 0..4, the
// right line in order 4..0.
inline uint32_t round_function(int round, uint32_t x, uint32_t y, uint32_t z)
{
    switch (round) {
    case 0:
        return x ^ y ^ z;
    case 1:
        return (x & y) | (~x & z);
    case 2:
        return (x | ~y) ^ z;
    case 3:
        return (x & z) | (y & ~z);
    default:
        return x ^ (y | ~z);
    }
}

// One compression of a 64-byte block given as sixteen little-endian words.
void ripemd160_compress(ripemd160_ctx* ctx, const uint32_t words[16])
{
    uint32_t a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3], e = ctx->h[4];
    uint32_t ar = a, br = b, cr = c, dr = d, er = e;
    for (int j = 0; j < 80; j++) {
        int round = j / 16;
        uint32_t t = rotate_left(a + round_function(round, b, c, d) + words[left_word[j]] + left_constant[round],
                                 left_shift[j]) +
                     e;
        a = e;
        e = d;
        d = rotate_left(c, 10);
        c = b;
        b = t;

        t = rotate_left(ar + round_function(4 - round, br, cr, dr) + words[right_word[j]] + right_constant[round],
                        right_shift[j]) +
            er;
        ar = er;
        er = dr;
        dr = rotate_left(cr, 10);
        cr = br;
        br = t;
    }
    uint32_t t = ctx->h[1] + c + dr;
    ctx->h[1] = ctx->h[2] + d + er;
    ctx->h[2] = ctx->h[3] + e + ar;
    ctx->h[3] = ctx->h[4] + a + br;
    ctx->h[4] = ctx->h[0] + b + cr;
    ctx->h[0] = t;
}

// Compresses the context's full block buffer.
void compress_block(ripemd160_ctx* ctx)
{
    uint32_t words[16];
    for (int i = 0; i < 16; i++) {
        const uint8_t* p = ctx->block + 4 * i;
        words[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    ripemd160_compress(ctx, words);
}

} // namespace

// ---------------------------------------------------------------------------
// The incremental interface
// ---------------------------------------------------------------------------

void ripemd160_init(ripemd160_ctx* ctx)
{
    ctx->h[0] = 0x67452301;
    ctx->h[1] = 0xEFCDAB89;
    ctx->h[2] = 0x98BADCFE;
    ctx->h[3] = 0x10325476;
    ctx->h[4] = 0xC3D2E1F0;
    memset(ctx->digest, 0, sizeof ctx->digest);
    ctx->count_low = 0;
    ctx->count_high = 0;
    ctx->fill = 0;
}

void ripemd160_update(ripemd160_ctx* ctx, const void* bytes, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The 64-bit byte count: the low word's carry goes into the high word.
    uint32_t low = ctx->count_low + uint32_t(n);
    ctx->count_high += uint32_t(uint64_t(n) >> 32) + (low < ctx->count_low ? 1 : 0);
    ctx->count_low = low;
    for (size_t i = 0; i < n; i++) {
        ctx->block[ctx->fill++] = p[i];
        if (ctx->fill == 64) {
            compress_block(ctx);
            ctx->fill = 0;
        }
    }
}

void ripemd160_final(ripemd160_ctx* ctx)
{
    // The length in bits, taken before the padding changes the count.
    uint32_t bits_low = ctx->count_low << 3;
    uint32_t bits_high = (ctx->count_high << 3) | (ctx->count_low >> 29);

    ctx->block[ctx->fill++] = 0x80;
    if (ctx->fill > 56) {
        // Fewer than 8 bytes of room for the length: it goes in a block of its own.
        memset(ctx->block + ctx->fill, 0, size_t(64 - ctx->fill));
        compress_block(ctx);
        ctx->fill = 0;
    }
    memset(ctx->block + ctx->fill, 0, size_t(56 - ctx->fill));
    for (int i = 0; i < 4; i++) {
        ctx->block[56 + i] = uint8_t(bits_low >> (8 * i));
        ctx->block[60 + i] = uint8_t(bits_high >> (8 * i));
    }
    compress_block(ctx);
    ctx->fill = 0;

    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 4; k++)
            ctx->digest[4 * i + k] = uint8_t(ctx->h[i] >> (8 * k));
}

// ---------------------------------------------------------------------------
// Comparison with hexadecimal text
// ---------------------------------------------------------------------------

int digest_equals_hex(const char* hex, const uint8_t digest[20])
{
    if (!hex)
        return 0;
    for (int i = 0; i < 20; i++) {
        // A short text ends in its terminator, which is no digit, so the
        // loop never reads past it.
        int high = hex_digit_value(hex[2 * i]);
        if (high < 0)
            return 0;
        int low = hex_digit_value(hex[2 * i + 1]);
        if (low < 0)
            return 0;
        if (high * 16 + low != digest[i])
            return 0;
    }
    return 1;
}

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
