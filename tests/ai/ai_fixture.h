// A small timed track and hand-made bikes for the auto pilot's tests: the
// auto pilot reads only the bikes' bodies, inputs and race fields, so a bike
// here is a frame, two wheels and a steered fork in a world of its own.
#pragma once

#include "ai/ai.h"

#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace ai_test {

class AiWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        dInitODE2(0);
        world = dWorldCreate();
        race_clock = 0;
        race_start_tick = 0;
        race_final_laps = 3;
        lineup_count = 0;
        debug_level = 0;
    }

    void TearDown() override
    {
        for (bike* b : bikes) {
            slot_bike[b->slot] = nullptr;
            grow_array_free(&b->gate_times);
            grow_array_free(&b->recorder_even);
            grow_array_free(&b->recorder_odd);
            grow_array_free(&b->current_line);
            delete b;
        }
        untime();
        lineup_count = 0;
        dWorldDestroy(world);
        dCloseODE();
    }

    // A timed track: gate g at (100 (g + 1), 0, 0) facing +x with radius 10,
    // the sequences as given (entries of gate_flag + g are flag gates). The
    // line store is made empty for its segments.
    void time_track(std::vector<int> first, std::vector<int> lap, int gates = 3)
    {
        untime();
        gate_list.assign(size_t(gates), timing_gate{});
        for (int g = 0; g < gates; g++)
            gate_list[size_t(g)] = {100.0f * float(g + 1), 0, 0, 1, 0, 0, 10, 0};
        sequence = first;
        sequence.insert(sequence.end(), lap.begin(), lap.end());
        gate_records = gate_list.data();
        gate_count = gates;
        gate_sequence = sequence.data();
        first_lap_length = int(first.size());
        normal_lap_length = int(lap.size());
        auto real = [](const std::vector<int>& v) {
            int n = 0;
            for (int e : v)
                n += e < gate_flag;
            return n;
        };
        first_lap_segments = real(first);
        normal_lap_segments = real(lap);
        int segments = first_lap_segments + normal_lap_segments;
        line_store = static_cast<line_slot*>(calloc(size_t(segments) * line_slots_per_segment, sizeof(line_slot)));
        line_plan = static_cast<int32_t*>(calloc(size_t(segments) * 3, sizeof(int32_t)));
        for (int k = 0; k < segments * line_slots_per_segment; k++) {
            line_slot_empty(&line_store[k]);
            line_store[k].last_picked = 0;
        }
        line_id_counter = 0;
    }

    void untime()
    {
        if (line_store)
            line_store_free(first_lap_segments + normal_lap_segments);
        gate_records = nullptr;
        gate_sequence = nullptr;
        gate_count = first_lap_length = normal_lap_length = first_lap_segments = normal_lap_segments = 0;
    }

    // Stores a line of points into slot j of store index s with an id.
    line_slot* store(int s, int j, const std::vector<line_point>& points, int32_t id = 0)
    {
        line_slot* slot = line_store_slot(s, j);
        line_slot_empty(slot);
        slot->points = static_cast<line_point*>(malloc(points.size() * sizeof(line_point)));
        memcpy(slot->points, points.data(), points.size() * sizeof(line_point));
        slot->point_count = int32_t(points.size());
        slot->recorded_time = 500;
        slot->recorded_pair_time = 1000;
        slot->line_id = id ? id : ++line_id_counter;
        return slot;
    }

    // A straight line of n points from (x0, y, z0), one every step feet
    // along +x, at the speed.
    static std::vector<line_point> straight(float x0, float z0, int n, float step = 1, float speed = 30)
    {
        std::vector<line_point> points;
        for (int i = 0; i < n; i++)
            points.push_back({x0 + step * float(i), 0, z0, speed, 0});
        return points;
    }

    // A bike whose frame is at (x, 1, z), turned by yaw about +y (0 heads
    // toward -z, -pi/2 toward +x), at rest.
    bike* make_bike(int slot, float x, float z, float yaw = 0)
    {
        bike* b = new bike{};
        b->slot = slot;
        b->frame = dBodyCreate(world);
        b->front_wheel = dBodyCreate(world);
        b->rear_wheel = dBodyCreate(world);
        b->fork_upper = dBodyCreate(world);
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 1, 0, yaw);
        // Forward is the body's -z axis turned by yaw.
        float fx = float(-r[2]), fz = float(-r[10]);
        dBodySetPosition(b->frame, x, 1, z);
        dBodySetPosition(b->front_wheel, x + 2 * fx, 0.9, z + 2 * fz);
        dBodySetPosition(b->rear_wheel, x - 2 * fx, 0.9, z - 2 * fz);
        dBodySetPosition(b->fork_upper, x + 1.5 * fx, 1.5, z + 1.5 * fz);
        for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper})
            dBodySetRotation(body, r);
        b->steering = dJointCreateHinge(world, nullptr);
        dJointAttach(b->steering, b->fork_upper, b->frame);
        dJointSetHingeAnchor(b->steering, x + 1.5 * fx, 1.5, z + 1.5 * fz);
        dJointSetHingeAxis(b->steering, 0, 1, 0);
        b->info.steer_top_pos[1] = 1;
        b->info.gear_ratios[0] = 3;
        b->info.gear_ratios[1] = 2;
        b->info.downshift_rpm = 4000;
        b->total_mass = 10;
        b->options = default_options;
        b->pilot_event_tick = -1000000;
        grow_array_init(&b->gate_times, int(sizeof(int)));
        grow_array_init(&b->recorder_even, int(sizeof(line_point)));
        grow_array_init(&b->recorder_odd, int(sizeof(line_point)));
        grow_array_init(&b->current_line, int(sizeof(line_point)));
        slot_bike[slot] = b;
        bikes.push_back(b);
        return b;
    }

    // Moves the whole bike (keeping its heading) so the frame is at (x, z).
    static void place(bike* b, float x, float z)
    {
        const dReal* p = dBodyGetPosition(b->frame);
        double dx = x - p[0], dz = z - p[2];
        for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper}) {
            const dReal* q = dBodyGetPosition(body);
            dBodySetPosition(body, q[0] + dx, q[1], q[2] + dz);
        }
    }

    static void set_velocity(bike* b, float vx, float vy, float vz)
    {
        for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper})
            dBodySetLinearVel(body, vx, vy, vz);
    }

    static void on_ground(bike* b)
    {
        b->front_contact.depth = 0.01f;
        b->rear_contact.depth = 0.01f;
    }

    static void set_line(bike* b, const std::vector<line_point>& points, int target)
    {
        b->current_line.count = 0;
        for (const line_point& p : points)
            grow_array_append(&b->current_line, &p);
        b->line_target = target;
    }

    dWorldID world = nullptr;
    std::vector<bike*> bikes;
    std::vector<timing_gate> gate_list;
    std::vector<int> sequence;
};

} // namespace ai_test
