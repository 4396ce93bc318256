// Fixtures of the engine-sound tests: description, table and sample files
// written into the per-user data folder of a temporary home (searched first),
// with the build folder as the program's folder so the shipped archive is
// there too; the console lines printed; records on the heap.
#pragma once

#include "files/files.h"
#include "game/engine_sound_local.h"
#include "game/game.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sound_test {

// The per-user data folder, made once per process before the file layer
// first looks for its folders.
inline const std::string& user_data()
{
    static std::string folder;
    if (folder.empty()) {
        std::string root = test_support::temp_dir();
        folder = root + "/xdg/Brakmoor";
        std::filesystem::create_directories(folder);
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QZ_HOME", BRAKMOOR_BUILD_DIR, 1);
        setenv("TOVL_LOGFILE", (root + "/log.txt").c_str(), 1);
        unsetenv("TOVL_LOGFILE_FLAGS");
    }
    return folder;
}

inline void write_data(const std::string& name, const std::string& bytes)
{
    std::string path = user_data() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test_support::write_file(path, bytes);
}

inline void remove_data(const std::string& name)
{
    std::filesystem::remove(user_data() + "/" + name);
}

// Raw 16-bit little-endian samples.
inline std::string raw_samples(const std::vector<int16_t>& values)
{
    std::string bytes;
    for (int16_t v : values) {
        bytes += char(uint16_t(v) & 0xFF);
        bytes += char(uint16_t(v) >> 8);
    }
    return bytes;
}

// The console lines printed since the ring was last cleared, oldest first.
inline std::vector<std::string> console_lines()
{
    std::vector<std::string> lines;
    for (int k = message_ring_size; k >= 1; k--) {
        const char* line = message_ring_line(k);
        if (line && line[0])
            lines.push_back(line);
    }
    return lines;
}

inline std::unique_ptr<engine_sound> new_record()
{
    return std::make_unique<engine_sound>();
}

class EngineSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        user_data();
        message_ring_clear();
    }
    void TearDown() override { engine_sound_tables_free(); }
};

} // namespace sound_test
