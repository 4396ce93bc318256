// mksaf: packs files into a .saf archive.
//
//   mksaf out.saf root-folder name...
//
// Each member is read from root-folder/name and stored under `name`, in the
// order given. The archive holds nothing but the names, sizes and bytes, so the
// same files always give the same archive.

#include "files/files.h"
#include "tool_support.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: mksaf out.saf root-folder name...\n");
        return 2;
    }
    std::string out_path = argv[1];
    std::string root = argv[2];
    if (!root.empty() && root.back() != '/')
        root += '/';

    int count = argc - 3;
    std::vector<std::vector<unsigned char>> contents(size_t(count > 0 ? count : 0));
    std::vector<saf_member> members;
    std::string why;
    for (int i = 0; i < count; i++) {
        const char* name = argv[3 + i];
        if (const char* problem = saf_member_name_problem(name)) {
            fprintf(stderr, "mksaf: %s: %s\n", name, problem);
            return 1;
        }
        if (!tool::read_whole_file(root + name, &contents[size_t(i)], &why)) {
            fprintf(stderr, "mksaf: %s\n", why.c_str());
            return 1;
        }
        if (contents[size_t(i)].size() > 0xFFFFFFFFu) {
            fprintf(stderr, "mksaf: %s: member of 4 GiB or more\n", name);
            return 1;
        }
        members.push_back({name, contents[size_t(i)].data(), uint32_t(contents[size_t(i)].size())});
    }

    auto write = [&](FILE* out, std::string* reason) {
        const char* problem = nullptr;
        if (saf_write(out, members.data(), int(members.size()), &problem))
            return true;
        *reason = out_path + ": " + problem;
        return false;
    };
    if (!tool::write_file_whole(out_path, write, &why)) {
        fprintf(stderr, "mksaf: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
