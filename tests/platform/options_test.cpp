/*
 * Checks how bracketed name:value items in TOVL_OPTIONS become flags and integers, and which
 * values get logged as unrecognized. Both tests point TOVL_LOGFILE at a temporary file before the
 * first lookup, query options with a fallback, then search that file.
 */
#include "platform/platform.h"
#include "platform/platform_local.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace {

// The option text is fetched once per process, so every case lives in one
// TOVL_OPTIONS value and one test.
TEST(Options, ParsesEveryItemKindAndLogsBadValues)
{
    std::string log = test_support::temp_dir() + "/log.txt";
    setenv("TOVL_LOGFILE", log.c_str(), 1);
    setenv("TOVL_OPTIONS",
           "junk[dsnd:maybe] [b-off:off][b-OFF:OFF][b-yes:yes][b-on:on][b-no:no][b-open:yes"
           "[rate-empty:][neg:-5][twice:7][twice:8][tail:44100x][blank:  12][plus:+3][big:4294967295]",
           1);

    // Where a value should parse, the fallback is its opposite, so ignoring the item would fail
    // the case. The unclosed b-open has fallback 0, so accepting its "yes" would show as 1.
    struct bool_case {
        const char* name;
        int fallback;
        int expected;
    } bools[] = {
        {"dsnd", 1, 1},     {"b-off", 1, 0}, {"b-OFF", 1, 1}, {"b-yes", 0, 1}, {"b-on", 0, 1},
        {"b-no", 1, 0},     {"b-open", 0, 0}, {"absent", 1, 1}, {"absent", 0, 0},
    };
    for (const auto& c : bools)
        EXPECT_EQ(tovl_option_bool(c.name, c.fallback), c.expected) << c.name;

    // The first of two equal names wins, digits before a stray letter count, and 4294967295 (2^32
    // - 1) comes back as -1.
    struct int_case {
        const char* name;
        int fallback;
        int expected;
    } ints[] = {
        {"rate-empty", 22050, 22050}, {"neg", 1, -5},    {"twice", 0, 7}, {"tail", 0, 44100},
        {"blank", 0, 12},             {"plus", 0, 3},    {"big", 0, -1},  {"absent", 16, 16},
    };
    for (const auto& c : ints)
        EXPECT_EQ(tovl_option_int(c.name, c.fallback), c.expected) << c.name;

    tovl_log(nullptr);
    std::string text = test_support::read_file(log);
    // The newline after the name makes the search match the whole name, not just a prefix.
    for (const char* bad : {"dsnd", "b-OFF", "b-open", "rate-empty"})
        EXPECT_NE(text.find(std::string("unrecognized setting for ") + bad + "\n"), std::string::npos) << bad;
    for (const char* good : {"b-off", "neg", "tail", "absent"})
        EXPECT_EQ(text.find(std::string("unrecognized setting for ") + good + "\n"), std::string::npos) << good;
}

// Holds only if nothing in this process has fetched the option text earlier.
TEST(Options, UnsetTextGivesDefaultsSilently)
{
    std::string log = test_support::temp_dir() + "/log.txt";
    setenv("TOVL_LOGFILE", log.c_str(), 1);
    unsetenv("TOVL_OPTIONS");
    EXPECT_EQ(tovl_option_bool("threaded", 0), 0);
    EXPECT_EQ(tovl_option_bool("dsnd", 1), 1);
    EXPECT_EQ(tovl_option_int("sound-rate", 22050), 22050);
    tovl_log(nullptr);
    EXPECT_EQ(test_support::read_file(log).find("unrecognized"), std::string::npos);
}

} // namespace
