// Collision shapes against each other, against a wheel's tyre and against
// the height field. Every overlapping sphere pair is a contact of its own.

#include "sim/contacts_local.h"
#include "sim/lanes_local.h"

#include "track/track.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The body's velocity at a world point, 0 for the static world.
v3 point_velocity(dBodyID body, v3 p)
{
    if (!body)
        return {0.0f, 0.0f, 0.0f};
    dVector3 v;
    dBodyGetPointVel(body, p.x, p.y, p.z, v);
    return v3_load(v);
}

// Rewrites the instance's sphere centres with world positions from its
// source's local ones. A record without a source is a cached shape, whose
// local centres must never be overwritten: 0.
int shape_to_world(shape_instance* s, const float position[3], const float rotation[9])
{
    const collision_shape* source = s->source;
    if (!source)
        return 0;
    // The same pose gives the same world centres: they are there already.
    if (s->world_posed == 1 && memcmp(s->world_pose, position, 3 * sizeof(float)) == 0 &&
        memcmp(s->world_pose + 3, rotation, 9 * sizeof(float)) == 0)
        return 1;
    int count = s->sphere_count < source->sphere_count ? s->sphere_count : source->sphere_count;
    const float* r = rotation;
    for (int i = 0; i < count; i++) {
        const float* l = source->spheres[i].centre;
        float* w = s->spheres[i].centre;
        w[0] = r[0] * l[0] + r[1] * l[1] + r[2] * l[2] + position[0];
        w[1] = r[3] * l[0] + r[4] * l[1] + r[5] * l[2] + position[1];
        w[2] = r[6] * l[0] + r[7] * l[1] + r[8] * l[2] + position[2];
    }
    memcpy(s->world_pose, position, 3 * sizeof(float));
    memcpy(s->world_pose + 3, rotation, 9 * sizeof(float));
    s->world_posed = 1;
    return 1;
}

float min_of(float a, float b) { return a < b ? a : b; }

// Slack, in feet, for the rounding of world sphere centres.
constexpr float clear_slack = 1.0f / 16.0f;

// 1 when the sphere lies wholly outside the ball of radius `reach` round
// `centre` (by more than the slack): it can overlap nothing inside that
// ball. A sphere holding no number is never clear.
bool sphere_clear_of(const collision_sphere& s, v3 centre, float reach)
{
    v3 d = v3_load(s.centre) - centre;
    float apart = s.radius + reach + clear_slack;
    return v3_dot(d, d) > apart * apart;
}

// collide_spheres' own first test, written the same way: 1 when the two
// spheres do not overlap (and then it makes nothing).
bool spheres_apart(const collision_sphere& a, const collision_sphere& b)
{
    v3 d = v3_load(b.centre) - v3_load(a.centre);
    float reach = a.radius + b.radius;
    return reach * reach <= v3_dot(d, d);
}

// 1 when the sphere lies inside the ball of radius `reach` round `centre`,
// give or take half the slack: with a sphere (of radius >= 0) clear of that
// ball, the two are then more than half the slack apart. 0 for a sphere
// holding no number, of negative radius or outside (a pose gone wrong).
bool sphere_inside(const collision_sphere& s, v3 centre, float reach)
{
    v3 d = v3_load(s.centre) - centre;
    float within = reach - s.radius + clear_slack / 2.0f;
    return s.radius >= 0.0f && within >= 0.0f && v3_dot(d, d) <= within * within;
}

// Bounds and radii (feet) up to which the rounding of the tests above stays
// far below the slack; beyond it every sphere pair is tested.
constexpr float marked_bound_limit = 1024.0f;

// Positions (feet) up to which a wheel's plane test stays exact to far
// below the slack.
constexpr float sliced_limit = 65536.0f;

// Positions (feet) up to which a shape's world sphere centres round by far
// less than the foot of room its ground cells have.
constexpr float cells_exact_limit = 65536.0f;

// 1 when the sphere lies further than `tube` (plus its own radius and the
// slack) from the plane through c across the axle a (a . a = aa): then it
// meets no sphere of radius `tube` centred on that plane. 0 for a radius
// sum that is negative, too large or no number.
bool beside_plane(const collision_sphere& s, v3 c, v3 a, float aa, float tube)
{
    float reach = s.radius + tube;
    if (!(reach >= 0.0f && reach < marked_bound_limit))
        return false;
    float along = v3_dot(v3_load(s.centre) - c, a);
    float beside = reach + clear_slack;
    return along * along > beside * beside * aa;
}

// 1 when every sphere of the instance, its centre put in the world from its
// source's local one by the same float operations as shape_to_world's, has
// its lowest point above `above`; 0 as soon as one has not (or holds no
// number).
bool every_sphere_above(const shape_instance* s, const float position[3], const float rotation[9], float above)
{
    const collision_sphere* local = s->source->spheres;
    const float* r = rotation;
    for (int i = 0; i < s->sphere_count; i++) {
        const float* l = local[i].centre;
        float y = r[3] * l[0] + r[4] * l[1] + r[5] * l[2] + position[1];
        if (!(y - s->spheres[i].radius > above))
            return false;
    }
    return true;
}

// Rotations whose world-y row is this near unit length (in its squared
// length) lower a sphere's lowest point by far less than the slack below
// where the box says it is.
constexpr float row_limit = 1.0f / 65536.0f;

