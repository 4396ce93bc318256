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

// A start gate piece in its statue's frame: the striped lip, 3.2 feet wide
// and 0.75 deep, lying flat toward the riders from its hinge; two rows of
// four small spheres along it, low enough to roll over when it is down.
inline std::vector<sphere> start_gate_piece()
{
    std::vector<sphere> gate;
    for (double x : {-1.2, -0.4, 0.4, 1.2})
        for (double z : {0.3, 0.62})
            gate.push_back({x, 0.1, z, 0.1, 0.5, 30000, 1500});
    return gate;
}

} // namespace shapegen
