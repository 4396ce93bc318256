// Billboards: camera-facing textured squares standing on the ground, their
// reader and their writer.

#include "track/content_local.h"
#include "track/track_local.h"

#include "files/files.h"

#include <cstdio>
#include <cstring>

// Keeps the billboards in one list and a draw-order list beside it that grows in step, both set up
// on first use. Rows from a file and billboards from other callers all go through add_billboard,
// which splits off a colour prefix, loads the picture and sets the height from the ground. A read
// records where its rows begin, and a save writes the list from that index to the end, so
// billboards added before the read stay out of the file.
grow_array billboard_list = {};
grow_array billboard_order = {};
int first_file_billboard = 0;

namespace {

void billboard_lists_ensure()
{
    if (!billboard_list.items)
        grow_array_init(&billboard_list, int(sizeof(billboard)));
    if (!billboard_order.items)
        grow_array_init(&billboard_order, int(2 * sizeof(uint32_t)));
}

// The colour of a "#rrggbb#name" picture name; the name after it, or the
// whole name when it has no colour prefix.
const char* split_colour(const char* name, billboard* b)
{
    // A length above 7 guarantees that name[7] exists. "#ff8000#flag.png" gives 255, 128, 0 and
    // the name "flag.png".
    if (strlen(name) <= 7 || name[0] != '#' || name[7] != '#')
        return name;
    int digits[6];
    for (int k = 0; k < 6; k++) {
        digits[k] = hex_digit_value(name[1 + k]);
        // The colour is written only after all six digits have passed, so a bad digit leaves b as
        // it was and the whole text counts as the name.
        if (digits[k] < 0)
            return name;
    }
    b->r = uint8_t(digits[0] * 16 + digits[1]);
    b->g = uint8_t(digits[2] * 16 + digits[3]);
    b->b = uint8_t(digits[4] * 16 + digits[5]);
    return name + 8;
}

} // namespace

int add_billboard(float x, float offset, float z, float size, float scale, const char* picture)
{
    billboard_lists_ensure();
    billboard b = {};
    b.r = b.g = b.b = b.a = 255;
    if (picture) {
        const char* name = split_colour(picture, &b);
        // "null" or a refused name gives a null picture; the billboard is still added, without a
        // texture.
        b.picture = content_name_keep(name);
        if (b.picture)
            b.texture = render_texture_load(b.picture);
    }
    b.x = x;
    b.z = z;
    b.size = size;
    b.offset = offset;
    b.scale = scale;
    // The ground is sampled once, here, so the terrain has to be loaded first; without it the
    // ground counts as 0 and y is just the offset.
    b.y = content_ground_height(x, z) + offset;

    // The draw-order list keeps one entry per row: a row is added only when
    // both lists have room.
    const uint32_t order[2] = {0, 0};
    if (!grow_array_append(&billboard_order, order))
        return billboard_list.count - 1;
    if (!grow_array_append(&billboard_list, &b)) {
        // Takes back the order entry just added, so the two lists stay equally long.
        billboard_order.count--;
        return billboard_list.count - 1;
    }
    return billboard_list.count - 1;
}

void read_billboards_from(stream* s)
{
    billboard_lists_ensure();
    first_file_billboard = billboard_list.count;
    file_warnings warnings("Warning: billboards: ");
    for (;;) {
        float v[5];
        char name[content_line_size];
        // End of file and a malformed row both end the loop here; rows already added stay. The
        // width 1023 leaves room for the terminating zero in name.
        if (stream_scanf(s, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) != 6)
            break;
        // All six fields are already consumed at this point, so skipping the row leaves the stream
        // at the start of the next one.
        if (!content_all_in_range(v, 5)) {
            file_warning("Warning: billboard '%.900s' has a bad position or size; skipped", name);
            continue;
        }
        add_billboard(v[0], v[1], v[2], v[3], v[4], name);
    }
}

void read_billboards(const char* path)
{
    billboard_lists_ensure();
    first_file_billboard = billboard_list.count;
    stream* s = stream_open(path, "rb");
    if (!s)
        return;
    read_billboards_from(s);
    stream_close(s);
}

int save_billboards()
{
    content_save_file f;
    if (!content_save_open(&f, "billboards"))
        return 0;
    int ok = 1;
    // The first failed write clears ok, which ends the loop and makes content_save_close discard
    // the file.
    for (int i = first_file_billboard > 0 ? first_file_billboard : 0; i < billboard_list.count && ok; i++) {
        const billboard* b = grow_array_at<billboard>(&billboard_list, i);
        // A row without a picture name could not be read back.
        if (!b->picture)
            continue;
        // The offset is written rather than y, because reading adds the ground height again.
        ok = stream_printf(f.s, "[%f %f %f] %f %f ", double(b->x), double(b->offset), double(b->z),
                 double(b->size), double(b->scale)) > 0;
        // White is what a name without a prefix reads back as, so it needs none.
        if (ok && b->r == 255 && b->g == 255 && b->b == 255)
            ok = stream_printf(f.s, "%s\n", b->picture) > 0;
        else if (ok)
            ok = stream_printf(f.s, "#%02x%02x%02x#%s\n", b->r, b->g, b->b, b->picture) > 0;
    }
    return content_save_close(&f, ok);
}