// 1 when the shape's box (in the source's frame: it holds every sphere
// whole, the instance's radii being its source's), put in the world at
// this pose, has its lowest point above `above` by more than the slack:
// then every_sphere_above would say 1, since each sphere lies inside the
// box, and the rounding of each sphere's world height and of the box's
// lowest point stays far below the slack. 0 when that cannot be said (no
// box, one or a position out of range, a rotation whose y row is not near
// unit length, a number that is none).
bool box_above(const collision_shape* source, const float position[3], const float rotation[9], float above)
{
    if (!source->box_known || !(std::fabs(position[1]) < cells_exact_limit))
        return false;
    const float* r = rotation + 3;
    float rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    if (!(rr > 1.0f - row_limit && rr < 1.0f + row_limit))
        return false;
    float lowest = 0.0f;
    for (int axis = 0; axis < 3; axis++) {
        float lo = source->box_low[axis], hi = source->box_high[axis];
        if (!(lo > -marked_bound_limit && hi < marked_bound_limit))
            return false;
        float a = r[axis] * lo, b = r[axis] * hi;
        lowest += a < b ? a : b;
    }
    return position[1] + lowest - clear_slack > above;
}

#if defined(__SSE2__)
// Four spheres a lane each, from the four at q: centres and radii.
struct four_spheres {
    __m128 x, y, z, r;
};

inline four_spheres load_four_spheres(const collision_sphere* q)
{
    return {_mm_setr_ps(q[0].centre[0], q[1].centre[0], q[2].centre[0], q[3].centre[0]),
        _mm_setr_ps(q[0].centre[1], q[1].centre[1], q[2].centre[1], q[3].centre[1]),
        _mm_setr_ps(q[0].centre[2], q[1].centre[2], q[2].centre[2], q[3].centre[2]),
        _mm_setr_ps(q[0].radius, q[1].radius, q[2].radius, q[3].radius)};
}

// Bit k for lane k's sphere not clear of the ball of radius `room` round
// (cx, cy, cz), each lane doing sphere_clear_of's own float operations in
// its order (no fused steps). An ordered compare: a lane holding no number
// is not clear.
inline int four_not_clear(const four_spheres& f, __m128 cx, __m128 cy, __m128 cz, __m128 room, __m128 slack)
{
    __m128 dx = _mm_sub_ps(f.x, cx), dy = _mm_sub_ps(f.y, cy), dz = _mm_sub_ps(f.z, cz);
    __m128 dd = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    __m128 apart = _mm_add_ps(_mm_add_ps(f.r, room), slack);
    return ~_mm_movemask_ps(_mm_cmpgt_ps(dd, _mm_mul_ps(apart, apart))) & 15;
}
#endif

} // namespace

uint64_t spheres_not_clear(const collision_sphere* spheres, int count, v3 centre, float reach, int odd_radius)
{
    count = count < 64 ? count : 64;
    uint64_t near = 0;
    int j = 0;
#if defined(__SSE2__)
    // Four spheres a round, each lane doing sphere_clear_of's own float
    // operations in its order (no fused steps), so that every answer is the
    // one sphere's own. Without SSE2 the loop below takes them all.
    const __m128 cx = _mm_set1_ps(centre.x), cy = _mm_set1_ps(centre.y), cz = _mm_set1_ps(centre.z);
    const __m128 room = _mm_set1_ps(reach), slack = _mm_set1_ps(clear_slack);
    const __m128 zero = _mm_setzero_ps(), limit = _mm_set1_ps(marked_bound_limit);
    for (; j + 4 <= count; j += 4) {
        four_spheres f = load_four_spheres(spheres + j);
        int bits = four_not_clear(f, cx, cy, cz, room, slack);
        if (odd_radius)
            bits |= ~_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(f.r, zero), _mm_cmplt_ps(f.r, limit))) & 15;
        near |= uint64_t(bits) << j;
    }
#endif
    for (; j < count; j++) {
        const collision_sphere& t = spheres[j];
        if ((odd_radius && !(t.radius >= 0.0f && t.radius < marked_bound_limit)) || !sphere_clear_of(t, centre, reach))
            near |= uint64_t(1) << j;
    }
    return near;
}

int shape_pose_in_world(shape_instance* s, const float position[3], const float rotation[9])
{
    return shape_to_world(s, position, rotation);
}

void sphere_hit_act(const sphere_hit* h, int mode)
{
    v3 p = h->point, n = h->normal;
    if (mode == contact_joint) {
        contact_request r;
        memset(&r, 0, sizeof r);
        r.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1;
        r.mu = h->friction;
        float erp, cfm;
        contact_softness(h->kp, h->kd, &erp, &cfm);
        r.soft_erp = erp;
        r.soft_cfm = cfm;
        r.position[0] = p.x;
        r.position[1] = p.y;
        r.position[2] = p.z;
        r.normal[0] = n.x;
        r.normal[1] = n.y;
        r.normal[2] = n.z;
        r.depth = h->depth;
        // The normal points from A to B: B is the body it pushes.
        contact_joint_create(&r, h->body_b, h->body_a, nullptr);
        return;
    }

    // Penalty forces: a spring on the depth and a damper on the closing speed.
    float closing = v3_dot(h->velocity_a, n) - v3_dot(h->velocity_b, n);
    float force = h->depth * h->kp + closing * h->kd;
    force = force > -1000.0f ? (force < 1000.0f ? force : 1000.0f) : -1000.0f;
    v3 f = n * force;
    dBodyID body_a = h->body_a, body_b = h->body_b;
    if (body_b && dBodyIsEnabled(body_b))
        dBodyAddForceAtPos(body_b, f.x, f.y, f.z, p.x, p.y, p.z);
    if (body_a && dBodyIsEnabled(body_a))
        dBodyAddForceAtPos(body_a, -f.x, -f.y, -f.z, p.x, p.y, p.z);
}

