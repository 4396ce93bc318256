// Cameras off the bike: the chase camera behind a locally ridden bike, the
// orbit camera round any other viewed bike, and view mode 4's trackside and
// free cameras, aimed by hand or following the viewed rider.

#include "game/game.h"

#include "render/render.h"
#include "track/track.h"
#include "ui/ui.h"

#include <algorithm>
#include <cmath>

camera_record free_camera = {0, 0, 0, 0, 0, 0, 0, 90, 0};
// Index into camera_list; -1, or an index outside the list, means free_camera is aimed instead.
int selected_camera = -1;
int camera_follow;
// Signed speed along the view direction in units per second, kept within -100..100; negative
// values back the camera away.
float free_camera_speed;

namespace {

constexpr float pi = float(M_PI);
constexpr float tick = float(tick_length);

// Adds or removes a single turn, so the input must lie within three half turns of zero. The
// difference of two atan2 results always does: 3.5 becomes about -2.78, the short way round.
float wrap_angle(float a)
{
    if (a > pi)
        a -= 2 * pi;
    else if (a < -pi)
        a += 2 * pi;
    return a;
}

// Moves a value toward a target by at most step without crossing it.
float approach(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

// Zero gives 0, so a product of two signs is negative only when both values are nonzero and
// opposed.
float sign_of(float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; }

} // namespace

// Smooths the terrain into a weighted mean of the grid heights around a point, so a camera riding
// on it does not jolt over single bumps. The terrain pointer must not be null.
float ground_height_around(const terrain* t, float x, float z, float r)
{
    float s = t->spacing;
    int n = t->grid_size;
    // Spacing is a divisor below, and the index clamp needs at least one grid row.
    if (s <= 0 || n <= 0 || !t->heights)
        return 0;
    int i0 = int(std::floor((x - r) / s)), i1 = int(std::ceil((x + r) / s));
    int j0 = int(std::floor((z - r) / s)), j1 = int(std::ceil((z + r) / s));
    // Indices off the map repeat the nearest edge height, so a camera may leave the terrain
    // without reading outside the array.
    auto height = [&](int i, int j) {
        i = std::clamp(i, 0, n - 1);
        j = std::clamp(j, 0, n - 1);
        return t->heights[size_t(j) * size_t(n) + size_t(i)];
    };
    double sum = 0, weights = 0;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            float dx = float(i) * s - x, dz = float(j) * s - z;
            float d2 = dx * dx + dz * dz;
            // Full weight inside r, falling to 0 one cell further out.
            float w = 0;
            // With spacing 8 and r 10, a sample 9 away counts fully, one 14 away counts (18 - 14)
            // / 8 = 0.5, and one 18 away counts nothing.
            if (d2 < r * r)
                w = 1;
            else if (d2 < (s + r) * (s + r))
                w = (s + r - std::sqrt(d2)) / s;
            if (w > 0) {
                sum += double(w) * height(i, j);
                weights += w;
            }
        }
    if (weights <= 0)
        return height(i0, j0);
    return float(sum / weights);
}

// Builds a row-major 3x3 matrix whose columns are the camera's axes in world space, with no roll
// because right is always horizontal.
void look_at_rotation(float out[9], const float eye[3], const float centre[3])
{
    // Columns: right, up, backward (the camera looks along minus the third).
    float b[3] = {eye[0] - centre[0], eye[1] - centre[1], eye[2] - centre[2]};
    float bl = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    // With eye and centre at the same point there is no direction to normalise, so the view falls
    // back to looking along -z.
    if (bl <= 0) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::copy(identity, identity + 9, out);
        return;
    }
    for (float& v : b)
        v /= bl;
    // right = up(0,1,0) x backward
    float r[3] = {b[2], 0, -b[0]};
    float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    // Looking straight up or down leaves the cross product with world up at zero; world x then
    // serves as right.
    if (rl <= 0) {
        r[0] = 1;
        r[2] = 0;
        rl = 1;
    }
    r[0] /= rl;
    r[2] /= rl;
    // up = backward x right, already unit length since both are unit and perpendicular.
    float u[3] = {b[1] * r[2] - b[2] * r[1], b[2] * r[0] - b[0] * r[2], b[0] * r[1] - b[1] * r[0]};
    const float m[9] = {r[0], u[0], b[0], r[1], u[1], b[1], r[2], u[2], b[2]};
    std::copy(m, m + 9, out);
}

