/*
 * Runs formatted scans over small files and compares the return value, the bytes stored and the
 * input left unread. A table row goes through run_case, which writes the text to a file, scans it
 * into four pattern-filled slots, has check_slot decode the expectation for each slot, and then
 * drains the stream. The fill must come before the scan and the drain before the close, or stray
 * stores and lost input would not show. The later tests cover a byte peeked before the scan, the
 * stored forms, and comment skipping followed by an integer read.
 */
#include "files_fixture.h"

#include <climits>
#include <cmath>
#include <cstring>

using namespace files_test;
using test_support::write_file;

namespace {

// One scan: input text, format, the result, what each output slot must hold
// afterwards and the input left unread.
//   "i:N" int (the 4 bytes after it untouched), "h:N" short (the 2 bytes after
//   it untouched), "f:X" float, "d:X" double, "L:X" long double, "s:T" text
//   with its zero, "c:T" exactly those bytes and no zero after them,
//   "-" slot untouched, "?" not checked.
struct scan_case {
    std::string input;
    // At most four conversions may store something, since run_case passes four pointers.
    const char* format;
    // A literal that does not match gives -1 even after values were stored: "1;2" with "%d,%d"
    // stores 1 and still expects -1. A failed conversion gives the count so far.
    int result;
    // Entry i belongs to the i-th pointer, so a suppressed conversion such as %*d has no entry.
    // Slots beyond the list are not checked.
    std::vector<std::string> slots;
    std::string rest;
};

// Not zero, so a terminating zero stored by mistake differs from the fill.
constexpr unsigned char untouched = 0x55;

// The range is half open: from is tested, to is not.
bool slot_untouched(const unsigned char* slot, size_t from, size_t to)
{
    for (size_t i = from; i < to; i++)
        if (slot[i] != untouched)
            return false;
    return true;
}

// Splits "i:12" into kind 'i' and text "12". A bare "-" or "?" has no text, and an empty
// expectation ends in the default case as a failure.
void check_slot(const std::string& expected, const unsigned char* slot, const std::string& where)
{
    char kind = expected[0];
    std::string text = expected.size() > 2 ? expected.substr(2) : "";
    switch (kind) {
    case '-':
        EXPECT_TRUE(slot_untouched(slot, 0, 64)) << where;
        break;
    case '?':
        break;
    case 'i': {
        int value;
        memcpy(&value, slot, sizeof value);
        EXPECT_EQ(value, int(strtoll(text.c_str(), nullptr, 10))) << where;
        // For "4294967297" with %lld, a 64-bit store would also write the upper half, and these
        // four bytes would lose their fill.
        EXPECT_TRUE(slot_untouched(slot, 4, 8)) << where << ": more than 32 bits stored";
        break;
    }
    case 'h': {
        short value;
        memcpy(&value, slot, sizeof value);
        // Narrowed to 16 bits like the stored value: 70000 is listed as 4464, which is 70000 -
        // 65536.
        EXPECT_EQ(value, short(strtol(text.c_str(), nullptr, 10))) << where;
        EXPECT_TRUE(slot_untouched(slot, 2, 4)) << where << ": more than 16 bits stored";
        break;
    }
    case 'f': {
        float value;
        memcpy(&value, slot, sizeof value);
        EXPECT_FLOAT_EQ(value, strtof(text.c_str(), nullptr)) << where;
        EXPECT_TRUE(slot_untouched(slot, 4, 8)) << where;
        break;
    }
    case 'd': {
        double value;
        memcpy(&value, slot, sizeof value);
        EXPECT_DOUBLE_EQ(value, strtod(text.c_str(), nullptr)) << where;
        break;
    }
    case 'L': {
        long double value;
        memcpy(&value, slot, sizeof value);
        long double want = strtold(text.c_str(), nullptr);
        // The tolerance is relative because the expected values run from 1e-400 to 1e4000, both
        // outside the range of a double.
        EXPECT_LE(fabsl(value - want), fabsl(want) * 1e-17L) << where << ": " << double(value);
        break;
    }
    case 's':
        // This also tests the terminator: without it the string would run on into the fill bytes
        // and differ.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot)), text) << where;
        break;
    case 'c':
        // The length comes from the expectation, as %c stores no terminator to stop at.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot), text.size()), text) << where;
        EXPECT_EQ(slot[text.size()], untouched) << where << ": a terminating zero was stored";
        break;
    default:
        FAIL() << "bad slot kind in " << where;
    }
}

// Makes newlines and tabs visible so that a failure message stays on one line.
std::string printable(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
    return out;
}

// A failed ASSERT here returns from this function only, so the remaining rows of the table still
// run.
void run_case(const scan_case& c, const std::string& folder, int n)
{
    std::string path = folder + "/in" + std::to_string(n);
    write_file(path, c.input);
    stream* s = stream_open(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    // 16-byte alignment suits a long double, and as 64 is a multiple of 16 each of the four slots
    // has it. A text and its zero must fit in 64 bytes.
    alignas(16) unsigned char slots[4][64];
    memset(slots, untouched, sizeof slots);
    // All four pointers are passed whatever the format; surplus variadic arguments are ignored.
    int result = stream_scanf(s, c.format, slots[0], slots[1], slots[2], slots[3]);
    std::string where = "\"" + printable(c.format) + "\" on \"" + printable(c.input) + "\"";
    EXPECT_EQ(result, c.result) << where;
    for (size_t i = 0; i < c.slots.size(); i++)
        check_slot(c.slots[i], slots[i], where + " slot " + std::to_string(i));
    // Draining the stream also proves that the byte which ended a conversion was given back: "12x"
    // with "%d%n" must still yield "x".
    EXPECT_EQ(printable(read_bytewise(s)), printable(c.rest)) << where << ": input left";
    stream_close(s);
}

TEST(StreamScanf, ConversionsAndReturnRules)
{
    dirs d = make_dirs();
    // A width counts sign and prefix too: "0x1f" with "%2i" spends both characters on "0x" and
    // converts nothing, while "%3i" reads 1 and leaves "f". %x takes no prefix, so the same text
    // gives 0 and leaves "x1f". An exponent without digits is consumed but ignored: "1e-x" gives 1
    // and leaves "x". %u is not a conversion here and ends the scan with the count so far. %n
    // stores without being counted in the result.
    const scan_case cases[] = {
        // Return rules: end of input before the first conversion, matching
        // failures, literals.
        {"12 x", "%d %d", 1, {"i:12", "-"}, "x"},
        {"", "%d %d", -1, {"-", "-"}, ""},
        {"12", "%d %d", 1, {"i:12", "-"}, ""},
        {"[1 2.5 -3]", "[ %f %f %f ]", 3, {"f:1", "f:2.5", "f:-3"}, ""},
        {"[1 2 3)", "[ %f %f %f ]", -1, {"f:1", "f:2", "f:3"}, ")"},
        {"1;2", "%d,%d", -1, {"i:1", "-"}, ";2"},
        {"1", "%d,", -1, {"i:1"}, ""},
        {"x 5", "x %d", 1, {"i:5"}, ""},
        {"y 5", "x %d", -1, {"-"}, "y 5"},
        {"5 \n ", "%d ", 1, {"i:5"}, ""},
        {"z", "%5d", 0, {"-"}, "z"},
        {"1 2", "%d %u", 1, {"i:1", "-"}, "2"},
        {"5", "%u", 0, {"-"}, "5"},
        {"5", "%d%", 1, {"i:5"}, ""},
        {"%5", "%%%d", 1, {"i:5"}, ""},
        {"x", "%%", -1, {}, "x"},
        {"", "%%", -1, {}, ""},
        // Integers.
        {"  \n\t 7", "%d", 1, {"i:7"}, ""},
        {"+42", "%d", 1, {"i:42"}, ""},
        {"-", "%d", 0, {"-"}, ""},
        {"0x1f", "%x", 1, {"i:0"}, "x1f"},
        {"fF", "%X", 1, {"i:255"}, ""},
        {"-ff", "%x", 1, {"i:-255"}, ""},
        {"0x1f", "%i", 1, {"i:31"}, ""},
        {"017", "%i", 1, {"i:15"}, ""},
        {"-0X10", "%i", 1, {"i:-16"}, ""},
        {"09", "%i", 1, {"i:0"}, "9"},
        {"0x", "%i", 0, {"-"}, ""},
        {"0xg", "%i", 0, {"-"}, "g"},
        {"123", "%i", 1, {"i:123"}, ""},
        {"777", "%o", 1, {"i:511"}, ""},
        {"8", "%o", 0, {"-"}, "8"},
        {"1234", "%2d", 1, {"i:12"}, "34"},
        {"-123", "%3d", 1, {"i:-12"}, "3"},
        {"0x1f", "%2i", 0, {"-"}, "1f"},
        {"0x1f", "%3i", 1, {"i:1"}, "f"},
        {"4294967295", "%d", 1, {"i:-1"}, ""},
        {"4294967297", "%d", 1, {"i:1"}, ""},
        {"-2147483648", "%d", 1, {"i:-2147483648"}, ""},
        {"4294967297", "%lld", 1, {"i:1"}, ""},
        {"4294967297", "%ld", 1, {"i:1"}, ""},
        {"70000", "%hd", 1, {"h:4464"}, ""},
        {"-1", "%hi", 1, {"h:-1"}, ""},
        {"1 2", "%*d %d", 1, {"i:2"}, ""},
        // Floating point.
        {"-.5e1", "%f", 1, {"f:-5"}, ""},
        {"-.5e1", "%lf", 1, {"d:-5"}, ""},
        {"1e", "%lf", 1, {"d:1"}, ""},
        {"1ex", "%lf", 1, {"d:1"}, "x"},
        {"1e-x", "%lf", 1, {"d:1"}, "x"},
        {"abc", "%f", 0, {"-"}, "abc"},
        {".", "%lf", 1, {"d:0"}, ""},
        {"1.2.3", "%lf", 1, {"d:1.2"}, ".3"},
        {"1.5e-3 ", "%lf", 1, {"d:0.0015"}, " "},
        {"2.5E+2", "%lf", 1, {"d:250"}, ""},
        {"123456789.125", "%lf", 1, {"d:123456789.125"}, ""},
        {"1e308", "%lf", 1, {"d:1e308"}, ""},
        {"1e4000", "%Lf", 1, {"L:1e4000"}, ""},
        {"1e-400", "%qf", 1, {"L:1e-400"}, ""},
        {"3.25", "%llf", 1, {"L:3.25"}, ""},
        {"0e99999", "%lf", 1, {"d:0"}, ""},
        {"1e99999", "%lf", 1, {"d:inf"}, ""},
        {"12345", "%3lf", 1, {"d:123"}, "45"},
        {"-1.5", "%3lf", 1, {"d:-1"}, "5"},
        {"1e5", "%2lf", 1, {"d:1"}, "5"},
        {"+", "%lf", 0, {"-"}, ""},
        {"e5", "%lf", 0, {"-"}, ""},
        {"", "%f", -1, {"-"}, ""},
        // Texts, bytes, scan sets.
        {"abcdef", "%3s", 1, {"s:abc"}, "def"},
        {"  hello world", "%s", 1, {"s:hello"}, " world"},
        {"   ", "%s", -1, {"-"}, ""},
        {"abc 12", "%5s%d", 2, {"s:abc", "i:12"}, ""},
        {"a b\ncd", "%5c", 1, {"c:a b\nc"}, "d"},
        {" x", "%c", 1, {"c: "}, "x"},
        {"ab", "%3c", -1, {"?"}, ""},
        {"ab", "%c%n%c", 2, {"c:a", "i:1", "c:b"}, ""},
        {"line one\nnext", "%[^\n]", 1, {"s:line one"}, "\nnext"},
        {"]x]xa", "%[]x]", 1, {"s:]x]x"}, "a"},
        {"^]a", "%[^]]", 1, {"s:^"}, "]a"},
        {"abcd", "%[a-c]", 1, {"s:abc"}, "d"},
        {"a-b", "%[a-]", 1, {"s:a-"}, "b"},
        {"abc", "%2[a-z]", 1, {"s:ab"}, "c"},
        {"1", "%[a-z]", 0, {"-"}, "1"},
        {"", "%[a-z]", -1, {"-"}, ""},
        {"  x", "%[ x]", 1, {"s:  x"}, ""},
        {"abc1", "%*[a-z]%n", 0, {"i:3"}, "1"},
        // Counts of consumed bytes.
        {"12x", "%d%n", 1, {"i:12", "i:2"}, "x"},
        {"7 8", "%d%*c%hn", 1, {"i:7", "h:2"}, "8"},
        {"ab", "%*n%c", 1, {"c:a"}, "b"},
    };
    // Numbers the input files, so each row has its own.
    int n = 0;
    for (const scan_case& c : cases)
        run_case(c, d.root, n++);
}

TEST(StreamScanf, CountStartsAfterBytePeekedBeforeTheCall)
{
    dirs d = make_dirs();
    write_file(d.root + "/in", "abc");
    stream* s = stream_open((d.root + "/in").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_getc(s), 'a');
    EXPECT_EQ(stream_peekc(s), 'b'); // consumed from the file, not by a scan
    int n = -1;
    char c;
    // The peeked 'b' is the first byte of the scan, so %n gives 1, although the file itself was
    // not read again. The result is 1 because only %c counts.
    EXPECT_EQ(stream_scanf(s, "%c%n", &c, &n), 1);
    EXPECT_EQ(c, 'b');
    EXPECT_EQ(n, 1);
    stream_close(s);
}

TEST(StreamScanf, ScansEveryStoredFormAlike)
{
    dirs d = make_dirs();
    std::string text = "# lighting\n  # sun\n ambient 0.25 0.5 0.75\ncount 12\n";
    write_file(d.qz + "plain", text);
    write_file(d.qz + "zipped.gz", gzip_bytes(text));
    write_file(d.qz + "secret.scram", scram_bytes(text));
    // Suffixes follow the order of encoding: gzip first, scrambled last, so reading undoes them
    // from the right.
    make_archive(d.qz + "a.saf", {{"member.gz.scram", scram_bytes(gzip_bytes(text))}});
    for (const char* name : {"@plain", "@zipped", "@secret", "@member"}) {
        stream* s = stream_open(name, "rb");
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(stream_skip_comments(s), 0);
        // Room for the 15 characters that %15s allows and the zero.
        char word[16];
        double rgb[3];
        EXPECT_EQ(stream_scanf(s, "%15s %lf %lf %lf", word, &rgb[0], &rgb[1], &rgb[2]), 4) << name;
        EXPECT_STREQ(word, "ambient");
        // 0.75 has an exact binary form, so plain equality is enough.
        EXPECT_EQ(rgb[2], 0.75);
        // The leading space takes the newline left after 0.75. A format that matches but has no
        // conversion gives 0, not -1.
        EXPECT_EQ(stream_scanf(s, " count"), 0) << name;
        EXPECT_EQ(stream_read_int(s), 12) << name;
        // INT_MIN stands for no number read, here because the input is used up.
        EXPECT_EQ(stream_read_int(s), INT_MIN) << name;
        stream_close(s);
    }
}

// In "#\n# next\n5" the skipping stops after the first line, so the integer read meets '#' and
// gives INT_MIN. In "# a\n#\n7" it stops at the same kind of line, but the 7 comes next and is
// read.
TEST(StreamSkipComments, StopsAtDataAndAfterEmptyComment)
{
    dirs d = make_dirs();
    struct {
        std::string input;
        int value; // stream_read_int after skipping
    } cases[] = {
        {"  # one\n#two\n   # three\n 42", 42},
        {"42 # not a comment", 42},
        {"", INT_MIN},
        {"# only a comment", INT_MIN},
        {"#\n# next\n5", INT_MIN}, // the empty comment ends the skipping
        {"# a\n#\n7", 7},
        {"abc", INT_MIN},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string path = d.root + "/c" + std::to_string(n++);
        write_file(path, c.input);
        stream* s = stream_open(path.c_str(), "rb");
        ASSERT_NE(s, nullptr);
        // The result is 0 with or without a comment, and for empty input too.
        EXPECT_EQ(stream_skip_comments(s), 0);
        EXPECT_EQ(stream_read_int(s), c.value) << printable(c.input);
        stream_close(s);
    }
}

} // namespace