int collide_spheres(const collision_sphere* a, dBodyID body_a, const collision_sphere* b,
    dBodyID body_b, int mode, contact_geometry* out)
{
    v3 ca = v3_load(a->centre);
    v3 d = v3_load(b->centre) - ca;
    float reach = a->radius + b->radius;
    if (reach * reach <= v3_dot(d, d))
        return 0;
    if (!body_a && !body_b)
        return 1;

    float dist = v3_length(d);
    sphere_hit h;
    h.depth = reach - dist;
    // Coinciding centres give no direction of their own: push straight up.
    h.normal = dist > 0.0f ? d / dist : v3{0.0f, 1.0f, 0.0f};
    h.point = ca + h.normal * (a->radius - h.depth / 2.0f); // the middle of the overlap
    h.velocity_a = point_velocity(body_a, h.point);

    if (out) {
        v3_store(h.point, out->point);
        v3_store(h.velocity_a, out->velocity);
        v3_store(h.normal, out->normal);
        out->depth = h.depth;
        memset(&out->feedback, 0, sizeof out->feedback);
    }
    if (mode == contact_detect)
        return 1;

    h.kp = min_of(a->stiffness, b->stiffness);
    h.kd = min_of(a->damping, b->damping);
    h.friction = min_of(a->friction, b->friction);
    h.body_a = body_a;
    h.body_b = body_b;
    if (mode == contact_joint)
        h.velocity_b = {0.0f, 0.0f, 0.0f};
    else
        h.velocity_b = point_velocity(body_b, h.point);
    // Two bikes tested beside other pairs: whether the hit makes a joint,
    // forces or nothing is decided on the race's thread, in the pairs'
    // order.
    contact_sink* sink = current_contact_sink();
    if (sink && sink->records_hits) {
        h.velocity_b = point_velocity(body_b, h.point);
        sink->hits.push_back(h);
        return 1;
    }
    sphere_hit_act(&h, mode);
    return 1;
}

// A rotation whose rows are this near unit length and square to each other
// (in their squared lengths and dot products) turns a shape's spheres into
// the world within far less than the slack of where a true turn would.
// ODE's own rotations are that near to float rounding.
constexpr float turn_limit = 1.0f / 1048576.0f;

bool near_turn(const float r[9])
{
    const float* x = r;
    const float* y = r + 3;
    const float* z = r + 6;
    auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto unit = [](float d) { return d > 1.0f - turn_limit && d < 1.0f + turn_limit; };
    auto square = [](float d) { return d > -turn_limit && d < turn_limit; };
    return unit(dot(x, x)) && unit(dot(y, y)) && unit(dot(z, z)) && square(dot(x, y)) && square(dot(x, z)) &&
           square(dot(y, z));
}

bool box_test_in_range(const float p[3])
{
    return std::fabs(p[0]) < cells_exact_limit && std::fabs(p[1]) < cells_exact_limit &&
           std::fabs(p[2]) < cells_exact_limit;
}

bool ball_clear_of_part_box(int box_known, const float box_low[3], const float box_high[3],
    const float position[3], const float rotation[9], v3 centre, float reach)
{
    float c[3] = {centre.x, centre.y, centre.z};
    if (!box_test_in_range(position) || !box_test_in_range(c))
        return false;
    return ball_clear_of_part_box_in_range(box_known, box_low, box_high, position, rotation, centre, reach);
}

bool ball_clear_of_part_box_in_range(int box_known, const float box_low[3], const float box_high[3],
    const float position[3], const float rotation[9], v3 centre, float reach)
{
    if (!box_known || !(reach >= 0.0f && reach < marked_bound_limit))
        return false;
    const float* p = position;
    const float* r = rotation;
    float apart = reach + clear_slack;
#if defined(__SSE2__)
    // The same float operations, one axis a lane: the world offset, the
    // transpose of the rotation applied as r[i] d0 + r[3 + i] d1 + r[6 + i] d2,
    // the distance outside the box along each axis (0 within it, and for a
    // lane holding no number), then its squares summed axis by axis.
    __m128 dv = _mm_sub_ps(_mm_setr_ps(centre.x, centre.y, centre.z, 0.0f), _mm_setr_ps(p[0], p[1], p[2], 0.0f));
    __m128 d0 = _mm_shuffle_ps(dv, dv, _MM_SHUFFLE(0, 0, 0, 0)), d1 = _mm_shuffle_ps(dv, dv, _MM_SHUFFLE(1, 1, 1, 1));
    __m128 d2 = _mm_shuffle_ps(dv, dv, _MM_SHUFFLE(2, 2, 2, 2));
    __m128 local = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_setr_ps(r[0], r[1], r[2], 0.0f), d0),
                                  _mm_mul_ps(_mm_setr_ps(r[3], r[4], r[5], 0.0f), d1)),
        _mm_mul_ps(_mm_setr_ps(r[6], r[7], r[8], 0.0f), d2));
    const __m128 zero = _mm_setzero_ps();
    __m128 below = _mm_sub_ps(_mm_setr_ps(box_low[0], box_low[1], box_low[2], 0.0f), local);
    __m128 above = _mm_sub_ps(local, _mm_setr_ps(box_high[0], box_high[1], box_high[2], 0.0f));
    __m128 is_below = _mm_cmpgt_ps(below, zero);
    __m128 o = _mm_or_ps(_mm_and_ps(is_below, below), _mm_andnot_ps(is_below, _mm_and_ps(_mm_cmpgt_ps(above, zero), above)));
    __m128 oo = _mm_mul_ps(o, o);
    // 0 + the first square is that square: squares are never -0.
    float outside = _mm_cvtss_f32(oo) + _mm_cvtss_f32(_mm_shuffle_ps(oo, oo, _MM_SHUFFLE(1, 1, 1, 1)));
    outside += _mm_cvtss_f32(_mm_shuffle_ps(oo, oo, _MM_SHUFFLE(2, 2, 2, 2)));
    return outside > apart * apart;
