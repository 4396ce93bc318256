// Trackside cameras from the track's cameras file, and the table that picks
// the camera for a rider heading for each gate.

#include "track/content_local.h"

#include "files/files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

grow_array camera_list = {};
int gate_cameras[gate_camera_limit];

namespace {

// No gate shows a camera until a cameras file says so.
const bool gate_cameras_cleared = [] {
    for (int& c : gate_cameras)
        c = -1;
    return true;
}();

} // namespace

namespace {

track_camera camera_defaults()
{
    track_camera c = {};
    c.fov = 90.0f;
    return c;
}

void cameras_reset()
{
    if (!camera_list.items)
        grow_array_init(&camera_list, int(sizeof(track_camera)));
    camera_list.count = 0;
    for (int& c : gate_cameras)
        c = -1;
}

// The numbers after "gate", base 10, each mapping its gate to the camera the
// next addcamera adds, while they are gate numbers.
void gate_line(const char* numbers)
{
    const char* p = numbers;
    for (;;) {
        char* end = nullptr;
        long g = strtol(p, &end, 10);
        if (end == p || g < 0 || g >= gate_camera_limit)
            return;
        gate_cameras[g] = camera_list.count;
        p = end;
    }
}

int word_is(const char* line, const char* word)
{
    size_t n = strlen(word);
    return strncmp(line, word, n) == 0 &&
        (line[n] == 0 || line[n] == ' ' || line[n] == '\t' || line[n] == '\n' || line[n] == '\r');
}

} // namespace

void read_cameras_from(stream* s)
{
    cameras_reset();
    track_camera building = camera_defaults();
    char line[content_line_size];
    while (stream_gets(s, line, sizeof line)) {
        float v[3];
        if (sscanf(line, "addcamera %f %f %f", &v[0], &v[1], &v[2]) == 3) {
            if (!content_all_in_range(v, 3))
                continue;
            building.x = v[0];
            building.y = content_ground_height(v[0], v[2]) + v[1];
            building.z = v[2];
            grow_array_append(&camera_list, &building);
            building = camera_defaults();
        } else if (sscanf(line, "fov %f", &v[0]) == 1) {
            if (std::isfinite(v[0]))
                building.fov = std::fabs(v[0]);
        } else if (sscanf(line, "autofovsize %f", &v[0]) == 1) {
            if (std::isfinite(v[0]))
                building.autofovsize = std::fabs(v[0]);
        } else if (word_is(line, "gate")) {
            gate_line(line + 4);
        }
    }
    if (debug_level >= 1)
        tovl_log("%d cameras found\n", camera_list.count);
}

void read_cameras(const char* path)
{
    cameras_reset();
    stream* s = stream_open(path, "rb");
    if (!s)
        return;
    read_cameras_from(s);
    stream_close(s);
}
