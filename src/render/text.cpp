// Bitmap-font text: one proportional font whose glyph cells are found by
// divider pixels in its image, ANSI colour escapes, and the two digit fonts
// that paint rider numbers into number plates.

#include "render_local.h"

#include "files/files.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Cuts font images into glyph rectangles at their divider pixels, then draws strings as textured
// quads or paints them into an RGBA image. load_fonts fills these three records first: font_main
// ends up as a texture, while the number fonts keep their pixels for draw_text_to_image. The
// OpenGL helpers place the text with the matrix and end in draw_text, which walks the string, lets
// escapes change the colour flags and sends queued glyphs off in batches. Lengths are in line
// heights, so a caller sets the text size by scaling the matrix.
font_record font_main;
font_record font_numbers;
font_record font_numbers_condensed;

namespace {

// Index = colour 0..7, plus 8 when bright.
constexpr float text_palette[16][3] = {
    {0, 0, 0},          {0.75f, 0, 0},    {0, 0.75f, 0},    {0.75f, 0.75f, 0},
    {0, 0, 0.75f},      {0.75f, 0, 0.75f}, {0, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f},
    {0, 0, 0},          {1, 0, 0},        {0, 1, 0},        {1, 1, 0},
    {0, 0, 1},          {1, 0, 1},        {0, 1, 1},        {1, 1, 1},
};

constexpr int glyph_batch_size = 256;

const uint8_t* pixel_at(const uint8_t* pixels, int width, int x, int y)
{
    return pixels + (size_t(y) * size_t(width) + size_t(x)) * 4;
}

int is_divider(const uint8_t* pixels, int width, int x, int y, const uint8_t divider[4])
{
    // All four bytes count, so a pixel of the same colour with another alpha is not a divider.
    return !memcmp(pixel_at(pixels, width, x, y), divider, 4);
}

// The first divider in row y from x on, else the width.
int next_divider_x(const uint8_t* pixels, int width, int x, int y, const uint8_t divider[4])
{
    while (x < width && !is_divider(pixels, width, x, y, divider))
        x++;
    return x;
}

// The first divider in column 0 from y on, else the height.
int next_divider_y(const uint8_t* pixels, int width, int height, int y, const uint8_t divider[4])
{
    while (y < height && !is_divider(pixels, width, 0, y, divider))
        y++;
    return y;
}

// Length of the escape sequence that starts at text (an ESC), or 0 when the
// text ends inside it (which ends the text).
size_t escape_length(const char* text)
{
    // The '[' lies in the range '@' to '~' that ends a sequence, so it is stepped over first. ESC
    // [ 3 1 m gives 5.
    size_t i = 1;
    if (text[i] == '[')
        i++;
    while (text[i] && !(text[i] >= '@' && text[i] <= '~'))
        i++;
    return text[i] ? i + 1 : 0;
}

// Moves past the escape sequence at *p (an ESC); 0 when the text ends
// inside it, which ends the text.
int skip_escape(const char** p)
{
    // On 0 the pointer has not moved, so the caller must leave its loop or it would meet the same
    // ESC for ever.
    size_t length = escape_length(*p);
    *p += length;
    return length != 0;
}

// The next tab stop strictly beyond x: a multiple of eight space advances.
float tab_stop(float x, float space)
{
    // With a space of 0.5 the stops are 4 apart: x = 3 goes to 4, and x = 4 goes on to 8.
    float stop = 8 * space;
    return stop + stop * floorf(x / stop);
}

// Applies an ESC '[' ... 'm' sequence of (at most 64) numbers to the flags.
int apply_colour_escape(const char* sequence, size_t length, int flags)
{
    // Well-formed sequences of other kinds are still skipped by the caller but change nothing.
    if (length < 3 || sequence[1] != '[' || sequence[length - 1] != 'm')
        return flags;
    int numbers[64];
    int count = 0;
    const char* p = sequence + 2;
    const char* end = sequence + length - 1;
    // Numbers are separated by ';', and one without digits counts as 0, so ";1" reads as 0 and 1.
    // Another character ends the list, and the numbers read so far still apply.
    while (p < end && count < 64) {
        int value = 0;
        while (p < end && *p >= '0' && *p <= '9')
            value = value * 10 + (*p++ - '0');
        numbers[count++] = value;
        if (p < end && *p != ';')
            break;
        p++;
    }
    if (count == 0)
        numbers[count++] = 0; // ESC [ m: back to the caller's colour
    // Codes act in order on the flags: the low three bits are the colour, 0x08 is bright, 0x10 the
    // caller's own colour and 0x20 a shadow pass. Code 31 on 0x10 clears that bit and leaves 1,
    // red. A shadow pass ignores 30 to 37 and takes 40 to 47, so the background codes colour the
    // shadow.
    for (int k = 0; k < count; k++) {
        int n = numbers[k];
        if (n == 0)
            flags = 0x10 | (flags & 0x20); // a shadow pass stays one

        else if (n == 1)
            flags |= 0x08;
        else if (n == 22)
            flags &= ~0x08;
        else if (n >= 30 && n <= 37 && !(flags & 0x20))
            flags = (flags & ~(0x17)) | (n - 30);
        else if (n >= 40 && n <= 47 && (flags & 0x20))
            flags = (flags & ~(0x17)) | (n - 40);
    }
    return flags;
}

// Room for one batch: four corners and six indices per glyph, with no corners shared between
// glyphs.
struct glyph_queue {
    float positions[glyph_batch_size * 4 * 3];
    float coords[glyph_batch_size * 4 * 2];
    float colours[glyph_batch_size * 4 * 4];
    uint32_t indices[glyph_batch_size * 6];
    int count;
};

// Does not check for room; draw_text empties the queue as soon as it is full. The quad is one unit
// high and as wide as the glyph's advance, which keeps the proportions of its cell.
void queue_glyph(glyph_queue* q, const font_record* f, int c, float x, float y, const float colour[4])
{
    int g = q->count++;
    float advance = f->advances[c];
    const float* r = f->glyphs[c]; // left, top, right, bottom
    // Corners: 0 bottom left, 1 bottom right, 2 top right, 3 top left.
    const float corner_xy[4][2] = {{x, y}, {x + advance, y}, {x + advance, y + 1}, {x, y + 1}};
    // Image rows run downwards while y runs upwards, so the bottom corners take the rectangle's
    // bottom edge.
    const float corner_uv[4][2] = {{r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}, {r[0], r[1]}};
    for (int k = 0; k < 4; k++) {
        float* p = q->positions + (g * 4 + k) * 3;
        p[0] = corner_xy[k][0];
        p[1] = corner_xy[k][1];
        p[2] = 0;
        q->coords[(g * 4 + k) * 2 + 0] = corner_uv[k][0];
        q->coords[(g * 4 + k) * 2 + 1] = corner_uv[k][1];
        memcpy(q->colours + (g * 4 + k) * 4, colour, 4 * sizeof(float));
    }
    // (bottom left, top right, top left) and (bottom left, bottom right, top right)
    static constexpr uint32_t order[6] = {0, 2, 3, 0, 1, 2};
    // Glyph 2 starts at vertex 8 and gets 8, 10, 11, 8, 9, 10.
    for (int k = 0; k < 6; k++)
        q->indices[g * 6 + k] = uint32_t(g * 4) + order[k];
}

void flush_glyphs(glyph_queue* q)
{
    if (q->count)
        draw_glyph_batch(q->count, q->positions, q->coords, q->indices, q->colours);
    q->count = 0;
}

// A glyph's pixel rectangle in its font image.
void glyph_pixels(const font_record* f, int c, int* x0, int* y0, int* x1, int* y1)
{
    *x0 = int(lroundf(f->glyphs[c][0] * float(f->width)));
    *y0 = int(lroundf(f->glyphs[c][1] * float(f->height)));
    *x1 = int(lroundf(f->glyphs[c][2] * float(f->width)));
    *y1 = int(lroundf(f->glyphs[c][3] * float(f->height)));
}

// Adds up the cell widths and takes the tallest cell, in pixels of the font image. A character
// without a cell has an all-zero rectangle and adds nothing.
void measure_digits(const font_record* f, const char* text, int* width, int* height)
{
    *width = 0;
    *height = 0;
    for (const char* p = text; *p;) {
        if (*p == 27) {
            if (!skip_escape(&p))
                break;
            continue;
        }
        int x0, y0, x1, y1;
        // The cast keeps characters above 127 from becoming negative indices where char is signed.
        glyph_pixels(f, (unsigned char)*p++, &x0, &y0, &x1, &y1);
        *width += x1 - x0;
        if (y1 - y0 > *height)
            *height = y1 - y0;
    }
}

} // namespace

