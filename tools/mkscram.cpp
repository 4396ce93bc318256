// mkscram: enciphers a file into the game's .scram form.
//
//   mkscram in out
//
// The data key is the built-in one, or BRAKMOOR_DATA_KEY (64 hexadecimal
// digits) when set. The same input and key always give the same output.

#include "files/files.h"
#include "tool_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: mkscram in out\n");
        return 2;
    }
    std::vector<unsigned char> plain;
    std::string why;
    if (!tool::read_whole_file(argv[1], &plain, &why)) {
        fprintf(stderr, "mkscram: %s\n", why.c_str());
        return 1;
    }
    if (plain.size() >= 0xFFFFFFFFu) {
        fprintf(stderr, "mkscram: %s: file of 4 GiB or more\n", argv[1]);
        return 1;
    }
    const char* key_setting = getenv("BRAKMOOR_DATA_KEY");
    auto write = [&](FILE* out, std::string* reason) {
        if (scram_write(out, plain.data(), plain.size()))
            return true;
        *reason = key_setting ? "write failed, or BRAKMOOR_DATA_KEY is not 64 hexadecimal digits" : "write failed";
        return false;
    };
    if (!tool::write_file_whole(argv[2], write, &why)) {
        fprintf(stderr, "mkscram: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
