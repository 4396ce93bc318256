// Software compositing of terrain block textures (terrain_method_software): the
// tiles' images copied nearest-texel, the decals rasterised over them, the
// shading multiplied in, all in fixed point, then uploaded with its mip chain.

#include "terrain_local.h"

#include "files/files.h"

#include <cmath>
#include <cstring>

namespace {

inline int clamp_int(int v, int low, int high)
{
    return v < low ? low : (v > high ? high : v);
}

// floor(v) as an int, kept far inside int range.
inline int floor_int(double v)
{
    // Written as a negated test so that a NaN also lands here instead of reaching the int
    // conversion, which would be undefined.
    if (!(v > -1e8))
        return -100000000;
    return v > 1e8 ? 100000000 : int(floor(v));
}

// A value in 16.16 fixed point, saturated to the int32 range.
inline int32_t fixed16(double v)
{
    // 1.5 becomes 98304. The fraction beyond 1/65536 is cut toward zero, and a NaN takes the lower
    // limit.
    double f = v * 65536.0;
    if (!(f > -2147483647.0))
        return -2147483647;
    return f > 2147483647.0 ? 2147483647 : int32_t(f);
}

// The pixels of mip level `level` of an RGBA image whose levels follow each
// other, with that level's size.
const uint8_t* rgba_level(const uint8_t* pixels, int* width, int* height)
{
    // The next level starts right after this one: an 8 x 4 image takes 128 bytes and is followed
    // by a 4 x 2 one. A side of 1 stays 1. Callers must stop before the last level, as nothing
    // here marks the end.
    const uint8_t* next = pixels + size_t(*width) * size_t(*height) * 4;
    *width = *width > 1 ? *width / 2 : 1;
    *height = *height > 1 ? *height / 2 : 1;
    return next;
}

// The rows without MMX: 8.8 positions and 8-bit weights.
void plain_blend(uint8_t* d, const uint32_t s[4])
{
    // Source alpha weighs the image against the block, which has no alpha of its own. With source
    // 200, alpha 128 and block 100 the result is (25600 + 12700) / 255 = 150. The weights add up
    // to 255, so the sum fits a byte after the division.
    uint32_t a = s[3];
    if (a == 0)
        return;
    if (a == 255) {
        d[0] = uint8_t(s[0]);
        d[1] = uint8_t(s[1]);
        d[2] = uint8_t(s[2]);
        return;
    }
    for (int c = 0; c < 3; c++)
        d[c] = uint8_t((s[c] * a + uint32_t(d[c]) * (255 - a)) / 255);
}

void plain_row_nearest(uint8_t* dest, int count, const uint8_t* image, int width, int height, int32_t u,
    int32_t v, int32_t du, int32_t dv)
{
    for (int k = 0; k < count; k++, dest += 3, u += du, v += dv) {
        // The shift takes the whole texel, and the clamp repeats the edge texel where a span
        // position falls outside the image.
        int x = clamp_int(u >> 16, 0, width - 1), y = clamp_int(v >> 16, 0, height - 1);
        const uint8_t* p = image + (size_t(y) * size_t(width) + size_t(x)) * 4;
        uint32_t s[4] = {p[0], p[1], p[2], p[3]};
        plain_blend(dest, s);
    }
}

void plain_row_bilinear(uint8_t* dest, int count, const uint8_t* image, int width, int height, int32_t u,
    int32_t v, int32_t du, int32_t dv)
{
    // The highest 8.8 position whose right or lower neighbour still exists. For width 4 it is 767,
    // which is texel 2 with fraction 255, blending into texel 3. A side of 1 gives a negative
    // value, raised to 0.
    int umax = width * 256 - 257, vmax = height * 256 - 257;
    umax = umax < 0 ? 0 : umax;
    vmax = vmax < 0 ? 0 : vmax;
    for (int k = 0; k < count; k++, dest += 3, u += du, v += dv) {
        // Half a texel is subtracted because texel centres lie at .5: position 1.5 gives 256,
        // texel 1 with no share of its neighbour. The 64-bit step keeps the subtraction from
        // overflowing near the int32 minimum.
        int pu = clamp_int(int((int64_t(u) - 32768) >> 8), 0, umax);
        int pv = clamp_int(int((int64_t(v) - 32768) >> 8), 0, vmax);
        int x0 = pu >> 8, y0 = pv >> 8;
        int x1 = x0 + 1 < width ? x0 + 1 : x0, y1 = y0 + 1 < height ? y0 + 1 : y0;
        uint32_t fx = uint32_t(pu & 255), fy = uint32_t(pv & 255);
        // The weights add up to 65536, hence the shift by 16 below. They run around the square, in
        // the same order as the pointers in t.
        uint32_t w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), fx * fy, (256 - fx) * fy};
        const uint8_t* t[4] = {image + (size_t(y0) * size_t(width) + size_t(x0)) * 4,
            image + (size_t(y0) * size_t(width) + size_t(x1)) * 4,
            image + (size_t(y1) * size_t(width) + size_t(x1)) * 4,
            image + (size_t(y1) * size_t(width) + size_t(x0)) * 4};
        uint32_t s[4];
        for (int c = 0; c < 4; c++)
            s[c] = (w[0] * t[0][c] + w[1] * t[1][c] + w[2] * t[2][c] + w[3] * t[3][c]) >> 16;
        plain_blend(dest, s);
    }
}

