// Lines typed on the terminal or written to a pipe: gathered across reads,
// cut at the limit, ended by the end of the input, never read where reading
// would block or stop the game.

#include "platform/platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

void take(const char* line, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// A reader on the read end of a pipe that the test writes into.
struct piped_reader {
    int ends[2] = {-1, -1};
    tovl_line_reader reader{};
    std::vector<std::string> lines;

    explicit piped_reader(int limit)
    {
        if (pipe(ends) == 0)
            opened = tovl_line_reader_open(&reader, ends[0], limit);
    }
    ~piped_reader()
    {
        tovl_line_reader_close(&reader);
        for (int fd : ends)
            if (fd >= 0)
                close(fd);
    }
    void write_text(const std::string& text)
    {
        ASSERT_EQ(write(ends[1], text.data(), text.size()), ssize_t(text.size()));
    }
    void end_input()
    {
        close(ends[1]);
        ends[1] = -1;
    }
    // The lines one poll took (and checks that it counted them).
    std::vector<std::string> poll()
    {
        lines.clear();
        int n = tovl_line_reader_poll(&reader, take, &lines);
        EXPECT_EQ(n, int(lines.size()));
        return lines;
    }
    int opened = 0;
};

using lines = std::vector<std::string>;

TEST(TerminalLines, ALineIsTakenOnlyOnceItsEndHasArrived)
{
    piped_reader p(119);
    ASSERT_EQ(p.opened, 1);
    EXPECT_EQ(p.poll(), lines{}); // nothing waiting: the poll returns at once
    struct {
        const char* written;
        lines taken;
    } steps[] = {
        {"/toggle", {}},
        {"fps\nsecond li", {"/togglefps"}},
        {"ne\r\n\n", {"second line", ""}},
        // Control codes, tabs and bytes outside ASCII are not part of a
        // console line.
        {"ta\tb\x01 \xc3\xa9t\x7f\xff!\n", {"tab t!"}},
        {"one\ntwo\nthree\n", {"one", "two", "three"}},
    };
    for (const auto& step : steps) {
        p.write_text(step.written);
        EXPECT_EQ(p.poll(), step.taken) << step.written;
    }
    // The pipe's own descriptor was left blocking: it is shared with
    // whoever started the game.
    EXPECT_EQ(fcntl(p.ends[0], F_GETFL) & O_NONBLOCK, 0);
}

TEST(TerminalLines, ALongLineIsCutAtTheLimitAndItsRestDropped)
{
    piped_reader p(119);
    ASSERT_EQ(p.opened, 1);
    std::string x(300, 'x'), y(119, 'y');
    // Longer than one read of the input and than the limit.
    p.write_text(x + "\n" + y + "\nafter\n");
    EXPECT_EQ(p.poll(), (lines{x.substr(0, 119), y, "after"}));
    // The cut goes on across polls until the line's end.
    p.write_text(std::string(200, 'z'));
    EXPECT_EQ(p.poll(), lines{});
    p.write_text(std::string(50, 'z') + "tail\nnext\n");
    EXPECT_EQ(p.poll(), (lines{std::string(119, 'z'), "next"}));
    // A limit beyond the reader's line is held to it.
    piped_reader wide(100000);
    ASSERT_EQ(wide.opened, 1);
    wide.write_text(std::string(1000, 'w') + "\n");
    EXPECT_EQ(wide.poll(), lines{std::string(tovl_line_capacity - 1, 'w')});
}

TEST(TerminalLines, TheEndOfTheInputTakesTheLastLineAndStopsReading)
{
    piped_reader p(119);
    ASSERT_EQ(p.opened, 1);
    p.write_text("first\nlast words");
    EXPECT_EQ(p.poll(), lines{"first"});
    p.end_input();
    EXPECT_EQ(p.poll(), lines{"last words"});
    EXPECT_EQ(p.reader.fd, -1);
    EXPECT_EQ(p.poll(), lines{});

    // An input that ends with its line complete takes no empty line.
    piped_reader q(119);
    q.write_text("done\n");
    q.end_input();
    EXPECT_EQ(q.poll(), lines{"done"});
    EXPECT_EQ(q.reader.fd, -1);
    EXPECT_EQ(q.poll(), lines{});
}

TEST(TerminalLines, OnlyATerminalOrAPipeIsRead)
{
    std::string dir = test_support::temp_dir();
    test_support::write_file(dir + "/typed", "/togglefps\n");
    for (const std::string& path : {dir + "/typed", std::string("/dev/null")}) {
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        tovl_line_reader r{};
        EXPECT_EQ(tovl_line_reader_open(&r, fd, 119), 0) << path;
        EXPECT_EQ(r.fd, -1);
        lines taken;
        EXPECT_EQ(tovl_line_reader_poll(&r, take, &taken), 0);
        EXPECT_TRUE(taken.empty());
        close(fd);
    }
    tovl_line_reader r{};
    EXPECT_EQ(tovl_line_reader_open(&r, -1, 119), 0);
}

// Waits up to two seconds for a line to be readable on a terminal (poll does
// not stop a background job).
bool wait_readable(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, 2000) == 1;
}

// What the session on the pseudo-terminal found: 0 when all went as it
// should, else the step that failed.
int terminal_session()
{
    if (setsid() < 0)
        return 10;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return 11;
    // The session leader's first terminal becomes its controlling terminal,
    // with the leader's group in the foreground.
    int terminal = open(ptsname(master), O_RDWR);
    if (terminal < 0 || tcgetpgrp(terminal) != getpgrp())
        return 12;
    tovl_line_reader r{};
    if (tovl_line_reader_open(&r, terminal, 119) != 1 || !r.terminal)
        return 13;
    lines taken;
    if (write(master, "typed in front\n", 15) != 15 || !wait_readable(terminal))
        return 14;
    tovl_line_reader_poll(&r, take, &taken);
    if (taken != lines{"typed in front"})
        return 15;

    // A job of its own group is in the background of the terminal: its poll
    // reads nothing, and it is not stopped.
    if (write(master, "typed behind\n", 13) != 13 || !wait_readable(terminal))
        return 16;
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        signal(SIGTTIN, SIG_DFL);
        tovl_line_reader b{};
        lines behind;
        int opened = tovl_line_reader_open(&b, terminal, 119);
        int n = tovl_line_reader_poll(&b, take, &behind);
        _exit(opened == 1 && n == 0 && behind.empty() ? 0 : 1);
    }
    if (job < 0)
        return 17;
    int status = 0;
    for (int waited = 0; waited < 200; waited++) {
        pid_t done = waitpid(job, &status, WNOHANG | WUNTRACED);
        if (done == job)
            break;
        usleep(10000);
    }
    if (WIFSTOPPED(status)) {
        kill(job, SIGKILL);
        waitpid(job, &status, 0);
        return 18;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 19;
    // The line the background job left is still there for the foreground.
    taken.clear();
    tovl_line_reader_poll(&r, take, &taken);
    if (taken != lines{"typed behind"})
        return 20;
    return 0;
}

TEST(TerminalLines, AForegroundJobReadsTheTerminalAndABackgroundJobIsNotStopped)
{
    pid_t session = fork();
    ASSERT_GE(session, 0);
    if (session == 0)
        _exit(terminal_session());
    int status = 0;
    ASSERT_EQ(waitpid(session, &status, 0), session);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status) << " failed";
}

} // namespace
