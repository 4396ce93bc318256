/*
 * Builds input files for the render tests: text passed on to the shared test support, gzip data
 * made in memory and PNG files written through libpng. The PNG writer takes pixel rows already
 * packed for the given colour type and bit depth, so callers choose the exact layout on disk.
 * Failure to open the file, or a libpng error, aborts the test program.
 */
#include "data_fixture.h"

#include "support/test_support.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace render_test {

std::string data_root() { return test_support::data_root(); }

void write_data(const std::string& name, const std::string& bytes) { test_support::write_data(name, bytes); }

std::string gzip_bytes(const std::string& data)
{
    z_stream z{};
    // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its
    // own wrapper.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // Sized for the worst case, so a single Z_FINISH call can take all the input; the string is
    // cut to the real length afterwards.
    std::string out(deflateBound(&z, uLong(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void write_png(const std::string& path, int width, int height, int colour_type, int bit_depth,
    const std::vector<uint8_t>& rows, const std::vector<png_text_chunk>& texts, const std::vector<uint8_t>& palette,
    const std::vector<uint8_t>& trns, bool interlaced)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    // libpng reports errors by jumping back here.
    if (setjmp(png_jmpbuf(png)))
        abort();
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bit_depth, colour_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Three bytes per entry: a 6-byte palette gives 2 colours.
    if (!palette.empty())
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(palette.data()), int(palette.size() / 3));
    if (!trns.empty())
        png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    std::vector<png_text> before, after;
    for (const auto& t : texts) {
        png_text chunk = {};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = const_cast<char*>(t.keyword.c_str());
        chunk.text = const_cast<char*>(t.text.c_str());
        chunk.text_length = t.text.size();
        (t.after_image ? after : before).push_back(chunk);
    }
    if (!before.empty())
        png_set_text(png, info, before.data(), int(before.size()));
    png_write_info(png, info);
    // Height must not be zero. 48 bytes at height 4 give 12 per row.
    size_t row_bytes = rows.size() / size_t(height);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; y++)
        pointers.push_back(const_cast<png_bytep>(rows.data() + size_t(y) * row_bytes));
    png_write_image(png, pointers.data());
    // Text held in the separate end info is written after the image data.
    if (!after.empty())
        png_set_text(png, end, after.data(), int(after.size()));
    png_write_end(png, end);
    png_destroy_info_struct(png, &end);
    png_destroy_write_struct(&png, &info);
    fclose(file);
}

} // namespace render_test
