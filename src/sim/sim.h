// Bike simulation: the bike record and everything that steps it.
#pragma once

#include "files/files.h"
#include "platform/platform.h"

#include <ode/ode.h>

#include <cstdint>

// Rider slots of a race; slot 160 means none.
constexpr int rider_slot_count = 160;

// The world the bikes are stepped in, the race's ticks and the slots' bikes.
extern dWorldID ode_world;          // the one physics world, gravity (0, -32, 0)
extern dJointGroupID contact_group; // every contact and one-step joint; emptied after each step
extern int race_clock;              // ticks of the race; the time base of gate times
extern int race_start_tick;         // tick of the start-gate drop
extern int race_final_laps;         // the lap count in force

// Race ticks run on a 32-bit clock: a server's clock may stand anywhere on it
// and wrap past 0xFFFFFFFF, so an int tick holds the clock's 32 bits and two
// ticks are compared by their difference. a - b in ticks, negative when a is
// before b; exact for ticks less than 2^31 apart, so it is the plain
// difference for every race whose clock starts at 0.
inline int tick_difference(int a, int b)
{
    return int(int32_t(uint32_t(a) - uint32_t(b)));
}
// The tick after t on the 32-bit clock.
inline int tick_after(int t)
{
    return int(uint32_t(t) + 1u);
}

struct bike;
extern bike* slot_bike[rider_slot_count]; // null for an empty slot

// One recorded point of an auto pilot line, as the bike records and follows it.
struct line_point {
    float x, y, z;  // the frame body's position, feet
    float speed;    // ft/s; negated while neither wheel touches the ground
    float roll;     // the frame body's roll angle, radians
};

// ---------------------------------------------------------------------------
// Bike models: the compiled-in table of bike descriptions
// ---------------------------------------------------------------------------

// One wheel of a model: where it sits at rest and how its mass is spread.
struct wheel_info {
    float axle_position[3]; // rest position of the wheel body, anchor of its axle hinge
    float major_radius;     // wheel centre to the middle of the tyre's cross-section
    float minor_radius;     // radius of the tyre's cross-section
    float rim_mass;         // tyre and rim, spread over 16 point spheres on the tyre circle
    float hub_radius;       // the hub, a solid sphere at the centre
    float hub_mass;
};

constexpr int torque_curve_points = 50; // one point per 500 RPM from 0 to 24500
constexpr int bike_asset_count = 23;

// Indexes into bike_info::assets.
enum bike_asset {
    asset_frame_model,
    asset_frame_shape,
    asset_bike_skin,
    asset_fork_upper_model,
    asset_fork_upper_shape,
    asset_fork_lower_model,
    asset_fork_lower_shape,
    asset_swingarm_model,
    asset_swingarm_shape,
    asset_front_wheel_model,
    asset_front_wheel_shape,
    asset_rear_wheel_model,
    asset_rear_wheel_shape,
    asset_wheels_skin,
    asset_head_model,
    asset_head_skin,
    asset_rider_body_model,
    asset_rider_body_fp_model,
    asset_rider_shape,
    asset_rider_skin,
    asset_side_plates_model,
    asset_front_plate_model,
    asset_rider_plate_model,
};

// A bike model. Lengths in feet, masses in slugs, torques in pound-feet; rest
// positions in the bike's frame at creation (y up, the bike pointing toward
// -z, +x to the rider's right, the ground at y = 0).
struct bike_info {
    const char* name;       // unique in the table, e.g. "vrf450(2013)"
    const char* class_name; // "450f", "250f", "250", "125" or "50"
    wheel_info front_wheel_info;
    wheel_info rear_wheel_info;
    float frame_rest_pos[3];
    float frame_mass;       // without the rider's share
    float frame_size[3];    // sides of the frame's mass box; x is also the swingarm's width
    float steer_top_pos[3]; // rest of fork_upper, anchor of the steering hinge
    float swingarm_position[3];
    float swingarm_pivot[3];
    float steer_bottom_pos[3]; // rest of fork_lower (fully extended); top - bottom is the fork axis
    float fork_width;
    float fork_length;      // tube length x 3/2
    float fork_mass;        // both tubes together
    float fork_spring_min, fork_spring_max;   // lb/ft, both legs together
    float fork_preload_min, fork_preload_max;
    float fork_oil_min, fork_oil_max;         // lowest setting to highest
    float fork_hs_compression_base;
    float fork_ls_compression_base;
    float fork_hs_rebound_base;
    float fork_ls_rebound_base;
    float fork_travel;
    float swingarm_mass;    // each of the two side boxes
    float shock_spring_min, shock_spring_max; // lb/ft
    float shock_preload_min, shock_preload_max;
    float shock_hs_compression_base;
    float shock_ls_compression_base;
    float shock_hs_rebound_base;
    float shock_ls_rebound_base;
    float linkage_knee_value;
    float linkage_end_value;
    float swingarm_travel;  // rad; the hinge's lower stop is -swingarm_travel
    float linkage_knee;     // fraction of the swingarm travel
    float linkage_start_slope;
    float linkage_knee_slope;
    float linkage_end_slope;
    float primary_ratio;    // crank to gearbox
    float front_sprocket;   // stock teeth
    float rear_sprocket;
    float gear_ratios[6];   // gears 1 to 6; <= 0 means the gear does not exist
    float engine_inertia;   // slug ft^2
    float drive_stiffness;  // torsional stiffness of the engine-to-wheel coupling
    float drive_damping;
    float closed_throttle_torque[torque_curve_points]; // at 0, 500, ... 24500 RPM
    float open_throttle_torque[torque_curve_points];
    float downshift_rpm;
    float upshift_rpm;
    float max_rpm;
    float line_direction[3]; // the rider body's line in the older snapshot layout
    float rider_rest_pos[3]; // the seat point; the rider mount's anchor height
    float line_range[2];
    float rider_mass;        // shared between the frame and rider bodies
    const char* assets[bike_asset_count];
    float head_point[3];         // rider body frame
    float shoulder_points[2][3]; // rider body frame, left then right
    float hip_points[2][3];      // rider body frame
    float grip_points[2][3];     // fork_upper frame
    float peg_points[2][3];      // frame body frame
    float arm_lengths[2];        // upper arm, forearm
    float leg_lengths[2];        // thigh, shin
    const float* bind_pose;      // 32 floats shared by every row
};

