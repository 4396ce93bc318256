// Sphere pairs in their three modes, shapes against shapes, against a
// wheel's tyre and against the height field.

#include "contact_fixture.h"

#include "sim/lanes_local.h"

#include <cmath>

namespace {

using namespace contact_test;

constexpr float tol = 1e-4f;
constexpr float r1 = 0.8333f, r2 = 0.3333f;

using ShapeContacts = physics_test;

// ---------------------------------------------------------------------------
// Sphere pairs
// ---------------------------------------------------------------------------

TEST_F(ShapeContacts, SpherePairGeometry)
{
    collision_sphere a = sphere_at(0, 0, 0, 1), b = sphere_at(2, 0, 0, 1);
    dBodyID body = make_body(0, 0, 0);
    contact_geometry out;
    // Centres 2 ft apart only touch.
    EXPECT_EQ(collide_spheres(&a, body, &b, nullptr, contact_detect, &out), 0);

    b.centre[0] = 1.9f;
    memset(&out, 0x55, sizeof out);
    ASSERT_EQ(collide_spheres(&a, body, &b, nullptr, contact_detect, &out), 1);
    EXPECT_NEAR(out.depth, 0.1f, tol);
    EXPECT_NEAR(out.point[0], 0.95f, tol); // the middle of the overlap
    EXPECT_NEAR(out.normal[0], 1.0f, tol);
    EXPECT_EQ(out.feedback.f1[0], 0.0);
    EXPECT_EQ(out.feedback.t2[2], 0.0);
    EXPECT_TRUE(recorded().empty()); // detect only
    EXPECT_EQ(dBodyGetForce(body)[0], 0.0);

    // Two static spheres: reported, nothing made, in every mode.
    for (int mode : {contact_detect, contact_joint, contact_penalty}) {
        EXPECT_EQ(collide_spheres(&a, nullptr, &b, nullptr, mode, nullptr), 1);
    }
    EXPECT_TRUE(recorded().empty());

    // Coinciding centres still give a unit normal.
    b.centre[0] = 0;
    ASSERT_EQ(collide_spheres(&a, body, &b, nullptr, contact_detect, &out), 1);
    EXPECT_NEAR(v3_length(v3_load(out.normal)), 1.0f, tol);
}

TEST_F(ShapeContacts, JointModeTakesTheSofterSphere)
{
    collision_sphere a = sphere_at(0, 0, 0, 1, 0.8f, 4000, 100);
    collision_sphere b = sphere_at(0, 1.9f, 0, 1, 0.3f, 2500, 400);
    dBodyID body_a = make_body(0, 0, 0), body_b = make_body(0, 1.9f, 0);
    ASSERT_EQ(collide_spheres(&a, body_a, &b, body_b, contact_joint, nullptr), 1);
    ASSERT_EQ(recorded().size(), 1u);
    const recorded_contact& r = recorded()[0];
    float erp, cfm;
    expected_softness(2500, 100, &erp, &cfm);
    EXPECT_EQ(r.contact.surface.mode, dContactSoftERP | dContactSoftCFM | dContactApprox1);
    EXPECT_NEAR(r.contact.surface.mu, 0.3, 1e-6);
    EXPECT_NEAR(r.contact.surface.soft_erp, erp, 1e-7);
    EXPECT_NEAR(r.contact.surface.soft_cfm, cfm, 1e-9);
    // B first: the normal from A to B pushes B away.
    EXPECT_EQ(r.body1, body_b);
    EXPECT_EQ(r.body2, body_a);
    EXPECT_NEAR(r.contact.geom.normal[1], 1.0, 1e-6);
    EXPECT_NEAR(r.contact.geom.depth, 0.1, 1e-5);
    EXPECT_NEAR(r.contact.geom.pos[1], 0.95, 1e-5);

    // Stepped with gravity off, the pair is pushed apart.
    dWorldSetGravity(ode_world, 0, 0, 0);
    step();
    EXPECT_GT(dBodyGetLinearVel(body_b)[1], 0.0);
    EXPECT_LT(dBodyGetLinearVel(body_a)[1], 0.0);
}

TEST_F(ShapeContacts, PenaltyForcesAreClampedAndSpareSleepers)
{
    collision_sphere a = sphere_at(0, 0, 0, 1), b = sphere_at(1.99f, 0, 0, 1);
    dBodyID body_a = make_body(0, 0, 0), body_b = make_body(1.99f, 0, 0);
    // A closes on B at 1 ft/s: 0.01 x 2500 + 1 x 250 = 275 lbf.
    dBodySetLinearVel(body_a, 1, 0, 0);
    ASSERT_EQ(collide_spheres(&a, body_a, &b, body_b, contact_penalty, nullptr), 1);
    EXPECT_TRUE(recorded().empty());
    EXPECT_NEAR(dBodyGetForce(body_b)[0], 275.0, 0.1);
    EXPECT_NEAR(dBodyGetForce(body_a)[0], -275.0, 0.1);
    // The force acts at the contact point, on the line of centres: no torque.
    EXPECT_NEAR(dBodyGetTorque(body_b)[2], 0.0, 1e-6);

    // Deep overlap: exactly the limit.
    dBodySetForce(body_a, 0, 0, 0);
    dBodySetForce(body_b, 0, 0, 0);
    b.centre[0] = 1.0f;
    ASSERT_EQ(collide_spheres(&a, body_a, &b, body_b, 1, nullptr), 1);
    EXPECT_EQ(dBodyGetForce(body_b)[0], 1000.0);
    EXPECT_EQ(dBodyGetForce(body_a)[0], -1000.0);

    // A sleeping body is left alone; the other still gets its push.
    dBodySetForce(body_a, 0, 0, 0);
    dBodySetForce(body_b, 0, 0, 0);
    dBodyDisable(body_b);
    ASSERT_EQ(collide_spheres(&a, body_a, &b, body_b, 1, nullptr), 1);
    EXPECT_EQ(dBodyGetForce(body_b)[0], 0.0);
    EXPECT_EQ(dBodyGetForce(body_a)[0], -1000.0);
}

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

TEST_F(ShapeContacts, ShapePairsEveryOverlappingSpherePairOnItsOwn)
{
    // A: two spheres along its local x; B: one sphere.
    test_shape a({sphere_at(1, 0, 0, 0.5f), sphere_at(-1, 0, 0, 0.5f)});
    test_shape b({sphere_at(0, 0, 0, 1.2f)});
    dBodyID body_a = make_body(0, 0, 0), body_b = make_body(0, 0, 0);
    // A turned a quarter about y: its local x becomes world -z.
    const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    float pa[3] = {0, 1, 0}, pb[3] = {0, 1, 0.5f};

    EXPECT_EQ(collide_shapes(a.instance, body_a, pa, turned, b.instance, body_b, pb, identity, 0), 1);
    // World centres written into the instance, the cache untouched.
    EXPECT_NEAR(a.instance->spheres[0].centre[2], -1.0f, tol);
    EXPECT_NEAR(a.instance->spheres[0].centre[1], 1.0f, tol);
    EXPECT_NEAR(a.instance->spheres[1].centre[2], 1.0f, tol);
    EXPECT_EQ(a.cached->spheres[0].centre[0], 1.0f);
    // (0, 1, 1) is 0.5 from B and (0, 1, -1) 1.5, both within 0.5 + 1.2.
    ASSERT_EQ(recorded().size(), 2u);
    for (const recorded_contact& r : recorded()) {
        EXPECT_EQ(r.body1, body_b);
        EXPECT_EQ(r.body2, body_a);
    }

    // Bounding spheres that only touch: rejected before any sphere is placed.
    recorded().clear();
    float reach = a.cached->bounding_radius + b.cached->bounding_radius;
    float touching[3] = {0, 1, reach};
    a.instance->spheres[0].centre[0] = 42.0f;
    EXPECT_EQ(collide_shapes(a.instance, body_a, pa, identity, b.instance, body_b, touching, identity, 0), 0);
    EXPECT_EQ(a.instance->spheres[0].centre[0], 42.0f);
    EXPECT_TRUE(recorded().empty());

    // Detect only reports without making anything.
    EXPECT_EQ(collide_shapes(a.instance, body_a, pa, turned, b.instance, body_b, pb, identity, -1), 1);
    EXPECT_TRUE(recorded().empty());

    // A shape of no spheres touches nothing.
    test_shape empty({});
    EXPECT_EQ(collide_shapes(empty.instance, body_a, pa, identity, b.instance, body_b, pa, identity, 0), 0);

    // A cached shape (no source) is never written through.
    float before = a.cached->spheres[0].centre[0];
    EXPECT_EQ(collide_shapes(a.cached, body_a, pa, turned, b.instance, body_b, pb, identity, 0), 0);
    EXPECT_EQ(a.cached->spheres[0].centre[0], before);
}

// Every sphere of a against every sphere of b, a outer and b inner, each
// shape put in the world at its pose: the joints collide_shapes must make.
std::vector<recorded_contact> every_pair(const test_shape& a, dBodyID body_a, const float pa[3], const float ra[9],
    const test_shape& b, dBodyID body_b, const float pb[3], const float rb[9])
{
    std::vector<recorded_contact> saved = recorded();
    recorded().clear();
    shape_pose_in_world(a.instance, pa, ra);
    shape_pose_in_world(b.instance, pb, rb);
    for (int i = 0; i < a.instance->sphere_count; i++)
        for (int j = 0; j < b.instance->sphere_count; j++)
            collide_spheres(&a.instance->spheres[i], body_a, &b.instance->spheres[j], body_b, contact_joint, nullptr);
    std::vector<recorded_contact> all = recorded();
    recorded() = saved;
    return all;
}

bool same_bits(double x, double y) { return memcmp(&x, &y, sizeof x) == 0; }

// The same joints, in the same order, with the same bits of place, normal
// and depth.
::testing::AssertionResult same_contacts(const std::vector<recorded_contact>& made,
    const std::vector<recorded_contact>& expected)
{
    if (made.size() != expected.size())
        return ::testing::AssertionFailure() << made.size() << " contacts, not " << expected.size();
    for (size_t k = 0; k < made.size(); k++) {
        const dContactGeom &m = made[k].contact.geom, &e = expected[k].contact.geom;
        bool same = same_bits(m.depth, e.depth);
        for (int axis = 0; axis < 3; axis++)
            same = same && same_bits(m.pos[axis], e.pos[axis]) && same_bits(m.normal[axis], e.normal[axis]);
        if (!same)
            return ::testing::AssertionFailure() << "contact " << k << " differs";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ShapeContacts, ShapePairsSkipOnlySpheresThatMeetNothing)
{
    // A row of spheres whose last one lies on a's bound; b's spheres run out
    // past it, the first overlapping that last sphere by a hair from outside
    // a's bound, and the rest further out.
    std::vector<collision_sphere> row = {sphere_at(0, 0, 0, 0.5f), sphere_at(1, 0, 0, 0.5f), sphere_at(2, 0, 0, 0.5f)};
    std::vector<collision_sphere> beyond;
    for (int k = 0; k < 5; k++)
        beyond.push_back(sphere_at(0.6f * float(k), 0, 0, 0.5f));
    std::vector<collision_sphere> long_row; // more spheres than are marked
    for (int k = 0; k < 70; k++)
        long_row.push_back(sphere_at(3.5f - 0.1f * float(k), 0, 0, 0.2f));
    std::vector<collision_sphere> scattered;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    for (int k = 0; k < 40; k++)
        scattered.push_back(sphere_at(3 * next() - 1.5f, 3 * next() - 1.5f, 3 * next() - 1.5f, 0.1f + 0.4f * next()));
    const float quarter[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    // A pose gone wrong: the rotation stretches a's spheres out of its bound.
    const float stretched[9] = {1.3f, 0, 0, 0, 1.3f, 0, 0, 0, 1.3f};
    const float nan = std::nanf("");
    const float broken[9] = {nan, 0, 0, 0, 1, 0, 0, 0, 1};
    struct pair_case {
        const char* what;
        std::vector<collision_sphere> a, b;
        float pb[3];
        const float* rotation_a;
        size_t at_least;
    } cases[] = {
        {"touching from outside a's bound", row, beyond, {2.99f, 0, 0}, identity, 1},
        {"just apart outside a's bound", row, beyond, {3.001f, 0, 0}, identity, 0},
        {"more spheres than are marked", row, long_row, {3.0f, 0.2f, 0}, identity, 4},
        {"scattered spheres", scattered, scattered, {1.3f, 0.8f, -0.6f}, quarter, 10},
        {"a stretched out of its bound", row, beyond, {3.1f, 0, 0}, stretched, 1},
        {"a pose holding no number", row, beyond, {2.5f, 0, 0}, broken, 1},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_shape a(c.a), b(c.b);
        dBodyID body_a = make_body(0, 0, 0), body_b = make_body(c.pb[0], c.pb[1], c.pb[2]);
        const float pa[3] = {0, 0, 0};
        recorded().clear();
        collide_shapes(a.instance, body_a, pa, c.rotation_a, b.instance, body_b, c.pb, identity, contact_joint);
        std::vector<recorded_contact> made = recorded();
        std::vector<recorded_contact> expected = every_pair(a, body_a, pa, c.rotation_a, b, body_b, c.pb, identity);
        EXPECT_GE(expected.size(), c.at_least);
        ASSERT_EQ(made.size(), expected.size());
        for (size_t k = 0; k < made.size(); k++) {
            const dContactGeom &m = made[k].contact.geom, &e = expected[k].contact.geom;
            for (int axis = 0; axis < 3; axis++) {
                EXPECT_TRUE(same_bits(m.pos[axis], e.pos[axis])) << "contact " << k;
                EXPECT_TRUE(same_bits(m.normal[axis], e.normal[axis])) << "contact " << k;
            }
            EXPECT_TRUE(same_bits(m.depth, e.depth)) << "contact " << k;
        }
    }
}

// A random turn as the contact tests take a body's: ODE's rotation for a
// random axis and angle, in float rows.
struct random_poses {
    uint32_t seed;
    float next()
    {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    }
    void turn(float out[9])
    {
        dMatrix3 r;
        dRFromAxisAndAngle(r, next() - 0.5f, next() - 0.5f, next() - 0.5f + 1e-3f, 7.0f * next());
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                out[row * 3 + col] = float(r[row * 4 + col]);
    }
};

// Thin, long parts (a bike's swingarm or fork) turned every way, their
// bounds overlapping: whether or not one lies beside the other's box, the
// joints made are those of every sphere pair, bit for bit, near the origin
// and far out on a big track.
TEST_F(ShapeContacts, TurnedLongPartsMakeEveryContactTheirSpheresMake)
{
    std::vector<collision_sphere> rod, fork;
    for (int k = 0; k < 9; k++)
        rod.push_back(sphere_at(0.5f * float(k) - 2.0f, 0, 0, 0.25f));
    for (int k = 0; k < 6; k++) {
        fork.push_back(sphere_at(0.3f, 0.4f * float(k), 0.1f, 0.15f));
        fork.push_back(sphere_at(-0.3f, 0.4f * float(k), 0.1f, 0.15f));
    }
    random_poses random{2024};
    for (float far : {0.0f, 3000.0f, 40000.0f}) {
        SCOPED_TRACE(far);
        int touching = 0, missing = 0;
        for (int trial = 0; trial < 300; trial++) {
            test_shape a(rod), b(trial % 2 ? fork : rod);
            float ra[9], rb[9];
            random.turn(ra);
            random.turn(rb);
            const float pa[3] = {far + random.next(), 2.0f * random.next(), far - random.next()};
            // Centres within the two bounding radii of each other.
            float reach = 0.8f * (a.instance->bounding_radius + b.instance->bounding_radius);
            const float pb[3] = {pa[0] + reach * (random.next() - 0.5f), pa[1] + reach * (random.next() - 0.5f),
                pa[2] + reach * (random.next() - 0.5f)};
            dBodyID body_a = make_body(pa[0], pa[1], pa[2]), body_b = make_body(pb[0], pb[1], pb[2]);
            recorded().clear();
            collide_shapes(a.instance, body_a, pa, ra, b.instance, body_b, pb, rb, contact_joint);
            std::vector<recorded_contact> made = recorded();
            ASSERT_TRUE(same_contacts(made, every_pair(a, body_a, pa, ra, b, body_b, pb, rb))) << "trial " << trial;
            (made.empty() ? missing : touching)++;
        }
        // Both kinds came up often.
        EXPECT_GE(touching, 50);
        EXPECT_GE(missing, 50);
    }
}

// The spheres found four at a time give, sphere by sphere, the answer of the
// plain test written out here: right at the edge of the slack, for spheres
// holding no number or of odd radii, and for every count up to 64 (the four
// lanes and the ones left over).
TEST(SpheresNotClear, EverySphereGetsThePlainTestsAnswer)
{
    const float slack = 1.0f / 16.0f, limit = 1024.0f, nan = std::nanf(""), inf = INFINITY;
    auto plain = [&](const collision_sphere& s, v3 c, float reach, bool odd) {
        float dx = s.centre[0] - c.x, dy = s.centre[1] - c.y, dz = s.centre[2] - c.z;
        float apart = s.radius + reach + slack;
        bool clear = dx * dx + dy * dy + dz * dz > apart * apart;
        return !clear || (odd && !(s.radius >= 0.0f && s.radius < limit));
    };
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    // Round (1, 0, 0) with reach 15/16 and radius 0 the sum is exactly 1: a
    // sphere there is not clear, one a step further out is.
    const float edge = 1.0f, past = std::nextafter(1.0f, 2.0f);
    std::vector<collision_sphere> spheres = {
        sphere_at(edge, 0, 0, 0), sphere_at(past, 0, 0, 0), sphere_at(0, -edge, 0, 0), sphere_at(0, 0, past, 0),
        sphere_at(nan, 0, 0, 0.1f), sphere_at(5, 5, 5, nan), sphere_at(9, 0, 0, -0.5f), sphere_at(0.2f, 0, 0, -0.5f),
        sphere_at(50, 0, 0, limit), sphere_at(0, 0, 3, std::nextafter(limit, 0.0f)), sphere_at(inf, 0, 0, 0.2f),
        sphere_at(-3, 0.5f, 0, 2.0f),
    };
    while (spheres.size() < 70) {
        float far = 4.0f * next();
        spheres.push_back(sphere_at(far * (next() - 0.5f), far * (next() - 0.5f), far * (next() - 0.5f), next()));
    }
    struct ball {
        v3 centre;
        float reach;
    } balls[] = {{{0, 0, 0}, 15.0f / 16.0f}, {{0.3f, -0.2f, 0.1f}, 0.7f}, {{100, 0, 0}, 1.0f}, {{0, 0, 0}, nan},
        {{nan, 0, 0}, 1.0f}, {{-1, 1, 0.5f}, 0.0f}};
    for (const ball& b : balls) {
        for (int odd = 0; odd < 2; odd++) {
            for (int count = 0; count <= 64; count++) {
                SCOPED_TRACE(testing::Message() << "ball at " << b.centre.x << " reach " << b.reach << ", odd " << odd
                                                << ", count " << count);
                uint64_t expected = 0;
                for (int j = 0; j < count; j++)
                    if (plain(spheres[size_t(j)], b.centre, b.reach, odd != 0))
                        expected |= uint64_t(1) << j;
                EXPECT_EQ(spheres_not_clear(spheres.data(), count, b.centre, b.reach, odd), expected);
            }
        }
    }
    // The edge cases tell the two sides apart.
    uint64_t near = spheres_not_clear(spheres.data(), 4, {0, 0, 0}, 15.0f / 16.0f, 0);
    EXPECT_EQ(near, uint64_t(0x5));
    // Past 64 spheres only the first 64 are answered; none, for no spheres.
    uint64_t first64 = 0;
    for (int j = 0; j < 64; j++)
        if (plain(spheres[size_t(j)], {0.5f, 0, 0}, 2.0f, true))
            first64 |= uint64_t(1) << j;
    EXPECT_EQ(spheres_not_clear(spheres.data(), 70, {0.5f, 0, 0}, 2.0f, 1), first64);
    EXPECT_EQ(spheres_not_clear(spheres.data(), -3, {0, 0, 0}, 100.0f, 1), uint64_t(0));
}

class ShapeWheel : public physics_test {
protected:
    wheel_contact make_wheel(float x, float y, float z)
    {
        wheel_contact w;
        memset(&w, 0, sizeof w);
        w.body = make_body(x, y, z, 0.3f, r1 + r2);
        w.axle[0] = 1;
        w.major_radius = r1;
        w.minor_radius = r2;
        return w;
    }
};

TEST_F(ShapeWheel, ASphereOnTheAxleMeetsTheTopOfTheTyre)
{
    wheel_contact w = make_wheel(0, 5, 0);
    // Centred on the axle line, 0.5 to the side: tested against the circle
    // point C + (0, major radius, 0).
    test_shape s({sphere_at(0, 0, 0, 0.7f, 1.0f, 50000, 5000)});
    dBodyID body = make_body(0.5f, 5, 0);
    float at[3] = {0.5f, 5, 0};
    ASSERT_EQ(collide_shape_wheel(s.instance, body, at, identity, &w, contact_joint), 1);
    ASSERT_EQ(recorded().size(), 1u);
    const recorded_contact& r = recorded()[0];

    v3 from = {0, r1, 0}, to = {0.5f, 0, 0};
    float dist = v3_length(to - from);
    v3 n = (to - from) / dist;
    EXPECT_NEAR(r.contact.geom.depth, 0.7f + r2 - dist, tol);
    EXPECT_NEAR(r.contact.geom.normal[0], n.x, tol);
    EXPECT_NEAR(r.contact.geom.normal[1], n.y, tol);
    // The wheel's side caps the sphere's stiffness and damping.
    float erp, cfm;
    expected_softness(25000, 2500, &erp, &cfm);
    EXPECT_NEAR(r.contact.surface.soft_erp, erp, 1e-7);
    EXPECT_NEAR(r.contact.surface.soft_cfm, cfm, 1e-9);
    EXPECT_EQ(r.body1, body);
    EXPECT_EQ(r.body2, w.body);

    // The wheel had no ground: the contact becomes its own, from the wheel
    // towards the sphere, with the wheel's velocity there.
    EXPECT_NEAR(w.depth, 0.7f + r2 - dist, tol);
    EXPECT_NEAR(w.normal[0], n.x, tol);
    EXPECT_NEAR(w.normal[1], n.y, tol);
    EXPECT_EQ(w.feedback.f1[1], 0.0);
}

TEST_F(ShapeWheel, SpheresBesideTheWheelPlaneAreSkippedOnlyWhenTheyMissTheTyre)
{
    // Spheres round a wheel turned about z, by how far beside its plane
    // they sit (along the unit axle) and how far out from the centre: the
    // tyre's side touched by a hair, missed within the slack and beyond it,
    // and a sphere on the axle.
    struct placed {
        float beside, out;
        bool hits;
    } spheres[] = {
        {r2 + 0.3f - 0.01f, r1, true},
        {-(r2 + 0.3f - 0.01f), r1, true},
        {r2 + 0.3f + 0.03f, r1, false},
        {r2 + 0.3f + 0.1f, r1, false},
        {0.5f, 0.0f, false},
        {0.2f, r1 + r2, true},
    };
    struct wheel_case {
        const char* what;
        float turn;   // radians about z
        float length; // of the axle as the wheel record gives it
    } cases[] = {{"unturned", 0.0f, 1.0f}, {"turned", 0.5f, 1.0f}, {"a long axle", 0.5f, 1.5f}};
    for (const wheel_case& c : cases) {
        SCOPED_TRACE(c.what);
        wheel_contact w = make_wheel(0, 5, 0);
        w.axle[0] = c.length;
        dMatrix3 turn;
        dRFromAxisAndAngle(turn, 0, 0, 1, c.turn);
        dBodySetRotation(w.body, turn);
        v3 axle = {std::cos(c.turn), std::sin(c.turn), 0}, up = {-std::sin(c.turn), std::cos(c.turn), 0};
        std::vector<collision_sphere> list;
        for (const placed& p : spheres) {
            v3 at = axle * p.beside + up * p.out;
            list.push_back(sphere_at(at.x, at.y, at.z, 0.3f));
        }
        test_shape shape(list);
        dBodyID body = make_body(0, 5, 0);
        const float centre[3] = {0, 5, 0};
        recorded().clear();
        collide_shape_wheel(shape.instance, body, centre, identity, &w, contact_joint);
        std::vector<recorded_contact> made = recorded();

        // Each sphere against the tube sphere at its nearest circle point.
        recorded().clear();
        dVector3 tip;
        dBodyGetRelPointPos(w.body, w.axle[0], w.axle[1], w.axle[2], tip);
        v3 wheel_centre = v3_load(dBodyGetPosition(w.body)), world_axle = v3_load(tip) - wheel_centre;
        size_t hits = 0;
        for (size_t k = 0; k < list.size(); k++) {
            collision_sphere tyre = sphere_at(0, 0, 0, r2, 1.0f, 25000, 2500);
            v3_store(nearest_on_circle(wheel_centre, world_axle, r1, v3_load(shape.instance->spheres[k].centre)),
                tyre.centre);
            int hit = collide_spheres(&tyre, w.body, &shape.instance->spheres[k], body, contact_joint, nullptr);
            EXPECT_EQ(hit != 0, spheres[k].hits) << "sphere " << k;
            hits += size_t(hit);
        }
        ASSERT_EQ(made.size(), hits);
        ASSERT_EQ(recorded().size(), hits);
        for (size_t k = 0; k < made.size(); k++) {
            const dContactGeom &m = made[k].contact.geom, &e = recorded()[k].contact.geom;
            for (int axis = 0; axis < 3; axis++) {
                EXPECT_TRUE(same_bits(m.pos[axis], e.pos[axis])) << "contact " << k;
                EXPECT_TRUE(same_bits(m.normal[axis], e.normal[axis])) << "contact " << k;
            }
            EXPECT_TRUE(same_bits(m.depth, e.depth)) << "contact " << k;
        }
    }
}

// A long part turned every way round a turned wheel, near enough that their
// bounds overlap: the wheel makes the contacts of each of the part's spheres
// against the tube at its nearest circle point, bit for bit.
TEST_F(ShapeWheel, ATurnedLongPartMeetsTheTyreAsItsSpheresDo)
{
    std::vector<collision_sphere> rod;
    for (int k = 0; k < 9; k++)
        rod.push_back(sphere_at(0.5f * float(k) - 2.0f, 0, 0, 0.25f));
    random_poses random{77};
    int touching = 0, missing = 0;
    for (int trial = 0; trial < 300; trial++) {
        wheel_contact w = make_wheel(10, 5, -3);
        dMatrix3 turn;
        dRFromAxisAndAngle(turn, random.next(), random.next(), random.next() + 1e-3f, 7.0f * random.next());
        dBodySetRotation(w.body, turn);
        test_shape shape(rod);
        float r[9];
        random.turn(r);
        float reach = 0.95f * (r1 + r2 + shape.instance->bounding_radius);
        const float at[3] = {10 + reach * (random.next() - 0.5f), 5 + reach * (random.next() - 0.5f),
            -3 + reach * (random.next() - 0.5f)};
        dBodyID body = make_body(at[0], at[1], at[2]);
        recorded().clear();
        collide_shape_wheel(shape.instance, body, at, r, &w, contact_joint);
        std::vector<recorded_contact> made = recorded();

        recorded().clear();
        shape_pose_in_world(shape.instance, at, r);
        dVector3 tip;
        dBodyGetRelPointPos(w.body, w.axle[0], w.axle[1], w.axle[2], tip);
        v3 centre = v3_load(dBodyGetPosition(w.body)), axle = v3_load(tip) - centre;
        for (int k = 0; k < shape.instance->sphere_count; k++) {
            collision_sphere tyre = sphere_at(0, 0, 0, r2, 1.0f, 25000, 2500);
            v3_store(nearest_on_circle(centre, axle, r1, v3_load(shape.instance->spheres[k].centre)), tyre.centre);
            collide_spheres(&tyre, w.body, &shape.instance->spheres[k], body, contact_joint, nullptr);
        }
        ASSERT_TRUE(same_contacts(made, recorded())) << "trial " << trial;
        (made.empty() ? missing : touching)++;
    }
    EXPECT_GE(touching, 50);
    EXPECT_GE(missing, 50);
}

TEST_F(ShapeWheel, SofterShapeSpheresKeepTheirOwnValues)
{
    wheel_contact w = make_wheel(0, 5, 0);
    test_shape s({sphere_at(0, 0, 0, 0.5f, 0.4f, 1000, 100)});
    float at[3] = {0, 5 - r1 - 0.7f, 0};
    ASSERT_EQ(collide_shape_wheel(s.instance, nullptr, at, identity, &w, contact_joint), 1);
    ASSERT_EQ(recorded().size(), 1u);
    float erp, cfm;
    expected_softness(1000, 100, &erp, &cfm);
    EXPECT_NEAR(recorded()[0].contact.surface.mu, 0.4, 1e-6);
    EXPECT_NEAR(recorded()[0].contact.surface.soft_erp, erp, 1e-7);
    EXPECT_NEAR(recorded()[0].contact.surface.soft_cfm, cfm, 1e-9);
    // A static thing: the world as first body.
    EXPECT_EQ(recorded()[0].body1, nullptr);
    EXPECT_EQ(recorded()[0].body2, w.body);
}

TEST_F(ShapeWheel, AWheelOnTheGroundKeepsItsGroundContact)
{
    wheel_contact w = make_wheel(0, 5, 0);
    w.depth = 0.01f;
    w.normal[1] = 1;
    w.feedback.f1[1] = 9.6;
    test_shape s({sphere_at(0, 0, 0, 0.5f)});
    float at[3] = {0, 5 - r1 - 0.6f, 0}; // 0.2333 deep into the tyre
    ASSERT_EQ(collide_shape_wheel(s.instance, nullptr, at, identity, &w, contact_detect), 1);
    EXPECT_EQ(w.depth, 0.01f);
    EXPECT_EQ(w.normal[1], 1.0f);
    EXPECT_EQ(w.feedback.f1[1], 9.6);
    EXPECT_TRUE(recorded().empty());

    // Out of reach of the wheel's bounding sphere: nothing.
    float far[3] = {0, 5 - r1 - r2 - 0.5f - 0.01f, 0};
    EXPECT_EQ(collide_shape_wheel(s.instance, nullptr, far, identity, &w, contact_joint), 0);
}

TEST_F(ShapeWheel, AStaticSpherePushesTheWheelAway)
{
    dWorldSetGravity(ode_world, 0, 0, 0);
    wheel_contact w = make_wheel(0, 5, 0);
    test_shape post({sphere_at(0, 0, 0, 0.5f)});
    float at[3] = {0, 5, -(r1 + r2 + 0.5f - 0.05f)}; // in front of the tyre
    for (int tick = 0; tick < 8; tick++) {
        collide_shape_wheel(post.instance, nullptr, at, identity, &w, contact_joint);
        step();
    }
    EXPECT_GT(dBodyGetLinearVel(w.body)[2], 0.1); // backwards, away from the post
}

TEST_F(ShapeContacts, ShapeOnTheGroundUsesTheGroundSoftness)
{
    test_ground g;
    test_shape s({sphere_at(0, -0.4f, 0, 0.5f, 0.9f, 50000, 5000), sphere_at(0, 1, 0, 0.5f)});
    dBodyID body = make_body(5.3f, 0.3f, 6.6f);
    float at[3] = {5.3f, 0.3f, 6.6f};
    ASSERT_EQ(collide_shape_terrain(s.instance, body, at, identity, g.t), 1);
    ASSERT_EQ(recorded().size(), 1u);
    const recorded_contact& r = recorded()[0];
    float erp, cfm;
    expected_softness(2500, 250, &erp, &cfm);
    EXPECT_NEAR(r.contact.surface.mu, 0.9, 1e-6);
    EXPECT_NEAR(r.contact.surface.soft_erp, erp, 1e-7);
    EXPECT_NEAR(r.contact.surface.soft_cfm, cfm, 1e-9);
    EXPECT_NEAR(r.contact.geom.depth, 0.6, 1e-5); // centre 0.1 under the ground
    EXPECT_EQ(r.body1, body);
    EXPECT_EQ(r.body2, nullptr);

    // Without a body the touch is reported and no joint is made.
    recorded().clear();
    EXPECT_EQ(collide_shape_terrain(s.instance, nullptr, at, identity, g.t), 1);
    EXPECT_TRUE(recorded().empty());
    float high[3] = {5.3f, 3, 6.6f};
    EXPECT_EQ(collide_shape_terrain(s.instance, body, high, identity, g.t), 0);
}

// A shape on bumpy ground in many poses: the contacts it makes are those of
// its world spheres tested one by one against the ground, in order, bit for
// bit, also where the spheres above the ground under the shape are left out.
TEST_F(ShapeContacts, OnTheGroundAShapeMakesWhatItsSpheresMakeOneByOne)
{
    test_ground g(5, 2.0f);
    g.shape([](int i, int j) { return 0.7f * std::sin(0.9f * float(i)) + 0.5f * std::cos(1.3f * float(j)); });
    test_shape s({sphere_at(0, -0.6f, 0, 0.4f, 0.8f), sphere_at(0.5f, 0.2f, 0.3f, 0.3f), sphere_at(-0.4f, 1.2f, 0, 0.5f),
        sphere_at(0, 2.0f, -0.2f, 0.35f, 0.6f), sphere_at(0.2f, -0.2f, 0.9f, 0.25f)});
    dBodyID body = make_body(30, 2, 30);
    uint32_t seed = 777;
    auto unit = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    int touching = 0, partly = 0;
    for (int n = 0; n < 5000; n++) {
        float x = 20.0f + 24.0f * unit(), z = 20.0f + 24.0f * unit();
        float at[3] = {x, terrain_height_at(g.t, x, z) + 3.0f * unit() - 0.5f, z};
        // A rotation about a random axis.
        v3 axis = normalised({unit() - 0.5f, unit() - 0.5f, unit() - 0.5f});
        float angle = 6.2832f * unit(), cs = std::cos(angle), sn = std::sin(angle), k = 1.0f - cs;
        float r[9] = {cs + axis.x * axis.x * k, axis.x * axis.y * k - axis.z * sn, axis.x * axis.z * k + axis.y * sn,
            axis.y * axis.x * k + axis.z * sn, cs + axis.y * axis.y * k, axis.y * axis.z * k - axis.x * sn,
            axis.z * axis.x * k - axis.y * sn, axis.z * axis.y * k + axis.x * sn, cs + axis.z * axis.z * k};

        recorded().clear();
        int shape_result = collide_shape_terrain(s.instance, body, at, r, g.t);
        std::vector<recorded_contact> by_shape = recorded();

        recorded().clear();
        shape_pose_in_world(s.instance, at, r);
        int one_by_one = 0;
        for (int i = 0; i < s.instance->sphere_count; i++) {
            const collision_sphere& sp = s.instance->spheres[i];
            one_by_one |= sphere_terrain_contact(g.t, sp.centre, sp.radius, sp.friction, body);
        }
        const std::vector<recorded_contact>& by_sphere = recorded();

        ASSERT_EQ(shape_result, one_by_one) << "pose " << n;
        ASSERT_EQ(by_shape.size(), by_sphere.size()) << "pose " << n;
        for (size_t k = 0; k < by_shape.size(); k++)
            ASSERT_EQ(memcmp(&by_shape[k].contact, &by_sphere[k].contact, sizeof(dContact)), 0)
                << "pose " << n << ", contact " << k;
        touching += shape_result;
        partly += !by_sphere.empty() && int(by_sphere.size()) < s.instance->sphere_count;
    }
    // Poses clear of the ground, and poses with some spheres down and some up.
    EXPECT_GT(touching, 500);
    EXPECT_LT(touching, 4500);
    EXPECT_GT(partly, 500);
}

// A turn about a random axis, from three draws of `unit`.
template <typename Draw>
void random_turn(Draw& unit, float r[9])
{
    v3 axis = normalised({unit() - 0.5f, unit() - 0.5f, unit() - 0.5f});
    float angle = 6.2832f * unit(), cs = std::cos(angle), sn = std::sin(angle), k = 1.0f - cs;
    const float m[9] = {cs + axis.x * axis.x * k, axis.x * axis.y * k - axis.z * sn, axis.x * axis.z * k + axis.y * sn,
        axis.y * axis.x * k + axis.z * sn, cs + axis.y * axis.y * k, axis.y * axis.z * k - axis.x * sn,
        axis.z * axis.x * k - axis.y * sn, axis.z * axis.y * k + axis.x * sn, cs + axis.z * axis.z * k};
    memcpy(r, m, sizeof m);
}

// Shapes tested as a group, told the highest ground under them all: each
// makes the contacts its world spheres make one by one, bit for bit, and
// the group's highest is never below the highest under any one of them.
// The group is laid out as a bike's parts are (spread over a few feet, some
// low and some high), over rough ground and over a steep bank, and tipped
// over as far as upside down.
TEST_F(ShapeContacts, AGroupOnTheGroundMakesWhatItsSpheresMakeOneByOne)
{
    struct ground_case {
        const char* name;
        float (*height)(int i, int j);
    } grounds[] = {
        {"rough", [](int i, int j) { return 0.7f * std::sin(0.9f * float(i)) + 0.5f * std::cos(1.3f * float(j)); }},
        {"bank", [](int i, int) { return 0.8f * float(i) + 0.3f * std::sin(2.1f * float(i)); }},
    };
    test_shape long_part({sphere_at(-1.2f, 0, 0, 0.3f), sphere_at(-0.4f, 0.1f, 0, 0.3f, 0.7f),
        sphere_at(0.4f, 0.1f, 0.1f, 0.35f), sphere_at(1.2f, 0, -0.1f, 0.25f)});
    test_shape round_part({sphere_at(0, 0, 0, 0.6f, 0.9f), sphere_at(0, 0.8f, 0, 0.4f)});
    test_shape low_part({sphere_at(0, -0.5f, 0, 0.2f), sphere_at(0.3f, -0.2f, 0.2f, 0.15f, 0.5f)});
    const test_shape* shapes[3] = {&long_part, &round_part, &low_part};
    const v3 offsets[3] = {{0, 1.0f, 0}, {0.6f, 2.4f, 0.3f}, {-1.3f, 0.3f, 0.4f}};
    dBodyID body = make_body(30, 2, 30);
    int grouped = 0, touching = 0, clear = 0;
    for (const ground_case& ground : grounds) {
        test_ground g(5, 2.0f);
        g.shape(ground.height);
        uint32_t seed = 4242;
        auto unit = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / 16777216.0f;
        };
        for (int n = 0; n < 2000; n++) {
            float x = 20.0f + 24.0f * unit(), z = 20.0f + 24.0f * unit();
            float y = terrain_height_at(g.t, x, z) + 3.0f * unit() - 0.8f;
            float tilt[9];
            random_turn(unit, tilt);
            float at[3][3], turn[3][9];
            const shape_instance* group[3];
            for (int k = 0; k < 3; k++) {
                v3 o = offsets[k];
                at[k][0] = x + tilt[0] * o.x + tilt[1] * o.y + tilt[2] * o.z;
                at[k][1] = y + tilt[3] * o.x + tilt[4] * o.y + tilt[5] * o.z;
                at[k][2] = z + tilt[6] * o.x + tilt[7] * o.y + tilt[8] * o.z;
                // About half the parts turned their own way, as jointed
                // parts of a bike lying in a heap are.
                float own[9];
                random_turn(unit, own);
                memcpy(turn[k], unit() < 0.5f ? own : tilt, sizeof own);
                group[k] = shapes[k]->instance;
            }
            float highest = 0.0f;
            bool known = shapes_ground_highest(g.t, group, at, 3, &highest) != 0;
            grouped += known;
            for (int k = 0; k < 3; k++) {
                shape_instance* s = shapes[k]->instance;
                if (known) {
                    float own = 0.0f;
                    ASSERT_TRUE(ground_highest_cells(g.t, terrain_cells_under(g.t, v3_load(at[k]),
                        s->bounding_radius + 1.0f), &own));
                    ASSERT_GE(highest, own) << ground.name << " pose " << n << ", part " << k;
                }
                recorded().clear();
                int in_group = collide_shape_terrain_in_group(s, body, at[k], turn[k], g.t, known ? &highest : nullptr);
                std::vector<recorded_contact> by_group = recorded();

                recorded().clear();
                shape_pose_in_world(s, at[k], turn[k]);
                int one_by_one = 0;
                for (int i = 0; i < s->sphere_count; i++) {
                    const collision_sphere& sp = s->spheres[i];
                    one_by_one |= sphere_terrain_contact(g.t, sp.centre, sp.radius, sp.friction, body);
                }
                const std::vector<recorded_contact>& by_sphere = recorded();
                ASSERT_EQ(in_group, one_by_one) << ground.name << " pose " << n << ", part " << k;
                ASSERT_EQ(by_group.size(), by_sphere.size()) << ground.name << " pose " << n << ", part " << k;
                for (size_t c = 0; c < by_group.size(); c++)
                    ASSERT_EQ(memcmp(&by_group[c].contact, &by_sphere[c].contact, sizeof(dContact)), 0)
                        << ground.name << " pose " << n << ", part " << k << ", contact " << c;
                touching += in_group;
                clear += !in_group;
            }
        }
    }
    // The group's ground is known near the middle of the field, and the
    // poses hold parts on the ground and parts clear of it.
    EXPECT_EQ(grouped, 4000);
    EXPECT_GT(touching, 1000);
    EXPECT_GT(clear, 1000);
}

// Where the cells under a group cannot be said to hold every sphere's, no
// highest is given: a part far off the grid or holding no number, a reach
// wider than the span, or no part at all.
TEST(ShapesGroundHighest, NoHighestWhereTheCellsCannotBeSaid)
{
    test_ground g(5, 2.0f);
    test_shape part({sphere_at(0, 0, 0, 0.5f)});
    test_shape huge({sphere_at(0, 0, 0, 40.0f)});
    // A part at (x0, z0) and another at (x1, z1).
    struct pose_case {
        const char* name;
        const test_shape* shape;
        float x0, z0, x1, z1;
        int known;
    } cases[] = {
        {"side by side", &part, 30.0f, 30.0f, 31.0f, 29.0f, 1},
        {"over the border", &part, 1.0f, 2.0f, -1.0f, -2.0f, 1},
        {"far apart", &part, 30.0f, 30.0f, 30.0f, 70.0f, 0},
        {"far off", &part, 30.0f, 30.0f, 70000.0f, 30.0f, 0},
        {"far off the other way", &part, 30.0f, 30.0f, 30.0f, -70000.0f, 0},
        {"no number", &part, 30.0f, 30.0f, NAN, 30.0f, 0},
        {"wider than the span", &huge, 30.0f, 30.0f, 30.0f, 30.0f, 0},
    };
    for (const pose_case& c : cases) {
        const shape_instance* group[2] = {part.instance, c.shape->instance};
        const float at[2][3] = {{c.x0, 1.0f, c.z0}, {c.x1, 1.0f, c.z1}};
        float highest = -1.0f;
        EXPECT_EQ(shapes_ground_highest(g.t, group, at, 2, &highest), c.known) << c.name;
        if (c.known)
            EXPECT_EQ(highest, 0.0f) << c.name; // the level test ground
        else
            EXPECT_EQ(highest, -1.0f) << c.name;
    }
    float highest = -1.0f;
    EXPECT_EQ(shapes_ground_highest(g.t, nullptr, nullptr, 0, &highest), 0);
}

// The box screen of a shape pair: each sphere's answer is the ball test's
// and then the plain box test's (ball_clear_of_part_box at the box's own
// pose), bit for bit, for boxes turned every way, spheres right at the
// box's faces and the ball's edge, out of the box test's range, of odd radii
// and holding no number, and for every count up to 64.
TEST(SpheresNotClear, TheBoxScreenIsThePlainBoxTestSphereBySphere)
{
    const float slack = 1.0f / 16.0f, nan = std::nanf(""), inf = INFINITY;
    auto not_clear_of_ball = [&](const collision_sphere& s, v3 c, float reach) {
        float dx = s.centre[0] - c.x, dy = s.centre[1] - c.y, dz = s.centre[2] - c.z;
        float apart = s.radius + reach + slack;
        return !(dx * dx + dy * dy + dz * dz > apart * apart);
    };
    uint32_t seed = 4242;
    auto unit = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    const float low[3] = {-0.5f, -0.25f, -1.0f}, high[3] = {0.75f, 0.25f, 1.5f};
    int cleared = 0, kept = 0;
    for (int round = 0; round < 200; round++) {
        float position[3] = {40.0f * (unit() - 0.5f), 5.0f * unit(), 40.0f * (unit() - 0.5f)};
        float rotation[9];
        random_turn(unit, rotation);
        if (round == 0) // unturned: faces along the axes, spheres set right on them
            for (int k = 0; k < 9; k++)
                rotation[k] = k % 4 == 0 ? 1.0f : 0.0f;
        posed_box box{};
        posed_box_pose(&box, position, rotation);
        box.known = 1;
        for (int k = 0; k < 3; k++) {
            box.low[k] = low[k];
            box.high[k] = high[k];
        }
        std::vector<collision_sphere> spheres;
        while (spheres.size() < 64) {
            float x = 4.0f * (unit() - 0.5f), y = 4.0f * (unit() - 0.5f), z = 4.0f * (unit() - 0.5f);
            float r = 0.5f * unit();
            spheres.push_back(sphere_at(position[0] + x, position[1] + y, position[2] + z, r));
        }
        // A sphere touching the face x = high (round 0): just in, and just off.
        spheres[3] = sphere_at(position[0] + high[0] + 0.25f + slack, position[1], position[2], 0.25f);
        spheres[4] = sphere_at(std::nextafter(spheres[3].centre[0], 1e9f), position[1], position[2], 0.25f);
        spheres[9] = sphere_at(nan, position[1], position[2], 0.1f);
        spheres[10] = sphere_at(position[0] + 3.0f, position[1], position[2], nan);
        spheres[11] = sphere_at(position[0] + 3.0f, position[1], position[2], -0.1f);
        spheres[12] = sphere_at(position[0] + 3.0f, position[1], position[2], 1024.0f);
        spheres[13] = sphere_at(inf, position[1], position[2], 0.1f);
        spheres[14] = sphere_at(70000.0f, position[1], position[2], 0.1f);
        spheres[15] = sphere_at(position[0], -70000.0f, position[2], 0.1f);
        struct ball {
            v3 centre;
            float reach;
        } balls[] = {{{position[0], position[1], position[2]}, 3.0f}, {{position[0] + 1.0f, position[1], position[2]}, 1.0f},
            {{position[0], position[1], position[2]}, nan}, {{1e6f, 0, 0}, 1e7f}};
        for (const ball& b : balls)
            for (int count = round == 0 ? 0 : 61; count <= 64; count++) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", reach " << b.reach << ", count " << count);
                uint64_t expected = 0;
                for (int j = 0; j < count; j++) {
                    const collision_sphere& t = spheres[size_t(j)];
                    if (!not_clear_of_ball(t, b.centre, b.reach))
                        continue;
                    if (ball_clear_of_part_box(1, low, high, position, rotation, v3_load(t.centre), t.radius)) {
                        cleared++;
                        continue;
                    }
                    kept++;
                    expected |= uint64_t(1) << j;
                }
                EXPECT_EQ(spheres_not_clear_of_box(spheres.data(), count, b.centre, b.reach, box), expected);
            }
        // A box not known clears nothing.
        box.known = 0;
        EXPECT_EQ(spheres_not_clear_of_box(spheres.data(), 64, balls[0].centre, balls[0].reach, box),
            spheres_not_clear(spheres.data(), 64, balls[0].centre, balls[0].reach, 0));
    }
    // Both answers were met many times.
    EXPECT_GT(cleared, 1000);
    EXPECT_GT(kept, 1000);
}