// Finds the eye by stepping a set distance from the centre along a horizontal direction, then
// choosing its height separately. A local bike takes distance and height from the settings, any
// other from the orbit values.
void chase_camera_eye(const bike* b, int local, float eye[3], float centre[3])
{
    dVector3 c;
    dBodyGetRelPointPos(b->frame, run.chase_centre[0], run.chase_centre[1], run.chase_centre[2], c);
    for (int k = 0; k < 3; k++)
        centre[k] = float(c[k]);
    float d[3], D, H;
    if (local) {
        D = float(setting_third_person_distance.value);
        H = float(setting_third_person_height.value);
        const dReal* R = dBodyGetRotation(b->frame);
        const dReal* v = dBodyGetLinearVel(b->frame);
        // ODE stores rotations in rows of four, so elements 2, 6 and 10 are the body's z axis; its
        // negative is the heading.
        float B[3] = {-float(R[2]), -float(R[6]), -float(R[10])};
        float V[3] = {float(v[0]), 0, float(v[2])};
        float speed2 = V[0] * V[0] + V[2] * V[2];
        float F[3];
        if (setting_rigid_third_person_camera.current == 1) {
            // Uses the heading alone, so sideways travel does not swing the camera.
            std::copy(B, B + 3, F);
        } else if (speed2 >= 900) {
            std::copy(V, V + 3, F);
        } else {
            // Below 30 ft/s the camera turns from the bike's heading toward its travel.
            float p = std::clamp((std::sqrt(speed2) - 10) * 0.05f, 0.0f, 1.0f);
            // The blend starts at 10 ft/s and is complete at 30, where it meets the branch above
            // without a jump. At 20 ft/s p is 0.5. V is not normalised, so travel outweighs the
            // unit heading well before p reaches 1.
            for (int k = 0; k < 3; k++)
                F[k] = B[k] + p * (V[k] - B[k]);
        }
        for (int k = 0; k < 3; k++)
            d[k] = -F[k];
    } else {
        D = run.orbit_distance;
        H = run.orbit_height;
        d[0] = std::sin(run.orbit_yaw);
        d[1] = 0;
        d[2] = std::cos(run.orbit_yaw);
    }
    float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Heading and travel can cancel in the blend; a fixed direction then avoids dividing by zero.
    if (dl <= 0) {
        d[0] = 0;
        d[2] = 1;
        dl = 1;
    }
    // dl includes the vertical part of d, so a heading pitched 60 degrees leaves half of D as
    // horizontal distance.
    eye[0] = centre[0] + D * d[0] / dl;
    eye[2] = centre[2] + D * d[2] / dl;
    // Needs the final x and z of the eye. Without terrain the huge negative value makes the centre
    // height win the max below.
    float ground = the_terrain && the_terrain->heights ? ground_height_around(the_terrain, eye[0], eye[2], 10) : -1e30f;
    eye[1] = std::max(ground + 5, centre[1] + H);
    // On a jump face or a bank the smoothed ground lies well below the
    // ground right under the eye; the eye clears that too.
    keep_eye_above_ground(eye);
}

void draw_chase_view(const bike* b, int local)
{
    float eye[3], centre[3], rotation[9];
    chase_camera_eye(b, local, eye, centre);
    look_at_rotation(rotation, eye, centre);
    // The scene is drawn with zero view velocity; the bike's own velocity is stored only
    // afterwards.
    view_velocity[0] = view_velocity[1] = view_velocity[2] = 0;
    draw_scene(eye, rotation, float(setting_field_of_view.value), -1);
    const dReal* v = dBodyGetLinearVel(b->frame);
    for (int k = 0; k < 3; k++)
        view_velocity[k] = float(v[k]);
}

