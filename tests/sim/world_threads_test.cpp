// The world step on physics threads gives every body the bits of the plain
// dWorldStep, tick after tick: a race of 48 auto pilot riders on the shipped
// Rabbit Hill, bunched into the first turn (bikes leaning on each other, two
// bikes to an island), raced on from one moment with the plain step and
// with 1, 2, 4 and 8 workers beside the race's own thread.

#include "shipped_race.h"

#include "sim/step_lanes_local.h"

#include "support/race_world.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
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

// What a child race reports after its ticks.
struct race_report {
    int threads;      // world_step_threads() in the child
    int island_limit; // the world's island thread limit: the threads attached
    int touching;     // bikes that touched another bike in the ticks raced
    int beside;       // bike steps taken side by side on the physics threads
    int thrown;       // riders thrown off in the ticks raced
    int remounted;    // riders put back on their bikes in the ticks raced
};

// Races compared_ticks ticks on from the parent's race with `threads`
// physics threads, in a child process (so that every run starts from the
// same moment), writing the bodies after each tick and then the report.
bool race_in_child(int threads, const std::string& path)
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
        if (!joints)
            _exit(2);
        std::vector<body_bits> bits(size_t(riders) * bodies_per_bike);
        contacts_asked.reserve(size_t(riders) * 64);
        contact_joint_hook = note_contact;
        const int from = race_clock;
        const int beside_before = bikes_stepped_beside;
        int thrown = 0, remounted = 0;
        for (int n = 0; n < compared_ticks; n++) {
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
            // Each tick's count, then its contacts.
            int count = int(contacts_asked.size());
            if (fwrite(&count, sizeof count, 1, joints) != 1 ||
                (count && fwrite(contacts_asked.data(), sizeof(contact_entry), size_t(count), joints) != size_t(count)))
                _exit(3);
        }
        contact_joint_hook = nullptr;
        if (fclose(joints) != 0)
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

// The first tick whose contact joints differ from the plain run's (in number,
// order, bodies or any byte of the contact), as "tick 3, contact 17 of 212",
// or empty.
std::string first_contact_difference(const std::string& a, const std::string& b)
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
            return "tick " + std::to_string(tick) + ": " + std::to_string(count_b) + " contacts, not " +
                   std::to_string(count_a);
        size_t bytes = size_t(count_a) * sizeof(contact_entry);
        if (at_a + bytes > a.size() || at_b + bytes > b.size())
            return "a run wrote a short log";
        for (int k = 0; k < count_a; k++)
            if (memcmp(a.data() + at_a + k * sizeof(contact_entry), b.data() + at_b + k * sizeof(contact_entry),
                    sizeof(contact_entry)))
                return "tick " + std::to_string(tick) + ", contact " + std::to_string(k) + " of " +
                       std::to_string(count_a);
        at_a += bytes;
        at_b += bytes;
    }
    return at_a == a.size() && at_b == b.size() ? "" : "the runs wrote different lengths";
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
// field is spread over the first straights then, yet bikes still pass gates
// and crash, which their rounds take in their plain places.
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