// Frees the old pixels, so the record must be zeroed or properly filled beforehand; the global
// ones start zeroed. Characters that get no cell later still move the pen by two thirds of a line.
void font_clear(font_record* f)
{
    free(f->pixels);
    memset(f, 0, sizeof *f);
    for (float& advance : f->advances)
        advance = 2.0f / 3.0f;
}

// The top-left pixel sets the divider colour. Dividers along a row of cells' top edge separate its
// columns, and those in column 0 separate the rows. Characters are matched to cells in reading
// order. On failure it returns 0 and the record stays cleared.
int load_font(font_record* f, const char* image_name, const char* characters)
{
    font_clear(f);
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    // Font names are the game's own ("@font.png" and the digit fonts), never
    // read from a data file.
    if (!image_read_rgba(image_name, &pixels, &width, &height)) {
        console_printf("Can't open font '%.512s'", image_name);
        return 0;
    }

    // Copied out because the pixel itself is overwritten at the end.
    uint8_t divider[4];
    memcpy(divider, pixels, 4);
    int x0 = 0, y0 = 0;
    // The search starts at 1, since pixel 0 is a divider itself and would give an empty cell.
    int x1 = next_divider_x(pixels, width, 1, 0, divider);
    int y1 = next_divider_y(pixels, width, height, 1, divider);
    for (const char* p = characters; *p; p++) {
        // A row's last cell runs to the image's edge; the next character
        // starts the next row of cells.
        if (x0 >= width) {
            // After the last row the cells start again from the top.
            y0 = y1 >= height ? 0 : y1;
            x0 = 0;
            x1 = next_divider_x(pixels, width, 1, y0, divider);
            y1 = next_divider_y(pixels, width, height, y0 + 1, divider);
        }
        unsigned char c = (unsigned char)*p;
        f->glyphs[c][0] = float(x0) / float(width);
        f->glyphs[c][1] = float(y0) / float(height);
        f->glyphs[c][2] = float(x1) / float(width);
        f->glyphs[c][3] = float(y1) / float(height);
        // Width over height gives the advance in line heights: a cell 12 wide and 24 high advances
        // 0.5. The test avoids dividing by zero.
        f->advances[c] = y1 > y0 ? float(x1 - x0) / float(y1 - y0) : 0;
        // The right divider of one cell is the left edge of the next. Behind the last cell x0
        // reaches the width, which starts a new row.
        x0 = x1;
        x1 = x1 < width ? next_divider_x(pixels, width, x1 + 1, y0, divider) : width;
    }
    // The space takes the hyphen's width in place of the default.
    f->advances[int(' ')] = f->advances[int('-')];

    // The dividers become transparent white, the top-left one last (it is
    // the colour every other pixel is compared with).
    static constexpr uint8_t clear[4] = {255, 255, 255, 0};
    for (int y = 0; y < height; y++) {
        // Only rows with a divider in column 0 are cleared, so a pixel of that colour inside a
        // glyph is kept.
        if (!is_divider(pixels, width, 0, y, divider))
            continue;
        for (int x = 0; x < width; x++)
            if ((x || y) && is_divider(pixels, width, x, y, divider))
                memcpy(pixels + (size_t(y) * size_t(width) + size_t(x)) * 4, clear, 4);
    }
    memcpy(pixels, clear, 4);

    mip_chain_rgba(pixels, width, height);
    // The record owns the pixels from here on; font_clear frees them.
    f->pixels = pixels;
    f->width = width;
    f->height = height;
    return 1;
}

