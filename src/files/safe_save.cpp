// The one safe save behind every file the game writes. A stream opened with a
// "w" mode writes into "<target>.saving" in the target's own folder; at the
// close every earlier write, the flush, the sync to the disk and the close
// itself must have succeeded before the temporary file is renamed over the
// target. Otherwise the temporary file is removed, the old file stays as it
// was, and the console gets one "Can't write '<name>'" line. A full disk, a
// kill half way or a folder that cannot be written never leaves a cut file.

#include "files/files.h"
#include "files/stream_local.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int opening_live = 0;

namespace {

// No reader of game files looks for this suffix, so a temporary file left by
// a crash is never taken for data (and the next save of the file reuses it).
constexpr char save_suffix[] = ".saving";

// Saves that closed well inside an open group, waiting for their rename.
struct pending_rename {
    std::string temp, target;
};
bool group_open = false;
std::vector<pending_rename> group_pending;
// Groups nest: the files of an inner group (the terrain's) wait for the
// outer one (the editor's save), and a failure inside fails the whole.
int group_depth = 0;
bool group_failed = false;

// The fault seam: which write (counted from 1 since it was set) fails, and
// whether the next close fails; 0 for neither.
int fault_write = 0;
int fault_close = 0;
int writes_seen = 0;

char* copy_text(const std::string& text)
{
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy)
        memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The folder holding a path ("." for a bare name), for syncing the rename.
std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename is only lasting once the folder's entry reached the disk too.
void sync_folder(const std::string& path)
{
    int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// A save through a symbolic link replaces the file it points at, so the link
// stays; a link to nothing is replaced itself.
std::string resolve_target(const char* path)
{
    struct stat link;
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved))
            return resolved;
    }
    return path;
}

// Creates the temporary file fresh: one left by an earlier run is removed
// first; anything else in the way (a folder) makes the save fail.
int create_temp(const std::string& temp, mode_t permissions)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        struct stat old;
        if (lstat(temp.c_str(), &old) != 0 || S_ISDIR(old.st_mode) || unlink(temp.c_str()) != 0)
            return -1;
    }
    return -1;
}

void forget_save(stream* s)
{
    free(s->save_target);
    free(s->save_temp);
    s->save_target = nullptr;
    s->save_temp = nullptr;
}

} // namespace

int is_save_mode(const char* mode)
{
    if (mode[0] == '~')
        mode++;
    return mode[0] == 'w';
}

std::string save_display_name(const char* path)
{
    if (path[0] == '@')
        return path + 1;
    if (const char* user = data_dir(0)) {
        size_t n = strlen(user);
        if (strncmp(path, user, n) == 0 && path[n])
            return path + n;
    }
    return path;
}

void save_report_failure(const char* path)
{
    console_printf("Can't write '%.900s'", save_display_name(path).c_str());
}

FILE* save_open(stream* s, const char* path, const char* mode)
{
    std::string target = resolve_target(path);
    mode_t permissions = 0666; // narrowed by the umask, as a fresh file would be
    bool replacing = false;
    struct stat old;
    if (stat(target.c_str(), &old) == 0) {
        // A FIFO or a device could block the game or never hold the bytes,
        // and a folder cannot be replaced by a file.
        if (!S_ISREG(old.st_mode))
            return nullptr;
        permissions = old.st_mode & 07777;
        replacing = true;
    }
    std::string temp = target + save_suffix;
    int fd = create_temp(temp, permissions);
    if (fd < 0)
        return nullptr;
    // The old file's permissions carry over; the umask is not applied to them.
    if (replacing)
        fchmod(fd, permissions);
    FILE* file = fdopen(fd, mode[0] == '~' ? mode + 1 : mode);
    s->save_target = copy_text(target);
    s->save_temp = copy_text(temp);
    if (!file || !s->save_target || !s->save_temp) {
        if (file)
            fclose(file);
        else
            close(fd);
        unlink(temp.c_str());
        forget_save(s);
        return nullptr;
    }
    return file;
}

FILE* live_open(const char* path)
{
    // Without O_NONBLOCK opening a FIFO nobody reads would wait for ever.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "wb");
    if (!file)
        close(fd);
    return file;
}

int save_sync(stream* s)
{
    int ok = !s->write_failed && !ferror(s->file);
    if (fflush(s->file) != 0)
        ok = 0;
    if (fsync(fileno(s->file)) != 0)
        ok = 0;
    return ok;
}

int save_finish(stream* s, int closed)
{
    // The seam's close fault is used up by this save whether or not an
    // earlier write already failed it.
    int allowed = save_close_allowed();
    int ok = closed && allowed;
    std::string temp = s->save_temp, target = s->save_target;
    forget_save(s);
    if (ok && group_open) {
        group_pending.push_back({temp, target});
        return 1;
    }
    if (ok && rename(temp.c_str(), target.c_str()) == 0) {
        sync_folder(target);
        return 1;
    }
    unlink(temp.c_str());
    save_report_failure(target.c_str());
    return 0;
}

int save_write_allowed(stream* s)
{
    if (!s->save_temp)
        return 1;
    writes_seen++;
    if (fault_write > 0 && writes_seen == fault_write) {
        s->write_failed = 1;
        return 0;
    }
    return 1;
}

int save_close_allowed()
{
    if (!fault_close)
        return 1;
    fault_close = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// The public side: abandoning a save, groups, live files and the fault seam
// ---------------------------------------------------------------------------

void stream_discard(stream* s)
{
    if (!s)
        return;
    if (s->save_temp)
        s->write_failed = 1;
    stream_close(s);
}

int stream_keep_written(stream* s, uint32_t length)
{
    if (!s || !s->save_temp || !s->file)
        return 0;
    // The bytes still buffered are the ones that did not fit: dropped, and
    // whatever part of them reached the file is cut off with the rest.
    __fpurge(s->file);
    clearerr(s->file);
    if (ftruncate(fileno(s->file), off_t(length)) != 0 || fseeko(s->file, off_t(length), SEEK_SET) != 0) {
        s->write_failed = 1;
        return 0;
    }
    s->write_failed = 0;
    save_report_failure(s->save_target);
    return 1;
}

stream* stream_open_live(const char* name)
{
    opening_live = 1;
    stream* s = stream_open(name, "wb");
    opening_live = 0;
    return s;
}

void save_group_begin()
{
    if (group_depth++ > 0)
        return;
    group_open = true;
    group_failed = false;
    group_pending.clear();
}

int save_group_end(int commit)
{
    if (group_depth > 1) {
        group_depth--;
        if (!commit)
            group_failed = true;
        return commit;
    }
    group_depth = 0;
    commit = commit && !group_failed;
    group_open = false;
    std::vector<pending_rename> pending;
    pending.swap(group_pending);
    size_t done = 0;
    if (commit) {
        for (; done < pending.size(); done++) {
            if (rename(pending[done].temp.c_str(), pending[done].target.c_str()) != 0) {
                save_report_failure(pending[done].target.c_str());
                break;
            }
            sync_folder(pending[done].target);
        }
    }
    for (size_t k = done; k < pending.size(); k++)
        unlink(pending[k].temp.c_str());
    data_misses_forget(); // the group's files are in place now
    return commit && done == pending.size();
}

void file_fault_set(int failing_write, int failing_close)
{
    fault_write = failing_write > 0 ? failing_write : 0;
    fault_close = failing_close != 0;
    writes_seen = 0;
}

int file_fault_write_count()
{
    return writes_seen;
}
