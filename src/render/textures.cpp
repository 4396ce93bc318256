// Texture creation: wrap modes, filters, border colour, compression and the
// upload of every mip level, with the bytes counted in texture_memory_used;
// the detail-level drop and power-of-two rescaling around it.

#include "render_local.h"

#include "files/files.h"

#include <cstdlib>
#include <cstring>

uint32_t texture_memory_used;

namespace {

// The border colour of an RGB texture: the most common colour of its edge,
// in 8 levels per channel, so a clamped texture fades into its own edge.
void edge_colour(const uint8_t* pixels, int width, int height, float out[4])
{
    // The bins counted, as b * 64 + g * 8 + r, kept so that the choice looks
    // at those alone and only they are emptied again.
    static int bins[512];
    static int used[512];
    int used_count = 0;
    auto count = [&](int x, int y) {
        const uint8_t* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 3;
        int bin = (p[2] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[0] * 7 / 255;
        if (bins[bin]++ == 0)
            used[used_count++] = bin;
    };
    for (int x = 0; x < width; x++) {
        count(x, 0);
        count(x, height - 1);
    }
    for (int y = 0; y < height; y++) {
        count(0, y);
        count(width - 1, y);
    }
    // The most common bin; of equal counts the lowest, as a scan of every
    // bin in order finds. With no pixels it is bin 0.
    int best = 0;
    for (int k = 0; k < used_count; k++) {
        int bin = used[k];
        if (bins[bin] > bins[best] || (bins[bin] == bins[best] && bin < best))
            best = bin;
    }
    for (int k = 0; k < used_count; k++)
        bins[used[k]] = 0;
    out[0] = (best & 7) / 7.0f;
    out[1] = ((best >> 3) & 7) / 7.0f;
    out[2] = (best >> 6) / 7.0f;
    out[3] = 0;
}

// Moves past up to drop top levels while both sides exceed 128.
const uint8_t* skip_levels(const uint8_t* pixels, int* width, int* height, int channels, int drop, int* skipped)
{
    int done = 0;
    while (done < drop && *width > 128 && *height > 128) {
        pixels += size_t(*width) * size_t(*height) * size_t(channels);
        *width = *width / 2 ? *width / 2 : 1;
        *height = *height / 2 ? *height / 2 : 1;
        done++;
    }
    if (skipped)
        *skipped = done;
    return pixels;
}

} // namespace

uint8_t* image_rescale_pow2(const uint8_t* pixels, int width, int height, int channels, int* new_width,
    int* new_height)
{
    int w = next_power_of_two(width), h = next_power_of_two(height);
    const size_t c = size_t(channels);
    uint8_t* out = static_cast<uint8_t*>(checked_malloc(mip_chain_bytes(w, h, channels)));
    for (int y = 0; y < h; y++) {
        size_t sy = size_t(y) * size_t(height) / size_t(h);
        for (int x = 0; x < w; x++) {
            size_t sx = size_t(x) * size_t(width) / size_t(w);
            memcpy(out + (size_t(y) * size_t(w) + size_t(x)) * c, pixels + (sy * size_t(width) + sx) * c, c);
        }
    }
    mip_chain_build(out, w, h, channels, 0);
    *new_width = w;
    *new_height = h;
    return out;
}

texture_id texture_create(const uint8_t* pixels, int width, int height, int channels, int flags)
{
    bool compress = (flags & texture_compress) && gl_caps.version_major > 1;
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    GLint internal = GLint(format);
    if (compress)
        internal = channels == 4 ? GL_COMPRESSED_RGBA : GL_COMPRESSED_RGB;

    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & texture_repeat_s) ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & texture_repeat_t) ? GL_REPEAT : GL_CLAMP);

    // Clamping to the edge is not on every old driver: when asking for it
    // fails, GL_CLAMP stays and nearest filtering hides the border blend.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!(flags & texture_repeat_s))
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!(flags & texture_repeat_t))
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    bool edge_clamp = glGetError() == GL_NO_ERROR;

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint min_filter;
    if (edge_clamp)
        min_filter = (flags & texture_base_only) ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    else
        min_filter = (flags & texture_base_only) ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);

    float border[4] = {0, 0, 0, 0};
    if (channels != 4)
        edge_colour(pixels, width, height, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t* level = pixels;
    for (int i = 0; (width >> i) || (height >> i); i++) {
        int w = (width >> i) ? width >> i : 1;
        int h = (height >> i) ? height >> i : 1;
        glTexImage2D(GL_TEXTURE_2D, i, internal, w, h, 0, format, GL_UNSIGNED_BYTE, level);
        if (compress) {
            GLint size = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
            texture_memory_used += uint32_t(size);
        } else {
            texture_memory_used += uint32_t(w) * uint32_t(h) * uint32_t(channels);
        }
        if (flags & texture_base_only)
            break;
        level += size_t(w) * size_t(h) * size_t(channels);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

texture_id texture_create_plain(const uint8_t* pixels, int width, int height, int channels)
{
    return texture_create(pixels, width, height, channels, 0);
}

texture_id texture_create_nomip(const uint8_t* pixels, int width, int height, int channels)
{
    return texture_create(pixels, width, height, channels, texture_base_only);
}

texture_id texture_create_scaled(const uint8_t* pixels, int width, int height, int channels, int drop_levels,
    int flags)
{
    if (is_power_of_two(width) && is_power_of_two(height)) {
        int w = width, h = height;
        const uint8_t* level = skip_levels(pixels, &w, &h, channels, drop_levels, nullptr);
        return texture_create(level, w, h, channels, flags);
    }
    int w, h;
    uint8_t* scaled = image_rescale_pow2(pixels, width, height, channels, &w, &h);
    texture_id id = texture_create_scaled(scaled, w, h, channels, drop_levels, flags);
    free(scaled);
    return id;
}

uint8_t* image_reduce(uint8_t* pixels, int* width, int* height, int channels, int drop_levels)
{
    int w = *width, h = *height, skipped = 0;
    const uint8_t* level = skip_levels(pixels, &w, &h, channels, drop_levels, &skipped);
    if (!is_power_of_two(w) || !is_power_of_two(h)) {
        uint8_t* scaled = image_rescale_pow2(level, w, h, channels, width, height);
        free(pixels);
        return scaled;
    }
    if (!skipped)
        return pixels;
    size_t bytes = mip_chain_bytes(w, h, channels);
    uint8_t* copy = static_cast<uint8_t*>(checked_malloc(bytes));
    memcpy(copy, level, bytes);
    free(pixels);
    *width = w;
    *height = h;
    return copy;
}