constexpr int bike_info_count = 45;

// The models in menu order, then a null pointer.
extern const bike_info* const bike_info_table[bike_info_count + 1];

// The row named exactly so (byte comparison), or null.
const bike_info* bike_info_lookup(const char* name);

// The row bike creation uses for a requested name: the last exact match, else
// the first "125" row for a name containing "125", else the first "250f" row,
// else row 0. A fallback is reported on the console.
const bike_info* bike_info_choose(const char* name);

// Setup sliders in the units the setup screens show; s is clamped into 0..1.
float bike_info_fork_spring_rate(const bike_info* info, float s);  // kg/mm per fork leg
float bike_info_fork_preload(const bike_info* info, float s);      // mm
float bike_info_fork_oil_level(const bike_info* info, float s);    // mm
float bike_info_shock_spring_rate(const bike_info* info, float s); // kg/mm
float bike_info_shock_preload(const bike_info* info, float s);     // mm
float bike_info_front_sprocket(const bike_info* info);
float bike_info_rear_sprocket(const bike_info* info);

// ---------------------------------------------------------------------------
// Collision shapes
// ---------------------------------------------------------------------------

struct terrain;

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
    // An instance's spheres were last put in the world at this pose
    // (position, then the row-major rotation) when world_posed is 1: a test
    // at the very same pose finds them there already.
    int32_t world_posed;
    float world_pose[12];
    // The box, in the body's frame, that holds every sphere whole (box_known
    // is 1 once collision_shape_find_box has set it): a cheaper and tighter
    // first test than the bounding radius for a long, thin part.
    int32_t box_known;
    float box_low[3], box_high[3];
};

// A user's private copy of a cached shape (same layout and size); its owner
// frees it with one free().
using shape_instance = collision_shape;

struct stream;

// Sets the shape's box from its spheres (as they stand: local centres for a
// shape just read). The reader calls it; so may a caller that builds a shape
// by hand.
void collision_shape_find_box(collision_shape* shape);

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

// Grows contact_group's memory to hold `joints` contact joints, then empties
// it: ODE keeps the memory of an emptied group, so the race ticks that
// follow make their contacts without asking the heap. Called between ticks.
void contact_group_reserve(int joints);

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

// ---------------------------------------------------------------------------
// The bike record
// ---------------------------------------------------------------------------

struct model;
using texture_id = uint32_t;

constexpr int rut_ring_size = 1024;

// A point where a wheel pushed into the ground, waiting to be dug.
struct rut_point {
    float x, z;             // world position of the contact
    float force_x, force_z; // the ground's push on the wheel, times the speed factor
};

// Option bits of bike::options.
constexpr int option_steering = 1 << 0;
constexpr int option_stop_wheelies_rising = 1 << 1; // cut the engine in a rising wheelie
constexpr int option_stop_wheelies_front = 1 << 2;  // no front brake on the front wheel alone
constexpr int option_front_antilock = 1 << 3;
constexpr int option_rear_antilock = 1 << 4;
constexpr int option_automatic_shifting = 1 << 5;
constexpr int option_dab_when_stopped = 1 << 6;
constexpr int option_realign_after_fall = 1 << 7;
constexpr int default_options = 141;
constexpr int option2_arcade_physics = 1 << 0;

// One bike and its rider. Lengths in feet, masses in slugs, time in seconds
// or ticks, angles in radians, forces in pounds; in the bike's frame y is up,
// the bike points toward -z and +x (the rider's right) is every axle.
struct bike {
    // The model's description, copied at creation; its strings and tables
    // point into the compiled-in table.
    bike_info info;

    // Bodies, each starting at its rest position with no rotation.
    dBodyID frame;       // frame, engine and tank: the bike's position for everyone else
    dBodyID front_wheel;
    dBodyID rear_wheel;
    dBodyID fork_upper;  // triple clamps, bars and upper fork tubes: the steered part
    dBodyID fork_lower;  // lower legs carrying the front axle, sliding on the fork axis
    dBodyID swingarm;
    dBodyID rider;       // the rider's upper body

    // Joints.
    dJointID front_axle;     // hinge fork_lower - front_wheel
    dJointID rear_axle;      // hinge swingarm - rear_wheel; the drivetrain's reference
    dJointID steering;       // hinge fork_upper - frame, +-pi/4
    dJointID fork_slider;    // slider fork_upper - fork_lower
    dJointID swingarm_pivot; // hinge swingarm - frame
    dJointID rider_mount;    // hinge-2 rider - frame; let go during a crash
    dJointFeedback joint_feedback[6]; // one per joint in the order above

    wheel_contact front_contact;
    wheel_contact rear_contact;

    // Control inputs.
    float throttle;    // 0..1, 0 while crashed
    float clutch;      // 0..1, 1 engaged
    float front_brake; // 0..1
    float rear_brake;  // 0..1
    float steer;       // -1..1
    float sit_dab;     // 0..1, 0 while crashed
    float dab;         // 0..1: how far the rider's foot is down
    float back_up;     // 0..1, 0 while crashed
    float lean;        // -1..1, 0 while crashed
    int gear;          // 0..5, never a gear without a ratio
    int shift_input;   // -1, 0, 1: the last shift request seen

