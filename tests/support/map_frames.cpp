/*
 * Runs the game as a child process, keeps the newest frame it records and finds the riders' dots
 * in such a frame. A reader thread swaps each whole frame in under lock_, and latest() copies it
 * out under the same lock. rider_dots() then turns small white and green patches into world
 * positions, using the square that track_map() works out.
 */
#include "support/map_frames.h"

#include "support/test_support.h"

#include <cmath>
#include <csignal>
#include <cstdint>

namespace map_frames {

map_square track_map(int width, int height, double scale, double extent)
{
    // View units run from -h..h across and -v..v up the frame; the map's
    // side is scale x 0.4668... x v, so in pixels scale x 0.4668... x height / 2.
    map_square m;
    // At scale 1 and height 480 the side is about 112.03 pixels, so in a frame 640 wide the map
    // begins near x = 527.97.
    m.side = scale * 0.46680502547313985 * height / 2.0;
    m.left = width - m.side;
    m.top = 0;
    m.extent = extent;
    return m;
}

namespace {

enum pixel_kind { other, black, white, green };

pixel_kind kind_at(const game_process::frame& f, int x, int y)
{
    // Outside the frame counts as other, not black, so a patch touching the frame's edge is not
    // enclosed and is dropped.
    if (x < 0 || y < 0 || x >= f.width || y >= f.height)
        return other;
    const uint8_t* p = &f.rgb[(size_t(y) * size_t(f.width) + size_t(x)) * 3];
    if (p[0] == 0 && p[1] == 0 && p[2] == 0)
        return black;
    if (p[0] == 255 && p[1] == 255 && p[2] == 255)
        return white;
    if (p[0] == 0 && p[1] == 255 && p[2] == 0)
        return green;
    return other;
}

} // namespace

std::vector<rider_dot> rider_dots(const game_process::frame& f, const map_square& m)
{
    std::vector<rider_dot> dots;
    if (f.width <= 0 || f.height <= 0 || f.rgb.size() != size_t(f.width) * size_t(f.height) * 3)
        return dots;
    // Rounded outward to every pixel the square touches, then cut to the frame. Only the starting
    // pixels keep to this range; a patch may grow beyond it.
    int x0 = std::max(0, int(std::floor(m.left))), x1 = std::min(f.width, int(std::ceil(m.left + m.side)));
    int y0 = std::max(0, int(std::floor(m.top))), y1 = std::min(f.height, int(std::ceil(m.top + m.side)));
    std::vector<uint8_t> seen(size_t(f.width) * size_t(f.height), 0);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            pixel_kind k = kind_at(f, x, y);
            if ((k != white && k != green) || seen[size_t(y) * size_t(f.width) + size_t(x)])
                continue;
            // The patch of this colour joined to it side by side.
            std::vector<std::pair<int, int>> patch{{x, y}}, todo{{x, y}};
            seen[size_t(y) * size_t(f.width) + size_t(x)] = 1;
            bool enclosed = true;
            // Growth stops once the patch passes 16 pixels, the most a 4 x 4 dot can have, so a
            // large white area is not followed to its end.
            while (!todo.empty() && patch.size() <= 16) {
                auto [px, py] = todo.back();
                todo.pop_back();
                const int step[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto& d : step) {
                    int qx = px + d[0], qy = py + d[1];
                    pixel_kind q = kind_at(f, qx, qy);
                    if (q == k) {
                        uint8_t& s = seen[size_t(qy) * size_t(f.width) + size_t(qx)];
                        if (!s) {
                            s = 1;
                            patch.push_back({qx, qy});
                            todo.push_back({qx, qy});
                        }
                    } else if (q != black) {
                        // Green beside white ends up here too: only black may border a dot.
                        enclosed = false;
                    }
                }
            }
            if (!enclosed || !todo.empty() || patch.size() > 16)
                continue;
            int lo_x = x, hi_x = x, lo_y = y, hi_y = y;
            double sx = 0, sy = 0;
            for (auto [px, py] : patch) {
                lo_x = std::min(lo_x, px);
                hi_x = std::max(hi_x, px);
                lo_y = std::min(lo_y, py);
                hi_y = std::max(hi_y, py);
                sx += px + 0.5;
                sy += py + 0.5;
            }
            // The difference is one less than the width, so 4 means five pixels: a 5 x 1 line
            // passes the count of 16 but fails here.
            if (hi_x - lo_x >= 4 || hi_y - lo_y >= 4)
                continue;
            rider_dot d;
            d.pixels = int(patch.size());
            d.leader = k == green;
            // The sums use pixel centres: columns 10 and 11 average 11.0, which with left 0, side
            // 100 and extent 1000 gives x = 110.
            d.x = (sx / d.pixels - m.left) / m.side * m.extent;
            d.z = (sy / d.pixels - m.top) / m.side * m.extent;
            dots.push_back(d);
        }
    return dots;
}