void load_fonts()
{
    static const char printable[] = "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                    "abcdefghijklmnopqrstuvwxyz{|}~";
    // Once the texture exists the pixels are freed, and the null pointer keeps a later font_clear
    // from freeing them again. If loading fails the texture stays 0, and draw_text then draws
    // nothing.
    if (load_font(&font_main, "@font.png", printable)) {
        font_main.texture = texture_create_plain(font_main.pixels, font_main.width, font_main.height, 4);
        free(font_main.pixels);
        font_main.pixels = nullptr;
    }
    load_font(&font_numbers, "@numbers.png", "0123456789");
    load_font(&font_numbers_condensed, "@numbers-condensed.png", "0123456789");
}

// Moves the pen as draw_text does, and the two must stay in step or centred and right-aligned text
// would drift. A line break resets the width, so the result is that of the last line.
float text_width(const char* text)
{
    float x = 0;
    for (const char* p = text; *p;) {
        unsigned char c = (unsigned char)*p;
        if (c == 27) {
            if (!skip_escape(&p))
                break;
            continue;
        }
        if (c == '\t')
            x = tab_stop(x, font_main.advances[int(' ')]);
        else if (c == '\r' || c == '\n')
            x = 0;
        else
            x += font_main.advances[c];
        p++;
    }
    return x;
}

