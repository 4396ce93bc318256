// The start-up check for the game data: the per-user folder and its log, and
// a genuine main archive zzzz.saf in one of the data directories.

#include "files/files.h"
#include "files/startup_local.h"
#include "files/stream_local.h"

#include <string>

namespace {

// Paths are kept to this many characters; a longer one is not used at all,
// since a cut path would name some other file.
constexpr size_t longest_path = 1023;

} // namespace

int startup_find_game_data()
{
    if (const char* user = data_dir(0)) {
        std::string folder = user;
        if (folder.size() <= folder_path_max)
            make_folders_along(folder.c_str());
        // The log's first message names its file. The log recognises it by
        // its text and never formats it (the path may hold a '%'), so it is
        // passed as the message itself, a format the compiler cannot check.
        std::string naming = "TOVL_LOGFILE=" + folder + "lastlog.txt";
        if (naming.size() <= longest_path) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
            tovl_log(naming.c_str());
#pragma GCC diagnostic pop
        }
    }

    for (int i = 0; const char* dir = data_dir(i); i++) {
        std::string candidate = std::string(dir) + "zzzz.saf";
        if (candidate.size() > longest_path)
            continue;
        FILE* file = fopen(candidate.c_str(), "rb");
        if (!file)
            continue;
        int accepted = game_archive_matches(file, game_data_digest);
        fclose(file);
        if (accepted)
            return 1;
    }
    return 0;
}
