// Helpers of the audio tests: a log captured into a temporary file, and its
// lines without their time stamps.
#pragma once

#include "support/test_support.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace audio_test {

// Points the log at a fresh file; call before anything logs.
inline std::string capture_log()
{
    std::string path = test_support::temp_dir() + "/audio.log";
    setenv("TOVL_LOGFILE", path.c_str(), 1);
    return path;
}

// The log's lines with the "[h:mm:ss.cc] " stamp removed.
inline std::vector<std::string> log_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(test_support::read_file(path));
    for (std::string line; std::getline(in, line);) {
        size_t end = line.find("] ");
        lines.push_back(line[0] == '[' && end != std::string::npos ? line.substr(end + 2) : line);
    }
    return lines;
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& line : lines)
        if (line == text)
            return true;
    return false;
}

// The index of the first line equal to text, or -1.
inline int line_index(const std::vector<std::string>& lines, const std::string& text)
{
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i] == text)
            return int(i);
    return -1;
}

} // namespace audio_test
