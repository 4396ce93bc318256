// Roost: the pool and its billboard rows, particles thrown from a spinning
// wheel in the random sequence's order, splashes, flight and recycling.

#include "state_fixture.h"

#include "files/files.h"

#include <vector>

using namespace state_test;

namespace {

constexpr texture_id dirt_texture = 77;

class RoostTest : public StateWorld {
protected:
    void SetUp() override
    {
        StateWorld::SetUp();
        for (int i = 0; i < roost_pool_size; i++)
            roost_set_row(i, add_billboard(0, 0, 0, 1, 1, nullptr));
        roost_pool_reset();
        roost_density = 1000;
        random_seed(1);

        roost_type& r = ground->t->tile_roost[0][0];
        r = {};
        r.mode = 1;
        r.texture = dirt_texture;
        r.count = 3.0f;
        r.slip_threshold = 1.0f;
        r.slow_angle = float(M_PI / 2);
        r.fast_angle = float(M_PI / 16);
        r.slow_speed = 0.0f;
        r.fast_speed = 64.0f;
        r.size = 0.5f;
        r.grow = 2.0f;
        r.drag = 1.0f;
        r.vscale = 1.0f;
        r.randomize = 2.0f;
        r.r = 100, r.g = 80, r.b = 60, r.a = 250;
        r.fade_a = -10;
        r.fade_r = 20;

        b = make();
        bike_reset(b);
        frame_to(b, 16, 2, 16);
        b->front_contact.depth = 0.0f;
    }
    void TearDown() override
    {
        roost_density = 0;
        track_content_free();
        StateWorld::TearDown();
    }

    // A wheel on the ground, rolling forward (toward -z) at 5 ft/s while
    // spinning at the given rate: its tyre slips backward.
    void spin(wheel_contact& c, float omega)
    {
        const dReal* p = dBodyGetPosition(c.body);
        dBodySetLinearVel(c.body, 0, 0, -5);
        dBodySetAngularVel(c.body, -omega, 0, 0);
        c.point[0] = float(p[0]);
        c.point[1] = float(p[1] - c.major_radius);
        c.point[2] = float(p[2]);
        c.normal[0] = 0, c.normal[1] = 1, c.normal[2] = 0;
        c.depth = 0.05f;
        dVector3 v;
        dBodyGetPointVel(c.body, c.point[0], c.point[1], c.point[2], v);
        for (int k = 0; k < 3; k++)
            c.velocity[k] = float(v[k]);
    }
    void spin_rear(float omega) { spin(b->rear_contact, omega); }

    // The angle about the wheel's axle between its contact and where a
    // particle starts.
    double release_angle(const wheel_contact& c, const roost_particle& p) const
    {
        const dReal* centre = dBodyGetPosition(c.body);
        double a[3] = {c.point[0] - centre[0], c.point[1] - centre[1], c.point[2] - centre[2]};
        double r[3] = {p.position[0] - centre[0], p.position[1] - centre[1], p.position[2] - centre[2]};
        double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        double lr = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        double c0 = (a[0] * r[0] + a[1] * r[1] + a[2] * r[2]) / (la * lr);
        return std::acos(c0 > 1.0 ? 1.0 : c0);
    }

    std::vector<roost_particle> live() const
    {
        std::vector<roost_particle> out;
        for (roost_particle* p = roost_live; p; p = p->next)
            out.push_back(*p);
        return out;
    }

    int free_count() const
    {
        int n = 0;
        for (roost_particle* p = roost_free; p; p = p->next)
            n++;
        return n;
    }

    billboard* row(int i) { return grow_array_at<billboard>(&billboard_list, i); }

    bike* b = nullptr;
};

} // namespace

TEST_F(RoostTest, ResetPutsEveryParticleOnTheFreeListInOrderWithItsRowHidden)
{
    row(5)->texture = 9;
    float p[3] = {1, 2, 3}, v[3] = {0, 0, 0};
    ASSERT_EQ(roost_spawn(p, v, &ground->t->tile_roost[0][0]), 1);
    EXPECT_EQ(row(0)->texture, dirt_texture);
    roost_pool_reset();
    EXPECT_EQ(roost_live, nullptr);
    int i = 0;
    for (roost_particle* q = roost_free; q; q = q->next, i++)
        ASSERT_EQ(q, &roost_pool[i]);
    EXPECT_EQ(i, roost_pool_size);
    for (int r = 0; r < roost_pool_size; r++)
        ASSERT_EQ(row(r)->texture, 0u) << r;
}

