// AI riders: the auto pilot and its stored lines. What other subsystems may
// use of it is declared here.
//
// The track's real timing gates cut the course into segments. With F real
// gates in the first lap and N in a normal lap the store holds F + N
// segments: 0 .. F-1 for the first lap, F .. F+N-1 for every later lap.
// Segment s runs from real gate s-1 (the start for s = 0) to real gate s; a
// segment number s maps to store index s below F, else F + (s - F) mod N.
#pragma once

#include "sim/sim.h"

#include <cstdint>

struct bike;
struct stream;

// Lines kept per track segment.
constexpr int line_slots_per_segment = 45;

// A time field with no time in it.
constexpr int32_t line_time_none = 1000000;

// One stored line of a segment. An empty slot has no points, its four time
// fields line_time_none and every counter 0.
struct line_slot {
    line_point* points;        // owned; null when empty
    int32_t point_count;       // 0 = empty
    int32_t recorded_time;     // ticks the recording rider took over the segment
    int32_t recorded_pair_time; // ... over the segment and the next one
    int32_t runs;              // timed auto pilot runs along the line
    int32_t best_time;
    int32_t best_pair_time;
    int32_t time_sum;          // over all runs
    int32_t pair_time_sum;
    int32_t failures;          // runs that ended in a crash
    int32_t last_picked;       // race tick the line was last picked
    int32_t line_id;           // 0 = none
};

// (segments) x line_slots_per_segment slots, segment after segment, first-lap
// segments first; null while the track has no valid timing.
extern line_slot* line_store;
// Draws every stored line as a strip fading with distance from the eye (the
// scene's debugging view, through scene_race).
void draw_line_store(const float eye[3]);
// Three rows of one line id per store index, row k (at k x segments) the
// plan made with cost type k; 0 = no line.
extern int32_t* line_plan;
// The last line id given out.
extern int32_t line_id_counter;

// Frees the slot's points and makes it empty; the tick it was last picked
// stays.
void line_slot_empty(line_slot* slot);

// A new store and plan for this many segments, every slot empty and every
// plan entry 0, the line ids counted from 0 again (the timing gates reader
// calls it through track_ai).
void line_store_start(int segments);

// Frees the store and the plan (every slot's points first).
void line_store_free(int segments);

// F + N while the store exists, else 0.
int line_store_segments();
// The store index of a segment number (any lap), -1 without a store.
int line_store_index(int segment);
// Slot j of a store index, null when either is out of range.
line_slot* line_store_slot(int index, int j);
// The slot of a store index holding the line with this id, null for none
// (id 0 is never found).
line_slot* line_store_find(int index, int32_t id);
// Empties every slot of every store index.
void line_store_clear();

// Lines files by robot skill and the skill whose file is in the store.
constexpr int robot_skill_count = 3;
extern const char* const lines_file_names[robot_skill_count];
extern int lines_loaded_skill; // -1 = none
// 1 when lines files are written ("--learn"); learning in memory runs anyway.
extern int learn_lines;

// Writes the store to "@<track>/<name>" (into the per-user folder) when
// learn_lines is set; nothing, silently, when it is clear or the file
// cannot be made.
void lines_write_file(const char* name);
// The writer behind lines_write_file, for an open stream (left open).
void lines_write_stream(stream* s);
// Records the skill as loaded and reads "@<track>/<lines file>" into the
// store; a missing or unusable file leaves the store as read so far.
void lines_read_file(int skill);
// The reader behind lines_read_file, for an open stream (left open).
void lines_read_stream(stream* s);
// One line record into the slot; with a null slot the record is read past.
// 0 when the record's counts could not be read (the file is out of step).
int lines_read_slot(stream* s, line_slot* slot);
// Thins the first lap's crowded segments after a file was read.
void lines_prune();

// Ticks a rider can expect on the line over two segments, failures priced.
int32_t line_slot_expected_time(const line_slot* slot);
// Of the 45 slots from first, the one a new line should replace, or -1.
int line_slot_to_evict(const line_slot* first);
// True when c and d lie on different sides of the line through a and b in
// the ground plane (a value of exactly 0 counts as the non-negative side).
// Inline: the traffic test takes it for many pairs of box edges a tick.
inline bool straddles_line_xz(const float a[3], const float b[3], const float c[3], const float d[3])
{
    float ux = b[0] - a[0], uz = b[2] - a[2];
    float s1 = ux * (c[2] - a[2]) - uz * (c[0] - a[0]);
    float s2 = ux * (d[2] - b[2]) - uz * (d[0] - b[0]);
    return (s1 < 0) != (s2 < 0);
}

// One robot rider: number, personality name, bike model and textures (null
// for the default one).
struct robot_roster_row {
    const char* number;
    const char* personality;
    const char* model;
    const char* body_texture;
    const char* head_texture;
    const char* bike_texture;
    const char* wheels_texture;
};
constexpr int robot_roster_count = 80;
extern const robot_roster_row robot_roster[robot_roster_count];

// ---------------------------------------------------------------------------
// The line planner
// ---------------------------------------------------------------------------

