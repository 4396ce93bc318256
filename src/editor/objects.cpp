// The object tools: statues (pick, move, turn, delete, duplicate,
// interpolate, snap to a gradient), billboards (pick, copy, rows by drag,
// delete, height) and timing gates (pick, drag, AI switch points). They edit
// the track content rows in place; Save writes them back.

#include "editor/editor.h"

#include "files/files.h"
#include "sim/sim.h"
#include "track/track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float pi = 3.14159265358979f;

void mark_changed()
{
    if (editor_state.terrain)
        editor_state.terrain->changes = 3;
}

// Statue edits and gate drags check this before they change anything. With no terrain loaded
// nothing counts as locked.
bool locked()
{
    return editor_state.terrain && editor_state.terrain->heights_locked;
}

bool near(float ax, float az, float bx, float bz, float r)
{
    float dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz <= r * r;
}

// Gives null for an index outside the list, so a selection of -1 can be passed straight in. The
// pointer is good only until the list grows or a row is removed.
statue* statue_row(int i)
{
    if (i < 0 || i >= statue_list.count)
        return nullptr;
    return grow_array_at<statue>(&statue_list, i);
}

billboard* billboard_row(int i)
{
    if (i < 0 || i >= billboard_list.count)
        return nullptr;
    return grow_array_at<billboard>(&billboard_list, i);
}

// A heading the editor sets: a statue that turns to face the camera keeps
// its value; one kept in the range at or below -2 pi stays there.
void set_statue_yaw(statue* s, float angle)
{
    // Headings set by the editor stay within pi of zero, so a value this large can only be the
    // camera-facing mark.
    if (s->yaw >= 3.25f)
        return;
    // Taking off 4 pi leaves the same direction but a value between -5 pi and -3 pi, so the row
    // stays in its low range after any turn. A yaw of -10 set to heading 1 becomes about -11.57.
    s->yaw = s->yaw <= -2.0f * pi ? angle - 4.0f * pi : angle;
}

// The billboard under the cursor: every row once, starting after the
// selected one and wrapping; -1 when none lies within radius.
int find_billboard(float x, float z, float radius)
{
    int n = billboard_list.count;
    if (n <= 0)
        return -1;
    // Starting after the selected row lets repeated presses step through billboards that overlap.
    // With 3 rows and row 1 selected the order is 2, 0, 1.
    int start = editor_state.selected_billboard >= 0 ? editor_state.selected_billboard + 1 : 1;
    for (int k = 0; k < n; k++) {
        int i = ((start + k) % n + n) % n;
        const billboard* b = billboard_row(i);
        if (near(b->x, b->z, x, z, radius))
            return i;
    }
    return -1;
}

// A copy of the selected billboard at (x, z); the new row's index.
int copy_billboard(const billboard& from, float x, float z)
{
    // Failure is recognised by the count not having grown. The source must not be a reference into
    // the list, because adding a row may move it; callers pass a local copy.
    int before = billboard_list.count;
    int i = add_billboard(x, from.offset, z, from.size, from.scale, from.picture);
    if (billboard_list.count == before)
        return -1;
    billboard* b = billboard_row(i);
    // The colour is not among the arguments of add_billboard, so it is carried over afterwards.
    b->r = from.r;
    b->g = from.g;
    b->b = from.b;
    mark_changed();
    return i;
}

} // namespace

// The size that pick radii and statue handles are measured in: one hundredth of the field's side,
// shrinking as the zoom factor grows, but at least 1. A side of 2000 at zoom factor 4 gives 5.
// Without terrain it is 1.
float editor_object_unit()
{
    float side = editor_state.terrain ? editor_state.terrain->field_size : 0.0f;
    return std::fmax(1.0f, 0.01f * side / editor_zoom_factor());
}

// ---------------------------------------------------------------------------
// Statues
// ---------------------------------------------------------------------------

void editor_pick_statue()
{
    // The statues themselves are tested in a first pass and the turning handles in a second, so a
    // statue wins over another's handle lying on top of it. Handle 1 then moves the statue and
    // handle 2 turns it.
    editor_state_record& e = editor_state;
    float x, z;
    editor_cursor_world(&x, &z);
    float r1 = editor_object_unit(), r = r1 / 2;
    e.selected_statue = -1;
    e.drag_handle = 0;
    for (int i = 0; i < statue_list.count; i++) {
        const statue* s = statue_row(i);
        if (near(s->x, s->z, x, z, r)) {
            e.selected_statue = i;
            e.drag_handle = 1;
            return;
        }
    }
    for (int i = 0; i < statue_list.count; i++) {
        const statue* s = statue_row(i);
        // The turning handle sits four units from the statue, opposite its heading vector (sin,
        // cos). At yaw 0 it lies towards smaller z.
        float hx = s->x - std::sin(s->yaw) * 4 * r1, hz = s->z - std::cos(s->yaw) * 4 * r1;
        if (near(hx, hz, x, z, r)) {
            e.selected_statue = i;
            e.drag_handle = 2;
            return;
        }
    }
}