    // Drivetrain.
    float drive_angle;    // rad, the drive side the rear-axle angle is compared with
    float engine_speed;   // rad/s of the crankshaft
    float engine_inertia; // slug ft^2, the model's
    float final_drive;    // rear teeth / countershaft teeth

    // Suspension and rider setup.
    float fork_hs_compression;
    float fork_ls_compression;
    float fork_hs_rebound;
    float fork_ls_rebound;
    float fork_spring_rate; // lb/ft, both legs
    float fork_preload;     // ft
    float fork_oil_level;   // ft
    float shock_hs_compression;
    float shock_ls_compression;
    float shock_hs_rebound;
    float shock_ls_rebound;
    float shock_spring_rate; // lb/ft
    float shock_preload;     // ft
    float rider_vertical_spring;  // 0..1
    float rider_vertical_damping; // 0..1
    float rider_forward_spring;   // 0..1
    float rider_forward_damping;  // 0..1

    // Race progress.
    int gates_passed;      // gate positions of the race's sequence passed so far
    grow_array gate_times; // int per position: race_clock tick it was passed, -1 if not

    // The auto pilot's working state.
    grow_array recorder_even; // line_point: recording of even segments
    grow_array recorder_odd;  // line_point: recording of odd segments
    int recording_cancel;     // cancel bits of the two recorders
    grow_array current_line;  // line_point: the line being followed
    int line_segment;         // the segment (any lap) the next line is picked for
    int line_target;          // index of the target point in current_line
    int line_timer;           // race_clock tick the target last advanced
    int line_mode;            // recovery count: 0 normal riding, > 0 recovering
    int personality;          // auto pilot personality row 1..4, 0 = none
    float start_reaction;     // start sequence timer, seconds of race clock; 0 = unset
    float pilot_ramp;         // 0..1, the throttle the auto pilot last gave
    int pilot_event_tick;     // race_clock tick grip last cut the lean; -1000000 = never
    int last_line_ids[4];

    float total_mass; // of the seven bodies as created

    // Stability and assist settings.
    float roll_damping;
    float leveling;
    float roll_limit_factor;
    float roll_limit_angle; // rad
    float steering_damping;
    float steering_strength;
    float max_steering_force;
    float direct_steering;
    float slow_damping_speed;
    float slow_damping_factor;
    float landing_damping_falloff;
    float landing_damping_factor;
    float auto_clutch_rpms;
    float front_braking_torque;
    float rear_braking_torque;
    float max_dab_speed; // ft/s
    float full_lock_speed;
    float restricted_lock_speed;
    float restricted_lock_angle; // rad

    // Graphics (from the caches, not owned, except the number plate) and
    // collision shapes (owned). Null or 0 means none.
    model* frame_model;
    shape_instance* frame_shape;
    texture_id bike_texture;
    texture_id bike_normal_map;
    texture_id bike_specular_map;
    model* fork_upper_model;
    shape_instance* fork_upper_shape;
    model* fork_lower_model;
    shape_instance* fork_lower_shape;
    model* swingarm_model;
    shape_instance* swingarm_shape;
    model* front_wheel_model;
    shape_instance* front_wheel_shape;
    model* rear_wheel_model;
    shape_instance* rear_wheel_shape;
    texture_id wheels_texture;
    texture_id wheels_normal_map;
    texture_id wheels_specular_map;
    model* head_model;
    model* rider_body_model;
    model* rider_body_fp_model; // the body seen from the rider's own eyes
    shape_instance* rider_shape;
    texture_id helmet_texture;
    texture_id helmet_normal_map;
    texture_id helmet_specular_map;
    texture_id rider_texture;
    texture_id rider_normal_map;
    texture_id rider_specular_map;
    model* side_plates_model;
    model* front_plate_model;
    model* rider_plate_model;
    texture_id number_plate_texture; // 128 x 128, owned

    // Identity.
    char number[8]; // at most 7 characters
    int slot;       // the rider slot that owns the bike

    // Contact, race and crash state.
    int last_bike_contact_tick;  // race_clock of the last bike-versus-bike contact, -1 after reset
    int incident;                // 0 clean, 1 something went wrong, 2 counted by line learning
    float landing_damping;       // current landing damping multiplier
    int crash_timer;             // ticks; > 0 while the rider is off the bike
    int crash_count;
    float limb_a[2][3];          // first free limb point: position, velocity
    float limb_b[2][3];          // second free limb point
    float rider_velocity_history[4][3]; // rider body velocity after the last four steps
    int finished;                // 1 once the rider has finished the race
    float knock_timer;           // ticks, moved toward 0 each step
    float steer_factor;          // the steering controller's output, 0 while crashed
    float awake;                 // 0..1: simulated above 0.25
    int first_bike_contact_tick; // -1 = none since reset
    // Two bikes locked together (one lying against the other, a wheel
    // caught in the other's frame) part: after an unbroken run of contact
    // at walking pace the bike passes through other bikes for a while.
    int contact_run_start;       // race_clock the unbroken run of bike contact began, -1 none
    int parting_until;           // race_clock until which it does not touch other bikes
    // The same for a bike wedged against a trackside object (a wheel either
    // side of a post): it passes through the objects for a while.
    int last_object_contact_tick;  // race_clock of the last touch of a trackside object, -1 none
    int object_run_start;          // race_clock the unbroken run of object contact began, -1 none
    int object_parting_until;      // race_clock until which it does not touch trackside objects

    // Ruts waiting to be dug; empty when read == write.
    rut_point ruts[rut_ring_size];
    int rut_read;
    int rut_write;

    uint8_t options;  // option_* bits
    uint8_t options2; // option2_arcade_physics
};

// ---------------------------------------------------------------------------
// Creation, reset, placement and the awake level
// ---------------------------------------------------------------------------

