// Collision shapes for the data generators: sets of spheres written as the
// game's .shp text (a sphere count, then per sphere its centre x, y, z,
// radius, friction, stiffness and damping), every number at a fixed
// precision so the same program writes the same bytes on every run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace shapegen {

struct sphere {
    double x, y, z;   // centre in the body's own frame, feet
    double radius;    // feet
    double friction;  // Coulomb coefficient against whatever it touches
    double stiffness; // contact spring, pounds-force per foot
    double damping;   // contact damper, pounds-force per foot per second
};

inline std::string shape_text(const std::vector<sphere>& spheres)
{
    std::string out = std::to_string(spheres.size()) + "\n";
    char line[160];
    for (const sphere& s : spheres) {
        snprintf(line, sizeof line, "%.2f %.2f %.2f %.2f %.2f %.0f %.0f\n", s.x, s.y, s.z, s.radius, s.friction,
            s.stiffness, s.damping);
        out += line;
    }
    return out;
}

// A start gate piece in its statue's frame: a panel 3.2 feet wide leaning
// over its hinge, two rows of three spheres up its face.
inline std::vector<sphere> start_gate_piece()
{
    std::vector<sphere> gate;
    for (double x : {-1.1, 0.0, 1.1})
        for (double u : {0.5, 1.3})
            gate.push_back({x, 0.08 + 0.8315 * u, 0.5556 * u, 0.55, 0.5, 30000, 1500});
    return gate;
}

} // namespace shapegen
