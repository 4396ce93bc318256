/*
 * Hands fixture pixels to the shared picture writers, returning either the bare data or a whole
 * file copied by range, so zero bytes survive in the string.
 */
#include "v7_encode.h"

#include "picture_writers.h"

namespace render_test {

std::vector<uint8_t> delta_encode(const std::vector<uint8_t>& pixels, int width, int height, int channels)
{
    return picture::delta_data(pixels, width, height, channels);
}

std::string delta_file(const std::vector<uint8_t>& pixels, int width, int height, int channels)
{
    picture::bytes file = picture::delta(pixels, width, height, channels);
    return std::string(file.begin(), file.end());
}

} // namespace render_test
