/*
 * Builds small track folders on disk for tests of the terrain loader, and gives those tests a
 * heap-made terrain record and a way to search the console. write_track turns a track_folder into
 * files: a field left empty gets a default or no file, and the image helpers supply the pixel
 * data. data_folder changes environment variables for the whole process, while write_track touches
 * only the folder it is given.
 */
#include "support/terrain_files.h"

#include "files/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace track_test {

int grid_of(int n)
{
    // Two samples to a tile along each side and one more to close the edge: n = 7 gives 128 tiles
    // and 257 samples.
    return 2 * (1 << n) + 1;
}

std::string data_folder()
{
    static std::string root;
    if (root.empty()) {
        root = test_support::temp_dir();
        std::filesystem::create_directories(root + "/user/Brakmoor");
        setenv("QZ_HOME", root.c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/user").c_str(), 1);
    }
    return root;
}

std::string ppm(int w, int h, int value)
{
    // Three bytes per pixel follow the header, so 257 x 257 takes 198147 of them; only the low 8
    // bits of value are kept.
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    s.append(size_t(w) * size_t(h) * 3, char(value));
    return s;
}

std::string pgm(int w, int h, int value)
{
    std::string s = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    s.append(size_t(w) * size_t(h), char(value));
    return s;
}

void write_grey16_png(const std::string& path, const std::vector<uint16_t>& samples, int w, int h)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so a failure in any later png call ends the
    // test program.
    if (setjmp(png_jmpbuf(png)))
        abort();
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w) * 2);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint16_t v = samples[size_t(y) * size_t(w) + size_t(x)];
            row[size_t(x) * 2] = uint8_t(v >> 8); // PNG stores big-endian samples
            row[size_t(x) * 2 + 1] = uint8_t(v & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(file);
}

std::string write_track(const std::string& dir, const track_folder& f)
{
    // Files already in dir stay, so writing a second track there can leave optional files of the
    // first.
    std::filesystem::create_directories(dir);
    int N = grid_of(f.n);
    size_t points = size_t(N) * size_t(N);
    std::vector<uint16_t> samples = f.samples;
    if (samples.empty())
        samples.assign(points, 0);
    // A header given by the test is written as it is; the grid and tilemap sizes below still come
    // from f.n.
    std::string hf = f.header.empty() ? std::to_string(f.n) + " 2 0 10\n" : f.header;
    if (f.inline_samples) {
        hf += ':';
        // Low byte first, the reverse of the PNG: 0x1234 goes out as 34 12.
        for (uint16_t v : samples) {
            hf += char(v & 0xFF);
            hf += char(v >> 8);
        }
    }
    test_support::write_file(dir + "/terrain.hf", hf);
    if (f.png_samples) {
        // A smaller size cuts the top left corner out of the grid. Neither side may exceed N,
        // since the copy steps through samples in rows of N.
        int w = f.png_width ? f.png_width : N, h = f.png_height ? f.png_height : N;
        std::vector<uint16_t> image(size_t(w) * size_t(h));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                image[size_t(y) * size_t(w) + size_t(x)] = samples[size_t(y) * size_t(N) + size_t(x)];
        write_grey16_png(dir + "/terrain.png", image, w, h);
    }
    std::string shadingx2 = f.shadingx2;
    // The default is only for a track with no shading at all; a test that sets just shading gets
    // shading.ppm alone.
    if (shadingx2.empty() && f.shading.empty())
        shadingx2 = ppm(N, N, 100);
    if (!shadingx2.empty())
        test_support::write_file(dir + "/shadingx2.ppm", shadingx2);
    if (!f.shading.empty())
        test_support::write_file(dir + "/shading.ppm", f.shading);
    if (!f.shadows.empty())
        test_support::write_file(dir + "/shadows.pgm", f.shadows);
    std::string tileinfo = f.tileinfo;
    // Two tile types whose pictures are not created here. A texturelist takes the place of this
    // default.
    if (tileinfo.empty() && f.texturelist.empty())
        tileinfo = "texture " + dir + "/none-a.png\naddtile\ntexture " + dir + "/none-b.png\naddtile\n";
    // "-" asks for no file at all, since an empty string already means the default; tilemap
    // follows the same rule.
    if (tileinfo != "-" && !tileinfo.empty())
        test_support::write_file(dir + "/tileinfo", tileinfo);
    if (!f.texturelist.empty())
        test_support::write_file(dir + "/texturelist", f.texturelist);
    std::string tilemap = f.tilemap;
    // One byte per tile, not per sample: 16384 bytes for n = 7.
    if (tilemap.empty())
        tilemap.assign(size_t(1 << f.n) * size_t(1 << f.n), char(1));
    if (tilemap != "-")
        test_support::write_file(dir + "/tilemap", tilemap);
    if (!f.decals.empty())
        test_support::write_file(dir + "/decals", f.decals);
    return dir;
}

terrain* new_terrain()
{
    // The record starts as zero bytes before terrain_reset sees it, and must go back through
    // delete_terrain, as it comes from calloc and not new.
    terrain* t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(t);
    return t;
}

void delete_terrain(terrain* t)
{
    terrain_free(t);
    free(t);
}

std::vector<std::string> console_lines(int count)
{
    std::vector<std::string> lines;
    // The ring is counted from 1, not 0.
    for (int k = 1; k <= count; k++)
        lines.emplace_back(message_ring_line(k));
    return lines;
}

bool console_has(const std::string& text, int lines)
{
    // Matches inside a single line only; text that runs over two console lines is not found.
    for (const std::string& line : console_lines(lines))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Every pointer the loader fills is null again and nothing is left behind.
void expect_terrain_empty(terrain* t)
{
    EXPECT_EQ(t->heights, nullptr);
    EXPECT_EQ(t->lod_errors, nullptr);
    EXPECT_EQ(t->shading, nullptr);
    EXPECT_EQ(t->shadows, nullptr);
    EXPECT_EQ(t->tilemap, nullptr);
    EXPECT_EQ(t->lod_split, nullptr);
    EXPECT_EQ(t->block_textures, nullptr);
    EXPECT_EQ(t->block_stamps, nullptr);
    EXPECT_EQ(t->lowres_textures, nullptr);
    // GL object names are numbers, and 0 stands for no object.
    EXPECT_EQ(t->framebuffer, 0u);
    EXPECT_EQ(t->window_textures[0][0][0], 0u);
}

} // namespace track_test