TEST_F(RoostTest, SpinningWheelThrowsRoostFromTheRandomSequenceInOrder)
{
    spin_rear(32.0f);
    random_seed(4242);
    bike_emit_roost(b, 1);
    std::vector<roost_particle> first = live();
    ASSERT_EQ(first.size(), 3u) << "count 3 under a cap of 10";
    uint32_t after = random_next();

    // One draw for the cap, one for the count, four per particle (angle and
    // three jitters): the sequence stands 14 draws on.
    random_seed(4242);
    for (int n = 0; n < 14; n++)
        random_next();
    EXPECT_EQ(random_next(), after);

    // The same seed throws the same particles, bit for bit.
    roost_pool_reset();
    random_seed(4242);
    bike_emit_roost(b, 1);
    std::vector<roost_particle> second = live();
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); i++) {
        EXPECT_EQ(memcmp(first[i].position, second[i].position, sizeof first[i].position), 0);
        EXPECT_EQ(memcmp(first[i].velocity, second[i].velocity, sizeof first[i].velocity), 0);
    }

    // The first particle thrown (the last on the live list) leaves from the
    // release point itself: carried up behind the contact about the axle,
    // within 0.75 x pi/2 + 0.25 x pi/16 of it.
    const roost_particle& p0 = first.back();
    const wheel_contact& c = b->rear_contact;
    EXPECT_LE(release_angle(c, p0), 0.75 * M_PI / 2 + 0.25 * M_PI / 16 + 1e-4);
    EXPECT_GE(p0.position[2], c.point[2]) << "behind the contact";
    EXPECT_GE(p0.position[1], c.point[1]) << "above it";
    // The rows show the particles with their type's look.
    const billboard* shown = grow_array_at<billboard>(&billboard_list, p0.billboard_row);
    EXPECT_EQ(shown->texture, dirt_texture);
    EXPECT_EQ(shown->size, 0.5f);
    EXPECT_EQ(shown->a, 250);
    EXPECT_EQ(shown->x, p0.position[0]);
}

TEST_F(RoostTest, SpraysStayWithinTheirAnglesFrontNarrowerThanRear)
{
    // Over many throws the rear spray reaches well past pi/8 and never past
    // its 1.227 rad; the front one never past pi/8.
    double widest_rear = 0.0, widest_front = 0.0;
    for (uint32_t seed = 1; seed <= 40; seed++) {
        for (wheel_contact* c : {&b->front_contact, &b->rear_contact}) {
            roost_pool_reset();
            b->front_contact.depth = 0.0f;
            b->rear_contact.depth = 0.0f;
            spin(*c, 32.0f);
            random_seed(seed);
            bike_emit_roost(b, 1);
            std::vector<roost_particle> thrown = live();
            ASSERT_FALSE(thrown.empty());
            double angle = release_angle(*c, thrown.back());
            double& widest = c == &b->front_contact ? widest_front : widest_rear;
            widest = angle > widest ? angle : widest;
        }
    }
    EXPECT_LE(widest_front, M_PI / 8 + 1e-4);
    EXPECT_GT(widest_rear, M_PI / 8 + 0.2);
    EXPECT_LE(widest_rear, 0.75 * M_PI / 2 + 0.25 * M_PI / 16 + 1e-4);
}