// Builds a bike of the named model (an unknown name falls back, see
// bike_info_choose) in ode_world. Null texture names take the model's
// default skins; missing files leave graphics and shapes empty. Never fails.
bike* bike_create(const char* model_name, int slot, const char* number, const char* rider_texture,
    const char* helmet_texture, const char* bike_texture, const char* wheels_texture);
void bike_free(bike* b);
// Rest pose at the origin, and every runtime field back to its start value;
// setup, assists, options, graphics, shapes, number and slot stay.
void bike_reset(bike* b);
void bike_set_defaults(bike* b);
void bike_move(bike* b, float dx, float dy, float dz);
// Turns every body about the world origin; for a bike in its rest pose.
void bike_rotate(bike* b, float ax, float ay, float az, float angle);
void bike_wake(bike* b);
void bike_sleep(bike* b);
void bike_wake_on_contact(bike* b);
void bike_update_sleep(bike* b);
// Per body its position and quaternion (w, x, y, z), then throttle and RPM.
void bike_export_poses(const bike* b, float out[51]);

// The wheel body's mass: a hub sphere and the rim as 16 spheres round the
// tyre circle.
void set_wheel_mass(dBodyID body, const wheel_info* wheel);
// Names and skins (replace_suffix is the track layer's). The returned texts
// are new allocations the caller frees.
char* variant_model_name(const char* name, const char* skin, const char* extension);
model* load_bike_model(const char* model_name, const char* skin, int warn);
texture_id find_normal_map(const char* first, const char* second);
texture_id find_specular_map(const char* first, const char* second);

// ---------------------------------------------------------------------------
// Controls and setup
// ---------------------------------------------------------------------------

int bike_option0(const bike* b);
int bike_stop_wheelies(const bike* b);
int bike_front_antilock(const bike* b);
int bike_rear_antilock(const bike* b);
int bike_automatic_shifting(const bike* b);
int bike_dab_when_stopped(const bike* b);
int bike_arcade_physics(const bike* b);
float bike_direct_steering(const bike* b);
float bike_slow_damping_speed(const bike* b);
float bike_slow_damping_factor(const bike* b);
float bike_clutch(const bike* b);
dBodyID bike_rider_body(const bike* b);
dBodyID bike_frame_body(const bike* b);
int bike_gear(const bike* b);
float bike_leveling(const bike* b);
float bike_max_steering_force(const bike* b);
float bike_speed_mph(const bike* b); // forward speed
const char* bike_model_name(const bike* b);
const char* bike_number(const bike* b);
float bike_max_rpm(const bike* b);
float bike_roll_damping(const bike* b);
float bike_roll_limit_angle(const bike* b);
float bike_roll_limit_factor(const bike* b);
float bike_steering_damping(const bike* b);
float bike_steering_strength(const bike* b);
float bike_throttle(const bike* b);
const char* bike_rider_texture_name(const bike* b);
const char* bike_helmet_texture_name(const bike* b);
const char* bike_texture_name(const bike* b);
const char* bike_wheels_texture_name(const bike* b);
const char* bike_class_name(const bike* b);

// Inputs, clamped; the ones that move the rider read 0 while crashed.
void bike_set_throttle(bike* b, float v);
void bike_set_clutch(bike* b, float v);
void bike_set_front_brake(bike* b, float v);
void bike_set_rear_brake(bike* b, float v);
void bike_set_steer(bike* b, float v);
void bike_set_sit_dab(bike* b, float v);
void bike_set_back_up(bike* b, float v);
void bike_set_lean(bike* b, float v);

// Assists, clamped into their ranges.
void bike_set_roll_damping(bike* b, float v);
void bike_set_leveling(bike* b, float v);
void bike_set_roll_limit_factor(bike* b, float v);
void bike_set_roll_limit_angle(bike* b, float v);
void bike_set_steering_damping(bike* b, float v);
void bike_set_steering_strength(bike* b, float v);
void bike_set_max_steering_force(bike* b, float v);
void bike_set_direct_steering(bike* b, float v);
void bike_set_slow_damping_speed(bike* b, float v);
void bike_set_slow_damping_factor(bike* b, float v);
void bike_set_landing_damping_falloff(bike* b, float v);
void bike_set_landing_damping_factor(bike* b, float v);
void bike_set_auto_clutch_rpms(bike* b, float v);
void bike_set_front_braking_torque(bike* b, float v);
void bike_set_rear_braking_torque(bike* b, float v);
void bike_set_max_dab_speed(bike* b, float v);
void bike_set_full_lock_speed(bike* b, float v);
void bike_set_restricted_lock_speed(bike* b, float v);
void bike_set_restricted_lock_angle(bike* b, float v);

// Options: only the low bit(s) of the value count.
void bike_set_option0(bike* b, int v);
void bike_set_stop_wheelies(bike* b, int v); // 0 No, 2 Front Only, 3 Yes
void bike_set_front_antilock(bike* b, int v);
void bike_set_rear_antilock(bike* b, int v);
void bike_set_automatic_shifting(bike* b, int v);
void bike_set_dab_when_stopped(bike* b, int v);
void bike_set_realign_after_fall(bike* b, int v);
void bike_set_arcade_physics(bike* b, int v);

// A shift request -1, 0 or 1; a held request shifts once.
void bike_shift(bike* b, int request);
void bike_set_gear(bike* b, int gear);
// Whole-tooth offsets (-2..2) from the stock sprockets.
void bike_set_gearing(bike* b, float countershaft_offset, float rear_offset);
// High-speed compression factor, low-speed compression adjustment,
// high-speed rebound factor, low-speed rebound adjustment, spring rate,
// preload and (fork only) oil level fractions.
void bike_set_fork(bike* b, float hs_compression, float ls_compression, float hs_rebound, float ls_rebound,
    float spring, float preload, float oil);
void bike_set_shock(bike* b, float hs_compression, float ls_compression, float hs_rebound, float ls_rebound,
    float spring, float preload);
