// Private to the file layer: the pieces of the start-up checks that tests
// drive directly.
#pragma once

#include <cstdint>
#include <cstdio>

// The 40-digit RIPEMD-160 of the first 1 MiB of the zzzz.saf the build
// ships; defined in the small library made from the generated digest header.
extern const char game_data_digest[];

// How much of the main archive the start-up check digests.
constexpr long game_archive_digest_span = 1048576;

// The RIPEMD-160 of the file's first 1 MiB (the whole file when shorter),
// read from its current position 256 bytes at a time. The build's digest tool
// uses it too, so the value it writes is the one this check computes.
void game_archive_digest(FILE* file, uint8_t digest[20]);

// 1 when that digest spells `expected_hex`.
int game_archive_matches(FILE* file, const char* expected_hex);

// The models archive is known by its member list and its length, checked at
// start-up, and by one digest per member, checked when that member is
// opened: the start costs the same however large the models grow, and a
// member changed anywhere is still refused.

// One member of the models.saf the build ships: where it lies and the
// 40-digit RIPEMD-160 of its bytes.
struct models_member_digest {
    uint32_t offset;
    uint32_t size;
    const char* digest;
};

// The 40-digit RIPEMD-160 of the shipped models.saf's member list (its
// header, the end line "-\n" included), its length in bytes, and its members
// in archive order; defined in the small library made from the generated
// header.
extern const char models_data_digest[];
extern const uint64_t models_archive_length;
extern const models_member_digest models_members[];
extern const int models_member_count;

// A member list longer than this is no models archive of ours.
constexpr uint64_t models_list_longest = 1 << 20;

// The RIPEMD-160 of the member list read from the file's current position
// and its length in bytes; 0 when there is no end line within
// models_list_longest bytes or a read fails.
int models_list_digest(FILE* file, uint8_t digest[20], uint64_t* length);

// The RIPEMD-160 of `size` bytes from `offset`; 0 when they cannot all be read.
int models_member_bytes_digest(FILE* file, uint64_t offset, uint64_t size, uint8_t digest[20]);

// 1 when the file, read from its current position, holds the member list
// whose digest is `expected_hex` and is `expected_length` bytes long.
int models_list_matches(FILE* file, const char* expected_hex, uint64_t expected_length);

// models_list_matches with the shipped archive's length; the file is then
// remembered as the models archive whose members are checked when opened.
int models_archive_matches(FILE* file, const char* expected_hex);

// 1 unless `file` is the accepted models archive and the member at `offset`
// of `size` bytes is not the one shipped there (unknown, or its bytes
// changed); then it says so in the log. Each member is read once for this.
int models_member_sound(FILE* file, const char* name, uint64_t offset, uint64_t size);

// Forgets the accepted models archive and every member found sound.
void models_archive_forget();

// working_set_tune for a given physical memory size in bytes.
void working_set_tune_for(uint64_t total_memory);
