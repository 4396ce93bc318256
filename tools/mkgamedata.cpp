// mkgamedata: writes the generic game files and packs them into the main
// archive.
//
//   mkgamedata path/zzzz.saf
//
// Every file is made from this program alone: no clock, no host path, no
// input files, and the members sorted by name, so every machine and every
// build writes the same bytes.

#include "files/files.h"
#include "tool_support.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// PNG writing into memory
// ---------------------------------------------------------------------------

void png_append(png_structp png, png_bytep data, png_size_t length)
{
    bytes* out = static_cast<bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void png_no_flush(png_structp) {}

// An 8-bit RGB or RGBA image, rows top first. Only the image chunks are
// written (no time, text or gamma chunks), with fixed compression settings.
bool write_png(bytes* out, int width, int height, int channels, const bytes& pixels)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_const_bytep> rows(static_cast<size_t>(height));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, png_append, png_no_flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    for (int y = 0; y < height; y++)
        rows[size_t(y)] = pixels.data() + size_t(y) * size_t(width) * size_t(channels);
    png_write_info(png, info);
    png_write_rows(png, const_cast<png_bytepp>(rows.data()), png_uint_32(height));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---------------------------------------------------------------------------
// The generic files
// ---------------------------------------------------------------------------

// The plain white texture: the stand-in for a texture that cannot be had.
bool make_white(bytes* out)
{
    const int size = 8;
    return write_png(out, size, size, 3, bytes(size_t(size * size * 3), 0xFF));
}

struct generic_file {
    const char* name;
    bool (*make)(bytes* out);
};

constexpr generic_file generic_files[] = {
    {"colors/white.png", make_white},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: mkgamedata path/zzzz.saf\n");
        return 2;
    }

    struct made {
        std::string name;
        bytes data;
    };
    std::vector<made> files;
    for (const generic_file& f : generic_files) {
        made m{f.name, {}};
        if (!f.make(&m.data)) {
            fprintf(stderr, "mkgamedata: could not make %s\n", f.name);
            return 1;
        }
        files.push_back(std::move(m));
    }
    std::sort(files.begin(), files.end(), [](const made& a, const made& b) { return a.name < b.name; });

    std::vector<saf_member> members;
    for (const made& m : files)
        members.push_back({m.name.c_str(), m.data.data(), uint32_t(m.data.size())});
    std::string why;
    auto write = [&](FILE* out, std::string* reason) {
        const char* problem = nullptr;
        if (saf_write(out, members.data(), int(members.size()), &problem))
            return true;
        *reason = problem;
        return false;
    };
    if (!tool::write_file_whole(argv[1], write, &why)) {
        fprintf(stderr, "mkgamedata: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
