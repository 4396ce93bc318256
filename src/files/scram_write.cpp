// The writer of enciphered data files, used only by the data tools (the game
// itself never writes them). Its output is fixed by the plaintext and the data
// key: the salt and the file key are digests of them, so the same input gives
// the same file on every machine.

#include "files/cipher_local.h"
#include "files/files.h"

#include <cstring>
#include <string.h>

namespace {

void store_le32(uint8_t* p, uint32_t value)
{
    for (int k = 0; k < 4; k++)
        p[k] = uint8_t(value >> (8 * k));
}

// Enciphers `block` (offset-masked plaintext) and writes it.
int write_block(FILE* out, aes_context* cipher, uint8_t block[16])
{
    aes_encrypt_block(cipher, block);
    return fwrite(block, 1, 16, out) == 16;
}

} // namespace

int scram_write_with_key(FILE* out, const void* plaintext, uint32_t length, const uint8_t data_key[32],
                         const uint8_t file_key[32], const uint8_t salt[16])
{
    if (length == 0xFFFFFFFFu)
        return 0;

    // The header: salt, then {check, length, ~length, key check} and the file key,
    // chained from the salt under the data key.
    uint8_t header[scram_header_size];
    memcpy(header, salt, 16);
    uint8_t plain[48];
    store_le32(plain, scram_check_word);
    store_le32(plain + 4, length);
    store_le32(plain + 8, length ^ 0xFFFFFFFFu);
    store_le32(plain + 12, scram_key_check(file_key));
    memcpy(plain + 16, file_key, 32);
    aes_context header_cipher;
    aes_key_setup(&header_cipher, data_key);
    for (int b = 0; b < 3; b++) {
        uint8_t* block = header + 16 + 16 * b;
        const uint8_t* chain = header + 16 * b;
        for (int k = 0; k < 16; k++)
            block[k] = uint8_t(plain[16 * b + k] ^ chain[k]);
        aes_encrypt_block(&header_cipher, block);
    }
    aes_key_wipe(&header_cipher);
    explicit_bzero(plain, sizeof plain);
    int ok = fwrite(header, 1, sizeof header, out) == sizeof header;

    // The body: block k is the plaintext with its first four bytes masked by
    // the offset 16k, enciphered; the last block is padded with zeros.
    aes_context cipher;
    aes_key_setup(&cipher, file_key);
    const uint8_t* in = static_cast<const uint8_t*>(plaintext);
    for (uint32_t offset = 0; ok && offset < length; offset += 16) {
        uint8_t block[16] = {};
        uint32_t n = length - offset < 16 ? length - offset : 16;
        memcpy(block, in + offset, n);
        for (int k = 0; k < 4; k++)
            block[k] ^= uint8_t(offset >> (8 * k));
        ok = write_block(out, &cipher, block);
        if (offset > 0xFFFFFFFFu - 16)
            break;
    }
    aes_key_wipe(&cipher);
    return ok;
}

int scram_write(FILE* out, const void* plaintext, size_t length)
{
    if (length >= 0xFFFFFFFFu)
        return 0;
    uint8_t data_key[32];
    if (!scram_data_key(data_key)) {
        explicit_bzero(data_key, sizeof data_key);
        return 0;
    }

    // Salt: the plaintext's digest. File key: digests of the data key and the salt.
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, plaintext, length);
    ripemd160_final(&ctx);
    uint8_t salt[16];
    memcpy(salt, ctx.digest, 16);
    uint8_t file_key[32];
    for (uint8_t part = 0; part < 2; part++) {
        ripemd160_init(&ctx);
        ripemd160_update(&ctx, data_key, 32);
        ripemd160_update(&ctx, salt, 16);
        ripemd160_update(&ctx, &part, 1);
        ripemd160_final(&ctx);
        memcpy(file_key + 20 * part, ctx.digest, part == 0 ? 20 : 12);
    }
    explicit_bzero(&ctx, sizeof ctx);

    int ok = scram_write_with_key(out, plaintext, uint32_t(length), data_key, file_key, salt);
    explicit_bzero(data_key, sizeof data_key);
    explicit_bzero(file_key, sizeof file_key);
    return ok;
}
