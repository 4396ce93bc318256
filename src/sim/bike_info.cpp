// The compiled-in bike models: one rig shared by every model, and per model
// its class, gearing, suspension ranges and engine.
//
// Every model sits on the same wheels, frame, fork and swingarm geometry and
// carries the same rider build; what tells them apart is listed per row
// below. Each engine class has a reference torque curve; a row's curve is its
// class curve scaled for that model's output and, where the model revs
// higher than its class, stretched along the RPM axis above 2000 RPM.

#include "sim/sim.h"

#include "files/files.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

// ---------------------------------------------------------------------------
// The shared rig
// ---------------------------------------------------------------------------

// The rider model's rest pose: the pivots of its nine bones (left and right
// elbow, left and right shoulder, left and right knee, left and right hip,
// mid hip), then five zeros.
constexpr float rider_bind_pose[32] = {
    -1.456f, 0.875f, 0.01f,
    1.456f, 0.875f, 0.01f,
    -0.556f, 0.875f, 0.01f,
    0.556f, 0.875f, 0.01f,
    -0.269f, -2.208f, 0.01f,
    0.269f, -2.208f, 0.01f,
    -0.269f, -0.88f, 0.01f,
    0.269f, -0.88f, 0.01f,
    0.0f, -0.88f, 0.01f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
};

// Row 0's description; every other row starts from it.
constexpr bike_info rig = [] {
    // Value-initialization zeroes whatever the lines below don't set: the asset names, the gear
    // ratios and both torque curves stay empty here, and make_bike fills them in for each row.
    bike_info r{};
    r.name = "vrf450(2013)";
    r.class_name = "450f";
    // In these coordinates y points up and z grows toward the rear: the front wheel sits at z 1.11
    // and the rear one at 6.0, a wheelbase of 4.89. No row changes it, so all models handle with
    // the same geometry.
    r.front_wheel_info = {{0.0f, 1.09f, 1.11f}, 0.8333f, 0.3333f, 0.40625f, 0.5f, 0.15625f};
    r.rear_wheel_info = {{0.0f, 1.04f, 6.0f}, 0.75f, 0.3333f, 0.46875f, 0.5f, 0.3125f};
    r.frame_rest_pos[0] = 0.0f, r.frame_rest_pos[1] = 1.98f, r.frame_rest_pos[2] = 3.6f;
    // make_bike writes the frame, fork, swingarm and rider masses, the spring ranges, high-speed
    // rebound, gearing, shift points, inertia and drive coupling again for each row, row 0
    // included. Changing those values in this rig therefore changes no bike; change the row or its
    // engine class instead.
    r.frame_mass = 4.735f;
    r.frame_size[0] = 0.8333f, r.frame_size[1] = 1.6667f, r.frame_size[2] = 1.6667f;
    // Going from the top point to the bottom one, y drops by 1.13 and z moves forward by 0.57,
    // which leans the steering line back by about 27 degrees. Moving one point without the other
    // changes that angle.
    r.steer_top_pos[0] = 0.0f, r.steer_top_pos[1] = 2.9f, r.steer_top_pos[2] = 2.16f;
    r.swingarm_position[0] = 0.0f, r.swingarm_position[1] = 1.34f, r.swingarm_position[2] = 4.99f;
    r.swingarm_pivot[0] = 0.0f, r.swingarm_pivot[1] = 1.6f, r.swingarm_pivot[2] = 4.08f;
    r.steer_bottom_pos[0] = 0.0f, r.steer_bottom_pos[1] = 1.77f, r.steer_bottom_pos[2] = 1.59f;
    r.fork_width = 0.8333f;
    r.fork_length = 3.0f;
    r.fork_mass = 0.703125f;
    r.fork_spring_min = 376.3026f, r.fork_spring_max = 913.8778f;
    // Preload is held in feet and shown in millimetres: 0.08333 ft is 25.4 mm. Since make_bike
    // leaves this range alone, the fork preload slider covers the same span on every model.
    r.fork_preload_min = 0.0f, r.fork_preload_max = 0.08333f;
    // The oil range runs downward: slider 0 gives the larger figure, 0.41667 ft (127 mm), and
    // slider 1 the smaller, 0.25 ft (76.2 mm). Interpolation copes with that because the
    // difference max - min is simply negative, so don't sort the two ends.
    r.fork_oil_min = 0.41667f, r.fork_oil_max = 0.25f;
    // The fork's compression bases and its low-speed rebound base are the same for all models. Of
    // the damping bases only high-speed rebound, for fork and shock, depends on the engine class
    // and the row.
    r.fork_hs_compression_base = 60.0f;
    r.fork_ls_compression_base = 60.0f;
    r.fork_hs_rebound_base = 32.0f;
    r.fork_ls_rebound_base = 30.0f;
    r.fork_travel = 1.0f;
    r.swingarm_mass = 0.5025f;
    r.shock_spring_min = 2486.285f, r.shock_spring_max = 5174.161f;
    r.shock_preload_min = 0.0f, r.shock_preload_max = 0.33333f;
    r.shock_hs_compression_base = 800.0f;
    r.shock_ls_compression_base = 200.0f;
    r.shock_hs_rebound_base = 650.0f;
    r.shock_ls_rebound_base = 150.0f;
    // The linkage numbers belong together. The value gained over the first 0.75 is 0.28365, an
    // average slope of 0.378, and over the remaining 0.25 it is 0.12974, an average of 0.519; each
    // average lies between the slopes given for the ends of its stretch. A change to one value
    // should keep that agreement.
    r.linkage_knee_value = 0.28365f;
    r.linkage_end_value = 0.41339f;
    r.swingarm_travel = 0.53030f;
    r.linkage_knee = 0.75f;
    r.linkage_start_slope = 0.31504f;
    r.linkage_knee_slope = 0.46048f;
    r.linkage_end_slope = 0.60705f;
    r.primary_ratio = 2.73913f;
    r.front_sprocket = 13.0f;
    r.rear_sprocket = 48.0f;
    r.engine_inertia = 0.0088501f;
    r.drive_stiffness = 7500.0f;
    r.drive_damping = 0.75f;
    r.downshift_rpm = 6000.0f;
    r.upshift_rpm = 10500.0f;
    r.max_rpm = 12000.0f;
    // Equal y and z parts make this a 45 degree line, up and to the rear. The vector is about
    // 0.118 long, so it must not be taken for a unit vector.
    r.line_direction[0] = 0.0f, r.line_direction[1] = 0.08333f, r.line_direction[2] = 0.08333f;
    r.rider_rest_pos[0] = 0.0f, r.rider_rest_pos[1] = 4.5f, r.rider_rest_pos[2] = 4.12f;
    r.line_range[0] = -0.66667f, r.line_range[1] = 0.5f;
    r.rider_mass = 5.46875f;
    r.head_point[0] = 0.0f, r.head_point[1] = 0.80838f, r.head_point[2] = -0.94337f;
    // In each pair of points below, index 0 has negative x and is the left side, index 1 mirrors
    // it on the right. The shoulder and hip x offsets, 0.556 and 0.269, equal those of the same
    // joints in rider_bind_pose.
    r.shoulder_points[0][0] = -0.556f, r.shoulder_points[0][1] = 0.58038f, r.shoulder_points[0][2] = -0.65451f;
    r.shoulder_points[1][0] = 0.556f, r.shoulder_points[1][1] = 0.58038f, r.shoulder_points[1][2] = -0.65451f;
    r.hip_points[0][0] = -0.269f, r.hip_points[0][1] = -0.57089f, r.hip_points[0][2] = 0.67061f;
    r.hip_points[1][0] = 0.269f, r.hip_points[1][1] = -0.57089f, r.hip_points[1][2] = 0.67061f;
    r.grip_points[0][0] = -1.097f, r.grip_points[0][1] = 1.145f, r.grip_points[0][2] = 0.753f;
    r.grip_points[1][0] = 1.097f, r.grip_points[1][1] = 1.145f, r.grip_points[1][2] = 0.753f;
    r.peg_points[0][0] = -0.6f, r.peg_points[0][1] = -0.557f, r.peg_points[0][2] = 0.584f;
    r.peg_points[1][0] = 0.6f, r.peg_points[1][1] = -0.557f, r.peg_points[1][2] = 0.584f;
    // The first length of each limb matches the bind pose: shoulder to elbow is 1.456 - 0.556 =
    // 0.9, and hip to knee is 2.208 - 0.88 = 1.328. If a pivot in the pose moves, these have to
    // move with it.
    r.arm_lengths[0] = 0.9f, r.arm_lengths[1] = 1.15f;
    r.leg_lengths[0] = 1.328f, r.leg_lengths[1] = 1.701f;
    // Every bike made from the rig carries this same pointer. The array has static storage, so it
    // outlives all of them.
    r.bind_pose = rider_bind_pose;
    return r;
}();

