// The surface tools: decals (pick, move, turn, lay in trails, select,
// delete, draw the selection together or apart) and tile painting with its
// corner transitions.

#include "editor/editor.h"

#include "files/files.h"
#include "render/render.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr float pi = 3.14159265358979f;

// The values match the choice numbers of the Orientation widget. Placing a decal handles
// orient_uphill as its default case, so a number outside the list acts like uphill.
enum orientation_choice { orient_copy = 0, orient_random = 1, orient_flow = 2, orient_flow2 = 3, orient_uphill = 4 };
enum level_choice { level_top = 0, level_under = 1, level_over = 2, level_bottom = 3 };

terrain* ground()
{
    return editor_state.terrain;
}

// A terrain can be loaded while its decal array has no items yet, so both are tested before the
// list is touched.
bool has_storage()
{
    return ground() && ground()->decals.items;
}

int decal_count()
{
    return has_storage() ? ground()->decals.count : 0;
}

// Null for an index outside the list, which includes the -1 that stands for no current decal;
// callers rely on this instead of testing the index themselves.
decal* row(int i)
{
    if (i < 0 || i >= decal_count())
        return nullptr;
    return grow_array_at<decal>(&ground()->decals, i);
}

bool same_kind(const decal& a, const decal& b)
{
    return a.pixels == b.pixels && a.texture == b.texture;
}

// With Hide different the tools see only decals of the reference kind.
bool visible(const decal& d, const decal* reference)
{
    return editor_hide_different.current != 1 || !reference || same_kind(d, *reference);
}

// The sine and cosine are stored beside the angle and read directly by the handle, rear point and
// placement code, so an angle has to be changed through here or the three disagree.
void set_angle(decal* d, float angle)
{
    d->angle = angle;
    d->sin_angle = std::sin(angle);
    d->cos_angle = std::cos(angle);
}

float random_angle()
{
    // The remainder runs from 0 to 32767, so the result spans -pi to pi with both ends included.
    return float(std::rand() % 32768) * (2 * pi / 32767) - pi;
}

// The turn handle lies four units from the centre, opposite to the direction (sin, cos) the decal
// points in. The turning drag uses the same convention when it takes the angle from the cursor to
// the centre.
void handle_point(const decal& d, float r1, float* x, float* z)
{
    *x = d.x - d.sin_angle * 4 * r1;
    *z = d.z - d.cos_angle * 4 * r1;
}

bool within(float ax, float az, float bx, float bz, float r)
{
    float dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz <= r * r;
}

grow_array& selection()
{
    // The array is set up on first use, so callers can count, search or append without a separate
    // initialisation.
    grow_array& s = editor_state.decal_selection;
    if (!s.items)
        grow_array_init(&s, int(sizeof(int32_t)));
    return s;
}

int32_t* selection_entries()
{
    return static_cast<int32_t*>(selection().items);
}

int selection_find(int index)
{
    grow_array& s = selection();
    for (int k = 0; k < s.count; k++)
        if (selection_entries()[k] == index)
            return k;
    return -1;
}

void selection_remove_at(int k)
{
    grow_array& s = selection();
    int32_t* e = selection_entries();
    memmove(e + k, e + k + 1, size_t(s.count - k - 1) * sizeof(int32_t));
    s.count--;
}

// Puts d into the list at index at: the later rows, the current decal, the
// selection and the decal index move up by one. The new row's index, or -1
// when the list could not grow.
int insert_decal(int at, const decal& d)
{
    // d must not refer to a row of this list: the rows are shifted before d is read a second time.
    // The callers pass local copies.
    terrain* t = ground();
    grow_array& list = t->decals;
    if (!grow_array_append(&list, &d))
        return -1;
    decal* rows = static_cast<decal*>(list.items);
    // The count already includes the appended row. With 5 rows and at = 2 it is now 6, so 3 rows
    // move from 2..4 to 3..5.
    memmove(rows + at + 1, rows + at, size_t(list.count - 1 - at) * sizeof(decal));
    rows[at] = d;
    if (editor_state.selected_decal >= at)
        editor_state.selected_decal++;
    for (int k = 0; k < selection().count; k++)
        if (selection_entries()[k] >= at)
            selection_entries()[k]++;
    // The index entries are renumbered first, which frees number at for the new row; added before
    // the shift, the new entry would be moved up too.
    decal_index_shift(t, at, 1);
    decal_index_add(t, at);
    return at;
}