void editor_statue_drag()
{
    editor_state_record& e = editor_state;
    statue* s = statue_row(e.selected_statue);
    if (locked() || !s)
        return;
    float x, z;
    editor_cursor_world(&x, &z);
    if (e.drag_handle == 1) {
        s->x = x;
        s->z = z;
        // The height is cleared and place_statue runs after the new position is set. Only a move
        // needs the object grid rebuilt, since turning leaves x and z alone.
        s->y = 0;
        place_statue(s);
        mark_changed();
        object_grid_rebuild();
    } else if (e.drag_handle == 2) {
        // This undoes the handle position used in picking: the vector from the cursor to the
        // statue is the heading.
        float angle = std::atan2(s->x - x, s->z - z);
        // Wraps the angle into the range from -pi up to but not including pi, so an angle of
        // exactly pi becomes -pi.
        angle = 2 * pi * (((angle + pi) / (2 * pi)) - std::floor((angle + pi) / (2 * pi))) - pi;
        set_statue_yaw(s, angle);
        place_statue(s);
        mark_changed();
    }
}

namespace {

// A selection after its row was taken out of a list: a later row moves up
// one with its object, the removed row itself leaves nothing selected.
void follow_removed_row(int32_t* selected, int removed)
{
    if (*selected == removed)
        *selected = -1;
    else if (*selected > removed)
        (*selected)--;
}

} // namespace

// Deletes the first match under the cursor, whether or not it is selected.
void editor_delete_statue()
{
    if (locked())
        return;
    float x, z;
    editor_cursor_world(&x, &z);
    float r = editor_object_unit() / 2;
    // Rows before first_file_statue are skipped and cannot be deleted with this tool.
    for (int i = first_file_statue > 0 ? first_file_statue : 0; i < statue_list.count; i++) {
        statue* s = statue_row(i);
        if (!near(s->x, s->z, x, z, r))
            continue;
        // The shape has to be freed before the rows move down, because the move overwrites the
        // only pointer to it held in this row.
        free(s->shape);
        memmove(s, s + 1, size_t(statue_list.count - i - 1) * sizeof(statue));
        statue_list.count--;
        // The rows behind the gap have new indices now, so the selection is corrected and the
        // object grid rebuilt.
        follow_removed_row(&editor_state.selected_statue, i);
        object_grid_rebuild();
        mark_changed();
        return;
    }
}

void editor_duplicate_statue()
{
    editor_state_record& e = editor_state;
    const statue* s = statue_row(e.selected_statue);
    if (locked() || !s)
        return;
    float x, z;
    editor_cursor_world(&x, &z);
    // The row is copied before add_statue may move the list.
    statue from = *s;
    // The copy goes to the cursor and keeps the offset, heading and files of the original, which
    // stays selected.
    add_statue(x, from.offset, z, from.yaw, from.model_file, from.texture_file, from.shape_file);
    object_grid_rebuild();
    mark_changed();
}

void editor_interpolate_statues()
{
    editor_state_record& e = editor_state;
    // The run goes from the selected statue to the last one in the list, and at least one must lie
    // between them. With 5 statues the selection can be at most index 2.
    int first = e.selected_statue, last = statue_list.count - 1;
    if (locked() || first < 0 || first > statue_list.count - 3)
        return;
    const statue* s = statue_row(first);
    // All rows are compared before any is moved, so a mismatch leaves the whole run untouched.
    for (int k = first + 1; k <= last; k++) {
        const statue* o = statue_row(k);
        if (o->model != s->model || o->texture != s->texture) {
            e.status = "Bad match for interpolate!";
            return;
        }
    }
    float sx = s->x, sz = s->z;
    const statue* end = statue_row(last);
    float ex = end->x, ez = end->z;
    for (int k = first + 1; k < last; k++) {
        statue* o = statue_row(k);
        // The two ends stay put and the rows between are spaced evenly in list order. With first =
        // 2 and last = 6, row 3 lands a quarter of the way along.
        float f = float(k - first) / float(last - first);
        o->x = sx + (ex - sx) * f;
        o->z = sz + (ez - sz) * f;
        o->y = 0;
        place_statue(o);
        mark_changed();
    }
    object_grid_rebuild();
}