// ---------------------------------------------------------------------------
// Engines
// ---------------------------------------------------------------------------

// Closed-throttle curves: the first four points are common to every engine
// (a little idle push at walking pace), then engine braking. Four-strokes
// brake hard off the throttle; two-strokes barely brake at all.
constexpr float closed_four_stroke[torque_curve_points] = {
    2, 2, 1, 0, -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7, -8, -8, -9, -9, -10, -10, -11,
    -11, -12, -12, -13, -13, -14, -14, -15, -15, -16, -16, -17, -17, -18, -18, -19, -19, -20, -20, -21, -21,
    -22, -22, -23, -23,
};
// After the four common points each value is half the four-stroke's: at point 24, which is 12000
// RPM, this curve has -5.5 where the four-stroke has -11.
constexpr float closed_two_stroke[torque_curve_points] = {
    2, 2, 1, 0, -0.5f, -0.5f, -1, -1, -1.5f, -1.5f, -2, -2, -2.5f, -2.5f, -3, -3, -3.5f, -3.5f, -4, -4,
    -4.5f, -4.5f, -5, -5, -5.5f, -5.5f, -6, -6, -6.5f, -6.5f, -7, -7, -7.5f, -7.5f, -8, -8, -8.5f, -8.5f,
    -9, -9, -9.5f, -9.5f, -10, -10, -10.5f, -10.5f, -11, -11, -11.5f, -11.5f,
};
// A quarter of the four-stroke braking after the common points: -2.75 at 12000 RPM against -11.
constexpr float closed_mini[torque_curve_points] = {
    2, 2, 1, 0, -0.25f, -0.25f, -0.5f, -0.5f, -0.75f, -0.75f, -1, -1, -1.25f, -1.25f, -1.5f, -1.5f,
    -1.75f, -1.75f, -2, -2, -2.25f, -2.25f, -2.5f, -2.5f, -2.75f, -2.75f, -3, -3, -3.25f, -3.25f, -3.5f,
    -3.5f, -3.75f, -3.75f, -4, -4, -4.25f, -4.25f, -4.5f, -4.5f, -4.75f, -4.75f, -5, -5, -5.25f, -5.25f,
    -5.5f, -5.5f, -5.75f, -5.75f,
};

// Full-throttle curves. Past the point where the torque reaches 0 the curve
// turns steeply negative: the rev limiter.

// 450 four-stroke: broad and strong, about 31 lb-ft from 6500 to 8000 RPM.
constexpr float open_450f[torque_curve_points] = {
    5, 5, 5, 5, 5, 8, 11, 14.1f, 22.2f, 22.5f, 25.8f, 29.3f, 30.2f, 30.7f, 31, 30.9f, 30.1f, 29.3f, 27.2f,
    25.6f, 24.2f, 21.9f, 18.8f, 14.4f, 0, -10, -11, -12, -13, -14, -15, -16, -17, -18, -19, -20, -21, -22,
    -23, -24, -25, -26, -27, -28, -29, -30, -31, -32, -33, -34,
};

// 350 four-stroke: a 450's spread with less of its pull.
constexpr float open_350f[torque_curve_points] = {
    5, 5, 5, 5, 5, 7, 9.2f, 11.6f, 15.2f, 17, 19.4f, 21.6f, 22.8f, 23.6f, 24.2f, 24.5f, 24.5f, 24.1f, 23.4f,
    22.5f, 21.4f, 20, 18.2f, 15.6f, 11, 0, -11, -12, -13, -14, -15, -16, -17, -18, -19, -20, -21, -22, -23,
    -24, -25, -26, -27, -28, -29, -30, -31, -32, -33, -34,
};

