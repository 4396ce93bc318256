/*
 * Checks the message console, string interning, the heap sort, the growing array and the checked
 * allocators through their visible results. The console tests work on process-wide state:
 * console_print fills message_ring, game_clock and message_lines steer how many lines stay
 * visible, and frame_age_messages takes them away again. The wrap test counts ring slots from a
 * head of 0, so it needs a process in which nothing was printed before. The sort tests compare
 * with std::sort, and the allocator tests let a child process die in place of the test.
 */
#include "files/files.h"
#include "game/game.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Gives the log a fresh file and clears the flags variable, so that settings in the caller's
// environment cannot change the lines. Call it before the first print; the returned path is for
// reading the log back.
std::string start_log()
{
    std::string path = test_support::temp_dir() + "/log.txt";
    setenv("TOVL_LOGFILE", path.c_str(), 1);
    unsetenv("TOVL_LOGFILE_FLAGS");
    return path;
}

TEST(ConsolePrint, LogsWholeLineAndRingKeeps127)
{
    std::string log = start_log();
    std::string long_text(200, 'a');
    // The different last letter shows that the log got the whole line, while the ring copy below
    // stops after 127 characters.
    long_text[199] = 'z';
    console_print(long_text.c_str());
    console_print("ends in newline\n");
    console_print("\033[31mred\033[0m text");
    // A text used as a format string would take "% s" for a conversion, so this line shows that
    // the percent sign goes through as plain text.
    console_print("100% sure");
    tovl_log(nullptr);

    std::string text = test_support::read_file(log);
    EXPECT_NE(text.find("] " + long_text + "\n"), std::string::npos);
    EXPECT_NE(text.find("] ends in newline\n["), std::string::npos); // no empty line after it
    EXPECT_NE(text.find("] \033[31mred\033[0m text\033[0m\n"), std::string::npos);
    EXPECT_NE(text.find("] 100% sure\n"), std::string::npos);

    // Line numbers count back from the newest message: 1 is the last print, so 4 is the first of
    // the four.
    EXPECT_EQ(std::string(message_ring_line(4)), long_text.substr(0, 127));
    EXPECT_STREQ(message_ring_line(3), "ends in newline\n");
    EXPECT_STREQ(message_ring_line(2), "\033[31mred\033[0m text"); // no reset added in the ring
    EXPECT_STREQ(message_ring_line(1), "100% sure");
}

TEST(ConsolePrint, RingWrapsAfterAThousandLines)
{
    char text[32];
    for (int i = 0; i < 1001; i++) {
        snprintf(text, sizeof text, "message %d", i);
        console_print(text);
    }
    // The ring has 1000 slots. Print number 1001 lands in slot 0 over "message 0" and moves the
    // head to 1, which makes slot 1 the oldest line, 1000 back.
    EXPECT_EQ(message_ring.head, 1);
    EXPECT_STREQ(message_ring.lines[0], "message 1000");
    EXPECT_STREQ(message_ring.lines[1], "message 1");
    EXPECT_STREQ(message_ring_line(1), "message 1000");
    EXPECT_STREQ(message_ring_line(1000), "message 1");
    // A shorter message leaves nothing of the longer one it replaced.
    for (int i = 0; i < 999; i++)
        console_print("x");
    // The 999 short lines filled slots 1 to 999, so this one replaces "message 1000" in slot 0.
    console_print("y");
    EXPECT_STREQ(message_ring.lines[0], "y");
}

TEST(ConsolePrint, VisibleCountAndDeadline)
{
    message_lines = 5;
    game_clock = 10.0;
    for (int i = 0; i < 6; i++) {
        console_print("m");
        game_clock += 0.25;
    }
    EXPECT_EQ(message_ring.visible, 5);
    // The sixth message was printed at 10 + 5 * 0.25 = 11.25; the clock moved on once more after
    // it, but the deadline counts from the print.
    EXPECT_DOUBLE_EQ(message_ring.deadline, 11.25 + 2.0);

    // Lowering the setting never lowers the count here.
    message_lines = 2;
    console_print("m");
    EXPECT_EQ(message_ring.visible, 5);

    // Ageing: the oldest goes 2 s after the last message, each next 5 s later.
    double last = game_clock;
    game_clock = last + 1.9;
    frame_age_messages();
    EXPECT_EQ(message_ring.visible, 5);
    // This frame is past the deadline at last + 2. It takes one line away and sets the next
    // deadline from its own clock, last + 2.1 + 5 = last + 7.1, so the frame at last + 7.0 comes
    // too early.
    game_clock = last + 2.1;
    frame_age_messages();
    EXPECT_EQ(message_ring.visible, 4);
    EXPECT_DOUBLE_EQ(message_ring.deadline, last + 7.1);
    game_clock = last + 7.0;
    frame_age_messages();
    EXPECT_EQ(message_ring.visible, 4);
    // Four lines are left and each step is longer than the 5 s wait, so four frames empty the
    // screen; the other six show that the count stops at 0.
    for (int i = 0; i < 10; i++) {
        game_clock += 5.01;
        frame_age_messages();
    }
    EXPECT_EQ(message_ring.visible, 0);
}

