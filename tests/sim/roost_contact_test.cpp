// The ground contact roost looks up for a wheel that was not tested this
// tick: exactly the first touching triangle the plain wheel walk finds, over
// bumpy ground, steps, fine ripples and level ground, in every pose.

#include "contact_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace contact_test;

constexpr float r1 = 0.8333f, r2 = 0.3333f;

struct ground_case {
    float spacing;
    std::function<float(int, int)> height;
};

class RoostContact : public physics_test {};

// Wheels resting on the ground, pressed in, sunk, clear of it, leant every
// way and lying flat, inside the field and beyond its border.
TEST_F(RoostContact, TheThrowersContactIsThePlainWalksInEveryPose)
{
    const std::vector<ground_case> grounds = {
        {2.0f, [](int i, int j) { return 1.0f + 0.6f * std::sin(0.7f * float(i)) + 0.4f * std::cos(1.1f * float(j)); }},
        {2.0f, [](int i, int j) { return (i / 3 + j / 4) % 3 == 0 ? 1.5f : 0.2f * float(i % 2); }},
        {0.75f, [](int i, int j) { return 0.3f * std::sin(0.9f * float(i + j)) + 0.05f * float(j % 3); }},
        {3.0f, [](int, int) { return 3.0f; }},
    };
    uint32_t seed = 97531;
    auto unit = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    int contacts = 0, poses = 0;
    for (const ground_case& ground : grounds) {
        test_ground g(4, ground.spacing);
        g.shape(ground.height);
        float field = float(g.size() - 1) * ground.spacing;
        wheel_contact w;
        memset(&w, 0, sizeof w);
        w.body = make_body(0, 0, 0, 0.3f, r1 + r2);
        w.axle[0] = 1;
        w.major_radius = r1;
        w.minor_radius = r2;
        for (int n = 0; n < 4000; n++, poses++) {
            float x = field * (1.2f * unit() - 0.1f), z = field * (1.2f * unit() - 0.1f);
            float pressed = n % 10 == 0 ? 4.0f * unit() - 1.0f : 0.5f * unit() - 0.15f;
            float y = terrain_height_at(g.t, x, z) + r1 + r2 - pressed;
            dQuaternion q;
            if (n % 9 == 0) {
                q[0] = 0.7071;
                q[1] = 0.7071;
                q[2] = 0.02 * (unit() - 0.5f);
                q[3] = 0.02 * (unit() - 0.5f);
            } else if (n % 3 != 0) {
                double yaw = 6.2832 * unit(), lean = 0.8 * (unit() - 0.5f);
                q[0] = std::cos(yaw / 2) * std::cos(lean / 2);
                q[1] = std::cos(yaw / 2) * std::sin(lean / 2);
                q[2] = std::sin(yaw / 2) * std::cos(lean / 2);
                q[3] = -std::sin(yaw / 2) * std::sin(lean / 2);
            } else {
                for (int k = 0; k < 4; k++)
                    q[k] = unit() - 0.5f;
            }
            dBodySetPosition(w.body, x, y, z);
            dBodySetQuaternion(w.body, q);

            float p_plain[3] = {7, 7, 7}, n_plain[3] = {7, 7, 7}, d_plain = 7;
            float p_ours[3] = {7, 7, 7}, n_ours[3] = {7, 7, 7}, d_ours = 7;
            int plain = collide_wheel_terrain(g.t, &w, p_plain, n_plain, &d_plain);
            int ours = wheel_ground_contact(g.t, &w, p_ours, n_ours, &d_ours);
            ASSERT_EQ(ours, plain) << "ground " << &ground - grounds.data() << ", pose " << n;
            contacts += plain;
            // Found or not, the outputs hold the same bits.
            ASSERT_EQ(memcmp(&d_ours, &d_plain, sizeof d_plain), 0) << "ground " << &ground - grounds.data() << ", pose " << n;
            ASSERT_EQ(memcmp(p_ours, p_plain, sizeof p_plain), 0) << "ground " << &ground - grounds.data() << ", pose " << n;
            ASSERT_EQ(memcmp(n_ours, n_plain, sizeof n_plain), 0) << "ground " << &ground - grounds.data() << ", pose " << n;
        }
    }
    // Most poses touch the ground; some are clear of it.
    EXPECT_GT(contacts, poses / 2);
    EXPECT_LT(contacts, poses);
}

} // namespace