// Drops row i: it leaves the selection and the decal index, the later rows
// and every index above it move down.
void remove_decal(int i)
{
    terrain* t = ground();
    // The entry for i has to go before the renumbering below, or it would silently come to mean
    // the decal that slides into row i.
    int k = selection_find(i);
    if (k >= 0)
        selection_remove_at(k);
    // The index is updated while row i still holds the decal being dropped; after the memmove that
    // row is a different one.
    decal_index_remove(t, i);
    decal* rows = static_cast<decal*>(t->decals.items);
    memmove(rows + i, rows + i + 1, size_t(t->decals.count - i - 1) * sizeof(decal));
    t->decals.count--;
    for (int n = 0; n < selection().count; n++)
        if (selection_entries()[n] > i)
            selection_entries()[n]--;
    decal_index_shift(t, i + 1, -1);
    if (editor_state.selected_decal > i)
        editor_state.selected_decal--;
    else if (editor_state.selected_decal == i)
        editor_state.selected_decal = -1;
}

float decal_spacing()
{
    // This is a factor of the decal's width, not a distance, so callers multiply it by the width.
    return float(editor_decal_spacing.value);
}

// The rear point of decal c for Flow2: half a spacing step behind it.
void rear_point(const decal& c, float* x, float* z)
{
    float half = c.width * decal_spacing() / 2;
    *x = c.x - c.sin_angle * half;
    *z = c.z - c.cos_angle * half;
}

float brush_radius_world()
{
    return float(editor_radius.value) * editor_pixel_size();
}

} // namespace

// Under and Over treat neighbouring rows of one kind as a single run and go before or after all of
// it. For kinds A B B B C and k = 2, Under gives 1 and Over gives 4. The result may equal the row
// count, which means append. Without a decal at k, Under falls back to the start and Over to the
// end.
int editor_decal_insert_index(int k)
{
    int n = decal_count();
    const decal* c = row(k);
    switch (editor_level.current) {
    case level_top:
        return n;
    case level_bottom:
        return 0;
    case level_under:
        if (!c)
            return 0;
        while (k > 0 && same_kind(*row(k - 1), *c))
            k--;
        return k;
    default:
        if (!c)
            return n;
        while (k + 1 < n && same_kind(*row(k + 1), *c))
            k++;
        return k + 1;
    }
}

// The selection is treated as rigidly attached to the current decal: each offset from before is
// rotated by the change of angle, scaled, and laid off from after. The current decal itself has to
// be moved by the caller. The scale affects offsets, not the size of the decals.
void editor_transform_decal(const decal& before, const decal& after, float scale)
{
    terrain* t = ground();
    if (t)
        t->changes = 3;
    if (!has_storage())
        return;
    float rot = after.angle - before.angle;
    float cr = std::cos(rot), sr = std::sin(rot);
    for (int k = 0; k < selection().count; k++) {
        int i = selection_entries()[k];
        decal* d = row(i);
        if (!d)
            continue;
        // The decal leaves the index at its old position and is added again at the new one, so the
        // position must not change before this call.
        decal_index_remove(t, i);
        float dx = d->x - before.x, dz = d->z - before.z, da = d->angle - before.angle;
        // Angles run from the z axis towards x, hence the signs. With a turn from 0 to pi/2, an
        // offset of (0, 1) becomes (1, 0).
        d->x = after.x + scale * (dx * cr + dz * sr);
        d->z = after.z + scale * (-dx * sr + dz * cr);
        float angle = after.angle + da;
        // Brings the angle back into -pi..pi: 3.5 gives a floor of 1 and becomes about -2.78.
        if (angle < -pi || angle > pi)
            angle -= 2 * pi * std::floor((angle + pi) / (2 * pi));
        set_angle(d, angle);
        decal_index_add(t, i);
    }
}