// The left and right ends, at height yc, of the parallelogram's crossing.
void row_extent(const composite_point p[4], double yc, double* left, double* right)
{
    // If no edge crosses yc, these values remain, left exceeds right and the caller skips the row.
    double lo = 1e30, hi = -1e30;
    for (int k = 0; k < 4; k++) {
        const composite_point& a = p[k];
        const composite_point& b = p[(k + 1) & 3];
        double ya = a.y, yb = b.y;
        if ((yc < ya && yc < yb) || (yc > ya && yc > yb))
            continue;
        // A level edge gives just its first end, avoiding a division by zero. Its other end comes
        // from the neighbouring edge, which starts there.
        double x = ya == yb ? a.x : a.x + (b.x - a.x) * (yc - ya) / (yb - ya);
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    *left = lo;
    *right = hi;
}

// Multiplies the block by the shading map sampled bilinearly at the block's
// sample positions.
void modulate_shading(terrain* t, uint8_t* block, int B, int x0, int z0, int size)
{
    const uint8_t* map = t->shading;
    if (!map)
        return;
    int N = t->grid_size;
    // The shading map has two samples per tile side, so a block of 4 tiles in 256 texels advances
    // 8 / 256 = 0.03125 samples per texel.
    double step = 2.0 * size / B;
    for (int ty = 0; ty < B; ty++) {
        uint8_t* row = block + size_t(ty) * size_t(B) * 3;
        double z = 2.0 * z0 + ty * step;
        if (mmx_available) {
            span_modulate_rgb_bilinear_mmx(row, B, map, N, fixed16(2.0 * x0), fixed16(z), fixed16(step));
            continue;
        }
        // Keeps the whole part at N - 2 or less, so that the samples one column right and one row
        // down are still inside the map.
        int limit = (N - 1) * 256 - 1;
        int pz = clamp_int(int(z * 256.0), 0, limit);
        int zi = pz >> 8;
        uint32_t fz = uint32_t(pz & 255);
        for (int tx = 0; tx < B; tx++) {
            int px = clamp_int(int((2.0 * x0 + tx * step) * 256.0), 0, limit);
            int xi = px >> 8;
            uint32_t fx = uint32_t(px & 255);
            uint32_t w[4] = {(256 - fx) * (256 - fz), fx * (256 - fz), (256 - fx) * fz, fx * fz};
            const uint8_t* s00 = map + (size_t(zi) * size_t(N) + size_t(xi)) * 3;
            const uint8_t* s10 = s00 + 3;
            const uint8_t* s01 = s00 + size_t(N) * 3;
            const uint8_t* s11 = s01 + 3;
            for (int c = 0; c < 3; c++) {
                uint32_t sum = w[0] * s00[c] + w[1] * s10[c] + w[2] * s01[c] + w[3] * s11[c];
                // The weights account for 16 bits of the shift and the shading scale for 7, so a
                // shading value of 128 leaves the colour as it is. Shading 192 on colour 200 gives
                // 300, cut to 255. The largest product, 65536 * 255 * 255, still fits 32 bits
                // unsigned.
                uint32_t value = (sum * row[tx * 3 + c]) >> 23;
                row[tx * 3 + c] = uint8_t(value > 255 ? 255 : value);
            }
        }
    }
}

void draw_tiles(terrain* t, uint8_t* block, int B, int x0, int z0, int size)
{
    int S = 1 << t->size_log2;
    double texels = double(B) / size; // texels per tile
    for (int i = 0; i < size; i++) {
        // A texel belongs to the tile that holds its centre. With 64 texels per tile, tile 1 gets
        // rows 64 to 127. A centre exactly on a border goes to the earlier tile, so neighbours do
        // not overlap.
        int ty0 = clamp_int(floor_int(i * texels - 0.5) + 1, 0, B - 1);
        int ty1 = clamp_int(floor_int((i + 1) * texels - 0.5), 0, B - 1);
        // With more tiles than texels, some tiles hold no texel centre.
        if (ty0 > ty1)
            continue;
        for (int j = 0; j < size; j++) {
            int tx0 = clamp_int(floor_int(j * texels - 0.5) + 1, 0, B - 1);
            int tx1 = clamp_int(floor_int((j + 1) * texels - 0.5), 0, B - 1);
            if (tx0 > tx1)
                continue;
            // Without a tilemap the whole terrain uses tile 0.
            int tile = t->tilemap ? t->tilemap[size_t(z0 + i) * size_t(S) + size_t(x0 + j)] : 0;
            const uint8_t* image = t->tile_pixels[tile];
            int w = t->tile_widths[tile], h = t->tile_heights[tile];
            // A tile without an image keeps the black that the block was cleared to.
            if (!image || w <= 0 || h <= 0)
                continue;
            // The mip level whose texels come closest to the block's.
            double rx = w * 0.875 / texels, ry = h * 0.875 / texels;
            // A tile shows the middle 7/8 of its image. For a 256-texel image on 64 block texels
            // the ratio is 3.5, then 1.75, then 0.875, which ends the loop at the 64-texel level.
            // Both directions must still be shrinking for another step.
            while (rx > 1.0 && ry > 1.0 && w >= 2 && h >= 2) {
                image = rgba_level(image, &w, &h);
                rx *= 0.5;
                ry *= 0.5;
            }
            double scale_x = w * 0.875 / texels, scale_y = h * 0.875 / texels;
            int32_t du = fixed16(scale_x);
            for (int ty = ty0; ty <= ty1; ty++) {
                // The offset of 1/16 skips the image's margin. At h = 64 and 64 block texels, the
                // first row reads 4 and the last 59.
                int sy = clamp_int(int(0.0625 * h + (ty + 0.5 - i * texels) * scale_y), 0, h - 1);
                const uint8_t* source_row = image + size_t(sy) * size_t(w) * 4;
                uint8_t* out = block + (size_t(ty) * size_t(B) + size_t(tx0)) * 3;
                int32_t u = fixed16(0.0625 * w + (tx0 + 0.5 - j * texels) * scale_x);
                for (int tx = tx0; tx <= tx1; tx++, u += du, out += 3) {
                    const uint8_t* p = source_row + size_t(clamp_int(u >> 16, 0, w - 1)) * 4;
                    out[0] = p[0];
                    out[1] = p[1];
                    out[2] = p[2];
                }
            }
        }
    }
    // Counts the full square, including tiles skipped above.
    t->view_state[view_blocks_drawn] += size * size;
}

void draw_decals(terrain* t, uint8_t* block, int B, int x0, int z0, int size)
{
    if (!t->decals.items)
        return;
    double s = t->spacing;
    // World coordinates of the block: two grid samples per tile, each spacing apart.
    double wx0 = 2.0 * x0 * s, wz0 = 2.0 * z0 * s;
    double wx1 = 2.0 * (x0 + size) * s, wz1 = 2.0 * (z0 + size) * s;
    const grow_array* list = decal_index_query(t, float(wx0), float(wz0), float(wx1), float(wz1));
    t->view_state[view_blocks_drawn] += list->count;
    const int32_t* indices = static_cast<const int32_t*>(list->items);
    // Block texels per world unit.
    double k = B / (wx1 - wx0);
    for (int n = 0; n < list->count; n++) {
        int index = indices[n];
        if (index < 0 || index >= t->decals.count)
            continue;
        const decal* d = static_cast<const decal*>(t->decals.items) + index;
        if (!d->pixels || d->image_width <= 0 || d->image_height <= 0)
            continue;
        double w = d->width, l = d->length, cs = d->cos_angle, sn = d->sin_angle;
        double cx = (d->x - wx0) * k, cy = (d->z - wz0) * k;
        // Half the decal's sides as vectors in block texels. The length is a multiple of the
        // width, so w = 10, l = 2, k = 4 at angle 0 covers 80 x 40 texels. Corner p[0] is the
        // centre less both halves, where the image starts.
        double ax = l * w / 2 * k * cs, ay = -l * w / 2 * k * sn;
        double bx = w / 2 * k * sn, by = w / 2 * k * cs;
        composite_point p[4] = {{float(cx - ax - bx), float(cy - ay - by)}, {float(cx + ax - bx), float(cy + ay - by)},
            {float(cx + ax + bx), float(cy + ay + by)}, {float(cx - ax + bx), float(cy - ay + by)}};
        int width = d->image_width, height = d->image_height;
        // The inverse of the placement above: image texels passed per block texel. An image 160
        // wide over those 80 texels gives du_dx = 2.
        double du_dx = cs / (l * w * k) * width, dv_dx = sn / (w * k) * height;
        double du_dy = -sn / (l * w * k) * width, dv_dy = cs / (w * k) * height;
        const uint8_t* image = d->pixels;
        // Goes to a smaller level while a step along either block axis spans 2 image texels or
        // more, compared as squares. The gradients halve with the image, while the corners stay as
        // they are, being in block texels.
        while ((du_dx * du_dx + dv_dx * dv_dx >= 4.0 || du_dy * du_dy + dv_dy * dv_dy >= 4.0) && width >= 2 &&
            height >= 2) {
            image = rgba_level(image, &width, &height);
            du_dx *= 0.5;
            dv_dx *= 0.5;
            du_dy *= 0.5;
            dv_dy *= 0.5;
        }
        terrain_composite_image(block, B, image, width, height, p, float(du_dx), float(dv_dx), float(du_dy),
            float(dv_dy));
    }
}

} // namespace

