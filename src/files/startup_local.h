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

// The 40-digit RIPEMD-160 of the whole models.saf the build ships.
extern const char models_data_digest[];

// The RIPEMD-160 of the rest of the file from its current position, and 1
// when it was read without error and spells `expected_hex`.
void models_archive_digest(FILE* file, uint8_t digest[20]);
int models_archive_matches(FILE* file, const char* expected_hex);

// working_set_tune for a given physical memory size in bytes.
void working_set_tune_for(uint64_t total_memory);
