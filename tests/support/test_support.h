// Helpers shared by the tests: temporary folders, whole-file reads and the
// lines of a program's output.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// A fresh empty folder under the system's temporary folder, removed at exit.
std::string temp_dir();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);

// The lines of a text, without their line ends; a last line without one
// counts, an empty text has none.
std::vector<std::string> lines_of(const std::string& text);

// The process's temporary data folder (made and pointed at on first use),
// and a file written into it.
std::string data_root();
void write_data(const std::string& name, const std::string& bytes);

} // namespace test_support
