// Lines typed on the terminal that started the game (or written to the pipe
// it reads), gathered a frame at a time without blocking.

#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads per poll: enough for a pasted page, few enough that a flood on the
// input cannot hold up a frame.
constexpr int reads_per_poll = 8;

void take_line(tovl_line_reader* r, void (*take)(const char*, void*), void* context)
{
    r->line[r->length] = 0;
    r->length = 0;
    r->cut = 0;
    take(r->line, context);
}

// The bytes of one read: lines end at '\n'; anything but a printable
// character (a '\r' of a line end, a tab, a control code, the bytes of a
// character outside ASCII) is dropped, as the console's own line takes none.
int take_bytes(tovl_line_reader* r, const char* bytes, int n, void (*take)(const char*, void*), void* context)
{
    int lines = 0;
    for (int i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            take_line(r, take, context);
            lines++;
        } else if (c >= 32 && c <= 126 && !r->cut) {
            if (r->length < r->limit)
                r->line[r->length++] = char(c);
            else
                r->cut = 1;
        }
    }
    return lines;
}

void end_input(tovl_line_reader* r)
{
    if (r->own_fd && r->fd >= 0)
        close(r->fd);
    r->fd = -1;
    r->own_fd = 0;
}

} // namespace

int tovl_line_reader_open(tovl_line_reader* r, int fd, int limit)
{
    r->fd = -1;
    r->own_fd = 0;
    r->terminal = 0;
    r->limit = limit < 0 ? 0 : limit < tovl_line_capacity - 1 ? limit : tovl_line_capacity - 1;
    r->length = 0;
    r->cut = 0;
    r->line[0] = 0;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return 0;
    r->terminal = isatty(fd);
    if (!r->terminal && !S_ISFIFO(st.st_mode))
        return 0;
    // A second open of the same terminal or pipe gives a descriptor of our
    // own that can be non-blocking; setting O_NONBLOCK on the inherited one
    // would change it for the shell too. Without /proc the inherited one is
    // read only when poll says it holds something.
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own >= 0) {
        r->fd = own;
        r->own_fd = 1;
    } else {
        r->fd = fd;
    }
    // A read that still reaches the terminal from the background (the job
    // was moved between the foreground test and the read) fails with EIO
    // instead of stopping the game.
    if (r->terminal)
        signal(SIGTTIN, SIG_IGN);
    return 1;
}

int tovl_line_reader_poll(tovl_line_reader* r, void (*take)(const char* line, void* context), void* context)
{
    if (r->fd < 0)
        return 0;
    // Only the terminal's foreground job may read it.
    if (r->terminal && tcgetpgrp(r->fd) != getpgrp())
        return 0;
    int lines = 0;
    for (int reads = 0; reads < reads_per_poll && r->fd >= 0; reads++) {
        if (!r->own_fd) {
            pollfd p = {r->fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                break;
        }
        char bytes[256];
        ssize_t n = read(r->fd, bytes, sizeof bytes);
        if (n > 0) {
            lines += take_bytes(r, bytes, int(n), take, context);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == EIO))
            break; // nothing waiting now (EIO: a terminal read from the background)
        // The end of the input (or an input that can no longer be read): a
        // last line without its line end is still a line.
        if (r->length > 0 || r->cut) {
            take_line(r, take, context);
            lines++;
        }
        end_input(r);
    }
    return lines;
}

void tovl_line_reader_close(tovl_line_reader* r)
{
    end_input(r);
    r->length = 0;
    r->cut = 0;
}
