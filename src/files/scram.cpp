// The reader of enciphered data files (.scram): a 64-byte header that yields
// the plaintext length and the file's AES-256 key, then the plaintext in
// 16-byte blocks, each deciphered and its first four bytes exclusive-ored with
// the block's plaintext offset.

#include "files/cipher_local.h"
#include "files/files.h"

#include <cstdlib>
#include <cstring>
#include <string.h>

struct scram_reader {
    FILE* file;          // owned by the stream, positioned at the next ciphertext block
    aes_context cipher;
    uint8_t block[16];   // the last deciphered block, for bytes handed out piecemeal
    uint32_t position;   // plaintext bytes delivered so far
    uint32_t length;     // plaintext length from the header
};

namespace {

uint32_t load_le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The built-in data key is not stored as such: it is the digest of two
// phrases, made when needed and wiped after use.
void built_in_data_key(uint8_t key[32])
{
    static const char* const phrases[2] = {"Brakmoor data: mud, ruts and roost", "Brakmoor data: holeshot to the line"};
    ripemd160_ctx ctx;
    for (int part = 0; part < 2; part++) {
        ripemd160_init(&ctx);
        ripemd160_update(&ctx, phrases[part], strlen(phrases[part]));
        ripemd160_final(&ctx);
        memcpy(key + 20 * part, ctx.digest, part == 0 ? 20 : 12);
    }
    explicit_bzero(&ctx, sizeof ctx);
}

// The ciphertext block that follows, deciphered into `out` and unmasked with
// its offset. Returns 0 when fewer than 16 bytes are left in the file.
int read_block(scram_reader* reader, uint8_t out[16])
{
    if (fread(out, 1, 16, reader->file) != 16)
        return 0;
    aes_decrypt_block(&reader->cipher, out);
    uint32_t offset = reader->position;
    for (int k = 0; k < 4; k++)
        out[k] ^= uint8_t(offset >> (8 * k));
    return 1;
}

} // namespace

uint32_t scram_key_check(const uint8_t file_key[32])
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, file_key, 32);
    ripemd160_final(&ctx);
    uint32_t check = load_le32(ctx.digest);
    explicit_bzero(&ctx, sizeof ctx);
    return check;
}

int scram_data_key(uint8_t key[32])
{
    built_in_data_key(key);
    const char* text = getenv("BRAKMOOR_DATA_KEY");
    if (!text)
        return 1;
    uint8_t from_text[32];
    int valid = strlen(text) == 64;
    for (int i = 0; i < 32 && valid; i++) {
        int high = hex_digit_value(text[2 * i]), low = hex_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            valid = 0;
        else
            from_text[i] = uint8_t(high * 16 + low);
    }
    if (valid)
        memcpy(key, from_text, 32);
    explicit_bzero(from_text, sizeof from_text);
    return valid ? 2 : 0;
}

scram_reader* scram_open(FILE* file)
{
    if (!file)
        return nullptr;
    scram_reader* reader = static_cast<scram_reader*>(calloc(1, sizeof(scram_reader)));
    if (!reader)
        return nullptr;

    uint8_t header[scram_header_size];
    if (fread(header, 1, sizeof header, file) != sizeof header) {
        perror("fread error");
        free(reader);
        return nullptr;
    }

    // Key recovery: the three blocks after the salt are chained from it
    // under the data key.
    uint8_t data_key[32];
    if (scram_data_key(data_key) == 0) {
        static int warned;
        if (!warned)
            tovl_log("Warning: BRAKMOOR_DATA_KEY is not 64 hexadecimal digits; using the built-in key\n");
        warned = 1;
    }
    aes_context header_cipher;
    aes_key_setup(&header_cipher, data_key);
    explicit_bzero(data_key, sizeof data_key);
    uint8_t plain[48];
    for (int b = 0; b < 3; b++) {
        uint8_t* block = plain + 16 * b;
        memcpy(block, header + 16 + 16 * b, 16);
        aes_decrypt_block(&header_cipher, block);
        const uint8_t* chain = header + 16 * b; // the salt, then the previous ciphertext block
        for (int k = 0; k < 16; k++)
            block[k] ^= chain[k];
    }
    aes_key_wipe(&header_cipher);

    uint32_t check = load_le32(plain);
    uint32_t length = load_le32(plain + 4);
    uint32_t guard = load_le32(plain + 8);
    uint32_t key_check = load_le32(plain + 12);
    int accepted = check == scram_check_word && guard == (length ^ 0xFFFFFFFFu) && length != 0xFFFFFFFFu &&
                   key_check == scram_key_check(plain + 16);
    if (accepted)
        aes_key_setup(&reader->cipher, plain + 16);
    explicit_bzero(plain, sizeof plain);
    if (!accepted) {
        free(reader);
        return nullptr;
    }

    reader->file = file;
    reader->position = 0;
    reader->length = length;
    return reader;
}

int scram_read(scram_reader* reader, void* destination, int n)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    int count = 0;

    // The rest of a block already handed out in part.
    while (count < n && reader->position < reader->length && reader->position % 16) {
        out[count++] = reader->block[reader->position % 16];
        reader->position++;
    }

    // Whole blocks go straight to the caller.
    while (n - count >= 16 && reader->position < reader->length) {
        if (!read_block(reader, out + count)) {
            // A cut block ends the data; nothing after it is ever delivered.
            reader->position = reader->length;
            return count;
        }
        uint32_t left = reader->length - reader->position;
        uint32_t taken = left < 16 ? left : 16;
        count += int(taken);
        reader->position += taken;
    }

    // A last part smaller than a block, through the block buffer.
    while (count < n && reader->position < reader->length) {
        if (reader->position % 16 == 0 && !read_block(reader, reader->block)) {
            reader->position = reader->length;
            return count;
        }
        out[count++] = reader->block[reader->position % 16];
        reader->position++;
    }
    return count;
}

void scram_close(scram_reader* reader)
{
    if (!reader)
        return;
    aes_key_wipe(&reader->cipher);
    explicit_bzero(reader->block, sizeof reader->block);
    free(reader);
}