// The spray angle of a spinning wheel, 0.75 x pi/2 + 0.25 x pi/16 at 32 rad/s
// with these settings, is held at pi/8 for the front wheel. The first
// particle leaves at the angle times the third draw of the sequence (after
// the cap and the count), read as its low 24 bits over 2^24 - 1.
TEST_F(RoostTest, TheFrontWheelsSprayIsHeldAtAnEighthOfATurn)
{
    const double rear_angle = 0.75 * M_PI / 2 + 0.25 * M_PI / 16;
    for (uint32_t seed : {3u, 11u, 29u, 58u, 97u, 140u}) {
        for (wheel_contact* c : {&b->front_contact, &b->rear_contact}) {
            roost_pool_reset();
            b->front_contact.depth = 0.0f;
            b->rear_contact.depth = 0.0f;
            spin(*c, 32.0f);
            random_seed(seed);
            random_next();
            random_next();
            double u = double(random_next() & 0xffffff) / double(0xffffff);
            random_seed(seed);
            bike_emit_roost(b, 1);
            std::vector<roost_particle> thrown = live();
            ASSERT_FALSE(thrown.empty());
            bool front = c == &b->front_contact;
            double limit = front ? M_PI / 8 : rear_angle;
            EXPECT_NEAR(release_angle(*c, thrown.back()), limit * u, 2e-4)
                << (front ? "front" : "rear") << " wheel, seed " << seed << ", draw " << u;
        }
    }
}

TEST_F(RoostTest, FractionalCountIsMadeUpAtRandom)
{
    // Count 2.5 under a cap of 10: 3 when the count draw (the second) falls
    // below one half, else 2.
    ground->t->tile_roost[0][0].count = 2.5f;
    int twos = 0, threes = 0;
    for (uint32_t seed = 1; seed <= 40; seed++) {
        roost_pool_reset();
        spin_rear(32.0f);
        random_seed(seed);
        random_next();
        float u = float(random_next() & 0x7fffffffu) / 2147483648.0f;
        random_seed(seed);
        bike_emit_roost(b, 1);
        int n = int(live().size());
        EXPECT_EQ(n, u < 0.5f ? 3 : 2) << seed;
        (n == 3 ? threes : twos)++;
    }
    EXPECT_GT(twos, 5);
    EXPECT_GT(threes, 5);
}

TEST_F(RoostTest, DensityCapsTheParticlesPerType)
{
    ground->t->tile_roost[0][0].count = 10.0f;
    struct density_case {
        int density;
        int least, most;
    } cases[] = {{0, 0, 0}, {250, 2, 3}, {1000, 10, 10}, {100, 1, 1}};
    for (const density_case& c : cases) {
        for (uint32_t seed = 1; seed <= 6; seed++) {
            roost_pool_reset();
            roost_density = c.density;
            spin_rear(32.0f);
            random_seed(seed);
            uint32_t cap_draw = random_next();
            random_seed(seed);
            bike_emit_roost(b, 1);
            int n = int(live().size());
            EXPECT_GE(n, c.least) << c.density;
            EXPECT_LE(n, c.most) << c.density;
            int expected = c.density / 100 + (cap_draw % 100 < uint32_t(c.density % 100) ? 1 : 0);
            EXPECT_EQ(n, expected) << c.density << " seed " << seed;
        }
    }
}

TEST_F(RoostTest, FreeTileSlowSlipAndTheWheelInTheAirThrowNothing)
{
    spin_rear(32.0f);
    ground->t->tile_roost[0][0].slip_threshold = 100.0f;
    bike_emit_roost(b, 1);
    EXPECT_TRUE(live().empty()) << "slipping slower than the threshold";

    ground->t->tile_roost[0][0].slip_threshold = 1.0f;
    ground->t->tile_roost[0][0].mode = 0;
    bike_emit_roost(b, 1);
    EXPECT_TRUE(live().empty()) << "a tile without roost";

    ground->t->tile_roost[0][0].mode = 1;
    b->rear_contact.depth = 0.0f;
    bike_emit_roost(b, 1);
    EXPECT_TRUE(live().empty()) << "off the ground";

    // Unknown contact: the wheel is tested against the ground first; this
    // one hangs 2 ft above it.
    frame_to(b, 16, 6, 16);
    b->rear_contact.depth = 0.05f;
    bike_emit_roost(b, 0);
    EXPECT_TRUE(live().empty());
    EXPECT_EQ(b->rear_contact.depth, 0.0f);
}

