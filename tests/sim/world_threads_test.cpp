// The world step on physics threads gives every body the bits of the plain
// dWorldStep, tick after tick: a race of 48 auto pilot riders on the shipped
// Rabbit Hill, bunched into the first turn (bikes leaning on each other, two
// bikes to an island), raced on from one moment with the plain step and
// with 1, 2, 4 and 8 workers beside the race's own thread. Bikes that pick
// a line or pass a gate in one tick keep the plain run's records too.

#include "shipped_race.h"

#include "sim/step_lanes_local.h"

#include "support/race_world.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int riders = 48;
constexpr int compared_ticks = 320;
constexpr int bodies_per_bike = 7;

// What is compared of one body after a tick.
struct body_bits {
    dReal position[3], quaternion[4], rotation[12], linear[3], angular[3];
};
constexpr size_t tick_bytes = sizeof(body_bits) * riders * bodies_per_bike;

const char* const field_names[] = {"position", "quaternion", "rotation", "linear velocity", "angular velocity"};

void read_bodies(body_bits* out)
{
    for (int s = 0; s < riders; s++) {
        bike* b = slot_bike[s];
        dBodyID bodies[bodies_per_bike] = {
            b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider};
        for (dBodyID body : bodies) {
            memcpy(out->position, dBodyGetPosition(body), sizeof out->position);
            memcpy(out->quaternion, dBodyGetQuaternion(body), sizeof out->quaternion);
            memcpy(out->rotation, dBodyGetRotation(body), sizeof out->rotation);
            memcpy(out->linear, dBodyGetLinearVel(body), sizeof out->linear);
            memcpy(out->angular, dBodyGetAngularVel(body), sizeof out->angular);
            out++;
        }
    }
}

// Every contact joint asked of ODE, in the order asked: the contact's bytes
// (zeroed before it is filled) and the bodies it joins. The bodies are the
// same in every child, forked from one race.
struct contact_entry {
    dContact contact;
    dBodyID body1, body2;
    const dJointFeedback* feedback;
};
std::vector<contact_entry> contacts_asked;

void note_contact(const dContact* contact, dBodyID body1, dBodyID body2, const dJointFeedback* feedback)
{
    contact_entry e;
    memset(&e, 0, sizeof e);
    memcpy(&e.contact, contact, sizeof e.contact);
    e.body1 = body1;
    e.body2 = body2;
    e.feedback = feedback;
    contacts_asked.push_back(e);
}

// One record of what the bikes' turns share beyond their bodies: a bike's
// progress and line (kind 0, index its slot), a row of the classification
// (kind 1) or a slot of the line store (kind 2, index slot j of store index
// i at i * line_slots_per_segment + j).
struct record_entry {
    int32_t kind, index;
    int32_t fields[12];
};

void read_records(std::vector<record_entry>* out)
{
    out->clear();
    for (int s = 0; s < riders; s++) {
        const bike* b = slot_bike[s];
        record_entry e = {0, s, {b->gates_passed, bike_gate_time(b, b->gates_passed - 1), b->finished, b->incident,
            b->crash_count, b->line_segment, b->line_target, b->current_line.count, b->last_line_ids[0],
            b->last_line_ids[1], b->last_line_ids[2], b->last_line_ids[3]}};
        out->push_back(e);
    }
    for (int row = 0; row < riders; row++) {
        const lineup_row& r = lineup[row];
        record_entry e = {1, row, {r.slot, r.gates_passed, r.last_gate_tick, lineup_count}};
        out->push_back(e);
    }
    for (int i = 0; i < line_store_segments(); i++)
        for (int j = 0; j < line_slots_per_segment; j++) {
            const line_slot* l = line_store_slot(i, j);
            record_entry e = {2, i * line_slots_per_segment + j, {l->point_count, l->recorded_time,
                l->recorded_pair_time, l->runs, l->best_time, l->best_pair_time, l->time_sum, l->pair_time_sum,
                l->failures, l->last_picked, l->line_id}};
            out->push_back(e);
        }
}

