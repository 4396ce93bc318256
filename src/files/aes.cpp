// AES-256 block cipher (FIPS-197) for the enciphered data files.
//
// The context keeps three 32-byte keys instead of the 240-byte schedule: the
// key itself, the last two round keys of the schedule (where decryption
// starts) and a working window of eight schedule words. Decryption walks the
// window backwards from the last round keys, one word at a time, since every
// schedule word w[i - 8] follows from w[i] and w[i - 1].

#include "files/cipher_local.h"
#include "files/files.h"

#include <cstring>
#include <string.h>

namespace {

// ---------------------------------------------------------------------------
// GF(2^8) arithmetic and the S-boxes, computed when the program is compiled
// ---------------------------------------------------------------------------

// Multiplication by x, reduced by the polynomial x^8 + x^4 + x^3 + x + 1 (0x11B).
constexpr uint8_t xtime(uint8_t a)
{
    return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

constexpr uint8_t gf_multiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    while (b) {
        if (b & 1)
            product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint8_t rotate_byte_left(uint8_t b, int n)
{
    return uint8_t((b << n) | (b >> (8 - n)));
}

struct sbox_tables {
    uint8_t forward[256];
    uint8_t inverse[256];
};

// The S-box: the multiplicative inverse (0 for 0) followed by the affine map.
constexpr sbox_tables make_sboxes()
{
    sbox_tables t{};
    for (int x = 0; x < 256; x++) {
        uint8_t inverse = 0;
        for (int y = 1; y < 256 && x; y++)
            if (gf_multiply(uint8_t(x), uint8_t(y)) == 1) {
                inverse = uint8_t(y);
                break;
            }
        uint8_t s = uint8_t(inverse ^ rotate_byte_left(inverse, 1) ^ rotate_byte_left(inverse, 2) ^
                            rotate_byte_left(inverse, 3) ^ rotate_byte_left(inverse, 4) ^ 0x63);
        t.forward[x] = s;
        t.inverse[s] = uint8_t(x);
    }
    return t;
}

constexpr sbox_tables sbox = make_sboxes();
static_assert(sbox.forward[0x00] == 0x63 && sbox.forward[0x01] == 0x7C && sbox.forward[0x53] == 0xED &&
              sbox.forward[0xFF] == 0x16 && sbox.inverse[0x63] == 0x00);

// Round constants of the AES-256 key expansion, for schedule words 8, 16, ... 56.
constexpr uint8_t round_constant[8] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};

// ---------------------------------------------------------------------------
// The key schedule as a sliding window of eight words
// ---------------------------------------------------------------------------

// The term that schedule word i adds to word i - 8, computed from word i - 1.
void schedule_term(int i, const uint8_t previous[4], uint8_t term[4])
{
    if (i % 8 == 0) {
        term[0] = uint8_t(sbox.forward[previous[1]] ^ round_constant[i / 8]);
        term[1] = sbox.forward[previous[2]];
        term[2] = sbox.forward[previous[3]];
        term[3] = sbox.forward[previous[0]];
    } else if (i % 8 == 4) {
        for (int k = 0; k < 4; k++)
            term[k] = sbox.forward[previous[k]];
    } else {
        memcpy(term, previous, 4);
    }
}

// window holds words base .. base + 7; afterwards base + 1 .. base + 8.
void schedule_forward(uint8_t window[32], int* base)
{
    int i = *base + 8;
    uint8_t term[4];
    schedule_term(i, window + 28, term);
    uint8_t next[4];
    for (int k = 0; k < 4; k++)
        next[k] = uint8_t(window[k] ^ term[k]);
    memmove(window, window + 4, 28);
    memcpy(window + 28, next, 4);
    *base += 1;
}

// window holds words base .. base + 7; afterwards base - 1 .. base + 6.
void schedule_backward(uint8_t window[32], int* base)
{
    int i = *base + 7;
    uint8_t term[4];
    schedule_term(i, window + 24, term);
    uint8_t earlier[4];
    for (int k = 0; k < 4; k++)
        earlier[k] = uint8_t(window[28 + k] ^ term[k]);
    memmove(window + 4, window, 28);
    memcpy(window, earlier, 4);
    *base -= 1;
}

// ---------------------------------------------------------------------------
// Round steps on the state, stored column by column (byte 4c + r is row r of
// column c)
// ---------------------------------------------------------------------------

void add_round_key(uint8_t state[16], const uint8_t* round_key)
{
    for (int k = 0; k < 16; k++)
        state[k] ^= round_key[k];
}

void sub_bytes(uint8_t state[16])
{
    for (int k = 0; k < 16; k++)
        state[k] = sbox.forward[state[k]];
}

void inverse_sub_bytes(uint8_t state[16])
{
    for (int k = 0; k < 16; k++)
        state[k] = sbox.inverse[state[k]];
}

// Row r moves r columns to the left.
void shift_rows(uint8_t state[16])
{
    uint8_t old[16];
    memcpy(old, state, 16);
    for (int c = 0; c < 4; c++)
        for (int r = 1; r < 4; r++)
            state[4 * c + r] = old[4 * ((c + r) % 4) + r];
}

void inverse_shift_rows(uint8_t state[16])
{
    uint8_t old[16];
    memcpy(old, state, 16);
    for (int c = 0; c < 4; c++)
        for (int r = 1; r < 4; r++)
            state[4 * ((c + r) % 4) + r] = old[4 * c + r];
}

void mix_columns(uint8_t state[16])
{
    for (int c = 0; c < 4; c++) {
        uint8_t* col = state + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        uint8_t all = uint8_t(a0 ^ a1 ^ a2 ^ a3);
        // 2a ^ 3b ^ c ^ d = a ^ (a ^ b ^ c ^ d) ^ 2(a ^ b), and so on round the column.
        col[0] = uint8_t(a0 ^ all ^ xtime(uint8_t(a0 ^ a1)));
        col[1] = uint8_t(a1 ^ all ^ xtime(uint8_t(a1 ^ a2)));
        col[2] = uint8_t(a2 ^ all ^ xtime(uint8_t(a2 ^ a3)));
        col[3] = uint8_t(a3 ^ all ^ xtime(uint8_t(a3 ^ a0)));
    }
}

void inverse_mix_columns(uint8_t state[16])
{
    for (int c = 0; c < 4; c++) {
        uint8_t* col = state + 4 * c;
        uint8_t a[4] = {col[0], col[1], col[2], col[3]};
        for (int r = 0; r < 4; r++) {
            // Coefficients 0x0E, 0x0B, 0x0D, 0x09 rotated to row r.
            col[r] = uint8_t(gf_multiply(a[r], 0x0E) ^ gf_multiply(a[(r + 1) % 4], 0x0B) ^
                             gf_multiply(a[(r + 2) % 4], 0x0D) ^ gf_multiply(a[(r + 3) % 4], 0x09));
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Key set-up, decryption, encryption, wiping
// ---------------------------------------------------------------------------

void aes_key_setup(aes_context* ctx, const uint8_t key[32])
{
    memcpy(ctx->key, key, 32);
    // Words 0..7 are the key; the expansion runs forward to words 52..59,
    // the round keys of rounds 13 and 14.
    memcpy(ctx->round_key, key, 32);
    int base = 0;
    while (base < 52)
        schedule_forward(ctx->round_key, &base);
    memcpy(ctx->decrypt_key, ctx->round_key, 32);
    memcpy(ctx->round_key, key, 32);
}

void aes_decrypt_block(aes_context* ctx, uint8_t block[16])
{
    uint8_t* window = ctx->round_key;
    memcpy(window, ctx->decrypt_key, 32);
    int base = 52;
    // Round key r is words 4r .. 4r + 3, at word 4r - base of the window.
    add_round_key(block, window + 16); // round 14
    for (int round = 13; round >= 0; round--) {
        while (base > 4 * round)
            schedule_backward(window, &base);
        inverse_shift_rows(block);
        inverse_sub_bytes(block);
        add_round_key(block, window + 4 * (4 * round - base));
        if (round > 0)
            inverse_mix_columns(block);
    }
}

void aes_encrypt_block(aes_context* ctx, uint8_t block[16])
{
    uint8_t* window = ctx->round_key;
    memcpy(window, ctx->key, 32);
    int base = 0;
    add_round_key(block, window); // round 0
    for (int round = 1; round <= 14; round++) {
        // Round key r needs words up to 4r + 3 in the window.
        while (base + 7 < 4 * round + 3)
            schedule_forward(window, &base);
        sub_bytes(block);
        shift_rows(block);
        if (round < 14)
            mix_columns(block);
        add_round_key(block, window + 4 * (4 * round - base));
    }
}

void aes_key_wipe(aes_context* ctx)
{
    // explicit_bzero is a store the compiler may not remove as dead.
    explicit_bzero(ctx->round_key, sizeof ctx->round_key);
    explicit_bzero(ctx->key, sizeof ctx->key);
    explicit_bzero(ctx->decrypt_key, sizeof ctx->decrypt_key);
}