void editor_place_decals(int from_key)
{
    editor_state_record& e = editor_state;
    const decal* current = row(e.selected_decal);
    if (!current)
        return;
    // A copy, because the insertions below shift the rows, while the old position and angle are
    // still needed for the final transform.
    const decal c = *current;
    float wx, wz;
    editor_cursor_world(&wx, &wz);
    decal n = c;
    float step = decal_spacing() * c.width;
    if (from_key) {
        float dx = wx - c.x, dz = wz - c.z, length = std::hypot(dx, dz);
        // With the cursor on the decal there is no direction to the cursor:
        // the step goes the way the decal points.
        if (length < gradient_min_length) {
            dx = c.sin_angle;
            dz = c.cos_angle;
            // The sine and cosine already form a unit vector, so a length of 1 keeps the step at
            // its full size.
            length = 1;
        }
        n.x = c.x + dx / length * step;
        n.z = c.z + dz / length * step;
    } else {
        n.x = wx;
        n.z = wz;
    }
    switch (editor_orientation.current) {
    case orient_copy:
        break;
    case orient_random:
        set_angle(&n, random_angle());
        break;
    case orient_flow:
        // The negated offsets make the new decal point from the cursor back towards the current
        // one.
        set_angle(&n, std::atan2(-(wx - c.x), -(wz - c.z)));
        break;
    case orient_flow2: {
        float rx, rz;
        rear_point(c, &rx, &rz);
        set_angle(&n, std::atan2(-(wx - rx), -(wz - rz)));
        // Flow2 links the decals like a chain, each turning about the rear point of the one
        // before. By key, the new centre goes half a step from that point towards the cursor.
        // Otherwise it goes half a step back from the cursor, which puts the new rear point on the
        // cursor, ready for the next link.
        float half = step / 2;
        if (from_key) {
            n.x = rx - n.sin_angle * half;
            n.z = rz - n.cos_angle * half;
        } else {
            n.x += n.sin_angle * half;
            n.z += n.cos_angle * half;
        }
        break;
    }
    default: {
        float normal[3];
        terrain_normal_at(ground(), n.x, n.z, normal);
        float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        float nx = length > 0 ? normal[0] / length : 0, nz = length > 0 ? normal[2] / length : 0;
        // The horizontal part of the unit normal is the sine of the slope, so ground tilted by
        // less than 1/32, about 1.8 degrees, has no useful direction and gets a random angle. A
        // zero normal ends up here too.
        if (nx * nx + nz * nz < 1.0f / 1024.0f)
            set_angle(&n, random_angle());
        else
            set_angle(&n, std::atan2(nx, nz));
        break;
    }
    }

    int at = insert_decal(editor_decal_insert_index(e.selected_decal), n);
    if (at < 0)
        return;
    ground()->changes = 3;
    e.selected_decal = at;
    // Each selected decal is duplicated in place and its entry switched to the copy, so the
    // originals stay behind and the copies form the new selection. Entries are read afresh in each
    // round because every insertion renumbers them, along with the current decal.
    for (int k = 0; k < selection().count; k++) {
        int source = selection_entries()[k];
        const decal* d = row(source);
        if (!d)
            continue;
        decal copy = *d;
        int placed = insert_decal(editor_decal_insert_index(source), copy);
        if (placed >= 0)
            selection_entries()[k] = placed;
    }
    // The copies still lie on their originals; this carries them by the same move and turn that
    // led from the old current decal to the new one.
    editor_transform_decal(c, *row(e.selected_decal), 1);
}