// Where read_records puts the record of the entry's kind and index.
size_t record_position(const record_entry& e)
{
    return size_t(e.kind == 0 ? 0 : e.kind == 1 ? riders : 2 * riders) + size_t(e.index);
}

// The records a tick changed, in the order read_records reads them.
std::vector<record_entry> changed_records(const std::vector<record_entry>& before, const std::vector<record_entry>& after)
{
    std::vector<record_entry> changed;
    for (size_t k = 0; k < after.size(); k++)
        if (k >= before.size() || memcmp(&before[k], &after[k], sizeof(record_entry)))
            changed.push_back(after[k]);
    return changed;
}

// Writes one tick's entries to a log: their count, then the entries.
template <typename entry>
bool write_tick_log(FILE* f, const std::vector<entry>& entries)
{
    int count = int(entries.size());
    return fwrite(&count, sizeof count, 1, f) == 1 &&
           (!count || fwrite(entries.data(), sizeof(entry), size_t(count), f) == size_t(count));
}

// What a child race reports after its ticks.
struct race_report {
    int threads;      // world_step_threads() in the child
    int island_limit; // the world's island thread limit: the threads attached
    int touching;     // bikes that touched another bike in the ticks raced
    int beside;       // bike steps taken side by side on the physics threads
    int thrown;       // riders thrown off in the ticks raced
    int remounted;    // riders put back on their bikes in the ticks raced
};

// Races `ticks` ticks on from the parent's race with `threads` physics
// threads, in a child process (so that every run starts from the same
// moment), writing the bodies after each tick and then the report; the
// contact joints asked for in each tick to path.contacts, the records each
// tick changed to path.records.
bool race_in_child(int threads, const std::string& path, int ticks = compared_ticks)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        physics_threads = threads;
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            _exit(2);
        FILE* joints = fopen((path + ".contacts").c_str(), "wb");
        FILE* records = fopen((path + ".records").c_str(), "wb");
        if (!joints || !records)
            _exit(2);
        std::vector<body_bits> bits(size_t(riders) * bodies_per_bike);
        contacts_asked.reserve(size_t(riders) * 64);
        contact_joint_hook = note_contact;
        const int from = race_clock;
        const int beside_before = bikes_stepped_beside;
        int thrown = 0, remounted = 0;
        std::vector<record_entry> before, after;
        read_records(&before);
        for (int n = 0; n < ticks; n++) {
            contacts_asked.clear();
            int crashes[riders], off[riders];
            for (int s = 0; s < riders; s++) {
                crashes[s] = slot_bike[s]->crash_count;
                off[s] = slot_bike[s]->crash_timer > 0;
            }
            race_tick();
            for (int s = 0; s < riders; s++) {
                thrown += slot_bike[s]->crash_count != crashes[s];
                remounted += off[s] && slot_bike[s]->crash_timer == 0;
            }
            read_bodies(bits.data());
            if (fwrite(bits.data(), tick_bytes, 1, f) != 1)
                _exit(3);
            read_records(&after);
            if (!write_tick_log(joints, contacts_asked) || !write_tick_log(records, changed_records(before, after)))
                _exit(3);
            before.swap(after);
        }
        contact_joint_hook = nullptr;
        if (fclose(joints) != 0 || fclose(records) != 0)
            _exit(4);
        race_report report{world_step_threads(), int(dWorldGetStepIslandsProcessingMaxThreadCount(ode_world)), 0,
            bikes_stepped_beside - beside_before, thrown, remounted};
        for (int s = 0; s < riders; s++)
            report.touching += slot_bike[s]->last_bike_contact_tick >= from;
        if (fwrite(&report, sizeof report, 1, f) != 1 || fclose(f) != 0)
            _exit(4);
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first body bits that differ, as "tick 12, slot 3 body 2 angular
// velocity", or empty.
std::string first_difference(const std::string& a, const std::string& b)
{
    size_t fields[] = {offsetof(body_bits, position), offsetof(body_bits, quaternion),
        offsetof(body_bits, rotation), offsetof(body_bits, linear), offsetof(body_bits, angular),
        sizeof(body_bits)};
    for (size_t at = 0; at + sizeof(body_bits) <= a.size() && at + sizeof(body_bits) <= b.size();
         at += sizeof(body_bits)) {
        if (!memcmp(a.data() + at, b.data() + at, sizeof(body_bits)))
            continue;
        size_t body = at / sizeof(body_bits);
        int tick = int(body / (riders * bodies_per_bike));
        int slot = int(body / bodies_per_bike) % riders;
        int part = int(body % bodies_per_bike);
        int field = 0;
        while (field < 4 && !memcmp(a.data() + at + fields[field], b.data() + at + fields[field],
                                fields[field + 1] - fields[field]))
            field++;
        return "tick " + std::to_string(tick + 1) + ", slot " + std::to_string(slot) + " body " +
               std::to_string(part) + " " + field_names[field];
    }
    return a.size() == b.size() ? "" : "the runs wrote different lengths";
}

class WorldThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        physics_threads = 0;
        ASSERT_TRUE(race_test::open_shipped_world());
    }
    void TearDown() override
    {
        physics_threads = -1;
        race_test::close_world();
    }
};

TEST_F(WorldThreads, EveryBodyKeepsThePlainStepsBitsEveryTickForAnyWorkerCount)
{
    shipped_race::start_race(riders, 5, 1, robot_skill_count - 1);
    for (int s = 0; s < riders; s++)
        ASSERT_NE(slot_bike[s], nullptr);
    // Two seconds after the drop the field is bunched into the first turn.
    while (race_clock < race_start_tick + 2 * 128)
        race_tick();

    std::string folder = test_support::temp_dir();
    ASSERT_TRUE(race_in_child(0, folder + "/plain"));
    std::string plain = test_support::read_file(folder + "/plain");
    ASSERT_EQ(plain.size(), tick_bytes * compared_ticks + sizeof(race_report));
    race_report plain_report;
    memcpy(&plain_report, plain.data() + tick_bytes * compared_ticks, sizeof plain_report);
    EXPECT_EQ(plain_report.threads, 1);
    EXPECT_EQ(plain_report.island_limit, 0);
    // Piles: bikes touching, their islands holding two bikes.
    EXPECT_GE(plain_report.touching, 6);

    for (int workers : {1, 2, 4, 8}) {
        std::string path = folder + "/threads" + std::to_string(workers);
        ASSERT_TRUE(race_in_child(workers + 1, path)) << workers << " workers";
        std::string threaded = test_support::read_file(path);
        ASSERT_EQ(threaded.size(), plain.size()) << workers << " workers";
        race_report report;
        memcpy(&report, threaded.data() + tick_bytes * compared_ticks, sizeof report);
        EXPECT_EQ(report.threads, workers + 1);
        EXPECT_EQ(report.island_limit, workers + 1) << "the world was stepped on the physics threads";
        EXPECT_EQ(report.touching, plain_report.touching);
        threaded.resize(tick_bytes * compared_ticks);
        EXPECT_EQ(first_difference(plain.substr(0, tick_bytes * compared_ticks), threaded), "")
            << workers << " workers";
    }
}

// The first tick whose log entries differ from the plain run's (in number,
// order or any byte), as "tick 3, contact 17 of 212" (followed by what
// `describe` says of the plain run's entry, when given), or empty.
std::string first_log_difference(const std::string& a, const std::string& b, size_t entry_size, const char* entry_name,
    std::string (*describe)(const char* entry) = nullptr)
{
    size_t at_a = 0, at_b = 0;
    for (int tick = 1; at_a < a.size() && at_b < b.size(); tick++) {
        int count_a = 0, count_b = 0;
        if (at_a + sizeof count_a > a.size() || at_b + sizeof count_b > b.size())
            return "a run wrote a short log";
        memcpy(&count_a, a.data() + at_a, sizeof count_a);
        memcpy(&count_b, b.data() + at_b, sizeof count_b);
        at_a += sizeof count_a;
        at_b += sizeof count_b;
        if (count_a != count_b)
            return "tick " + std::to_string(tick) + ": " + std::to_string(count_b) + " " + entry_name + "s, not " +
                   std::to_string(count_a);
        size_t bytes = size_t(count_a) * entry_size;
        if (at_a + bytes > a.size() || at_b + bytes > b.size())
            return "a run wrote a short log";
        for (int k = 0; k < count_a; k++)
            if (memcmp(a.data() + at_a + k * entry_size, b.data() + at_b + k * entry_size, entry_size))
                return "tick " + std::to_string(tick) + ", " + entry_name + " " + std::to_string(k) + " of " +
                       std::to_string(count_a) + (describe ? describe(a.data() + at_a + k * entry_size) : "");
        at_a += bytes;
        at_b += bytes;
    }
    return at_a == a.size() && at_b == b.size() ? "" : "the runs wrote different lengths";
}

