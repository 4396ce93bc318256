// The archive writer used by the data tools: member lines "size name\n", the
// end line "-\n", then every member's bytes end to end. The game only reads
// archives.

#include "files/files.h"

#include <cstring>
#include <string>

namespace {

// A header line holds at most this many bytes, its line feed included.
constexpr size_t longest_header_line = 1023;

} // namespace

const char* saf_member_name_problem(const char* name)
{
    if (!name || !name[0])
        return "empty member name";
    if (strchr(name, '\n'))
        return "member name holds a line feed";
    if (strstr(name, "//"))
        return "member name holds a run of '/'";
    // Size digits (at most 10), the separator, the name and the line feed.
    if (strlen(name) + 12 > longest_header_line)
        return "member name too long";
    return nullptr;
}

int saf_write(FILE* out, const saf_member* members, int count, const char** why)
{
    const char* ignored;
    if (!why)
        why = &ignored;
    std::string header;
    uint64_t total = 0;
    for (int i = 0; i < count; i++) {
        if (const char* problem = saf_member_name_problem(members[i].name)) {
            *why = problem;
            return 0;
        }
        // The reader keeps member sizes below 2^31 - 1 and refuses a whole
        // archive that lists a larger one, so such a member cannot be stored.
        if (members[i].size >= 0x7FFFFFFFu) {
            *why = "member of 2 GiB or more";
            return 0;
        }
        header += std::to_string(members[i].size);
        header += ' ';
        header += members[i].name;
        header += '\n';
        total += members[i].size;
    }
    header += "-\n";
    // Member offsets are 32-bit numbers.
    total += header.size();
    if (total > 0xFFFFFFFFu) {
        *why = "archive of 4 GiB or more";
        return 0;
    }
    if (fwrite(header.data(), 1, header.size(), out) != header.size()) {
        *why = "write error";
        return 0;
    }
    for (int i = 0; i < count; i++)
        if (members[i].size && fwrite(members[i].data, 1, members[i].size, out) != members[i].size) {
            *why = "write error";
            return 0;
        }
    if (fflush(out) != 0) {
        *why = "write error";
        return 0;
    }
    return 1;
}
