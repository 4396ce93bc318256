// Decals and the decal index: an 8 x 8 grid over the field whose cells list,
// in ascending order, the decals whose bounding boxes overlap them, so that
// the texture blocks find their decals in drawing order.

#include "track/content_local.h"
#include "track/track_local.h"

#include "files/files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

int ground_texture_drop = 0;

namespace {

int clamp_int(int v, int low, int high)
{
    return v > high ? high : (v < low ? low : v);
}

const decal* decal_at(const terrain* t, int i)
{
    return grow_array_at<decal>(&t->decals, i);
}

int32_t* list_items(const grow_array* list)
{
    return static_cast<int32_t*>(list->items);
}

// Inserts i before the first entry greater than it (after equal ones). The
// index is built in increasing order, so the place is nearly always the end:
// that is tried first, and otherwise found by halving, so that building the
// index costs what its decals do and not their square.
void list_insert_sorted(grow_array* list, int32_t i)
{
    int count = list->count;
    if (count == 0 || list_items(list)[count - 1] <= i) {
        terrain_list_append(list, &i);
        return;
    }
    int32_t* first = list_items(list);
    int position = int(std::upper_bound(first, first + count, i) - first);
    terrain_list_append(list, &i);
    int32_t* items = list_items(list);
    memmove(items + position + 1, items + position, size_t(list->count - 1 - position) * sizeof(int32_t));
    items[position] = i;
}

void list_remove_first(grow_array* list, int32_t i)
{
    int32_t* items = list_items(list);
    for (int k = 0; k < list->count; k++) {
        if (items[k] == i) {
            memmove(items + k, items + k + 1, size_t(list->count - 1 - k) * sizeof(int32_t));
            list->count--;
            return;
        }
    }
}

// Writes the ascending union of two ascending lists, each index once.
void list_merge(const grow_array* a, const grow_array* b, grow_array* out)
{
    out->count = 0;
    const int32_t* pa = list_items(a);
    const int32_t* pb = list_items(b);
    int ia = 0, ib = 0;
    while (ia < a->count || ib < b->count) {
        int32_t next;
        if (ib >= b->count || (ia < a->count && pa[ia] <= pb[ib]))
            next = pa[ia++];
        else
            next = pb[ib++];
        if (out->count == 0 || list_items(out)[out->count - 1] != next)
            terrain_list_append(out, &next);
    }
}

struct cell_range {
    int x0, z0, x1, z1;
};

cell_range decal_cells_of(const terrain* t, int i)
{
    const decal* d = decal_at(t, i);
    float ex, ez;
    decal_extents(d, &ex, &ez);
    return {decal_cell(t, d->x - ex), decal_cell(t, d->z - ez), decal_cell(t, d->x + ex), decal_cell(t, d->z + ez)};
}

} // namespace

// ---------------------------------------------------------------------------
// Lists and grid arithmetic
// ---------------------------------------------------------------------------

void terrain_list_append(grow_array* array, const void* element)
{
    if (!grow_array_append(array, element))
        out_of_memory();
}

int grid_floor(double v)
{
    return grid_trunc(std::floor(v));
}

int grid_trunc(double v)
{
    // Far beyond the largest field; the callers clamp or skip such indices.
    constexpr double limit = 1 << 30;
    if (!(v > -limit))
        return -(1 << 30);
    if (v > limit)
        return 1 << 30;
    return int(v);
}

int terrain_fine_blocks(const terrain* t)
{
    return t->size_log2 >= 6 ? 1 << (t->size_log2 - 6) : 0;
}

// ---------------------------------------------------------------------------
// Decal geometry
// ---------------------------------------------------------------------------

void decal_extents(const decal* d, float* ex, float* ez)
{
    float half_width = d->width * 0.5f;
    float half_length = d->length * d->width * 0.5f;
    *ex = fabsf(d->sin_angle * half_width) + fabsf(d->cos_angle * half_length);
    *ez = fabsf(d->cos_angle * half_width) + fabsf(d->sin_angle * half_length);
}

int decal_cell(const terrain* t, float v)
{
    double c = std::floor(8.0 * double(v) / double(t->field_size));
    if (!(c >= 0.0))
        return 0;
    if (c > 7.0)
        return 7;
    return int(c);
}

int decal_values_valid(float x, float z, float angle, float width, float length)
{
    // The same bound as the other content values: within it the length in
    // feet (width x length) cannot overflow, which would make the bounding
    // box of a decal at a right angle 0 x infinity, not a number, and index
    // the decal in the wrong cells.
    const float values[] = {x, z, angle, width, length};
    return content_all_in_range(values, 5) && width > 0.0f && length > 0.0f;
}

void decal_lists_init(terrain* t)
{
    grow_array_init(&t->decals, int(sizeof(decal)));
    for (auto& row : t->decal_cells)
        for (grow_array& cell : row)
            grow_array_init(&cell, int(sizeof(int32_t)));
    grow_array_init(&t->decal_merge[0], int(sizeof(int32_t)));
    grow_array_init(&t->decal_merge[1], int(sizeof(int32_t)));
}

// ---------------------------------------------------------------------------
// The index
// ---------------------------------------------------------------------------

void decal_index_add(terrain* t, int i)
{
    decal_mark_dirty(t, i);
    cell_range r = decal_cells_of(t, i);
    for (int cz = r.z0; cz <= r.z1; cz++)
        for (int cx = r.x0; cx <= r.x1; cx++)
            list_insert_sorted(&t->decal_cells[cz][cx], i);
}

