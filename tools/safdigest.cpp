// safdigest: writes the header that holds the built-in identity of an
// archive: for the main archive the RIPEMD-160 of its first 1 MiB, for the
// models archive (with "models") the RIPEMD-160 of its member list, its
// length, and every member's place, size and RIPEMD-160.
//
//   safdigest zzzz.saf game_data_digest.h
//   safdigest models.saf models_data_digest.h models

#include "files/files.h"
#include "files/startup_local.h"
#include "tool_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
    static const char digits[] = "0123456789abcdef";
    auto hex_of = [](const uint8_t digest[20]) {
        std::string hex;
        for (int i = 0; i < 20; i++) {
            hex += digits[digest[i] >> 4];
            hex += digits[digest[i] & 15];
        }
        return hex;
    };
    uint8_t digest[20];
    std::string text;
    if (models) {
        // The member list, then each member in turn: a line "<size> <name>"
        // each, the members' bytes end to end after the list.
        uint64_t list_length = 0;
        if (!models_list_digest(in, digest, &list_length)) {
            fprintf(stderr, "safdigest: %s: no member list\n", argv[1]);
            fclose(in);
            return 1;
        }
        std::string rows;
        uint64_t offset = list_length;
        if (fseeko(in, 0, SEEK_SET) != 0) {
            fclose(in);
            return 1;
        }
        std::string line;
        std::vector<uint64_t> sizes;
        for (int c; (c = fgetc(in)) != EOF;) {
            if (c != '\n') {
                line += char(c);
                continue;
            }
            if (line == "-")
                break;
            sizes.push_back(strtoull(line.c_str(), nullptr, 10));
            line.clear();
        }
        for (uint64_t size : sizes) {
            uint8_t member[20];
            if (offset + size > 0xffffffffu || !models_member_bytes_digest(in, offset, size, member)) {
                fprintf(stderr, "safdigest: %s: a member cannot be read\n", argv[1]);
                fclose(in);
                return 1;
            }
            rows += "    {" + std::to_string(offset) + "u, " + std::to_string(size) + "u, \"" + hex_of(member) + "\"}, \\\n";
            offset += size;
        }
        text = "// Made by the build from the shipped models.saf: the RIPEMD-160 of its\n"
               "// member list and its length, which the start-up check accepts, and each\n"
               "// member's place, size and RIPEMD-160, checked when it is opened.\n"
               "#pragma once\n"
               "#define MODELS_DATA_DIGEST \"" +
               hex_of(digest) + "\"\n#define MODELS_ARCHIVE_LENGTH " + std::to_string(offset) +
               "u\n#define MODELS_MEMBERS \\\n" + rows + "\n";
    } else {
        game_archive_digest(in, digest);
        text = "// Made by the build from the shipped zzzz.saf: the RIPEMD-160 of its first\n"
               "// 1 MiB, which the start-up check accepts.\n"
               "#pragma once\n"
               "#define GAME_DATA_DIGEST \"" +
               hex_of(digest) + "\"\n";
    }
    int failed = ferror(in);
    fclose(in);
    if (failed) {
        fprintf(stderr, "safdigest: %s: read error\n", argv[1]);
        return 1;
    }

    std::string why;
    auto write = [&](FILE* out, std::string*) { return fwrite(text.data(), 1, text.size(), out) == text.size(); };
    if (!tool::write_file_whole(argv[2], write, &why)) {
        fprintf(stderr, "safdigest: %s\n", why.empty() ? "write error" : why.c_str());
        return 1;
    }
    return 0;
}
