// Steering queries: the horizontal pull toward
// a velocity, the front wheel's travel angle and the steering servo. The
// steering controller, the assists and the auto pilot share them.

#include "sim/sim.h"

#include <cmath>

namespace {

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace

void pull_body_toward(dBodyID body, float strength, const float target[3])
{
    const dReal* v = dBodyGetLinearVel(body);
    float d[3] = {float(v[0]) - target[0], float(v[1]) - target[1], float(v[2]) - target[2]};
    float length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (length2 < 1.0f / 16.0f)
        return;
    float length = std::sqrt(length2);
    float k = clampf((length - 0.25f) * 0.8f, 0.0f, 1.0f);
    float scale = -strength * k / length;
    dBodyAddForce(body, scale * d[0], 0, scale * d[2]);
}

float front_wheel_travel_angle(const bike* b)
{
    const float* top = b->info.steer_top_pos;
    const float* bottom = b->info.steer_bottom_pos;
    float a[3] = {top[0] - bottom[0], top[1] - bottom[1], top[2] - bottom[2]};
    float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (length > 0.0f)
        for (float& c : a)
            c /= length;
    const dReal* world = dBodyGetLinearVel(b->front_wheel);
    dVector3 v;
    dBodyVectorFromWorld(b->fork_upper, world[0], world[1], world[2], v);
    // The fork's rolling direction (x cross the steering axis) points back.
    float u0 = float(v[0]);
    float f = float(v[1] * -a[2] + v[2] * a[1]);
    if (u0 * u0 + f * f <= 1.0f)
        return 0.0f;
    return float(-std::atan2(u0, -f));
}

float steering_servo(const bike* b, float target)
{
    float e = clampf(target - float(dJointGetHingeAngle(b->steering)), -0.25f, 0.25f);
    const float band = 1.0f / 32.0f;
    e = e > band ? e - band : e < -band ? e + band : 0.0f;
    double d = 8.0 * e - dJointGetHingeAngleRate(b->steering);
    const double ease = 1.0 / 2400.0;
    d = d > ease ? d - ease : d < -ease ? d + ease : 0.0;
    return clampf(float(d) * 0.5f, -0.6666667f, 0.6666667f);
}