void editor_select_decals(int toggle, float radius)
{
    editor_state_record& e = editor_state;
    if (!has_storage())
        return;
    float r1 = editor_object_unit();
    float reach = std::max(r1 / 2, radius);
    float wx, wz;
    editor_cursor_world(&wx, &wz);
    const decal* current = row(e.selected_decal);
    for (int i = 0; i < decal_count(); i++) {
        // The current decal stays out of the selection, since it is the reference the selected
        // ones are moved around.
        if (i == e.selected_decal)
            continue;
        const decal& d = *row(i);
        if (!visible(d, current))
            continue;
        float hx, hz;
        handle_point(d, r1, &hx, &hz);
        // Either the centre or the handle within reach is enough, and every decal that qualifies
        // is affected, not just the nearest.
        if (!within(d.x, d.z, wx, wz, reach) && !within(hx, hz, wx, wz, reach))
            continue;
        int k = selection_find(i);
        if (k >= 0 && toggle)
            selection_remove_at(k);
        else if (k < 0) {
            int32_t entry = i;
            grow_array_append(&selection(), &entry);
        }
    }
}

void editor_decal_press()
{
    editor_state_record& e = editor_state;
    if (!has_storage())
        return;
    float r1 = editor_object_unit(), r = r1 / 2;
    float wx, wz;
    editor_cursor_world(&wx, &wz);
    const decal* current = row(e.selected_decal);
    const decal reference = current ? *current : decal{};
    const decal* filter = current ? &reference : nullptr;
    // Centres are tried for all decals before any handle, so a centre wins where it overlaps
    // another decal's handle. Within a pass the lowest row wins. The pass number doubles as the
    // drag mode: 1 moves, 2 turns.
    for (int pass = 1; pass <= 2; pass++)
        for (int i = 0; i < decal_count(); i++) {
            const decal& d = *row(i);
            if (!visible(d, filter))
                continue;
            float px = d.x, pz = d.z;
            if (pass == 2)
                handle_point(d, r1, &px, &pz);
            if (!within(px, pz, wx, wz, r))
                continue;
            // Picking a different decal drops the selection, while pressing the current one keeps
            // it so that the group can be dragged.
            if (i != e.selected_decal)
                selection().count = 0;
            e.selected_decal = i;
            e.drag_handle = pass;
            return;
        }
    // Nothing was hit, so the press lays a decal and the drag that follows continues it as a
    // trail.
    e.drag_handle = 0;
    editor_place_decals(0);
}

void editor_decal_drag()
{
    editor_state_record& e = editor_state;
    decal* c = row(e.selected_decal);
    if (!c)
        return;
    float wx, wz;
    editor_cursor_world(&wx, &wz);
    if (e.drag_handle == 1 || e.drag_handle == 2) {
        // A cursor that has barely moved leaves the decal alone, so holding the button still does
        // not redo the index and the selection each time.
        if (e.drag_handle == 1 && std::fabs(wx - c->x) < 0.001f && std::fabs(wz - c->z) < 0.001f)
            return;
        float angle = std::atan2(c->x - wx, c->z - wz);
        if (e.drag_handle == 2 && std::fabs(angle - c->angle) < 0.001f)
            return;
        decal_index_remove(ground(), e.selected_decal);
        const decal before = *c;
        if (e.drag_handle == 1) {
            c->x = wx;
            c->z = wz;
        } else {
            set_angle(c, angle);
        }
        decal_index_add(ground(), e.selected_decal);
        editor_transform_decal(before, *c, 1);
        return;
    }
    float d = std::hypot(wx - c->x, wz - c->z);
    if (editor_orientation.current == orient_flow2) {
        float rx, rz;
        rear_point(*c, &rx, &rz);
        // The nearer of centre and rear point counts, so the cursor must be a full step away from
        // both before the next decal is laid. That decal becomes current, and the distance is then
        // measured from it.
        d = std::min(d, std::hypot(wx - rx, wz - rz));
    }
    if (d > decal_spacing() * c->width)
        editor_place_decals(0);
}

