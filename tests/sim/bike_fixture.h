// A physics world, a data folder and a GL context for tests that build bikes.
#pragma once

#include "sim/sim.h"

#include <gtest/gtest.h>

#include <string>

namespace sim_test {

// The data folder (QZ_HOME) the file layer reads, set before it first looks.
std::string data_root();
void write_data(const std::string& name, const std::string& bytes);
// A solid RGB PNG in the data folder, with an optional ".info" side file.
void write_skin(const std::string& name, uint8_t r, uint8_t g, uint8_t b, const std::string& info = "");

// True when the console ring holds the line among its newest lines.
bool message_seen(const std::string& text, int lines = 40);

// Each test gets a fresh world with the game's gravity; bikes made through
// make() are freed at the end.
class BikeWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    bike* make(const char* model = "vrf450(2013)", int slot = 0, const char* number = "7");
    void forget(bike* b); // the test freed it itself

private:
    bike* made[64] = {};
    int made_count = 0;
};

} // namespace sim_test
