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

constexpr uint8_t rotate_byte_left(uint8_t b, int n)
{
    return uint8_t((b << n) | (b >> (8 - n)));
}

struct sbox_tables {
    uint8_t forward[256];
    uint8_t inverse[256];
};

// The S-box: the multiplicative inverse (0 for 0) followed by the affine map.
// The powers of 3 run through every non-zero element once, so the inverse of
// 3^k is 3^(255 - k). Looking it up in a table of powers and logarithms keeps
// the compile-time work far below what a search of every product would take,
// which is more than some compilers allow a constant expression.
constexpr sbox_tables make_sboxes()
{
    uint8_t power[255]{};
    uint8_t logarithm[256]{};
    uint8_t p = 1;
    for (int k = 0; k < 255; k++) {
        power[k] = p;
        logarithm[p] = uint8_t(k);
        p = uint8_t(p ^ xtime(p)); // times 3
    }
    sbox_tables t{};
    for (int x = 0; x < 256; x++) {
        uint8_t inverse = x ? power[(255 - logarithm[x]) % 255] : 0;
        uint8_t s = uint8_t(inverse ^ rotate_byte_left(inverse, 1) ^ rotate_byte_left(inverse, 2) ^
                            rotate_byte_left(inverse, 3) ^ rotate_byte_left(inverse, 4) ^ 0x63);
        t.forward[x] = s;
        t.inverse[s] = uint8_t(x);
    }
    return t;
}

constexpr sbox_tables sbox = make_sboxes();
static_assert(sbox.forward[0x00] == 0x63 && sbox.forward[0x01] == 0x7C && sbox.forward[0x53] == 0xED &&
              sbox.forward[0xFF] == 0x16 && sbox.inverse[0x63] == 0x00 && sbox.inverse[0x16] == 0xFF);

// Round constants of the AES-256 key expansion, for schedule words 8, 16, ... 56.
constexpr uint8_t round_constant[8] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};

// ---------------------------------------------------------------------------
// The key schedule as a sliding window of eight words
// ---------------------------------------------------------------------------

// The window holds schedule words base .. base + 7, word j in slot j mod 8
// (bytes 4 (j mod 8) .. + 3), so a step overwrites one slot in place. Round key
// r, words 4r .. 4r + 3, is then always slots 0..3 or 4..7.

inline uint8_t* window_word(uint8_t window[32], int j)
{
    return window + 4 * (j & 7);
}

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

// Words base .. base + 7 become base + 1 .. base + 8: w[i] = w[i - 8] ^ term(w[i - 1]).
void schedule_forward(uint8_t window[32], int* base)
{
    int i = *base + 8;
    uint8_t term[4];
    schedule_term(i, window_word(window, i - 1), term);
    uint8_t* slot = window_word(window, i); // held w[i - 8]
    for (int k = 0; k < 4; k++)
        slot[k] ^= term[k];
    *base += 1;
}

// Words base .. base + 7 become base - 1 .. base + 6: w[i - 8] = w[i] ^ term(w[i - 1]).
void schedule_backward(uint8_t window[32], int* base)
{
    int i = *base + 7;
    uint8_t term[4];
    schedule_term(i, window_word(window, i - 1), term);
    uint8_t* slot = window_word(window, i); // held w[i], becomes w[i - 8]
    for (int k = 0; k < 4; k++)
        slot[k] ^= term[k];
    *base -= 1;
}

// Copies between the window (slot order) and words base .. base + 7 in order.
void window_load(uint8_t window[32], const uint8_t words[32], int base)
{
    for (int j = 0; j < 8; j++)
        memcpy(window_word(window, base + j), words + 4 * j, 4);
}

void window_store(uint8_t words[32], uint8_t window[32], int base)
{
    for (int j = 0; j < 8; j++)
        memcpy(words + 4 * j, window_word(window, base + j), 4);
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

// The inverse mix is the forward mix after a cheap step: adding 4(a0 ^ a2)
// to rows 0 and 2 and 4(a1 ^ a3) to rows 1 and 3 of each column.
void inverse_mix_columns(uint8_t state[16])
{
    for (int c = 0; c < 4; c++) {
        uint8_t* col = state + 4 * c;
        uint8_t u = xtime(xtime(uint8_t(col[0] ^ col[2])));
        uint8_t v = xtime(xtime(uint8_t(col[1] ^ col[3])));
        col[0] ^= u;
        col[1] ^= v;
        col[2] ^= u;
        col[3] ^= v;
    }
    mix_columns(state);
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
    int base = 0;
    window_load(ctx->round_key, key, base);
    while (base < 52)
        schedule_forward(ctx->round_key, &base);
    window_store(ctx->decrypt_key, ctx->round_key, base);
    window_load(ctx->round_key, key, 0);
}

void aes_decrypt_block(aes_context* ctx, uint8_t block[16])
{
    uint8_t* window = ctx->round_key;
    int base = 52;
    window_load(window, ctx->decrypt_key, base);
    add_round_key(block, window_word(window, 56)); // round 14
    for (int round = 13; round >= 0; round--) {
        while (base > 4 * round)
            schedule_backward(window, &base);
        inverse_shift_rows(block);
        inverse_sub_bytes(block);
        add_round_key(block, window_word(window, 4 * round));
        if (round > 0)
            inverse_mix_columns(block);
    }
}

void aes_encrypt_block(aes_context* ctx, uint8_t block[16])
{
    uint8_t* window = ctx->round_key;
    int base = 0;
    window_load(window, ctx->key, base);
    add_round_key(block, window_word(window, 0)); // round 0
    for (int round = 1; round <= 14; round++) {
        // Round key r needs words up to 4r + 3 in the window.
        while (base + 7 < 4 * round + 3)
            schedule_forward(window, &base);
        sub_bytes(block);
        shift_rows(block);
        if (round < 14)
            mix_columns(block);
        add_round_key(block, window_word(window, 4 * round));
    }
}

void aes_key_wipe(aes_context* ctx)
{
    // explicit_bzero is a store the compiler may not remove as dead.
    explicit_bzero(ctx->round_key, sizeof ctx->round_key);
    explicit_bzero(ctx->key, sizeof ctx->key);
    explicit_bzero(ctx->decrypt_key, sizeof ctx->decrypt_key);
}