// 250 four-stroke: flat torque over a wide band and revs to 14000.
constexpr float open_250f[torque_curve_points] = {
    5, 5, 5, 5, 5, 6.5f, 8.1f, 9.7f, 11.3f, 12, 12.92f, 13.78f, 15.37f, 17.43f, 18.22f, 18.75f, 19.08f,
    19.18f, 19.05f, 18.82f, 18.45f, 18.09f, 17.66f, 17.03f, 16.47f, 15.94f, 15.34f, 12, 0, -13.5f, -14,
    -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f, -19, -19.5f, -20, -20.5f, -21, -21.5f,
    -22, -22.5f, -23, -23.5f,
};

// 250 two-stroke: soft below 5000 RPM, then a hard hit into a narrow band
// around 8000 and a quick fall-off past it.
constexpr float open_250[torque_curve_points] = {
    4, 4, 4, 4, 4, 5.5f, 7, 8.6f, 10.4f, 12.5f, 15, 18.2f, 22, 25.4f, 28, 29.4f, 29.4f, 27.8f, 25, 21.4f,
    16.8f, 10.5f, 0, -10, -11, -12, -13, -14, -15, -16, -17, -18, -19, -20, -21, -22, -23, -24, -25, -26,
    -27, -28, -29, -30, -31, -32, -33, -34, -35, -36,
};

// 125 two-stroke: nothing much until 8000 RPM, a screaming band from 9000
// to 11500.
constexpr float open_125[torque_curve_points] = {
    3, 3, 3, 3, 3, 3.6f, 4.2f, 4.8f, 5.4f, 6, 6.6f, 7.2f, 7.8f, 8.6f, 9.6f, 10.9f, 12.6f, 14.3f, 15.6f,
    16.4f, 16.8f, 16.6f, 15.9f, 14.8f, 13.2f, 10.8f, 7, 0, -8, -9, -10, -11, -12, -13, -14, -15, -16, -17,
    -18, -19, -20, -21, -22, -23, -24, -25, -26, -27, -28, -29,
};

// 50 two-stroke minis: the 125's character at a quarter of its output.
constexpr float open_50[torque_curve_points] = {
    1, 1, 1, 1, 1, 1.15f, 1.3f, 1.45f, 1.6f, 1.75f, 1.9f, 2.05f, 2.25f, 2.5f, 2.8f, 3.2f, 3.65f, 4.05f,
    4.35f, 4.55f, 4.65f, 4.6f, 4.4f, 4.1f, 3.65f, 3, 1.9f, 0, -2.5f, -2.75f, -3, -3.25f, -3.5f, -3.75f,
    -4, -4.25f, -4.5f, -4.75f, -5, -5.25f, -5.5f, -5.75f, -6, -6.25f, -6.5f, -6.75f, -7, -7.25f, -7.5f,
    -7.75f,
};

// What a class brings to a row before the row's own adjustments.
struct engine_class {
    // The class constants below fill these members by position, so a new member belongs at the
    // end, or every list must be changed with it; inserted in the middle it would shift the later
    // numbers into the wrong members.
    float fork_mass;
    float fork_spring_min, fork_spring_max;
    // Scaled by the row's rebound factor, as is the shock's counterpart further down.
    float fork_hs_rebound_base;
    float swingarm_mass;
    float shock_spring_min, shock_spring_max;
    float shock_hs_rebound_base;
    float engine_inertia;
    // Both drive values reach the bike unscaled; a row has no factor for them.
    float drive_stiffness, drive_damping;
    // Must point to torque_curve_points values, point i being the torque at 500 * i RPM.
    // row_open_curve and curve_at index it up to the last point without knowing its real length.
    const float* open_torque;
    // Copied point by point into the bike. Neither the row's torque factor nor the stretch to a
    // higher max_rpm touches it.
    const float* closed_torque;
    float curve_max_rpm; // the max_rpm the class curve is drawn for
};

// The chassis numbers repeat those in the rig. In the units of the setup screens the fork springs
// span 0.28 to 0.68 kg/mm per leg and the shock springs 3.7 to 7.7 kg/mm.
constexpr engine_class class_450f = {0.703125f, 376.3026f, 913.8778f, 32, 0.5025f, 2486.285f, 5174.161f, 650,
    0.0088501f, 7500, 0.75f, open_450f, closed_four_stroke, 12000};
// The springs, rebound and swingarm mass lie about midway between the 450 and the 250 four-stroke:
// the softest fork spring, 356, is the rounded mean of 376.3 and 336.0.
constexpr engine_class class_350f = {0.703125f, 356.0f, 894.0f, 31, 0.50344f, 2352.0f, 5040.0f, 625,
    0.0068f, 7500, 0.75f, open_350f, closed_four_stroke, 12000};
// The curve's zero lies at 14000 RPM, above the 13250 it is drawn for, so at max_rpm the engine
// still pulls: halfway between 15.34 and 12, or 13.67.
constexpr engine_class class_250f = {0.703125f, 335.9845f, 873.5597f, 30, 0.504375f, 2217.498f, 4905.374f, 600,
    0.0048828f, 7500, 0.75f, open_250f, closed_four_stroke, 13250};
// Here the torque reaches zero at 11000 RPM, 500 above the curve's max_rpm; at 10500 it is still
// 10.5.
constexpr engine_class class_250 = {0.6875f, 350.0f, 890.0f, 31, 0.49f, 2300.0f, 5000.0f, 620,
    0.0066f, 7500, 0.75f, open_250, closed_two_stroke, 10500};
// Torque at 12750 RPM is halfway between 10.8 and 7, or 8.9, and reaches zero at 13500.
constexpr engine_class class_125 = {0.65625f, 300.0f, 800.0f, 28, 0.46875f, 2000.0f, 4500.0f, 540,
    0.0039f, 7500, 0.75f, open_125, closed_two_stroke, 12750};
