// The digests that identify the genuine archives: RIPEMD-160 over the main
// archive's first 1 MiB; for the models archive over its member list at
// start-up and over each member's bytes when that member is first opened (a
// bike model cut or changed anywhere is a damaged archive, found without
// reading megabytes before the first frame). Kept apart from the start-up
// search so the build's digest tool can use it without the built-in values
// it computes.

#include "files/cipher_local.h"
#include "files/files.h"
#include "files/startup_local.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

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

int game_archive_matches(FILE* file, const char* expected_hex)
{
    uint8_t digest[20];
    game_archive_digest(file, digest);
    return digest_equals_hex(expected_hex, digest);
}

// ---------------------------------------------------------------------------
// The models archive
// ---------------------------------------------------------------------------

int models_list_digest(FILE* file, uint8_t digest[20], uint64_t* length)
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    // Byte by byte (the list is a few kilobytes): it ends with a line that
    // is just "-".
    unsigned char buffer[4096];
    size_t held = 0;
    uint64_t total = 0, in_line = 0;
    bool dash = false;
    for (;;) {
        int c = fgetc(file);
        if (c == EOF || total >= models_list_longest)
            return 0;
        total++;
        buffer[held++] = static_cast<unsigned char>(c);
        if (held == sizeof buffer) {
            ripemd160_update(&ctx, buffer, held);
            held = 0;
        }
        if (c == '\n') {
            if (in_line == 1 && dash)
                break;
            in_line = 0;
            continue;
        }
        dash = in_line == 0 && c == '-';
        in_line++;
    }
    ripemd160_update(&ctx, buffer, held);
    ripemd160_final(&ctx);
    for (int i = 0; i < 20; i++)
        digest[i] = ctx.digest[i];
    *length = total;
    return 1;
}

int models_member_bytes_digest(FILE* file, uint64_t offset, uint64_t size, uint8_t digest[20])
{
    if (fseeko(file, off_t(offset), SEEK_SET) != 0)
        return 0;
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    unsigned char buffer[16384];
    while (size > 0) {
        size_t n = fread(buffer, 1, size_t(size < sizeof buffer ? size : sizeof buffer), file);
        if (n == 0)
            return 0;
        ripemd160_update(&ctx, buffer, n);
        size -= n;
    }
    ripemd160_final(&ctx);
    for (int i = 0; i < 20; i++)
        digest[i] = ctx.digest[i];
    return 1;
}

int models_list_matches(FILE* file, const char* expected_hex, uint64_t expected_length)
{
    uint8_t digest[20];
    uint64_t list_length = 0;
    if (!models_list_digest(file, digest, &list_length) || !digest_equals_hex(expected_hex, digest))
        return 0;
    int fd = fileno(file);
    struct stat info;
    return fd >= 0 && fstat(fd, &info) == 0 && uint64_t(info.st_size) == expected_length;
}
