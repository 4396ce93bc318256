// The start-up checks for the game data: the per-user folder and its log, a
// genuine main archive zzzz.saf and a genuine models archive models.saf in
// the data directories.

#include "files/cipher_local.h"
#include "files/files.h"
#include "files/startup_local.h"
#include "files/stream_local.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

// The accepted models archive, by device and file number (the data index
// reaches it by a path of its own), and which members were found sound.
struct accepted_models {
    bool known = false;
    dev_t device = 0;
    ino_t file_number = 0;
    uint8_t* sound = nullptr; // one byte per shipped member
} accepted;

bool is_accepted(FILE* file)
{
    if (!accepted.known)
        return false;
    int fd = fileno(file);
    struct stat info;
    return fd >= 0 && fstat(fd, &info) == 0 && info.st_dev == accepted.device && info.st_ino == accepted.file_number;
}

// The shipped member at `offset`, or -1.
int member_at(uint64_t offset)
{
    int low = 0, high = models_member_count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (models_members[middle].offset < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low < models_member_count && models_members[low].offset == offset ? low : -1;
}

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

void models_archive_forget()
{
    free(accepted.sound);
    accepted = accepted_models();
    archive_member_check = nullptr;
}

int models_archive_matches(FILE* file, const char* expected_hex)
{
    if (!models_list_matches(file, expected_hex, models_archive_length))
        return 0;
    int fd = fileno(file);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0)
        return 0;
    models_archive_forget();
    accepted.sound = static_cast<uint8_t*>(calloc(size_t(models_member_count > 0 ? models_member_count : 1), 1));
    if (!accepted.sound)
        return 0;
    accepted.known = true;
    accepted.device = info.st_dev;
    accepted.file_number = info.st_ino;
    archive_member_check = models_member_sound;
    return 1;
}

int models_member_sound(FILE* file, const char* name, uint64_t offset, uint64_t size)
{
    if (!is_accepted(file))
        return 1;
    int k = member_at(offset);
    if (k >= 0 && accepted.sound[k])
        return 1;
    uint8_t digest[20];
    bool good = k >= 0 && models_members[k].size == size &&
        models_member_bytes_digest(file, offset, size, digest) && digest_equals_hex(models_members[k].digest, digest);
    if (!good) {
        tovl_log("The models archive's member %s is damaged\n", name ? name : "?");
        return 0;
    }
    accepted.sound[k] = 1;
    return 1;
}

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
