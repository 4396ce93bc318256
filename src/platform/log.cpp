// The log: one time-stamped line per message, to the file named by
// TOVL_LOGFILE or by the game's first "TOVL_LOGFILE=" message.

#include "platform/platform.h"
#include "platform/platform_local.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char naming_prefix[] = "TOVL_LOGFILE=";
constexpr size_t naming_prefix_length = sizeof naming_prefix - 1;

FILE* log_file;
int log_opened;
int log_flush = 1;
const char* last_error = "Unknown";

// Lines from the main, window and audio threads never interleave.
std::recursive_mutex log_lock;

// The modes TOVL_LOGFILE_FLAGS may give; anything else is ignored.
int mode_allowed(const char* mode)
{
    static const char* const modes[] = {"w", "a", "r+", "w+", "a+", "wb", "ab", "r+b", "w+b", "a+b", "rb+", "wb+", "ab+"};
    for (const char* m : modes)
        if (!strcmp(mode, m))
            return 1;
    return 0;
}

const char* log_refusal = "";

// Opens the log as the safe save opens its targets: only a plain file is a
// log. A FIFO nobody reads, a terminal or another device, or a folder at the
// log's name would block the start in the open or never hold the lines, so
// the open never waits (O_NONBLOCK) and anything but a regular file is
// refused. fopen's modes map onto open's flags.
FILE* open_log_file(const char* name, const char* mode)
{
    bool update = strchr(mode, '+') != nullptr;
    int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    switch (mode[0]) {
    case 'r':
        flags |= update ? O_RDWR : O_RDONLY;
        break;
    case 'a':
        flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT;
        break;
    }
    int fd = open(name, flags, 0666);
    if (fd < 0) {
        // No reader on a FIFO, a folder: neither can be a log.
        log_refusal = errno == ENXIO || errno == EISDIR ? "not a regular file" : strerror(errno);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        log_refusal = "not a regular file";
        close(fd);
        return nullptr;
    }
    // Truncated only now that it is known to be a plain file.
    if (mode[0] == 'w' && ftruncate(fd, 0) != 0) {
        log_refusal = strerror(errno);
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, mode);
    if (!file) {
        log_refusal = strerror(errno);
        close(fd);
    }
    return file;
}

// The first call of the process: pick the file and open it. The naming
// message is recognised by its prefix alone and is never formatted.
// Returns 1 when the first message was the naming message.
int log_open(const char* format)
{
    log_opened = 1;
    const char* name = getenv("TOVL_LOGFILE");
    const char* flags = getenv("TOVL_LOGFILE_FLAGS");
    int naming = !strncmp(format, naming_prefix, naming_prefix_length);
    if (!name && naming)
        name = format + naming_prefix_length;
    if (!name)
        return naming;

    const char* mode = "w";
    if (!strncmp(name, ">>", 2)) {
        name += 2;
        mode = "a";
    } else if (name[0] == '>') {
        name += 1;
    }
    if (flags && mode_allowed(flags))
        mode = flags;

    log_file = open_log_file(name, mode);
    if (!log_file) {
        // The game runs on without a log; it says so once, here.
        fprintf(stderr, "Can't open the log file %s (%s): running without a log\n", name, log_refusal);
    } else {
        tovl_log("Logfile \"%s\" opened\n", name);
        tovl_log("TOVL 0.31\n");
    }
    return naming;
}

// With flushing on, every line goes to the system at once (a crash loses
// none of it), but the file is committed to the disk at most once in this
// many microseconds: a load that warns on every one of 100,000 lines would
// otherwise wait for 100,000 disk writes.
constexpr int64_t sync_interval_us = 250000;
int64_t last_sync_us = -sync_interval_us;
int sync_count;

void log_sync()
{
    fflush(log_file);
    fsync(fileno(log_file));
    last_sync_us = tovl_clock_us();
    sync_count++;
}

void log_write_line(const char* format, va_list args)
{
    char stamp[48];
    int64_t now = tovl_clock_us();
    log_format_stamp(stamp, sizeof stamp, now);
    fputs(stamp, log_file);
    vfprintf(log_file, format, args);
    if (log_flush) {
        if (now - last_sync_us >= sync_interval_us)
            log_sync();
        else
            fflush(log_file);
    }
}

} // namespace

int log_format_stamp(char* buffer, size_t size, int64_t clock_us)
{
    int64_t s = clock_us / 1000000;
    int64_t us = clock_us % 1000000;
    return snprintf(buffer, size, "[%lld:%02lld:%02lld.%02lld] ", (long long)(s / 3600), (long long)(s / 60 % 60),
                    (long long)(s % 60), (long long)(us / 10000));
}

int log_flush_enabled()
{
    return log_flush;
}

int log_sync_count()
{
    return sync_count;
}

void tovl_log(const char* format, ...)
{
    std::lock_guard<std::recursive_mutex> hold(log_lock);
    if (!format) {
        log_close();
        return;
    }
    if (!log_opened && log_open(format))
        return;
    // A naming message after the first call has nothing to name; it is
    // dropped unformatted, since its path may hold a '%'.
    if (!strncmp(format, naming_prefix, naming_prefix_length))
        return;
    if (format[0] == 0x13) {
        if (!strcmp(format + 1, "FLUSH")) {
            log_flush = 1;
            if (log_file)
                log_sync();
        }
        else if (!strcmp(format + 1, "NOFLUSH"))
            log_flush = 0;
        return;
    }
    if (!log_file)
        return;
    va_list args;
    va_start(args, format);
    log_write_line(format, args);
    va_end(args);
}

void log_close()
{
    std::lock_guard<std::recursive_mutex> hold(log_lock);
    if (log_file) {
        log_sync();
        fclose(log_file);
        log_file = nullptr;
    }
}

void log_error(const char* text)
{
    std::lock_guard<std::recursive_mutex> hold(log_lock);
    tovl_log("Error: %s\n", text);
    last_error = text;
    // An error may end the program: what led to it is on the disk now.
    if (log_file)
        log_sync();
}

const char* tovl_last_error()
{
    return last_error;
}
