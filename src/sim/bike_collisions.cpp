// One bike against the ground, a track object or another bike: the wheels
// as tori and the parts as sphere shapes, and the rules by which a hit
// throws the rider off or knocks a bike's stability off for a moment.

#include "sim/dynamics_local.h"

#include "track/track.h"

namespace {

// Bits of a part hit mask.
constexpr int hit_frame = 0x01;
constexpr int hit_front_wheel = 0x02;
constexpr int hit_rear_wheel = 0x04;
constexpr int hit_fork_upper = 0x08;
constexpr int hit_fork_lower = 0x10;
constexpr int hit_swingarm = 0x20;
constexpr int hit_rider = 0x40;
constexpr int hit_front = hit_front_wheel | hit_fork_lower;

int shape_on_ground(shape_instance* s, dBodyID body)
{
    if (!s)
        return 0;
    float p[3], r[9];
    body_pose(body, p, r);
    return collide_shape_terrain(s, body, p, r, the_terrain);
}

int shape_against(shape_instance* mine, dBodyID body, shape_instance* other, dBodyID other_body,
    const float position[3], const float rotation[9], int mode)
{
    if (!mine)
        return 0;
    float p[3], r[9];
    body_pose(body, p, r);
    return collide_shapes(mine, body, p, r, other, other_body, position, rotation, mode);
}

float frame_speed2(const bike* b)
{
    v3 v = body_velocity(b->frame);
    return v3_dot(v, v);
}

// A rule of this game's own, added so that races among robot riders always
// finish: bikes in unbroken contact for 3 s, the one slower than 5 ft/s, are
// taken to be locked together (one lying against the other, a wheel caught
// in the other's frame), and that one passes through other bikes for 2 s.
// Nothing else in the collision rules would ever part them. A bike wedged
// against a trackside object is parted the same way (note_object_contact).
constexpr int locked_contact_ticks = 3 * 128;
constexpr float locked_speed2 = 25.0f;
constexpr int parting_ticks = 2 * 128;

// One tick of contact in a run; true when the run has gone on long enough,
// slowly enough, that the bike is locked in place.
bool locked_run(const bike* b, int last_tick, int* run_start)
{
    bool unbroken = last_tick == race_clock || last_tick == race_clock - 1;
    if (!unbroken || *run_start < 0)
        *run_start = race_clock;
    if (race_clock - *run_start >= locked_contact_ticks && frame_speed2(b) < locked_speed2) {
        *run_start = -1;
        return true;
    }
    return false;
}

// A hit on a bike's front from another bike's side: the striker's stability
// is knocked off for a moment, and a struck rider already protected stays
// protected a while longer.
void knock_from_front(bike* striker, bike* struck)
{
    if (struck->crash_timer > 0 || frame_speed2(struck) < 25.0f)
        return;
    if (frame_speed2(striker) >= 100.0f)
        striker->knock_timer = maxf(striker->knock_timer, 256.0f);
    if (struck->knock_timer < 0.0f)
        struck->knock_timer = minf(struck->knock_timer, -640.0f);
}

void note_bike_contact(bike* b)
{
    if (locked_run(b, b->last_bike_contact_tick, &b->contact_run_start))
        b->parting_until = race_clock + parting_ticks;
    b->last_bike_contact_tick = race_clock;
    for (int& id : b->last_line_ids)
        id = 0;
    if (b->first_bike_contact_tick == -1)
        b->first_bike_contact_tick = race_clock;
}

} // namespace

int collide_bike_with_terrain(bike* b)
{
    const terrain* t = the_terrain;
    float grip = 1.0f;
    if (b->options2 & option2_arcade_physics) {
        float roll = body_roll_angle(b->frame);
        grip = 1.0f - 0.375f * clampf(4.0f * std::fabs(roll) / pi_float, 0.0f, 1.0f);
    }

    int main = 0;
    main |= wheel_terrain_contact(t, &b->front_contact, grip);
    main |= wheel_terrain_contact(t, &b->rear_contact, grip);
    main |= shape_on_ground(b->frame_shape, b->frame);

    int second = 0;
    second |= shape_on_ground(b->fork_upper_shape, b->fork_upper);
    second |= shape_on_ground(b->fork_lower_shape, b->fork_lower);
    second |= shape_on_ground(b->swingarm_shape, b->swingarm);
    if (shape_on_ground(b->rider_shape, b->rider)) {
        second |= 1;
        // Landing on the head at speed throws the rider off.
        const dReal* r = dBodyGetRotation(b->rider);
        v3 v = body_velocity(b->rider);
        if (r[5] < 0.0 && v3_dot(v, v) > 25.0f && b->crash_timer <= 0 && b->knock_timer >= 0.0f)
            bike_crash_start(b);
    }
    if (second && b->incident == 0)
        b->incident = 1;
    return main | second;
}

