// The data-file index: one sorted table of every loose file under every data
// directory and every member of every .saf archive among them, built once.
//
// A .saf archive is a text header, one line per member ("<size> <name>\n"),
// ended by the line "-\n", followed by the members' bytes end to end.

#include "files/files.h"
#include "files/stream_local.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

struct data_index_record {
    grow_array entries; // data_index_entry, sorted by data_index_compare
    int built;          // set once the whole index, names list included, exists
    const char** unique_names; // null-terminated; one per case-folded name
};

data_index_record data_index;

data_index_entry* entry_at(int i)
{
    return grow_array_at<data_index_entry>(&data_index.entries, i);
}

// Byte-by-byte after tolower; a prefix sorts first.
int compare_names_folded(const char* a, const char* b)
{
    for (;; a++, b++) {
        int ca = tolower(static_cast<unsigned char>(*a));
        int cb = tolower(static_cast<unsigned char>(*b));
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
}

// The index order: folded name, then source. Entries that still tie (names
// differing only in case within one source, or one archive listing a name
// twice) are put in a fixed order so that lookups never depend on how the
// sort happened to move them: exact spelling, then path, then offset.
int data_index_compare(const void* pa, const void* pb)
{
    auto a = static_cast<const data_index_entry*>(pa);
    auto b = static_cast<const data_index_entry*>(pb);
    if (int c = compare_names_folded(a->name, b->name))
        return c;
    if (a->source != b->source)
        return a->source < b->source ? -1 : 1;
    if (int c = strcmp(a->name, b->name))
        return c;
    if (int c = strcmp(a->path, b->path))
        return c;
    if (a->offset != b->offset)
        return a->offset < b->offset ? -1 : 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Directory scan
// ---------------------------------------------------------------------------

// Folders already scanned below the current data directory, so that a
// symbolic link back up the tree cannot make the walk go round for ever.
using folder_id = std::pair<dev_t, ino_t>;

// The game may be run from the folder it was built in, where the build's
// own files lie beside the data: they are not game data, and no name the
// game opens is one of them. Left out are the build system's and the test
// runner's work folders (every object file is in the first), the build's
// scripts and caches, libraries, objects and headers by their suffixes,
// and programs: executable files that begin as one (the game data never
// does, even where a copy made it executable).
bool ends_with(const char* name, const char* tail)
{
    size_t n = strlen(name), m = strlen(tail);
    return n >= m && !strcmp(name + n - m, tail);
}

bool build_folder(const char* path, const char* name)
{
    if (!strcmp(name, "CMakeFiles"))
        return true;
    // The test runner's work folder.
    struct stat info;
    return !strcmp(name, "Testing") && stat((std::string(path) + "/Temporary").c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}

bool build_file(const char* path, const char* name, const struct stat& info)
{
    if (!strcmp(name, "Makefile") || !strcmp(name, "CMakeCache.txt") || !strcmp(name, "build.ninja") ||
        !strncmp(name, ".ninja_", 7))
        return true;
    for (const char* tail : {".o", ".a", ".so", ".h", ".cmake", ".make"})
        if (ends_with(name, tail))
            return true;
    if (!(info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return false;
    char magic[4] = {};
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    size_t got = fread(magic, 1, sizeof magic, file);
    fclose(file);
    return got == sizeof magic && !memcmp(magic, "\x7f" "ELF", 4);
}

void data_dir_scan(const char* folder, size_t length, int source, std::vector<folder_id>& visited)
{
    DIR* dir = opendir(folder);
    if (!dir)
        return;
    size_t folder_length = strlen(folder);
    while (folder_length > 0 && folder[folder_length - 1] == '/')
        folder_length--;

    while (dirent* item = readdir(dir)) {
        if (!strcmp(item->d_name, ".") || !strcmp(item->d_name, ".."))
            continue;
        size_t name_length = strlen(item->d_name);
        char* child = static_cast<char*>(malloc(folder_length + 1 + name_length + 1));
        if (!child)
            break;
        memcpy(child, folder, folder_length);
        child[folder_length] = '/';
        memcpy(child + folder_length + 1, item->d_name, name_length + 1);

        struct stat info;
        if (stat(child, &info) != 0) {
            free(child);
            continue;
        }
        if (S_ISDIR(info.st_mode) ? build_folder(child, item->d_name) : build_file(child, item->d_name, info)) {
            free(child);
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            folder_id id{info.st_dev, info.st_ino};
            bool seen = false;
            for (const folder_id& v : visited)
                seen = seen || v == id;
            if (!seen) {
                visited.push_back(id);
                data_dir_scan(child, length, source, visited);
            }
            free(child);
            continue;
        }
        if (strlen(child) < length) { // cannot happen for a child of the top folder
            free(child);
            continue;
        }
        data_index_entry entry;
        entry.path = child;
        entry.name = child + length;
        entry.offset = 0;
        entry.size = info.st_size > 0xffffffff ? 0xffffffffu : uint32_t(info.st_size);
        entry.source = source;
        if (!grow_array_append(&data_index.entries, &entry))
            free(child);
    }
    closedir(dir);
}

// ---------------------------------------------------------------------------
// Archive headers
// ---------------------------------------------------------------------------

constexpr int header_line_size = 1024;

// One header line, line feed included, into line; its length, or -1 when the
// line is bad (no line feed within 1023 bytes, the file ends inside it, or it
// holds a zero byte).
int read_header_line(FILE* file, char* line)
{
    int length = 0;
    while (length < header_line_size - 1) {
        int c = getc(file);
        if (c == EOF || c == 0)
            return -1;
        line[length++] = char(c);
        if (c == '\n') {
            line[length] = 0;
            return length;
        }
    }
    return -1;
}

bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A member line: "<size><one separator byte><name>\n". The size is read the
// way strtol reads base 10. Sizes below 0 or from 2^31-1 up are refused: the
// stream layer keeps member sizes as signed 32-bit limits, and 2^31-1 itself
// means "no limit" there. The name gets its runs of '/' collapsed; a line with
// no byte for the name after the separator is bad.
bool parse_member_line(const char* line, int length, int64_t* size, char** name)
{
    const char* p = line;
    while (is_c_space(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < int64_t(1) << 40)
            value = value * 10 + (*p - '0');
        p++;
    }
    if (negative && value != 0)
        return false;
    if (value >= int64_t(stream_no_limit))
        return false;

    const char* end = line + length - 1; // the line feed
    if (p >= end)
        return false; // the number runs into the line feed: no separator
    p++;              // the separator, whatever byte it is
    if (p >= end)
        return false; // no name

    char* copy = static_cast<char*>(malloc(size_t(end - p) + 1));
    if (!copy)
        return false;
    size_t kept = 0;
    for (; p < end; p++) {
        if (*p == '/' && kept > 0 && copy[kept - 1] == '/')
            continue;
        copy[kept++] = *p;
    }
    copy[kept] = 0;
    *size = value;
    *name = copy;
    return true;
}

// Reads one archive's header and appends its members; a bad header (or no
// memory for it) takes every member of this archive out again.
void archive_scan(const char* path, int source)
{
    FILE* file = memory_file_open_path(path);
    if (!file)
        file = fopen(path, "rb");
    if (!file)
        return;

    int first = data_index.entries.count;
    uint64_t header_length = 0;
    bool good = false;
    char line[header_line_size];
    for (;;) {
        int length = read_header_line(file, line);
        if (length < 0)
            break;
        header_length += uint64_t(length);
        if (!strcmp(line, "-\n")) {
            good = true;
            break;
        }
        int64_t size;
        char* name;
        if (!parse_member_line(line, length, &size, &name))
            break;
        data_index_entry entry{path, name, 0, uint32_t(size), source};
        if (!grow_array_append(&data_index.entries, &entry)) {
            free(name);
            break;
        }
    }
    fclose(file);

    // Offsets follow the header, each member right after the previous one;
    // an archive whose members would reach past 4 GiB cannot be addressed.
    uint64_t offset = header_length;
    for (int i = first; good && i < data_index.entries.count; i++) {
        data_index_entry* e = entry_at(i);
        if (offset + e->size > 0xffffffffu)
            good = false;
        e->offset = uint32_t(offset);
        offset += e->size;
    }
    if (good)
        return;
    for (int i = first; i < data_index.entries.count; i++)
        free(const_cast<char*>(entry_at(i)->name));
    data_index.entries.count = first;
}

bool ends_in_saf(const char* name)
{
    size_t length = strlen(name);
    return length > 4 && compare_names_folded(name + length - 4, ".saf") == 0;
}

void sort_entries()
{
    heap_sort(data_index.entries.items, data_index.entries.count, sizeof(data_index_entry), data_index_compare);
}

// The list of unique names, one per case-folded name in index order, each in
// the spelling of its lowest-source entry. False when it cannot be allocated.
bool make_unique_names()
{
    int count = data_index.entries.count;
    auto names = static_cast<const char**>(data_index_names_alloc(sizeof(const char*) * (size_t(count) + 1)));
    if (!names)
        return false;
    int kept = 0;
    for (int i = 0; i < count; i++) {
        const char* name = entry_at(i)->name;
        if (kept == 0 || compare_names_folded(names[kept - 1], name) != 0)
            names[kept++] = name;
    }
    names[kept] = nullptr;
    data_index.unique_names = names;
    return true;
}

// Frees every entry of a build that could not be finished. A loose file's
// entry owns its path (its name points into it); an archive member's owns its
// name and shares the archive's path.
void discard_entries(int dir_count)
{
    for (int i = 0; i < data_index.entries.count; i++) {
        data_index_entry* e = entry_at(i);
        if (e->source < dir_count)
            free(const_cast<char*>(e->path));
        else
            free(const_cast<char*>(e->name));
    }
    grow_array_free(&data_index.entries);
}

} // namespace

void* (*data_index_names_alloc)(size_t size) = malloc;

int data_index_build()
{
    if (data_index.built)
        return 1;
    grow_array_init(&data_index.entries, sizeof(data_index_entry));

    int dir_count = 0;
    for (const char* dir; (dir = data_dir(dir_count)) != nullptr; dir_count++) {
        if (data_folders_ignored)
            continue;
        std::vector<folder_id> visited;
        struct stat info;
        if (stat(dir, &info) == 0)
            visited.push_back({info.st_dev, info.st_ino});
        data_dir_scan(dir, strlen(dir), dir_count, visited);
    }
    // Files held in memory come before every folder, as they do for '@' opens.
    memory_files_index(&data_index.entries, -1);
    sort_entries();

    // Archives are found among the loose files only; members named .saf are
    // ordinary members.
    int source = dir_count;
    int loose_count = data_index.entries.count;
    for (int i = 0; i < loose_count; i++) {
        if (!ends_in_saf(entry_at(i)->name))
            continue;
        archive_scan(entry_at(i)->path, source);
        source++;
    }
    sort_entries();

    // Without its list of names the index would answer lookups but list
    // nothing; it is dropped whole instead, and the next use builds it again.
    if (!make_unique_names()) {
        tovl_log("Can't allocate the list of %d data file names; the data-file index is not built\n",
                 data_index.entries.count);
        discard_entries(dir_count);
        return 0;
    }
    data_index.built = 1;
    // A name missed while there was no index may be in it.
    data_misses_forget();
    return 1;
}

int data_index_find(const char* name)
{
    if (!name || !data_index.built)
        return -1;
    int low = 0, high = data_index.entries.count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (compare_names_folded(entry_at(middle)->name, name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < data_index.entries.count && compare_names_folded(entry_at(low)->name, name) == 0)
        return low;
    return -1;
}

const data_index_entry* data_index_entry_at(int i)
{
    if (i < 0 || i >= data_index.entries.count)
        return nullptr;
    return entry_at(i);
}

const char* const* data_file_list()
{
    data_index_build();
    return data_index.unique_names;
}

int data_index_describe(int i, char* buffer, int n)
{
    if (i < 0 || i >= data_index.entries.count)
        return 0;
    if (buffer && n > 0)
        snprintf(buffer, size_t(n), "%s -> %s", entry_at(i)->name, entry_at(i)->path);
    return 1;
}

void data_index_reset()
{
    data_misses_forget();
    if (!data_index.built)
        return;
    int dir_count = 0;
    while (data_dir(dir_count))
        dir_count++;
    discard_entries(dir_count);
    free(data_index.unique_names);
    data_index.unique_names = nullptr;
    data_index.built = 0;
}
