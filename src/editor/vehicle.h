// The terrain-shaping vehicle: a skid-steered eight-wheeled body on the
// physics world with a blade in front that cuts, pushes, fills or smooths
// the height field as it drives, repainting worked ground with tile 0.
#pragma once

#include <ode/ode.h>

struct terrain;

struct vehicle {
    dBodyID bodies[9];  // 0..7 the wheels (2k left, 2k+1 right of axle k), 8 the chassis
    dJointID hinges[8]; // hinge i: chassis to wheel i
    float steer_difference;
    float blade_level;  // the blade's slope
    float blade_target; // the level the blade follows
    float blade_rate;   // direct change of the level per second
    int blade_mode;     // 0 cut and push, 2 fill, 3 smooth, else cut
};

constexpr float vehicle_width = 10;
constexpr float vehicle_length = 10;
constexpr float chassis_height = 2;
constexpr float blade_width = 12;
constexpr float blade_reach = 7;

// A new vehicle in ode_world at its start pose; null when it cannot be made.
vehicle* dozer_create();
void dozer_destroy(vehicle* v);
// The start pose at the world origin and the blade's settings.
void dozer_reset(vehicle* v);
// Shifts every body by (dx, dy, dz).
void dozer_move(vehicle* v, float dx, float dy, float dz);
// Sets the wheel motors: speed - steer on the left wheels, + steer on the right.
void dozer_drive(vehicle* v, float speed);
void dozer_set_steer(vehicle* v, float steer);
void dozer_set_input_a(vehicle* v, float target);
void dozer_set_input_b(vehicle* v, float rate);
void dozer_set_blade_mode(vehicle* v, int mode);
dBodyID dozer_chassis_body(vehicle* v);
// One tick of the blade level.
void dozer_update_blade(vehicle* v);
// One tick of the wheels' ground contacts and the blade's work on t.
void dozer_blade_terrain(vehicle* v, terrain* t);

// Carries a of dirt from cell (i, j) away along the signs of d, leaving at
// most half a grid step of rise per cell.
void dozer_push_dirt(terrain* t, int i, int j, const float d[3], float a, int skip_first);
// Paints tile-map cell (ti, tj) with tile and blends its neighbours' corners.
void dozer_tilemap_paint(terrain* t, int ti, int tj, int tile);
void dozer_tilemap_set_edge(terrain* t, int ti, int tj, int tile, int mask);
