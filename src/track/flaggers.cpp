// Flaggers: billboards whose picture follows the race. The start signal, the
// lap signal and the trackside flaggers tied to gates.

#include "track/content_local.h"

#include "files/files.h"

// Reads the race signals in a fixed order: the start signal, the lap signal, then trackside rows
// until one fails to parse. Each becomes a billboard through add_billboard, and its record keeps
// the billboard's index with the textures it can show. The first bad or missing item ends the
// whole read, and what was stored before it stays. read_flaggers clears the old records first,
// while read_flaggers_from adds to whatever is there.
grow_array flagger_list = {};
start_flagger_record start_flagger = {-1, {}, {}, {}, 1.0f};
lap_flagger_record lap_flagger = {-1, {}};

namespace {

void flagger_list_ensure()
{
    if (!flagger_list.items)
        grow_array_init(&flagger_list, int(sizeof(flagger)));
}

void flaggers_reset()
{
    flagger_list_ensure();
    flagger_list.count = 0;
    // A billboard index of -1 means there is no such signal.
    start_flagger = {-1, {}, {}, {}, 1.0f};
    lap_flagger = {-1, {}};
}

int read_name(stream* s, char name[content_line_size])
{
    return stream_scanf(s, " %1023s ", name) == 1;
}

// Uses gate_count as it is now, so the gates must be read before the flaggers. With 10 gates, 12
// becomes 9 and -5 becomes -1; with no gates every number becomes -1.
int clamp_gate(int g)
{
    if (g < -1)
        return -1;
    return g > gate_count - 1 ? gate_count - 1 : g;
}

} // namespace

void read_flaggers_from(stream* s)
{
    flagger_list_ensure();
    float v[9];
    char name[content_line_size];

    // The start signal: it moves from A to B over its duration.
    if (stream_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
            &v[7], &v[8]) != 9 || !content_all_in_range(v, 9))
        return;
    // v[0] to v[2] are point A and v[3] to v[5] point B; v[6] and v[7] are the billboard's size
    // and scale.
    for (int k = 0; k < 3; k++) {
        start_flagger.start[k] = v[k];
        start_flagger.end[k] = v[3 + k];
    }
    start_flagger.duration = v[8];
    if (!read_name(s, name))
        return;
    // The billboard starts at A. It is created only once its first picture name has been read, so
    // a file that ends earlier leaves the index at -1.
    start_flagger.billboard = add_billboard(v[0], v[1], v[2], v[6], v[7], name);
    start_flagger.textures[0] = content_texture_load(name);
    for (int k = 1; k < 5; k++) {
        // If the names run out here, the signal keeps its billboard and the textures loaded so
        // far, but the lap signal and trackside flaggers are not read.
        if (!read_name(s, name))
            return;
        start_flagger.textures[k] = content_texture_load(name);
    }

    // The lap signal.
    if (stream_scanf(s, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5 || !content_all_in_range(v, 5) ||
        !read_name(s, name))
        return;
    lap_flagger.billboard = add_billboard(v[0], v[1], v[2], v[3], v[4], name);
    lap_flagger.textures[0] = content_texture_load(name);
    for (int k = 1; k < 4; k++) {
        if (!read_name(s, name))
            return;
        lap_flagger.textures[k] = content_texture_load(name);
    }

    // Trackside flaggers.
    for (;;) {
        int g[4];
        char active[content_line_size];
        // Only the five floats are range-checked; the gate numbers are clamped below instead.
        if (stream_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &g[0], &g[1], &g[2],
                &g[3]) != 9 || !content_all_in_range(v, 5))
            return;
        // Both names are read before the billboard is added, so a cut-off row adds nothing.
        if (!read_name(s, name) || !read_name(s, active))
            return;
        flagger f = {};
        for (int k = 0; k < 4; k++)
            f.gates[k] = clamp_gate(g[k]);
        f.billboard = add_billboard(v[0], v[1], v[2], v[3], v[4], name);
        f.texture_idle = content_texture_load(name);
        f.texture_active = content_texture_load(active);
        grow_array_append(&flagger_list, &f);
    }
}

void read_flaggers(const char* path)
{
    flaggers_reset();
    stream* s = stream_open(path, "rb");
    if (!s)
        return;
    read_flaggers_from(s);
    stream_close(s);
}
