#include "v7_encode.h"

namespace render_test {

std::vector<uint8_t> delta_encode(const std::vector<uint8_t>& pixels, int width, int height, int channels)
{
    std::vector<uint8_t> out;
    out.reserve(pixels.size());
    auto at = [&](int x, int y, int k) { return int(pixels[(size_t(y) * width + x) * channels + k]); };
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int k = 0; k < channels; k++) {
                int prediction;
                if (x == 0 && y == 0)
                    prediction = 0;
                else if (x == 0)
                    prediction = at(x, y - 1, k);
                else if (y == 0)
                    prediction = at(x - 1, y, k);
                else {
                    prediction = at(x, y - 1, k) + at(x - 1, y, k) - at(x - 1, y - 1, k);
                    prediction = prediction < 0 ? 0 : prediction > 255 ? 255 : prediction;
                }
                out.push_back(uint8_t(at(x, y, k) - prediction));
            }
    return out;
}

std::string delta_file(const std::vector<uint8_t>& pixels, int width, int height, int channels)
{
    std::string file = channels == 4 ? "V7\n" : "V6\n";
    file += "# made by the tests\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    std::vector<uint8_t> data = delta_encode(pixels, width, height, channels);
    file.append(reinterpret_cast<const char*>(data.data()), data.size());
    return file;
}

} // namespace render_test
