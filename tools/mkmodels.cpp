// mkmodels: writes the shipped models, their skins and the collision shapes
// that every bike shares, and packs them into the models archive beside the
// main one.
//
//   mkmodels path/models.saf
//
// The models are text and go in gzip-compressed (the game reads them under
// their plain names); the shapes are small and go in as they are. They live in an archive of their own: the main
// archive is identified by the digest of its first MiB, so it stays small
// enough for that digest to cover all of it. Like every generator this one
// reads no clock and no input, and sorts its members, so every run writes
// the same bytes.

#include "bike_models.h"
#include "bike_shapes.h"
#include "files/files.h"
#include "tool_support.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// A gzip file of the bytes with no name and no time in its header.
bool gzip(const bytes& in, bytes* out)
{
    z_stream z = {};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out->resize(deflateBound(&z, uLong(in.size())) + 32);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out->data();
    z.avail_out = uInt(out->size());
    int status = deflate(&z, Z_FINISH);
    out->resize(z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END;
}

bool ends_with(const std::string& s, const char* tail)
{
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: mkmodels path/models.saf\n");
        return 2;
    }
    std::vector<bikegen::named_file> files = bikegen::all_models();
    for (bikegen::named_file& f : files) {
        if (!ends_with(f.name, ".vx"))
            continue;
        bytes packed;
        if (!gzip(f.data, &packed)) {
            fprintf(stderr, "mkmodels: could not compress %s\n", f.name.c_str());
            return 1;
        }
        f.name += ".gz";
        f.data = std::move(packed);
    }
    for (bikegen::named_file& f : bikegen::all_shapes())
        files.push_back(std::move(f));
    std::sort(files.begin(), files.end(),
        [](const bikegen::named_file& a, const bikegen::named_file& b) { return a.name < b.name; });

    std::vector<saf_member> members;
    for (const bikegen::named_file& f : files)
        members.push_back({f.name.c_str(), f.data.data(), uint32_t(f.data.size())});
    std::string why;
    auto write = [&](FILE* out, std::string* reason) {
        const char* problem = nullptr;
        if (saf_write(out, members.data(), int(members.size()), &problem))
            return true;
        *reason = problem;
        return false;
    };
    if (!tool::write_file_whole(argv[1], write, &why)) {
        fprintf(stderr, "mkmodels: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
