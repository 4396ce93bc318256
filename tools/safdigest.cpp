// safdigest: writes the header that holds the built-in identity of an
// archive: for the main archive the RIPEMD-160 of its first 1 MiB, for the
// models archive (with "models") the RIPEMD-160 of all of it.
//
//   safdigest zzzz.saf game_data_digest.h
//   safdigest models.saf models_data_digest.h models

#include "files/files.h"
#include "files/startup_local.h"
#include "tool_support.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    bool models = argc == 4 && std::string(argv[3]) == "models";
    if (argc != 3 && !models) {
        fprintf(stderr, "usage: safdigest archive header [models]\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    uint8_t digest[20];
    if (models)
        models_archive_digest(in, digest);
    else
        game_archive_digest(in, digest);
    int failed = ferror(in);
    fclose(in);
    if (failed) {
        fprintf(stderr, "safdigest: %s: read error\n", argv[1]);
        return 1;
    }

    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    std::string text = models ? "// Made by the build from the shipped models.saf: the RIPEMD-160 of all of\n"
                                "// it, which the start-up check accepts.\n"
                                "#pragma once\n"
                                "#define MODELS_DATA_DIGEST \"" +
                                    hex + "\"\n"
                              : "// Made by the build from the shipped zzzz.saf: the RIPEMD-160 of its first\n"
                                "// 1 MiB, which the start-up check accepts.\n"
                                "#pragma once\n"
                                "#define GAME_DATA_DIGEST \"" +
                                    hex + "\"\n";
    std::string why;
    auto write = [&](FILE* out, std::string*) { return fwrite(text.data(), 1, text.size(), out) == text.size(); };
    if (!tool::write_file_whole(argv[2], write, &why)) {
        fprintf(stderr, "safdigest: %s\n", why.empty() ? "write error" : why.c_str());
        return 1;
    }
    return 0;
}