void editor_delete_decals(float radius)
{
    editor_state_record& e = editor_state;
    if (!has_storage())
        return;
    ground()->changes = 3;
    float q = radius > 0 ? radius : editor_object_unit() / 2;
    float wx, wz;
    editor_cursor_world(&wx, &wz);
    const decal* current = row(e.selected_decal);
    // The kind is copied because the current decal may itself be deleted in the loop, yet it must
    // go on filtering the rest and later guide the choice of a successor.
    const decal reference = current ? *current : decal{};
    const decal* filter = current ? &reference : nullptr;
    bool current_gone = false;
    for (int i = 0; i < decal_count();) {
        const decal& d = *row(i);
        // Deleting measures to the centre alone; a handle near the cursor does not count as it
        // does for selecting.
        if (visible(d, filter) && std::hypot(d.x - wx, d.z - wz) < q) {
            // This is read before the removal, which resets the current decal to -1 and would hide
            // the match.
            bool was_current = i == e.selected_decal;
            remove_decal(i);
            current_gone = current_gone || was_current;
            // The next row has slid into position i, so i is not advanced.
            continue;
        }
        i++;
    }
    if (!current_gone)
        return;
    selection().count = 0;
    e.selected_decal = -1;
    // The last remaining row of the same kind becomes current, so laying can go on with that kind;
    // if none is left, there is no current decal.
    for (int i = decal_count() - 1; i >= 0; i--)
        if (same_kind(*row(i), reference)) {
            e.selected_decal = i;
            break;
        }
}

void editor_scale_decal_selection(float scale)
{
    if (ground())
        ground()->changes = 3;
    if (const decal* c = row(editor_state.selected_decal)) {
        const decal at = *c;
        // Passing the same decal as before and after leaves no move or turn, so just the offsets
        // are scaled.
        editor_transform_decal(at, at, scale);
    }
}