void orbit_controls(const float* channels)
{
    // A channel value of 1 turns 1/1024 of a circle per call. This and the distance steps are per
    // call, while height is scaled by the tick.
    run.orbit_yaw = wrap_angle(run.orbit_yaw + channels[0] * (2 * pi / 1024));
    if (channels[1] > 0.5f)
        run.orbit_distance = std::max(run.orbit_distance - 1.0f / 64, 0.25f);
    if (channels[2] > 0.5f)
        run.orbit_distance += 1.0f / 64;
    run.orbit_height += tick * channels[4];
}

// Turns one camera for one tick. Following derives the wanted turning rates from the target's
// bearing and motion, hand aim takes them from channels 0 and 4, and both then pass through the
// same rate limit and integration. A snap skips the limit.
void aim_camera(camera_record* cam, const float* channels, const float p[3], const float v[3], int snap)
{
    float yaw, pitch, want_yaw_rate, want_pitch_rate;
    if (camera_follow) {
        // Yaw 0 looks along +z and grows toward +x. a1 is the bearing one tick ahead, so their
        // difference over the tick is the target's angular speed.
        float a0 = std::atan2(p[0] - cam->x, p[2] - cam->z);
        float a1 = std::atan2(p[0] + v[0] * tick - cam->x, p[2] + v[2] * tick - cam->z);
        float Ry = std::clamp(wrap_angle(a1 - a0) / tick, -2 * pi, 2 * pi);
        // Snapping starts at the exact bearing, so the error is 0 and the rate is Ry alone; unless
        // Ry was clamped, the camera ends on a1.
        yaw = snap ? a0 : cam->yaw;
        float ey = std::clamp(wrap_angle(a0 - yaw), -pi / 2, pi / 2);
        // The target's own turning only helps when it turns the same way as the error.
        if (sign_of(ey) * sign_of(Ry) < 0)
            Ry = 0;
        want_yaw_rate = ey + Ry;

        float dx = p[0] - cam->x, dz = p[2] - cam->z;
        float b0 = std::atan2(p[1] - cam->y, std::sqrt(dx * dx + dz * dz));
        float nx = dx + v[0] * tick, nz = dz + v[2] * tick;
        float b1 = std::atan2(p[1] + v[1] * tick - cam->y, std::sqrt(nx * nx + nz * nz));
        float Rp = std::clamp((b1 - b0) / tick, -2 * pi, 2 * pi);
        pitch = snap ? b0 : cam->pitch;
        // Both pitches lie within a quarter turn of level, so no wrapping is needed.
        float ep = b0 - pitch;
        if (sign_of(ep) * sign_of(Rp) < 0)
            Rp = 0;
        want_pitch_rate = ep * (pi / 4) + Rp;

        if (cam->autofovsize > 0) {
            float dy = p[1] - cam->y;
            float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            // The angle in degrees that a radius of autofovsize fills at this distance: size 10
            // seen from 10 away gives 90.
            float A = 2 * std::atan(cam->autofovsize / std::max(distance, 1e-6f)) * float(180 / M_PI);
            if (snap) {
                cam->fov = A;
            } else {
                // Only the excess over the ideal angle is eased, so zoom keeps up with a moving
                // target. An excess of 10 shrinks at 21 degrees per second, and the added 1 lets
                // it reach zero.
                float delta = cam->fov - A;
                delta = approach(delta, 0, (2 * std::fabs(delta) + 1) * tick);
                cam->fov = A + delta;
            }
        }
    } else {
        want_yaw_rate = 1.1780972450961724f * channels[0];
        want_pitch_rate = pi / 4 * channels[4];
        yaw = cam->yaw;
        pitch = cam->pitch;
    }
    if (snap) {
        cam->yaw_rate = want_yaw_rate;
        cam->pitch_rate = want_pitch_rate;
    } else {
        // An angular acceleration limit of pi rad/s^2.
        cam->yaw_rate = approach(cam->yaw_rate, want_yaw_rate, pi * tick);
        cam->pitch_rate = approach(cam->pitch_rate, want_pitch_rate, pi * tick);
    }
    cam->yaw = wrap_angle(yaw + cam->yaw_rate * tick);
    cam->pitch = std::clamp(pitch + cam->pitch_rate * tick, -pi / 2, pi / 2);
}