void bike_set_rider_springs(bike* b, float vertical, float forward);
void bike_set_rider_damping(bike* b, float vertical, float forward);
// The rider's share d (0.33..0.5) of the rider mass on the rider body.
void bike_set_rider_mass_distribution(bike* b, float d);

// ---------------------------------------------------------------------------
// Gates and laps
// ---------------------------------------------------------------------------

int bike_gates_passed(const bike* b);
// The tick stored for a gate position, or -1 when it has none.
int bike_gate_time(const bike* b, int position);
// Whether the position was passed: it has a tick, which online may be any
// tick of the 32-bit clock, -1 (0xFFFFFFFF) too. Ticks of passages compare
// by tick_difference.
bool bike_gate_passed(const bike* b, int position);
// Stores a tick, -1 for a position not passed.
void bike_set_gate_time(bike* b, int position, int tick);
// Records a passage of the position at the tick, whatever its value.
void bike_pass_gate(bike* b, int position, int tick);
void bike_set_gates_passed(bike* b, int n);
int bike_lap_and_gate(const bike* b);  // laps completed
int bike_gate_in_lap(const bike* b);
float bike_lap_time(const bike* b, int lap); // seconds, 0 when it cannot be given
int bike_check_finished(bike* b);
// Real gates (not flag gates) among the first n positions of the race.
int count_real_gates(int n);

// ---------------------------------------------------------------------------
// Bike dynamics: the per-tick step, engine, steering, assists, crashes,
// collisions and the object grid
// ---------------------------------------------------------------------------

// Speeds the step, the steering, the assists and the foot pose share (ft/s).
constexpr float dab_low_speed = 5.0f;  // walking pace: back-up, standstill hold
constexpr float dab_lean_speed = 15.0f;

// One bike's update after the world step; what it sets acts in the next.
void bike_step(bike* b);
int bike_is_awake(const bike* b); // awake level above 0.25

// The rider's pose. Roll is positive leaning to the body's -x (left) side.
float body_roll_angle(dBodyID body);
// A horizontal force of up to strength pulling the body's velocity toward
// target (ft/s); nothing within 0.25 ft/s.
void pull_body_toward(dBodyID body, float strength, const float target[3]);
// The feet's world positions: the pegs, put down toward the ground by dab,
// or the free limb points while crashed. Weights may be null.
void rider_foot_pose(const bike* b, float left[3], float* left_weight, float right[3], float* right_weight);
// A limb point p (velocity v) held within r of anchor, moving with body.
void limb_limit_distance(dBodyID body, const float anchor[3], float r, float p[3], float v[3]);
// A limb point held on the positive side of the plane through q, normal n.
void limb_limit_plane(dBodyID body, const float q[3], const float n[3], float p[3], float v[3]);
void bike_update_limb_points(bike* b);

// Engine and drivetrain.
float bike_engine_rpm(const bike* b);
float bike_engine_torque(const bike* b); // at the current speed and throttle
void bike_auto_shift(bike* b);           // at most once every 32 ticks
void bike_drivetrain(bike* b);

// Steering. A positive steering angle turns the fork to the left.
void steering_control(bike* b);
// How far the fork may turn at a front wheel speed (ft/s) on ground of that
// grip (the tile's first friction value).
float steering_lock_angle(const bike* b, float front_speed, float grip);
void apply_steering_torque(bike* b, float torque);
// The steering change that would point the front wheel along its travel
// (0 below 1 ft/s).
float front_wheel_travel_angle(const bike* b);
// A torque factor (within +-2/3) steering toward the angle.
float steering_servo(const bike* b, float target);
// Takes the rig's net internal joint reactions of the last step off again.
void balance_joint_reactions(bike* b);

// Rider assists.
int auto_dab_wanted(const bike* b, float speed2);
void apply_rider_assists(bike* b);

// Crashes.
void check_rider_ejection(bike* b);
void rider_return_to_bike(bike* b);
// A soft tether between body points (each in its body's frame): pulls them
// together when more than length apart, for one world step.
void add_soft_tether(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float length);

// Collisions. The part hit masks: 0x01 frame, 0x02 front wheel, 0x04 rear
// wheel, 0x08 fork upper, 0x10 fork lower, 0x20 swingarm, 0x40 rider.
// Tests the wheels and the parts against the terrain, adding contact joints
// to contact_group; nonzero when anything touches.
int collide_bike_with_terrain(bike* b);
int collide_parts_with_object(bike* b, shape_instance* s, dBodyID body, const float position[3],
    const float rotation[9], int mode, int front_detect_only);
int collide_bike_with_object(bike* b, shape_instance* s, dBodyID body, const float position[3],
    const float rotation[9]);
// Counts an unbroken run of contact with trackside objects; a bike held
// by them at walking pace for 3 s passes through them for 2 s.
void note_object_contact(bike* b);
// Bike a's parts against bike b; b's hit mask.
int collide_bikes(bike* a, bike* b, int online);
int bike_skip_collisions(bike* b);

// A sphere round every part a bike test can touch (each part's shape, and
// each wheel's tyre), taken from the bodies as they stand; a little larger
// than the parts need, so that two bounds apart mean no part test of the
// pair can find anything. Valid until the bodies move (the world step).
struct bike_bound {
    float centre[3];
    float radius;
};
void bike_bound_of(const bike* b, bike_bound* out);
// collide_bikes with b's bound, as bike_bound_of gives it, already taken.
int collide_bikes_bounded(bike* a, bike* b, int online, const bike_bound* bound_b);
// 1 when the two bounds are apart: collide_bikes on the pair would find
// nothing. A bound holding no number is never apart from anything, as the
// part tests themselves reject nothing that holds no number.
int bike_bounds_apart(const bike_bound* a, const bike_bound* b);