// Moves the selected statue to the nearer of two targets: the gradient's line, or the circle
// around its start that passes through the closest profile point. It is also turned to suit the
// target.
void editor_snap_statue_to_gradient()
{
    editor_state_record& e = editor_state;
    statue* s = statue_row(e.selected_statue);
    const gradient* g = editor_selected_gradient();
    if (locked() || !s || !g)
        return;
    float ax = s->x - g->x0, az = s->z - g->z0;
    float rho = std::hypot(ax, az);
    // The search for the closest profile distance begins at 0, so the start itself is a candidate
    // even for a profile without points.
    float best = 0;
    for (int k = 0; k < gradient_point_count(g); k++) {
        float d = gradient_distance(g, k);
        if (std::fabs(d - rho) < std::fabs(best - rho))
            best = d;
    }
    float dx = g->x1 - g->x0, dz = g->z1 - g->z0;
    float length2 = dx * dx + dz * dz;
    float fx = 0, fz = 0;
    if (length2 >= gradient_min_length * gradient_min_length) {
        // The foot of the perpendicular on the line. The fraction is not limited to 0 to 1, so the
        // foot may lie beyond either handle. A line too short to measure leaves the foot at the
        // start.
        float along = (ax * dx + az * dz) / length2;
        fx = dx * along;
        fz = dz * along;
    }
    float q = std::hypot(fx - ax, fz - az);
    // Compares the distance to the line with the distance to the ring. With the line from (0, 0)
    // to (50, 0) and points at 0 and 50, a statue at (30, 4) is 4 from the line and about 19.7
    // from the ring, so it goes to (30, 0). On the ring the heading is a tangent, at right angles
    // to the direction from the start.
    if (q >= std::fabs(best - rho)) {
        // The ring at the profile point is nearer than the line. A statue on
        // the start itself has no direction to move along: it stays there.
        set_statue_yaw(s, std::atan2(-az, ax));
        place_statue(s);
        // Scales the offset from the start so that its length becomes the ring's radius: from 40
        // out to 50 the factor is 1.25.
        float f = rho >= gradient_min_length ? best / rho : 0.0f;
        s->x = g->x0 + ax * f;
        s->z = g->z0 + az * f;
    } else {
        // On the line the heading points from the foot back to the start.
        set_statue_yaw(s, std::atan2(-fx, -fz));
        place_statue(s);
        s->x = g->x0 + fx;
        s->z = g->z0 + fz;
    }
    s->y = 0;
    place_statue(s);
    object_grid_rebuild();
    mark_changed();
}

// ---------------------------------------------------------------------------
// Billboards
// ---------------------------------------------------------------------------

void editor_billboard_press()
{
    editor_state_record& e = editor_state;
    float x, z;
    editor_cursor_world(&x, &z);
    float r = editor_object_unit() / 2;
    int found = find_billboard(x, z, r);
    // A press on a billboard only selects it. Clearing added_billboard keeps a following drag from
    // laying a row, because the drag needs a copy to go on from.
    if (found >= 0) {
        e.selected_billboard = found;
        e.added_billboard = -1;
        editor_billboard_height.value = billboard_row(found)->offset;
        return;
    }
    // A press on open ground puts down a copy of the selected billboard. The selection stays on
    // the source, and the copy's index, or -1 on failure, tells the drag whether to carry on.
    if (const billboard* b = billboard_row(e.selected_billboard)) {
        // Copied to a local first, since adding a row may move the list that b points into.
        billboard from = *b;
        e.added_billboard = copy_billboard(from, x, z);
    }
}

void editor_billboard_drag()
{
    editor_state_record& e = editor_state;
    const billboard* b = billboard_row(e.selected_billboard);
    const billboard* a = billboard_row(e.added_billboard);
    if (!b || !a)
        return;
    float x, z;
    editor_cursor_world(&x, &z);
    // The spacing is counted in billboard sizes: a setting of 2 with size 4 and scale 1.5 gives
    // 12.
    float spacing = float(editor_billboard_spacing.value) * a->size * a->scale;
    // At least the spacing from the last copy, and no billboard at all
    // closer than that (the last copy among them).
    for (int i = 0; i < billboard_list.count; i++) {
        const billboard* o = billboard_row(i);
        if (std::hypot(o->x - x, o->z - z) < spacing)
            return;
    }
    billboard from = *b;
    int added = copy_billboard(from, x, z);
    if (added >= 0)
        e.added_billboard = added;
}

