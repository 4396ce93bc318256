// The race tick: one 1/128 s step of the whole race, every rider together.
//
// Order matters: contact joints made by the collision tests act in exactly the
// one world step that follows, and inputs set during tick t (by the player,
// the auto pilot or the false-start hold) act on the world step of tick t + 1,
// because the bike step runs after the world step.

#include "sim/dynamics_local.h"
#include "sim/lanes_local.h"
#include "sim/race_local.h"
#include "sim/step_lanes_local.h"
#include "sim/sim.h"

#include "files/files.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Tilt of a start gate piece standing up, per unit of start_gate_tilt: 3 pi / 16.
constexpr float start_gate_tilt_angle = 0.5890486225480862f;

// Working lists of one call; fixed so that a tick allocates nothing.
bike* collision_list[rider_slot_count];
bike_bound collision_bounds[rider_slot_count];
bike_pair_rows near_pairs;
// The slots holding a bike, in slot order, found as the tick begins: no
// bike comes or goes before its end (a ghost swap comes last), and in a
// small field a look at every slot costs more than what is done for a bike.
int tick_slots[rider_slot_count];
int tick_slot_count = 0;

void find_tick_slots()
{
    int n = 0;
    for (int s = 0; s < rider_slot_count; s++)
        if (slot_bike[s])
            tick_slots[n++] = s;
    tick_slot_count = n;
}

// A bike and its frame's speed, read once for the sort below: ordered by the
// same numbers as compare_bike_speed orders the bikes, the heap sort makes
// the same moves.
struct bike_by_speed {
    float speed;
    bike* b;
};
bike_by_speed speed_list[rider_slot_count];
bike_by_speed speed_sorted[rider_slot_count];

int compare_speed_entries(const void* a, const void* b)
{
    float va = static_cast<const bike_by_speed*>(a)->speed, vb = static_cast<const bike_by_speed*>(b)->speed;
    return va < vb ? 1 : (va > vb ? -1 : 0);
}

} // namespace

void sort_by_speed(bike** bikes, int count)
{
    count = count < rider_slot_count ? count : rider_slot_count;
    bool numbers = true;
    for (int i = 0; i < count; i++) {
        speed_list[i] = {body_speed(bikes[i]->frame), bikes[i]};
        numbers = numbers && speed_list[i].speed == speed_list[i].speed;
    }
    // Speeds that are all numbers and all different have one order fastest
    // first, whatever sort finds it. Where two are equal (or one is no
    // number) the heap sort's own moves decide, so it makes them.
    if (numbers) {
        memcpy(speed_sorted, speed_list, sizeof speed_list[0] * size_t(count));
        std::sort(speed_sorted, speed_sorted + count,
            [](const bike_by_speed& a, const bike_by_speed& b) { return a.speed > b.speed; });
        bool different = true;
        for (int i = 0; i + 1 < count && different; i++)
            different = speed_sorted[i].speed > speed_sorted[i + 1].speed;
        if (different) {
            for (int i = 0; i < count; i++)
                bikes[i] = speed_sorted[i].b;
            return;
        }
    }
    heap_sort(speed_list, count, int(sizeof(bike_by_speed)), compare_speed_entries);
    for (int i = 0; i < count; i++)
        bikes[i] = speed_list[i].b;
}

