#include "files_fixture.h"

using namespace files_test;
using test_support::write_file;

namespace {

// What a stream says is left must never be less than what it then hands out
// (a reader would refuse a good file), and must be exact where the stored
// form allows, at the start, after a few bytes and after a byte taken ahead.
TEST(StreamBytesLeft, ExactForPlainFormsUnknownForGzip)
{
    dirs d = make_dirs();
    const std::string data = noise(5000, 7);
    write_file(d.qz + "loose", data);
    write_file(d.qz + "packed.gz", gzip_bytes(data));
    write_file(d.qz + "hidden.scram", scram_bytes(data));
    make_archive(d.qz + "zzzz.saf", {{"first", "before the member"}, {"member", data}, {"zipped.gz", gzip_bytes(data)}});

    struct size_case {
        const char* name;
        bool exact;   // plain bytes: the count is exact
        bool unknown; // gzip: -1
    };
    const size_case cases[] = {
        {"@loose", true, false},
        {"@member", true, false},
        {"@hidden", false, false},
        {"@packed", false, true},
        {"@zipped", false, true},
    };
    for (const auto& c : cases) {
        stream* s = stream_open(c.name, "rb");
        ASSERT_NE(s, nullptr) << c.name;
        const int64_t total = int64_t(data.size());
        auto check = [&](int64_t still, const char* when) {
            int64_t left = stream_bytes_left(s);
            if (c.unknown)
                EXPECT_EQ(left, -1) << c.name << " " << when;
            else if (c.exact)
                EXPECT_EQ(left, still) << c.name << " " << when;
            else
                EXPECT_GE(left, still) << c.name << " " << when;
        };
        check(total, "at the start");
        char buffer[100];
        ASSERT_EQ(stream_read(s, buffer, 100), 100) << c.name;
        check(total - 100, "after 100 bytes");
        stream_peekc(s);
        check(total - 100, "after a peek");
        EXPECT_EQ(read_blocks(s, 777).size(), data.size() - 100) << c.name;
        check(0, "at the end");
        stream_close(s);
    }
}

} // namespace