TEST_F(RoostTest, UnknownContactIsFoundBeforeThrowing)
{
    // The rear wheel pressed 0.1 ft into the ground, contact not yet known.
    const dReal* p = dBodyGetPosition(b->rear_wheel);
    double sink = p[1] - (b->rear_contact.major_radius + b->rear_contact.minor_radius - 0.1);
    frame_to(b, 16, 2 - sink, 16);
    dBodySetLinearVel(b->rear_wheel, 0, 0, -5);
    dBodySetAngularVel(b->rear_wheel, -32, 0, 0);
    b->rear_contact.depth = 0.0f;
    bike_emit_roost(b, 0);
    EXPECT_GT(b->rear_contact.depth, 0.0f);
    EXPECT_EQ(live().size(), 3u);
}

TEST_F(RoostTest, SplashGoesToBothSidesAtTheGroundSpeed)
{
    roost_type& r = ground->t->tile_roost[0][0];
    r.mode = 2;
    r.randomize = 0.0f;
    r.count = 4.0f;
    spin_rear(0.0f);
    dBodySetLinearVel(b->rear_wheel, 0, -3, -10); // only the ground-plane part counts
    race_clock = 6;
    bike_emit_roost(b, 1);
    std::vector<roost_particle> thrown = live();
    ASSERT_EQ(thrown.size(), 4u);
    int left = 0, right = 0;
    for (const roost_particle& p : thrown) {
        float vx = p.velocity[0], vy = p.velocity[1], vz = p.velocity[2];
        EXPECT_NEAR(vz, 0.0f, 1e-4);
        EXPECT_NEAR(std::fabs(vx), vy, 1e-4) << "45 degrees off the normal";
        EXPECT_LE(std::sqrt(vx * vx + vy * vy), 10.0f + 1e-3);
        (vx < 0 ? left : right)++;
    }
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 2);
    race_clock = 0;
}

TEST_F(RoostTest, ParticlesFlyFadeAndComeBackOnlyWhenFallingBelowTheGround)
{
    const roost_type* type = &ground->t->tile_roost[0][0];
    float rising_from_below[3] = {4, -1, 4}, up[3] = {0, 5, 0};
    float falling[3] = {8, 0.01f, 8}, down[3] = {1, -5, 0};
    ASSERT_EQ(roost_spawn(rising_from_below, up, type), 1);
    ASSERT_EQ(roost_spawn(falling, down, type), 1);
    roost_particle* faller = roost_live;
    int faller_row = faller->billboard_row;
    roost_update();

    std::vector<roost_particle> flying = live();
    ASSERT_EQ(flying.size(), 1u);
    EXPECT_LT(flying[0].position[1], 0.0f) << "still under the ground, but rising";
    EXPECT_EQ(row(faller_row)->texture, 0u);
    EXPECT_EQ(roost_free, faller);
    EXPECT_EQ(free_count(), roost_pool_size - 1);

    // One tick of flight: moved, slowed by drag, pulled down, grown, faded.
    const roost_particle& p = flying[0];
    float dt = 1.0f / 128.0f;
    EXPECT_FLOAT_EQ(p.position[1], -1.0f + 5.0f * dt);
    EXPECT_FLOAT_EQ(p.velocity[1], 5.0f - 5.0f * dt - 32.0f * dt);
    const billboard* shown = row(p.billboard_row);
    EXPECT_FLOAT_EQ(shown->size, 0.5f + 2.0f * dt);
    EXPECT_EQ(shown->a, 240);
    EXPECT_EQ(shown->r, 120);
    EXPECT_EQ(shown->g, 80);
    for (int n = 0; n < 30; n++)
        roost_update();
    EXPECT_EQ(row(p.billboard_row)->r, 255) << "fading stops at the ends";
}

TEST_F(RoostTest, ExhaustedPoolMakesNothingMore)
{
    const roost_type* type = &ground->t->tile_roost[0][0];
    float p[3] = {1, 10, 1}, v[3] = {0, 0, 0};
    for (int i = 0; i < roost_pool_size; i++)
        ASSERT_EQ(roost_spawn(p, v, type), 1);
    EXPECT_EQ(roost_spawn(p, v, type), 0);
    spin_rear(32.0f);
    bike_emit_roost(b, 1);
    EXPECT_EQ(int(live().size()), roost_pool_size);
    EXPECT_EQ(roost_free, nullptr);
}