namespace {

bool online()
{
    return udp_socket != -1;
}

bike* local_bike()
{
    if (client_slot < 0 || client_slot >= rider_slot_count)
        return nullptr;
    return slot_bike[client_slot];
}

// The bike is finished, has passed no gate, or took too long over one of its
// last four gate spans.
bool out_of_the_running(bike* b)
{
    if (bike_check_finished(b) || b->gates_passed <= 0)
        return true;
    int g = b->gates_passed;
    for (int n = g - 3 > 1 ? g - 3 : 1; n <= g; n++)
        if (segment_off_course(b, n))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Collision tests: every contact joint they make acts in this tick's one
// world step
// ---------------------------------------------------------------------------

void collide_offline()
{
    int count = 0;
    for (int k = 0; k < tick_slot_count; k++) {
        int s = tick_slots[k];
        bike* b = slot_bike[s];
        // History riders are posed, not simulated.
        if (slot_control[s] == 1) {
            bike_skip_collisions(b);
            continue;
        }
        collision_list[count++] = b;
    }
    // Each bike against the ground and the objects, in slot order.
    collide_bikes_with_objects_in_turn(collision_list, count);
    sort_by_speed(collision_list, count);
    // Bodies do not move until the world step: their poses are read once
    // for the bounds and every pair, one bound a bike serves every pair, and
    // a pair whose bounds are apart makes no contact.
    bike_pair_poses_begin(collision_list, count);
    for (int i = 0; i < count; i++)
        bike_bound_of(collision_list[i], &collision_bounds[i]);
    // Only the pairs whose bounds overlap along x are tested, in the order
    // of the list (i, then j), as every pair of it would be.
    bike_near_pairs(collision_bounds, count, &near_pairs);
    collide_bike_pairs_in_turn(collision_list, collision_bounds, count, &near_pairs);
    bike_pair_poses_end();
}

void collide_online()
{
    int count = 0;
    for (int s = 0; s < rider_slot_count; s++) {
        if (!slot_bike[s] || slot_control[s] != 1 || !network_rider_touchable(s))
            continue;
        bike_skip_collisions(slot_bike[s]);
        collision_list[count++] = slot_bike[s];
    }
    bike* local = local_bike();
    if (!local)
        return;
    collide_bike_with_objects(local);
    // Watching only: the riders are not touched.
    if (race_slot == rider_slot_count)
        return;
    heap_sort(collision_list, count, int(sizeof(bike*)), compare_bike_speed);
    bike_bound mine;
    bike_bound_of(local, &mine);
    for (int i = 0; i < count; i++) {
        bike* rider = collision_list[i];
        bike_bound_of(rider, &collision_bounds[i]);
        if (!bike_bounds_apart(&mine, &collision_bounds[i]) && collide_bikes_bounded(local, rider, 1, &collision_bounds[i]))
            bike_wake_on_contact(rider);
        if (bike_is_awake(rider))
            collide_bike_with_objects(rider);
    }
}

// ---------------------------------------------------------------------------
// Roost, ruts and the bikes' own steps
// ---------------------------------------------------------------------------

void emit_roost()
{
    int n = tick_slot_count;
    // The first thrower rotates with the clock, so the particle pool is
    // shared fairly among the riders over the ticks.
    for (int i = 0; i < n; i++) {
        int s = tick_slots[(unsigned(race_clock) + unsigned(i)) % unsigned(n)];
        bike_emit_roost(slot_bike[s], slot_control[s] != 1);
    }
}

void dig_ruts()
{
    if (!(erode_amount > 0))
        return;
    for (int k = 0; k < tick_slot_count; k++)
        if (slot_control[tick_slots[k]] != 1)
            bike_make_ruts(slot_bike[tick_slots[k]]);
}

// The local online bike: held with the brakes on after a false start, and
// penalised when it leaves its start spot before the drop.
void false_start_rule(bike* b)
{
    if (false_start_hold > 0) {
        false_start_hold--;
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        bike_set_back_up(b, 0);
        bike_set_clutch(b, 0);
        bike_set_throttle(b, 0);
        bike_set_sit_dab(b, 1);
        return;
    }
    if (tick_difference(race_clock, race_start_tick) > 0)
        return;
    bike_set_sit_dab(b, 1);
    const dReal* p = dBodyGetPosition(b->frame);
    float dx = float(p[0]) - start_spot[0], dy = float(p[1]) - start_spot[1], dz = float(p[2]) - start_spot[2];
    if (dx * dx + dy * dy + dz * dz >= 9.0f) {
        // Held until 15 s after the drop.
        false_start_hold = int(15.0 / tick_length) + tick_difference(race_start_tick, race_clock);
        console_print("15 second false start penalty");
    }
}

// One bike's turn in the round of steps.
void step_slot(int s)
{
    bike* b = slot_bike[s];
    if (slot_control[s] == 2 && race_pilot.update)
        race_pilot.update(b);
    if (online()) {
        if (slot_control[s] == 1)
            bike_update_sleep(b);
        else if (slot_control[s] == 0)
            false_start_rule(b);
    }
    bike_step(b);
    if ((!online() || slot_control[s] == 0) && race_pilot.learn)
        race_pilot.learn(b);
    if (race_pilot.traffic_moved)
        race_pilot.traffic_moved(b);
}

void step_bikes()
{
    // A bike's own step is all that moves its frame in this round.
    if (race_pilot.traffic_begin)
        race_pilot.traffic_begin();
    // Offline with the physics threads running, the bikes go side by side
    // where they touch only themselves; else one after another.
    if (online() || !step_bikes_in_turn(step_slot))
        for (int k = 0; k < tick_slot_count; k++)
            step_slot(tick_slots[k]);
    if (race_pilot.traffic_end)
        race_pilot.traffic_end();
}

// ---------------------------------------------------------------------------
// The starting gate
// ---------------------------------------------------------------------------

void animate_start_gate()
{
    int drop = race_start_tick;
    if (online() && race_slot == rider_slot_count)
        drop += 127;
    // Up to 10 s after the drop.
    if (!(tick_difference(race_clock, drop) * tick_length <= 10.0))
        return;
    for (int i = 0; i < start_gate_piece_count && i < start_gate_piece_limit; i++) {
        int index = start_gate_pieces[i].statue;
        if (index < 0 || index >= statue_list.count || !(start_gate_tilt[i] > 0))
            continue;
        statue* st = grow_array_at<statue>(&statue_list, index);
        if (race_clock > drop) {
            // A bike leaning on the piece holds it up this tick.
            if (st->touch_tick == race_clock)
                continue;
            start_gate_tilt[i] -= float(8.0 * tick_length);
            if (start_gate_tilt[i] < 0)
                start_gate_tilt[i] = 0;
        }
        float base[9];
        terrain_orientation(base, st->x, st->z, st->yaw);
        float a = start_gate_tilt[i] * start_gate_tilt_angle;
        float c = std::cos(a), sn = std::sin(a);
        // base x rotation about x with rows (1 0 0), (0 c s), (0 -s c).
        for (int r = 0; r < 3; r++) {
            const float* row = &base[3 * r];
            st->orientation[3 * r + 0] = row[0];
            st->orientation[3 * r + 1] = row[1] * c - row[2] * sn;
            st->orientation[3 * r + 2] = row[1] * sn + row[2] * c;
        }
    }
}

// ---------------------------------------------------------------------------
// Time trial
// ---------------------------------------------------------------------------

// Ticks from the end of the first-lap part to the end of the next lap, 0
// when a gate time in between is missing.
int lap_ticks(const bike* b)
{
    if (!b)
        return 0;
    int first = first_lap_length - 1, last = first_lap_length + normal_lap_length - 1;
    if (first < 0)
        return 0;
    for (int p = first; p <= last; p++)
        if (bike_gate_time(b, p) == -1)
            return 0;
    return bike_gate_time(b, last) - bike_gate_time(b, first);
}

void note_best_lap(int t)
{
    if (t > 0 && (t < best_lap_ticks || best_lap_ticks == 0))
        best_lap_ticks = t;
}

void copy_track_file(const char* from, const char* to)
{
    char from_name[data_path_max + 64], to_name[data_path_max + 64];
    snprintf(from_name, sizeof from_name, "@%s/%s", track_name, from);
    snprintf(to_name, sizeof to_name, "@%s/%s", track_name, to);
    stream* in = stream_open(from_name, "rb");
    stream* out = in ? stream_open(to_name, "wb") : nullptr;
    if (in && out) {
        uint8_t block[1024];
        for (int n; (n = stream_read(in, block, int(sizeof block))) > 0;)
            stream_write(out, block, n);
    }
    if (out)
        stream_close(out);
    if (in)
        stream_close(in);
}

bool fastlap_exists()
{
    char name[data_path_max + 64];
    snprintf(name, sizeof name, "@%s/fastlap.qzdemo", track_name);
    stream* s = stream_open(name, "rb");
    if (!s)
        return false;
    stream_close(s);
    return true;
}

// The player finished a lap: the ghosts are replaced by the fastest lap so
// far, and the player's lap count restarts at the end of the first-lap part.
void ghost_swap()
{
    bike* player = slot_bike[0];
    int g0 = player ? player->gates_passed : -1;
    int g1 = slot_bike[1] ? slot_bike[1]->gates_passed : -1;

    if (race_demo.ghosts_out)
        race_demo.ghosts_out();

    for (int s = 1; s < rider_slot_count; s++) {
        if (race_demo.free_sound)
            race_demo.free_sound(s);
        if (slot_bike[s])
            bike_free(slot_bike[s]);
        slot_bike[s] = nullptr;
        slot_control[s] = 1;
    }
    if (gate_count == 0 || !track_name || !data_name_is_safe(track_name))
        return;

    bool fastlap = fastlap_exists();
    int t = lap_ticks(player);
    last_lap_ticks = t;
    note_best_lap(t);
    if (!fastlap || (g0 >= 0 && g0 > g1 && t > 0))
        copy_track_file("lastlap.qzdemo", "fastlap.qzdemo");

    int p = first_lap_length - 1 > 0 ? first_lap_length - 1 : 0;
    if (race_demo.ghosts_in)
        race_demo.ghosts_in(p);
    if (player) {
        bike_set_gates_passed(player, p);
        if (race_pilot.learn)
            race_pilot.learn(player);
    }
    if (race_demo.record_start)
        race_demo.record_start();
    if (race_demo.record_write)
        race_demo.record_write(1);
    update_classification();
}

} // namespace

void (*race_step_hook)(int bikes) = nullptr;
void (*race_stepped_hook)() = nullptr;
race_pilot_steps race_pilot;
race_demo_steps race_demo;

int history_tick()
{
    // Offline the played riders come from a recording, whose snapshot at
    // tick t is the state the race had when its clock turned to t: the
    // state this tick steps to. Posed there, they pass the gates in the
    // tick the live riders did and stand where the clock says.
    if (!online())
        return tick_after(race_clock);
    return race_slot == rider_slot_count ? int(uint32_t(race_clock) - 127u) : race_clock;
}

int network_rider_touchable(int s)
{
    bike* local = local_bike();
    if (!local)
        return 1;
    if (s != client_slot && tick_difference(race_clock, slot_state_tick[s]) * tick_length >= 1.0)
        return 0;
    if (lineup_count > 1 && tick_difference(race_clock, race_start_tick) * tick_length >= off_course_bias) {
        if (out_of_the_running(local))
            return 1;
        return out_of_the_running(slot_bike[s]) ? 0 : 1;
    }
    return 1;
}

void race_tick()
{
    int laps_player = 0, laps_ghost = 0;
    if (time_trial_mode) {
        if (slot_bike[0])
            laps_player = bike_lap_and_gate(slot_bike[0]);
        if (slot_bike[1])
            laps_ghost = bike_lap_and_gate(slot_bike[1]);
    }

    find_tick_slots();
    int tick = history_tick();
    for (int k = 0; k < tick_slot_count; k++)
        if (slot_control[tick_slots[k]] == 1)
            play_state_from_history(tick_slots[k], tick);

    if (online())
        collide_online();
    else
        collide_offline();

    emit_roost();

    int bikes = tick_slot_count;
    if (race_step_hook)
        race_step_hook(bikes);
    world_step(ode_world, tick_length, bikes);
    if (race_stepped_hook)
        race_stepped_hook();
    dJointGroupEmpty(contact_group);

    dig_ruts();
    step_bikes();
    roost_update();
    animate_start_gate();

    race_clock = tick_after(race_clock);
    if (online() && (race_clock & 511) == 511)
        update_classification();

    if (race_demo.record_write)
        race_demo.record_write(0);
    if (race_demo.playback_read)
        race_demo.playback_read();

    if (!time_trial_mode)
        return;
    if (slot_bike[1] && bike_lap_and_gate(slot_bike[1]) != laps_ghost) {
        // The ghost completed a lap.
        note_best_lap(lap_ticks(slot_bike[1]));
    }
    if (slot_bike[0] && bike_lap_and_gate(slot_bike[0]) != laps_player)
        ghost_swap();
}