// The minis have a much softer drive coupling for their tiny engines.
constexpr engine_class class_50 = {0.46875f, 160.0f, 440.0f, 18, 0.34375f, 950.0f, 2200.0f, 320,
    0.0016f, 1200, 1.0f, open_50, closed_mini, 12750};

// ---------------------------------------------------------------------------
// Gearboxes (a ratio <= 0: no such gear)
// ---------------------------------------------------------------------------

constexpr float gears_vrf450[6] = {1.8f, 1.470588f, 1.235294f, 1.05f, 0.9090909f, -1};
// Each gearbox array has exactly six entries because make_bike copies six. A five-speed box ends
// in -1 to mark the absent sixth gear; leaving the entry out would give 0, which also counts as no
// gear.
constexpr float gears_zk450[6] = {1.785714f, 1.5f, 1.25f, 1.05f, 0.9047619f, -1};
constexpr float gears_ew450[6] = {1.833333f, 1.5f, 1.263158f, 1.090909f, 0.9166667f, -1};
constexpr float gears_jy450[6] = {1.785714f, 1.444444f, 1.222222f, 1.043478f, 0.9f, -1};
// The two 350 rows use this box as well and differ from the 450s that share it by their primary
// ratio, 2.95 instead of 2.65.
constexpr float gears_qx450[6] = {1.866667f, 1.5f, 1.25f, 1.045455f, 0.9090909f, -1};
constexpr float gears_zk250f[6] = {2.142857f, 1.75f, 1.444444f, 1.235294f, 1.045455f, -1};
constexpr float gears_vrf250[6] = {2.066667f, 1.705882f, 1.421053f, 1.2f, 1.041667f, -1};
constexpr float gears_ew250f[6] = {2.142857f, 1.764706f, 1.5f, 1.272727f, 1.090909f, -1};
constexpr float gears_jy250f[6] = {2.2f, 1.8125f, 1.5f, 1.263158f, 1.083333f, -1};
// The only four-stroke box with a real sixth gear, so its last entry is a ratio and not the -1
// marker.
constexpr float gears_qx250f[6] = {2.285714f, 1.875f, 1.5625f, 1.333333f, 1.15f, 1.0f};
constexpr float gears_250[6] = {1.857143f, 1.5f, 1.263158f, 1.086957f, 0.9375f, -1};
constexpr float gears_250_close[6] = {1.916667f, 1.533333f, 1.3f, 1.125f, 0.96f, -1};
// The five-speed among the 125 boxes; the other two have a sixth gear at 1.0.
constexpr float gears_125_five[6] = {2.0f, 1.6875f, 1.4375f, 1.25f, 1.095238f, -1};
constexpr float gears_125[6] = {2.142857f, 1.785714f, 1.5f, 1.294118f, 1.136364f, 1.0f};
constexpr float gears_125_close[6] = {2.071429f, 1.733333f, 1.470588f, 1.277778f, 1.130435f, 1.0f};
constexpr float gears_50[6] = {2.666667f, 1.944444f, 1.555556f, 1.318182f, 1.136364f, 1.0f};

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

// The 23 file names of a row: its own frame, fork, swingarm and plate
// models under the prefix, its skin, and the shapes and rider files that
// every row shares.
#define BIKE_ASSETS(prefix, skin)                                                                       \
    {"@" prefix "_frame.vx", "@generic_frame.shp", "@" skin ".png", "@" prefix "_fork_upper.vx",        \
        "@generic_fork_upper.shp", "@" prefix "_fork_lower.vx", "@generic_fork_lower.shp",              \
        "@" prefix "_swingarm.vx", "@generic_swingarm.shp", "@front_wheel.vx", "@front_wheel.shp",      \
        "@rear_wheel.vx", "@rear_wheel.shp", "@wheels.png", "@rider_head.vx", "@rider_head.png",        \
        "@rider_body.vx", "@rider_body_fp.vx", "@generic_rider.shp", "@rider_body.png",                 \
        "@" prefix "_side_plates.vx", "@" prefix "_front_plate.vx", "@rider_plate.vx"}

// One model: what its row lists, and how it departs from its class. The
// factors scale the class's spring ranges, high-speed rebound bases, fork and
// swingarm masses, engine inertia and torque.
struct bike_row {
    // The key that both lookups compare exactly, case and year included. It has to be unique: on a
    // duplicate, bike_info_lookup would return the first row and bike_info_choose the last.
    const char* name;
    // Independent of the engine pointer. The 2013 350 is listed as "250f" and the 2011 one as
    // "450f", yet both take their engine and springs from class_350f.
    const char* class_name;
    // BIKE_ASSETS supplies the names in a fixed order, so a position means the same kind of file
    // in every row. Rows may share a prefix: the 50s use the models and skins of the 125s.
    const char* assets[bike_asset_count];
    // An absolute value for the row; the mass factor below doesn't apply to it.
    float frame_mass;
    float front_sprocket, rear_sprocket;
    float rider_mass;
    float downshift_rpm, upshift_rpm, max_rpm;
    // Must not be null, since make_bike dereferences it for each row.
    const engine_class* engine;
    const float* gears;
    float primary_ratio;
    // Multiplies both ends of the fork and shock spring ranges, so a factor above 1 widens the
    // range as well as raising it. With 1.035 a fork range of 0.28 to 0.68 kg/mm becomes 0.29 to
    // 0.70.
    float spring;
    float rebound;
    float mass;
    float inertia;
    // Applies only where the full-throttle torque is positive. With 1.02 the 450's peak of 31
    // becomes 31.62, while the limiter stays as drawn.
    float torque;
};

// Used by the rows on class_450f, class_350f and class_250; the rows on the other three classes
// carry the light rider. The choice follows the engine class and not class_name, so the 350 listed
// as "250f" has the heavy one.
constexpr float heavy_rider = 5.46875f;
constexpr float light_rider = 4.6875f;

