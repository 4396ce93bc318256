// The cameras that are not the rider's own eyes: the chase camera behind a
// locally ridden bike, the orbit camera round any other, and the free camera.

#include "game/game.h"

#include "track/track.h"
#include "ui/ui.h"

#include <algorithm>
#include <cmath>

// Works out where the outside cameras stand from a bike's body, the run's orbit values and the
// control channels. orbit_controls changes the yaw, distance and height that chase_camera_eye
// later reads for a bike that is not local. place_free_camera sets a starting point above a bike,
// and free_camera_controls then turns, speeds up and moves that same free_camera on each call.
// Both kinds of camera use ground_height_around to stay above the terrain.
camera_record free_camera = {0, 0, 0, 0, 0, 0, 0, 90.0f, 0};
int selected_camera = -1;
int camera_follow;
float free_camera_speed;

// Weighted mean of the grid heights near a point: full weight within r, fading to nothing one grid
// cell beyond it.
float ground_height_around(const terrain* t, float x, float z, float r)
{
    // Missing terrain counts as flat ground at 0, so the chase eye stays at 5 or higher and a
    // moving free camera at 2 or higher.
    if (!t || !t->heights || t->spacing <= 0)
        return 0.0f;
    float s = t->spacing;
    int n = t->grid_size;
    // Clamped indices extend the edge heights outward for points off the map.
    auto height = [&](int i, int j) { return t->heights[std::clamp(j, 0, n - 1) * n + std::clamp(i, 0, n - 1)]; };
    int i0 = int(std::floor((x - r) / s)), i1 = int(std::ceil((x + r) / s));
    int j0 = int(std::floor((z - r) / s)), j1 = int(std::ceil((z + r) / s));
    double sum = 0, weights = 0;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            float dx = i * s - x, dz = j * s - z;
            float d2 = dx * dx + dz * dz;
            float w = 0.0f;
            if (d2 < r * r)
                w = 1.0f;
            else if (d2 < (s + r) * (s + r))
                w = (s + r - std::sqrt(d2)) / s;
            sum += w * height(i, j);
            weights += w;
        }
    return weights > 0 ? float(sum / weights) : height(i0, j0);
}

// Sets the eye's x and z first, because its height depends on the ground at that spot.
void chase_camera_eye(const bike* b, int local, float eye[3], float centre[3])
{
    dBodyID frame = bike_frame_body(b);
    dVector3 c;
    dBodyGetRelPointPos(frame, run.chase_centre[0], run.chase_centre[1], run.chase_centre[2], c);
    float d[3], distance, height;
    if (local) {
        distance = float(setting_third_person_distance.value);
        height = float(setting_third_person_height.value);
        const dReal* r = dBodyGetRotation(frame); // ODE rows of 4
        // The negated z axis of the frame is the way the bike points; d negates it again, which
        // puts the eye on the opposite side.
        float back[3] = {float(-r[2]), float(-r[6]), float(-r[10])};
        const dReal* v = dBodyGetLinearVel(frame);
        float vel[3] = {float(v[0]), 0.0f, float(v[2])};
        float speed2 = vel[0] * vel[0] + vel[2] * vel[2];
        float f[3];
        // The rigid setting ignores travel, so a slide does not swing the camera.
        if (setting_rigid_third_person_camera.current == 1) {
            for (int k = 0; k < 3; k++)
                f[k] = back[k];
        } else if (speed2 >= 900.0f) {
            for (int k = 0; k < 3; k++)
                f[k] = vel[k];
        } else {
            // Heading alone counts up to a speed of 10, and travel alone from 30, so the branches
            // join smoothly; a speed of 16 gives p = 0.3.
            float p = std::clamp((std::sqrt(speed2) - 10.0f) * 0.05f, 0.0f, 1.0f);
            for (int k = 0; k < 3; k++)
                f[k] = back[k] + p * (vel[k] - back[k]);
        }
        for (int k = 0; k < 3; k++)
            d[k] = -f[k];
    } else {
        distance = run.orbit_distance;
        height = run.orbit_height;
        d[0] = std::sin(run.orbit_yaw);
        d[1] = 0.0f;
        d[2] = std::cos(run.orbit_yaw);
    }
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Opposed heading and travel can nearly cancel; the fixed direction avoids dividing by a tiny
    // length.
    if (length < 1e-6f) {
        d[0] = 0.0f;
        d[2] = 1.0f;
        length = 1.0f;
    }
    eye[0] = float(c[0]) + distance * d[0] / length;
    eye[2] = float(c[2]) + distance * d[2] / length;
    // The eye keeps its set height over the centre unless smoothed ground plus 5 is higher, as on
    // a rising slope behind the bike.
    eye[1] = std::max(ground_height_around(the_terrain, eye[0], eye[2], 10.0f) + 5.0f, float(c[1]) + height);
    for (int k = 0; k < 3; k++)
        centre[k] = float(c[k]);
}

