// Data directories: where a data-relative name can be found, and the small
// path helpers that go with them.

#include "files/files.h"
#include "files/stream_local.h"

#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int max_data_dirs = 3;

// Room for the running program's own path; a longer one gives no folder.
constexpr size_t program_path_size = 4096;

struct data_dirs_record {
    const char* dirs[max_data_dirs + 1];
    int count; // -1 until built
};

data_dirs_record data_dirs = {{}, -1};

// The per-user folder of the desktop: $XDG_DATA_HOME (only an absolute one
// counts), else $HOME/.local/share, with "/Brakmoor/" on the end.
char* user_folder()
{
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return path_join(xdg, "/Brakmoor/");
    const char* home = getenv("HOME");
    if (!home || !home[0])
        return nullptr;
    return path_join(home, "/.local/share/Brakmoor/");
}

// The folder holding the running program, with a trailing '/'.
char* program_folder()
{
    char buffer[program_path_size];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || length >= ssize_t(sizeof buffer))
        return nullptr;
    buffer[length] = 0;
    char* slash = strrchr(buffer, '/');
    if (!slash)
        return nullptr;
    slash[1] = 0;
    return path_join(buffer, "/");
}

void build_data_dirs()
{
    data_dirs.count = 0;
    if (char* user = user_folder())
        data_dirs.dirs[data_dirs.count++] = user;

    // An empty QZ_HOME counts as unset: it would make the root folder a data
    // directory.
    const char* qz_home = getenv("QZ_HOME");
    char* second = qz_home && qz_home[0] ? path_join(qz_home, "/") : program_folder();
    if (second)
        data_dirs.dirs[data_dirs.count++] = second;
    data_dirs.dirs[data_dirs.count] = nullptr;
}

} // namespace

int data_folders_ignored = 0;

const char* data_dir(int i)
{
    if (data_dirs.count < 0)
        build_data_dirs();
    if (i < 0 || i >= data_dirs.count)
        return nullptr;
    return data_dirs.dirs[i];
}

char* path_join(const char* a, const char* b)
{
    if (!a || !b)
        return nullptr;
    size_t la = strlen(a), lb = strlen(b);
    char* joined = static_cast<char*>(malloc(la + lb + 1));
    if (!joined)
        return nullptr;
    memcpy(joined, a, la);
    memcpy(joined + la, b, lb + 1);

    // Backslashes become slashes, then every run of slashes leaves one.
    size_t kept = 0;
    for (size_t i = 0; joined[i]; i++) {
        char c = joined[i] == '\\' ? '/' : joined[i];
        if (c == '/' && kept > 0 && joined[kept - 1] == '/')
            continue;
        joined[kept++] = c;
    }
    joined[kept] = 0;
    return joined;
}

void make_folders_along(const char* path)
{
    std::string folder;
    for (const char* p = path; *p; p++) {
        if (*p == '/' && !folder.empty() && folder.back() != '/')
            mkdir(folder.c_str(), 0777);
        folder += *p;
    }
}

void open_user_folder()
{
    const char* user = data_dir(0);
    if (!user)
        return;
    if (strlen(user) <= folder_path_max)
        make_folders_along(user);

    std::string path = user;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();

    // Started straight from the program search path, never through a shell, so
    // the folder's name is passed as one argument whatever it holds.
    char program[] = "xdg-open";
    char* argv[] = {program, path.data(), nullptr};
    pid_t child;
    int error = posix_spawnp(&child, program, nullptr, nullptr, argv, environ);
    if (error)
        tovl_log("Can't start xdg-open: %s\n", strerror(error));
}

int data_name_is_safe(const char* name)
{
    if (!name)
        return 0;
    if (name[0] == '@')
        name++;
    size_t length = strlen(name);
    if (length == 0 || length > size_t(data_path_max))
        return 0;
    if (name[0] == '/' || name[0] == '\\')
        return 0;
    const char* component = name;
    for (const char* p = name;; p++) {
        if (*p && static_cast<unsigned char>(*p) < 32)
            return 0;
        if (*p == 0 || *p == '/' || *p == '\\') {
            if (p - component == 2 && component[0] == '.' && component[1] == '.')
                return 0;
            if (*p == 0)
                return 1;
            component = p + 1;
        }
    }
}