// The pairs of count bounds that may not be apart, found by a sort and sweep
// along x: bit j of near[i] (j > i) is set for every pair whose bounds
// bike_bounds_apart would not call apart, and for some that it would. A
// bound holding no number, or too large to sweep, is near every other.
// count is at most rider_slot_count; nothing is allocated.
constexpr int bike_pair_words = (rider_slot_count + 63) / 64;
struct bike_pair_rows {
    uint64_t near[rider_slot_count][bike_pair_words];
};
void bike_near_pairs(const bike_bound* bounds, int count, bike_pair_rows* out);

// The statues' broad phase: 8 x 8 cells over the middle three quarters of
// the field, each an ascending int list of statue indices.
constexpr int object_grid_cells = 8;
extern grow_array object_grid[object_grid_cells][object_grid_cells]; // [z][x]
int object_grid_cell(float u); // the cell of a world x or z
void object_grid_init();       // the 64 lists, once per track
void object_grid_free();
void object_grid_insert(int statue_index);
void object_grid_rebuild();
// The terrain, then every statue near the frame once.
void collide_bike_with_objects(bike* b);
// For heap_sort over bike pointers: fastest frame first.
int compare_bike_speed(const void* a, const void* b);

// ---------------------------------------------------------------------------
// Packed bike state: the pose and controls of one bike in 39 bytes, as
// demos store it and the network carries it. Positions are measured on the
// loaded terrain's box, so packing and unpacking need a loaded track.
// ---------------------------------------------------------------------------

constexpr int bike_state_bytes = 39;

// Fills out from the bike; changes nothing.
void bike_state_pack(const bike* b, uint8_t out[bike_state_bytes]);

// Puts the seven bodies into the snapshot's pose, parent first (velocities
// stay), and takes over its crash state, gear, throttle and engine speed;
// detaches or re-mounts the rider as the snapshot says. Version 4 reads the
// old 26-byte form, every other version the 39-byte form. Any bytes give a
// finite pose.
void bike_state_unpack(bike* b, const uint8_t* state, int version);

// Bytes of a stored snapshot: 26 for version 4, 39 for version 5, else 0.
int bike_state_size(int version);

// ---------------------------------------------------------------------------
// Playing snapshots onto a bike
// ---------------------------------------------------------------------------

// The playback of one tick: older and newer are the stored snapshots around
// the tick, blended lies between them, span is their distance in ticks. A
// sleeping bike is placed at the blend with the velocities that carry older
// into newer; an awake one is pulled toward it (bike_state_follow).
void bike_state_apply(bike* b, const uint8_t* blended, const uint8_t* older, const uint8_t* newer, int span,
    int version);

// The awake way: a spring and damper on the frame, stiffer as the awake
// level falls, and the controls taken from the blend. The old 26-byte form
// (version 4) is read at its own offsets.
void bike_state_follow(bike* b, const uint8_t* blended, const uint8_t* older, const uint8_t* newer, int span,
    int version = 5);

// Sets the seven bodies from 51 values as bike_export_poses writes them (per
// body position and quaternion, then throttle and RPM). Once the race clock
// runs, each body first gets the velocities that carry its pose into the new
// one within a tick. A body whose values are not all numbers, or whose
// quaternion has no length, keeps its pose.
void bike_import_poses(bike* b, const float values[51]);

// The rotation matrix of a unit quaternion, row by row.
void quat_to_matrix(float out[9], float w, float x, float y, float z);

// The angular velocity (rad/s) that turns body orientation qa into qb
// (w, x, y, z) within one tick; zero for equal orientations, q and -q alike.
void angular_velocity_between(float out[3], const dReal qa[4], const dReal qb[4]);

// The rotation vector about n (any length) that carries v to v + d, with v
// taken perpendicular to n; angle 0..pi.
void rotation_between(float out[3], const float n[3], const float v[3], const float d[3]);

// ---------------------------------------------------------------------------
// State history: per rider slot the newest 128 snapshots, sorted by tick
// ---------------------------------------------------------------------------

constexpr int state_history_length = 128;

// A ring: from head toward older places (head - 1, head - 2, ... mod 128)
// the count filled places hold strictly older ticks (by tick_difference);
// the places beyond them are empty (tick -1). The count, not the tick, tells
// a filled place: -1 is also the clock's tick 0xFFFFFFFF.
struct state_history {
    uint8_t states[state_history_length][bike_state_bytes];
    int ticks[state_history_length];
    int head;    // place of the newest snapshot
    int unsaved; // snapshots stored since the demo writer last drained the slot, 0..128
    int count;   // filled places, 0..128
};

extern state_history slot_history[rider_slot_count];

// Every slot empty: head and unsaved 0, every tick -1, every snapshot zero.
void state_history_clear_all();

// Stores a copy of the 39 bytes for the tick at its place by tick. A tick
// already present keeps its snapshot; in a full ring a tick older than all
// is dropped, else the oldest goes. Every 32-bit tick is a tick; slots
// outside 0..159 are refused.
void add_state_to_history(int slot, const uint8_t state[bike_state_bytes], int tick);

// The two stored places the playback of a tick blends between: older and
// newer (the same place when only one fits). 0 when the history is empty.
int state_history_find(const state_history* h, int tick, int* older, int* newer);

// Poses the slot's bike for the tick from its history; nothing when the
// history is empty or the slot has no bike. Frame positions past the newest
// snapshot run on along the last motion for at most 64 ticks.
void play_state_from_history(int slot, int tick);

// The snapshot between from (t = 0) and to (t = 1), field by field; the
// frame position extrapolates with t above 1, the rest holds at to. A plain
// copy of from while a demo of version 4 is played.
void bike_state_lerp(uint8_t out[bike_state_bytes], const uint8_t from[bike_state_bytes],
    const uint8_t to[bike_state_bytes], float t);

// ---------------------------------------------------------------------------
// Roost: the dirt the wheels throw, drawn through reserved billboard rows
// ---------------------------------------------------------------------------