// Moves the camera to 5 above the frame but keeps its yaw, pitch and field of view.
void place_free_camera(bike* b)
{
    const dReal* p = dBodyGetPosition(bike_frame_body(b));
    free_camera.x = float(p[0]);
    free_camera.y = float(p[1]) + 5.0f;
    free_camera.z = float(p[2]);
}

void orbit_controls(const float* channels)
{
    constexpr float pi = 3.14159265358979f;
    // A steady channel value of 1 needs 1024 calls for a full circle; the single correction below
    // suffices for such small steps.
    run.orbit_yaw += channels[0] * float(2 * 3.141592653589793 / 1024);
    if (run.orbit_yaw > pi)
        run.orbit_yaw -= 2 * pi;
    if (run.orbit_yaw < -pi)
        run.orbit_yaw += 2 * pi;
    // The floor of 0.25 keeps the eye from reaching or passing through the centre.
    if (channels[1] > 0.5f)
        run.orbit_distance = std::max(run.orbit_distance - 1.0f / 64, 0.25f);
    if (channels[2] > 0.5f)
        run.orbit_distance += 1.0f / 64;
    run.orbit_height += float(tick_length) * channels[4];
}

void free_camera_controls(const float* channels, float previous_sit_dab)
{
    constexpr float pi = 3.14159265358979f;
    float t = float(tick_length);
    // Comparing with the previous value makes one press toggle once, however long it is held.
    if (channels[6] >= 0.5f && previous_sit_dab < 0.5f)
        camera_follow = !camera_follow;
    // Hand aim; following the rider comes with the trackside cameras.
    camera_record& c = free_camera;
    // Full deflection of 1 turns 67.5 degrees per second in yaw and 45 in pitch.
    c.yaw += float(3 * 3.141592653589793 / 8) * channels[0] * t;
    // Pitch stops at straight up or down, while yaw wraps so it can turn endlessly.
    c.pitch = std::clamp(c.pitch + pi / 4 * channels[4] * t, -pi / 2, pi / 2);
    if (c.yaw > pi)
        c.yaw -= 2 * pi;
    if (c.yaw < -pi)
        c.yaw += 2 * pi;
    if (channels[1] > 0.5f)
        free_camera_speed = std::min(free_camera_speed + 80 * t, 100.0f);
    if (channels[2] > 0.5f)
        free_camera_speed = std::max(free_camera_speed - 80 * t, -100.0f);
    // Drag of 60 per second stops exactly at zero instead of reversing the motion. It also works
    // against the 80 above, leaving a net gain of 20 per second.
    if (free_camera_speed > 0)
        free_camera_speed = std::max(free_camera_speed - 60 * t, 0.0f);
    else
        free_camera_speed = std::min(free_camera_speed + 60 * t, 0.0f);
    if (std::fabs(free_camera_speed) > 0.0001f) {
        float step = free_camera_speed * t;
        // Uses the angles just updated. A step of 1 at 60 degrees of pitch moves 0.5 horizontally
        // and about 0.87 up.
        c.x += step * std::sin(c.yaw) * std::cos(c.pitch);
        c.y += step * std::sin(c.pitch);
        c.z += step * std::cos(c.yaw) * std::cos(c.pitch);
        // Checked after x and z have moved, so the height is that of the new spot.
        c.y = std::max(c.y, ground_height_around(the_terrain, c.x, c.z, 10.0f) + 2.0f);
    }
    c.fov = float(setting_field_of_view.value);
}