// With the pool full, or with room for only some of them, a wheel takes the
// draws of every particle it would throw, so the sequence the auto pilots
// share stands where it would; what room there is takes the first particles,
// exactly as thrown into an empty pool. For the spray and the splash.
TEST_F(RoostTest, AFullPoolTakesTheSameDrawsAsOneWithRoom)
{
    roost_type& r = ground->t->tile_roost[0][0];
    r.count = 3.0f;
    const float still[3] = {0, 0, 0}, aloft[3] = {1, 50, 1};
    for (int mode : {1, 2}) {
        r.mode = mode;
        for (uint32_t seed : {5u, 77u, 1234u}) {
            roost_pool_reset();
            spin_rear(32.0f);
            random_seed(seed);
            bike_emit_roost(b, 1);
            std::vector<roost_particle> with_room = live(); // newest first
            ASSERT_EQ(with_room.size(), 3u);
            uint32_t after = random_next();

            for (int room : {0, 1, 2}) {
                roost_pool_reset();
                for (int i = 0; i < roost_pool_size - room; i++)
                    ASSERT_EQ(roost_spawn(aloft, still, &r), 1);
                random_seed(seed);
                bike_emit_roost(b, 1);
                EXPECT_EQ(random_next(), after) << "mode " << mode << ", seed " << seed << ", room " << room;
                std::vector<roost_particle> made = live();
                ASSERT_EQ(int(made.size()), roost_pool_size);
                for (int k = 0; k < room; k++) {
                    // The k-th thrown: from the end of the thrown ones, which
                    // lead the list.
                    const roost_particle& a = made[room - 1 - k];
                    const roost_particle& e = with_room[with_room.size() - 1 - k];
                    EXPECT_EQ(memcmp(a.position, e.position, sizeof a.position), 0) << mode << " " << k;
                    EXPECT_EQ(memcmp(a.velocity, e.velocity, sizeof a.velocity), 0) << mode << " " << k;
                }
            }
        }
    }
}

// The live and free lists against a plain model of them: particles thrown
// to land at different ticks, and thrown again into the places the landed
// left, over many more throws than the pool holds (and running it dry now
// and then). The live list runs newest first; the landed go back on top of
// the free list in the live list's order; a throw takes the top of the free
// list.
TEST_F(RoostTest, TheListsKeepTheirOrderAsParticlesLandAndAreThrownAgain)
{
    const roost_type* type = &ground->t->tile_roost[0][0];
    std::vector<int> live_model, free_model;
    for (int i = 0; i < roost_pool_size; i++)
        free_model.push_back(i);
    auto index_of = [](const roost_particle* p) { return int(p - roost_pool); };
    auto lists_match = [&]() {
        size_t k = 0;
        for (const roost_particle* p = roost_live; p; p = p->next, k++)
            if (k >= live_model.size() || index_of(p) != live_model[k])
                return false;
        if (k != live_model.size())
            return false;
        k = 0;
        for (const roost_particle* p = roost_free; p; p = p->next, k++)
            if (k >= free_model.size() || index_of(p) != free_model[k])
                return false;
        return k == free_model.size();
    };

    uint32_t lcg = 12345;
    auto next_unit = [&lcg]() {
        lcg = lcg * 1664525u + 1013904223u;
        return float(lcg >> 8) / 16777216.0f;
    };
    int thrown = 0, refused = 0;
    for (int tick = 0; tick < 150; tick++) {
        int throws = tick % 10 == 9 ? 600 : 120;
        for (int n = 0; n < throws; n++) {
            float p[3] = {1.0f + next_unit(), 2.0f * next_unit(), 1.0f + next_unit()};
            float v[3] = {next_unit() - 0.5f, 10.0f * next_unit() - 5.0f, 0.0f};
            int made = roost_spawn(p, v, type);
            if (free_model.empty()) {
                ASSERT_EQ(made, 0);
                refused++;
                continue;
            }
            ASSERT_EQ(made, 1);
            live_model.insert(live_model.begin(), free_model.front());
            free_model.erase(free_model.begin());
            thrown++;
        }
        ASSERT_TRUE(lists_match()) << "after the throws of tick " << tick;

        roost_update();
        // Landed: falling and below the flat ground at height 0.
        std::vector<int> kept, landed;
        for (int i : live_model) {
            const roost_particle& q = roost_pool[i];
            (q.velocity[1] < 0.0f && q.position[1] < 0.0f ? landed : kept).push_back(i);
        }
        live_model = kept;
        for (auto it = landed.begin(); it != landed.end(); ++it)
            free_model.insert(free_model.begin(), *it);
        ASSERT_TRUE(lists_match()) << "after the flight of tick " << tick;
        for (int i : landed)
            ASSERT_EQ(row(roost_pool[i].billboard_row)->texture, 0u);
    }
    EXPECT_GT(thrown, 4 * roost_pool_size);
    EXPECT_GT(refused, 0) << "the pool ran dry now and then";

    // A reset empties the live list whatever was flying.
    roost_pool_reset();
    EXPECT_EQ(roost_live, nullptr);
    roost_update();
    EXPECT_EQ(roost_live, nullptr);
    EXPECT_EQ(free_count(), roost_pool_size);
}

