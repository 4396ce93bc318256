// mkgamedata: writes the generic game files and packs them into the main
// archive.
//
//   mkgamedata path/zzzz.saf
//
// Every file is made from this program alone: no clock, no host path, no
// input files, and the members sorted by name, so every machine and every
// build writes the same bytes.

#include "engine_sounds.h"
#include "files/files.h"
#include "font_images.h"
#include "hud_pictures.h"
#include "picture_writers.h"
#include "tool_support.h"


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

bool write_png(bytes* out, int width, int height, int channels, const bytes& pixels)
{
    return picture::png(out, width, height, channels, pixels);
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

// ---------------------------------------------------------------------------
// Ground pictures: the tile types of the shipped track name them
// ---------------------------------------------------------------------------

// Integer value noise that repeats every 64 texels, so a tile's picture
// joins its neighbours without a seam.
constexpr int tile_side = 64;

uint32_t hash3(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x85EBCA6Bu;
    h ^= h >> 16;
    return h;
}

// 0..255, smooth at lattice spacing `cell` (a divisor of 64).
int value_noise(int x, int y, int cell, uint32_t seed)
{
    int cells = tile_side / cell;
    int cx = x / cell, cy = y / cell;
    int fx = x % cell, fy = y % cell;
    auto corner = [&](int i, int j) { return int(hash3(uint32_t((cx + i) % cells), uint32_t((cy + j) % cells), seed) & 0xFF); };
    int top = corner(0, 0) * (cell - fx) + corner(1, 0) * fx;
    int bottom = corner(0, 1) * (cell - fx) + corner(1, 1) * fx;
    return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

// Several octaves, weighted 4:2:1, 0..255.
int ground_noise(int x, int y, uint32_t seed)
{
    return (4 * value_noise(x, y, 16, seed) + 2 * value_noise(x, y, 8, seed + 1) + value_noise(x, y, 4, seed + 2)) / 7;
}

int clamp_byte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

struct ground_kind {
    int r, g, b;     // mean colour
    int variation;   // colour swing of the large noise, in 1/256
    int speckle;     // per-texel grain
    uint32_t seed;
};

constexpr ground_kind grass_kind = {74, 118, 46, 70, 26, 11};
constexpr ground_kind dirt_kind = {128, 94, 64, 60, 20, 23};
constexpr ground_kind hardpack_kind = {152, 128, 98, 30, 10, 37};

void ground_texel(const ground_kind& k, int x, int y, int out[3])
{
    int n = ground_noise(x, y, k.seed) - 128;
    int grain = int(hash3(uint32_t(x), uint32_t(y), k.seed + 7) & 0xFF) - 128;
    int shade = 256 + n * k.variation / 128;
    out[0] = clamp_byte(k.r * shade / 256 + grain * k.speckle / 128);
    out[1] = clamp_byte(k.g * shade / 256 + grain * k.speckle / 128);
    out[2] = clamp_byte(k.b * shade / 256 + grain * k.speckle / 160);
}

bool make_ground(bytes* out, const ground_kind& k)
{
    bytes pixels(size_t(tile_side * tile_side * 3));
    for (int y = 0; y < tile_side; y++)
        for (int x = 0; x < tile_side; x++) {
            int c[3];
            ground_texel(k, x, y, c);
            for (int i = 0; i < 3; i++)
                pixels[size_t((y * tile_side + x) * 3 + i)] = uint8_t(c[i]);
        }
    return write_png(out, tile_side, tile_side, 3, pixels);
}

bool make_grass(bytes* out) { return make_ground(out, grass_kind); }
bool make_dirt(bytes* out) { return make_ground(out, dirt_kind); }
bool make_hardpack(bytes* out) { return make_ground(out, hardpack_kind); }

// A blend from grass to dirt: corner bits 8 (-x, -z) = texel (0, 0),
// 4 (+x, -z), 2 (-x, +z), 1 (+x, +z); a set bit shows grass there. The
// weight is bilinear between the corners, sharpened and frayed by noise so
// the edge looks like worn turf rather than a gradient.
bool make_blend(bytes* out, int mask)
{
    bytes pixels(size_t(tile_side * tile_side * 3));
    int w00 = (mask & 8) ? 256 : 0, w10 = (mask & 4) ? 256 : 0;
    int w01 = (mask & 2) ? 256 : 0, w11 = (mask & 1) ? 256 : 0;
    int last = tile_side - 1;
    for (int y = 0; y < tile_side; y++)
        for (int x = 0; x < tile_side; x++) {
            int top = w00 * (last - x) + w10 * x;
            int bottom = w01 * (last - x) + w11 * x;
            int w = (top * (last - y) + bottom * y) / (last * last); // 0..256
            w += (value_noise(x, y, 8, 91) - 128) * 3 / 4;
            w = 128 + (w - 128) * 3;                                // sharpen
            w = w < 0 ? 0 : (w > 256 ? 256 : w);
            int g[3], d[3];
            ground_texel(grass_kind, x, y, g);
            ground_texel(dirt_kind, x, y, d);
            for (int i = 0; i < 3; i++)
                pixels[size_t((y * tile_side + x) * 3 + i)] = uint8_t((g[i] * w + d[i] * (256 - w)) / 256);
        }
    return write_png(out, tile_side, tile_side, 3, pixels);
}

template <int Mask> bool make_blend_tile(bytes* out)
{
    return make_blend(out, Mask);
}

// The default roost particle: a soft round puff of dust, white so the tile
// types tint it.
bool make_roost(bytes* out)
{
    const int side = 16;
    bytes pixels(size_t(side * side * 4));
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            int dx = 2 * x + 1 - side, dy = 2 * y + 1 - side;
            int r2 = dx * dx + dy * dy, edge = side * side;
            int a = r2 >= edge ? 0 : 255 * (edge - r2) / edge;
            uint8_t* p = &pixels[size_t((y * side + x) * 4)];
            p[0] = p[1] = p[2] = 255;
            p[3] = uint8_t(a);
        }
    return write_png(out, side, side, 4, pixels);
}

// The start line: a black and white chequer, two squares along the track
// (the picture's width) and eight across it (its height).
bool make_startline(bytes* out)
{
    const int w = 16, h = 64;
    bytes pixels(size_t(w * h * 4));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t v = ((x / 8) ^ (y / 8)) & 1 ? 250 : 20;
            uint8_t* p = &pixels[size_t((y * w + x) * 4)];
            p[0] = p[1] = p[2] = v;
            p[3] = 230;
        }
    return write_png(out, w, h, 4, pixels);
}