#else
    float d[3] = {centre.x - p[0], centre.y - p[1], centre.z - p[2]};
    float local[3] = {r[0] * d[0] + r[3] * d[1] + r[6] * d[2], r[1] * d[0] + r[4] * d[1] + r[7] * d[2],
        r[2] * d[0] + r[5] * d[1] + r[8] * d[2]};
    float outside = 0.0f;
    for (int axis = 0; axis < 3; axis++) {
        float below = box_low[axis] - local[axis], above = local[axis] - box_high[axis];
        float o = below > 0.0f ? below : (above > 0.0f ? above : 0.0f);
        outside += o * o;
    }
    return outside > apart * apart;
#endif
}

namespace {

void pose_rows(posed_box* out, const float position[3], const float rotation[9])
{
    for (int k = 0; k < 3; k++) {
        out->position[k] = position[k];
        for (int i = 0; i < 3; i++)
            out->rows[k][i] = rotation[3 * k + i];
        out->rows[k][3] = 0.0f;
    }
    out->position[3] = 0.0f;
}

} // namespace

void posed_box_set(posed_box* out, const collision_shape* shape, const float position[3], const float rotation[9])
{
    pose_rows(out, position, rotation);
    out->known = shape->box_known;
    for (int k = 0; k < 3; k++) {
        out->low[k] = shape->box_low[k];
        out->high[k] = shape->box_high[k];
    }
    out->low[3] = out->high[3] = 0.0f;
}

void posed_box_pose(posed_box* out, const float position[3], const float rotation[9])
{
    pose_rows(out, position, rotation);
}

bool ball_clear_of_posed_box(const posed_box& box, const v3& centre, float reach)
{
#if defined(__SSE2__)
    if (!box.known || !(reach >= 0.0f && reach < marked_bound_limit))
        return false;
    float apart = reach + clear_slack;
    __m128 dv = _mm_sub_ps(_mm_setr_ps(centre.x, centre.y, centre.z, 0.0f), _mm_load_ps(box.position));
    __m128 d0 = _mm_shuffle_ps(dv, dv, _MM_SHUFFLE(0, 0, 0, 0)), d1 = _mm_shuffle_ps(dv, dv, _MM_SHUFFLE(1, 1, 1, 1));
    __m128 d2 = _mm_shuffle_ps(dv, dv, _MM_SHUFFLE(2, 2, 2, 2));
    __m128 local = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_load_ps(box.rows[0]), d0), _mm_mul_ps(_mm_load_ps(box.rows[1]), d1)),
        _mm_mul_ps(_mm_load_ps(box.rows[2]), d2));
    const __m128 zero = _mm_setzero_ps();
    __m128 below = _mm_sub_ps(_mm_load_ps(box.low), local);
    __m128 above = _mm_sub_ps(local, _mm_load_ps(box.high));
    __m128 is_below = _mm_cmpgt_ps(below, zero);
    __m128 o =
        _mm_or_ps(_mm_and_ps(is_below, below), _mm_andnot_ps(is_below, _mm_and_ps(_mm_cmpgt_ps(above, zero), above)));
    __m128 oo = _mm_mul_ps(o, o);
    float outside = _mm_cvtss_f32(oo) + _mm_cvtss_f32(_mm_shuffle_ps(oo, oo, _MM_SHUFFLE(1, 1, 1, 1)));
    outside += _mm_cvtss_f32(_mm_shuffle_ps(oo, oo, _MM_SHUFFLE(2, 2, 2, 2)));
    return outside > apart * apart;
#else
    float rotation[9];
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 3; i++)
            rotation[3 * k + i] = box.rows[k][i];
    return ball_clear_of_part_box_in_range(box.known, box.low, box.high, box.position, rotation, centre, reach);
#endif
}

namespace {

// Boxes further apart than this along an axis of either keep every sphere
// one holds clear of the other by more than the slack, where positions and
// extents are within the limits below: there the rounding of this test and
// of the sphere test it stands for stays below a tenth of the slack each.
constexpr float boxes_apart_room = 2.0f * clear_slack;
constexpr float boxes_apart_limit = 16384.0f;
constexpr float box_extent_limit = 64.0f;

bool box_in_apart_range(const posed_box& b)
{
    for (int k = 0; k < 3; k++)
        if (!(std::fabs(b.position[k]) < boxes_apart_limit && b.low[k] > -box_extent_limit &&
                b.high[k] < box_extent_limit))
            return false;
    return true;
}

// The span of box `of` along axis i of box `on`, in `on`'s frame (`apart`
// is of's position less on's, in the world): the offset turned into on's
// frame, and each of of's extents turned with the two rotations' product.
void span_on_axis(const posed_box& on, const posed_box& of, const float apart[3], int i, float* lo, float* hi)
{
    float t = on.rows[0][i] * apart[0] + on.rows[1][i] * apart[1] + on.rows[2][i] * apart[2];
    float low = t, high = t;
    for (int j = 0; j < 3; j++) {
        float c = on.rows[0][i] * of.rows[0][j] + on.rows[1][i] * of.rows[1][j] + on.rows[2][i] * of.rows[2][j];
        float a = c * of.low[j], b = c * of.high[j];
        low += a < b ? a : b;
        high += a < b ? b : a;
    }
    *lo = low;
    *hi = high;
}

} // namespace