struct roost_type;

constexpr int roost_pool_size = 2000;

struct roost_particle {
    float position[3];        // ft, world
    float velocity[3];        // ft/s
    int billboard_row;        // its own billboard row; outside the list = none
    const roost_type* origin; // the roost type that threw it
    roost_particle* next;     // link in the live or the free list
};

extern roost_particle roost_pool[roost_pool_size];
extern roost_particle* roost_live; // in flight, newest first
extern roost_particle* roost_free;
// A hundred times the cap on the particles one roost type may throw from one
// wheel in one tick, 0..1000 ("Roost Density", --roostfrequency).
extern int roost_density;

// Particle i draws through billboard row `row` (the track loader reserves
// the rows).
void roost_set_row(int particle, int row);
// Every particle back on the free list in pool order, their rows hidden.
void roost_pool_reset();
// 1 when a particle was made, 0 when the pool is exhausted.
int roost_spawn(const float position[3], const float velocity[3], const roost_type* type);
// Every live particle flies one tick; those that fall below the ground
// return to the pool.
void roost_update();
// Roost from both wheels; contact_known is 0 for a bike whose wheels were not
// tested against the ground this tick.
void bike_emit_roost(bike* b, int contact_known);
void wheel_roost(wheel_contact* c, int contact_known, int limit, float angle_limit);

// ---------------------------------------------------------------------------
// Ruts: the wheels dig the ground where they push hard at speed
// ---------------------------------------------------------------------------

// How deep the wheels dig, 0..100 (--erode); 0 digs nothing.
extern float erode_amount;

// Records the wheel's push as a rut point when it is strong enough.
void wheel_dig_rut(bike* b, const wheel_contact* c);
// Records both wheels, then digs up to four waiting points the frame has
// left at least 10 ft behind.
void bike_make_ruts(bike* b);

// ---------------------------------------------------------------------------
// The world step on several threads
// ---------------------------------------------------------------------------

// Threads the world step uses, the race's own thread included (--physics-
// threads); 0 or 1 steps with the plain dWorldStep, -1 (the default) takes
// BRAKMOOR_PHYSICS_THREADS from the environment, else min(4, cores - 1).
// At most 16.
extern int physics_threads;

// Bikes a race needs before world_step wakes the physics threads: a smaller
// field (a time trial's one or two) steps sooner on the race's own thread.
constexpr int threaded_field_least = 12;

// dWorldStep(world, step) for a world of `bikes` bikes, with the world's
// islands side by side on physics_threads threads, each island solved whole
// on one of them, giving the same bits as the plain step; fewer than
// threaded_field_least bikes take the plain step. The threads start with
// the first step of a world and stop when that world is destroyed (or a
// plain step lets them go).
void world_step(dWorldID world, dReal step, int bikes);
// The threads world_step uses now for a field of threaded_field_least bikes
// or more (1: the plain step).
int world_step_threads();
// Lets the world go and stops the threads (the next world_step starts them
// again).
void world_threads_stop();

// ---------------------------------------------------------------------------
// The race tick
// ---------------------------------------------------------------------------

// Advances the whole race by one tick: history riders placed, collisions,
// roost, one world step (the contact joints then emptied), ruts, each bike's
// pilot and step and its gate passages, particles and the start gate, the
// race clock, the demo, and in a time trial the ghost swap after a lap.
void race_tick();

// When set, called by the race tick just before its world step, with every
// joint of that step made: the tick's contacts and the one-step motors the
// bikes' previous steps left for it (for benches that step the same moment
// again with ODE alone). It must leave the bodies and joints as it found
// them.
extern void (*race_step_hook)(int bikes);
// When set, called by the race tick just after its world step, before the
// step's contacts go (for benches that time the tick's own step).
extern void (*race_stepped_hook)();

// The auto pilot's part of the race tick's round of bike steps, set by the
// auto pilot where it is linked in (a null step is left out): update rides
// a bike driven by the auto pilot before its step, learn follows the step of
// a bike this program drives, and between traffic_begin and traffic_end
// traffic_moved is told of every bike whose step may have moved its frame.
// update_is_own and learn_is_own, asked just before a bike's turn in the
// round, say (1) that this tick's update or learn of the bike can read and
// write nothing but the bike itself and what no other step of the round
// writes: no random number, no line store, no classification, no log. 0
// when it might; a null one counts as 0.
struct race_pilot_steps {
    void (*traffic_begin)();
    void (*update)(bike* b);
    void (*learn)(bike* b);
    void (*traffic_moved)(const bike* b);
    void (*traffic_end)();
    int (*update_is_own)(const bike* b);
    int (*learn_is_own)(const bike* b);
};
extern race_pilot_steps race_pilot;

// The demo and the engine sounds in the race tick, set by the game program
// where its demos are linked in (a null step is left out). After each tick
// record_write(0) then playback_read keep the demos going. The ghost swap of
// a time trial calls ghosts_out (the ghost demo closed, the recording
// written and closed, no demo riders), free_sound for each ghost slot before
// its bike goes, ghosts_in with the gates passed the new ghosts start at
// (the fastest-lap demo opened, its riders' bikes and sounds made in slots 1
// on) and, once the player is placed, record_start.
struct race_demo_steps {
    void (*record_write)(int force);
    void (*playback_read)();
    void (*ghosts_out)();
    void (*free_sound)(int slot);
    void (*ghosts_in)(int gates_passed);
    void (*record_start)();
};
extern race_demo_steps race_demo;

// ---------------------------------------------------------------------------
// Bike and rider drawing
// ---------------------------------------------------------------------------