void decal_index_remove(terrain* t, int i)
{
    decal_mark_dirty(t, i);
    cell_range r = decal_cells_of(t, i);
    for (int cz = r.z0; cz <= r.z1; cz++)
        for (int cx = r.x0; cx <= r.x1; cx++)
            list_remove_first(&t->decal_cells[cz][cx], i);
}

void decal_index_shift(terrain* t, int first, int delta)
{
    for (auto& row : t->decal_cells) {
        for (grow_array& cell : row) {
            int32_t* items = list_items(&cell);
            for (int k = 0; k < cell.count; k++)
                if (items[k] >= first)
                    items[k] += delta;
        }
    }
}

void decal_index_rebuild(terrain* t)
{
    for (auto& row : t->decal_cells)
        for (grow_array& cell : row)
            cell.count = 0;
    for (int i = 0; i < t->decals.count; i++)
        decal_index_add(t, i);
}

const grow_array* decal_index_query(terrain* t, float x0, float z0, float x1, float z1)
{
    int cx0 = decal_cell(t, x0), cz0 = decal_cell(t, z0);
    int cx1 = decal_cell(t, x1), cz1 = decal_cell(t, z1);
    if (cx0 == cx1 && cz0 == cz1)
        return &t->decal_cells[cz0][cx0];

    // Each cell is merged into the previous result, alternating between the
    // two lists; the one written last holds the answer.
    t->decal_merge[0].count = 0;
    t->decal_merge[1].count = 0;
    int current = 0;
    for (int cz = cz0; cz <= cz1; cz++) {
        for (int cx = cx0; cx <= cx1; cx++) {
            list_merge(&t->decal_merge[current], &t->decal_cells[cz][cx], &t->decal_merge[1 - current]);
            current = 1 - current;
        }
    }
    return &t->decal_merge[current];
}

// ---------------------------------------------------------------------------
// Re-render flags
// ---------------------------------------------------------------------------

void terrain_stamp_blocks(terrain* t, int xa, int za, int xb, int zb)
{
    // Stamp 0 means nothing pending, so a change before the first frame
    // still gets a pending stamp.
    int stamp = t->texture_stamp > 0 ? t->texture_stamp : 1;

    // Fine blocks of 128 grid cells.
    int blocks = terrain_fine_blocks(t);
    if (t->block_stamps && blocks > 0) {
        int bx0 = clamp_int(xa >> 7, 0, blocks - 1), bx1 = clamp_int(xb >> 7, 0, blocks - 1);
        int bz0 = clamp_int(za >> 7, 0, blocks - 1), bz1 = clamp_int(zb >> 7, 0, blocks - 1);
        for (int bz = bz0; bz <= bz1; bz++)
            for (int bx = bx0; bx <= bx1; bx++)
                if (t->block_stamps[bz * blocks + bx] == 0)
                    t->block_stamps[bz * blocks + bx] = stamp;
    }

    // The camera-centred windows: 4 x 4 blocks of 2^(m+1) grid cells at level m.
    int first = ground_texture_drop < 0 ? 0 : ground_texture_drop;
    for (int m = first; m < terrain_window_levels; m++) {
        int span = 2 << m;
        int last_origin = (t->size_log2 - m >= 0 && t->size_log2 - m < 31) ? (1 << (t->size_log2 - m)) - 4 : 0;
        auto origin = [&](int camera_cell) {
            int o = ((camera_cell - (1 << m)) >> (m + 1)) - 1;
            o = o > last_origin ? last_origin : o;
            return o < 0 ? 0 : o;
        };
        int ox = origin(t->camera_cell_x), oz = origin(t->camera_cell_z);
        for (int k = 0; k < terrain_window_blocks; k++) {
            int cz0 = (oz + k) * span, cz1 = (oz + k + 1) * span;
            if (cz0 > zb || cz1 < za)
                continue;
            for (int l = 0; l < terrain_window_blocks; l++) {
                int cx0 = (ox + l) * span, cx1 = (ox + l + 1) * span;
                if (cx0 > xb || cx1 < xa)
                    continue;
                if (t->window_stamps[m][k][l] == 0)
                    t->window_stamps[m][k][l] = stamp;
            }
        }
    }
}

void decal_mark_dirty(terrain* t, int i)
{
    const decal* d = decal_at(t, i);
    float ex, ez;
    decal_extents(d, &ex, &ez);
    double s = t->spacing;
    int xa = grid_trunc((d->x - ex) / s), xb = grid_trunc((d->x + ex) / s);
    int za = grid_trunc((d->z - ez) / s), zb = grid_trunc((d->z + ez) / s);
    terrain_stamp_blocks(t, xa, za, xb, zb);
}

char* replace_suffix(const char* name, const char* tail, const char* new_tail)
{
    size_t name_length = strlen(name), tail_length = strlen(tail);
    if (tail_length > name_length || strcmp(name + name_length - tail_length, tail) != 0)
        return nullptr;
    size_t keep = name_length - tail_length, add = strlen(new_tail);
    char* result = static_cast<char*>(checked_malloc(keep + add + 1));
    memcpy(result, name, keep);
    memcpy(result + keep, new_tail, add + 1);
    return result;
}