void free_camera_controls(const float* channels, float previous_sit_dab)
{
    // Toggles on the press only; a held button has a previous value of 0.5 or more.
    if (channels[6] >= 0.5f && previous_sit_dab < 0.5f)
        camera_follow = !camera_follow;
    const bike* b = viewed_slot >= 0 && viewed_slot < rider_slot_count ? slot_bike[viewed_slot] : nullptr;
    int snap = 0;
    if (b && camera_follow && gate_sequence && first_lap_length + normal_lap_length > 0) {
        // Gates passed become an index into one first lap followed by one normal lap. With lengths
        // 10 and 8, 27 gates give 10 + 17 % 8 = 11.
        int g = bike_gates_passed(b);
        int index = g < first_lap_length || normal_lap_length <= 0
            ? g
            : first_lap_length + (g - first_lap_length) % normal_lap_length;
        if (index >= 0 && index < first_lap_length + normal_lap_length) {
            int gate = gate_sequence[index];
            // Removes the flag offset so that the plain gate number indexes gate_cameras.
            if (gate >= gate_flag)
                gate -= gate_flag;
            int cam = gate >= 0 && gate < gate_camera_limit ? gate_cameras[gate] : -1;
            // With the free camera selected nothing switches.
            if (cam != -1 && selected_camera != -1 && cam != selected_camera) {
                selected_camera = cam;
                // A newly chosen camera still holds its old angles, so it jumps to the rider
                // instead of sweeping round.
                snap = 1;
            }
        }
    }
    if (b) {
        float target[3] = {}, velocity[3] = {};
        const dReal* pos = dBodyGetPosition(b->frame);
        const dReal* vel = dBodyGetLinearVel(b->frame);
        for (int k = 0; k < 3; k++) {
            target[k] = float(pos[k]);
            // While paused the rider stands still, so the aim must not lead it.
            velocity[k] = paused ? 0 : float(vel[k]);
        }
        camera_record* cam = selected_camera >= 0 && selected_camera < camera_list.count
            ? static_cast<camera_record*>(camera_list.items) + selected_camera
            : &free_camera;
        aim_camera(cam, channels, target, velocity, snap);
    }

    // The drag below takes 60 per second from this 80, so holding the control gains 20 per second;
    // releasing it lets the camera coast to a stop.
    if (channels[1] > 0.5f)
        free_camera_speed = std::min(free_camera_speed + 80 * tick, 100.0f);
    if (channels[2] > 0.5f)
        free_camera_speed = std::max(free_camera_speed - 80 * tick, -100.0f);
    free_camera_speed = approach(free_camera_speed, 0, 60 * tick);
    if (std::fabs(free_camera_speed) > 0.0001f) {
        float step = free_camera_speed * tick;
        // Scaling x and z by the pitch cosine keeps the travelled length equal to step at any
        // pitch.
        float cp = std::cos(free_camera.pitch);
        free_camera.x += step * std::sin(free_camera.yaw) * cp;
        free_camera.y += step * std::sin(free_camera.pitch);
        free_camera.z += step * std::cos(free_camera.yaw) * cp;
        if (the_terrain && the_terrain->heights)
            free_camera.y = std::max(free_camera.y, ground_height_around(the_terrain, free_camera.x, free_camera.z, 10) + 2);
    }
    // Comes after aim_camera, so the user's setting replaces any angle it computed for the free
    // camera.
    free_camera.fov = float(setting_field_of_view.value);
}

namespace {
// The console aims the free camera and takes keyframes from it.
const bool console_camera_filled = (console_game_steps.free_camera = &free_camera, true);
} // namespace
