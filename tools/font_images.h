// The shipped fonts as RGBA images laid out the way the game's font reader
// finds glyph cells: the top-left pixel is the divider colour; a divider in
// column 0 starts each row of cells and a divider on a row's first line
// starts each cell. Glyphs are the 5 x 7 shapes of font_glyphs.h, drawn
// white on transparent, scaled up by whole pixels.
#pragma once

#include "font_glyphs.h"

#include <cstdint>
#include <vector>

struct font_image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

namespace font_image_detail {

constexpr uint8_t divider[4] = {255, 0, 255, 255};

// The columns a glyph uses (first and one past the last); a blank glyph uses
// one column so it still has a cell.
inline void glyph_span(const uint8_t* shape, int rows, int* first, int* end)
{
    uint8_t used = 0;
    for (int r = 0; r < rows; r++)
        used |= shape[r];
    *first = 0;
    *end = 1;
    if (!used)
        return;
    int lo = glyph_columns, hi = 0;
    for (int c = 0; c < glyph_columns; c++)
        if (used & (0x10 >> c)) {
            lo = c < lo ? c : lo;
            hi = c + 1;
        }
    *first = lo;
    *end = hi;
}

inline void put(font_image* image, int x, int y, const uint8_t p[4])
{
    uint8_t* d = &image->rgba[(size_t(y) * size_t(image->width) + size_t(x)) * 4];
    for (int k = 0; k < 4; k++)
        d[k] = p[k];
}

} // namespace font_image_detail

// Lays out the glyphs of `characters` (each '!'..'~') in rows of cells of
// `width` pixels (a plate font draws black digits on white cards, for the
// number plates' two colours); every cell is 1 divider column, the glyph
// scaled by whole pixels (scale_x across, scale_y down), and `gap` blank
// columns. A proportional font's cell is as wide as its glyph's ink, so the
// advance the reader takes from it (cell width over cell height) is the
// glyph's own. A cell row is 7 * scale_y + 2 * pad pixels high.
inline font_image make_font_image(const char* characters, int width, int scale_x, int scale_y, int pad, int gap,
                                  bool proportional, bool plate)
{
    using namespace font_image_detail;
    struct cell {
        const uint8_t* shape;
        int rows, first, end, width;
    };
    std::vector<cell> cells;
    for (const char* p = characters; *p; p++) {
        cell c;
        c.shape = glyph_shapes[*p - '!'];
        c.rows = glyph_rows;
        // The proportional screen font hangs the tails of g, j, p, q and y
        // into the padding below the baseline.
        for (int k = 0; proportional && descender_letters[k]; k++)
            if (descender_letters[k] == *p && pad >= (descender_rows - glyph_rows) * scale_y) {
                c.shape = descender_shapes[k];
                c.rows = descender_rows;
            }
        if (proportional)
            glyph_span(c.shape, c.rows, &c.first, &c.end);
        else
            c.first = 0, c.end = glyph_columns;
        c.width = 1 + (c.end - c.first) * scale_x + gap;
        cells.push_back(c);
    }

    // Rows filled as far as they go. Every row but the last must end at the
    // image edge (the reader runs a row's last cell to the edge), so the few
    // spare columns of a full row are spread over its cells, at most a
    // column or two each; the last row ends with a closing divider instead.
    std::vector<std::vector<cell>> rows(1);
    int used = 0;
    for (const cell& c : cells) {
        if (!rows.back().empty() && used + c.width > width) {
            rows.emplace_back();
            used = 0;
        }
        rows.back().push_back(c);
        used += c.width;
    }

    // The height is rounded up to a power of two for the texture; a divider
    // in column 0 closes the last row of cells above the blank rest.
    int row_height = glyph_rows * scale_y + 2 * pad;
    int used_height = row_height * int(rows.size());
    font_image image;
    image.width = width;
    image.height = 1;
    while (image.height < used_height)
        image.height *= 2;
    image.rgba.assign(size_t(image.width) * size_t(image.height) * 4, 0);
    for (size_t i = 0; i < image.rgba.size(); i += 4)
        image.rgba[i] = image.rgba[i + 1] = image.rgba[i + 2] = 255;

    static constexpr uint8_t white[4] = {255, 255, 255, 255};
    static constexpr uint8_t black[4] = {0, 0, 0, 255};
    const uint8_t* ink = plate ? black : white;
    for (size_t r = 0; r < rows.size(); r++) {
        int y0 = int(r) * row_height;
        int spare = 0;
        if (r + 1 < rows.size()) {
            spare = width;
            for (const cell& c : rows[r])
                spare -= c.width;
        }
        int x = 0;
        for (size_t k = 0; k < rows[r].size(); k++) {
            const cell& c = rows[r][k];
            // Spread the spare columns evenly; the remainder goes to the first cells.
            int extra = spare / int(rows[r].size()) + (int(k) < spare % int(rows[r].size()) ? 1 : 0);
            put(&image, x, y0, divider);
            if (plate) // an opaque white card behind the digit
                for (int py = y0 + 1; py < y0 + row_height; py++)
                    for (int px = x + 1; px < x + c.width + extra; px++)
                        put(&image, px, py, white);
            int gx = x + 1 + (gap + extra) / 2;
            for (int gr = 0; gr < c.rows; gr++)
                for (int gc = c.first; gc < c.end; gc++)
                    if (c.shape[gr] & (0x10 >> gc))
                        for (int sy = 0; sy < scale_y; sy++)
                            for (int sx = 0; sx < scale_x; sx++)
                                put(&image, gx + (gc - c.first) * scale_x + sx, y0 + pad + gr * scale_y + sy, ink);
            x += c.width + extra;
        }
        if (x < width) // the last row's cells end here
            put(&image, x, y0, divider);
    }
    if (image.height > used_height)
        put(&image, 0, used_height, divider);
    return image;
}
