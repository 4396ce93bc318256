// The digests that identify the genuine archives: RIPEMD-160 over the main
// archive's first 1 MiB, and over the whole models archive (a bike model cut
// or changed anywhere is a damaged archive). Kept apart from the start-up search so the build's digest tool
// can use it without the built-in value it computes.

#include "files/cipher_local.h"
#include "files/files.h"
#include "files/startup_local.h"

void game_archive_digest(FILE* file, uint8_t digest[20])
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    unsigned char buffer[256];
    long left = game_archive_digest_span;
    while (left > 0) {
        size_t n = fread(buffer, 1, size_t(left < 256 ? left : 256), file);
        if (n == 0)
            break;
        ripemd160_update(&ctx, buffer, n);
        left -= long(n);
    }
    ripemd160_final(&ctx);
    for (int i = 0; i < 20; i++)
        digest[i] = ctx.digest[i];
}

void models_archive_digest(FILE* file, uint8_t digest[20])
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    static unsigned char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;)
        ripemd160_update(&ctx, buffer, n);
    ripemd160_final(&ctx);
    for (int i = 0; i < 20; i++)
        digest[i] = ctx.digest[i];
}

int models_archive_matches(FILE* file, const char* expected_hex)
{
    uint8_t digest[20];
    models_archive_digest(file, digest);
    return !ferror(file) && digest_equals_hex(expected_hex, digest);
}

int game_archive_matches(FILE* file, const char* expected_hex)
{
    uint8_t digest[20];
    game_archive_digest(file, digest);
    return digest_equals_hex(expected_hex, digest);
}