// What a record is, as " (line store index 1, slot 4)".
std::string record_name(const char* entry)
{
    record_entry e;
    memcpy(&e, entry, sizeof e);
    if (e.kind == 0)
        return " (the bike in slot " + std::to_string(e.index) + ")";
    if (e.kind == 1)
        return " (classification row " + std::to_string(e.index) + ")";
    return " (line store index " + std::to_string(e.index / line_slots_per_segment) + ", slot " +
           std::to_string(e.index % line_slots_per_segment) + ")";
}

// The first tick whose changed records differ from the plain run's, or
// empty.
std::string first_record_difference(const std::string& a, const std::string& b)
{
    return first_log_difference(a, b, sizeof(record_entry), "record", record_name);
}

// The records of `from` with the changes a log holds for its first `ticks`
// ticks made.
std::vector<record_entry> records_after(std::vector<record_entry> from, const std::string& log, int ticks)
{
    size_t at = 0;
    for (int tick = 1; tick <= ticks && at + sizeof(int) <= log.size(); tick++) {
        int count = 0;
        memcpy(&count, log.data() + at, sizeof count);
        at += sizeof count;
        for (int k = 0; k < count && at + sizeof(record_entry) <= log.size(); k++, at += sizeof(record_entry)) {
            record_entry e;
            memcpy(&e, log.data() + at, sizeof e);
            if (record_position(e) < from.size())
                from[record_position(e)] = e;
        }
    }
    return from;
}

// The first tick whose contact joints differ from the plain run's (in
// number, order, bodies or any byte of the contact), or empty.
std::string first_contact_difference(const std::string& a, const std::string& b)
{
    return first_log_difference(a, b, sizeof(contact_entry), "contact");
}

// Side by side on the physics threads, the bikes' tests ask ODE for the
// same contact joints as the plain tick, in the same order, every tick.
TEST_F(WorldThreads, EveryContactJointIsAskedForInThePlainOrderForAnyWorkerCount)
{
    shipped_race::start_race(riders, 5, 1, robot_skill_count - 1);
    while (race_clock < race_start_tick + 2 * 128)
        race_tick();

    std::string folder = test_support::temp_dir();
    ASSERT_TRUE(race_in_child(0, folder + "/plain"));
    std::string plain = test_support::read_file(folder + "/plain.contacts");
    // A field bunched in a turn asks for many contacts a tick.
    ASSERT_GT(plain.size(), compared_ticks * (sizeof(int) + riders * 2 * sizeof(contact_entry)));

    for (int workers : {1, 3, 8}) {
        std::string path = folder + "/threads" + std::to_string(workers);
        ASSERT_TRUE(race_in_child(workers + 1, path)) << workers << " workers";
        EXPECT_EQ(first_contact_difference(plain, test_support::read_file(path + ".contacts")), "")
            << workers << " workers";
    }
}