void editor_delete_billboard()
{
    float x, z;
    editor_cursor_world(&x, &z);
    int found = find_billboard(x, z, editor_object_unit() / 2);
    // Rows before first_file_billboard stay. The search returns a single match, so if that is such
    // a row nothing is deleted.
    if (found < 0 || found < first_file_billboard)
        return;
    billboard* b = billboard_row(found);
    memmove(b, b + 1, size_t(billboard_list.count - found - 1) * sizeof(billboard));
    billboard_list.count--;
    // Both remembered indices can refer to the removed row or to one behind it, so each is
    // corrected.
    follow_removed_row(&editor_state.selected_billboard, found);
    follow_removed_row(&editor_state.added_billboard, found);
    // The renderer keeps one draw-order entry per row.
    if (billboard_order.count > billboard_list.count)
        billboard_order.count = billboard_list.count;
    mark_changed();
}

void editor_billboard_height_changed()
{
    editor_state_record& e = editor_state;
    billboard* b = billboard_row(e.selected_billboard);
    if (!b)
        return;
    b->offset = float(editor_billboard_height.value);
    // The stored height is the ground below plus the offset, so it must be worked out again
    // whenever the offset changes. Ground at 12 with an offset of 3 gives 15; without terrain
    // heights the ground counts as 0.
    b->y = (e.terrain && e.terrain->heights ? terrain_height_at(e.terrain, b->x, b->z) : 0.0f) + b->offset;
    mark_changed();
}

// ---------------------------------------------------------------------------
// Timing gates
// ---------------------------------------------------------------------------

void editor_gate_press()
{
    // Looks for a centre or handle to drag first, and only then for a gate whose area holds the
    // cursor. That second kind of hit selects the gate without starting a drag.
    editor_state_record& e = editor_state;
    float x, z;
    editor_cursor_world(&x, &z);
    float r = editor_object_unit() / 2;
    e.selected_gate = -1;
    e.drag_handle = 0;
    for (int i = 0; i < gate_count; i++) {
        const timing_gate& g = gate_records[i];
        if (near(g.x, g.z, x, z, r)) {
            e.selected_gate = i;
            e.drag_handle = 1;
            return;
        }
        float length = std::sqrt(g.nx * g.nx + g.ny * g.ny + g.nz * g.nz);
        // A gate without a usable normal has no handle, and skipping it avoids a division by zero.
        if (length < gradient_min_length)
            continue;
        // The handle lies along the normal at the gate's radius. A normal of (3, 0, 4) with radius
        // 10 puts it at (6, 8) from the centre.
        float hx = g.x + g.nx / length * g.radius, hz = g.z + g.nz / length * g.radius;
        if (near(hx, hz, x, z, r)) {
            e.selected_gate = i;
            e.drag_handle = 2;
            return;
        }
    }
    for (int i = 0; i < gate_count; i++) {
        const timing_gate& g = gate_records[i];
        // The cursor must be within the radius and on the side the normal points to, so of two
        // gates back to back only the one facing the cursor is picked.
        if (near(g.x, g.z, x, z, g.radius) && (g.x - x) * g.nx + (g.z - z) * g.nz < 0) {
            e.selected_gate = i;
            return;
        }
    }
}

void editor_gate_drag()
{
    editor_state_record& e = editor_state;
    if (locked() || e.selected_gate < 0 || e.selected_gate >= gate_count)
        return;
    timing_gate& g = gate_records[e.selected_gate];
    float x, z;
    editor_cursor_world(&x, &z);
    if (e.drag_handle == 1) {
        g.x = x;
        g.z = z;
        g.y = 0;
        mark_changed();
    } else if (e.drag_handle == 2) {
        // The offset to the cursor becomes the normal and its length the radius; an offset of (3,
        // 4) gives radius 5. The normal is left unscaled, which suits the press code because it
        // divides by the length itself.
        g.nx = x - g.x;
        g.ny = 0;
        g.nz = z - g.z;
        g.radius = std::hypot(g.nx, g.nz);
        mark_changed();
    }
}

void editor_gate_switch_point(int splits)
{
    int gate = editor_state.selected_gate;
    mark_changed();
    if (!gate_sequence || gate < 0)
        return;
    // An entry with gate_flag added is the marked form of the same gate. A nonzero splits turns
    // marked entries back into plain ones and zero marks the plain ones, so for gate 4 and zero
    // each 4 becomes 4 + gate_flag.
    int from = splits ? gate + gate_flag : gate, to = splits ? gate : gate + gate_flag;
    // The first lap and the normal lap are gone through as one run of entries, and each occurrence
    // of the gate in either is changed.
    for (int k = 0; k < first_lap_length + normal_lap_length; k++)
        if (gate_sequence[k] == from)
            gate_sequence[k] = to;
}
