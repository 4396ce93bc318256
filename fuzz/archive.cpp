// Archive headers and members: the input is a .saf archive held in memory;
// the data-file index is built over it and every member it lists is read.

#include "files/stream_local.h"
#include "fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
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
