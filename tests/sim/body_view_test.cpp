// The bike step's own point and vector sums over a body's pose against ODE's
// helpers that they stand in for: every bit the same, over many poses,
// points and motions, including large, tiny and negative values.

#include "sim/dynamics_local.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>

namespace {

uint32_t bits_of(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

uint64_t bits_of(double d)
{
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    return u;
}

void expect_same(const dReal* ours, const dReal* theirs, const char* what, int k)
{
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(bits_of(ours[c]), bits_of(theirs[c])) << what << " case " << k << " axis " << c;
}

void expect_same(v3 ours, const dReal* theirs, const char* what, int k)
{
    v3 t = v3_load(theirs);
    EXPECT_EQ(bits_of(ours.x), bits_of(t.x)) << what << " case " << k;
    EXPECT_EQ(bits_of(ours.y), bits_of(t.y)) << what << " case " << k;
    EXPECT_EQ(bits_of(ours.z), bits_of(t.z)) << what << " case " << k;
}

class BodyView : public ::testing::Test {
protected:
    void SetUp() override
    {
        dInitODE2(0);
        world = dWorldCreate();
        body = dBodyCreate(world);
    }
    void TearDown() override
    {
        dWorldDestroy(world);
        dCloseODE();
    }
    dWorldID world = nullptr;
    dBodyID body = nullptr;
};

TEST_F(BodyView, PointsVectorsAndVelocitiesMatchOdeBitForBit)
{
    std::mt19937 random(20261220);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), scale_exp(-6.0, 4.0);
    auto value = [&] { return float(unit(random) * std::pow(10.0, scale_exp(random))); };
    for (int k = 0; k < 4000; k++) {
        dQuaternion q;
        dQSetIdentity(q);
        if (k % 5 != 0) {
            // An arbitrary rotation; every fifth case keeps the identity,
            // whose zeros are where a signed zero could slip.
            dQFromAxisAndAngle(q, unit(random), unit(random), unit(random), 4.0 * unit(random));
        }
        dBodySetQuaternion(body, q);
        dBodySetPosition(body, value(), value(), value());
        dBodySetLinearVel(body, value(), value(), value());
        dBodySetAngularVel(body, value(), value(), value());
        v3 local = {value(), value(), value()};
        if (k % 7 == 0)
            local = {0.0f, k % 2 ? -1.0f : 1.0f, 0.0f};

        body_view view = view_of(body);
        // In doubles, where a sum taken in another order shows at once.
        const double x = local.x, y = local.y, z = local.z;
        dVector3 theirs;
        dReal ours[3];
        dBodyGetRelPointPos(body, x, y, z, theirs);
        view_point(view, x, y, z, ours);
        expect_same(ours, theirs, "point", k);
        dBodyVectorToWorld(body, x, y, z, theirs);
        view_vector_to_world(view, x, y, z, ours);
        expect_same(ours, theirs, "to world", k);
        dBodyVectorFromWorld(body, x, y, z, theirs);
        view_vector_from_world(view, x, y, z, ours);
        expect_same(ours, theirs, "from world", k);
        dBodyGetPointVel(body, x, y, z, theirs);
        motion_point_velocity(motion_of(body), x, y, z, ours);
        expect_same(ours, theirs, "point velocity", k);
        // And as the floats the bike step takes.
        dBodyGetRelPointPos(body, x, y, z, theirs);
        expect_same(view_point(view, local), theirs, "float point", k);
        dBodyGetPointVel(body, x, y, z, theirs);
        expect_same(motion_point_velocity(motion_of(body), local), theirs, "float point velocity", k);
        for (int axis = 0; axis < 3; axis++) {
            v3 a = view_axis(view, axis), b = body_axis(body, axis);
            EXPECT_EQ(bits_of(a.x), bits_of(b.x));
            EXPECT_EQ(bits_of(a.y), bits_of(b.y));
            EXPECT_EQ(bits_of(a.z), bits_of(b.z));
        }
        if (HasFailure())
            break;
    }
}

// The memos' test of the same bits: a difference in any one bit of any one
// value is seen, whatever the count, for doubles and floats alike.
template <typename T>
void every_bit_is_seen()
{
    using word = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    for (int n = 1; n <= 16; n++) {
        T a[16], b[16];
        for (int k = 0; k < n; k++)
            a[k] = b[k] = T(0.5) + T(k);
        EXPECT_TRUE(same_bits(a, b, n)) << n;
        for (int k = 0; k < n; k++)
            for (int bit = 0; bit < int(8 * sizeof(T)); bit++) {
                word w;
                memcpy(&w, &a[k], sizeof w);
                w ^= word(1) << bit;
                memcpy(&b[k], &w, sizeof w);
                EXPECT_FALSE(same_bits(a, b, n)) << "count " << n << " value " << k << " bit " << bit;
                b[k] = a[k];
            }
        // Values past the count are not compared.
        if (n < 16) {
            a[n] = T(1);
            b[n] = T(2);
            EXPECT_TRUE(same_bits(a, b, n)) << n;
        }
    }
}

TEST(SameBits, SeesEveryBitOfEveryValueAndNothingPastTheCount)
{
    every_bit_is_seen<double>();
    every_bit_is_seen<float>();
}

} // namespace
