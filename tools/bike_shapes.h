// The collision shapes every bike row shares: spheres laid over the shipped
// frame, fork, swingarm, wheel and rider models, each shape in its own
// body's frame. The bodies rest unturned at the rig's rest positions, so a
// point placed on a model (in bike coordinates, as the models are built) is
// taken into a body's frame by subtracting that body's rest position.
//
// What the spheres must do:
//  - at rest on flat ground none of them reaches the ground (only the wheels
//    carry the bike), and the lowest stay clear of it through a full lean
//    into a turn, so riding never scrapes a part;
//  - the rider's spheres stay clear of the frame's and the fork's at the rest
//    pose, so a rider put back on the bike after a crash sits down without a
//    push;
//  - together they fill what a person sees, so another bike, a hay bale or a
//    tree meets the bike where it is drawn.
#pragma once

#include "bike_models.h"
#include "shape_writer.h"

#include <cmath>
#include <string>
#include <vector>

namespace bikegen {

// The rider body's rest position and the points of its build that the
// simulation places the limbs from (rider frame; a copy of the rig's values).
constexpr vec3 rider_rest{0, 4.5, 4.12};
constexpr vec3 rider_head_point{0, 0.80838, -0.94337};
constexpr vec3 rider_shoulder{0.556, 0.58038, -0.65451};
constexpr vec3 rider_hip{0.269, -0.57089, 0.67061};
constexpr vec3 peg_point{0.6, -0.557, 0.584}; // frame frame
constexpr double thigh_length = 1.328, lower_leg_length = 1.701;

// How each kind of part meets the world. Metal and plastic slide on dirt;
// rubber grips; a body is soft. Against the ground the game takes only the
// friction from here (its own spring holds the part up); against another
// solid the softer of the two springs wins.
struct surface_kind {
    double friction, stiffness, damping;
};
constexpr surface_kind metal{0.5, 12000, 600};
constexpr surface_kind plastic{0.45, 8000, 500};
constexpr surface_kind rubber{0.9, 8000, 400};
constexpr surface_kind body{0.7, 3000, 300};

struct shape_builder {
    vec3 origin; // the body's rest position in bike coordinates
    std::vector<shapegen::sphere> spheres;

    // A sphere at a point given in bike coordinates.
    void at(vec3 p, double radius, const surface_kind& k)
    {
        vec3 q = p - origin;
        spheres.push_back({q.x, q.y, q.z, radius, k.friction, k.stiffness, k.damping});
    }

    // The same on both sides of the bike's middle plane.
    void pair(vec3 p, double radius, const surface_kind& k)
    {
        at({-p.x, p.y, p.z}, radius, k);
        at({p.x, p.y, p.z}, radius, k);
    }

