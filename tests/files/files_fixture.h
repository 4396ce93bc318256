// Fixtures for the file-layer tests: data directories in a temporary folder,
// gzip bytes made with zlib, archives and enciphered files made with the data
// tools of the build folder.
#pragma once

#include "files/files.h"
#include "files/stream_local.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <zlib.h>

namespace files_test {

struct dirs {
    std::string root;
    std::string user; // data directory 0
    std::string qz;   // data directory 1 (QZ_HOME)
    std::string home;
};

// Points XDG_DATA_HOME, HOME and QZ_HOME at fresh folders; must run before the
// first data-directory use of the test's process.
inline dirs make_dirs(bool with_qz = true)
{
    dirs d;
    d.root = test_support::temp_dir();
    d.home = d.root + "/home";
    d.user = d.root + "/xdg/Brakmoor/";
    d.qz = d.root + "/qz/";
    test_support::write_file(d.root + "/xdg/.keep", "");
    test_support::write_file(d.home + "/.keep", "");
    test_support::write_file(d.qz + ".keep", "");
    setenv("XDG_DATA_HOME", (d.root + "/xdg").c_str(), 1);
    setenv("HOME", d.home.c_str(), 1);
    if (with_qz)
        setenv("QZ_HOME", (d.root + "/qz").c_str(), 1);
    else
        unsetenv("QZ_HOME");
    setenv("TOVL_LOGFILE", (d.root + "/log.txt").c_str(), 1);
    unsetenv("BRAKMOOR_DATA_KEY");
    return d;
}

// Raw deflate of the bytes.
inline std::string deflate_raw(const std::string& data)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[size_t(i)] = char(v >> (8 * i));
    return s;
}

// A whole gzip file; `header_tail` goes after the 10 fixed header bytes (the
// optional fields the flags announce).
inline std::string gzip_bytes(const std::string& data, int flags = 0, const std::string& header_tail = "")
{
    std::string out = {char(0x1f), char(0x8b), 8, char(flags), 0, 0, 0, 0, 0, 3};
    out += header_tail;
    out += deflate_raw(data);
    out += le32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))));
    out += le32(uint32_t(data.size()));
    return out;
}

// Runs a program of the build folder; its exit status.
inline int run_tool(const std::string& arguments)
{
    std::string line = std::string(BRAKMOOR_BUILD_DIR) + "/" + arguments;
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string shell_quoted(const std::string& s)
{
    return "'" + s + "'";
}

// The bytes enciphered with mkscram.
inline std::string scram_bytes(const std::string& data)
{
    std::string folder = test_support::temp_dir();
    test_support::write_file(folder + "/in", data);
    EXPECT_EQ(run_tool("mkscram " + shell_quoted(folder + "/in") + " " + shell_quoted(folder + "/out")), 0);
    return test_support::read_file(folder + "/out");
}

// Packs members (name, bytes) into an archive at path with mksaf.
inline void make_archive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string folder = test_support::temp_dir();
    std::string command = "mksaf " + shell_quoted(path) + " " + shell_quoted(folder);
    for (const auto& [name, bytes] : members) {
        test_support::write_file(folder + "/" + name, bytes);
        command += " " + shell_quoted(name);
    }
    test_support::write_file(path, ""); // makes the folders along the path
    ASSERT_EQ(run_tool(command), 0);
}

// Everything a stream still gives, read one byte at a time.
inline std::string read_bytewise(stream* s)
{
    std::string out;
    for (int c; (c = stream_getc(s)) >= 0;)
        out += char(c);
    return out;
}

// Everything a stream still gives, read in blocks of the given size.
inline std::string read_blocks(stream* s, int block)
{
    std::string out;
    std::vector<char> buffer(static_cast<size_t>(block));
    for (int got; (got = stream_read(s, buffer.data(), block)) > 0;)
        out.append(buffer.data(), size_t(got));
    return out;
}

inline std::string read_all(const char* name, int block = 4096)
{
    stream* s = stream_open(name, "rb");
    if (!s)
        return "<no stream>";
    std::string out = read_blocks(s, block);
    stream_close(s);
    return out;
}

// Bytes that compress badly enough to need several input buffers.
inline std::string noise(size_t n, uint32_t seed)
{
    std::string out(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = char(seed >> 24);
    }
    return out;
}

} // namespace files_test