// clang-format off
constexpr bike_row rows[bike_info_count] = {
    {"vrf450(2013)", "450f", BIKE_ASSETS("vrf450v2013", "vrf450v2013"), 4.735f, 13, 48, heavy_rider, 6000, 10500, 12000, &class_450f, gears_vrf450, 2.73913f, 1, 1, 1, 1, 1},
    {"zk450f(2013)", "450f", BIKE_ASSETS("zk450f", "zk450f"), 4.735f, 13, 50, heavy_rider, 6000, 10500, 12000, &class_450f, gears_zk450, 2.727273f, 1.035f, 1.03f, 1.01f, 1.02f, 1.02f},
    {"ewz450(2013)", "450f", BIKE_ASSETS("ewz450", "ewz450"), 4.735f, 13, 50, heavy_rider, 6000, 10500, 12000, &class_450f, gears_ew450, 2.681818f, 0.975f, 0.97f, 0.99f, 0.98f, 1.01f},
    {"jy450f(2013)", "450f", BIKE_ASSETS("jy450f", "jy450f"), 4.735f, 13, 48, heavy_rider, 6000, 10500, 12000, &class_450f, gears_jy450, 2.761905f, 1.015f, 1.015f, 1.005f, 1.01f, 0.995f},
    {"450qxf(2013)", "450f", BIKE_ASSETS("450qxfv2013", "450qxfv2013"), 4.735f, 14, 50, heavy_rider, 6000, 10500, 12000, &class_450f, gears_qx450, 2.65f, 0.985f, 0.985f, 0.985f, 0.96f, 1.015f},
    {"350qxf(2013)", "250f", BIKE_ASSETS("350qxfv2013", "350qxfv2013"), 4.735f, 14, 50, heavy_rider, 6000, 10500, 12000, &class_350f, gears_qx450, 2.95f, 1, 1, 1, 1, 1},
    {"vrf450(2011)", "450f", BIKE_ASSETS("vrf450", "vrf450"), 4.735f, 13, 48, heavy_rider, 6000, 10500, 12000, &class_450f, gears_vrf450, 2.73913f, 0.99f, 1, 1, 1.01f, 0.98f},
    {"zk450f(2011)", "450f", BIKE_ASSETS("zk450f", "zk450f"), 4.735f, 13, 50, heavy_rider, 6000, 10500, 12000, &class_450f, gears_zk450, 2.727273f, 1.02f, 1.02f, 1.01f, 1.03f, 0.99f},
    {"ewz450(2011)", "450f", BIKE_ASSETS("ewz450", "ewz450"), 4.735f, 13, 50, heavy_rider, 6000, 10500, 12000, &class_450f, gears_ew450, 2.681818f, 0.965f, 0.96f, 0.995f, 0.99f, 0.985f},
    {"jy450f(2011)", "450f", BIKE_ASSETS("jy450f", "jy450f"), 4.735f, 13, 48, heavy_rider, 6000, 10500, 12000, &class_450f, gears_jy450, 2.761905f, 1, 1.005f, 1.005f, 1.02f, 0.975f},
    {"450qxf(2011)", "450f", BIKE_ASSETS("450qxf", "450qxf"), 4.735f, 14, 52, heavy_rider, 6000, 10500, 12000, &class_450f, gears_qx450, 2.65f, 0.975f, 0.98f, 0.99f, 0.97f, 0.99f},
    {"350qxf(2011)", "450f", BIKE_ASSETS("350qxf", "350qxf"), 4.735f, 14, 50, heavy_rider, 6000, 10500, 12000, &class_350f, gears_qx450, 2.95f, 0.99f, 0.99f, 1, 1.01f, 0.98f},
    {"250qx(2012)", "250", BIKE_ASSETS("250qx", "250qx"), 4.36562f, 13, 48, heavy_rider, 6000, 9000, 10500, &class_250, gears_250_close, 3.0f, 1, 1, 1, 1, 1},
    {"vr250(2007)", "250", BIKE_ASSETS("vr250", "vr250"), 4.36562f, 13, 49, heavy_rider, 6000, 9000, 10500, &class_250, gears_250, 3.0f, 0.99f, 1, 1.01f, 1.02f, 0.99f},
    {"zk250(2006)", "250", BIKE_ASSETS("zk250", "zk250"), 4.36562f, 13, 51, heavy_rider, 6000, 9000, 10500, &class_250, gears_250, 2.95f, 1.02f, 1.02f, 1.02f, 1.03f, 0.98f},
    {"ew250(2008)", "250", BIKE_ASSETS("ew250", "ew250"), 4.36562f, 13, 50, heavy_rider, 6000, 9000, 10500, &class_250, gears_250, 3.05f, 0.98f, 0.98f, 0.99f, 0.99f, 1.005f},
    {"jy250(2012)", "250", BIKE_ASSETS("jy250", "jy250"), 4.36562f, 14, 50, heavy_rider, 6000, 9000, 10500, &class_250, gears_250_close, 3.0f, 1.01f, 1.01f, 1, 1, 1.01f},
    {"vrf250(2013)", "250f", BIKE_ASSETS("vrf250v2010", "vrf250v2010"), 4.24f, 13, 49, light_rider, 8000, 12500, 13250, &class_250f, gears_vrf250, 3.35f, 0.99f, 1, 1, 1, 1.01f},
    {"zk250f(2013)", "250f", BIKE_ASSETS("zk250fv2013", "zk250fv2013"), 4.24f, 13, 50, light_rider, 8000, 12500, 13250, &class_250f, gears_zk250f, 3.35f, 1, 1, 1, 1, 1},
    {"ewz250(2013)", "250f", BIKE_ASSETS("ewz250v2010", "ewz250v2010"), 4.24f, 13, 49, light_rider, 8000, 12500, 13250, &class_250f, gears_ew250f, 3.3f, 0.98f, 0.97f, 0.99f, 0.98f, 1.02f},
    {"jy250f(2013)", "250f", BIKE_ASSETS("jy250fv2010", "jy250fv2010"), 4.24f, 13, 50, light_rider, 8000, 12500, 13250, &class_250f, gears_jy250f, 3.4f, 1.01f, 1.02f, 1, 1.01f, 1.005f},
    {"250qxf(2013)", "250f", BIKE_ASSETS("250qxfv2013", "250qxfv2013"), 4.24f, 13, 50, light_rider, 8000, 12500, 13250, &class_250f, gears_qx250f, 3.3f, 0.97f, 0.98f, 0.98f, 0.96f, 1.015f},
    {"vrf250(2009)", "250f", BIKE_ASSETS("vrf250", "vrf250"), 4.24f, 13, 51, light_rider, 8000, 12500, 13250, &class_250f, gears_vrf250, 3.35f, 0.985f, 0.99f, 1, 1.01f, 0.985f},
    {"zk250f(2009)", "250f", BIKE_ASSETS("zk250f", "zk250f"), 4.24f, 13, 48, light_rider, 8000, 12500, 13250, &class_250f, gears_zk250f, 3.35f, 1, 1, 1.005f, 1.02f, 0.98f},
    {"ewz250(2009)", "250f", BIKE_ASSETS("ewz250", "ewz250"), 4.24f, 13, 48, light_rider, 8000, 12500, 13250, &class_250f, gears_ew250f, 3.3f, 0.975f, 0.965f, 0.995f, 0.99f, 0.99f},
    {"jy250f(2009)", "250f", BIKE_ASSETS("jy250f", "jy250f"), 4.24f, 13, 48, light_rider, 8000, 12500, 13250, &class_250f, gears_jy250f, 3.4f, 1.005f, 1.01f, 1.005f, 1.02f, 0.975f},
    {"250qxf(2009)", "250f", BIKE_ASSETS("250qxf", "250qxf"), 4.24f, 13, 48, light_rider, 8000, 12500, 13250, &class_250f, gears_qx250f, 3.3f, 0.965f, 0.975f, 0.985f, 0.97f, 0.985f},
    {"vrf250(2008)", "250f", BIKE_ASSETS("vrf250", "vrf250"), 4.24f, 13, 51, light_rider, 8000, 12500, 13250, &class_250f, gears_vrf250, 3.35f, 0.98f, 0.985f, 1.005f, 1.02f, 0.97f},
    {"zk250f(2008)", "250f", BIKE_ASSETS("zk250f", "zk250f"), 4.24f, 13, 48, light_rider, 8000, 12500, 13250, &class_250f, gears_zk250f, 3.35f, 0.995f, 0.995f, 1.01f, 1.03f, 0.97f},
    {"ewz250(2008)", "250f", BIKE_ASSETS("ewz250", "ewz250"), 4.24f, 13, 48, light_rider, 8000, 12500, 13250, &class_250f, gears_ew250f, 3.3f, 0.97f, 0.96f, 1, 1, 0.975f},
    {"jy250f(2008)", "250f", BIKE_ASSETS("jy250f", "jy250f"), 4.24f, 13, 48, light_rider, 8000, 12500, 13250, &class_250f, gears_jy250f, 3.4f, 1, 1.005f, 1.01f, 1.03f, 0.965f},
    {"vr125", "125", BIKE_ASSETS("vr125", "vr125"), 3.65375f, 13, 52, light_rider, 9400, 12000, 12750, &class_125, gears_125_five, 3.6f, 1, 1, 1, 1, 1},
    {"zk125", "125", BIKE_ASSETS("zk125", "zk125"), 3.65375f, 13, 51, light_rider, 9400, 12000, 12750, &class_125, gears_125, 3.55f, 1.02f, 1.02f, 1.01f, 1.02f, 1.01f},
    {"ew125", "125", BIKE_ASSETS("ew125", "ew125"), 3.65375f, 12, 50, light_rider, 9400, 12000, 13750, &class_125, gears_125_close, 3.65f, 0.98f, 0.98f, 0.99f, 0.97f, 0.99f},
    {"jy125", "125", BIKE_ASSETS("jy125", "jy125"), 3.65375f, 13, 48, light_rider, 9400, 12000, 12750, &class_125, gears_125, 3.6f, 1.01f, 1, 1, 1, 1.005f},
    {"125qx", "125", BIKE_ASSETS("125qx", "125qx"), 3.65375f, 13, 50, light_rider, 9400, 12000, 12750, &class_125, gears_125_close, 3.5f, 0.97f, 0.99f, 0.98f, 0.98f, 1.02f},
    {"vrf250(2007)", "250f", BIKE_ASSETS("vrf250", "vrf250"), 4.24f, 13, 51, light_rider, 8000, 12500, 13250, &class_250f, gears_vrf250, 3.35f, 0.975f, 0.98f, 1.01f, 1.03f, 0.96f},
    {"zk250f(2007)", "250f", BIKE_ASSETS("zk250f", "zk250f"), 4.24f, 13, 48, light_rider, 8000, 12500, 13250, &class_250f, gears_zk250f, 3.35f, 0.99f, 0.99f, 1.015f, 1.04f, 0.96f},
    {"ewz250(2007)", "250f", BIKE_ASSETS("ewz250", "ewz250"), 4.24f, 13, 48, light_rider, 8000, 12500, 13250, &class_250f, gears_ew250f, 3.3f, 0.965f, 0.955f, 1.005f, 1.01f, 0.965f},
    {"jy250f(2007)", "250f", BIKE_ASSETS("jy250f", "jy250f"), 4.24f, 13, 48, light_rider, 8000, 12500, 13250, &class_250f, gears_jy250f, 3.4f, 0.995f, 1, 1.015f, 1.04f, 0.955f},
    {"jy250f_se(2006)", "250f", BIKE_ASSETS("jy250f", "jy250f_se"), 4.24f, 13, 48, light_rider, 8000, 12500, 13250, &class_250f, gears_jy250f, 3.4f, 1.03f, 1.04f, 1.01f, 1.02f, 0.975f},
    {"kd50vr", "50", BIKE_ASSETS("vr125", "vr125"), 3.34125f, 12, 55, light_rider, 9400, 12000, 12750, &class_50, gears_50, 4.6f, 1, 1, 1, 1, 1},
    {"kd50zk", "50", BIKE_ASSETS("zk125", "zk125"), 3.34125f, 12, 55, light_rider, 9400, 12000, 12750, &class_50, gears_50, 4.6f, 1.03f, 1.02f, 1, 1.02f, 1.02f},
    {"kd50ew", "50", BIKE_ASSETS("ew125", "ew125"), 3.34125f, 12, 55, light_rider, 9400, 12000, 13750, &class_50, gears_50, 4.6f, 0.98f, 0.98f, 0.99f, 0.98f, 0.99f},
    {"kd50jy", "50", BIKE_ASSETS("jy125", "jy125"), 3.34125f, 12, 55, light_rider, 9400, 12000, 12750, &class_50, gears_50, 4.6f, 1.01f, 1.01f, 1, 1, 1.01f},
};
// clang-format on