bool posed_boxes_apart(const posed_box& a, const posed_box& b)
{
    if (!a.known || !b.known || !box_in_apart_range(a) || !box_in_apart_range(b))
        return false;
    float a_from_b[3], b_from_a[3];
    for (int k = 0; k < 3; k++) {
        a_from_b[k] = a.position[k] - b.position[k];
        b_from_a[k] = b.position[k] - a.position[k];
    }
    for (int i = 0; i < 3; i++) {
        float lo, hi;
        span_on_axis(b, a, a_from_b, i, &lo, &hi);
        // Written so that a value holding no number finds nothing apart.
        if (lo - b.high[i] > boxes_apart_room || b.low[i] - hi > boxes_apart_room)
            return true;
        span_on_axis(a, b, b_from_a, i, &lo, &hi);
        if (lo - a.high[i] > boxes_apart_room || a.low[i] - hi > boxes_apart_room)
            return true;
    }
    return false;
}

uint64_t spheres_not_clear_of_box(const collision_sphere* spheres, int count, const v3& centre, float reach,
    const posed_box& box)
{
    count = count < 64 ? count : 64;
    uint64_t near = 0;
    int j = 0;
#if defined(__SSE2__)
    // Four spheres a round, each lane doing sphere_clear_of's and then
    // box_test_in_range's and ball_clear_of_posed_box's float operations on
    // its sphere, in their order (the box's axes as three registers in
    // place of three lanes).
    const __m128 cx = _mm_set1_ps(centre.x), cy = _mm_set1_ps(centre.y), cz = _mm_set1_ps(centre.z);
    const __m128 room = _mm_set1_ps(reach), slack = _mm_set1_ps(clear_slack);
    const __m128 zero = _mm_setzero_ps(), limit = _mm_set1_ps(marked_bound_limit);
    const __m128 cells = _mm_set1_ps(cells_exact_limit), sign = _mm_set1_ps(-0.0f);
    const __m128 px = _mm_set1_ps(box.position[0]), py = _mm_set1_ps(box.position[1]);
    const __m128 pz = _mm_set1_ps(box.position[2]);
    __m128 row[3][3], low[3], high[3];
    for (int k = 0; k < 3; k++) {
        for (int i = 0; i < 3; i++)
            row[k][i] = _mm_set1_ps(box.rows[k][i]);
        low[k] = _mm_set1_ps(box.low[k]);
        high[k] = _mm_set1_ps(box.high[k]);
    }
    const int known = box.known ? 15 : 0;
    for (; j + 4 <= count; j += 4) {
        four_spheres f = load_four_spheres(spheres + j);
        int bits = four_not_clear(f, cx, cy, cz, room, slack);
        if (!bits)
            continue;
        const __m128 x = f.x, y = f.y, z = f.z, r = f.r;
        // Clear of the box: the centre in range, a radius the test takes,
        // and the ball outside the box by more than the slack.
        __m128 in_range = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, x), cells),
                                         _mm_cmplt_ps(_mm_andnot_ps(sign, y), cells)),
            _mm_cmplt_ps(_mm_andnot_ps(sign, z), cells));
        __m128 taken = _mm_and_ps(_mm_cmpge_ps(r, zero), _mm_cmplt_ps(r, limit));
        __m128 bx = _mm_sub_ps(x, px), by = _mm_sub_ps(y, py), bz = _mm_sub_ps(z, pz);
        __m128 outside = zero;
        for (int i = 0; i < 3; i++) {
            __m128 local = _mm_add_ps(_mm_add_ps(_mm_mul_ps(row[0][i], bx), _mm_mul_ps(row[1][i], by)),
                _mm_mul_ps(row[2][i], bz));
            __m128 below = _mm_sub_ps(low[i], local);
            __m128 above = _mm_sub_ps(local, high[i]);
            __m128 is_below = _mm_cmpgt_ps(below, zero);
            __m128 o = _mm_or_ps(
                _mm_and_ps(is_below, below), _mm_andnot_ps(is_below, _mm_and_ps(_mm_cmpgt_ps(above, zero), above)));
            __m128 oo = _mm_mul_ps(o, o);
            // 0 + the first square is that square: squares are never -0.
            outside = i == 0 ? oo : _mm_add_ps(outside, oo);
        }
        __m128 box_apart = _mm_add_ps(r, slack);
        __m128 clear = _mm_and_ps(_mm_and_ps(in_range, taken),
            _mm_cmpgt_ps(outside, _mm_mul_ps(box_apart, box_apart)));
        bits &= ~(_mm_movemask_ps(clear) & known);
        near |= uint64_t(bits) << j;
    }
#endif
    for (; j < count; j++) {
        const collision_sphere& t = spheres[j];
        if (sphere_clear_of(t, centre, reach))
            continue;
        if (box_test_in_range(t.centre) && ball_clear_of_posed_box(box, v3_load(t.centre), t.radius))
            continue;
        near |= uint64_t(1) << j;
    }
    return near;
}

