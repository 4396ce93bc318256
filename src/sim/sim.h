// Bike simulation: the bike record and everything that steps it.
#pragma once

#include "platform/platform.h"

#include <ode/ode.h>

// Seconds per simulation tick.
constexpr double tick_length = 1.0 / 128.0;

// Rider slots of a race; slot 160 means none.
constexpr int rider_slot_count = 160;

// The per-rider record of one bike and its rider. Only the race-progress
// fields exist so far; the rest of the record arrives with the dynamics.
struct bike {
    int gates_passed;       // gate positions of the race's sequence passed so far
    grow_array gate_times;  // int per position: race_clock tick it was passed, -1 if not
};

// The tick stored for a gate position, or -1 when it has none.
int bike_gate_time(const bike* b, int position);

// ---------------------------------------------------------------------------
// Terrain height and orientation queries, collision shapes
// ---------------------------------------------------------------------------

struct terrain;

// The ground height in feet under world (x, z). Each grid cell is split into
// two triangles, the diagonal alternating like a chequerboard: a cell with
// i + j even is split from (i, j) to (i + 1, j + 1), an odd one from
// (i + 1, j) to (i, j + 1); the contact tests build the same triangles.
// Outside the grid the surface continues level from the border heights.
float terrain_height_at(const terrain* t, float x, float z);

// The orientation (3 x 3, row-major, columns = the object's local axes in
// world terms) of an object standing on the loaded terrain at (x, z), turned
// by yaw about the vertical. yaw >= 3.25 gives the identity; yaw <= -2 pi
// gives an upright object that ignores the slope.
void terrain_orientation(float out[9], float x, float z, float yaw);

// One sphere of a collision shape. In a cached shape the centre is in the
// body's local frame; in an instance it is scratch space that each contact
// test overwrites with the world position.
struct collision_sphere {
    float centre[3];  // feet
    float radius;     // feet
    float friction;   // Coulomb coefficient of this sphere's contacts
    float stiffness;  // force per foot of the contact's softness
    float damping;    // force per foot per second
};

// A set of spheres fixed in one body's frame, read from a .shp file. One
// allocation holds the record, then the spheres, then the name text.
struct collision_shape {
    const char* name;              // the file name as requested, in the same allocation
    int32_t sphere_count;
    collision_sphere* spheres;     // right behind the record
    const collision_shape* source; // null in a cached shape; the cached shape in an instance
    float bounding_radius;         // max over spheres of |centre| + radius; 0 without spheres
};

// A user's private copy of a cached shape (same layout and size); its owner
// frees it with one free().
using shape_instance = collision_shape;

struct stream;

// Reads a shape from an open .shp stream (sphere count, then seven numbers a
// sphere) into a new uncached allocation named name; null when the text is
// malformed, the count is negative or too large, or a sphere is cut short.
// The stream stays open. The caller frees the result.
collision_shape* collision_shape_read(stream* s, const char* name);

// The cached shape of that exact (case-sensitive) name, reading the file on
// first use; null when the file is missing or malformed. Never freed.
const collision_shape* collision_shape_load(const char* name);

// A new private copy of the named shape, or null. The caller frees it.
shape_instance* collision_shape_instance(const char* name);

const char* collision_shape_name(const collision_shape* shape);
float collision_shape_radius(const collision_shape* shape);

// Sphere i's stored centre and radius: 1, or 0 with nothing written when i
// is out of range.
int collision_shape_sphere(const collision_shape* shape, int i, float centre[3], float* radius);

// ---------------------------------------------------------------------------
// Contacts: wheels, collision spheres, the height field and ODE contact joints
// ---------------------------------------------------------------------------

// One wheel of a bike as the contact tests see it: a torus around the body's
// centre (a circle of major_radius perpendicular to the axle, swept by a tube
// of minor_radius), and the last ground contact found for it.
struct wheel_contact {
    dBodyID body;         // the wheel body; its position is the wheel centre
    float axle[3];        // axle direction in the body's own frame
    float major_radius;   // ft, centre to the middle of the tyre's cross-section
    float minor_radius;   // ft, the tyre's cross-section; outer radius = major + minor
    float point[3];       // world position of the deepest tyre point in the ground
    float velocity[3];    // ft/s, the wheel body's own point velocity at point (its slip)
    float normal[3];      // unit, out of the ground, never downward
    float depth;          // ft; > 0 while the wheel touches, 0 after a test found nothing
    dJointFeedback feedback; // what the last step's ground contact did to the wheel body
};

