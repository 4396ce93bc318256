// Small file helpers shared by the data tools.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tool {

// The whole file, or false with the reason in `why`.
inline bool read_whole_file(const std::string& path, std::vector<unsigned char>* bytes, std::string* why)
{
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) {
        *why = path + ": " + strerror(errno);
        return false;
    }
    bytes->clear();
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + n);
    bool ok = !ferror(in);
    if (!ok)
        *why = path + ": read error";
    fclose(in);
    return ok;
}

// Writes a file through `write` (which returns true on success) into a
// temporary name beside it and renames it into place, so a failed run never
// leaves a half-written file under the real name.
template <typename Writer> bool write_file_whole(const std::string& path, Writer write, std::string* why)
{
    std::string temporary = path + ".part";
    FILE* out = fopen(temporary.c_str(), "wb");
    if (!out) {
        *why = temporary + ": " + strerror(errno);
        return false;
    }
    bool ok = write(out, why);
    if (fclose(out) != 0 && ok) {
        ok = false;
        *why = temporary + ": write error";
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        *why = path + ": " + strerror(errno);
    }
    if (!ok)
        remove(temporary.c_str());
    return ok;
}

} // namespace tool
