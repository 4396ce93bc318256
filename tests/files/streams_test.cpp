/*
 * Tests streams on real files: which file an '@' name or path leads to, how gzip, scrambled and
 * archived data read back, and how seeks, line reads, backups and renames behave. Each test calls
 * make_dirs first, then puts files into the per-user folder (d.user), the data folder (d.qz) or a
 * .saf archive, and only then opens them, mostly through stream_open or read_all. Written files
 * are checked on disk after the stream is closed, since output may still be buffered until then.
 * Refusals are checked as a null stream or a zero result.
 */
#include "files_fixture.h"

#include <climits>
#include <cstring>
#include <filesystem>

using namespace files_test;
using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

namespace {

// --- where a '@' name is found ----------------------------------------------

TEST(StreamOpen, LooseGzInDirectoryBeatsArchiveMember)
{
    // The loose file has the later form (.gz) and the member the plain one, so the result shows
    // that place is decided before form.
    dirs d = make_dirs();
    write_file(d.qz + "x.gz", gzip_bytes("from the folder"));
    make_archive(d.qz + "zzzz.saf", {{"x", "from the archive"}});
    EXPECT_EQ(read_all("@x"), "from the folder");
}

// Even the doubly encoded form in the per-user folder is tried before the plain file in the next
// directory.
TEST(StreamOpen, PerUserFolderFirstWithEveryStoredForm)
{
    dirs d = make_dirs();
    write_file(d.user + "cfg.gz.scram", scram_bytes(gzip_bytes("user")));
    write_file(d.qz + "cfg", "shipped");
    EXPECT_EQ(read_all("@cfg"), "user");
}

TEST(StreamOpen, IndexTakesLowestSourceThenEarlierForm)
{
    dirs d = make_dirs();
    // "both.gz" is listed before "both", so the plain form cannot win merely by coming first in
    // the archive.
    make_archive(d.qz + "a.saf", {{"both.gz", gzip_bytes("both gz")}, {"both", "both plain"}, {"y.gz", gzip_bytes("y gz")}});
    make_archive(d.qz + "b.saf", {{"y", "y plain"}, {"z.scram", scram_bytes("z from b")}});
    make_archive(d.qz + "c.saf", {{"z", "z from c"}});
    // Same archive: the plain form wins over .gz.
    EXPECT_EQ(read_all("@both"), "both plain");
    // The earlier archive wins whatever the form.
    EXPECT_EQ(read_all("@y"), "y gz");
    // The scrambled member in b.saf beats the plain one in c.saf.
    EXPECT_EQ(read_all("@z"), "z from b");
}

TEST(StreamOpen, UpdateAndWriteModesNeverUseTheIndex)
{
    dirs d = make_dirs();
    make_archive(d.qz + "a.saf", {{"member", "m"}});
    // Both spellings of the update mode are tried, since the '+' may stand before or after the
    // 'b'.
    EXPECT_EQ(stream_open("@member", "r+b"), nullptr);
    EXPECT_EQ(stream_open("@member", "rb+"), nullptr); // no such file in any folder: r+ cannot create
    // Shows that the member can be found for reading, so the two nulls above come from the mode.
    stream* s = stream_open("@member", "rb");
    ASSERT_NE(s, nullptr);
    stream_close(s);
}

// Neither setups nor setups/bikes exists beforehand; opening for writing has to make both.
TEST(StreamOpen, AtWriteCreatesFoldersInPerUserFolder)
{
    dirs d = make_dirs();
    stream* s = stream_open("@setups/bikes/mx250", "wb");
    ASSERT_NE(s, nullptr);
    // The result is the number of bytes: "gear 3\n" is 7.
    EXPECT_EQ(stream_printf(s, "gear %d\n", 3), 7);
    // The result is 1 for one byte written, not the character as with the C library's putc.
    EXPECT_EQ(stream_putc(s, 'z'), 1);
    EXPECT_EQ(stream_write(s, "ab", 2), 2);
    EXPECT_GE(stream_puts(s, "cd"), 0);
    EXPECT_EQ(stream_flush(s), 0);
    stream_close(s);
    EXPECT_EQ(read_file(d.user + "setups/bikes/mx250"), "gear 3\nzabcd");
    EXPECT_FALSE(file_exists(d.qz + "setups"));
}

TEST(StreamOpen, AtWriteStaysInThePerUserFolder)
{
    dirs d = make_dirs();
    // A plain file where the per-user folder should be: nothing can be made
    // inside it, and the write fails rather than landing among the game's
    // own files in the next directory.
    std::filesystem::remove_all(d.root + "/xdg");
    write_file(d.root + "/xdg/Brakmoor", "not a folder");
    // Cleared first, so that the line checked below comes from this open.
    message_ring_clear();
    EXPECT_EQ(stream_open("@out.txt", "wb"), nullptr);
    EXPECT_FALSE(test_support::file_exists(d.qz + "out.txt"));
    // The message gives the name without its '@'.
    EXPECT_STREQ(message_ring_line(1), "Can't write 'out.txt'");
}

TEST(StreamOpen, OverlongDataPathIsRefusedNotCut)
{
    dirs d = make_dirs();
    std::string dir = d.qz;
    // A name whose path in the folder would run past 511 characters, where the
    // path cut at 511 names a real file.
    std::string rest;
    // Each step adds 10 characters, so directory and name together end between 600 and 609, and at
    // 603 to 612 after "end", well past the limit.
    while (dir.size() + rest.size() < 600)
        rest += "abcdefghi/";
    rest += "end";
    std::string cut = (dir + rest).substr(0, 511);
    // If the cut falls just behind a '/', the path would name a folder, so the slash is dropped
    // and the file takes the folder's name.
    if (cut.back() == '/')
        cut.pop_back();
    std::string cut_name = cut.substr(dir.size());
    write_file(cut, "wrong file");
    EXPECT_EQ(stream_open(("@" + rest).c_str(), "rb"), nullptr);
    EXPECT_EQ(stream_open(("@" + rest).c_str(), "wb"), nullptr);
    // The file at the cut path exists and opens under its own name, so the nulls above are true
    // refusals and not a missing file.
    EXPECT_EQ(read_all(("@" + cut_name).c_str()), "wrong file");
}

TEST(StreamOpen, PathsAndStoredSuffixes)
{
    dirs d = make_dirs();
    std::string gz = gzip_bytes("inflated");
    write_file(d.root + "/f.gz", gz);
    // A name given with its suffix is opened as stored.
    EXPECT_EQ(read_all((d.root + "/f.gz").c_str()), gz);
    // Without the suffix, the same file is found by adding .gz and is inflated.
    EXPECT_EQ(read_all((d.root + "/f").c_str()), "inflated");
    EXPECT_EQ(stream_open((d.root + "/missing").c_str(), "rb"), nullptr);
    // A folder never stands for a file: its .gz form is read.
    std::filesystem::create_directory(d.root + "/g");
    // On Linux the C library can open a folder for reading, so a successful open alone would not
    // show that "g" is a file.
    write_file(d.root + "/g.gz", gzip_bytes("not a folder"));
    EXPECT_EQ(read_all((d.root + "/g").c_str()), "not a folder");
    // Write modes never look for stored forms.
    EXPECT_EQ(stream_open((d.root + "/f").c_str(), "r+"), nullptr);
}

// The caller owns the record, so stream_close_in ends the stream but leaves the record usable for
// the next open. Its results differ from stream_close: 0 for a clean close and EOF for a record
// with nothing open.
TEST(StreamOpen, CallerRecordOpenAndCloseIn)
{
    dirs d = make_dirs();
    write_file(d.qz + "rec.gz", gzip_bytes("record"));
    stream record;
    ASSERT_EQ(stream_open_in(&record, "@rec", "rb"), 1);
    EXPECT_EQ(read_bytewise(&record), "record");
    EXPECT_EQ(stream_close_in(&record), 0);
    // The cleared file pointer marks the record as closed.
    EXPECT_EQ(record.file, nullptr);
    // A failed open, even of a stored form whose decoder refuses it, leaves a
    // record that closes as nothing.
    EXPECT_EQ(stream_open_in(&record, "@none", "rb"), 0);
    EXPECT_EQ(stream_close_in(&record), EOF);
    // The file is found here but its header is refused, a later point of failure than the missing
    // "@none".
    write_file(d.qz + "bad.gz", "not gzip");
    EXPECT_EQ(stream_open_in(&record, "@bad", "rb"), 0);
    EXPECT_EQ(stream_close_in(&record), EOF);
    // Only rec.gz exists, so opening a given path this way also finds the stored form.
    ASSERT_EQ(file_open_plain(&record, (d.qz + "rec").c_str(), "rb"), 1);
    EXPECT_EQ(read_blocks(&record, 3), "record");
    stream_close_in(&record);
}

// --- gzip -------------------------------------------------------------------

// A writer learns from stream_close whether the file's last buffered bytes
// reached it; a stream opened for reading closes cleanly.
TEST(StreamClose, ReportsWhetherTheFileClosedCleanly)
{
    dirs d = make_dirs();
    stream* s = stream_open("@saved/ok.txt", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_GT(stream_printf(s, "kept %d\n", 1), 0);
    // The result is 1 for success and 0 for failure, unlike fclose, where 0 is success.
    EXPECT_EQ(stream_close(s), 1);
    EXPECT_EQ(test_support::read_file(d.user + "saved/ok.txt"), "kept 1\n");

    write_file(d.qz + "in.gz", gzip_bytes("read"));
    s = stream_open("@in", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(read_bytewise(s), "read");
    EXPECT_EQ(stream_close(s), 1);

    // The bytes sit in the C library's buffer until the close, which cannot
    // write them to a full device.
    s = stream_open_live("/dev/full");
    ASSERT_NE(s, nullptr);
    // All 4 bytes count as written because they only reach the buffer; the loss shows up at the
    // close.
    EXPECT_EQ(stream_write(s, "lost", 4), 4);
    EXPECT_EQ(stream_close(s), 0);

    // Closing a null stream is allowed and reports failure.
    EXPECT_EQ(stream_close(nullptr), 0);
}

// Optional fields follow the fixed header in the order extra, name, comment, header crc. A reader
// that skips one wrongly would start inflating at the wrong byte. In the last row the tail is
// length 1 and "X", then "n" and "c" with their zeros, then two crc bytes. The strings get
// explicit lengths because they contain zeros, and "\x05\x00" is split from "abcde" because a hex
// escape would swallow the letters.
TEST(Gzip, HeaderFieldsAccepted)
{
    dirs d = make_dirs();
    struct {
        const char* what;
        int flags;
        std::string tail;
    } cases[] = {
        {"no fields", 0, ""},
        {"FTEXT ignored", 0x01, ""},
        {"name and comment", 0x08 | 0x10, std::string("file.txt\0a comment\0", 19)},
        {"extra field", 0x04, std::string("\x05\x00" "abcde", 7)},
        {"header crc", 0x02, "\x12\x34"},
        {"every field", 0x1f, std::string("\x01\x00" "Xn\0c\0", 7) + "\x01\x02"},
    };
    for (const auto& c : cases) {
        write_file(d.qz + "h.gz", gzip_bytes("payload", c.flags, c.tail));
        EXPECT_EQ(read_all((d.qz + "h").c_str()), "payload") << c.what;
    }
}

// Each case must fail at the open, before any read. For the extra field, the first 10 header bytes
// are kept and a length of 255 is added with only two bytes behind it. The cut crc case has 11
// bytes: the fixed 10 and one of the two crc bytes.
TEST(Gzip, BadHeadersRefused)
{
    dirs d = make_dirs();
    std::string good = gzip_bytes("payload");
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"reserved flag 0x20", gzip_bytes("payload", 0x20)},
        {"reserved flag 0x80", gzip_bytes("payload", 0x80)},
        {"method 7", std::string("\x1f\x8b\x07", 3) + good.substr(3)},
        {"wrong magic", "\x1f\x8c" + good.substr(2)},
        {"three bytes only", good.substr(0, 3)},
        {"empty", ""},
        {"extra length past the data", gzip_bytes("", 0x04).substr(0, 10) + std::string("\xff\x00" "ab", 4)},
        {"header crc cut", std::string("\x1f\x8b\x08\x02\0\0\0\0\0\x03\x01", 11)},
    };
    for (const auto& c : cases) {
        // The same file is overwritten for each case, and is opened without its suffix so that it
        // goes through the gzip reader.
        write_file(d.qz + "b.gz", c.bytes);
        EXPECT_EQ(stream_open((d.qz + "b").c_str(), "rb"), nullptr) << c.what;
    }
}

TEST(Gzip, OnlyFirstMemberIsRead)
{
    dirs d = make_dirs();
    write_file(d.qz + "two.gz", gzip_bytes("first member") + gzip_bytes("second member"));
    EXPECT_EQ(read_all((d.qz + "two").c_str()), "first member");
    // Reading one byte at a time must stop at the same place as reading in larger blocks.
    EXPECT_EQ(read_all((d.qz + "two").c_str(), 1), "first member");
}

TEST(Gzip, CorruptTrailerStillReads)
{
    dirs d = make_dirs();
    std::string gz = gzip_bytes("trailer is not checked");
    // The trailer is the last 8 bytes, a checksum and a length. Inverting each bit makes every one
    // of them wrong.
    for (size_t i = gz.size() - 8; i < gz.size(); i++)
        gz[i] = char(~gz[i]);
    write_file(d.qz + "t.gz", gz);
    EXPECT_EQ(read_all((d.qz + "t").c_str()), "trailer is not checked");
    // No trailer at all.
    write_file(d.qz + "u.gz", gz.substr(0, gz.size() - 8));
    EXPECT_EQ(read_all((d.qz + "u").c_str()), "trailer is not checked");
}

TEST(Gzip, DamagedOrCutDeflateDataEndsTheRead)
{
    dirs d = make_dirs();
    std::string data = noise(100000, 7);
    std::string gz = gzip_bytes(data);
    write_file(d.qz + "cut.gz", gz.substr(0, gz.size() / 2));
    std::string got = read_all((d.qz + "cut").c_str());
    // A read that breaks off must be shorter than the data, and what it did give must be a correct
    // beginning. How much arrives is left open.
    EXPECT_LT(got.size(), data.size());
    EXPECT_EQ(got, data.substr(0, got.size()));

    std::string broken = gz;
    // With no optional fields the header takes bytes 0 to 9, so byte 10 is the first of the
    // deflate data. Its low three bits, all set, mean a last block of the reserved type 3.
    broken[10] = char(0xff); // an invalid deflate block type
    write_file(d.qz + "bad.gz", broken);
    stream* s = stream_open((d.qz + "bad").c_str(), "rb");
    // The header is intact, so the open succeeds and the damage appears only when reading.
    ASSERT_NE(s, nullptr);
    char buffer[64];
    // A short count, zero or an error result would all do; only a full buffer is wrong.
    EXPECT_LT(stream_read(s, buffer, sizeof buffer), int(sizeof buffer));
    EXPECT_EQ(stream_getc(s), -1);
    stream_close(s);
}

TEST(Gzip, ArchiveMemberEndsAtDeflateEndAndPositionCountsInflated)
{
    dirs d = make_dirs();
    // The noise is followed by one long run, so the data includes a part that deflate shrinks to
    // very little.
    std::string data = noise(30000, 3) + std::string(20000, 'a');
    // The member holds the gzip data and some bytes after it.
    make_archive(d.qz + "a.saf", {{"m.gz", gzip_bytes(data) + "trailing junk"}, {"next", "NEXT"}});
    stream* s = stream_open("@m", "rb");
    ASSERT_NE(s, nullptr);
    // 777 does not divide 50000, so the last block is a partial one.
    EXPECT_EQ(read_blocks(s, 777), data);
    // The position is 50000, the inflated size, whatever the size of the member in the archive.
    EXPECT_EQ(s->position, data.size());
    stream_close(s);
}

TEST(Gzip, ArchiveMemberCompressedInputStopsAtMemberSize)
{
    dirs d = make_dirs();
    std::string data = noise(60000, 11);
    std::string gz = gzip_bytes(data);
    // 5000 bytes are far more than the 8-byte trailer, so deflate data is missing as well and the
    // full text cannot be recovered from the member alone.
    std::string cut = gz.substr(0, gz.size() - 5000);
    // The cut member is followed by the rest of the same gzip data as the next
    // member: the reader must not run on into it.
    make_archive(d.qz + "a.saf", {{"m.gz", cut}, {"n", gz.substr(cut.size())}});
    std::string got = read_all("@m");
    // Running on into "n" would complete the gzip data and give all 60000 bytes, which fails here.
    EXPECT_LT(got.size(), data.size());
    EXPECT_EQ(got, data.substr(0, got.size()));
}

// --- the same bytes from every stored form ------------------------------------

TEST(StreamRead, BytewiseEqualsBulkForEveryStoredForm)
{
    dirs d = make_dirs();
    // 70004 bytes in all: 40000 of noise, a run of 30000 and 4 at the end.
    std::string data = noise(40000, 1) + std::string(30000, 'q') + "end\n";
    std::string gz = gzip_bytes(data);
    write_file(d.qz + "plain", data);
    write_file(d.qz + "zipped.gz", gz);
    write_file(d.qz + "secret.scram", scram_bytes(data));
    write_file(d.qz + "both.gz.scram", scram_bytes(gz));
    // Members before and after the tested ones mean that neither their start nor their end is that
    // of the archive file, so offsets and sizes both have to be kept.
    make_archive(d.qz + "pack.saf", {{"before", "xyz"},
                                     {"m_plain", data},
                                     {"m_zipped.gz", gz},
                                     {"m_secret.scram", scram_bytes(data)},
                                     {"m_both.gz.scram", scram_bytes(gz)},
                                     {"after", "abc"}});
    for (const char* name : {"@plain", "@zipped", "@secret", "@both", "@m_plain", "@m_zipped", "@m_secret", "@m_both"}) {
        stream* s = stream_open(name, "rb");
        ASSERT_NE(s, nullptr) << name;
        std::string bytewise = read_bytewise(s);
        stream_close(s);
        EXPECT_EQ(bytewise.size(), data.size()) << name;
        // Compared inside EXPECT_TRUE so that a failure does not print 70000 bytes.
        EXPECT_TRUE(bytewise == data) << name;
        // From single bytes up to a block larger than the whole data, which has to come back as a
        // short read.
        for (int block : {1, 16, 1000, 100000})
            EXPECT_TRUE(read_all(name, block) == data) << name << " in blocks of " << block;

        // Peeks and reads mixed give the same bytes too.
        s = stream_open(name, "rb");
        std::string mixed;
        char buffer[333];
        for (int round = 0;; round++) {
            // Every third round peeks first. The peeked byte must then be the first one of the
            // read that follows, neither lost nor doubled.
            if (round % 3 == 0 && stream_peekc(s) < 0)
                break;
            // Sizes go from 1 to 333 and start again, so they never exceed the buffer. The end can
            // be met here as well as at the peek, so both leave the loop.
            int got = stream_read(s, buffer, 1 + round % 333);
            if (got <= 0)
                break;
            mixed.append(buffer, size_t(got));
        }
        stream_close(s);
        EXPECT_TRUE(mixed == data) << name << " mixed";
    }
}

// A peeked byte counts towards the requested number. After the second peek, a read of 3 gives the
// held 'b' and two bytes from the file, "bcd". That leaves "ef", so asking for 8 returns 2, and
// after that 0.
TEST(StreamRead, AtMostNIncludingPushback)
{
    dirs d = make_dirs();
    write_file(d.qz + "f", "abcdef");
    stream* s = stream_open("@f", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_peekc(s), 'a');
    char buffer[8] = {};
    EXPECT_EQ(stream_read(s, buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(stream_peekc(s), 'b');
    EXPECT_EQ(stream_read(s, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "bcd");
    EXPECT_EQ(stream_read(s, buffer, 0), 0);
    EXPECT_EQ(stream_read(s, buffer, 8), 2);
    EXPECT_EQ(stream_read(s, buffer, 8), 0);
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_EQ(stream_peekc(s), -1);
    stream_close(s);
}

TEST(StreamRead, ArchiveMemberNeverPastItsSize)
{
    dirs d = make_dirs();
    make_archive(d.qz + "a.saf", {{"one", "0123456789"}, {"two", "ABCDEFGHIJ"}});
    stream* s = stream_open("@one", "rb");
    ASSERT_NE(s, nullptr);
    char buffer[64];
    // The buffer has room for both members, and the bytes of "two" are there in the archive, so it
    // is the member's size that stops the read.
    EXPECT_EQ(stream_read(s, buffer, 64), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(stream_getc(s), -1);
    stream_close(s);
    s = stream_open("@one", "rb");
    // Single-byte reads keep to the same limit as block reads.
    EXPECT_EQ(read_bytewise(s), "0123456789");
    stream_close(s);
}

TEST(StreamRead, MemberShortOfItsStatedSizeEndsAtFileEnd)
{
    dirs d = make_dirs();
    // Written by hand because the stated size is false: 100 bytes are announced for "m" and 9
    // follow. The read must end with the file and not wait for or make up the rest.
    write_file(d.qz + "short.saf", "100 m\n-\nonly this");
    EXPECT_EQ(read_all("@m"), "only this");
}

// Offsets count from the start of the member, not of the archive. "member" has 6 bytes, and an
// offset of 6, just past the last one, is already refused.
TEST(StreamSeek, WithinMemberAndRefusals)
{
    dirs d = make_dirs();
    make_archive(d.qz + "a.saf", {{"lead", "LEAD"}, {"m", "member"}, {"z.gz", gzip_bytes("zz")}});
    stream* s = stream_open("@m", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_getc(s), 'm');
    EXPECT_EQ(stream_peekc(s), 'e');
    EXPECT_EQ(stream_seek(s, 6), 0);
    EXPECT_EQ(stream_peekc(s), 'e'); // a refused seek changes nothing
    // An accepted seek has to drop the peeked 'e', or the read below would give "eber".
    EXPECT_EQ(stream_seek(s, 3), 1);
    EXPECT_EQ(read_bytewise(s), "ber");
    // Seeking back also works after the end was reached.
    EXPECT_EQ(stream_seek(s, 0), 1);
    EXPECT_EQ(s->position, 0u);
    EXPECT_EQ(read_bytewise(s), "member");
    stream_close(s);

    s = stream_open("@z", "rb");
    ASSERT_NE(s, nullptr);
    // Going back to the start would mean restarting the decoder, so even offset 0 is refused for
    // gzip data, and below for scrambled data.
    EXPECT_EQ(stream_seek(s, 0), 0);
    stream_close(s);
    write_file(d.qz + "e.scram", scram_bytes("enciphered"));
    s = stream_open("@e", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_seek(s, 0), 0);
    stream_close(s);
}

TEST(StreamGets, LinesAndBufferSizes)
{
    dirs d = make_dirs();
    write_file(d.qz + "lines", "abcdef\nxy\nlast");
    stream* s = stream_open("@lines", "rb");
    ASSERT_NE(s, nullptr);
    char buffer[16];
    // The size includes the terminating zero, so 4 leaves room for three characters; the rest of
    // the line stays for the next call.
    EXPECT_EQ(stream_gets(s, buffer, 4), buffer);
    EXPECT_STREQ(buffer, "abc");
    // The newline is kept in the buffer.
    EXPECT_STREQ(stream_gets(s, buffer, 16), "def\n");
    // With room for the zero only, the result is an empty string and no input is consumed: the
    // next call still gets all of "xy\n".
    EXPECT_STREQ(stream_gets(s, buffer, 1), "");
    EXPECT_STREQ(stream_gets(s, buffer, 16), "xy\n");
    // The last line has no newline and is returned as it is; null comes only when nothing is left.
    EXPECT_STREQ(stream_gets(s, buffer, 16), "last");
    EXPECT_EQ(stream_gets(s, buffer, 16), nullptr);
    stream_close(s);
}

TEST(StreamOpen, DamagedEncipheredFileIsNotFound)
{
    dirs d = make_dirs();
    std::string bytes = scram_bytes("secret");
    // One flipped bit is enough for the open itself to fail, so no damaged text reaches a reader.
    bytes[5] = char(bytes[5] ^ 0x40);
    write_file(d.qz + "s.scram", bytes);
    EXPECT_EQ(stream_open("@s", "rb"), nullptr);
}

// --- backups and renames ------------------------------------------------------

TEST(Backup, TildeModeKeepsNumberedCopies)
{
    dirs d = make_dirs();
    std::string path = d.user + "config";
    std::string big = noise(200000, 5); // more than one copy block
    write_file(path, big);
    // The '~' before the mode asks for a copy of the old file, which has to be made before "w"
    // empties it.
    stream* s = stream_open("@config", "~wb");
    ASSERT_NE(s, nullptr);
    stream_puts(s, "second");
    stream_close(s);
    EXPECT_TRUE(read_file(path + ".~1~") == big);
    EXPECT_EQ(read_file(path), "second");

    // The second save takes the next free number, 2, and leaves copy 1 as it was, so a higher
    // number means a newer copy.
    s = stream_open("@config", "~wb");
    ASSERT_NE(s, nullptr);
    stream_puts(s, "third");
    stream_close(s);
    EXPECT_EQ(read_file(path + ".~2~"), "second");
    EXPECT_TRUE(read_file(path + ".~1~") == big);
    EXPECT_EQ(read_file(path), "third");

    // No old file: no copy.
    s = stream_open("@fresh", "~wb");
    ASSERT_NE(s, nullptr);
    stream_close(s);
    EXPECT_TRUE(file_exists(d.user + "fresh"));
    EXPECT_FALSE(file_exists(d.user + "fresh.~1~"));
}

TEST(Backup, TildeModeFailsWhenNoCopyCanBeMade)
{
    dirs d = make_dirs();
    std::string path = d.root + "/f";
    write_file(path, "old");
    // The first free backup name is taken by a folder, so the copy cannot be
    // created: the open fails and the old file is untouched.
    write_file(path + ".~1~", "one");
    std::filesystem::create_directory(path + ".~2~");
    EXPECT_EQ(stream_open(path.c_str(), "~wb"), nullptr);
    // The old content is still there, so the failure came before the file was opened for writing
    // and emptied.
    EXPECT_EQ(read_file(path), "old");
    // The filler makes up for the length of the root: with a root of 20 characters it is 980
    // letters, and 20 + 1 + 980 = 1001.
    std::string long_path = d.root + "/" + std::string(1001 - d.root.size() - 1, 'l');
    ASSERT_EQ(long_path.size(), 1001u);
    EXPECT_EQ(stream_open(long_path.c_str(), "~wb"), nullptr);
}

TEST(UserFileRename, ReplacesTargetAndKeepsItWhenSourceIsMissing)
{
    dirs d = make_dirs();
    write_file(d.user + "demos/default.qzdemo", "newest");
    write_file(d.user + "demos/default00.qzdemo", "older");
    // The target exists already and is replaced without a separate removal.
    EXPECT_EQ(user_file_rename("@demos/default.qzdemo", "@demos/default00.qzdemo"), 1);
    EXPECT_EQ(read_file(d.user + "demos/default00.qzdemo"), "newest");
    EXPECT_FALSE(file_exists(d.user + "demos/default.qzdemo"));
    // The first rename moved the source away, so this one fails, and it must do so without
    // touching the target.
    EXPECT_EQ(user_file_rename("@demos/default.qzdemo", "@demos/default00.qzdemo"), 0);
    EXPECT_EQ(read_file(d.user + "demos/default00.qzdemo"), "newest");
    // Plain paths are used as given.
    std::string a = d.root + "/plain_a", b = d.root + "/plain_b";
    write_file(a, "A");
    EXPECT_EQ(user_file_rename(a.c_str(), b.c_str()), 1);
    EXPECT_EQ(read_file(b), "A");
    EXPECT_EQ(user_file_rename(("@" + std::string(600, 'x')).c_str(), "@y"), 0);
}

TEST(UserFileRename, NoPerUserFolderFailsAtNames)
{
    dirs d = make_dirs();
    // Has to follow make_dirs and precede the lookup below, which then finds neither variable to
    // build a per-user folder from.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    // Directory 0 is then QZ_HOME; '@' names map to it.
    ASSERT_EQ(std::string(data_dir(0)), d.qz);
    write_file(d.qz + "a", "a");
    // Both names resolve to the data folder, so the rename succeeds there.
    EXPECT_EQ(user_file_rename("@a", "@b"), 1);
    EXPECT_EQ(read_file(d.qz + "b"), "a");
}

} // namespace
