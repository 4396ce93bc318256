// Bike simulation: the bike record and everything that steps it.
#pragma once

#include "platform/platform.h"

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
// gives an upright object that ignores the slope, as does a missing terrain.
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

// Frees every cached shape and empties the cache. Only for programs that
// load many unrelated shape sets in one run (the fuzzing harnesses): no
// instance of a cached shape may be alive.
void collision_shape_cache_free();

const char* collision_shape_name(const collision_shape* shape);
float collision_shape_radius(const collision_shape* shape);

// Sphere i's stored centre and radius: 1, or 0 with nothing written when i
// is out of range.
int collision_shape_sphere(const collision_shape* shape, int i, float centre[3], float* radius);