#undef BIKE_ASSETS

// The class curve read at an RPM, straight lines between its points.
constexpr float curve_at(const float* curve, float rpm)
{
    // Points are 500 RPM apart, so the whole part of x is the point below and the fraction is the
    // way to the next one. For 12200 RPM x is 24.4: four tenths of the way from point 24 to point
    // 25.
    float x = rpm / 500.0f;
    // At or below 0 RPM the first point holds. The test also keeps the index from going negative.
    if (x <= 0.0f)
        return curve[0];
    int i = int(x);
    // From the last point on, the curve stays flat. Without this return the interpolation would
    // read curve[i + 1] past the end of the array.
    if (i >= torque_curve_points - 1)
        return curve[torque_curve_points - 1];
    float f = x - float(i);
    return curve[i] + f * (curve[i + 1] - curve[i]);
}

// A row's full-throttle curve: above 2000 RPM the class curve is stretched to
// the row's rev range; the drive part is scaled by the row's output, the
// limiter part is kept.
constexpr void row_open_curve(float out[torque_curve_points], const bike_row& row)
{
    const float* base = row.engine->open_torque;
    // Exactly 1 when the row's max_rpm equals the class's, and then the points are copied without
    // interpolation. Only ew125 and kd50ew differ: 13750 / 12750 is about 1.078.
    float stretch = row.max_rpm / row.engine->curve_max_rpm;
    for (int i = 0; i < torque_curve_points; i++) {
        float rpm = 500.0f * float(i);
        float v = base[i];
        // To find the torque at an RPM of the longer curve, the distance above 2000 is shrunk back
        // to class RPM. For ew125 at 13000 that gives 2000 + 11000 / 1.078 = 12200, where the
        // class curve reads 12.24, in place of the unstretched 7. The curve's zero moves from
        // 13500 to about 14400. Up to 2000 RPM the idle points stay where they are.
        if (stretch != 1.0f && rpm > 2000.0f)
            v = curve_at(base, 2000.0f + (rpm - 2000.0f) / stretch);
        // The sign decides after the stretch, so the boundary between drive and limiter moves with
        // the curve. Scaling negative values too would make a weaker model's rev limiter softer.
        // For ew125 at 13000 RPM the result is 12.24 * 0.99, about 12.12.
        out[i] = v > 0.0f ? v * row.torque : v;
    }
}