// Once the start is over the auto pilots draw no random numbers and most
// bikes touch only themselves in their turn: their auto pilots and steps go
// side by side on the physics threads, and every body keeps the plain run's
// bits and every contact joint (the rider springs of every bike's step
// among them) is asked for in the plain run's order, tick after tick. The
// field is spread over the first straights then, yet bikes still crash,
// which their rounds take in their plain places, keeping the plain run's
// records.
TEST_F(WorldThreads, TheBikesOwnStepsSideBySideKeepThePlainBitsAndJointOrder)
{
    shipped_race::start_race(riders, 5, 1, robot_skill_count - 1);
    while (race_clock < race_start_tick + 6 * 128)
        race_tick();
    // A step that throws its rider off or puts it back on changes the
    // bodies' lists of joints: a rider knocked off its bike by a jolt, and
    // the riders off their bikes a short wait from being put back on.
    bool kicked = false;
    for (int s = 0; s < riders; s++) {
        bike* b = slot_bike[s];
        if (b->crash_timer > 0) {
            b->crash_timer = 16 + s;
            dBodySetLinearVel(b->rider, 0, 0, 0);
        } else if (!kicked && bike_is_awake(b) && b->knock_timer >= 0.0f) {
            const dReal* v = dBodyGetLinearVel(b->frame);
            dBodySetLinearVel(b->rider, v[0], v[1] + 40.0, v[2]);
            kicked = true;
        }
    }
    ASSERT_TRUE(kicked);

    std::string folder = test_support::temp_dir();
    ASSERT_TRUE(race_in_child(0, folder + "/plain"));
    std::string plain = test_support::read_file(folder + "/plain");
    ASSERT_EQ(plain.size(), tick_bytes * compared_ticks + sizeof(race_report));
    race_report plain_report;
    memcpy(&plain_report, plain.data() + tick_bytes * compared_ticks, sizeof plain_report);
    EXPECT_EQ(plain_report.beside, 0) << "the plain run steps every bike on the race's thread";
    EXPECT_GE(plain_report.thrown, 1);
    EXPECT_GE(plain_report.remounted, 1);
    plain.resize(tick_bytes * compared_ticks);
    std::string plain_contacts = test_support::read_file(folder + "/plain.contacts");
    // The rider springs alone: two a bike a tick.
    ASSERT_GT(plain_contacts.size(), compared_ticks * (sizeof(int) + riders * 2 * sizeof(contact_entry)));
    std::string plain_records = test_support::read_file(folder + "/plain.records");

    for (int workers : {1, 3, 8}) {
        std::string path = folder + "/threads" + std::to_string(workers);
        ASSERT_TRUE(race_in_child(workers + 1, path)) << workers << " workers";
        std::string threaded = test_support::read_file(path);
        ASSERT_EQ(threaded.size(), tick_bytes * compared_ticks + sizeof(race_report)) << workers << " workers";
        race_report report;
        memcpy(&report, threaded.data() + tick_bytes * compared_ticks, sizeof report);
        // Most of the bikes' turns went side by side.
        EXPECT_GT(report.beside, riders * compared_ticks / 2) << workers << " workers";
        EXPECT_LT(report.beside, riders * compared_ticks) << workers << " workers: some turns are taken in place";
        EXPECT_EQ(report.thrown, plain_report.thrown) << workers << " workers";
        EXPECT_EQ(report.remounted, plain_report.remounted) << workers << " workers";
        threaded.resize(tick_bytes * compared_ticks);
        EXPECT_EQ(first_difference(plain, threaded), "") << workers << " workers";
        EXPECT_EQ(first_contact_difference(plain_contacts, test_support::read_file(path + ".contacts")), "")
            << workers << " workers";
        EXPECT_EQ(first_record_difference(plain_records, test_support::read_file(path + ".records")), "")
            << workers << " workers";
    }
}

// A bike riding its line, due for no pick yet.
bool riding_its_line(const bike* b)
{
    return b->personality != 0 && !b->finished && b->crash_timer == 0 && b->line_mode == 0 &&
           b->current_line.count > b->line_target + 10;
}

float horizontal_distance(const dReal* a, const dReal* b)
{
    return std::hypot(float(a[0] - b[0]), float(a[2] - b[2]));
}