    // `count` spheres spread evenly from a to b, ends included.
    void row(vec3 a, vec3 b, int count, double radius, const surface_kind& k)
    {
        for (int i = 0; i < count; i++)
            at(lerp(a, b, count > 1 ? double(i) / (count - 1) : 0.5), radius, k);
    }
};

// Engine, tank, shrouds, seat, side covers, rear fender, silencer and head
// tube, over the frame model.
inline std::vector<shapegen::sphere> frame_spheres()
{
    shape_builder s{frame_pos, {}};
    // Crankcase and cylinder: the engine hangs low in the cradle, its
    // underside a foot above the ground at rest (the skid plate under it is
    // thin and gives way).
    s.at({0, 1.3, 3.2}, 0.3, metal);
    s.at({0, 1.3, 3.68}, 0.3, metal);
    s.at({0, 1.9, 3.0}, 0.26, metal);
    s.at({0, 2.3, 2.86}, 0.24, metal);
    // Head tube, between the fork clamps.
    s.at({0, 2.56, 2.0}, 0.16, metal);
    // Tank, and the radiator shrouds either side of it.
    s.at({0, 2.84, 2.85}, 0.3, plastic);
    s.at({0, 2.84, 3.35}, 0.3, plastic);
    s.pair({0.3, 2.3, 2.55}, 0.22, plastic);
    s.pair({0.32, 2.66, 2.7}, 0.2, plastic);
    // Seat, rising a little toward the tail.
    for (double z : {3.85, 4.4, 4.95, 5.5})
        s.at({0, 3.16 + 0.07 * (z - 4.72), z}, 0.22, plastic);
    // Side covers under the seat, and the rear fender out to its tail.
    s.pair({0.24, 2.66, 5.15}, 0.22, plastic);
    s.at({0, 3.13, 6.2}, 0.2, plastic);
    s.at({0, 3.26, 6.85}, 0.18, plastic);
    // Exhaust: the header by the engine and the silencer up to the tail.
    s.at({0.36, 1.62, 3.1}, 0.12, metal);
    s.row({0.36, 2.38, 4.8}, {0.38, 2.8, 6.05}, 3, 0.18, metal);
    // No foot pegs: they fold up when they meet the ground, so a deep lean
    // never drags the bike on them.
    return s.spheres;
}

// Clamps, stanchions, handlebar with its grips, and the front fender, over
// the upper fork model (it turns with the bars).
inline std::vector<shapegen::sphere> fork_upper_spheres()
{
    shape_builder s{steer_top, {}};
    vec3 a = steer_axis(), f = steer_forward(), d = a * -1.0;
    // The two clamps round the steering stem.
    s.at(steer_top + f * 0.06, 0.16, metal);
    s.at(steer_top + d * 0.55 + f * 0.06, 0.16, metal);
    // Stanchions down to where the lower legs take over.
    for (double sx : {-1.0, 1.0}) {
        vec3 top = steer_top + vec3{sx * fork_half_width, 0, 0} + f * 0.1;
        s.row(top, top + d * 1.3, 3, 0.12, metal);
    }
    // Handlebar: along each half from the bend to the grip at its end,
    // where the rider's hands are.
    for (double sx : {-1.0, 1.0}) {
        s.at(steer_top + vec3{sx * 0.55, 0.78, 0.47}, 0.1, metal);
        s.at(steer_top + vec3{sx * 0.86, 1.1, 0.7}, 0.1, metal);
        s.at(steer_top + vec3{sx * 1.12, 1.145, 0.76}, 0.12, rubber);
    }
    s.at(steer_top + vec3{0, 0.62, 0.36}, 0.12, body); // the bar pad
    // Front fender, high over the tyre.
    vec3 centre{0, 1.42, 1.22};
    for (double degrees : {-20.0, 10.0, 35.0, 55.0}) {
        double t = degrees * M_PI / 180;
        s.at(centre + vec3{0, std::cos(t) * 1.13, -std::sin(t) * 1.13}, 0.18, plastic);
    }
    return s.spheres;
}

// The two lower legs from their seals to the axle lugs.
inline std::vector<shapegen::sphere> fork_lower_spheres()
{
    shape_builder s{steer_bottom, {}};
    vec3 a = steer_axis(), f = steer_forward(), d = a * -1.0;
    for (double sx : {-1.0, 1.0}) {
        vec3 x{sx * fork_half_width, 0, 0};
        vec3 top = steer_bottom + x + f * 0.1 + a * 0.3, bottom = steer_bottom + x + f * 0.1 + d * 0.72;
        s.row(top, bottom, 3, 0.14, metal);
        s.at({x.x, front_axle.y + 0.03, (bottom.z + front_axle.z) * 0.5}, 0.11, metal);
    }
    return s.spheres;
}

// Both arms from the pivot to the axle, and the linkage under the pivot.
inline std::vector<shapegen::sphere> swingarm_spheres()
{
    shape_builder s{swingarm_pos, {}};
    for (double sx : {-1.0, 1.0}) {
        vec3 x{sx * swingarm_half_width, 0, 0};
        s.row(lerp(swingarm_pivot, rear_axle, 0.15) + x, rear_axle + x, 4, 0.12, metal);
    }
    s.at(swingarm_pivot, 0.12, metal);
    s.at({0, 1.22, 4.45}, 0.12, metal);
    return s.spheres;
}

// A ring of tyre spheres round the axle, in the wheel's plane (its frame's
// y-z plane), and the hub.
inline std::vector<shapegen::sphere> wheel_spheres(double major, double minor, int count)
{
    std::vector<shapegen::sphere> out;
    // The spheres sit a little inside the tyre's centre line, so their outer
    // edge meets the tread and their sides stay within the tyre's width.
    double radius = minor * 0.85, centre = major + minor - radius;
    // Rounded to a millionth, so the points on the axes come out as clean
    // zeros rather than a sign in front of one.
    auto clean = [](double v) { return std::round(v * 1e6) / 1e6 + 0.0; };
    for (int i = 0; i < count; i++) {
        double t = 2 * M_PI * i / count;
        out.push_back({0, clean(std::sin(t) * centre), clean(std::cos(t) * centre), radius, rubber.friction,
            rubber.stiffness, rubber.damping});
    }
    out.push_back({0, 0, 0, 0.22, metal.friction, metal.stiffness, metal.damping});
    return out;
}

// The knee of a leg from hip to foot, bent toward `toward`: the two-bone
// reach of the rider's thigh and lower leg.
inline vec3 knee_between(vec3 hip, vec3 foot, vec3 toward)
{
    vec3 u = foot - hip;
    double reach = length(u);
    u = normalize(u);
    vec3 side = toward - hip;
    vec3 v = normalize(side - u * dot(side, u));
    double c = (thigh_length * thigh_length + reach * reach - lower_leg_length * lower_leg_length) /
               (2 * thigh_length * reach);
    c = c < -1 ? -1 : (c > 1 ? 1 : c);
    double s = std::sqrt(1 - c * c);
    return hip + (u * c + v * s) * thigh_length;
}

// Pelvis, torso, shoulders and helmet along the rider's leaning back, and
// the thighs toward the knees as the rider sits at rest with the feet on
// the pegs. The rider frame's axes at rest are the bike's.
inline std::vector<shapegen::sphere> rider_spheres()
{
    shape_builder s{rider_rest, {}};
    auto in_bike = [](vec3 p) { return rider_rest + p; };
    vec3 hip_centre = in_bike({0, rider_hip.y, rider_hip.z});
    vec3 shoulder_centre = in_bike({0, rider_shoulder.y, rider_shoulder.z});
    vec3 spine = normalize(shoulder_centre - hip_centre);
    vec3 back = cross(vec3{1, 0, 0}, spine); // the side the back plate is on

    // The torso model runs 1.9 ft up the spine from the hips, 0.68 ft deep.
    s.at(hip_centre + back * 0.06, 0.36, body);
    for (double along : {0.45, 0.9, 1.35})
        s.at(hip_centre + spine * along + back * 0.02, 0.36, body);
    s.pair(in_bike(rider_shoulder) + back * 0.04, 0.2, body);
    s.at(in_bike(rider_head_point) + vec3{0, 0.04, 0}, 0.46, body);

    for (double sx : {-1.0, 1.0}) {
        vec3 hip = in_bike({sx * rider_hip.x, rider_hip.y, rider_hip.z});
        vec3 foot = frame_pos + vec3{sx * peg_point.x, peg_point.y, peg_point.z};
        vec3 knee = knee_between(hip, foot, hip + vec3{sx * 0.5, 0, -2});
        s.at(lerp(hip, knee, 0.45), 0.24, body);
        s.at(lerp(hip, knee, 0.9), 0.19, body);
    }
    return s.spheres;
}

// Every shared shape file, named as the bike rows and the start gate name
// them (without the '@').
inline std::vector<named_file> all_shapes()
{
    std::vector<named_file> out;
    auto add_shape = [&](const char* name, const std::vector<shapegen::sphere>& spheres) {
        std::string text = shapegen::shape_text(spheres);
        out.push_back({name, bytes(text.begin(), text.end())});
    };
    add_shape("generic_frame.shp", frame_spheres());
    add_shape("generic_fork_upper.shp", fork_upper_spheres());
    add_shape("generic_fork_lower.shp", fork_lower_spheres());
    add_shape("generic_swingarm.shp", swingarm_spheres());
    add_shape("front_wheel.shp", wheel_spheres(front_major, front_minor, 16));
    add_shape("rear_wheel.shp", wheel_spheres(rear_major, rear_minor, 16));
    add_shape("generic_rider.shp", rider_spheres());
    add_shape("startgate.shp", shapegen::start_gate_piece());
    return out;
}

} // namespace bikegen
