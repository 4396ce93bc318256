/*
 * Sets up what the bike tests run on: a GL context, an ODE world with its contact group, and small
 * files in the data folder. SetUp fills the global world and group. make records its bikes, and
 * TearDown frees them while the world they were built in still exists, then destroys the group and
 * the world.
 */
#include "bike_fixture.h"

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "support/gl_context.h"
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace sim_test {

std::string data_root() { return test_support::data_root(); }

void write_data(const std::string& name, const std::string& bytes) { test_support::write_data(name, bytes); }

void write_skin(const std::string& name, uint8_t r, uint8_t g, uint8_t b, const std::string& info)
{
    std::vector<uint8_t> pixels(8 * 8 * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    std::string path = data_root() + "/" + name;
    // A failed assert returns from this helper alone: the info file is not written, but the
    // calling test runs on.
    ASSERT_EQ(png_write_rgb(path.c_str(), pixels.data(), 8, 8), 1);
    if (!info.empty())
        write_data(name + ".info", info);
}

bool message_seen(const std::string& text, int lines)
{
    for (int k = 1; k <= lines; k++)
        if (text == message_ring_line(k))
            return true;
    return false;
}

void BikeWorld::SetUp()
{
    data_root();
    ASSERT_TRUE(render_test::gl_context_open());
    texture_compression = 0;
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
}

void BikeWorld::TearDown()
{
    for (int i = 0; i < made_count; i++)
        if (made[i])
            bike_free(made[i]);
    made_count = 0;
    dJointGroupDestroy(contact_group);
    dWorldDestroy(ode_world);
    dCloseODE();
    ode_world = nullptr;
    contact_group = nullptr;
}

bike* BikeWorld::make(const char* model, int slot, const char* number)
{
    bike* b = bike_create(model, slot, number, nullptr, nullptr, nullptr, nullptr);
    if (made_count < 64)
        made[made_count++] = b;
    return b;
}

void BikeWorld::forget(bike* b)
{
    // The entry is cleared, not removed, so TearDown skips it and does not free the bike twice.
    for (int i = 0; i < made_count; i++)
        if (made[i] == b)
            made[i] = nullptr;
}

} // namespace sim_test
