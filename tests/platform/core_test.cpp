/*
 * Exercises the platform layer's basics one at a time: clock and sleep, the growing array, the
 * interned string pool, the recursive mutex and the message box. Each test calls the tovl_
 * functions directly and compares results with a bracketing clock reading, a pointer or captured
 * text. The message box tests set their environment variables before the first call that could
 * depend on them, and collect standard error around it.
 */
#include "platform/platform.h"
#include "platform/platform_local.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

TEST(Clock, TimeNowAgreesWithTheOneClock)
{
    // The microseconds start at -1, so a call that left them unwritten would fail the range check
    // below.
    int s = 0, us = -1;
    int64_t before = tovl_clock_us();
    EXPECT_EQ(tovl_time_now(&s, &us), 1);
    int64_t after = tovl_clock_us();
    // Seconds and microseconds are joined into one count, which must lie between the two readings
    // taken around the call.
    int64_t now = int64_t(s) * 1000000 + us;
    EXPECT_GE(us, 0);
    EXPECT_LT(us, 1000000);
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(Clock, SleepLastsAtLeastItsDuration)
{
    // 2999 is there for rounding: cut down to whole milliseconds it would sleep 2 ms and end too
    // early.
    struct {
        int s, us;
    } cases[] = {{0, 0}, {0, 1500}, {0, 2999}, {0, 20000}};
    for (const auto& c : cases) {
        int64_t start = tovl_clock_us();
        tovl_sleep(c.s, c.us);
        EXPECT_GE(tovl_clock_us() - start, int64_t(c.s) * 1000000 + c.us) << c.us;
    }
}

TEST(ArrayAppend, GrowsByDoublingFromAnyCapacity)
{
    grow_array a = {nullptr, 0, 0, 4};
    int v = 7;
    ASSERT_EQ(tovl_array_append(&a, &v), 1);
    EXPECT_EQ(a.capacity, 1);
    // Five appends in all take the capacity through 1, 2, 4 and 8; the fifth element is the one
    // that needs 8.
    for (int i = 0; i < 4; i++) {
        v = 100 + i;
        ASSERT_EQ(tovl_array_append(&a, &v), 1);
    }
    EXPECT_EQ(a.count, 5);
    EXPECT_EQ(a.capacity, 8);
    ASSERT_EQ(tovl_array_append(&a, nullptr), 1);
    // Fetched only after the last append, since growing may move the block.
    const int* items = static_cast<const int*>(a.items);
    EXPECT_EQ(items[0], 7);
    EXPECT_EQ(items[4], 103);
    EXPECT_EQ(items[5], 0); // a null element appends zero bytes
    free(a.items);
}

TEST(StringPool, EqualTextsShareOneCopyKeptSorted)
{
    // A writable array, so that changing it to "bud" afterwards shows whether the pool kept the
    // caller's pointer.
    char text[] = "mud";
    const char* a = tovl_string_intern(text);
    text[0] = 'b';
    const char* b = tovl_string_intern("bud");
    const char* c = tovl_string_intern("mud");
    EXPECT_EQ(a, c);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, "mud");
    EXPECT_NE(tovl_string_intern("Mud"), a);
    EXPECT_NE(a, text); // the pool holds its own copy
}

TEST(Mutex, LocksRecursivelyAndExcludesOtherThreads)
{
    tovl_mutex* m = tovl_mutex_create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(tovl_mutex_lock(m), 1);
    EXPECT_EQ(tovl_mutex_lock(m), 1);
    int counter = 0;
    std::thread other([&] {
        tovl_mutex_lock(m);
        counter++;
        tovl_mutex_unlock(m);
    });
    // Gives the other thread time to reach its lock call. Reading counter here is no race, because
    // this thread still holds the mutex.
    tovl_sleep(0, 20000);
    EXPECT_EQ(counter, 0); // still held twice by this thread
    // One unlock for each lock; with only one the other thread would stay blocked and join would
    // not return.
    tovl_mutex_unlock(m);
    tovl_mutex_unlock(m);
    other.join();
    EXPECT_EQ(counter, 1);
    tovl_handle_close(m);
}

TEST(MessageBox, WithoutADisplayGoesToStandardError)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    testing::internal::CaptureStderr();
    tovl_message_box("Problem starting Brakmoor", "Can't find %s\n", "game data");
    std::string long_text(3000, 'x');
    tovl_message_box("Long", "%s", long_text.c_str());
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Problem starting Brakmoor: Can't find game data\n"), std::string::npos);
    // formatted text stops at 1023 characters
    EXPECT_NE(out.find("Long: " + std::string(1023, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(out.find(std::string(1024, 'x')), std::string::npos);
}

// A fatal message is kept in the log as well, so that a run that ended says
// why even when nobody watched its standard error.
TEST(MessageBox, TheTextGoesToTheLogToo)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string log = test_support::temp_dir() + "/log.txt";
    setenv("TOVL_LOGFILE", log.c_str(), 1);
    testing::internal::CaptureStderr();
    tovl_message_box("Error", "Out of virtual memory");
    std::string out = testing::internal::GetCapturedStderr();
    tovl_log(nullptr);
    EXPECT_EQ(out, "Error: Out of virtual memory\n");
    EXPECT_NE(test_support::read_file(log).find("Error: Out of virtual memory\n"), std::string::npos);
}

} // namespace