double distance(const rider_dot& d, double x, double z)
{
    return std::hypot(d.x - x, d.z - z);
}

video_game::video_game(int port, int width, int height, double map_scale, const std::vector<std::string>& options,
    const std::string& config)
{
    home_ = test_support::temp_dir();
    user_ = home_ + "/share/Brakmoor";
    test_support::write_file(
        user_ + "/config", "video_mode=Windowed\nmap_scale=" + std::to_string(map_scale) + "\n" + config);
    std::string server = "127.0.0.1:" + std::to_string(port);
    std::string w = std::to_string(width), h = std::to_string(height);
    // The list holds pointers into server, w, h and options, which must stay alive and unchanged
    // until start_game has forked.
    std::vector<const char*> args = {
        "--connect", server.c_str(), "--nosound", "--record-video", "--width", w.c_str(), "--height", h.c_str()};
    for (const std::string& o : options)
        args.push_back(o.c_str());
    pid_ = game_process::start_game(home_, args,
        &out_, {"SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null", "LIBGL_ALWAYS_SOFTWARE=1", "LP_NUM_THREADS=2"});
    // From here until stop() joins it, the thread is the only reader of out_.
    if (pid_ > 0 && out_)
        reader_ = std::thread([this] { read_frames(); });
}

video_game::~video_game()
{
    stop();
}

void video_game::read_frames()
{
    game_process::frame f;
    while (game_process::read_frame(out_, &f)) {
        std::lock_guard<std::mutex> hold(lock_);
        // Swapping keeps the time under the lock short and lets the next read reuse the old
        // frame's storage. A frame cut off at the end of the stream is never swapped in.
        std::swap(newest_, f);
        count_++;
    }
}

game_process::frame video_game::latest(int* count)
{
    // Count and frame are taken under one lock, so they belong together. Before the first frame
    // the result is 0 x 0, for which rider_dots() returns an empty list.
    std::lock_guard<std::mutex> hold(lock_);
    if (count)
        *count = count_;
    return newest_;
}

int video_game::stop()
{
    // Also the way out for a second call, such as the destructor's after an explicit stop().
    if (pid_ <= 0)
        return -1;
    // The reader drains the pipe to its end while the game shuts down.
    kill(pid_, SIGTERM);
    // The join comes before fclose because the thread reads from out_ until the stream ends.
    if (reader_.joinable())
        reader_.join();
    if (out_)
        fclose(out_);
    out_ = nullptr;
    // The pipe is already drained and closed, hence the null. The pid still belongs to this child
    // even if it has exited, as nothing has waited for it yet.
    int status = game_process::end_game(pid_, nullptr);
    pid_ = -1;
    return status;
}

// An empty string means either that there is no log or that it is empty.
std::string video_game::log() const
{
    return test_support::file_exists(user_ + "/lastlog.txt") ? test_support::read_file(user_ + "/lastlog.txt")
                                                                : std::string();
}

} // namespace map_frames
