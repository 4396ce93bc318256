// Every writer of a game file against a disk that fails under it: the first,
// a middle or the last write refused, or the close failing, must leave the
// old file byte for byte with one "Can't write" line on the console and no
// temporary file; a save that succeeds replaces the old file whole. A demo
// being recorded is the one file kept as far as it got: a write that fails
// after its header ends the recording there, whole, in place of the old one.

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// A file's text with the clock's seconds a results file is dated with left
// out: two saves a second apart write the same file otherwise.
std::string undated(std::string text)
{
    size_t at = text.find("Date=");
    if (at != std::string::npos) {
        size_t end = text.find_first_not_of("0123456789", at + 5);
        text.erase(at + 5, (end == std::string::npos ? text.size() : end) - (at + 5));
    }
    return text;
}

// The per-user folder of the test's data folder, with the track's folder.
std::string user_folder()
{
    std::string folder = test_support::data_root() + "/user/Brakmoor/";
    std::filesystem::create_directories(folder + "writetrack");
    return folder;
}

series_event standings_events[2];
series standings_series;

void write_standings()
{
    for (series_event& e : standings_events)
        for (int k = 0; k < 3; k++)
            e.finish[k] = 2 - k;
    standings_series.name = "Spring";
    standings_series.standings_path = const_cast<char*>("@spring.series_standings");
    standings_series.event_count = 2;
    standings_series.events = standings_events;
    standings_series.completed = 2;
    standings_series.rider_count = 2;
    // As the series writes it when an event ends.
    if (stream* s = stream_open(standings_series.standings_path, "wb")) {
        series_write_standings(s, &standings_series);
        stream_close(s);
    }
}

void write_screenshot()
{
    std::vector<uint8_t> pixels(64 * 48 * 3);
    for (size_t k = 0; k < pixels.size(); k++)
        pixels[k] = uint8_t(k * 7 + k / 150);
    png_write_rgb("@screenshot001.png", pixels.data(), 64, 48);
}

void record_demo(int time_trial)
{
    time_trial_mode = time_trial;
    demo_backups = 0;
    demo_record_start();
    demo_record_text("first lap");
    demo_record_text("second lap");
    demo_record_stop();
    time_trial_mode = 0;
}

void write_results_file()
{
    // As the classification writes it when the race is over.
    if (stream* s = stream_open("@results.txt", "wb")) {
        write_results(s);
        stream_close(s);
    }
}

struct writer_case {
    const char* what;
    const char* file; // data-relative name in the per-user folder
    std::function<void()> write;
    bool recording = false; // kept as far as it was whole when a later write fails
};

const std::vector<writer_case>& writers()
{
    static const std::vector<writer_case> table = {
        {"configuration", "config", [] { write_config(); }},
        {"bike setup", "setups/mine", [] { console_command("/writesetup mine"); }},
        {"series standings", "spring.series_standings", write_standings},
        {"lines file", "writetrack/lines_amateur",
            [] {
                learn_lines = 1;
                lines_write_file("lines_amateur");
                learn_lines = 0;
            }},
        {"results", "results.txt", write_results_file},
        {"time-trial lap", "writetrack/lastlap.qzdemo", [] { record_demo(1); }, true},
        {"demo", "demos/default.qzdemo", [] { record_demo(0); }, true},
        {"track info", "writetrack.trackinfo", [] { save_track_info(); }},
        {"screenshot", "screenshot001.png", write_screenshot},
    };
    return table;
}

std::vector<std::string> temporaries()
{
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(user_folder()))
        if (e.path().string().find(".saving") != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

int lines_saying(const std::string& text)
{
    int n = 0;
    for (int k = 1; k <= 20; k++)
        n += text == message_ring_line(k);
    return n;
}

int failure_lines()
{
    int n = 0;
    for (int k = 1; k <= 20; k++)
        n += std::string(message_ring_line(k)).rfind("Can't write", 0) == 0;
    return n;
}

class FileWriters : public testing::Test {
protected:
    void SetUp() override
    {
        user_folder();
        track_name = "writetrack";
        file_fault_set(0, 0);
    }
    void TearDown() override
    {
        file_fault_set(0, 0);
        track_name = nullptr;
    }
};

TEST_F(FileWriters, AFailingDiskKeepsEveryOldFileWhole)
{
    for (const writer_case& w : writers()) {
        std::string path = user_folder() + w.file;
        std::string old = std::string("the old ") + w.what + " file\n";
        test_support::write_file(path, old);

        // A clean save: how many writes it takes and what it writes.
        message_ring_clear();
        file_fault_set(0, 0);
        w.write();
        int writes = file_fault_write_count();
        std::string written = test_support::read_file(path);
        ASSERT_GT(writes, 0) << w.what;
        ASSERT_NE(written, old) << w.what;
        EXPECT_EQ(failure_lines(), 0) << w.what << ": " << message_ring_line(1);

        struct fault {
            const char* where;
            int write, close;
        } faults[] = {{"first write", 1, 0}, {"middle write", (writes + 1) / 2, 0}, {"last write", writes, 0},
            {"close", 0, 1}};
        for (const fault& f : faults) {
            test_support::write_file(path, old);
            message_ring_clear();
            file_fault_set(f.write, f.close);
            w.write();
            file_fault_set(0, 0);
            std::string now = test_support::read_file(path);
            if (w.recording && f.write > 1) {
                // The header and the chunks before the failed write.
                EXPECT_GT(now.size(), 0u) << w.what << ", " << f.where;
                EXPECT_LT(now.size(), written.size()) << w.what << ", " << f.where;
                EXPECT_EQ(undated(now), undated(written.substr(0, now.size()))) << w.what << ", " << f.where;
            } else {
                EXPECT_EQ(now, old) << w.what << ", " << f.where;
            }
            EXPECT_EQ(lines_saying(std::string("Can't write '") + w.file + "'"), 1)
                << w.what << ", " << f.where << ": " << message_ring_line(1);
            EXPECT_EQ(failure_lines(), 1) << w.what << ", " << f.where;
            EXPECT_TRUE(temporaries().empty()) << w.what << ", " << f.where << ": " << temporaries()[0];
        }

        // Saved again with nothing failing: the whole new file, as before.
        message_ring_clear();
        w.write();
        EXPECT_EQ(undated(test_support::read_file(path)), undated(written)) << w.what;
        EXPECT_EQ(failure_lines(), 0) << w.what;
        EXPECT_TRUE(temporaries().empty()) << w.what;
    }
}

// A per-user folder where nothing can be created: every writer fails with its
// one line and the old files stay (the folder of each file is replaced by a
// plain file, so no file can be made inside it).
TEST_F(FileWriters, AFolderThatCannotTakeFilesFailsEachWriterOnce)
{
    for (const writer_case& w : writers()) {
        std::string file = w.file;
        size_t slash = file.find('/');
        if (slash == std::string::npos)
            continue; // covered by the read-only folder of the whole-game test
        std::string folder = user_folder() + file.substr(0, slash);
        std::string moved = folder + ".away";
        std::filesystem::create_directories(folder);
        std::filesystem::rename(folder, moved);
        test_support::write_file(folder, "a plain file in the folder's place");
        message_ring_clear();
        w.write();
        EXPECT_EQ(lines_saying("Can't write '" + file + "'"), 1) << w.what << ": " << message_ring_line(1);
        EXPECT_EQ(test_support::read_file(folder), "a plain file in the folder's place");
        std::filesystem::remove(folder);
        std::filesystem::rename(moved, folder);
    }
}

} // namespace
