/*
 * Computes RIPEMD-160 in plain C++ and derives a four-byte proof from a password and a connection
 * number. The message is padded to whole 64-byte blocks, and each block is folded in turn into
 * five 32-bit words that carry the state from one block to the next. Those words, written out low
 * byte first, are the digest, which can be shown as hex or cut down to the proof.
 */
#include "support/check_digest.h"

namespace check_digest {
namespace {

// n must stay within 1 to 31, since a shift by 32 is undefined; the callers pass 5 to 15.
uint32_t rol(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The five boolean functions, by round.
uint32_t f(int round, uint32_t x, uint32_t y, uint32_t z)
{
    switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

// Word order and rotations of the left and right lines, 80 steps each.
const int left_word[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
// Each row of 16 names every word of the block once, so a round reads the whole block in its own
// order.
const int right_word[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
const int left_rot[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
const int right_rot[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
const uint32_t left_k[5] = {0x00000000u, 0x5a827999u, 0x6ed9eba1u, 0x8f1bbcdcu, 0xa953fd4eu};
const uint32_t right_k[5] = {0x50a28be6u, 0x5c4dd124u, 0x6d703ef3u, 0x7a6d76e9u, 0x00000000u};

void block(uint32_t h[5], const uint8_t* p)
{
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    uint32_t l[5] = {h[0], h[1], h[2], h[3], h[4]};
    uint32_t r[5] = {h[0], h[1], h[2], h[3], h[4]};
    for (int j = 0; j < 80; j++) {
        // Steps 0 to 15 are round 0, steps 64 to 79 round 4.
        int round = j / 16;
        // a, b, c, d, e of each line are l[0..4]: after a step e moves up.
        uint32_t t = rol(l[0] + f(round, l[1], l[2], l[3]) + x[left_word[j]] + left_k[round], left_rot[j]) + l[4];
        l[0] = l[4];
        l[4] = l[3];
        l[3] = rol(l[2], 10);
        l[2] = l[1];
        l[1] = t;
        // The right line takes the functions in reverse, so its round 0 uses case 4 of f.
        t = rol(r[0] + f(4 - round, r[1], r[2], r[3]) + x[right_word[j]] + right_k[round], right_rot[j]) + r[4];
        r[0] = r[4];
        r[4] = r[3];
        r[3] = rol(r[2], 10);
        r[2] = r[1];
        r[1] = t;
    }
    // Both lines are added crosswise into the old state; t holds the new h[0] back because h[4]
    // still needs the old one.
    uint32_t t = h[1] + l[2] + r[3];
    h[1] = h[2] + l[3] + r[4];
    h[2] = h[3] + l[4] + r[0];
    h[3] = h[4] + l[0] + r[1];
    h[4] = h[0] + l[1] + r[2];
    h[0] = t;
}

} // namespace

digest ripemd160(const std::string& message)
{
    uint32_t h[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};
    std::string m = message;
    uint64_t bits = uint64_t(message.size()) * 8;
    m += char(0x80);
    // Leaves 8 bytes of the last block for the length: 3 bytes of message get 52 zeros and fill
    // one block, while 56 bytes get 63 zeros and run to two.
    while (m.size() % 64 != 56)
        m += char(0);
    for (int i = 0; i < 8; i++)
        m += char(uint8_t(bits >> (8 * i)));
    for (size_t at = 0; at < m.size(); at += 64)
        block(h, reinterpret_cast<const uint8_t*>(m.data() + at));
    digest d;
    // Byte 6, for example, is bits 16 to 23 of h[1].
    for (int i = 0; i < 20; i++)
        d[size_t(i)] = uint8_t(h[i / 4] >> (8 * (i % 4)));
    return d;
}

std::string hex(const digest& d)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::array<uint8_t, 4> password_proof(const std::string& password, uint32_t connection)
{
    std::string m = password;
    // The number goes in low byte first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; i++)
        m += char(uint8_t(connection >> (8 * i)));
    digest d = ripemd160(m);
    // The first state word with its high byte first, the reverse of its order in the digest.
    return {d[3], d[2], d[1], d[0]};
}

} // namespace check_digest
