// make_seeds: writes the seed inputs of every fuzzing harness from the game
// data this build made (the main archive and the default track) and from
// pictures, archives, gzip and enciphered files made here by our own writers.
//
//   make_seeds <seed folder> <build folder>
//
// Each harness gets <seed folder>/<harness>/; a file of several data files
// joins them the way the harnesses split them ("\n@@ <name>\n" before each
// file after the first).

#include "files/files.h"
#include "picture_writers.h"
#include "render/render.h"
#include "tool_support.h"
#include "../terrain_sampling.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// Set once by main from the command line before any helper runs; write_seed, grey16_png and
// archive_seeds build their paths from these two roots.
std::string seed_root;
std::string build_root;
// Counts problems instead of stopping at the first one, so a single run reports them all; main
// turns a count above zero into exit status 1.
int failures;

// Copies the characters without a terminating zero. A string literal passed here ends at its first
// zero byte, so binary content with zeros has to be built as bytes instead.
bytes text(const std::string& s)
{
    return bytes(s.begin(), s.end());
}

void write_seed(const std::string& harness, const std::string& name, const bytes& data)
{
    std::string folder = seed_root + "/" + harness;
    // mkdir makes one level at a time, so the root must come before the harness folder. The
    // results are not looked at because the folders usually exist from an earlier seed; a real
    // failure shows up at fopen.
    mkdir(seed_root.c_str(), 0777);
    mkdir(folder.c_str(), 0777);
    std::string path = folder + "/" + name;
    FILE* out = fopen(path.c_str(), "wb");
    // An empty seed passes this test, as fwrite then returns 0 and the size is 0 too. A seed of
    // the same name from an earlier run is overwritten.
    if (!out || fwrite(data.data(), 1, data.size(), out) != data.size()) {
        fprintf(stderr, "make_seeds: can't write %s\n", path.c_str());
        failures++;
    }
    if (out)
        fclose(out);
}

