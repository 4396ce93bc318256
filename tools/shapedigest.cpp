// shapedigest: writes the header that holds the built-in identity of the
// generic bike shape files, the digest the start-up check takes of them.
//
//   shapedigest models.saf generic_shapes_digest.h
//
// The files are read out of the packed archive through the game's own data
// layer, the way the game finds them, with every data folder pointed away
// so nothing on this machine but the archive can take part. Every one of
// the seven must be there: a digest of fewer files would pass a game whose
// bikes have no shapes.

#include "files/files.h"
#include "game/shape_digest_local.h"
#include "tool_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: shapedigest models.saf header\n");
        return 2;
    }
    std::vector<unsigned char> archive;
    std::string why;
    if (!tool::read_whole_file(argv[1], &archive, &why)) {
        fprintf(stderr, "shapedigest: %s\n", why.c_str());
        return 1;
    }
    // Neither folder exists, so only the registered archive is read.
    std::string nowhere = std::string(argv[2]) + ".no-such-folder";
    setenv("XDG_DATA_HOME", nowhere.c_str(), 1);
    setenv("QZ_HOME", nowhere.c_str(), 1);
    if (!memory_file_add("models.saf", archive.data(), archive.size())) {
        fprintf(stderr, "shapedigest: could not read %s as data\n", argv[1]);
        return 1;
    }

    char hex[41];
    int found = generic_shapes_digest_of_data(hex);
    if (found != 7) {
        for (const char* name : generic_shape_files) {
            stream* s = stream_open(name, "rb");
            if (!s)
                fprintf(stderr, "shapedigest: %s holds no %s\n", argv[1], name + 1);
            else
                stream_close(s);
        }
        return 1;
    }

    std::string text = "// Made by the build from the shape files packed into models.saf: the\n"
                       "// RIPEMD-160 of the seven generic bike shapes, which the start-up check\n"
                       "// accepts.\n"
                       "#pragma once\n"
                       "#define GENERIC_SHAPES_DIGEST \"" +
                       std::string(hex) + "\"\n";
    auto write = [&](FILE* out, std::string*) { return fwrite(text.data(), 1, text.size(), out) == text.size(); };
    if (!tool::write_file_whole(argv[2], write, &why)) {
        fprintf(stderr, "shapedigest: %s\n", why.empty() ? "write error" : why.c_str());
        return 1;
    }
    return 0;
}