// A white arrow pointing along +x of the picture, on a clear ground.
bool make_arrow(bytes* out)
{
    const int side = 64;
    bytes pixels(size_t(side * side * 4));
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            int dy = y * 2 + 1 - side; // -63..63
            bool shaft = x >= 6 && x < 38 && dy > -14 && dy < 14;
            bool head = x >= 38 && x < 60 && (dy < 0 ? -dy : dy) < (60 - x) * 2;
            uint8_t* p = &pixels[size_t((y * side + x) * 4)];
            p[0] = p[1] = 245;
            p[2] = 235;
            p[3] = shaft || head ? 220 : 0;
        }
    return write_png(out, side, side, 4, pixels);
}

// ---------------------------------------------------------------------------
// Fonts: the main text font and the two digit fonts of the number plates
// ---------------------------------------------------------------------------

bool write_font(bytes* out, const font_image& image)
{
    return write_png(out, image.width, image.height, 4, image.rgba);
}

// Every printable character, proportional, two pixels to a glyph pixel, one
// glyph pixel between glyphs: rows of cells 24 pixels high, so a glyph five
// pixels wide advances half a line and a capital fills 14/24 of it. At that
// width the screens' longest labels fit their boxes and the longest centred
// lines a 4:3 screen.
bool make_font(bytes* out)
{
    static const char printable[] = "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                    "abcdefghijklmnopqrstuvwxyz{|}~";
    return write_font(out, make_font_image(printable, 256, 2, 2, 5, 1, true, false));
}

// Black digits on white cards, 64 pixels high: three digits fit a 128-pixel
// plate, longer numbers take the condensed digits.
bool make_numbers(bytes* out)
{
    return write_font(out, make_font_image("0123456789", 370, 6, 8, 4, 6, false, true));
}

bool make_numbers_condensed(bytes* out)
{
    return write_font(out, make_font_image("0123456789", 200, 3, 8, 4, 4, false, true));
}

// ---------------------------------------------------------------------------
// The race HUD's instrument pictures and the title
// ---------------------------------------------------------------------------

bool make_tach(bytes* out)
{
    return write_png(out, hudpic::side, hudpic::side, 4, hudpic::tach());
}

bool make_shifter(bytes* out)
{
    return write_png(out, hudpic::side, hudpic::side, 4, hudpic::shifter());
}

bool make_pitboard(bytes* out)
{
    return write_png(out, hudpic::side, hudpic::side, 4, hudpic::pitboard());
}

// The loading screen's picture: opaque, so its alpha goes.
bool make_title(bytes* out)
{
    bytes rgba = hudpic::title(), rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
    return write_png(out, hudpic::title_width, hudpic::title_height, 3, rgb);
}

struct generic_file {
    const char* name;
    bool (*make)(bytes* out);
};

constexpr generic_file generic_files[] = {
    {"colors/white.png", make_white},
    {"decals/arrow.png", make_arrow},
    {"decals/startline.png", make_startline},
    {"dirt.png", make_dirt},
    {"font.png", make_font},
    {"grass.png", make_grass},
    {"grass-dirt-0001.png", make_blend_tile<1>},
    {"grass-dirt-0010.png", make_blend_tile<2>},
    {"grass-dirt-0011.png", make_blend_tile<3>},
    {"grass-dirt-0100.png", make_blend_tile<4>},
    {"grass-dirt-0101.png", make_blend_tile<5>},
    {"grass-dirt-0110.png", make_blend_tile<6>},
    {"grass-dirt-0111.png", make_blend_tile<7>},
    {"grass-dirt-1000.png", make_blend_tile<8>},
    {"grass-dirt-1001.png", make_blend_tile<9>},
    {"grass-dirt-1010.png", make_blend_tile<10>},
    {"grass-dirt-1011.png", make_blend_tile<11>},
    {"grass-dirt-1100.png", make_blend_tile<12>},
    {"grass-dirt-1101.png", make_blend_tile<13>},
    {"grass-dirt-1110.png", make_blend_tile<14>},
    {"hardpack.png", make_hardpack},
    {"numbers-condensed.png", make_numbers_condensed},
    {"numbers.png", make_numbers},
    {"pitboard.png", make_pitboard},
    {"roost.png", make_roost},
    {"shifter.png", make_shifter},
    {"tach.png", make_tach},
    {"title.png", make_title},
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
    for (engine_sounds::file& f : engine_sounds::make_files())
        files.push_back({f.name, std::move(f.data)});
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