// A chain cost that is no chain at all.
constexpr int32_t chain_cost_none = 100000000;
// A back-table entry that is no line.
constexpr uint8_t chain_line_none = line_slots_per_segment;
constexpr int chain_table_size = line_slots_per_segment * line_slots_per_segment;

// Centre of the circle through a, b and c in the ground plane, at a's height.
void circle_center_xz(float out[3], const float a[3], const float b[3], const float c[3]);
// 1 when line i of one segment can be followed by line j of the next.
int lines_join(const line_slot* i, const line_slot* j);
// The join table of the lines of store index from (rows) and to (columns):
// lines_join of each pair, false where a slot is missing.
void line_join_table(bool joins[line_slots_per_segment][line_slots_per_segment], int from, int to);
// A line's cost in ticks under a cost type 0..3.
int32_t line_cost(const line_slot* slot, int cost_type);
// Fills the chain table (chain_table_size costs, [start][follower]) and the
// back tables 1 .. count-1 (chain_table_size bytes each; table k for segment
// first + k, table 0 unused) over the segments first .. first + count - 1.
void auto_pilot_link_segments(uint8_t* back, int32_t* chain, int first, int count, int cost_type);
// Plans the normal lap and the first lap under the cost type into a row of
// one line id per store index.
void auto_pilot_plan(int32_t* row, int cost_type);
// The three plan rows (cost types 0, 1, 2).
void auto_pilot_plan_all();

// ---------------------------------------------------------------------------
// The auto pilot's riders and its per-tick routines
// ---------------------------------------------------------------------------

// How an auto pilot rider races. Row 0 ("empty") means a bike the auto pilot
// does not ride.
struct auto_pilot_personality_row {
    const char* name;
    int32_t cost_type;         // the line planner's cost
    int32_t leading_cost_type; // the cost while leading by more than lead_threshold
    float lead_threshold;      // seconds
    float reaction_min;        // start reaction range, seconds
    float reaction_max;
};

constexpr int auto_pilot_personality_count = 5;
extern const auto_pilot_personality_row auto_pilot_personality[auto_pilot_personality_count];
// Gives the bike the personality of that name (row 1 with a log line for a
// name that is none of rows 1..).
void bike_set_autopilot_personality(bike* b, const char* name);

// One tick of riding for a bike whose personality is not 0.
void auto_pilot_update(bike* b);
// Per tick after the bike step: the learning of lines and the crash count
// of the line being ridden.
void auto_pilot_learn(bike* b);
// 1 when this tick's auto_pilot_update, or auto_pilot_learn after the bike's
// step, will touch only the bike itself (its own fields, forces on its own
// bodies, one-step joints for its own bodies) and read nothing another
// bike's update, step or learn of the round writes: no random number drawn,
// no line store read or written by a pick, no gate passed, no crash charged.
// 0 when it might: then the round takes the bike in its plain place.
int auto_pilot_update_is_own(const bike* b);
int auto_pilot_learn_is_own(const bike* b);
// The nearest other bike ahead whose traffic box (the ground it sweeps in
// the next second) cuts through this bike's, or null.
const bike* auto_pilot_traffic_ahead(const bike* b);
// A round of bike steps: between begin and end, auto_pilot_traffic_ahead
// looks only at the riders near the bike along x, told by moved of every
// bike whose step may have moved its frame. The answers are those of a
// look at every slot.
void auto_pilot_traffic_begin();
void auto_pilot_traffic_moved(const bike* b);
void auto_pilot_traffic_end();
// A world point ahead of the bike on the track, always written.
void auto_pilot_target_point(const bike* b, float out[3], int depth);

// The start's clutch launch, u seconds after it began; returns the clutch.
float auto_pilot_launch(bike* b, float u);
// Horizontal distance to the nearest other bike ahead along direction (times
// sign) that faces the other way along it; 1000 when none.
float nearest_bike_ahead(const bike* b, const float direction[3], float sign);

// Riding: the axes of a bike's velocity frame (side, up, back), rows.
struct velocity_axes {
    float side[3];
    float up[3];
    float back[3];
};
void auto_pilot_velocity_axes(const bike* b, velocity_axes* axes);
// One tick of normal riding along the current line.
void auto_pilot_drive(bike* b);
// The bike's position along its current line, in point units.
float auto_pilot_line_index(const bike* b);
// Signed radius (positive to the right) of the turn that reaches target.
float auto_pilot_turn_radius(const bike* b, const float target[3], float radius, const velocity_axes* axes);
// Corners of a box around centre: (a, b), (a, d), (c, d), (c, b) along side
// and back.
void make_quad_corners(float out[4][3], const float centre[3], const velocity_axes* axes, float a, float b,
    float c, float d);
// The speed limit behind another bike.
float auto_pilot_traffic_speed(bike* b, float radius, const velocity_axes* axes, float speed, float limit,
    const bike* other);
// Throttle, clutch and brakes toward the target speed.
void auto_pilot_speed_control(bike* b, float speed, float target);
// Line picking: extends the current line by the next segment's chosen line.
void auto_pilot_pick_line(bike* b);
