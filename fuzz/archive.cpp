// Archive headers and members: the input is a .saf archive held in memory;
// the data-file index is built over it and every member it lists is read.
// The models archive's start-up check reads the same member list, and its
// member check digests the members' bytes.

#include "files/startup_local.h"
#include "files/stream_local.h"
#include "fuzz_support.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0) {
        if (FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb")) {
            uint8_t digest[20];
            uint64_t length = 0;
            if (models_list_digest(f, digest, &length))
                models_member_bytes_digest(f, length, size - length, digest);
            rewind(f);
            models_list_matches(f, "0000000000000000000000000000000000000000", size);
            fclose(f);
        }
    }
    memory_files_clear();
    if (!memory_file_add("fuzz.saf", data, size))
        return 0;
    const char* const* names = data_file_list();
    if (!names)
        return 0;
    char line[600];
    for (int i = 0; data_index_describe(i, line, sizeof line); i++)
        data_index_find(line);
    for (int i = 0; names[i] && i < 64; i++) {
        std::string name = std::string("@") + names[i];
        if (name == "@fuzz.saf" || !data_name_is_safe(name.c_str()))
            continue;
        if (stream* s = stream_open(name.c_str(), "rb")) {
            fuzz::drain(s, 1 + i * 97);
            stream_close(s);
        }
    }
    return 0;
}
