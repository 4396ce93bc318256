// Throughput of the enciphered-file reader and the digest over 1 MiB.

#include "files/cipher_local.h"
#include "files/files.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

// Both benches report bytes per second through a loop of whole 1 MiB passes. The first enciphers
// one temporary file up front and times only reading it back, with opening and closing the reader
// counted in. The second hashes a constant buffer, with a fresh context each pass.
void enciphered_read(benchmark::State& state)
{
    std::vector<unsigned char> plain(1 << 20);
    for (size_t i = 0; i < plain.size(); i++)
        plain[i] = static_cast<unsigned char>(i * 7);
    FILE* file = tmpfile();
    scram_write(file, plain.data(), plain.size());
    std::vector<unsigned char> out(plain.size());
    for (auto _ : state) {
        // The write and each read move the file position, so every pass starts again from the
        // beginning.
        rewind(file);
        scram_reader* reader = scram_open(file);
        benchmark::DoNotOptimize(scram_read(reader, out.data(), int(out.size())));
        scram_close(reader);
    }
    fclose(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}
BENCHMARK(enciphered_read);

void digest(benchmark::State& state)
{
    std::vector<unsigned char> data(1 << 20, 0x5A);
    for (auto _ : state) {
        ripemd160_ctx ctx;
        ripemd160_init(&ctx);
        // 1 MiB splits evenly into 4096 updates of 256 bytes; an uneven size would make the last
        // one read past the end.
        for (size_t at = 0; at < data.size(); at += 256)
            ripemd160_update(&ctx, data.data() + at, 256);
        ripemd160_final(&ctx);
        benchmark::DoNotOptimize(ctx.digest[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(digest);

} // namespace
