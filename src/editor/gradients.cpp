// Gradients: height profiles laid along a line on the ground, their height
// functions and the operations that make and edit them.

#include "editor/editor.h"

#include "files/files.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The profile is kept in two arrays that run in step: these pairs in points, and one byte per
// point in types. Entry k of types describes the segment from point k to point k + 1, so each edit
// has to shift, grow or cut both arrays together.
struct profile_point {
    float distance, height;
};

// The index is not checked here, so callers test it against gradient_point_count first.
profile_point* point_at(const gradient* g, int k)
{
    return grow_array_at<profile_point>(&g->points, k);
}

void mark_modified()
{
    if (editor_state.terrain)
        editor_state.terrain->changes = 3;
}

// The slope between two points; 0 over a span too short to measure.
float span_slope(const gradient* g, int a, int b)
{
    // The negated comparison below also catches a span that is not a number, which a plain
    // less-than would let through to the division.
    float span = gradient_distance(g, b) - gradient_distance(g, a);
    if (!(std::fabs(span) >= gradient_min_length))
        return 0.0f;
    return (gradient_point_height(g, b) - gradient_point_height(g, a)) / span;
}

// Either append can fail on its own. Cutting both counts to the shorter one keeps the arrays in
// step, so a failed append shows up as an unchanged point count, which insert_point and
// gradient_edit_point test for.
void append_point(gradient* g, float distance, float height, uint8_t type)
{
    profile_point p = {distance, height};
    grow_array_append(&g->points, &p);
    grow_array_append(&g->types, &type);
    int shorter = std::min(g->points.count, g->types.count);
    g->points.count = g->types.count = shorter;
}

// Removing point k also drops the type of the segment that began there. The segment before it then
// reaches on to the old point k + 1 and keeps its own type. With 5 points and k = 1, the last
// three entries move down by one.
void remove_point(gradient* g, int k)
{
    int n = gradient_point_count(g);
    if (k < 0 || k >= n)
        return;
    memmove(point_at(g, k), point_at(g, k + 1), size_t(n - k - 1) * sizeof(profile_point));
    uint8_t* types = static_cast<uint8_t*>(g->types.items);
    memmove(types + k, types + k + 1, size_t(n - k - 1));
    g->points.count = g->types.count = n - 1;
}

// The array is grown with a placeholder at the end, then entries from k on move up by one to open
// the gap. With 4 points and k = 1, three entries move. If the append fails the profile stays as
// it was.
void insert_point(gradient* g, int k, float distance, float height, uint8_t type)
{
    int n = gradient_point_count(g);
    append_point(g, 0.0f, 0.0f, 0);
    if (gradient_point_count(g) != n + 1)
        return;
    memmove(point_at(g, k + 1), point_at(g, k), size_t(n - k) * sizeof(profile_point));
    // The base address is read after the append, since growing may have moved the storage.
    uint8_t* types = static_cast<uint8_t*>(g->types.items);
    memmove(types + k + 1, types + k, size_t(n - k));
    *point_at(g, k) = {distance, height};
    types[k] = type;
}

// There is no range check, so k must already be a valid point index.
void set_type(gradient* g, int k, uint8_t type)
{
    static_cast<uint8_t*>(g->types.items)[k] = type;
}

float pick_radius()
{
    return 0.5f * editor_marker_unit();
}

int near(float ax, float az, float bx, float bz, float r)
{
    return std::hypot(ax - bx, az - bz) <= r;
}

// The segment type the Segment Type choice shows for a selected point.
void show_type(const gradient* g, int k)
{
    editor_segment_type.current = gradient_type(g, k);
}

} // namespace

// An index outside the list, including the -1 used for no selection, gives null. The pointer
// refers into the list's own storage, so it must be fetched again after a gradient is added.
gradient* editor_gradient(int index)
{
    const grow_array& list = editor_state.gradients;
    if (index < 0 || index >= list.count)
        return nullptr;
    return grow_array_at<gradient>(&list, index);
}