bool posed_box_near_turn(const posed_box& box)
{
#if defined(__SSE2__)
    // The six dot products a lane each, each summed in near_turn's order.
    __m128 x = _mm_load_ps(box.rows[0]), y = _mm_load_ps(box.rows[1]), z = _mm_load_ps(box.rows[2]);
    __m128 p0 = _mm_mul_ps(x, x), p1 = _mm_mul_ps(y, y), p2 = _mm_mul_ps(z, z), p3 = _mm_mul_ps(x, y);
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    __m128 units_xy = _mm_add_ps(_mm_add_ps(p0, p1), p2); // xx, yy, zz, xy
    __m128 q0 = _mm_mul_ps(x, z), q1 = _mm_mul_ps(y, z), q2 = _mm_setzero_ps(), q3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
    __m128 squares = _mm_add_ps(_mm_add_ps(q0, q1), q2); // xz, yz, 0, 0
    const __m128 lo = _mm_set1_ps(1.0f - turn_limit), hi = _mm_set1_ps(1.0f + turn_limit);
    const __m128 slo = _mm_set1_ps(-turn_limit), shi = _mm_set1_ps(turn_limit);
    int units = _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(units_xy, lo), _mm_cmplt_ps(units_xy, hi)));
    int square_xy = _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(units_xy, slo), _mm_cmplt_ps(units_xy, shi)));
    int square_rest = _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(squares, slo), _mm_cmplt_ps(squares, shi)));
    return (units & 7) == 7 && (square_xy & 8) && (square_rest & 3) == 3;
#else
    float rotation[9];
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 3; i++)
            rotation[3 * k + i] = box.rows[k][i];
    return near_turn(rotation);
#endif
}

namespace {

// The shape's own box (ball_clear_of_part_box with the shape's box).
bool ball_clear_of_box(const collision_shape* s, const float position[3], const float rotation[9], v3 centre,
    float reach)
{
    return ball_clear_of_part_box(s->box_known, s->box_low, s->box_high, position, rotation, centre, reach);
}

// The marked spheres of a shape laid out by coordinate, for trying one
// sphere against them all four at a time.
struct marked_spheres {
    int count = 0;
    int index[64];
    alignas(16) float x[64], y[64], z[64], radius[64];

    void gather(const collision_sphere* spheres, uint64_t marked)
    {
        count = 0;
        for (; marked; marked &= marked - 1) {
            int j = __builtin_ctzll(marked);
            index[count] = j;
            x[count] = spheres[j].centre[0];
            y[count] = spheres[j].centre[1];
            z[count] = spheres[j].centre[2];
            radius[count] = spheres[j].radius;
            count++;
        }
    }

    // Bit k set when marked sphere k and s are not apart by spheres_apart's
    // own test (each lane doing its float operations in its order).
    uint64_t overlapping(const collision_sphere& s) const
    {
        uint64_t hits = 0;
        int k = 0;
#if defined(__SSE2__)
        const __m128 sx = _mm_set1_ps(s.centre[0]), sy = _mm_set1_ps(s.centre[1]), sz = _mm_set1_ps(s.centre[2]);
        const __m128 sr = _mm_set1_ps(s.radius);
        for (; k + 4 <= count; k += 4) {
            __m128 dx = _mm_sub_ps(_mm_load_ps(x + k), sx), dy = _mm_sub_ps(_mm_load_ps(y + k), sy);
            __m128 dz = _mm_sub_ps(_mm_load_ps(z + k), sz);
            __m128 dd = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
            __m128 reach = _mm_add_ps(sr, _mm_load_ps(radius + k));
            // Apart is reach^2 <= dd, ordered: a lane holding no number is not.
            int apart = _mm_movemask_ps(_mm_cmple_ps(_mm_mul_ps(reach, reach), dd));
            hits |= uint64_t(~apart & 15) << k;
        }
#endif
        for (; k < count; k++) {
            collision_sphere t;
            t.centre[0] = x[k];
            t.centre[1] = y[k];
            t.centre[2] = z[k];
            t.radius = radius[k];
            if (!spheres_apart(s, t))
                hits |= uint64_t(1) << k;
        }
        return hits;
    }
};

} // namespace

int collide_shapes(shape_instance* a, dBodyID body_a, const float position_a[3],
    const float rotation_a[9], shape_instance* b, dBodyID body_b, const float position_b[3],
    const float rotation_b[9], int mode)
{
    v3 apart = v3_load(position_b) - v3_load(position_a);
    float reach = a->bounding_radius + b->bounding_radius;
    if (v3_dot(apart, apart) >= reach * reach)
        return 0;
    // Each shape's spheres lie within its bounding radius of its position:
    // one clear of the other's box meets none of the other's spheres.
    if ((ball_clear_of_box(a, position_a, rotation_a, v3_load(position_b), b->bounding_radius) ||
            ball_clear_of_box(b, position_b, rotation_b, v3_load(position_a), a->bounding_radius)) &&
        near_turn(rotation_a) && near_turn(rotation_b))
        return 0;
    return collide_shapes_screened(a, body_a, position_a, rotation_a, b, body_b, position_b, rotation_b, mode);
}