TEST_F(RoostTest, EachParticleFadesByItsOwnTypesStepsHeldToTheByteRange)
{
    // Types with steps up and down, to the ends of a byte, and particles of
    // them thrown in turn, so that no two neighbours in the flight share a
    // type; each starts from colours at and near the ends.
    const int8_t steps[][4] = {
        {-128, 127, -1, 1}, {0, 0, 0, -2}, {1, -1, 127, -128}, {5, -5, 0, 100}, {-100, 0, 64, -64}};
    const uint8_t colours[][4] = {{0, 255, 1, 254}, {128, 127, 0, 255}, {255, 0, 200, 3}, {100, 100, 100, 100}};
    constexpr int type_count = int(sizeof steps / sizeof steps[0]);
    constexpr int colour_count = int(sizeof colours / sizeof colours[0]);
    roost_type types[type_count];
    for (int k = 0; k < type_count; k++) {
        types[k] = ground->t->tile_roost[0][0];
        types[k].drag = 0.25f * float(k);
        types[k].grow = float(k) - 1.0f;
        types[k].fade_r = steps[k][0], types[k].fade_g = steps[k][1];
        types[k].fade_b = steps[k][2], types[k].fade_a = steps[k][3];
    }
    struct thrown {
        int row, type, colour;
    };
    std::vector<thrown> all;
    float up[3] = {0, 40, 0};
    for (int c = 0; c < colour_count; c++)
        for (int k = 0; k < type_count; k++) {
            types[k].r = colours[c][0], types[k].g = colours[c][1];
            types[k].b = colours[c][2], types[k].a = colours[c][3];
            float at[3] = {4.0f + float(k), 6.0f, 4.0f + float(c)};
            ASSERT_EQ(roost_spawn(at, up, &types[k]), 1);
            all.push_back({roost_live->billboard_row, k, c});
        }
    roost_update();
    for (const thrown& t : all) {
        const billboard* shown = row(t.row);
        const uint8_t got[4] = {shown->r, shown->g, shown->b, shown->a};
        for (int ch = 0; ch < 4; ch++) {
            int want = int(colours[t.colour][ch]) + int(steps[t.type][ch]);
            want = want < 0 ? 0 : want > 255 ? 255 : want;
            EXPECT_EQ(int(got[ch]), want) << "type " << t.type << " colour " << t.colour << " channel " << ch;
        }
        float dt = 1.0f / 128.0f;
        EXPECT_EQ(shown->size, types[t.type].size + dt * types[t.type].grow) << "type " << t.type;
    }
    for (const roost_particle& p : live()) {
        float dt = 1.0f / 128.0f;
        float v = 40.0f;
        v -= v * (dt * p.origin->drag);
        v -= 32.0f * dt;
        EXPECT_EQ(p.velocity[1], v) << "type " << int(p.origin - types);
    }
}