// A contact found between a wheel or sphere and another sphere: the same
// fields as a wheel_contact's from point to feedback.
struct contact_geometry {
    float point[3];
    float velocity[3]; // of the first body at point
    float normal[3];   // unit, from the first sphere toward the second
    float depth;
    dJointFeedback feedback; // all zero: these contacts record no forces
};

// How a sphere-pair test hands its contacts on.
enum contact_mode : int {
    contact_detect = -1, // report the overlap only
    contact_joint = 0,   // one ODE contact joint per overlapping sphere pair
    contact_penalty = 1, // equal and opposite spring forces (any value other than -1 and 0)
};

// What one contact joint asks of the physics: ODE's surface mode bits and
// parameters and the contact itself. Members the mode does not use are 0.
struct contact_request {
    int mode;        // dContact* bits
    dReal mu, mu2;
    dReal soft_erp, soft_cfm;
    dReal fdir1[3];  // with dContactFDir1
    dReal position[3];
    dReal normal[3]; // handed on as given: ODE does not normalise it
    dReal depth;
};

// The one place where contact joints are made: fills a dContact from the
// request, creates the joint in contact_group, attaches body1 then body2
// (null = the static world) and points its feedback at feedback when given.
dJointID contact_joint_create(const contact_request* r, dBodyID body1, dBodyID body2,
    dJointFeedback* feedback);

// ERP and CFM of a soft contact that acts as a spring of stiffness kp and
// damping kd over one tick: cfm = 1 / (h kp + kd), erp = h kp cfm.
void contact_softness(float kp, float kd, float* erp, float* cfm);

// When set, called with every contact joint just made (for tests: ODE cannot
// read a contact's parameters back).
extern void (*contact_joint_hook)(const dContact* contact, dBodyID body1, dBodyID body2,
    const dJointFeedback* feedback);

// Height-field tests. Each returns 1 with the contact (point, unit normal out
// of the ground, depth > 0), or 0 leaving the outputs untouched.
// First penetrating triangle, searching from the cells under the centre out.
int collide_wheel_terrain(const terrain* t, const wheel_contact* w, float point[3], float normal[3],
    float* depth);
// Deepest contact over every cell under the wheel, edges and corners included.
int collide_wheel_terrain_deepest(const terrain* t, const wheel_contact* w, float point[3],
    float normal[3], float* depth);
// Deepest contact of a sphere.
int collide_sphere_terrain(const terrain* t, const float centre[3], float radius, float point[3],
    float normal[3], float* depth);

// The wheel's ground contact for this tick: records the contact in w, makes
// one contact joint with the tile's friction (times friction_scale) and a
// softness that grows with depth, and applies the tile's rolling resistance.
// With no contact w->depth becomes 0. 1 when the wheel touches.
int wheel_terrain_contact(const terrain* t, wheel_contact* w, float friction_scale);

// A sphere's ground contact: one joint between body and the world (none
// when body is null). 1 on a hit.
int sphere_terrain_contact(const terrain* t, const float centre[3], float radius, float friction,
    dBodyID body);
// The same with the first friction direction across direction (normal x
// direction) and its own second coefficient.
int sphere_terrain_contact_friction(const terrain* t, const float centre[3], float radius,
    float friction, float friction2, const float direction[3], dBodyID body);

// Sphere against sphere: 1 when they overlap (spheres that only touch do
// not). Null bodies are the static world; with both null the overlap is
// only reported. Otherwise out, when given, receives the contact.
int collide_spheres(const collision_sphere* a, dBodyID body_a, const collision_sphere* b,
    dBodyID body_b, int mode, contact_geometry* out);

// Shape against shape, every overlapping sphere pair on its own. Positions
// and row-major rotations (world = R local + position) place the instances;
// their sphere centres are rewritten with world positions.
int collide_shapes(shape_instance* a, dBodyID body_a, const float position_a[3],
    const float rotation_a[9], shape_instance* b, dBodyID body_b, const float position_b[3],
    const float rotation_b[9], int mode);

// Shape against a wheel's tyre. A wheel that found no ground this tick takes
// the deepest of these contacts as its own.
int collide_shape_wheel(shape_instance* s, dBodyID body, const float position[3],
    const float rotation[9], wheel_contact* w, int mode);

// Shape against the height field; joints only when body is given.
int collide_shape_terrain(shape_instance* s, dBodyID body, const float position[3],
    const float rotation[9], const terrain* t);