// Bikes that pick the line of one segment in one tick read the line store
// and mark the lines they pick in it, each pick after the first reading
// the marks of those before it. Bikes that pass one gate in one tick write
// their gate times, the classification and the runs of the lines they rode
// to the line store, and one finishing the race there decides it for the
// others: a bike whose turn comes after it ends its lap there finished (one
// whose turn came before would ride on). Such turns are taken in their
// plain places: with the physics threads running the race keeps the plain
// run's bodies and contact joints and its records (every bike's progress
// and line, the classification, every line store slot), tick after tick.
TEST_F(WorldThreads, BikesPickingALineOrPassingAGateInOneTickKeepThePlainBitsAndRecords)
{
    shipped_race::start_race(riders, 5, 2, robot_skill_count - 1);
    ASSERT_EQ(race_final_laps, 2);
    while (race_clock < race_start_tick + 6 * 128)
        race_tick();
    // The field rides the first segment and passes its gates long after, one
    // by one. Every second bike riding its line has the line cut short, due
    // for the next segment's line in the next tick. Of the other bikes
    // riding their lines the two nearest are put before the finish gate,
    // the one in the lower slot on its last lap and the other on its first,
    // and the gate is moved under their front wheels: both pass it in the
    // next tick, each with a line of the store as the line it rode into the
    // gate and one as the line it rides on (credited with the run when the
    // bike is on its line, charged when off).
    std::vector<bike*> others;
    int cut = 0;
    for (int s = 0; s < riders; s++) {
        bike* b = slot_bike[s];
        if (!riding_its_line(b) || b->gates_passed != 0 || b->line_segment != 1)
            continue;
        if (s % 2 == 0) {
            b->current_line.count = b->line_target + 10;
            cut++;
        } else {
            others.push_back(b);
        }
    }
    ASSERT_GE(cut, 2);
    ASSERT_GE(others.size(), 2u);
    bike *leader = others[0], *lapped = others[1];
    for (size_t i = 0; i < others.size(); i++)
        for (size_t j = i + 1; j < others.size(); j++)
            if (horizontal_distance(dBodyGetPosition(others[i]->front_wheel), dBodyGetPosition(others[j]->front_wheel)) <
                horizontal_distance(dBodyGetPosition(leader->front_wheel), dBodyGetPosition(lapped->front_wheel))) {
                leader = others[i];
                lapped = others[j];
            }
    // The finish of each lap, one gate for both.
    const int lap_ends[2] = {first_lap_length + normal_lap_length - 1, first_lap_length - 1};
    ASSERT_GE(first_lap_length, 2);
    ASSERT_EQ(gate_sequence[lap_ends[0]], gate_sequence[lap_ends[1]]);
    ASSERT_LT(gate_sequence[lap_ends[1]], gate_flag) << "the finish is a timing gate";
    timing_gate& gate = gate_records[gate_sequence[lap_ends[1]]];
    const dReal* a = dBodyGetPosition(leader->front_wheel);
    const dReal* b = dBodyGetPosition(lapped->front_wheel);
    const dReal* v = dBodyGetLinearVel(leader->frame);
    float speed = std::hypot(float(v[0]), float(v[2]));
    ASSERT_GT(speed, 1.0f);
    float apart = horizontal_distance(a, b);
    // Both wheels inside the gate's circle and past its line, which faces
    // the way the leader rides.
    gate.nx = float(v[0]) / speed;
    gate.ny = 0;
    gate.nz = float(v[2]) / speed;
    gate.x = float(a[0] + b[0]) / 2 - gate.nx * (apart + 1);
    gate.y = float(a[1] + b[1]) / 2;
    gate.z = float(a[2] + b[2]) / 2 - gate.nz * (apart + 1);
    gate.radius = 2 * apart + 4;
    const line_slot* rode[2][2];
    int runs_and_failures = 0;
    for (int k = 0; k < 2; k++) {
        bike* passing = k == 0 ? leader : lapped;
        int p = lap_ends[k];
        for (int q = 0; q < p; q++)
            bike_set_gate_time(passing, q, race_start_tick + (k + 1) * 32 * (q + 1));
        bike_set_gates_passed(passing, p);
        // The line ridden into the gate, and the one ridden on.
        for (int n = 0; n < 2; n++) {
            int segment = count_real_gates(p) - 1 + n;
            rode[k][n] = line_store_slot(line_store_index(segment), 0);
            ASSERT_TRUE(rode[k][n] && rode[k][n]->line_id) << "segment " << segment;
            passing->last_line_ids[segment & 3] = rode[k][n]->line_id;
            runs_and_failures += rode[k][n]->runs + rode[k][n]->failures;
        }
    }
    update_classification();
    ASSERT_EQ(lineup[0].slot, leader->slot);
    ASSERT_LT(leader->slot, lapped->slot);
    std::vector<record_entry> start;
    read_records(&start);

    constexpr int ticks = 64;
    std::string folder = test_support::temp_dir();
    ASSERT_TRUE(race_in_child(0, folder + "/plain", ticks));
    std::string plain = test_support::read_file(folder + "/plain");
    ASSERT_EQ(plain.size(), tick_bytes * ticks + sizeof(race_report));
    race_report plain_report;
    memcpy(&plain_report, plain.data() + tick_bytes * ticks, sizeof plain_report);
    EXPECT_EQ(plain_report.beside, 0);
    plain.resize(tick_bytes * ticks);
    std::string plain_contacts = test_support::read_file(folder + "/plain.contacts");
    std::string plain_records = test_support::read_file(folder + "/plain.records");

    // In the first tick bikes whose lines were cut picked the next
    // segment's lines (the later ones may find every line of it just
    // marked, and mark an empty slot, picking again a tick later), and the
    // two bikes passed the finish, both finished, each line they rode
    // credited or charged once.
    std::vector<record_entry> after = records_after(start, plain_records, 1);
    int picked = 0;
    for (int s = 0; s < riders; s++)
        picked += start[s].fields[5] == 1 && after[s].fields[5] == 2;
    EXPECT_GE(picked, 2) << "bikes that picked the line of one segment in one tick";
    for (int k = 0; k < 2; k++) {
        int slot = (k == 0 ? leader : lapped)->slot;
        EXPECT_EQ(after[slot].fields[0], lap_ends[k] + 1) << "slot " << slot << " passed the finish";
        EXPECT_EQ(after[slot].fields[2], 1) << "slot " << slot << " finished";
        for (int n = 0; n < 2; n++) {
            size_t at = record_position({2, int(rode[k][n] - line_store), {}});
            runs_and_failures -= after[at].fields[3] + after[at].fields[8];
        }
    }
    EXPECT_EQ(runs_and_failures, -2) << "one run credited or charged for each bike";

    for (int workers : {1, 3, 8}) {
        std::string path = folder + "/threads" + std::to_string(workers);
        ASSERT_TRUE(race_in_child(workers + 1, path, ticks)) << workers << " workers";
        std::string threaded = test_support::read_file(path);
        ASSERT_EQ(threaded.size(), tick_bytes * ticks + sizeof(race_report)) << workers << " workers";
        race_report report;
        memcpy(&report, threaded.data() + tick_bytes * ticks, sizeof report);
        EXPECT_GT(report.beside, 0) << workers << " workers";
        threaded.resize(tick_bytes * ticks);
        EXPECT_EQ(first_difference(plain, threaded), "") << workers << " workers";
        EXPECT_EQ(first_contact_difference(plain_contacts, test_support::read_file(path + ".contacts")), "")
            << workers << " workers";
        EXPECT_EQ(first_record_difference(plain_records, test_support::read_file(path + ".records")), "")
            << workers << " workers";
    }
}

// A time trial's field steps on the race's own thread, however many physics
// threads are set: waking them would cost it more than it gains. A field of
// the least size to wake them takes them, and a race that falls back under
// it lets them go.
TEST_F(WorldThreads, OnlyAFieldLargeEnoughWakesThePhysicsThreads)
{
    struct field {
        int riders;
        unsigned island_limit;
    } fields[] = {{1, 0}, {threaded_field_least - 1, 0}, {threaded_field_least, 5}, {2, 0}};
    physics_threads = 5;
    for (const field& f : fields) {
        shipped_race::start_race(f.riders, 5, 1, robot_skill_count - 1);
        for (int n = 0; n < 4; n++)
            race_tick();
        EXPECT_EQ(dWorldGetStepIslandsProcessingMaxThreadCount(ode_world), f.island_limit) << f.riders << " riders";
    }
}

} // namespace
