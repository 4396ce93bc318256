// The start-up checks for the game data: the per-user folder and its log, a
// genuine main archive zzzz.saf and a genuine models archive models.saf in
// the data directories.

#include "files/files.h"
#include "files/startup_local.h"
#include "files/stream_local.h"

#include <string>

namespace {

// Paths are kept to this many characters; a longer one is not used at all,
// since a cut path would name some other file.
constexpr size_t longest_path = 1023;

// 1 when some data directory holds the archive `name` and `matches` accepts it.
int find_archive(const char* name, int (*matches)(FILE*, const char*), const char* digest)
{
    for (int i = 0; const char* dir = data_dir(i); i++) {
        std::string candidate = std::string(dir) + name;
        if (candidate.size() > longest_path)
            continue;
        FILE* file = fopen(candidate.c_str(), "rb");
        if (!file)
            continue;
        int accepted = matches(file, digest);
        fclose(file);
        if (accepted)
            return 1;
    }
    return 0;
}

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

    return find_archive("zzzz.saf", game_archive_matches, game_data_digest);
}

int startup_find_models()
{
    return find_archive("models.saf", models_archive_matches, models_data_digest);
}