// The arrays hold four tightly packed vertices per glyph. OpenGL reads them during the draw call,
// so the caller may refill them as soon as this returns.
void draw_glyph_batch(int count, const float* positions, const float* coords, const uint32_t* indices,
                      const float* colours)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glColorPointer(4, GL_FLOAT, 0, colours);
    glDrawElements(GL_TRIANGLES, count * 6, GL_UNSIGNED_INT, indices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

void (*text_draw_observer)(const char* text, float r, float g, float b, float a, int flags);

void draw_text(float r, float g, float b, float a, const char* text, int flags)
{
    // Called before the checks below, so it also hears of blank text and of text drawn without a
    // font. Shadowed text reaches it twice, once per pass.
    if (text_draw_observer)
        text_draw_observer(text, r, g, b, a, flags);
    // Text of nothing but white space returns here, before any OpenGL state is touched.
    if (!font_main.texture || !text[strspn(text, " \t\r\n\v\f")])
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, font_main.texture);

    static glyph_queue queue;
    // The static queue is shared by all calls, so two threads must not draw at once.
    queue.count = 0;
    float x = 0, y = 0;
    float space = font_main.advances[int(' ')];
    for (const char* p = text; *p;) {
        unsigned char c = (unsigned char)*p;
        if (c == 27) {
            size_t length = escape_length(p);
            // Text ends at an unfinished escape, but the glyphs queued so far are still drawn at
            // the end.
            if (!length)
                break;
            // With 0x40 set, escapes are skipped and the colour stays as it was.
            if (!(flags & 0x40))
                flags = apply_colour_escape(p, length, flags);
            p += length;
            continue;
        }
        p++;
        if (c == ' ') {
            x += space;
        } else if (c == '\r') {
            x = 0;
        } else if (c == '\n') {
            y -= 1;
            x = 0;
        } else if (c == '\t') {
            x = tab_stop(x, space);
        } else {
            float colour[4];
            // Bright lifts the caller's colour by a quarter, capped at 1: 0.5 becomes 0.75 and 0.9
            // becomes 1. Palette colours have their bright versions in the table, so 1 with 0x08
            // is entry 9.
            if (flags & 0x10) {
                float lift = (flags & 0x08) ? 0.25f : 0;
                colour[0] = fminf(r + lift, 1);
                colour[1] = fminf(g + lift, 1);
                colour[2] = fminf(b + lift, 1);
            } else {
                memcpy(colour, text_palette[flags & 0x0f], 3 * sizeof(float));
            }
            // The caller's alpha applies to palette colours too.
            colour[3] = a;
            queue_glyph(&queue, &font_main, c, x, y, colour);
            x += font_main.advances[c];
            // Emptied as soon as it is full, so the next glyph has a place.
            if (queue.count == glyph_batch_size)
                flush_glyphs(&queue);
        }
    }
    flush_glyphs(&queue);
}

void draw_text_color(float r, float g, float b, float a, const char* text)
{
    draw_text(r, g, b, a, text, 0x10);
}

void draw_text_white(const char* text)
{
    draw_text(1, 1, 1, 1, text, 0x10);
}

// The shadow goes first so the text lies over it: black at half the alpha, a sixteenth of a line
// to the right and down. Its 0x20 flag makes escapes colour it separately from the text.
void draw_text_shadowed(float r, float g, float b, float a, const char* text)
{
    glPushMatrix();
    glTranslatef(1.0f / 16.0f, -1.0f / 16.0f, 0);
    draw_text(0, 0, 0, a / 2, text, 0x30);
    glPopMatrix();
    draw_text(r, g, b, a, text, 0x10);
}