gradient* editor_selected_gradient()
{
    return editor_gradient(editor_state.selected_gradient);
}

// Null counts as no points, so the functions that test this count need no separate null check.
int gradient_point_count(const gradient* g)
{
    return g ? std::min(g->points.count, g->types.count) : 0;
}

// This and the height accessor need a gradient that is not null and a k below the point count.
float gradient_distance(const gradient* g, int k)
{
    return point_at(g, k)->distance;
}

float gradient_point_height(const gradient* g, int k)
{
    return point_at(g, k)->height;
}

// Type 1 makes the segment after point k a curve and any other stored value reads as 0, a straight
// segment. The last point's type has no effect on heights, because no segment starts there.
int gradient_type(const gradient* g, int k)
{
    return static_cast<const uint8_t*>(g->types.items)[k] == 1 ? 1 : 0;
}

// This is the length on the ground between the two handles. It can differ from the last point's
// distance while a flat gradient is being dragged, until the release rebuilds the points.
float gradient_length(const gradient* g)
{
    return std::hypot(g->x1 - g->x0, g->z1 - g->z0);
}

// Flat means at most two points, all at exactly zero height; an empty profile counts too. Dragging
// and release use this to decide whether the line may change length freely.
int gradient_is_flat(const gradient* g)
{
    int n = gradient_point_count(g);
    if (n > 2)
        return 0;
    for (int k = 0; k < n; k++)
        if (gradient_point_height(g, k) != 0.0f)
            return 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Height functions
// ---------------------------------------------------------------------------

float gradient_slope(int i)
{
    // The tangent at point i that gradient_curve uses. The end points take the slope of their only
    // segment. Next to a straight segment the tangent is that segment's slope, the one before
    // winning if both are straight, so a curve joins it without a kink. Between two curves it is
    // the mean: slopes 0.2 and 0.4 give 0.3.
    const gradient* g = editor_selected_gradient();
    int n = gradient_point_count(g);
    if (n < 2)
        return 0.0f;
    if (i < 1)
        return span_slope(g, 0, 1);
    if (i >= n - 1)
        return span_slope(g, n - 2, n - 1);
    if (gradient_type(g, i - 1) != 1)
        return span_slope(g, i - 1, i);
    if (gradient_type(g, i) != 1)
        return span_slope(g, i, i + 1);
    return 0.5f * (span_slope(g, i - 1, i) + span_slope(g, i, i + 1));
}

// A cubic Hermite curve over segment i, with t running from 0 at point i to 1 at point i + 1. It
// meets both heights and both tangents. With heights 0 and 1 and level tangents, t = 0.5 gives
// 0.75 - 0.25 = 0.5.
float gradient_curve(int i, float t)
{
    const gradient* g = editor_selected_gradient();
    int n = gradient_point_count(g);
    if (i < 0 || i >= n)
        return 0.0f;
    // The last point has no segment after it, so its own height stands for any t.
    if (i >= n - 1)
        return gradient_point_height(g, i);
    float span = gradient_distance(g, i + 1) - gradient_distance(g, i);
    // Slopes are height per unit of distance, while t covers the whole span in one unit, so the
    // tangents are scaled by the span.
    float m0 = gradient_slope(i) * span;
    float m1 = gradient_slope(i + 1) * span;
    float h0 = gradient_point_height(g, i), h1 = gradient_point_height(g, i + 1);
    return h0 + m0 * t + (3 * (h1 - h0) - 2 * m0 - m1) * t * t + (2 * (h0 - h1) + m0 + m1) * t * t * t;
}

// The height of the selected profile at a distance from its start. Before the first point and from
// the last point on, the end heights carry on level.
float gradient_height(float distance)
{
    const gradient* g = editor_selected_gradient();
    int n = gradient_point_count(g);
    if (n < 1)
        return 0.0f;
    if (distance < gradient_distance(g, 0))
        return gradient_point_height(g, 0);
    for (int k = 0; k + 1 < n; k++) {
        float d0 = gradient_distance(g, k), d1 = gradient_distance(g, k + 1);
        // The half-open test gives a shared point to the segment that starts there. It also
        // implies d1 is greater than d0, so the divisions below cannot be by zero even when two
        // points coincide.
        if (d0 <= distance && distance < d1) {
            float f = (distance - d0) / (d1 - d0);
            if (gradient_type(g, k) == 1)
                return gradient_curve(k, f);
            float h0 = gradient_point_height(g, k), h1 = gradient_point_height(g, k + 1);
            // Straight segments are interpolated linearly: from height 0 at distance 0 to height
            // 10 at distance 50, distance 20 gives 4.
            return float(h0 + (distance - d0) * (h1 - h0) / (d1 - d0));
        }
    }
    return gradient_point_height(g, n - 1);
}

// The position is projected onto the line, so places straight across from each other get the same
// height. With the line running from (0, 0) to (50, 0), the position (20, 7) is read at distance
// 20.
float linear_gradient_height(float x, float z)
{
    const gradient* g = editor_selected_gradient();
    if (gradient_point_count(g) < 1)
        return 0.0f;
    float length = gradient_length(g);
    // Too short a line has no usable direction to divide out, so the first height applies
    // everywhere.
    if (length < gradient_min_length)
        return gradient_point_height(g, 0);
    float ux = (g->x1 - g->x0) / length, uz = (g->z1 - g->z0) / length;
    return gradient_height((x - g->x0) * ux + (z - g->z0) * uz);
}

// Ahead of the start the profile is read by distance from the start, giving rings. With the start
// at the origin and the line along +x, (3, 4) is read at distance 5, while (-30, 4) lies behind
// and is read at its sideways distance, 4.
float radial_gradient_height(float x, float z)
{
    const gradient* g = editor_selected_gradient();
    if (gradient_point_count(g) < 1)
        return 0.0f;
    float px = x - g->x0, pz = z - g->z0;
    float dx = g->x1 - g->x0, dz = g->z1 - g->z0;
    float length = std::hypot(dx, dz);
    // Behind the start the bands run parallel to the line; a gradient of no
    // length has no line, only the rings.
    if (px * dx + pz * dz < 0 && length >= gradient_min_length) {
        // Taking away the part that runs along the line leaves only the sideways offset, so the
        // distance no longer depends on how far behind the start the position is.
        float ux = dx / length, uz = dz / length;
        float along = px * ux + pz * uz;
        px -= ux * along;
        pz -= uz * along;
    }
    return gradient_height(std::hypot(px, pz));
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

void gradient_flatten()
{
    // Resets the selected gradient to two points of zero height, one at each end of the line. The
    // point selection is cleared because old indices no longer fit.
    mark_modified();
    gradient* g = editor_selected_gradient();
    if (g) {
        g->points.count = 0;
        g->types.count = 0;
        // The minimum keeps the two points apart even when the handles coincide.
        float length = std::max(gradient_length(g), gradient_min_length);
        append_point(g, 0.0f, 0.0f, 0);
        append_point(g, length, 0.0f, 0);
    }
    editor_state.selected_point = -1;
}

// The new gradient starts at the centre of the view and runs 50 units along x. It becomes the
// selected one before gradient_flatten gives it its two points, because that function works on the
// selection.
void gradient_new()
{
    editor_state_record& e = editor_state;
    gradient g = {};
    editor_screen_to_world(editor_view.width / 2, editor_view.height / 2, &g.x0, &g.z0);
    g.x1 = g.x0 + 50.0f;
    g.z1 = g.z0;
    grow_array_init(&g.points, int(sizeof(profile_point)));
    grow_array_init(&g.types, 1);
    // The count before the append is the index the new row will have.
    int index = e.gradients.count;
    // On success the list entry owns the two arrays, so they are freed here only when the append
    // fails.
    if (!grow_array_append(&e.gradients, &g)) {
        grow_array_free(&g.points);
        grow_array_free(&g.types);
        return;
    }
    e.selected_gradient = index;
    gradient_flatten();
}

void gradient_copy()
{
    editor_state_record& e = editor_state;
    int source = e.selected_gradient;
    if (!editor_gradient(source)) {
        e.status = "No gradient selected";
        return;
    }
    gradient_new();
    // An unchanged selection means gradient_new could not add a row, so there is no copy to fill.
    if (e.selected_gradient == source)
        return;
    // The list may have moved while growing.
    const gradient* from = editor_gradient(source);
    gradient* copy = editor_selected_gradient();
    float dx = from->x1 - from->x0, dz = from->z1 - from->z0;
    float length = gradient_length(from);
    // Sideways by 10; a source of no length has no side, so along x.
    float sx = 10.0f, sz = 0.0f;
    if (length >= gradient_min_length) {
        // The offset is the line's direction turned by a right angle and scaled to 10. For dx = 50
        // and dz = 0 it is (0, -10).
        sx = dz * 10.0f / length;
        sz = -dx * 10.0f / length;
    }
    copy->x0 = from->x0 + sx;
    copy->z0 = from->z0 + sz;
    copy->x1 = from->x1 + sx;
    copy->z1 = from->z1 + sz;
    // The two flat points from gradient_new are dropped before the source profile is copied in.
    copy->points.count = copy->types.count = 0;
    for (int k = 0; k < gradient_point_count(from); k++)
        append_point(copy, gradient_distance(from, k), gradient_point_height(from, k), uint8_t(gradient_type(from, k)));
}

// Rebuilds the selected profile from the ground under its line in three stages: sample a height at
// each grid step, merge straight runs into single segments, then thin out points the remaining
// curves hardly need.
void gradient_set_from_terrain()
{
    editor_state_record& e = editor_state;
    mark_modified();
    gradient* g = editor_selected_gradient();
    const terrain* t = e.terrain;
    if (!g || !t || !e.work_heights)
        return;
    float dx = g->x1 - g->x0, dz = g->z1 - g->z0;
    float length = std::hypot(dx, dz);
    // A gradient of no length keeps its profile.
    if (length < gradient_min_length)
        return;
    int level = t->size_log2;
    float spacing = t->spacing;
    g->points.count = g->types.count = 0;
    for (int k = 0;; k++) {
        // The distance is worked out afresh from k, so rounding errors do not add up along the
        // line.
        float s = float(k) * spacing;
        if (!(s < length))
            break;
        append_point(g, s, editor_coarse_height_at(t, level, g->x0 + dx * s / length, g->z0 + dz * s / length), 0);
    }
    // The loop stops short of the full length, so the end is sampled once, exactly. A length of 10
    // with spacing 4 gives points at 0, 4, 8 and 10.
    append_point(g, length, editor_coarse_height_at(t, level, g->x1, g->z1), 0);
    int n = gradient_point_count(g);
    // Everything starts as a curve. The next stage turns the merged runs straight, and the
    // thinning stage touches only what is still a curve.
    for (int k = 0; k < n; k++)
        set_type(g, k, 1);

    // Straight runs: points that lie on one line over at least 2 root 2
    // grid steps become one straight segment.
    const float collinear = 1.0f / 8192.0f;
    // Works from the far end towards the start, with f as the last point of the run being tested.
    // The inner loop moves a back while each earlier segment keeps the slope of the run so far, so
    // the run starts at a + 1.
    int f = gradient_point_count(g) - 1;
    while (f > 1) {
        int a = f - 2;
        while (a >= 0 && std::fabs(span_slope(g, a + 1, f) - span_slope(g, a, a + 1)) < collinear)
            a--;
        // The points strictly inside the run. If points 2 to 6 lie on one line, f is 6 and a stops
        // at 1, which leaves 3.
        int interior = f - a - 2;
        // Three points one grid step apart span only 2 steps and stay as they are; four span 3
        // steps and are merged.
        if (interior > 0 && gradient_distance(g, f) - gradient_distance(g, a + 1) >= 2.8284271f * spacing) {
            for (int c = 0; c < interior; c++) {
                remove_point(g, f - 1);
                f--;
                // Each pass marks the point now just before the end of the run. After the last
                // removal that is the run's first point, so the single remaining segment is
                // straight.
                set_type(g, f - 1, 0);
            }
            // The start of this run becomes the end of the next one to test.
            f = a + 1;
        } else {
            f--;
        }
    }

    // Curve thinning: points a curve passes close enough to anyway go.
    for (float threshold : {1.0f / 128, 1.0f / 64, 1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 4}) {
        // Going backwards means a removal shifts only points already visited. The tolerance widens
        // from pass to pass, so the points that matter least go first.
        for (int k = gradient_point_count(g) - 2; k >= 1; k--) {
            // A point that touches a straight segment is kept, so the merged runs hold their ends.
            if (gradient_type(g, k - 1) != 1 || gradient_type(g, k) != 1)
                continue;
            float d0 = gradient_distance(g, k - 1), d = gradient_distance(g, k), d1 = gradient_distance(g, k + 1);
            float h0 = gradient_point_height(g, k - 1), h = gradient_point_height(g, k),
                  h1 = gradient_point_height(g, k + 1);
            // The test measures the point against the straight chord between its neighbours. With
            // neighbours at (0, 0) and (8, 2), a point at (4, 1.01) is 0.01 off: it survives the
            // 1/128 pass and goes in the 1/64 pass.
            if (std::fabs(h - (h0 + (d - d0) * (h1 - h0) / (d1 - d0))) < threshold)
                remove_point(g, k);
        }
    }
    e.selected_point = -1;
}

void gradient_segment_type_changed()
{
    gradient* g = editor_selected_gradient();
    int k = editor_state.selected_point;
    if (!g || k < 0 || k >= gradient_point_count(g))
        return;
    // The type belongs to the segment that starts at the selected point.
    set_type(g, k, uint8_t(editor_segment_type.current == 1 ? 1 : 0));
    mark_modified();
}

// The search runs through the whole list, so where handles overlap the later gradient wins. With
// no handle in reach the selection stays.
void gradient_pick()
{
    editor_state_record& e = editor_state;
    float x, z;
    editor_cursor_world(&x, &z);
    float r = pick_radius();
    for (int i = 0; i < e.gradients.count; i++) {
        const gradient* g = editor_gradient(i);
        if (near(x, z, g->x0, g->z0, r) || near(x, z, g->x1, g->z1, r)) {
            e.selected_gradient = i;
            e.selected_point = -1;
        }
    }
}

// Handle 1 is the start and 2 the end, the start winning if both are in reach. A press elsewhere
// may select another gradient but leaves the handle at 0, so moving that one takes a second press.
void gradient_placement_press()
{
    editor_state_record& e = editor_state;
    const gradient* g = editor_selected_gradient();
    if (!g)
        return;
    float x, z;
    editor_cursor_world(&x, &z);
    float r = pick_radius();
    if (near(x, z, g->x0, g->z0, r)) {
        e.drag_handle = 1;
    } else if (near(x, z, g->x1, g->z1, r)) {
        e.drag_handle = 2;
    } else {
        e.drag_handle = 0;
        gradient_pick();
    }
}

void gradient_placement_drag()
{
    editor_state_record& e = editor_state;
    gradient* g = editor_selected_gradient();
    if (!g || e.drag_handle == 0)
        return;
    float x, z;
    editor_cursor_world(&x, &z);
    mark_modified();
    bool flat = gradient_is_flat(g);
    if (e.drag_handle == 1) {
        // A shaped gradient moves as a whole, which keeps its length in agreement with its
        // profile. The offset is taken before x0 and z0 change.
        if (!flat) {
            float mx = x - g->x0, mz = z - g->z0;
            g->x0 += mx;
            g->z0 += mz;
            g->x1 += mx;
            g->z1 += mz;
        } else if (std::hypot(g->x1 - x, g->z1 - z) >= gradient_min_length) {
            g->x0 = x;
            g->z0 = z;
        }
    } else if (e.drag_handle == 2) {
        float wx = x - g->x0, wz = z - g->z0;
        float w = std::hypot(wx, wz);
        // An end dragged onto the start stays where it last was.
        if (w < gradient_min_length)
            return;
        if (flat) {
            g->x1 = x;
            g->z1 = z;
        } else {
            // With a shaped profile the cursor sets only the direction, and the end stays at the
            // last point's distance. If that is 50 and the cursor is at (6, 8) from the start, the
            // end goes to (30, 40).
            float last = gradient_distance(g, gradient_point_count(g) - 1);
            if (std::fabs(last) < gradient_min_length)
                return;
            g->x1 = g->x0 + wx / w * last;
            g->z1 = g->z0 + wz / w * last;
        }
    }
}

void gradient_placement_release()
{
    editor_state_record& e = editor_state;
    const gradient* g = editor_selected_gradient();
    // While a flat gradient is dragged only its ends move, so its two points are rebuilt here to
    // match the new length.
    if (e.drag_handle != 0 && g && gradient_is_flat(g))
        gradient_flatten();
}

// The profile is edited as a graph beside the start handle: distance runs along +x and height
// along -z, whatever way the line itself points. A press on a point selects it; a press between
// two points adds one.
void gradient_edit_point()
{
    editor_state_record& e = editor_state;
    gradient* g = editor_selected_gradient();
    if (!g)
        return;
    float x, z;
    editor_cursor_world(&x, &z);
    float r = pick_radius();
    int n = gradient_point_count(g);
    for (int k = 0; k < n; k++) {
        if (near(x, z, g->x0 + gradient_distance(g, k), g->z0 - gradient_point_height(g, k), r)) {
            e.selected_point = k;
            show_type(g, k);
            e.drag_handle = 1;
            return;
        }
    }
    e.drag_handle = 0;
    for (int k = 1; k < n; k++) {
        if (g->x0 + gradient_distance(g, k - 1) < x && x < g->x0 + gradient_distance(g, k)) {
            // The new point takes the type of the segment it splits. With the start at (100, 200),
            // a press at (120, 195) gives distance 20 and height 5.
            insert_point(g, k, x - g->x0, g->z0 - z, uint8_t(gradient_type(g, k - 1)));
            if (gradient_point_count(g) != n + 1)
                return;
            e.selected_point = k;
            e.drag_handle = 1;
            show_type(g, k);
            return;
        }
    }
}

void gradient_edit_drag()
{
    editor_state_record& e = editor_state;
    gradient* g = editor_selected_gradient();
    int k = e.selected_point;
    int n = gradient_point_count(g);
    if (!g || e.drag_handle != 1 || k < 0 || k >= n)
        return;
    mark_modified();
    float x, z;
    editor_cursor_world(&x, &z);
    float d = x - g->x0, h = g->z0 - z;
    float step = float(editor_granularity.value);
    // A granularity of zero turns snapping off. Otherwise values go to the nearest step: with 0.5,
    // a value of 1.3 becomes 1.5.
    if (step != 0.0f) {
        d = std::floor(d / step + 0.5f) * step;
        h = std::floor(h / step + 0.5f) * step;
    }
    profile_point* p = point_at(g, k);
    // The end points keep their distance and change only in height, so the profile still covers
    // the same length.
    if (k == 0 || k == n - 1) {
        p->height = h;
        return;
    }
    // Staying strictly between the neighbours keeps the distances in ascending order, which the
    // segment search in gradient_height relies on.
    if (gradient_distance(g, k - 1) < d && d < gradient_distance(g, k + 1)) {
        p->distance = d;
        p->height = h;
        return;
    }
    // Dragging an inner point to or past a neighbour deletes it. The drag ends too, so the rest of
    // the movement does not take hold of another point.
    remove_point(g, k);
    e.drag_handle = 0;
    e.selected_point = -1;
}
