// The client driven in-process over the fake network, with a stepped clock.
#pragma once

#include "files/files.h"
#include "game/game.h"
#include "net/net.h"
#include "support/race_server.h"
#include "support/terrain_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace net_test {

using race_test::bytes;
namespace fake_net = race_test::fake_net;

inline bytes u32s(std::initializer_list<uint32_t> values, int type)
{
    bytes b{uint8_t(type)};
    for (uint32_t v : values)
        race_test::put_u32(b, v);
    return b;
}

inline bytes with_text(bytes b, const std::string& text)
{
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// Every datagram of one type the client sent.
inline std::vector<bytes> sent_of_type(int type)
{
    std::vector<bytes> out;
    for (const bytes& b : fake_net::sent())
        if (!b.empty() && b[0] == type)
            out.push_back(b);
    return out;
}

inline int count_lines(const std::string& text, int lines = 200)
{
    int n = 0;
    for (const std::string& line : track_test::console_lines(lines))
        n += line.find(text) != std::string::npos;
    return n;
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_net::install();
        client_reset();
        server_name = "127.0.0.1";
        server_password = nullptr;
        game_clock = 10.0;
        fake_lag = 0.0;
        fake_loss = 0;
        race_clock = 0;
    }
    void TearDown() override
    {
        client_reset();
        fake_net::remove();
    }
    // One tick of the main loop.
    void update()
    {
        client_network_update();
    }
    // Ticks of 1/128 s for `seconds`.
    void run(double seconds)
    {
        int n = int(seconds * 128 + 0.5);
        for (int i = 0; i < n; i++) {
            game_clock += 1.0 / 128;
            update();
        }
    }
    // The version reply: slot 0, connection 0x01020304, protocol 6.
    void accept_version(uint32_t slot = 0)
    {
        fake_net::deliver(u32s({slot, 0x01020304u, 6}, 2));
        update();
    }
};

} // namespace net_test