// Several data files in one input: the first, then each named one.
bytes joined(const bytes& first, const std::vector<std::pair<std::string, bytes>>& others)
{
    // The reverse of fuzz::split. Names go in without "fuzz/", which split puts in front:
    // {"target", ...} becomes "\n@@ target\n" and is registered as "fuzz/target", so other data
    // must refer to it as "@fuzz/target". Data that itself holds "\n@@ " would be cut at that
    // point.
    bytes out = first;
    for (const auto& [name, data] : others) {
        std::string marker = "\n@@ " + name + "\n";
        out.insert(out.end(), marker.begin(), marker.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

bytes read_file(const std::string& path, size_t at_most = size_t(-1))
{
    bytes data;
    std::string why;
    if (!tool::read_whole_file(path, &data, &why)) {
        fprintf(stderr, "make_seeds: %s\n", why.c_str());
        failures++;
    }
    // The limit cuts the file after it has been read whole; a shorter file stays as it is, and the
    // default limit never cuts.
    if (data.size() > at_most)
        data.resize(at_most);
    return data;
}

// A data file of the main archive, found the way the game finds it.
bytes data_file(const char* name)
{
    // Going through stream_open lets '@' names resolve, which depends on main having set QZ_HOME
    // first. A name that can't be opened is counted as a failure and gives empty data.
    bytes data;
    stream* s = stream_open(name, "rb");
    if (!s) {
        fprintf(stderr, "make_seeds: no %s in the game data\n", name);
        failures++;
        return data;
    }
    unsigned char block[4096];
    for (int got; (got = stream_read(s, block, sizeof block)) > 0;)
        data.insert(data.end(), block, block + got);
    stream_close(s);
    return data;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    // The search goes on after the inserted text, not inside it. This matters because replacements
    // such as "texture=@" to "texture=@fuzz/" contain what is searched for and would otherwise
    // match again without end. The searched text must not be empty, since that matches everywhere.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// A small picture with some structure: gradients and a checker.
bytes pattern(int width, int height, int channels, int seed)
{
    // Rows follow each other with the channels of a pixel side by side. Colours wrap at 256: x 7,
    // y 5, channel 2 and seed 3 give 259 + 55 + 160 + 3 = 477, stored as 221. The fourth channel
    // ignores the seed and alternates between 0 and 255 in blocks of 2 by 2 pixels.
    bytes pixels(size_t(width) * size_t(height) * size_t(channels));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int k = 0; k < channels; k++)
                pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(k)] =
                    uint8_t(k == 3 ? (((x / 2) ^ (y / 2)) & 1) * 255 : x * 37 + y * 11 + k * 80 + seed);
    return pixels;
}

bytes png_of(int width, int height, int channels, int seed, const std::vector<picture::text_chunk>& texts = {})
{
    bytes out;
    if (!picture::png(&out, width, height, channels, pattern(width, height, channels, seed), texts)) {
        fprintf(stderr, "make_seeds: can't make a PNG\n");
        failures++;
    }
    return out;
}

bytes v_of(int width, int height, int channels, int seed)
{
    // The channel count settles the kind of picture: the seeds made with 3 channels are named v6
    // and those with 4 are named v7.
    return picture::delta(pattern(width, height, channels, seed), width, height, channels);
}

// A 16-bit grey PNG through the game's own writer.
bytes grey16_png(int width, int height)
{
    // The samples use the 16-bit range and wrap at 65536: sample 67 is 65459, and sample 68 would
    // be 66436 and is stored as 900.
    std::vector<uint16_t> samples(size_t(width) * size_t(height));
    for (size_t k = 0; k < samples.size(); k++)
        samples[k] = uint16_t(k * 977);
    // The writer takes a path, not a buffer, so the picture passes through a temporary file
    // directly in the seed root, which must exist by now. It is removed once read back, so it
    // doesn't end up among the seeds.
    std::string path = seed_root + "/grey16.tmp.png";
    if (!png_write_grey16(path.c_str(), samples.data(), width, height)) {
        fprintf(stderr, "make_seeds: can't write %s\n", path.c_str());
        failures++;
    }
    bytes data = read_file(path);
    remove(path.c_str());
    return data;
}

// A gzip file with the optional header fields the flags name.
bytes gzip_of(const bytes& data, int flags)
{
    // The fixed ten-byte gzip header: two identifying bytes, method 8 for deflate, the flags, a
    // zero time stamp, then the extra flags and system bytes. The optional fields must follow in
    // the order of the blocks below, because a reader takes them in that order and not by the
    // value of their flag bits.
    bytes out = {0x1f, 0x8b, 8, uint8_t(flags), 0, 0, 0, 0, 0, 3};
    if (flags & 0x04) {
        // The field begins with its own length, low byte first: 4, 0 announces the four letters.
        const bytes extra = {4, 0, 'a', 'b', 'c', 'd'};
        out.insert(out.end(), extra.begin(), extra.end());
    }
    if (flags & 0x08) {
        const std::string name = "name.txt";
        out.insert(out.end(), name.begin(), name.end() + 1);
    }
    if (flags & 0x10) {
        const std::string comment = "a comment";
        out.insert(out.end(), comment.begin(), comment.end() + 1);
    }
    if (flags & 0x02) {
        // Two fixed bytes fill the place of the header checksum; they are not computed from the
        // header.
        out.push_back(0x12);
        out.push_back(0x34);
    }
    z_stream z{};
    // Negative window bits ask zlib for a bare deflate stream. The gzip header and trailer are
    // written by hand here, and a positive 15 would put a zlib header between them.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH has room for the
    // whole stream and no loop is needed. The buffer is then cut to the bytes produced.
    bytes packed(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    out.insert(out.end(), packed.begin(), packed.end());
    // The trailer holds the checksum and length of the unpacked data, not of the packed bytes,
    // each as four bytes with the lowest first: a length of 300 is written as 2C 01 00 00.
    uint32_t crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
    uint32_t length = uint32_t(data.size());
    for (uint32_t word : {crc, length})
        for (int k = 0; k < 4; k++)
            out.push_back(uint8_t(word >> (8 * k)));
    return out;
}

bytes scram_of(const bytes& data)
{
    char* buffer = nullptr;
    size_t size = 0;
    // The cipher writer wants a FILE, so a memory stream stands in for one. It allocates the
    // buffer itself, which is why this function frees it.
    FILE* out = open_memstream(&buffer, &size);
    if (!out || !scram_write(out, data.data(), data.size())) {
        fprintf(stderr, "make_seeds: can't encipher\n");
        failures++;
    }
    // The close has to come before the buffer is used: open_memstream only guarantees the pointer
    // and size after a flush or close. If the stream never opened, both keep their initial values
    // and the result is empty.
    if (out)
        fclose(out);
    bytes result(buffer, buffer + size);
    free(buffer);
    return result;
}

bytes archive_of(const std::vector<std::pair<std::string, bytes>>& members)
{
    // The list borrows its name and data pointers from the caller's members. The loop must
    // therefore bind by reference; with copies, the pointers would dangle before saf_write reads
    // them.
    std::vector<saf_member> list;
    for (const auto& [name, data] : members)
        list.push_back({name.c_str(), data.data(), uint32_t(data.size())});
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    // Starts as null so that a stream that could not be opened, where saf_write never runs, is
    // reported as "no memory".
    const char* why = nullptr;
    if (!out || !saf_write(out, list.data(), int(list.size()), &why)) {
        fprintf(stderr, "make_seeds: can't pack: %s\n", why ? why : "no memory");
        failures++;
    }
    if (out)
        fclose(out);
    bytes result(buffer, buffer + size);
    free(buffer);
    return result;
}

// ---------------------------------------------------------------------------
// The harnesses' seeds
// ---------------------------------------------------------------------------

void formatted_seeds(const std::string& track)
{
    // Each number is an index into the format table of the scanf harness, so the two must stay in
    // step: reordering that table would pair these texts with the wrong formats. For example, 17
    // is "%2x%3o%n%*c%c"; by the usual scanf rules "ff777 xyz" gives 255, 511 and the count 5,
    // skips the space and reads 'x'. Several texts go beyond the range of their type, such as
    // 2147483648 for an int and 70000 for a short.
    const std::vector<std::pair<int, bytes>> inputs = {
        {0, read_file(track + "/terrain.hf", 64)},
        {1, read_file(track + "/decals")},
        {2, read_file(track + "/desc")},
        {3, read_file(track + "/lighting")},
        {4, text("1 2 3 -4 +5 2147483647 2147483648 -2147483649 99999999999")},
        {5, text("0x1F 1f 017 -0 0777 FFFFFFFF 0 x")},
        {6, text("70000 -70000 5000000000 32768")},
        {7, text("1e308 1e309 -1e-320 .5 5. 1.5e+3 nan inf 0x1p3 1e99999")},
        {8, text("abcde\nfghij")},
        {9, text("12 rest of the line\n34 another")},
        {10, text("name_1% rest")},
        {11, text("# comment\n# another\nvalue")},
        {12, text("12345.678 word more")},
        {13, text("a-]b]-c")},
        {14, text("name = grass.png value = 0.75\n")},
        {15, text("skip 1.0 up to,42")},
        {17, text("ff777 xyz")},
    };
    // Numbers the files by position, not by format: index 16 has no entry, so seed16 carries
    // format 17.
    int k = 0;
    for (const auto& [format, data] : inputs) {
        // The harness takes the first byte as the format choice and scans only what follows it.
        bytes input = {uint8_t(format)};
        input.insert(input.end(), data.begin(), data.end());
        write_seed("scanf", "seed" + std::to_string(k++), input);
    }
}

void archive_seeds(const std::string& track)
{
    bytes desc = read_file(track + "/desc");
    write_seed("archive", "members", archive_of({{"desc", desc}, {"a/b/c.txt", text("nested")}, {"empty", {}}}));
    // One member for each way of storing: gzip, enciphered, gzip inside the cipher, and plain. In
    // the combined one the gzip layer is made first and then enciphered, matching the order of the
    // name's endings.
    write_seed("archive", "forms",
        archive_of({{"x.gz", gzip_of(desc, 0)}, {"y.scram", scram_of(text("enciphered"))},
            {"z.gz.scram", scram_of(gzip_of(text("both"), 0x08))}, {"x", text("plain")}}));
    // Written by hand rather than by saf_write, so the writer's own checks have no say in what it
    // contains.
    write_seed("archive", "header-only", text("3 abc\n0 d\n-\nxyz"));
    bytes main = read_file(build_root + "/zzzz.saf", 2048);
    write_seed("archive", "main-header", main);
}

void gzip_seeds(const std::string& track)
{
    bytes tileinfo = read_file(track + "/tileinfo");
    int k = 0;
    // Flag sets from none to all four together, so that each optional block of gzip_of is used at
    // least once.
    for (int flags : {0, 0x08, 0x10 | 0x02, 0x04 | 0x08 | 0x10 | 0x02})
        write_seed("gzip", "seed" + std::to_string(k++), gzip_of(tileinfo, flags));
    // Even without data there is a header, a finished deflate stream and a trailer, whose checksum
    // and length are both zero.
    write_seed("gzip", "empty", gzip_of({}, 0));
    write_seed("gzip", "picture", gzip_of(png_of(8, 8, 3, 1), 0));
}

void scram_seeds(const std::string& track)
{
    write_seed("scram", "text", scram_of(read_file(track + "/lighting")));
    write_seed("scram", "empty", scram_of({}));
    // Seventeen bytes can't fill a whole number of blocks of any even size.
    write_seed("scram", "odd", scram_of(text("seventeen bytes!!")));
    // Matches the harness's third pass, which opens its input as both enciphered and gzip.
    write_seed("scram", "gzip", scram_of(gzip_of(read_file(track + "/desc"), 0x08)));
}

void picture_seeds(const std::string& track)
{
    write_seed("ppm_pgm", "p6", picture::ppm(5, 3, pattern(5, 3, 3, 0)));
    write_seed("ppm_pgm", "p5", picture::pgm(4, 4, pattern(4, 4, 1, 9)));
    // Two by two pixels of three values make the twelve numbers, with 15 as the maximum instead of
    // 255. The comment line sits between the magic and the size.
    write_seed("ppm_pgm", "p3", text("P3\n# comment\n2 2\n15\n0 1 2 3 4 5 6 7 8 9 10 11\n"));
    write_seed("ppm_pgm", "p2", text("P2 3 2 100 0 50 100 25 75 99"));
    write_seed("ppm_pgm", "p6-max", text("P6 2 1 7\n\x01\x02\x03\x04\x05\x06"));
    write_seed("ppm_pgm", "shading", read_file(track + "/shadingx2.ppm", 1500));
    write_seed("ppm_pgm", "v6", v_of(3, 2, 3, 4));

    write_seed("v6v7", "v6", v_of(5, 4, 3, 1));
    write_seed("v6v7", "v7", v_of(4, 5, 4, 2));
    write_seed("v6v7", "v7-line", v_of(16, 1, 4, 3));
    // The header promises 4 by 4 pixels but only three bytes follow, so the data ends early.
    write_seed("v6v7", "v7-short", text("V7 # short\n4 4\n\x10\x20\x30"));
    // A picture of another format, for the case where the leading bytes don't match.
    write_seed("v6v7", "png", png_of(4, 4, 4, 5));
}

void png_seeds()
{
    write_seed("png", "white", data_file("@colors/white.png"));
    write_seed("png", "roost", data_file("@roost.png"));
    write_seed("png", "arrow", data_file("@decals/arrow.png"));
    write_seed("png", "grey", png_of(7, 5, 1, 3));
    write_seed("png", "grey16", grey16_png(9, 6));
    write_seed("png", "text-chunks", png_of(4, 6, 4, 1, {{"Comment", "[mip_max_alpha]"}, {"Info", "[compress]"}}));
    // The side file's name has to be exactly this one: the harness registers the first file as
    // "fuzz/picture.png", and the ".info" name is built on that.
    write_seed("png", "custom-levels", joined(png_of(8, 12, 4, 2), {{"picture.png.info", text("[mip_custom]\n")}}));
    write_seed("png", "custom-bad-height", joined(png_of(8, 8, 3, 2), {{"picture.png.info", text("[mip_custom]")}}));
}

void font_seeds()
{
    write_seed("font", "numbers", data_file("@numbers.png"));
    write_seed("font", "condensed", data_file("@numbers-condensed.png"));
    // A tiny font: cells between divider columns and rows of the corner colour.
    const int w = 9, h = 5;
    // Starts with every byte at 200; the loop then draws the dividers in opaque black on columns
    // 0, 4 and 8 and on rows 0 and 4. That leaves two cells of 3 by 3 pixels, at columns 1 to 3
    // and 5 to 7, and puts the divider colour in the corner pixel.
    bytes pixels(size_t(w) * h * 4, 200);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (x % 4 == 0 || y == 0 || y == h - 1)
                for (int k = 0; k < 4; k++)
                    pixels[(size_t(y) * w + size_t(x)) * 4 + size_t(k)] = k == 3 ? 255 : 0;
    bytes tiny;
    picture::png(&tiny, w, h, 4, pixels);
    write_seed("font", "tiny", tiny);
    write_seed("font", "v7", picture::delta(pixels, w, h, 4));
}

void texture_seeds()
{
    write_seed("texture", "v7", v_of(4, 4, 4, 1));
    write_seed("texture", "v6", v_of(8, 2, 3, 2));
    write_seed("texture", "p6", picture::ppm(4, 4, pattern(4, 4, 3, 3)));
    write_seed("texture", "png", data_file("@colors/white.png"));
    write_seed("texture", "link", joined(picture::link("@fuzz/target"), {{"target", v_of(2, 2, 4, 4)}}));
    // The two links name each other, so following them never arrives at a picture.
    write_seed("texture", "link-chain",
        joined(picture::link("@fuzz/a"), {{"a", picture::link("@fuzz/b")}, {"b", picture::link("@fuzz/a")}}));
    // A frame carries either its picture's bytes or a name. The middle one is a name, which the
    // seed below satisfies by joining "frame.png".
    std::vector<picture::anim_frame> frames = {{v_of(4, 4, 4, 5), ""}, {{}, "@fuzz/frame.png"}, {v_of(4, 4, 4, 6), ""}};
    write_seed("texture", "anim",
        joined(picture::anim1(3, 1, {0, 1, 2, 1}, frames), {{"frame.png", png_of(4, 4, 4, 7)}}));
    write_seed("texture", "anim-once", picture::anim1(2, 0, {1, 0}, {{v_of(2, 2, 4, 1), ""}, {v_of(2, 2, 4, 2), ""}}));
}

void tile_seeds(const std::string& track)
{
    write_seed("tileinfo", "rabbithill", read_file(track + "/tileinfo"));
    write_seed("tileinfo", "small",
        text("texture @grass.png\nfriction 0.9 0.1\nroll_resist 8 20 1\nroost texture=@roost.png count=4 splash=1\n"
             "erode_depth 0.3\naddtile\ntexture @grass-dirt-0011.png\naddtile\n"));
    // Mixes in an empty line, a line of spaces, a CRLF ending and a last line without a newline.
    write_seed("texturelist", "list", text("0.8 4 12 grass.png\n\n   \ndirt.png\r\n0.5 3 9 grass-dirt-0011.png"));
    write_seed("texturelist", "blends",
        text("1 1 1 dirt.png\n1 1 1 grass.png\n1 1 1 grass-dirt-0001.png\n1 1 1 grass-dirt-1110.png\n"));
}

void edinfo_seeds()
{
    // The last point lies at the gradient's full length: from x 100 to x 150 is 50.
    write_seed("edinfo", "flat", text("add_gradient 100 120 150 120\nadd_point 0 0 0\nadd_point 0 50 0\n"));
    // Points are placed in relation to each gradient's length: (60, 60) to (200, 90) is about
    // 143.18 long and its last point, at 143.2, lies just past the end, while the second gradient
    // is 72 long and ends exactly on its last point. The indent and CRLF endings vary the line
    // reading.
    write_seed("edinfo", "shaped",
        text("add_gradient 60 60 200 90\nadd_point 1 0 2.5\nadd_point 1 20 12\nadd_point 0 55.5 4\n"
             "add_point 1 90 -3\nadd_point 2 143.2 0\n"
             "  add_gradient 128 128 128 200\r\nadd_point 0 0 0\r\nadd_point 1 72 30\r\n"));
    // Covers a point before any gradient, a gradient of no length, two points at the same
    // distance, values that aren't finite, and distances and heights of 1e30.
    write_seed("edinfo", "faults",
        text("add_point 0 0 0\nadd_gradient 1 1 1 1\nadd_point 0 0 0\nadd_point 0 1 1\n"
             "add_gradient 0 0 10 0\nadd_point 0 5 0\nadd_point 0 5 1\nadd_gradient nan 0 1 inf\n"
             "add_gradient 0 0 1e30 0\nadd_point 0 -1e30 1e30\nadd_point 1 1e30 -1e30\n"));
}

void decal_seeds(const std::string& track)
{
    // The pointer and the size come from two separate reads of the file. Both temporaries live
    // until the string has been built, so the pointer is still valid while it is copied.
    std::string decals(reinterpret_cast<const char*>(read_file(track + "/decals").data()),
        read_file(track + "/decals").size());
    // The harnesses find no data folders, only files registered from the input, so the names are
    // moved to "@fuzz/", where the joined pictures can answer them.
    decals = replace_all(decals, "@decals/", "@fuzz/");
    write_seed("decals", "rabbithill",
        joined(text(decals), {{"startline.png", png_of(8, 4, 4, 1)}, {"arrow.png", png_of(4, 8, 4, 2)}}));
    // Places decals at a corner, near the far edge and outside the field, with one picture that
    // isn't supplied and one decal of enormous size.
    write_seed("decals", "v7-and-edges",
        joined(text("[0 0] 0 1 1 @fuzz/d.v7\n[511 511] 3.14 500 0.01 @fuzz/d.v7\n[-10 600] 1 5 5 @fuzz/missing\n"
                    "[1 2] 1e30 1e30 1e30 @fuzz/d.v7\n"),
            {{"d.v7", v_of(4, 4, 4, 3)}}));
}

void terrain_seeds(const std::string& track)
{
    std::string tileinfo(reinterpret_cast<const char*>(read_file(track + "/tileinfo").data()),
        read_file(track + "/tileinfo").size());
    // Both spellings occur in a tileinfo file: the roost line uses '=' and the plain texture line
    // a space. "texture @grass.png" becomes "texture @fuzz/grass.png".
    tileinfo = replace_all(tileinfo, "texture=@", "texture=@fuzz/");
    tileinfo = replace_all(tileinfo, "texture @", "texture @fuzz/");
    std::string decals(reinterpret_cast<const char*>(read_file(track + "/decals").data()),
        read_file(track + "/decals").size());
    decals = replace_all(decals, "@decals/", "@fuzz/");

    // A 128-tile field: a few inline samples (the rest read as the maximum),
    // a shading picture cut short, two tile types and part of a tile map.
    bytes heights = text("7 2 0 40 :");
    for (int k = 0; k < 600; k++)
        heights.push_back(uint8_t(k * 7));
    bytes tilemap(300);
    for (size_t k = 0; k < tilemap.size(); k++)
        tilemap[k] = uint8_t(k % 3);
    // The loop below reaches the tile map by its position, files[2], so entries must not be added
    // or moved ahead of it.
    std::vector<std::pair<std::string, bytes>> files = {
        {"shadingx2.ppm", text("P6 257 257 255\n")},
        {"tileinfo", text(tileinfo)},
        {"tilemap", tilemap},
        {"decals", text(decals)},
        {"grass.png", png_of(4, 4, 3, 1)},
        {"dirt.png", v_of(4, 4, 4, 2)},
        {"roost.png", png_of(2, 2, 4, 3)},
        {"startline.png", png_of(4, 2, 4, 4)},
    };
    for (int method : {0, 1, 2, 3}) {
        // The harness draws one in 4 of the inputs that name a drawing
        // method: the tile map grows by a tile until this one is.
        bytes input;
        // Each pass adds one zero tile, which changes the input and so the harness's choice. The
        // test needs the finished input, with the method byte at its end, and is the only way out
        // for methods 1 to 3. Every method starts again from the original 300 tiles, and method 0
        // takes the first input as it is.
        for (size_t tiles = tilemap.size();; tiles++) {
            files[2].second.resize(tiles, 0);
            input = joined(heights, files);
            input.push_back(uint8_t(method));
            if (method == 0 || fuzz::terrain_input_drawn(input.data(), input.size()))
                break;
        }
        write_seed("terrain", "inline-method" + std::to_string(method), input);
    }

    // The older files: samples in terrain.png, full-scale shading, shadows and
    // a texturelist.
    bytes input = joined(text("7 1.5 -5 5\n"),
        {{"terrain.png", grey16_png(16, 16)}, {"shading.ppm", v_of(257, 1, 3, 5)},
            {"shadows.pgm", text("P5 257 257 255\n\x80")},
            {"texturelist", text("0.8 4 12 fuzz/grass.png\n1 1 1 fuzz/grass-dirt-0011.png\n")},
            {"tilemap", bytes{1, 0, 1}}, {"grass.png", png_of(4, 4, 3, 6)}});
    input.push_back(1);
    write_seed("terrain", "png-heights", input);

    // A 1024-tile field (read without the drawing), its samples cut short.
    bytes large = joined(text("10 1 -2 8 :\x10\x20"), {{"tileinfo", text(tileinfo)}, {"tilemap", tilemap}});
    large.push_back(0);
    write_seed("terrain", "level10", large);
}

// A whole track folder for the race harness: the shipped track with its
// names moved to "@fuzz/", and a small field carrying the same content.
void track_race_seeds(const std::string& track)
{
    // Gives a track file with its own "@rabbithill/" names moved to "@fuzz/". The trip through a
    // string is made by range, so zero bytes survive it.
    auto text_of = [&](const char* name) {
        bytes data = read_file(track + "/" + name);
        return text(replace_all(std::string(data.begin(), data.end()), "@rabbithill/", "@fuzz/"));
    };
    // Shared by both seeds, with 7 text files and 5 shapes. Each seed adds 3 more and the heights
    // in front, which makes 16, the most that fuzz::split keeps: one more file here would push the
    // last one out of both seeds.
    std::vector<std::pair<std::string, bytes>> content;
    for (const char* name : {"lighting", "timing_gates", "flaggers", "billboards", "statues", "cameras", "decals"})
        content.push_back({name, text_of(name)});
    for (const char* shape : {"startgate.shp", "hay_bale.shp", "tree.shp", "tyre_stack.shp", "banner_post.shp"})
        content.push_back({std::string("shapes/") + shape, read_file(track + "/shapes/" + shape)});

    // The shading cut to its header keeps the input under libFuzzer's 1 MB.
    std::vector<std::pair<std::string, bytes>> shipped = content;
    // Fifteen bytes is the length of a header such as "P6 257 257 255\n", the one the small field
    // uses.
    shipped.push_back({"shadingx2.ppm", read_file(track + "/shadingx2.ppm", 15)});
    shipped.push_back({"tileinfo", text_of("tileinfo")});
    shipped.push_back({"tilemap", read_file(track + "/tilemap")});
    write_seed("track_race", "rabbithill", joined(read_file(track + "/terrain.hf"), shipped));

    // 128 tiles of 8 ft: a few inline samples (the rest read as the
    // maximum), a shading picture cut short, the shipped tiles.
    bytes heights = text("7 4 0 40 :");
    for (int k = 0; k < 600; k++)
        heights.push_back(uint8_t(k * 7));
    std::vector<std::pair<std::string, bytes>> small = content;
    small.push_back({"shadingx2.ppm", text("P6 257 257 255\n")});
    small.push_back({"tileinfo", text_of("tileinfo")});
    // A field of 128 by 128 has 16384 tiles, so at a byte each this covers about a quarter of it.
    small.push_back({"tilemap", read_file(track + "/tilemap", 4000)});
    write_seed("track_race", "small-field", joined(heights, small));
}

void key_name_seeds()
{
    // The harness takes at most eight names from an input, which this seed uses up, and compares
    // the first two loosely; that is why two spellings of the same key come first.
    write_seed("key_names", "keys", text("Page Up\npage_up\n0x1c\nEnter\n \nkeypad  /\nRIGHT_CTRL\n0x1ff"));
    write_seed("key_names", "specials", text("Close\nMouse Left\nmouse_middle\ncursor-left\nMouse Right"));
    // Both spellings of a device button, along with a button number far above the others.
    write_seed("key_names", "devices", text("Mouse button 0\nMouse.key[4]\nMouse button 300\nJoystick1 button 3"));
    write_seed("key_names", "axes", text("cursor.axis[0]\ncursor axis 1\ncursor-x\nMouse.axis[2]\nMouse axis 9"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: make_seeds <seed folder> <build folder>\n");
        return 2;
    }
    seed_root = argv[1];
    build_root = argv[2];
    // Only the build's own data: the main archive there, no per-user folder.
    setenv("QZ_HOME", build_root.c_str(), 1);
    // A per-user folder that doesn't exist keeps the user's own files from answering a data name,
    // so the seeds depend on the build folder alone. These settings must be in place before the
    // first data_file call.
    setenv("XDG_DATA_HOME", "/nonexistent/brakmoor-seeds", 1);
    unsetenv("BRAKMOOR_DATA_KEY");
    // Made here as well as in write_seed because grey16_png writes its temporary file straight
    // into this folder.
    mkdir(seed_root.c_str(), 0777);
    std::string track = build_root + "/rabbithill";

    formatted_seeds(track);
    archive_seeds(track);
    gzip_seeds(track);
    scram_seeds(track);
    picture_seeds(track);
    png_seeds();
    font_seeds();
    texture_seeds();
    tile_seeds(track);
    decal_seeds(track);
    edinfo_seeds();
    terrain_seeds(track);
    track_race_seeds(track);
    key_name_seeds();
    // Every seed has been tried by now, so the folder may hold a partial set when this reports
    // failure. Status 2 is kept for wrong usage.
    if (failures)
        return 1;
    return 0;
}