void terrain_composite_image(uint8_t* block, int B, const uint8_t* image, int width, int height,
    const composite_point p[4], float du_dx, float dv_dx, float du_dy, float dv_dy)
{
    double top = p[0].y, bottom = p[0].y;
    for (int k = 1; k < 4; k++) {
        top = p[k].y < top ? p[k].y : top;
        bottom = p[k].y > bottom ? p[k].y : bottom;
    }
    // Rows whose centres lie between top and bottom, then cut to the block. Columns are chosen the
    // same way below.
    int y_first = floor_int(top - 0.5) + 1, y_last = floor_int(bottom - 0.5);
    y_first = y_first < 0 ? 0 : y_first;
    y_last = y_last > B - 1 ? B - 1 : y_last;
    // Nearest sampling is used when a step along both axes covers at least one image texel. If
    // either axis magnifies, bilinear sampling avoids visible texel squares.
    bool nearest = double(du_dx) * du_dx + double(dv_dx) * dv_dx >= 1.0 &&
        double(du_dy) * du_dy + double(dv_dy) * dv_dy >= 1.0;
    int32_t du = fixed16(du_dx), dv = fixed16(dv_dx);
    for (int y = y_first; y <= y_last; y++) {
        double left, right;
        row_extent(p, y + 0.5, &left, &right);
        if (left > right)
            continue;
        int x_first = floor_int(left - 0.5) + 1, x_last = floor_int(right - 0.5);
        x_first = x_first < 0 ? 0 : x_first;
        x_last = x_last > B - 1 ? B - 1 : x_last;
        if (x_first > x_last)
            continue;
        // The start is computed afresh from p[0] on each row, at the texel's centre, so
        // fixed-point rounding builds up along a single span and not down the image.
        double fx = x_first + 0.5 - p[0].x, fy = y + 0.5 - p[0].y;
        int32_t u = fixed16(fx * du_dx + fy * du_dy);
        int32_t v = fixed16(fx * dv_dx + fy * dv_dy);
        uint8_t* row = block + (size_t(y) * size_t(B) + size_t(x_first)) * 3;
        int count = x_last - x_first + 1;
        if (mmx_available) {
            if (nearest)
                span_blend_rgba_nearest_mmx(row, count, image, width, height, u, v, du, dv);
            else
                span_blend_rgba_bilinear_mmx(row, count, image, width, height, u, v, du, dv);
        } else if (nearest) {
            plain_row_nearest(row, count, image, width, height, u, v, du, dv);
        } else {
            plain_row_bilinear(row, count, image, width, height, u, v, du, dv);
        }
    }
}

