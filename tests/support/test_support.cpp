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

} // namespace test_support

// The fatal out-of-memory path is tested by asking for impossible sizes; under
// AddressSanitizer such a request must come back null, as it does without
// it, instead of stopping the test.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
