// Loading a track's content as start-up does (load_track): the shipped
// track with its decals, statues or billboards file made 1,000, 10,000 or
// 100,000 lines long from the shipped lines, spread over the field. Each
// run also loads the track with that file empty and reads the long file
// with the loader's own line format and nothing else, so that it reports:
//   ns_per_item     the load's processor time beyond the empty track's, per line;
//   read_ns_per_item reading the file's lines alone, per line;
//   load_over_read  the first over the second.
// A load that grows with its lines keeps ns_per_item flat from 1,000 to
// 100,000, and load_over_read at most 2.

#include "bench_support.h"

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct content_kind {
    const char* file;
    const char* format; // the reader's line format
    int items;          // conversions a whole line yields
};

const content_kind kinds[] = {
    {"decals", "[ %f %f ] %f %f %f %1023s ", 6},
    {"statues", "[ %f %f %f ] %f %1023s %1023s %1023s ", 7},
    {"billboards", "[ %f %f %f ] %f %f %1023s ", 6},
};

std::string user_root;

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The shipped line with its position moved to a spot of a fixed walk over
// the field (1024 feet a side), keeping its height offset and everything
// after the position.
std::string moved(const std::string& line, int k)
{
    size_t open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos)
        return line + "\n";
    float v[3] = {};
    int numbers = sscanf(line.c_str() + open + 1, "%f %f %f", &v[0], &v[1], &v[2]);
    float x = 16.0f + float((int64_t(k) * 7919) % 992) + float(k % 10) * 0.1f;
    float z = 16.0f + float((int64_t(k) * 104729) % 992) + float(k % 7) * 0.1f;
    char position[96];
    if (numbers == 3)
        snprintf(position, sizeof position, "[ %.2f %g %.2f ]", double(x), double(v[1]), double(z));
    else
        snprintf(position, sizeof position, "[%.2f %.2f]", double(x), double(z));
    return position + line.substr(close + 1) + "\n";
}

// The track folder "<kind>-<count>" in the per-user folder: the shipped track
// with every content file empty but this kind's, which has count lines.
std::string make_track(const content_kind& kind, int count)
{
    std::string name = std::string(kind.file) + "-" + std::to_string(count);
    std::string folder = user_root + "/" + name;
    if (std::filesystem::exists(folder))
        return name;
    std::string shipped = bench::build_folder() + "/rabbithill";
    std::filesystem::copy(shipped, folder, std::filesystem::copy_options::recursive);
    for (const content_kind& k : kinds)
        write_text(folder + "/" + k.file, "");
    write_text(folder + "/flaggers", "");
    if (count > 0) {
        std::vector<std::string> lines = lines_of(read_text(shipped + "/" + kind.file));
        std::string text;
        for (int k = 0; k < count; k++)
            text += moved(lines[size_t(k) % lines.size()], k);
        write_text(folder + "/" + kind.file, text);
    }
    return name;
}

bool set_up()
{
    static int ready = -1;
    if (ready >= 0)
        return ready == 1;
    ready = 0;
    char pattern[] = "/tmp/brakmoor-track-load-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    setenv("QZ_HOME", bench::build_folder().c_str(), 1);
    setenv("XDG_DATA_HOME", pattern, 1);
    unsetenv("TOVL_LOGFILE");
    user_root = std::string(pattern) + "/Brakmoor";
    std::filesystem::create_directories(user_root);
    if (!bench::open_gl_window("track load"))
        return false;
    // As start-up sets the drawing up with shader programs on: statues then
    // look for their normal and specular maps.
    shaders_supported = gl_caps.has_fragment_shader && gl_caps.texture_units >= 4;
    shaders_active = shaders_supported ? shaders_init() : 0;
    the_terrain = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(the_terrain);
    ready = 1;
    return true;
}

double load_ns(const std::string& name)
{
    track_name = intern_string(name.c_str());
    double start = bench::thread_ns();
    if (!load_track())
        return -1.0;
    double spent = bench::thread_ns() - start;
    free_track();
    return spent;
}

// Scans every line with the reader's format; how many lines scanned whole.
int read_lines(const std::string& name, const content_kind& kind)
{
    std::string path = "@" + name + "/" + kind.file;
    stream* s = stream_open(path.c_str(), "rb");
    if (!s)
        return 0;
    float v[5];
    static char a[1024], b[1024], c[1024];
    int lines = 0;
    for (;;) {
        int got = kind.items == 7 ? stream_scanf(s, kind.format, &v[0], &v[1], &v[2], &v[3], a, b, c)
                                  : stream_scanf(s, kind.format, &v[0], &v[1], &v[2], &v[3], &v[4], a);
        if (got != kind.items)
            break;
        lines++;
    }
    stream_close(s);
    return lines;
}

void content_load(benchmark::State& state)
{
    if (!set_up()) {
        state.SkipWithError("no GL window");
        return;
    }
    const content_kind& kind = kinds[state.range(0)];
    int count = int(state.range(1));
    std::string empty = make_track(kind, 0), full = make_track(kind, count);
    // The first load of each fills the picture, model and shape caches.
    if (load_ns(empty) < 0 || load_ns(full) < 0) {
        state.SkipWithError("the track did not load");
        return;
    }
    double extra = 0, reading = 0;
    for (auto _ : state) {
        double base = load_ns(empty);
        double loaded = load_ns(full);
        double start = bench::thread_ns();
        int lines = read_lines(full, kind);
        reading += bench::thread_ns() - start;
        if (lines != count) {
            state.SkipWithError("the file did not scan whole");
            return;
        }
        extra += loaded - base;
    }
    double runs = double(state.iterations());
    state.counters["ns_per_item"] = extra / runs / count;
    state.counters["read_ns_per_item"] = reading / runs / count;
    state.counters["load_over_read"] = reading > 0 ? extra / reading : 0.0;
    state.SetLabel(kind.file);
}

void content_args(benchmark::internal::Benchmark* b)
{
    for (int kind = 0; kind < 3; kind++)
        for (int count : {1000, 10000, 100000})
            b->Args({kind, count});
}
BENCHMARK(content_load)->Apply(content_args)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