void draw_text_shadowed_grey(const char* text)
{
    draw_text_shadowed(0.75f, 0.75f, 0.75f, 1, text);
}

// With x0 = 0, x1 = 10 and a width of 4 the text starts at 3. Text wider than the span sticks out
// equally on both sides.
void draw_text_centered(float r, float g, float b, float a, float x0, float x1, const char* text)
{
    glPushMatrix();
    glTranslatef(x0 + ((x1 - x0) - text_width(text)) / 2, 0, 0);
    draw_text(r, g, b, a, text, 0x10);
    glPopMatrix();
}

void draw_text_centered_shadowed(float r, float g, float b, float a, float x0, float x1, const char* text)
{
    glPushMatrix();
    glTranslatef(x0 + ((x1 - x0) - text_width(text)) / 2, 0, 0);
    draw_text_shadowed(r, g, b, a, text);
    glPopMatrix();
}

// The text ends at x, so the start moves left as it gets longer.
void draw_text_right_shadowed(float r, float g, float b, float a, float x, const char* text)
{
    glPushMatrix();
    glTranslatef(x - text_width(text), 0, 0);
    draw_text_shadowed(r, g, b, a, text);
    glPopMatrix();
}

// Paints into the caller's RGBA image, centred both ways. It needs the number fonts' pixels and
// does nothing without them.
void draw_text_to_image(uint8_t* pixels, int width, int height, float r, float g, float b, float a, const char* text)
{
    const font_record* f = &font_numbers;
    if (!f->pixels)
        return;
    int text_w, text_h;
    measure_digits(f, text, &text_w, &text_h);
    // Up to an eighth too wide is accepted before the narrower font is tried: for an image 64
    // wide, 72 still uses the normal one.
    if (text_w > width * 9 / 8 && font_numbers_condensed.pixels) {
        f = &font_numbers_condensed;
        measure_digits(f, text, &text_w, &text_h);
    }

    const float colour[3] = {r, g, b};
    // These are negative when the text is larger than the image; the checks in the loops then cut
    // off what lies outside.
    int x = width / 2 - text_w / 2;
    int y = height / 2 - text_h / 2;
    for (const char* p = text; *p;) {
        if (*p == 27) {
            if (!skip_escape(&p))
                break;
            continue;
        }
        int gx0, gy0, gx1, gy1;
        glyph_pixels(f, (unsigned char)*p++, &gx0, &gy0, &gx1, &gy1);
        for (int v = gy0; v < gy1; v++) {
            int dy = y + (v - gy0);
            if (v < 0 || v >= f->height || dy < 0 || dy >= height)
                continue;
            for (int u = gx0; u < gx1; u++) {
                int dx = x + (u - gx0);
                if (u < 0 || u >= f->width || dx < 0 || dx >= width)
                    continue;
                const uint8_t* src = pixel_at(f->pixels, f->width, u, v);
                uint8_t* dst = pixels + (size_t(dy) * size_t(width) + size_t(dx)) * 4;
                // The glyph's own alpha times the caller's: 0 leaves the colour almost untouched,
                // 1 replaces it.
                float cover = float(src[3]) / 255.0f * a;
                // The glyph's colour tints the text, weighted by cover, and the old pixel keeps
                // the rest. A white glyph pixel with cover 0.5 and tint 1 over black gives 127, as
                // the fraction is cut off.
                for (int k = 0; k < 3; k++)
                    dst[k] = uint8_t((float(src[k]) / 255.0f * colour[k] * cover +
                                      float(dst[k]) / 255.0f * (1 - cover)) * 255.0f);
                // Alpha is weighted just like the colours: cover 0.5 over an opaque pixel gives
                // 0.25 + 0.5 = 0.75.
                dst[3] = uint8_t((cover * cover + float(dst[3]) / 255.0f * (1 - cover)) * 255.0f);
            }
        }
        // Moves on by the full cell width, as measure_digits counted it, even when part of the
        // glyph was cut off.
        x += gx1 - gx0;
    }
}