int editor_decal_key(tovl_event_code code)
{
    switch (code) {
    case 127:
    case 'x':
        editor_delete_decals(0);
        return 1;
    case 'X':
        editor_delete_decals(brush_radius_world());
        return 1;
    case 'd':
        editor_place_decals(1);
        return 1;
    case 'm':
        editor_select_decals(1, 0);
        return 1;
    case 'M':
        editor_select_decals(0, brush_radius_world());
        return 1;
    case '{':
        // 0.9375 is 15/16, the inverse of the factor for the opposite key: an offset of 16 shrinks
        // to 15 and grows back to 16, apart from rounding.
        editor_scale_decal_selection(0.9375f);
        return 1;
    case '}':
        editor_scale_decal_selection(16.0f / 15.0f);
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Tiles
// ---------------------------------------------------------------------------

namespace {

// The four corner tiles of a tile table entry, in the order of the corner
// bits 8, 4, 2, 1.
void corner_tiles(int entry, int out[4])
{
    // The low byte is the corner mask, the next byte the tile for set bits and the third the tile
    // for clear bits. Mask 8 with tiles 3 and 5 gives 3, 5, 5, 5.
    int mask = entry & 255, a = (entry >> 8) & 255, b = (entry >> 16) & 255;
    for (int k = 0; k < 4; k++)
        out[k] = (mask & (8 >> k)) ? a : b;
}

int tiles_per_side(const terrain* t)
{
    // A tile spans two grid steps each way, so a grid of 5 points has 2 tiles per side.
    return (t->grid_size - 1) / 2;
}

} // namespace

void editor_tile_blend_corner(terrain* t, int ti, int tj, int tile, int mask)
{
    int side = tiles_per_side(t);
    if (side <= 0 || !t->tilemap)
        return;
    bool inside = ti >= 0 && tj >= 0 && ti < side && tj < side;
    // A cell outside the map reads the nearest edge cell but is never written, so callers can pass
    // neighbours without checking the border.
    int ci = std::clamp(ti, 0, side - 1), cj = std::clamp(tj, 0, side - 1);
    int entry = t->tilemap[size_t(cj) * size_t(side) + size_t(ci)];
    int want[4];
    corner_tiles(entry < t->tile_count ? t->tile_transitions[entry] : 0, want);
    bool already = true;
    for (int k = 0; k < 4; k++)
        if ((mask & (8 >> k)) && want[k] != tile) {
            already = false;
            want[k] = tile;
        }
    if (already)
        return;
    // The first entry whose four corners all match is taken. Corners 1, 1, 1, 1 with mask 12 and
    // tile 3 need an entry for 3, 3, 1, 1; if the table has none, the cell stays as it is.
    for (int n = 0; n < t->tile_count; n++) {
        int has[4];
        corner_tiles(t->tile_transitions[n], has);
        if (std::equal(has, has + 4, want)) {
            if (inside && !t->heights_locked) {
                t->changes = 3;
                t->tilemap[size_t(tj) * size_t(side) + size_t(ti)] = uint8_t(n);
            }
            return;
        }
    }
}

void editor_paint_tile(float ax, float az, float bx, float bz, float radius)
{
    terrain* t = ground();
    if (!t || !t->tilemap || t->grid_size < 3)
        return;
    const float spacing = t->spacing;
    const int last = t->grid_size - 2;
    auto cell = [&](float v, bool up) {
        // The quotient is limited before the conversion, because turning a float outside the range
        // of int into one is undefined.
        float q = std::clamp(v / spacing, -1e7f, 1e7f);
        return std::clamp(int(up ? std::ceil(q) : std::floor(q)), 0, last);
    };
    int i0 = cell(std::min(ax, bx) - radius, false), i1 = cell(std::max(ax, bx) + radius, true);
    int j0 = cell(std::min(az, bz) - radius, false), j1 = cell(std::max(az, bz) + radius, true);
    terrain_region_changed(t, i0, j0, i1, j1);

    int tile = std::clamp(int(editor_tile.value), 0, std::max(0, t->tile_count - 1));
    // Entries with an identical table value are interchangeable pictures of the same corners, and
    // the chosen tile is among them.
    std::vector<int> variants;
    for (int n = 0; n < t->tile_count; n++)
        if (t->tile_transitions[n] == t->tile_transitions[tile])
            variants.push_back(n);
    const int side = tiles_per_side(t);
    // Tile centres lie on odd grid points, so the start is rounded up to odd and the step is 2.
    // Point 5 belongs to tile 2, which covers points 4 to 6, and its centre decides whether the
    // stroke reaches it.
    for (int j = j0 | 1; j < j1; j += 2)
        for (int i = i0 | 1; i < i1; i += 2) {
            if (editor_segment_distance(float(i) * spacing, float(j) * spacing, ax, az, bx, bz) > radius)
                continue;
            int chosen = variants.size() > 1 ? variants[size_t(std::rand() % 32768) % variants.size()] : tile;
            int ti = i / 2, tj = j / 2;
            if (!t->heights_locked && ti < side && tj < side) {
                t->changes = 3;
                t->tilemap[size_t(tj) * size_t(side) + size_t(ti)] = uint8_t(chosen);
            }
            // Each row holds the offset to a neighbour and the corner bits it shares with the
            // painted tile. The neighbour at (1, 0) touches with its two low-i corners, 8 and 2,
            // hence 10.
            static const int neighbours[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5}, {1, 0, 10},
                {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
            for (const auto& nb : neighbours)
                editor_tile_blend_corner(t, ti + nb[0], tj + nb[1], tile, nb[2]);
        }
}

void editor_tilemap_step()
{
    float wx, wz, ax, az;
    editor_cursor_world(&wx, &wz);
    // This also makes the cursor the next reference point, so successive steps join into an
    // unbroken stroke even when the cursor moves fast.
    editor_stroke_start(wx, wz, &ax, &az);
    editor_paint_tile(ax, az, wx, wz, brush_radius_world());
}
