// What the fuzzing harnesses share: a process set up so that no data folder
// exists (every '@' name is found in memory or not at all), and inputs that
// carry several data files at once.
//
// An input holds one file, or several: the first file's bytes, then for each
// further file a line "\n@@ <name>\n" and its bytes. The first file has the
// harness's own name; the others are registered as "fuzz/<name>", so a LINK
// target, an animation frame or a track file can name them as "@fuzz/<name>".
#pragma once

#include "files/files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct part {
    std::string name; // "fuzz/<name>"; the first part's is the harness's own
    std::string_view bytes;
};

constexpr std::string_view part_marker = "\n@@ ";

// Points the data folders at folders that cannot exist and keeps the log
// closed, so the harness never reads or writes the disk for an input. They
// lie under /dev/null, a file: a writer that makes the folders along its
// path (a setup, the configuration, series standings) fails there even for
// root, instead of leaving files that the next inputs would find.
inline void environment_init()
{
    setenv("XDG_DATA_HOME", "/dev/null/brakmoor-fuzz/user", 1);
    setenv("HOME", "/dev/null/brakmoor-fuzz/home", 1);
    setenv("QZ_HOME", "/dev/null/brakmoor-fuzz/data", 1);
    unsetenv("TOVL_LOGFILE");
    unsetenv("TOVL_OPTIONS");
    unsetenv("BRAKMOOR_DATA_KEY");
    // Those folders never exist: a name not held in memory is answered at
    // once instead of after a failed open in each folder for each form.
    data_folders_ignored = 1;
}

// Cuts an input into its files. A name that is not a safe data name, or a
// file beyond the 16th, is dropped with its bytes.
inline std::vector<part> split(const uint8_t* data, size_t size, const char* first_name)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<part> parts;
    size_t at = input.find(part_marker);
    parts.push_back({first_name, input.substr(0, at)});
    while (at != std::string_view::npos && parts.size() < 16) {
        size_t name_start = at + part_marker.size();
        size_t name_end = input.find('\n', name_start);
        if (name_end == std::string_view::npos)
            break;
        size_t next = input.find(part_marker, name_end);
        std::string name = "fuzz/" + std::string(input.substr(name_start, name_end - name_start));
        // A marker right after the name line leaves the file empty.
        size_t length = next == std::string_view::npos ? next : next > name_end ? next - name_end - 1 : 0;
        std::string_view bytes = input.substr(name_end + 1, length);
        if (name.size() < 200 && data_name_is_safe(name.c_str()))
            parts.push_back({name, bytes});
        at = next;
    }
    return parts;
}

// Registers every part as a data file in memory, in place of the last input's.
inline void register_parts(const std::vector<part>& parts)
{
    memory_files_clear();
    for (const part& p : parts)
        memory_file_add(p.name.c_str(), p.bytes.data(), p.bytes.size());
}

// Everything a stream gives, read in blocks; the count of bytes.
inline size_t drain(stream* s, int block)
{
    static char buffer[65536];
    if (block < 1 || block > int(sizeof buffer))
        block = int(sizeof buffer);
    size_t total = 0;
    for (int got; (got = stream_read(s, buffer, block)) > 0;)
        total += size_t(got);
    return total;
}

} // namespace fuzz
