/*
 * Checks two start-up steps: accepting a data archive by its digest, and choosing a working set
 * range from the amount of physical memory. The digest tests write contents to a temporary file
 * and have it compared with a RIPEMD-160 text made here. The working set calls return nothing to
 * look at, so their tests point TOVL_LOGFILE at a file, run the step, call tovl_log(nullptr) and
 * then read the messages back without their line prefix.
 */
#include "files/files.h"
#include "files/startup_local.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes each byte high half first in lower case, so 0x3A becomes 3a and the 20 bytes of a
// RIPEMD-160 digest give 40 characters.
std::string hex_digest(const std::string& bytes)
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, bytes.data(), bytes.size());
    ripemd160_final(&ctx);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : ctx.digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string patterned(size_t length)
{
    std::string bytes(length, '\0');
    // The i / 977 term shifts the pattern as it goes, so it does not simply repeat every 256
    // bytes: byte 977 is 244, where the product alone would give 243.
    for (size_t i = 0; i < length; i++)
        bytes[i] = char((i * 131 + i / 977) & 0xFF);
    return bytes;
}

bool archive_matches(const std::string& contents, const std::string& hex)
{
    std::string path = test_support::temp_dir() + "/zzzz.saf";
    test_support::write_file(path, contents);
    FILE* file = fopen(path.c_str(), "rb");
    int result = game_archive_matches(file, hex.c_str());
    fclose(file);
    // A match is exactly 1; any other result counts as a refusal.
    return result == 1;
}

TEST(GameArchiveCheck, DigestsFirstMebibyteOrWholeShorterFile)
{
    const size_t mib = 1048576;
    std::string big = patterned(mib + 5000);
    std::string first_mib = big.substr(0, mib);
    std::string small = patterned(3000);
    std::string changed_late = big;
    // Offset mib + 10 lies past the digested part, while mib - 1 below is its last byte, so the
    // pair pins the limit from both sides.
    changed_late[mib + 10] ^= 1;
    std::string changed_early = big;
    changed_early[mib - 1] ^= 1;

    struct {
        const char* what;
        std::string contents;
        std::string hex;
        bool accepted;
    } cases[] = {
        {"longer file: its first MiB", big, hex_digest(first_mib), true},
        {"longer file: not its whole digest", big, hex_digest(big), false},
        {"bytes after the first MiB do not count", changed_late, hex_digest(first_mib), true},
        {"the last byte of the first MiB counts", changed_early, hex_digest(first_mib), false},
        {"exactly one MiB", first_mib, hex_digest(first_mib), true},
        {"shorter file digested whole", small, hex_digest(small), true},
        {"shorter file: not a prefix of it", small, hex_digest(small.substr(0, 2999)), false},
        {"empty file", "", hex_digest(""), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive_matches(c.contents, c.hex), c.accepted) << c.what;
}

std::string shipped_archive()
{
    std::string bytes = test_support::read_file(std::string(BRAKMOOR_BUILD_DIR) + "/zzzz.saf");
    // An ASSERT cannot stand in a function that returns a value, so an empty archive is reported
    // here and still handed to the caller.
    EXPECT_FALSE(bytes.empty()) << "the build writes zzzz.saf into its folder";
    return bytes;
}

TEST(GameArchiveCheck, BuiltInDigestMatchesShippedArchive)
{
    EXPECT_EQ(strlen(game_data_digest), 40u);
    EXPECT_TRUE(archive_matches(shipped_archive(), game_data_digest));
}

// ---------------------------------------------------------------------------
// Working set
// ---------------------------------------------------------------------------

std::vector<std::string> log_messages(const std::string& path)
{
    std::vector<std::string> messages;
    std::istringstream in(test_support::read_file(path));
    for (std::string line; std::getline(in, line);) {
        // Cuts the line after its first "] "; a line without one is kept whole. The two kinds of
        // message skipped below are recognised after the cut.
        size_t end = line.find("] ");
        std::string message = end == std::string::npos ? line : line.substr(end + 2);
        if (message.rfind("Logfile ", 0) == 0 || message.rfind("TOVL ", 0) == 0)
            continue;
        messages.push_back(message);
    }
    return messages;
}

TEST(WorkingSetTune, RangeFromPhysicalMemory)
{
    const uint64_t mib = 1048576;
    // The expected figures are the memory less 32 MiB, with the minimum capped at 1 GiB and the
    // maximum at 2016 MiB. For 1536 MiB that leaves 1504 MiB, so the range runs from 1073741824 to
    // 1577058304; at 512 MiB neither cap applies and both ends are 480 MiB.
    struct {
        uint64_t memory;
        std::vector<std::string> lines;
    } cases[] = {
        {48 * mib, {"Working set left alone - less than 64 MB physical memory"}},
        {64 * mib - 1, {"Working set left alone - less than 64 MB physical memory"}},
        {64 * mib, {"Setting working set range to 33554432 - 33554432", "Working set update failed"}},
        {512 * mib, {"Setting working set range to 503316480 - 503316480", "Working set update failed"}},
        {1536 * mib, {"Setting working set range to 1073741824 - 1577058304", "Working set update failed"}},
        {2048 * mib, {"Setting working set range to 1073741824 - 2113929216", "Working set update failed"}},
        {64 * 1024 * mib, {"Setting working set range to 1073741824 - 2113929216", "Working set update failed"}},
    };
    std::string path = test_support::temp_dir() + "/log.txt";
    setenv("TOVL_LOGFILE", path.c_str(), 1);
    for (const auto& c : cases) {
        tovl_log("case %llu\n", (unsigned long long)c.memory);
        working_set_tune_for(c.memory);
    }
    tovl_log(nullptr);

    // Split the log at the case lines.
    std::vector<std::string> lines = log_messages(path);
    size_t at = 0;
    for (const auto& c : cases) {
        ASSERT_LT(at, lines.size());
        ASSERT_EQ(lines[at], "case " + std::to_string(c.memory));
        std::vector<std::string> got;
        // Steps over the case line, then gathers messages up to the next case line or the end of
        // the log.
        for (at++; at < lines.size() && lines[at].rfind("case ", 0) != 0; at++)
            got.push_back(lines[at]);
        EXPECT_EQ(got, c.lines) << c.memory;
    }
}

TEST(WorkingSetTune, ThisMachineLogsARangeOrLeavesItAlone)
{
    std::string path = test_support::temp_dir() + "/log.txt";
    setenv("TOVL_LOGFILE", path.c_str(), 1);
    working_set_tune();
    tovl_log(nullptr);
    std::vector<std::string> lines = log_messages(path);
    ASSERT_FALSE(lines.empty());
    // The outcome depends on the machine's memory, so either form passes and the bounds checked
    // are those that hold for every size.
    if (lines[0].rfind("Setting working set range to ", 0) == 0) {
        unsigned minimum = 0, maximum = 0;
        ASSERT_EQ(sscanf(lines[0].c_str(), "Setting working set range to %u - %u", &minimum, &maximum), 2);
        EXPECT_LE(minimum, maximum);
        EXPECT_LE(minimum, 1073741824u);
        EXPECT_LE(maximum, 2113929216u);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "Working set update failed");
    } else {
        EXPECT_EQ(lines, std::vector<std::string>{"Working set left alone - less than 64 MB physical memory"});
    }
}

} // namespace