int collide_parts_with_object(bike* b, shape_instance* s, dBodyID body, const float position[3],
    const float rotation[9], int mode, int front_detect_only)
{
    int front_mode = front_detect_only ? int(contact_detect) : mode;
    int mask = 0;
    // The wheels are always there as tori; the other parts only with a shape.
    if (collide_shape_wheel(s, body, position, rotation, &b->front_contact, front_mode))
        mask |= hit_front_wheel;
    if (collide_shape_wheel(s, body, position, rotation, &b->rear_contact, mode))
        mask |= hit_rear_wheel;
    if (shape_against(b->frame_shape, b->frame, s, body, position, rotation, mode))
        mask |= hit_frame;
    if (shape_against(b->fork_upper_shape, b->fork_upper, s, body, position, rotation, front_mode))
        mask |= hit_fork_upper;
    if (shape_against(b->fork_lower_shape, b->fork_lower, s, body, position, rotation, front_mode))
        mask |= hit_fork_lower;
    if (shape_against(b->swingarm_shape, b->swingarm, s, body, position, rotation, mode))
        mask |= hit_swingarm;
    if (shape_against(b->rider_shape, b->rider, s, body, position, rotation, mode))
        mask |= hit_rider;
    return mask;
}

// Our own rule, as for two bikes above: a bike held for 3 s at walking pace
// against trackside objects (a wheel either side of a post, the frame on a
// bale) passes through every object for 2 s, so that a robot rider caught
// there rides on and the race can end.
void note_object_contact(bike* b)
{
    // Leaning on the start gate while it is up is not being stuck.
    if (race_clock > race_start_tick && locked_run(b, b->last_object_contact_tick, &b->object_run_start))
        b->object_parting_until = race_clock + parting_ticks;
    b->last_object_contact_tick = race_clock;
}

int collide_bike_with_object(bike* b, shape_instance* s, dBodyID body, const float position[3],
    const float rotation[9])
{
    int mask = collide_parts_with_object(b, s, body, position, rotation, contact_joint, 0);
    if (!(mask & hit_rider) || b->crash_timer != 0)
        return mask;
    v3 v = body_velocity(b->rider);
    if (body)
        v = v - body_velocity(body);
    if (v3_dot(v, v) <= 400.0f || b->knock_timer < 0.0f)
        return mask;
    bike_crash_start(b);
    return mask;
}

int collide_bikes(bike* a, bike* b, int online)
{
    if (a->parting_until > race_clock || b->parting_until > race_clock)
        return 0;
    int mode = a->last_bike_contact_tick == race_clock || b->last_bike_contact_tick == race_clock ? contact_penalty
                                                                                                : contact_joint;
    struct part {
        shape_instance* shape;
        dBodyID body;
        int bit;
        int detect_flag;
    } parts[7] = {
        {a->front_wheel_shape, a->front_wheel, hit_front_wheel, 0},
        {a->rear_wheel_shape, a->rear_wheel, hit_rear_wheel, online},
        {a->frame_shape, a->frame, hit_frame, online},
        {a->fork_upper_shape, a->fork_upper, hit_fork_upper, 0},
        {a->fork_lower_shape, a->fork_lower, hit_fork_lower, 0},
        {a->swingarm_shape, a->swingarm, hit_swingarm, online},
        {a->rider_shape, a->rider, hit_rider, online},
    };
    int mask_a = 0, mask_b = 0;
    for (const part& p : parts) {
        if (!p.shape)
            continue;
        float position[3], rotation[9];
        body_pose(p.body, position, rotation);
        int hits = collide_parts_with_object(b, p.shape, p.body, position, rotation, mode, p.detect_flag);
        mask_b |= hits;
        if (hits)
            mask_a |= p.bit;
    }
    if (mask_b == 0)
        return 0;

    if (mask_a & mask_b & hit_front) {
        if (frame_speed2(a) >= 100.0f)
            a->knock_timer = maxf(a->knock_timer, 192.0f);
        if (frame_speed2(b) >= 100.0f)
            b->knock_timer = maxf(b->knock_timer, 192.0f);
    } else if (mask_a & hit_front) {
        knock_from_front(a, b);
    } else if ((mask_b & hit_front) && a->crash_timer <= 0) {
        knock_from_front(b, a);
    }

    note_bike_contact(a);
    note_bike_contact(b);
    return mask_b;
}

int bike_skip_collisions(bike*)
{
    return 0;
}