// Builds one finished bike in three layers: a copy of the rig, then the row's own values, then the
// class values multiplied by the row's factors. What isn't assigned here is common to all models,
// so a property that should vary needs a field in bike_row or engine_class and an assignment in
// this function. Row 0 has all factors at 1.
constexpr bike_info make_bike(const bike_row& row)
{
    bike_info b = rig;
    const engine_class& e = *row.engine;
    b.name = row.name;
    b.class_name = row.class_name;
    // Only pointers are copied; they refer to string literals, which last for the whole program.
    for (int i = 0; i < bike_asset_count; i++)
        b.assets[i] = row.assets[i];
    b.frame_mass = row.frame_mass;
    b.front_sprocket = row.front_sprocket;
    b.rear_sprocket = row.rear_sprocket;
    b.rider_mass = row.rider_mass;
    b.downshift_rpm = row.downshift_rpm;
    b.upshift_rpm = row.upshift_rpm;
    b.max_rpm = row.max_rpm;
    // The same factor scales fork and swingarm, and their sizes and positions don't follow it. At
    // 1.01 the 450 fork goes from 0.703125 to about 0.710.
    b.fork_mass = e.fork_mass * row.mass;
    b.fork_spring_min = e.fork_spring_min * row.spring;
    b.fork_spring_max = e.fork_spring_max * row.spring;
    b.fork_hs_rebound_base = e.fork_hs_rebound_base * row.rebound;
    b.swingarm_mass = e.swingarm_mass * row.mass;
    b.shock_spring_min = e.shock_spring_min * row.spring;
    b.shock_spring_max = e.shock_spring_max * row.spring;
    b.shock_hs_rebound_base = e.shock_hs_rebound_base * row.rebound;
    b.primary_ratio = row.primary_ratio;
    // Copies the no-gear marker along with the ratios, so readers of gear_ratios must test for
    // values <= 0 before using one.
    for (int i = 0; i < 6; i++)
        b.gear_ratios[i] = row.gears[i];
    b.engine_inertia = e.engine_inertia * row.inertia;
    b.drive_stiffness = e.drive_stiffness;
    b.drive_damping = e.drive_damping;
    // The braking curve is taken at its class RPM even for a row whose full-throttle curve is
    // stretched.
    for (int i = 0; i < torque_curve_points; i++)
        b.closed_throttle_torque[i] = e.closed_torque[i];
    row_open_curve(b.open_throttle_torque, row);
    return b;
}

// Expands the index sequence 0, 1, 2 and so on into one make_bike call per row, which fills the
// array in row order; bikes[i] therefore always describes rows[i].
template <int... I> constexpr auto make_bikes(std::integer_sequence<int, I...>)
{
    return std::array<bike_info, sizeof...(I)>{make_bike(rows[I])...};
}

// constexpr makes the compiler build every bike, so nothing runs at startup and no initialization
// order matters. It also guards the row count: if rows held fewer entries than bike_info_count,
// the rest would have a null engine, and dereferencing that is an error in a constant expression.
constexpr std::array<bike_info, bike_info_count> bikes = make_bikes(std::make_integer_sequence<int, bike_info_count>{});

// Limits a slider to 0..1 for the setup functions: -0.2 becomes 0 and 1.3 becomes 1, so a shown
// value can't leave the model's range.
float clamp_unit(float s)
{
    return s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
}

} // namespace

