// The terrain-shaping vehicle in the editor: 'v' puts one down at the view's
// centre facing up the screen (and takes it away again), the arrow keys
// drive it while it is out, 'b' steps through the blade modes, 'a' / 'z'
// raise and lower the level the blade follows as it drives, and Page Up /
// Page Down held move the blade itself. Every editor tick drives it one
// physics step; the view follows it. Its work is an edit like a brush
// stroke: committed (undo snapshot) when it leaves or on 'u', and saved
// with the terrain.
//
// The vehicle has a physics world of its own: offline the race is held
// while the editor view is up, and stepping the race's world would let
// its bikes fall without their contacts.

#include "editor/editor.h"
#include "editor/vehicle.h"

#include "sim/sim.h"
#include "track/track.h"
#include "ui/ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct editor_vehicle_record {
    vehicle* v;
    dWorldID world;
    int forward, back, left, right; // arrow keys held
    int blade_up, blade_down;       // Page Up, Page Down held
    int32_t generation;             // terrain height_generation after the last tick
};

editor_vehicle_record dozer = {};

const char* const blade_mode_names[4] = {"cut and push", "cut", "fill", "smooth"};

// The level the editor puts the blade down at: an eighth below the line of
// the wheels' bottoms, so that it cuts flat ground from the first metre.
// (The vehicle's own start level, 0.5, holds the blade three feet above
// flat ground.)
constexpr float editor_blade_start = -0.125f;

constexpr char vehicle_status_prefix[] = "Vehicle: ";

void show_blade()
{
    editor_state_record& e = editor_state;
    int mode = dozer.v->blade_mode;
    snprintf(e.status_buffer, sizeof e.status_buffer, "%s%s, blade %.3f (follows %.3f)", vehicle_status_prefix,
        blade_mode_names[mode >= 0 && mode < 4 ? mode : 1], double(dozer.v->blade_level),
        double(dozer.v->blade_target));
    e.status = e.status_buffer;
}

// Runs f with the vehicle's world as the one bodies, joints and contacts go to.
template <typename F> void in_vehicle_world(F f)
{
    dWorldID race_world = ode_world;
    ode_world = dozer.world;
    f();
    ode_world = race_world;
}

// The highest ground under the wheels of a vehicle at (x, z) in its start
// heading.
float ground_under_wheels(const terrain* t, float x, float z)
{
    float h = terrain_height_at(t, x, z);
    for (int k = 0; k < 4; k++)
        for (float side : {-0.5f * vehicle_width, 0.5f * vehicle_width})
            h = std::max(h, terrain_height_at(t, x + side, z + (float(k) / 3 - 0.5f) * vehicle_length));
    return h;
}

void place()
{
    editor_state_record& e = editor_state;
    const terrain* t = e.terrain;
    if (!t || !t->heights)
        return;
    dozer.world = dWorldCreate();
    dWorldSetGravity(dozer.world, 0, -32, 0);
    in_vehicle_world([] { dozer.v = dozer_create(); });
    if (!dozer.v) {
        dWorldDestroy(dozer.world);
        dozer.world = nullptr;
        e.status = "No vehicle: out of memory";
        return;
    }
    // Wheel bottoms a little above the highest ground under them.
    dozer_move(dozer.v, e.view_x, ground_under_wheels(t, e.view_x, e.view_z) + 0.25f, e.view_z);
    dozer.forward = dozer.back = dozer.left = dozer.right = 0;
    dozer.blade_up = dozer.blade_down = 0;
    dozer.generation = t->height_generation;
    dozer.v->blade_level = editor_blade_start;
    dozer_set_input_a(dozer.v, editor_blade_start);
    show_blade();
}

} // namespace

int editor_vehicle_out()
{
    return dozer.v != nullptr;
}

const vehicle* editor_vehicle()
{
    return dozer.v;
}

void editor_vehicle_remove()
{
    if (!dozer.v)
        return;
    dozer_destroy(dozer.v);
    dozer.v = nullptr;
    dWorldDestroy(dozer.world);
    dozer.world = nullptr;
}

void editor_vehicle_toggle()
{
    if (dozer.v) {
        editor_vehicle_remove();
        editor_commit();
        return;
    }
    place();
}

int editor_vehicle_key(tovl_event_code code, int value)
{
    if (!dozer.v)
        return 0;
    struct {
        menu_key_index key;
        int* held;
    } held[] = {{mk_up, &dozer.forward}, {mk_down, &dozer.back}, {mk_left, &dozer.left}, {mk_right, &dozer.right},
        {mk_page_up, &dozer.blade_up}, {mk_page_down, &dozer.blade_down}};
    for (const auto& h : held)
        if (menu_key_is(code, h.key)) {
            *h.held = value ? 1 : 0;
            if (!value && (h.held == &dozer.blade_up || h.held == &dozer.blade_down))
                show_blade();
            return 1;
        }
    if (!value)
        return 0;
    switch (code) {
    case 'b':
        dozer_set_blade_mode(dozer.v, (dozer.v->blade_mode + 1) % 4);
        show_blade();
        return 1;
    case 'a':
        dozer_set_input_a(dozer.v, std::min(1.0f, dozer.v->blade_target + 0.125f));
        show_blade();
        return 1;
    case 'z':
        dozer_set_input_a(dozer.v, std::max(-1.0f, dozer.v->blade_target - 0.125f));
        show_blade();
        return 1;
    default:
        return 0;
    }
}

void editor_vehicle_tick()
{
    editor_state_record& e = editor_state;
    terrain* t = e.terrain;
    if (!dozer.v || !t || !t->heights)
        return;
    // Wheel speeds in radians a second: about 8 ft/s on the 1-foot wheels,
    // the sides 4 apart to turn.
    float speed = 8.0f * float(dozer.forward - dozer.back);
    dozer_set_steer(dozer.v, 4.0f * float(dozer.left - dozer.right));
    dozer_drive(dozer.v, speed);
    // The blade moves a whole level a second while Page Up or Down is held.
    dozer_set_input_b(dozer.v, float(dozer.blade_up - dozer.blade_down));
    in_vehicle_world([&] {
        dozer_update_blade(dozer.v);
        dozer_blade_terrain(dozer.v, t);
        dWorldStep(dozer.world, tick_length);
        dJointGroupEmpty(contact_group);
    });
    // The blade settles to its target at every tick the vehicle moves, which
    // would take back all but one tick of a held Page Up or Page Down: while
    // one is held the target goes along with the blade.
    if (dozer.blade_up != dozer.blade_down)
        dozer_set_input_a(dozer.v, dozer.v->blade_level);
    // The status line follows the blade as it moves, while it shows the
    // vehicle (another message stays until the next vehicle key).
    if (e.status == e.status_buffer &&
        strncmp(e.status_buffer, vehicle_status_prefix, sizeof vehicle_status_prefix - 1) == 0)
        show_blade();
    if (t->height_generation != dozer.generation) {
        dozer.generation = t->height_generation;
        e.dirty = 1;
    }
    const dReal* p = dBodyGetPosition(dozer_chassis_body(dozer.v));
    e.view_x = float(p[0]);
    e.view_z = float(p[2]);
}
