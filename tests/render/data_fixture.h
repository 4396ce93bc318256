// Data folders and picture fixtures for the render tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render_test {

// Points the data directories at a fresh temporary folder (and the per-user
// folder inside it) before the file layer first looks; returns the data root.
std::string data_root();

// Writes a file under the data root; name is data-relative.
void write_data(const std::string& name, const std::string& bytes);

// A whole gzip file of the bytes, as the file layer reads a "<name>.gz".
std::string gzip_bytes(const std::string& data);

struct png_text_chunk {
    std::string keyword;
    std::string text;
    bool after_image; // written after the image data
};

// Writes a PNG with libpng; rows are packed at the given depth
// (1, 2, 4 bit samples are packed by the caller). palette: RGB triples;
// trns: alpha per palette entry.
void write_png(const std::string& path, int width, int height, int colour_type, int bit_depth,
    const std::vector<uint8_t>& rows, const std::vector<png_text_chunk>& texts = {},
    const std::vector<uint8_t>& palette = {}, const std::vector<uint8_t>& trns = {}, bool interlaced = false);

} // namespace render_test