// The extra last element is null, and the loops below stop there instead of counting. The list is
// written out by hand: a model added to rows needs a ROW entry as well, or the searches end before
// reaching it. The order matters too, since bike_info_choose takes the first partial match.
const bike_info* const bike_info_table[bike_info_count + 1] = {
#define ROW(i) &bikes[i]
    ROW(0), ROW(1), ROW(2), ROW(3), ROW(4), ROW(5), ROW(6), ROW(7), ROW(8), ROW(9),
    ROW(10), ROW(11), ROW(12), ROW(13), ROW(14), ROW(15), ROW(16), ROW(17), ROW(18), ROW(19),
    ROW(20), ROW(21), ROW(22), ROW(23), ROW(24), ROW(25), ROW(26), ROW(27), ROW(28), ROW(29),
    ROW(30), ROW(31), ROW(32), ROW(33), ROW(34), ROW(35), ROW(36), ROW(37), ROW(38), ROW(39),
    ROW(40), ROW(41), ROW(42), ROW(43), ROW(44), nullptr,
#undef ROW
};

// ---------------------------------------------------------------------------
// Lookup and the model choice
// ---------------------------------------------------------------------------

const bike_info* bike_info_lookup(const char* name)
{
    // strcmp must not be given a null pointer, so a null name is answered as not found.
    if (!name)
        return nullptr;
    for (int i = 0; bike_info_table[i]; i++)
        if (strcmp(bike_info_table[i]->name, name) == 0)
            return bike_info_table[i];
    // An unknown name gives null with no message and no substitute, so the caller has to test the
    // result.
    return nullptr;
}

// Never returns null: it tries an exact match, then a similar model, then the first row. Use it
// where a bike must exist, and bike_info_lookup where an unknown name has to be noticed.
const bike_info* bike_info_choose(const char* name)
{
    // A null name is replaced by a literal so that strcmp, strstr and the message below all
    // receive a valid string.
    const char* asked = name ? name : "";
    const bike_info* found = nullptr;
    // Runs on after a match, so the last of several equal names would win. The names in rows are
    // all different, which makes this the same answer as bike_info_lookup gives.
    for (int i = 0; bike_info_table[i]; i++)
        if (strcmp(bike_info_table[i]->name, asked) == 0)
            found = bike_info_table[i];
    if (found)
        return found;
    // An unknown model rides the nearest thing we have: a 125 for anything
    // that sounds like one, else a 250 four-stroke.
    const char* like = strstr(asked, "125") ? "125" : "250f";
    // Row 0 is the last resort, should no name contain the text searched for; it keeps found from
    // being null in the message and the return.
    found = bike_info_table[0];
    for (int i = 0; bike_info_table[i]; i++)
        if (strstr(bike_info_table[i]->name, like)) {
            // The first partial match in table order. A name containing "125" gets vr125. Others
            // get zk250f(2013) and not the row before it, because "vrf250(2013)" doesn't contain
            // the text "250f". Reordering or renaming rows can change both substitutes.
            found = bike_info_table[i];
            // Without the break the last match would be kept: 125qx or jy250f_se(2006).
            break;
        }
    // The precision of 20 caps how much of an overlong requested name reaches the console. The
    // names in the table are all shorter than that.
    console_printf("bike info for '%.20s' not found using '%.20s' instead", asked, found->name);
    return found;
}

// ---------------------------------------------------------------------------
// Setup sliders in the units the setup screens show
// ---------------------------------------------------------------------------

// One pound per foot in kilograms per millimetre (0.45359237 / 304.8).
constexpr double kg_per_mm_per_lb_per_ft = 0.0014881639448175144;
// The fork's range covers both legs; the screens show one leg.
constexpr double kg_per_mm_per_fork_leg = 0.0007440819724087572;
// Exact by the definition of the international foot; turns the preload and oil ranges, held in
// feet, into millimetres.
constexpr double mm_per_ft = 304.8;

// Slider s moves in a straight line from the softest to the stiffest spring. For row 0 at 0.5 the
// rate is 645.09 lb/ft for both legs, shown as 0.48 kg/mm for one. Like the functions after it,
// this one reads info unchecked, so a null result from bike_info_lookup must not be passed on.
float bike_info_fork_spring_rate(const bike_info* info, float s)
{
    s = clamp_unit(s);
    return float((info->fork_spring_min + s * (info->fork_spring_max - info->fork_spring_min)) *
        kg_per_mm_per_fork_leg);
}

// Halfway along the slider this gives about 12.7 mm.
float bike_info_fork_preload(const bike_info* info, float s)
{
    s = clamp_unit(s);
    return float((info->fork_preload_min + s * (info->fork_preload_max - info->fork_preload_min)) * mm_per_ft);
}

// The result falls as s rises: about 127 mm at 0, 101.6 at 0.5 and 76.2 at 1.
float bike_info_fork_oil_level(const bike_info* info, float s)
{
    s = clamp_unit(s);
    return float((info->fork_oil_min + s * (info->fork_oil_max - info->fork_oil_min)) * mm_per_ft);
}

// Uses the full pound-per-foot factor and not the halved fork one, since the range describes a
// single shock. Row 0 at 0.25 gives 3.7 + 0.25 * 4.0 = 4.7 kg/mm.
float bike_info_shock_spring_rate(const bike_info* info, float s)
{
    s = clamp_unit(s);
    return float((info->shock_spring_min + s * (info->shock_spring_max - info->shock_spring_min)) *
        kg_per_mm_per_lb_per_ft);
}

// The range ends at 0.33333 ft, about 101.6 mm, four times the fork's.
float bike_info_shock_preload(const bike_info* info, float s)
{
    s = clamp_unit(s);
    return float((info->shock_preload_min + s * (info->shock_preload_max - info->shock_preload_min)) * mm_per_ft);
}

// Sprockets have no slider range in the model; this is the row's stock tooth count, held as a
// float.
float bike_info_front_sprocket(const bike_info* info)
{
    return info->front_sprocket;
}

// Also the stock value from the row, for example 48 for row 0.
float bike_info_rear_sprocket(const bike_info* info)
{
    return info->rear_sprocket;
}