TEST(InternString, EqualTextsOnePointer)
{
    char buffer[] = "rabbithill";
    const char* a = intern_string(buffer);
    // Changing the caller's buffer after interning must not reach the pool: the next lookup of the
    // old text still finds the first entry, and the changed text gets its own.
    buffer[0] = 'R';
    const char* b = intern_string("rabbithill");
    const char* c = intern_string(buffer);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_STREQ(a, "rabbithill");
    EXPECT_STREQ(c, "Rabbithill");
    // Many strings: the pool grows past its first 16 and keeps every one.
    std::vector<const char*> firsts;
    for (int i = 0; i < 100; i++)
        firsts.push_back(intern_string(std::to_string(i).c_str()));
    // Looking each text up again after the pool has grown proves that pointers handed out earlier
    // stay valid.
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(intern_string(std::to_string(i).c_str()), firsts[size_t(i)]);
}

// After the pool is forgotten interning starts over from an empty pool:
// texts come back whole and equal texts share a pointer again.
TEST(InternString, ForgottenPoolStartsOver)
{
    for (int i = 0; i < 40; i++)
        intern_string(("before-" + std::to_string(i)).c_str());
    intern_strings_forget();
    intern_strings_forget(); // an empty pool too
    std::vector<const char*> firsts;
    for (int i = 0; i < 40; i++)
        firsts.push_back(intern_string(("after-" + std::to_string(i)).c_str()));
    for (int i = 0; i < 40; i++) {
        EXPECT_STREQ(firsts[size_t(i)], ("after-" + std::to_string(i)).c_str());
        EXPECT_EQ(intern_string(("after-" + std::to_string(i)).c_str()), firsts[size_t(i)]);
    }
    EXPECT_STREQ(intern_string("before-3"), "before-3");
}

// An element of exactly Size bytes: with byte fields alone there is no padding, so Size can be
// given to the sort as the element size. Size must be at least 2, or the payload array would be
// empty.
template <int Size> struct record {
    uint8_t key;
    uint8_t rest[Size - 1];
};

// The result is never negative, so "less" and "equal" look the same to the caller; an order can be
// learnt only from a result above 0.
template <int Size> int compare_keys(const void* a, const void* b)
{
    // Only 0 or 1, as the sort must cope with.
    return static_cast<const record<Size>*>(a)->key > static_cast<const record<Size>*>(b)->key;
}

// Sorts random records and compares the keys with std::sort. Keys run from 0 to 16, so larger
// counts hold many duplicates. Each payload byte repeats its key, which exposes an element that
// was moved only in part; the order among equal keys is not checked, since such records are
// identical.
template <int Size> void check_sort_against_reference(int count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<record<Size>> items;
    items.resize(size_t(count));
    for (auto& r : items) {
        r.key = uint8_t(rng() % 17);
        for (auto& byte : r.rest)
            byte = r.key; // the payload travels with its key
    }
    std::vector<uint8_t> reference;
    for (const auto& r : items)
        reference.push_back(r.key);
    std::sort(reference.begin(), reference.end());

    heap_sort(items.data(), count, Size, compare_keys<Size>);
    for (int i = 0; i < count; i++) {
        ASSERT_EQ(items[size_t(i)].key, reference[size_t(i)]) << "size " << Size << " index " << i;
        for (auto byte : items[size_t(i)].rest)
            ASSERT_EQ(byte, items[size_t(i)].key);
    }
}

TEST(HeapSort, MatchesReferenceForSeveralElementSizes)
{
    for (int count : {2, 3, 7, 16, 100, 1000}) {
        check_sort_against_reference<2>(count, uint32_t(count));
        check_sort_against_reference<3>(count, uint32_t(count) + 1);
        check_sort_against_reference<8>(count, uint32_t(count) + 2);
        check_sort_against_reference<13>(count, uint32_t(count) + 3);
    }
}

// The difference gives the full negative, zero or positive result; the values here are small
// enough that it cannot overflow.
int compare_ints(const void* a, const void* b)
{
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

TEST(HeapSort, SmallCounts)
{
    // The pair is out of order on purpose: with a count of 1 or 0, a sort that touched the second
    // element would swap them and be noticed.
    int one[] = {5, 1};
    heap_sort(one, 1, sizeof(int), compare_ints);
    EXPECT_EQ(one[0], 5);
    EXPECT_EQ(one[1], 1);
    heap_sort(one, 0, sizeof(int), compare_ints);
    EXPECT_EQ(one[0], 5);
    heap_sort(one, 2, sizeof(int), compare_ints);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(one[1], 5);
}

TEST(GrowArray, StartsWithSixteenAndDoubles)
{
    grow_array a;
    grow_array_init(&a, sizeof(int));
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.count, 0);
    // The 17th append is the first that does not fit in 16 places; its value, 16, is then read
    // from index 16, the first place the growth added.
    for (int i = 0; i < 17; i++)
        ASSERT_EQ(grow_array_append(&a, &i), 1);
    EXPECT_EQ(a.capacity, 32);
    EXPECT_EQ(*grow_array_at<int>(&a, 16), 16);
    grow_array_free(&a);
    EXPECT_EQ(a.items, nullptr);
}

TEST(CheckedMalloc, OutOfMemoryShowsTheBoxAndExitsWithOne)
{
    // SDL's offscreen driver needs no display, so the message box does not depend on a screen.
    // EXPECT_EXIT runs its statement in a child process, so the exit with status 1 leaves this
    // test running.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EXPECT_EXIT(checked_malloc(SIZE_MAX / 2), ::testing::ExitedWithCode(1), "Error: Out of virtual memory");
    EXPECT_EXIT(checked_realloc(nullptr, SIZE_MAX / 2), ::testing::ExitedWithCode(1), "Out of virtual memory");
    void* block = checked_malloc(64);
    ASSERT_NE(block, nullptr);
    memset(block, 1, 64);
    free(block);
}

} // namespace