// How a bike is seen: 0 from outside; 1 through this rider's eyes with the
// rider hidden; 2 through this rider's eyes with the first-person body.
// Draws the bike and its rider for the frame (the projection, camera and
// lights set, bike_fade_alpha the material alpha). Leaves lighting off and
// additive blending on. Never changes a body.
void draw_bike(bike* b, int mode, const float eye[3]);
// 1 while the bike has an incident on its way to the next gate and has not finished.
int bike_is_racing(const bike* b);
// Pushes the GL matrix and multiplies by the body's pose; the pose as floats
// (rotation row-major). The caller pops the matrix.
void push_body_transform(dBodyID body, float position[3], float rotation[9]);
// The rider body's pose as it is drawn: pitched back about its x axis when
// the shoulders come within 1.25 ft of the bar, the left hip kept in place.
// Returns the pitch factor (0 when not pitched); the body is not changed.
float rider_drawn_pose(const bike* b, float position[3], float rotation[9]);
// The helmet's position and rotation (row-major, columns side, up, look).
void rider_head_pose(const bike* b, float position[3], float rotation[9]);
// The middle joint of a two-bone limb from root to end, bent toward the bend
// point; an end beyond 95 % of full reach bends as if it were at 95 %.
void two_bone_ik(float joint[3], const float root[3], float first_length, const float end[3], float second_length,
    const float bend[3]);
// The rider's arm bones 0..3 and leg bones 4..7 (positions and row-major rotations).
void rider_arm_pose(const bike* b, float positions[][3], float rotations[][9]);
void rider_leg_pose(const bike* b, float positions[][3], float rotations[][9]);
// The debug marker of a line point, inside the caller's GL_QUADS.
void draw_point_marker(const float p[3], const float colour[3], float size);
// Bike texture units: the diffuse map on unit 0 and, with shaders, the normal
// and specular maps on units 1 and 2 with the matching program.
void bind_bike_textures(texture_id diffuse, texture_id normal_map, texture_id specular_map);
void bind_bike_normal_map(texture_id normal_map);

// ---------------------------------------------------------------------------
// The race's state: set up with the race, kept by the race tick
// ---------------------------------------------------------------------------

extern int time_trial_mode; // 1 in a time trial: slot 0 the player, 1.. the ghosts
extern int race_time_limit;
extern int race_laps;
extern int race_half_lap;   // the classification's half-time lap count
extern int race_over;
extern int start_countdown; // ticks before the start gate drops (640)
extern int viewed_slot;     // the slot the camera follows

// Who drives each rider slot: 0 local input, 1 the state history (network
// riders, demo riders, the time-trial ghost), 2 the auto pilot. Empty slots
// hold 1 as well.
extern int slot_control[rider_slot_count];

// The running order, row 0 the leader.
struct lineup_row {
    int slot;
    int gates_passed;
    int last_gate_tick;
};
extern lineup_row lineup[rider_slot_count];
extern int lineup_count;

extern int false_start_hold;     // ticks the local online bike is still held
extern float start_spot[3];      // the local bike's frame position on its start spot
extern int best_lap_ticks;       // time-trial lap times in ticks, 0 = none
extern int last_lap_ticks;
extern float start_gate_tilt[rider_slot_count];

// Each slot's rider as the race shows it (bike model, number, name and the
// texture names), interned texts or null.
struct rider_description {
    const char* model;
    const char* number;
    const char* name;
    const char* riding_gear;
    const char* helmet;
    const char* bike_graphics;
    const char* wheels;
};
extern rider_description slot_rider_info[rider_slot_count];

// Two int scratch lists (capacity 16 each) for the bike-against-objects test.
extern grow_array object_grid_scratch[2];

// What the race-server client sets of the race.
extern int udp_socket;   // -1 offline, else the socket of the race server
extern int client_slot;  // rider slot of the local bike online, 160 = not joined
extern int race_slot;    // rider slot of the local rider in the race, 160 = watching
// Tick of each slot's newest accepted state: the server's 32-bit tick, held
// as int like race_clock and compared with it by tick_difference.
extern int slot_state_tick[rider_slot_count];
extern float off_course_bias;  // seconds of grace before a rider is off course
extern float off_course_scale; // how much slower than the reference counts
extern int knockout_table[16]; // extra crash delay in ticks, by crash count

// The demo being played, read by the state history for its states' format.
extern stream* demo_playback_stream; // null for none
extern int demo_version;             // 4, 5 or 6

// Classification.
extern lineup_row final_classification[rider_slot_count];
// 1 when the bike took too long over the span of gates ending at position n.
int segment_off_course(const bike* b, int n);
// Rebuilds the running order from the bikes' gates passed and gate times:
// more gates first, then the earlier last passage, then the lower slot.
void update_classification();
int compare_classification(const void* a, const void* b);
int expected_segment_time(int start, int end);
// Ticks of penalty for the passages missed among a bike's first `gates` positions.
int cutting_penalty(const bike* b, int gates);
// 1 when a slot's rider is drawn as a ghost (faded out entirely).
int rider_is_ghost(int slot);
// Writes the results text for the final classification; 1 when written.
int write_results(stream* s);
// Called once a race is over and its final classification made (the points
// series records its event there); null calls nothing.
extern void (*race_over_hook)();

// What the scene draws of the race (through scene_race, set with the world).
// The race-state boards (start and lap boards, flaggers) and the gates'
// alert flags for this frame; nothing on a track without timing gates.
void update_race_boards();
// The riders in view: faded 0 draws the opaque ones and keeps the fades,
// faded 1 then the faded ones.
void scene_draw_riders(const float eye[3], int own_slot, int faded);
extern slider_widget setting_ghost_fade_distance;     // "Ghost Fade Distance", ft (10)
extern choice_widget setting_hide_first_person_rider; // "Hide 1st Person Rider" (No)

// The point ahead on the track a fallen bike turns toward as it realigns:
// the auto pilot's look-ahead target, set by the auto pilot where it is
// linked in (without it the bike is held up at once).
extern void (*assist_target_point)(const bike* b, float out[3], int depth);