int collide_shapes_screened(shape_instance* a, dBodyID body_a, const float position_a[3],
    const float rotation_a[9], shape_instance* b, dBodyID body_b, const float position_b[3],
    const float rotation_b[9], int mode)
{
    if (!shape_to_world(a, position_a, rotation_a))
        return 0;
    v3 centre_a = v3_load(position_a), centre_b = v3_load(position_b);
    // A sphere of a wholly outside b's bound meets none of b's spheres, nor
    // does one clear of b's box (when its rounding is known to be in hand):
    // the others are found all at once and tried in their order. When there
    // are none, b's spheres need not even be put in the world.
    uint64_t touching = 0;
    if (a->sphere_count <= 64) {
        if (b->box_known && box_test_in_range(position_b) && near_turn(rotation_b)) {
            posed_box box;
            posed_box_set(&box, b, position_b, rotation_b);
            touching = spheres_not_clear_of_box(a->spheres, a->sphere_count, centre_b, b->bounding_radius, box);
        } else {
            touching = spheres_not_clear(a->spheres, a->sphere_count, centre_b, b->bounding_radius, 0);
        }
        if (!touching)
            return 0;
    }
    if (!shape_to_world(b, position_b, rotation_b))
        return 0;

    int result = 0;
    // Likewise a sphere of b wholly outside a's bound meets no sphere of a
    // that lies inside it: b's spheres that are not are marked, once and
    // only when a sphere of a may touch b, and each sphere of a found inside
    // its bound is tried against them alone, in the same order. Any other
    // sphere of a is tried against all of b's.
    uint64_t near_a = 0;
    bool markable = b->sphere_count <= 64 && a->bounding_radius < marked_bound_limit, marked = false;
    marked_spheres near;
    auto try_sphere = [&](const collision_sphere& s) {
        if (!markable || !sphere_inside(s, centre_a, a->bounding_radius)) {
            for (int j = 0; j < b->sphere_count; j++)
                result |= collide_spheres(&s, body_a, &b->spheres[j], body_b, mode, nullptr);
            return;
        }
        if (!marked) {
            near_a = spheres_not_clear(b->spheres, b->sphere_count, centre_a, a->bounding_radius, 1);
            marked = true;
            near.gather(b->spheres, near_a);
        }
        for (uint64_t bits = near.overlapping(s); bits; bits &= bits - 1)
            result |= collide_spheres(&s, body_a, &b->spheres[near.index[__builtin_ctzll(bits)]], body_b, mode,
                nullptr);
    };
    if (a->sphere_count <= 64) {
        for (; touching; touching &= touching - 1)
            try_sphere(a->spheres[__builtin_ctzll(touching)]);
        return result;
    }
    for (int i = 0; i < a->sphere_count; i++)
        if (!sphere_clear_of(a->spheres[i], centre_b, b->bounding_radius))
            try_sphere(a->spheres[i]);
    return result;
}

int collide_shape_wheel(shape_instance* s, dBodyID body, const float position[3],
    const float rotation[9], wheel_contact* w, int mode)
{
    v3 c = v3_load(dBodyGetPosition(w->body));
    v3 apart = c - v3_load(position);
    float reach = w->major_radius + w->minor_radius + s->bounding_radius;
    if (v3_dot(apart, apart) >= reach * reach)
        return 0;
    // Every tyre sphere the loop below could try lies within the major and
    // the tube's radius of the wheel's centre.
    if (w->major_radius >= 0.0f && w->minor_radius >= 0.0f &&
        ball_clear_of_box(s, position, rotation, c, w->major_radius + w->minor_radius) && near_turn(rotation))
        return 0;
    return collide_shape_wheel_screened(s, body, position, rotation, w, mode);
}

int collide_shape_wheel_screened(shape_instance* s, dBodyID body, const float position[3],
    const float rotation[9], wheel_contact* w, int mode)
{
    v3 c = v3_load(dBodyGetPosition(w->body));
    dVector3 tip;
    dBodyGetRelPointPos(w->body, w->axle[0], w->axle[1], w->axle[2], tip);
    v3 axle = v3_load(tip) - c;
    if (!shape_to_world(s, position, rotation))
        return 0;

    // The tyre as a sphere of its tube's radius, moved for each shape sphere
    // to the point of the tyre's centre circle nearest to that sphere.
    collision_sphere tyre;
    tyre.radius = w->minor_radius;
    tyre.friction = 1.0f;
    tyre.stiffness = 25000.0f;
    tyre.damping = 2500.0f;

    int result = 0;
    float best = 0.0f;
    contact_geometry kept;
    memset(&kept, 0, sizeof kept);
    // The centre circle lies in the plane through the wheel centre across
    // the axle: a sphere further from that plane than the tube's and its own
    // radius meets no tube sphere, wherever on the circle it is put.
    float axle2 = v3_dot(axle, axle);
    bool sliced = std::fabs(c.x) < sliced_limit && std::fabs(c.y) < sliced_limit && std::fabs(c.z) < sliced_limit &&
                  w->major_radius >= 0.0f && w->major_radius < marked_bound_limit && axle2 > 0.25f && axle2 < 4.0f;
    for (int i = 0; i < s->sphere_count; i++) {
        // Every point of the tyre's centre circle is within the major radius
        // of the wheel centre.
        if (sphere_clear_of(s->spheres[i], c, w->major_radius + w->minor_radius))
            continue;
        if (sliced && beside_plane(s->spheres[i], c, axle, axle2, w->minor_radius))
            continue;
        v3 centre = nearest_on_circle(c, axle, w->major_radius, v3_load(s->spheres[i].centre));
        v3_store(centre, tyre.centre);
        contact_geometry found;
        int hit = collide_spheres(&tyre, w->body, &s->spheres[i], body, mode, &found);
        result |= hit;
        if (hit && found.depth > best) {
            best = found.depth;
            kept = found;
        }
    }

    contact_sink* sink = current_contact_sink();
    if (sink && sink->records_hits) {
        if (best > 0.0f)
            sink->wheel_hits.push_back({w, kept});
        return result;
    }
    wheel_hit_keep(w, &kept);
    return result;
}