// Two posed boxes said apart: every sphere either box holds (spheres right
// on its faces among them), put in the world as the shape tests put it, is
// clear of the other box by the box test. Boxes turned every way, a little
// further apart than the room and a little nearer, far out on the field and
// beyond the range the test takes; boxes not known, or placed or sized by a
// number that is none, are never apart. (Rotations are the callers' to find
// near a turn first.)
TEST(PosedBoxes, BoxesSaidApartKeepEverySphereClearOfTheOtherBox)
{
    uint32_t seed = 99;
    auto unit = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    struct part {
        std::vector<collision_sphere> local;
        posed_box box{};
    };
    // Spheres inside a few feet, the box round them as shapes find theirs.
    auto make_part = [&](float* position, float* rotation) {
        part p;
        int count = 1 + int(unit() * 12.0f);
        for (int k = 0; k < count; k++)
            p.local.push_back(sphere_at(3.0f * (unit() - 0.5f), 1.0f * (unit() - 0.5f), 4.0f * (unit() - 0.5f),
                0.4f * unit()));
        posed_box_pose(&p.box, position, rotation);
        p.box.known = 1;
        for (int axis = 0; axis < 3; axis++)
            for (size_t k = 0; k < p.local.size(); k++) {
                float lo = p.local[k].centre[axis] - p.local[k].radius, hi = p.local[k].centre[axis] + p.local[k].radius;
                p.box.low[axis] = k == 0 || lo < p.box.low[axis] ? lo : p.box.low[axis];
                p.box.high[axis] = k == 0 || hi > p.box.high[axis] ? hi : p.box.high[axis];
            }
        return p;
    };
    auto world = [](const collision_sphere& s, const float* position, const float* r) {
        const float* l = s.centre;
        return v3{r[0] * l[0] + r[1] * l[1] + r[2] * l[2] + position[0], r[3] * l[0] + r[4] * l[1] + r[5] * l[2] + position[1],
            r[6] * l[0] + r[7] * l[1] + r[8] * l[2] + position[2]};
    };
    auto every_sphere_clear = [&](const part& holder, const float* position, const float* rotation, const part& other) {
        for (const collision_sphere& s : holder.local) {
            v3 w = world(s, position, rotation);
            float c[3] = {w.x, w.y, w.z};
            if (!box_test_in_range(c) || !ball_clear_of_posed_box(other.box, w, s.radius))
                return false;
        }
        return true;
    };
    const float bases[] = {0.0f, 300.0f, -9000.0f, 16000.0f, 17000.0f};
    int apart = 0, near = 0;
    for (int round = 0; round < 20000; round++) {
        float base = bases[round % 5];
        float pa[3] = {base + 10.0f * unit(), 5.0f * unit(), base + 10.0f * unit()}, ra[9], rb[9];
        random_turn(unit, ra);
        random_turn(unit, rb);
        if (round % 7 == 0) // unturned, face to face along x
            for (int k = 0; k < 9; k++)
                ra[k] = rb[k] = k % 4 == 0 ? 1.0f : 0.0f;
        part a = make_part(pa, ra);
        float pb[3] = {pa[0] + 8.0f * (unit() - 0.5f), pa[1] + 4.0f * (unit() - 0.5f), pa[2] + 8.0f * (unit() - 0.5f)};
        part b = make_part(pb, rb);
        if (round % 7 == 0) {
            // b's box moved along x to a gap of 0 .. 0.2 ft from a's.
            float gap = 0.2f * unit();
            pb[0] = pa[0] + a.box.high[0] - b.box.low[0] + gap;
            pb[1] = pa[1];
            pb[2] = pa[2];
            posed_box_pose(&b.box, pb, rb);
        }
        bool said = posed_boxes_apart(a.box, b.box);
        EXPECT_EQ(said, posed_boxes_apart(b.box, a.box)) << "round " << round;
        if (!said) {
            near++;
            continue;
        }
        apart++;
        EXPECT_LT(std::fabs(base), 16384.0f) << "round " << round;
        EXPECT_TRUE(every_sphere_clear(a, pa, ra, b)) << "round " << round;
        EXPECT_TRUE(every_sphere_clear(b, pb, rb, a)) << "round " << round;
    }
    EXPECT_GT(apart, 3000);
    EXPECT_GT(near, 3000);

    // Never apart: a box not known, or one holding no number.
    float p0[3] = {0, 0, 0}, p1[3] = {10, 0, 0}, turn[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    part a = make_part(p0, turn), b = make_part(p1, turn);
    ASSERT_TRUE(posed_boxes_apart(a.box, b.box));
    part unknown = b;
    unknown.box.known = 0;
    EXPECT_FALSE(posed_boxes_apart(a.box, unknown.box));
    for (float odd : {std::nanf(""), INFINITY}) {
        part c = b;
        c.box.position[0] = odd;
        EXPECT_FALSE(posed_boxes_apart(a.box, c.box));
        c = b;
        c.box.high[2] = odd;
        EXPECT_FALSE(posed_boxes_apart(a.box, c.box));
    }
}

} // namespace
