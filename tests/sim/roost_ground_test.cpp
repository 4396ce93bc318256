// Roost over the shipped Rabbit Hill at the game's default density, with the
// ruts dug as the race goes: the particles fly, fade and come back to the
// pool with exactly the same bits whether the ground tops spare them the
// height lookup or every falling particle looks its height up.

#include "shipped_race.h"

#include "support/race_world.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int riders = 12;
constexpr int compared_ticks = 512;

struct fnv1a {
    uint64_t h = 14695981039346656037ull;
    void add(const void* data, size_t n)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; i++) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
};

// Every particle's flight, the live list's order and every particle's
// billboard row.
uint64_t roost_hash()
{
    fnv1a f;
    for (const roost_particle* p = roost_live; p; p = p->next) {
        int index = int(p - roost_pool);
        f.add(&index, sizeof index);
        f.add(p->position, sizeof p->position);
        f.add(p->velocity, sizeof p->velocity);
    }
    for (int i = 0; i < roost_pool_size; i++) {
        int row = roost_pool[i].billboard_row;
        if (row < 0 || row >= billboard_list.count)
            continue;
        const billboard* b = grow_array_at<billboard>(&billboard_list, row);
        float place[4] = {b->x, b->y, b->z, b->size};
        uint8_t colour[4] = {b->r, b->g, b->b, b->a};
        f.add(place, sizeof place);
        f.add(&b->texture, sizeof b->texture);
        f.add(colour, sizeof colour);
    }
    return f.h;
}

// What one race told besides its hashes.
struct roost_report {
    int live_most;       // the most particles in flight at once
    int clearly_above;   // particles in flight the tops called clearly above ground, over all ticks
    int height_edits;    // height edits the ruts made
};

// Races on in a child process from the parent's moment, with or without the
// ground tops, writing a hash a tick and then the report.
bool race_in_child(bool tops, const std::string& path)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (!tops) {
            free(the_terrain->ground_tops);
            the_terrain->ground_tops = nullptr;
        }
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            _exit(2);
        roost_report report{0, 0, 0};
        int generation = the_terrain->height_generation;
        for (int n = 0; n < compared_ticks; n++) {
            race_tick();
            uint64_t h = roost_hash();
            if (fwrite(&h, sizeof h, 1, f) != 1)
                _exit(3);
            int live = 0;
            for (const roost_particle* p = roost_live; p; p = p->next, live++)
                report.clearly_above +=
                    terrain_clearly_above(the_terrain, p->position[0], p->position[1], p->position[2]);
            report.live_most = live > report.live_most ? live : report.live_most;
        }
        report.height_edits = the_terrain->height_generation - generation;
        if (fwrite(&report, sizeof report, 1, f) != 1 || fclose(f) != 0)
            _exit(4);
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class RoostGround : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(race_test::open_shipped_world()); }
    void TearDown() override
    {
        roost_density = 0;
        erode_amount = 0;
        race_test::close_world();
    }
};

TEST_F(RoostGround, TheGroundTopsChangeNoBitOfTheRoostAsTheRutsAreDug)
{
    roost_density = 250;
    erode_amount = 100;
    shipped_race::start_race(riders, 4, 1, robot_skill_count - 1);
    for (int s = 0; s < riders; s++)
        ASSERT_NE(slot_bike[s], nullptr);
    ASSERT_NE(the_terrain->ground_tops, nullptr) << "a loaded track keeps its ground tops";
    while (race_clock < race_start_tick + 128)
        race_tick();

    std::string folder = test_support::temp_dir();
    ASSERT_TRUE(race_in_child(false, folder + "/lookups"));
    ASSERT_TRUE(race_in_child(true, folder + "/tops"));
    std::string lookups = test_support::read_file(folder + "/lookups");
    std::string tops = test_support::read_file(folder + "/tops");
    constexpr size_t hashes = compared_ticks * sizeof(uint64_t);
    ASSERT_EQ(lookups.size(), hashes + sizeof(roost_report));
    ASSERT_EQ(tops.size(), lookups.size());
    for (size_t at = 0; at < hashes; at += sizeof(uint64_t))
        ASSERT_EQ(memcmp(lookups.data() + at, tops.data() + at, sizeof(uint64_t)), 0)
            << "the roost differs after tick " << at / sizeof(uint64_t) + 1;

    roost_report without, with;
    memcpy(&without, lookups.data() + hashes, sizeof without);
    memcpy(&with, tops.data() + hashes, sizeof with);
    // The race threw plenty, the ruts changed the ground as it went, and the
    // tops spared many particles their lookup (none without them).
    EXPECT_GT(with.live_most, 100);
    EXPECT_GT(with.height_edits, 100);
    EXPECT_EQ(without.clearly_above, 0);
    EXPECT_GT(with.clearly_above, compared_ticks * 10);
}

} // namespace
