// The engine, clutch and gearbox: torque from the two throttle curves, the
// automatic gear choice, and the drivetrain as a damped torsion spring
// between the engine's angle carried down to the wheel and the rear axle.

#include "sim/dynamics_local.h"

namespace {

// Engine revolutions per rear-wheel revolution in the selected gear.
float overall_ratio(const bike* b)
{
    return b->info.gear_ratios[b->gear] * b->info.primary_ratio * b->final_drive;
}

float curve_at(const float* curve, int i)
{
    return curve[i < 0 ? 0 : (i > torque_curve_points - 1 ? torque_curve_points - 1 : i)];
}

// The gear g clamped into the box, stepped down past gears that do not exist.
int gear_within_box(const bike* b, int g)
{
    g = g < 0 ? 0 : (g > 5 ? 5 : g);
    while (g > 0 && b->info.gear_ratios[g] <= 0.0f)
        g--;
    return g;
}

// Into [-pi, pi]. A value that is not a number, or so large that stepping
// by 2 pi would never reach the range, restarts the drive side at 0.
float wrap_angle(float a)
{
    const float two_pi = 2.0f * pi_float;
    if (!(std::fabs(a) < 64.0f * two_pi))
        return a == a && std::isfinite(a) ? float(std::remainder(a, two_pi)) : 0.0f;
    while (a > pi_float)
        a -= two_pi;
    while (a < -pi_float)
        a += two_pi;
    return a;
}

} // namespace

float bike_engine_rpm(const bike* b)
{
    return float(b->engine_speed * radians_to_rpm);
}

float bike_engine_torque(const bike* b)
{
    float rpm = float(b->engine_speed * radians_to_rpm);
    float x = rpm * 0.002f;
    // NaN reads the bottom of the curve rather than an undefined index.
    x = x > 0.0f ? (x < 49.0f ? x : 49.0f) : 0.0f;
    int i = int(std::floor(x));
    float f = x - float(i);
    const bike_info& in = b->info;
    float c = curve_at(in.closed_throttle_torque, i) +
              (curve_at(in.closed_throttle_torque, i + 1) - curve_at(in.closed_throttle_torque, i)) * f;
    float o = curve_at(in.open_throttle_torque, i) +
              (curve_at(in.open_throttle_torque, i + 1) - curve_at(in.open_throttle_torque, i)) * f;
    float t = c + (o - c) * b->throttle;

    // Stop Wheelies Yes: no drive while the front is up and still rising.
    if ((b->options & option_stop_wheelies_rising) && b->front_contact.depth <= 0.0f &&
        b->rear_contact.depth > 0.0f && t > 0.0f) {
        float pitch_rate = body_local_spin(b->frame).x;
        if (pitch_rate > -1.0f / 32.0f)
            t = 0.0f;
    }
    return t;
}

void bike_auto_shift(bike* b)
{
    if (!(b->options & option_automatic_shifting))
        return;
    // The clock first: it turns the other tests away 31 ticks in 32.
    if (race_clock % 32 != 0)
        return;
    if (!(dJointGetHingeAngle(b->swingarm_pivot) < -0.01))
        return;
    if (b->rear_contact.depth > 0.0f && v3_dot(v3_load(b->rear_contact.velocity), v3_load(b->rear_contact.velocity)) > 4.0f)
        return;

    float wheel_rpm = float(dJointGetHingeAngleRate(b->rear_axle) * overall_ratio(b) * radians_to_rpm);
    if (wheel_rpm < b->info.downshift_rpm)
        b->gear = gear_within_box(b, b->gear - 1);
    else if (wheel_rpm > b->info.upshift_rpm)
        b->gear = gear_within_box(b, b->gear + 1);
}

void bike_drivetrain(bike* b)
{
    const float h = float(tick_length);
    const bike_info& in = b->info;
    float g = overall_ratio(b);
    float torque = bike_engine_torque(b);

    float theta = float(dJointGetHingeAngle(b->rear_axle));
    float windup = b->drive_angle - theta;
    if (windup > pi_float)
        windup -= 2.0f * pi_float;
    else if (windup < -pi_float)
        windup += 2.0f * pi_float;

    // Below the anti-stall speed the clutch opens by itself, closing again
    // over the next 2000 RPM.
    float rpm = float(b->engine_speed * radians_to_rpm);
    float engaged = b->clutch;
    if (!(rpm > b->auto_clutch_rpms + 2000.0f))
        engaged = minf(b->clutch, clampf((rpm - b->auto_clutch_rpms) / 2000.0f, 0.0f, 1.0f));

    float wheel_rate = float(dJointGetHingeAngleRate(b->rear_axle));
    float x = clampf((b->engine_speed - wheel_rate * g) * in.drive_damping, -500.0f, 500.0f) + in.drive_stiffness * windup;
    float c = x >= 0.0f ? engaged : b->clutch; // engine braking only through the driver's lever
    x = clampf(x, -1000000.0f, 1000000.0f);

    float slip = c * quarter_pi_float;
    if (windup > slip)
        b->drive_angle = theta + slip;
    else if (windup < -slip)
        b->drive_angle = theta - slip;

    float tau = c * c * x;
    dBodyAddRelTorque(b->rear_wheel, -tau, 0, 0);
    dBodyAddRelTorque(b->frame, tau, 0, 0);

    float load = tau / g;
    float accel = (torque - load) / b->engine_inertia;
    b->engine_speed = b->engine_speed + h * accel;
    b->drive_angle = wrap_angle(b->drive_angle + h * b->engine_speed / g);
}
