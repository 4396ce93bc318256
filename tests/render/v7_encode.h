// A V6/V7 encoder for the tests' fixtures: the inverse of the game's
// predictive decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render_test {

// The pixel data bytes (no header) of a w x h image with c = 3 or 4 channels.
std::vector<uint8_t> delta_encode(const std::vector<uint8_t>& pixels, int width, int height, int channels);

// A whole file: "V6"/"V7", the size, one separator and the data.
std::string delta_file(const std::vector<uint8_t>& pixels, int width, int height, int channels);

} // namespace render_test