void wheel_hit_keep(wheel_contact* w, const contact_geometry* kept)
{
    // A wheel off the ground takes its deepest shape contact as its contact.
    if (kept->depth > 0.0f && w->depth == 0.0f) {
        memcpy(w->point, kept->point, sizeof w->point);
        memcpy(w->velocity, kept->velocity, sizeof w->velocity);
        memcpy(w->normal, kept->normal, sizeof w->normal);
        w->depth = kept->depth;
        memset(&w->feedback, 0, sizeof w->feedback);
    }
}

namespace {

// Cells are worked out near enough for the foot of room: cell ranges of a
// shape or sphere are never cut down around its centre on a grid of more
// than twice the span, and world sphere centres round by far less than the
// room there.
bool cells_hold_spheres(const terrain* t, v3 p)
{
    return t->grid_size / 2 + 1 > ground_below_span && std::fabs(p.x) < cells_exact_limit &&
           std::fabs(p.z) < cells_exact_limit;
}

} // namespace

int shapes_ground_highest(const terrain* t, const shape_instance* const* shapes, const float (*positions)[3],
    int count, float* highest)
{
    if (count <= 0)
        return 0;
    float x0 = 0.0f, x1 = 0.0f, z0 = 0.0f, z1 = 0.0f;
    for (int k = 0; k < count; k++) {
        v3 p = v3_load(positions[k]);
        float reach = shapes[k]->bounding_radius + 1.0f;
        // Written so that a position holding no number ends the try.
        if (!cells_hold_spheres(t, p) || !(reach >= 0.0f && reach < marked_bound_limit))
            return 0;
        float lo_x = p.x - reach, hi_x = p.x + reach, lo_z = p.z - reach, hi_z = p.z + reach;
        x0 = k == 0 || lo_x < x0 ? lo_x : x0;
        x1 = k == 0 || hi_x > x1 ? hi_x : x1;
        z0 = k == 0 || lo_z < z0 ? lo_z : z0;
        z1 = k == 0 || hi_z > z1 ? hi_z : z1;
    }
    // Each shape's cells (terrain_cells_under over its own reach) lie
    // inside these: the floors and ceilings of the same roundings of the
    // least and greatest ends, and never cut down within the span.
    float inv = 1.0f / t->spacing;
    cell_range r = {cell_floor_index(x0 * inv), cell_ceil_index(x1 * inv), cell_floor_index(z0 * inv),
        cell_ceil_index(z1 * inv)};
    return ground_highest_cells(t, r, highest);
}

int shape_above_group(const shape_instance* s, const float position[3], const terrain* t, const float* group_highest)
{
    return group_highest && cells_hold_spheres(t, v3_load(position)) && std::fabs(position[1]) < cells_exact_limit &&
           position[1] - s->bounding_radius - 1.0f / 64.0f > *group_highest + ground_below_slack;
}

int collide_shape_terrain(shape_instance* s, dBodyID body, const float position[3],
    const float rotation[9], const terrain* t)
{
    return collide_shape_terrain_in_group(s, body, position, rotation, t, nullptr);
}

int collide_shape_terrain_in_group(shape_instance* s, dBodyID body, const float position[3], const float rotation[9],
    const terrain* t, const float* group_highest)
{
    // Above the highest ground under the whole group (which holds this
    // shape's cells and every sphere's), by the bound or by the box: no
    // sphere can touch, and the shape's own cells are not read.
    const collision_shape* source = s->source;
    if (shape_above_group(s, position, t, group_highest))
        return 0;
    if (group_highest && cells_hold_spheres(t, v3_load(position)) && source && s->sphere_count <= source->sphere_count &&
        box_above(source, position, rotation, *group_highest + ground_below_slack))
        return 0;
    // The whole shape above the ground under it: no sphere can touch. The
    // cells looked at reach a foot further than the shape, so that they hold
    // every sphere's own cells whatever the rounding of its world centre.
    // Its spheres are put in the world only when one may touch.
    v3 p = v3_load(position);
    cell_range cells = terrain_cells_under(t, p, s->bounding_radius + 1.0f);
    float highest = 0.0f;
    bool known = ground_highest_cells(t, cells, &highest) != 0;
    if (known && p.y - s->bounding_radius - 1.0f / 64.0f > highest + ground_below_slack)
        return 0;
    // Every sphere's own cells lie among the shape's: a sphere whose lowest
    // point is above the highest of those (by the slack) is above the
    // highest of its own, and its test finds nothing. That holds while the
    // shape's cells are not cut down around its centre (a grid of more than
    // twice the span) and the pose is near enough for the foot of room to
    // cover the rounding of the world centres.
    bool spheres_inside = known && cells_hold_spheres(t, p);
    // Each sphere's world height, worked out as shape_to_world works it:
    // when every sphere is above the ground so, none is put in the world.
    // Beside other bikes' tests every shape is put in the world after them
    // for the tests between bikes, so there this would only cost.
    // The shape's box is tried first: most shapes near the ground are
    // found above it so, without a look at a sphere.
    bool sourced = spheres_inside && source && s->sphere_count <= source->sphere_count;
    if (sourced && box_above(source, position, rotation, highest + ground_below_slack))
        return 0;
    if (sourced && !current_contact_sink() && every_sphere_above(s, position, rotation, highest + ground_below_slack))
        return 0;
    if (!shape_to_world(s, position, rotation))
        return 0;
    int touching = 0;
    for (int i = 0; i < s->sphere_count; i++) {
        const collision_sphere& sphere = s->spheres[i];
        if (spheres_inside && sphere.centre[1] - sphere.radius > highest + ground_below_slack)
            continue;
        touching |= sphere_terrain_contact(t, sphere.centre, sphere.radius, sphere.friction, body);
    }
    return touching;
}
