#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace test_support {

namespace {

struct temp_dirs {
    std::vector<std::string> paths;
    ~temp_dirs()
    {
        std::error_code ignored;
        for (const auto& p : paths)
            std::filesystem::remove_all(p, ignored);
    }
} made;

} // namespace

std::string temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brakmoor-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        abort();
    made.paths.emplace_back(buffer.data());
    return made.paths.back();
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& data)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << data;
}

bool file_exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

// One temporary data folder for the whole test process: QZ_HOME, the
// per-user folder under it and the log file all point into it.
std::string data_root()
{
    static std::string root;
    if (root.empty()) {
        root = temp_dir();
        std::filesystem::create_directories(root + "/user/Brakmoor");
        setenv("QZ_HOME", root.c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/user").c_str(), 1);
        setenv("TOVL_LOGFILE", (root + "/log.txt").c_str(), 1);
        unsetenv("TOVL_LOGFILE_FLAGS");
    }
    return root;
}

void write_data(const std::string& name, const std::string& bytes)
{
    write_file(data_root() + "/" + name, bytes);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

} // namespace test_support

// The fatal out-of-memory path is tested by asking for impossible sizes; under
// AddressSanitizer such a request must come back null, as it does without
// it, instead of stopping the test.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
