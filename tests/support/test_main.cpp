// The main of every test program. The game keeps its state in globals (one
// world, one terrain, one track, one GL context, the settings tables), and
// each test starts from what the program holds at start-up, as ctest runs
// it: every test in a process of its own. Started for more than one test
// (the whole program, or a filter that picks several), the program runs
// each selected test the same way, in a child of its own, and reports them
// all; started for one test, or with BRAKMOOR_TESTS_IN_ONE_PROCESS set, or
// with other GoogleTest flags, it runs them in this process.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const child_marker = "BRAKMOOR_TEST_CHILD";

struct child_result {
    int status = 0; // as waitpid gives it
    std::string output;
};

// Runs this program again with the arguments and the marker set, and
// collects what it writes to standard output and error.
bool run_child(const std::vector<std::string>& args, child_result* out)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return false;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return false;
    }
    if (pid == 0) {
        dup2(pipe_ends[1], 1);
        dup2(pipe_ends[1], 2);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        setenv(child_marker, "1", 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    char block[4096];
    ssize_t n;
    out->output.clear();
    while ((n = read(pipe_ends[0], block, sizeof block)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        out->output.append(block, size_t(n));
    }
    close(pipe_ends[0]);
    while (waitpid(pid, &out->status, 0) < 0)
        if (errno != EINTR)
            return false;
    return true;
}

// The tests the filter selects, as "Suite.Name", from the program's own list.
bool list_tests(const std::string& program, const std::string& filter, std::vector<std::string>* names)
{
    child_result r;
    std::vector<std::string> args = {program, "--gtest_list_tests"};
    if (!filter.empty())
        args.push_back("--gtest_filter=" + filter);
    if (!run_child(args, &r) || !WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0)
        return false;
    std::string suite;
    size_t at = 0;
    while (at < r.output.size()) {
        size_t end = r.output.find('\n', at);
        if (end == std::string::npos)
            end = r.output.size();
        std::string line = r.output.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        if (line[0] != ' ') {
            suite = line.substr(0, line.find_first_of(" #"));
            continue;
        }
        size_t first = line.find_first_not_of(' ');
        std::string name = line.substr(first, line.find_first_of(" #", first) - first);
        if (suite.rfind("DISABLED_", 0) == 0 || name.rfind("DISABLED_", 0) == 0)
            continue;
        names->push_back(suite + name);
    }
    return true;
}

std::string how_it_ended(int status)
{
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

int run_each_in_its_own_process(const std::string& program, const std::vector<std::string>& names)
{
    std::vector<std::string> failed;
    size_t skipped = 0;
    auto started = std::chrono::steady_clock::now();
    printf("[==========] Running %zu tests, each in its own process.\n", names.size());
    for (const std::string& name : names) {
        printf("[ RUN      ] %s\n", name.c_str());
        fflush(stdout);
        auto t0 = std::chrono::steady_clock::now();
        child_result r;
        bool ran = run_child({program, "--gtest_filter=" + name}, &r);
        long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                           .count();
        bool exited_well = ran && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
        if (exited_well && r.output.find("[  PASSED  ] 1 test") != std::string::npos) {
            printf("[       OK ] %s (%lld ms)\n", name.c_str(), ms);
            continue;
        }
        if (exited_well && r.output.find("[  SKIPPED ] 1 test") != std::string::npos) {
            printf("[  SKIPPED ] %s (%lld ms)\n", name.c_str(), ms);
            skipped++;
            continue;
        }
        fputs(r.output.c_str(), stdout);
        printf("[  FAILED  ] %s (%s, %lld ms)\n", name.c_str(), ran ? how_it_ended(r.status).c_str() : "not started",
            ms);
        failed.push_back(name);
    }
    long long total = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                          .count();
    printf("[==========] %zu tests ran. (%lld ms total)\n", names.size(), total);
    printf("[  PASSED  ] %zu tests.\n", names.size() - failed.size() - skipped);
    if (skipped)
        printf("[  SKIPPED ] %zu tests.\n", skipped);
    if (!failed.empty()) {
        printf("[  FAILED  ] %zu tests, listed below:\n", failed.size());
        for (const std::string& name : failed)
            printf("[  FAILED  ] %s\n", name.c_str());
    }
    fflush(stdout);
    return failed.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Only the filter is carried over to the children: any other flag asks
    // for GoogleTest's own run in this process.
    std::string filter;
    bool other_flags = false;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--gtest_filter=", 15) == 0)
            filter = argv[i] + 15;
        else
            other_flags = true;
    }
    // A filter that names one test exactly (as ctest gives it) is run here.
    bool one_named = !filter.empty() && filter.find_first_of("*?:-") == std::string::npos;
    if (!getenv(child_marker) && !getenv("BRAKMOOR_TESTS_IN_ONE_PROCESS") && !other_flags && !one_named) {
        std::vector<std::string> names;
        if (list_tests(argv[0], filter, &names) && names.size() > 1)
            return run_each_in_its_own_process(argv[0], names);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
