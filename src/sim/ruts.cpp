// Ruts: where a wheel pushes hard on the ground at speed, a little dirt is
// taken from under it and heaped a short way behind, once the bike has moved
// on from the spot.

#include "sim/contacts_local.h"

#include "track/track.h"

#include <cmath>

float erode_amount = 0.0f;

namespace {

// A point waits until the frame is this far away (ft, squared).
constexpr float dig_distance2 = 100.0f;
constexpr int digs_per_tick = 4;

int ring_next(int i)
{
    return (i + 1) % rut_ring_size;
}

const float* erosion_under(const terrain* t, float x, float z)
{
    return t->tile_erosion[tile_under(t, x, z)];
}

float clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Digs one waiting point: lowers the ground at the point and heaps the same
// amount where the tyre threw it, unless that would pile it too steeply
// uphill.
void dig_point(terrain* t, const rut_point& r)
{
    const float* e = erosion_under(t, r.x, r.z);
    float l = std::sqrt(r.force_x * r.force_x + r.force_z * r.force_z);
    if (!(l > 0.0f))
        return;
    float ux = r.force_x / l, uz = r.force_z / l;
    float span = e[erode_upper] - e[erode_lower];
    float reach = span > 0.0f ? clamp01((l - e[erode_lower]) / span) : 1.0f;
    float d = reach * e[erode_displacement];
    float qx = r.x - ux * d, qz = r.z - uz * d;
    if (!(terrain_height_at(t, qx, qz) - terrain_height_at(t, r.x, r.z) <= d * e[erode_max_slope]))
        return;
    float amount = erode_amount * e[erode_depth] / 2048.0f;
    terrain_bump(t, r.x, r.z, e[erode_radius], -amount);
    terrain_bump(t, qx, qz, e[erode_radius], amount);
}

} // namespace

void wheel_dig_rut(bike* b, const wheel_contact* c)
{
    terrain* t = the_terrain;
    if (!t || !t->heights || !(c->depth > 0.0f))
        return;
    int next = ring_next(b->rut_write);
    if (next == b->rut_read)
        return;
    const float* e = erosion_under(t, c->point[0], c->point[2]);
    const dReal* v = dBodyGetLinearVel(c->body);
    float speed = float(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    float span = e[erode_on_speed] - e[erode_off_speed];
    // A tile whose two speeds agree digs fully from that speed up.
    float f = span > 0.0f ? clamp01((speed - e[erode_off_speed]) / span) : (speed >= e[erode_on_speed] ? 1.0f : 0.0f);

    rut_point& r = b->ruts[b->rut_write];
    r.x = c->point[0];
    r.z = c->point[2];
    r.force_x = f * float(c->feedback.f1[0]);
    r.force_z = f * float(c->feedback.f1[2]);
    float push2 = r.force_x * r.force_x + r.force_z * r.force_z;
    if (push2 > e[erode_lower] * e[erode_lower] && push2 > 1.0f / 1024.0f)
        b->rut_write = next;
}

void bike_make_ruts(bike* b)
{
    if (!(erode_amount > 0.0f))
        return;
    wheel_dig_rut(b, &b->front_contact);
    wheel_dig_rut(b, &b->rear_contact);
    terrain* t = the_terrain;
    if (!t || !t->heights)
        return;
    const dReal* p = dBodyGetPosition(b->frame);
    for (int n = 0; n < digs_per_tick && b->rut_read != b->rut_write; n++) {
        const rut_point& r = b->ruts[b->rut_read];
        float dx = r.x - float(p[0]), dz = r.z - float(p[2]);
        if (dx * dx + dz * dz < dig_distance2)
            break;
        b->rut_read = ring_next(b->rut_read);
        dig_point(t, r);
    }
}
