// Private to the file layer: the AES cipher, the enciphered-file (.scram)
// reader and the pieces of the scheme that the reader and the data tools'
// writer share, and the hexadecimal digest helpers.
#pragma once

#include "files/files.h"

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// AES-256
// ---------------------------------------------------------------------------

struct aes_context {
    uint8_t round_key[32];
    uint8_t key[32];
    uint8_t decrypt_key[32]; // the key schedule's final round-key pair
};

void aes_key_setup(aes_context* ctx, const uint8_t key[32]);
void aes_decrypt_block(aes_context* ctx, uint8_t block[16]);
void aes_key_wipe(aes_context* ctx);

// Enciphers one block in place (14 rounds). Only the data tools encipher; the
// game itself only deciphers.
void aes_encrypt_block(aes_context* ctx, uint8_t block[16]);

// ---------------------------------------------------------------------------
// The .scram reader: AES-256 blocks behind a 64-byte header. Only the stream
// layer makes one, and stream_close closes it.
// ---------------------------------------------------------------------------

struct scram_reader;

// Reads the header of an open file positioned at it; null for a foreign or
// damaged file. The file stays the caller's.
scram_reader* scram_open(FILE* file);
int scram_read(scram_reader* reader, void* destination, int n);
void scram_close(scram_reader* reader);

// The 64-byte header of an enciphered file:
//   bytes  0..15  salt, chosen by the writer
//   bytes 16..63  three blocks enciphered under the data key, chained from
//                 the salt: {check word, length, length ^ 0xFFFFFFFF, key
//                 check}, then the 32-byte file key. The key check is the
//                 first four bytes of the file key's RIPEMD-160 digest, so a
//                 damaged key block is refused as well.
// All numbers are little-endian 32-bit.
constexpr int scram_header_size = 64;
constexpr uint32_t scram_check_word = 0x1A4D4B42; // "BKM" and a control byte

// The data key: a built-in value made at run time, unless the environment
// variable BRAKMOOR_DATA_KEY holds exactly 64 hexadecimal digits. Returns 1
// for the built-in key, 2 for the key from the environment, and 0 when the
// variable is set but malformed (the built-in key is filled in then). The
// caller wipes the key when done.
int scram_data_key(uint8_t key[32]);

// The key check word of a file key.
uint32_t scram_key_check(const uint8_t file_key[32]);

// Writes the header and ciphertext of `length` bytes of plaintext under the
// given file key and salt. Returns 1, or 0 on a write error or a length the
// format cannot hold (all 32 bits set).
int scram_write_with_key(FILE* out, const void* plaintext, uint32_t length, const uint8_t data_key[32],
                         const uint8_t file_key[32], const uint8_t salt[16]);

// ---------------------------------------------------------------------------
// Hexadecimal digests
// ---------------------------------------------------------------------------

// 1 when the 40 hex digits (two per byte, either case) spell the digest.
int digest_equals_hex(const char* hex, const uint8_t digest[20]);

