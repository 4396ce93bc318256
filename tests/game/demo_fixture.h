// What the demo and series tests share: a race on a small generated track
// with auto pilot riders, the per-user folder where demos are written, and
// demo files built byte by byte.
#pragma once

#include "files/files.h"
#include "game/game.h"
#include "net/net.h"
#include "support/gl_context.h"
#include "support/race_world.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace demo_test {

inline std::string user_folder()
{
    track_test::data_folder();
    return data_dir(0);
}

inline void put_u32(std::string& out, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        out.push_back(char(uint8_t(v >> (8 * k))));
}

inline uint32_t get_u32(const std::string& in, size_t at)
{
    uint32_t v = 0;
    for (int k = 0; k < 4; k++)
        v |= uint32_t(uint8_t(in[at + size_t(k)])) << (8 * k);
    return v;
}

// A state whose bytes all hold `marker` (any bytes unpack to a finite pose).
inline std::string marked_state(int marker, int bytes = bike_state_bytes)
{
    return std::string(size_t(bytes), char(marker));
}

// Builds a version-6 body chunk by chunk, chaining the lengths.
struct chunk_writer {
    std::string bytes;
    uint32_t last = 0;
    void chunk(uint32_t tick, int type, const std::string& payload)
    {
        put_u32(bytes, uint32_t(payload.size()) ^ last);
        put_u32(bytes, tick);
        bytes.push_back(char(type));
        bytes += payload;
        last = uint32_t(payload.size());
    }
    static std::string record(int ordinal, uint32_t tick, const std::string& state)
    {
        std::string r(1, char(ordinal));
        put_u32(r, tick);
        return r + state;
    }
};

inline std::string rider_block(const std::string& model, const std::string& number, const std::string& name)
{
    return model + "|gear.png|graphics.png|wheels.png|helmet.png\n" + number + "\n" + name + "\n\n";
}

// A race on a generated track; the riders are made by the tests.
class DemoRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = track_test::data_folder();
        ASSERT_TRUE(render_test::gl_context_open());
        track_test::track_folder folder;
        track_test::write_track(root + "/demotrack", folder);
        test_support::write_file(root + "/demotrack/desc", "Demo Track\n");
        data_index_reset();
        ASSERT_GE(build_track_list(data_file_list()), 1);
        setting_track.current = 0;
        ASSERT_STREQ(track_folders[0], "demotrack");
        the_terrain = track_test::new_terrain();
        race_test::open_world();
        demo_backups = 0;
        demo_name[0] = 0;
        demo_play_path = nullptr;
        time_trial_mode = 0;
    }
    void TearDown() override
    {
        demo_record_stop();
        demo_playback_close();
        race_test::close_world();
    }

    // A race of `riders` auto pilot riders in slots 0.. on the track.
    void start_race(int riders)
    {
        for (int i = 0; i < rider_slot_count; i++)
            slot_kind[i] = i < riders ? 2 : 0;
        race_clock = 0;
        reset_race(slot_kind, 0, 0, 0, 3, 0);
        ASSERT_STREQ(track_name, "demotrack");
        for (int i = 0; i < riders; i++)
            ASSERT_NE(slot_bike[i], nullptr);
    }

    // Every rider is driven from the history from now on.
    void make_history_driven()
    {
        for (int s = 0; s < rider_slot_count; s++) {
            slot_control[s] = 1;
            if (slot_bike[s])
                bike_sleep(slot_bike[s]);
        }
    }

    std::string user_file(const std::string& name) { return user_folder() + name; }

    std::string root;
};

} // namespace demo_test