void terrain_render_block_cpu(terrain* t, texture_id texture, int x0, int z0, int size)
{
    int B = t->block_size;
    // The block and its mip chain must fit the scratch buffer (1024 texels
    // fill it exactly).
    if (B <= 0 || B > 1024)
        return;
    uint8_t* block = t->scratch;
    // The scratch buffer is reused, and tiles without an image leave their texels untouched, so
    // old contents would show through.
    memset(block, 0, size_t(B) * size_t(B) * 3);
    // The order matters: decals blend over finished tiles, and the shading then darkens or
    // brightens both together.
    draw_tiles(t, block, B, x0, z0, size);
    draw_decals(t, block, B, x0, z0, size);
    modulate_shading(t, block, B, x0, z0, size);

    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are packed at 3 bytes a texel, which need not be a multiple of 4: the 2 x 2 level has
    // rows of 6 bytes. The default alignment of 4 would misread them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Replaces texels in place, so the texture must already have storage of this size, and for the
    // smaller levels too when they are uploaded.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, B, B, GL_RGB, GL_UNSIGNED_BYTE, block);
    if (ground_mipmaps) {
        // Each level from the one above by 2 x 2 averages, written after it.
        uint8_t* level = block;
        int side = B;
        for (int mip = 1; side > 1; mip++) {
            int half = side / 2;
            // The smaller level goes right behind the current one, so reading and writing do not
            // overlap. A side of 256 yields 128, 64 and so on down to 1.
            uint8_t* below = level + size_t(side) * size_t(side) * 3;
            for (int y = 0; y < half; y++)
                for (int x = 0; x < half; x++)
                    for (int c = 0; c < 3; c++) {
                        const uint8_t* a = level + (size_t(2 * y) * size_t(side) + size_t(2 * x)) * 3 + c;
                        const uint8_t* b = a + size_t(side) * 3;
                        // Offset 3 is the same channel one texel to the right, and b is the row
                        // below. The sum is cut, not rounded: 1, 2, 2, 2 gives 1.
                        below[(size_t(y) * size_t(half) + size_t(x)) * 3 + c] = uint8_t((a[0] + a[3] + b[0] + b[3]) >> 2);
                    }
            glTexSubImage2D(GL_TEXTURE_2D, mip, 0, 0, half, half, GL_RGB, GL_UNSIGNED_BYTE, below);
            level = below;
            side = half;
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}
