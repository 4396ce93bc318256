// Streams: opening a data file by path or '@' name in whichever stored form
// exists (plain, .gz, .scram, .gz.scram; loose or inside an archive), the
// byte source every read takes from, and the byte-level reads and writes.

#include "files/files.h"
#include "files/stream_local.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// How long a path may be for each thing done with it (besides making the
// folders along it); a longer one is not used at all, since a cut path would
// name some other file.
constexpr size_t backup_path_max = 1000; // a "~" mode copies the old file aside
constexpr size_t stored_form_path_max = 1022; // the path with a stored form's suffix

// Backups are "<path>.~N~" with N from 1 up to below this.
constexpr int backup_number_limit = 10000;

// The stored forms of a data file, in the order they are looked for: the file
// as it is, then gzip-compressed, enciphered, and enciphered after compression.
struct stored_form {
    const char* suffix;
    int gzip, enciphered;
};
constexpr stored_form stored_forms[] = {{"", 0, 0}, {".gz", 1, 0}, {".scram", 0, 1}, {".gz.scram", 1, 1}};

// A pure read mode holds 'r' and no '+'; everything else writes.
bool is_read_mode(const char* mode)
{
    return strchr(mode, 'r') && !strchr(mode, '+');
}

void reset_record(stream* s, FILE* file, uint32_t base, uint32_t limit, int gzip, int enciphered)
{
    s->file = file;
    s->base = base;
    s->limit = limit;
    s->position = 0;
    s->pushback = -1;
    s->gzip = gzip;
    s->enciphered = enciphered;
    s->compressed_limit = 0;
    s->compressed_count = 0;
    s->end = 0;
    s->read_pointer = s->output;
    s->reader = nullptr;
    s->save_target = nullptr;
    s->save_temp = nullptr;
    s->write_failed = 0;
}

// The record a write open fills in (save_open keeps the save's names in it).
stream* s_opening = nullptr;

// fopen that does not take a folder for a file: reading a folder yields no
// bytes, and a folder named like a data file must not hide its .gz form.
// Only plain files are read: a FIFO or device could block or never end, so
// it is opened without waiting and refused.
FILE* open_file(const char* path, const char* mode)
{
    if (is_read_mode(mode)) {
        int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            return nullptr;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        FILE* file = fdopen(fd, mode);
        if (!file)
            close(fd);
        return file;
    }
    // Whatever is written may be a file some earlier read did not find.
    data_misses_forget();
    if (opening_live)
        return live_open(path);
    if (is_save_mode(mode))
        return save_open(s_opening, path, mode);
    // Appending or updating works on the file in place; like reading, only a
    // plain file is opened (a FIFO would wait for a reader).
    struct stat info;
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode))
        return nullptr;
    return fopen(path, mode);
}

bool file_readable(const char* path)
{
    FILE* file = open_file(path, "rb");
    if (!file)
        return false;
    fclose(file);
    return true;
}

// Copies the file at path to the first free "<path>.~N~" (N = 1..9999).
bool make_backup(const char* path)
{
    FILE* old = open_file(path, "rb");
    if (!old)
        return true; // nothing to keep
    char backup[backup_path_max + sizeof ".~9999~"];
    int n = 1;
    for (; n < backup_number_limit; n++) {
        snprintf(backup, sizeof backup, "%s.~%d~", path, n);
        if (!file_readable(backup))
            break;
    }
    if (n >= backup_number_limit) {
        fclose(old);
        return false;
    }
    FILE* copy = fopen(backup, "wb");
    if (!copy) {
        fclose(old);
        return false;
    }
    bool good = true;
    std::vector<char> block(65536);
    for (;;) {
        size_t got = fread(block.data(), 1, block.size(), old);
        if (got && fwrite(block.data(), 1, got, copy) != got)
            good = false;
        if (got < block.size()) {
            if (ferror(old))
                good = false;
            break;
        }
        if (!good)
            break;
    }
    fclose(old);
    if (fclose(copy) != 0)
        good = false;
    return good;
}

// A failed open leaves a record that closes as nothing.
int fail_open(stream* s)
{
    if (s->reader)
        scram_close(s->reader);
    s->reader = nullptr;
    if (s->file)
        fclose(s->file);
    s->file = nullptr;
    s->gzip = 0;
    s->enciphered = 0;
    return 0;
}

// Starts the decoders a stored form needs on a file positioned at its data;
// on failure everything is released.
int start_decoders(stream* s)
{
    if (s->enciphered) {
        s->reader = scram_open(s->file);
        if (!s->reader)
            return fail_open(s);
    }
    if (s->gzip && !stream_gzip_begin(s))
        return fail_open(s);
    return 1;
}

// Bytes from the stream's source, never past its limit: inflated bytes for
// gzip, deciphered bytes for .scram, else the file's own bytes. Position
// counts what was delivered; the pushback slot is the caller's business.
int source_read(stream* s, void* destination, int n)
{
    if (n <= 0 || s->position >= s->limit)
        return 0;
    uint32_t room = s->limit - s->position;
    if (uint32_t(n) > room)
        n = int(room);
    int got;
    if (s->gzip)
        got = stream_inflate_read(s, destination, n);
    else if (s->enciphered)
        got = scram_read(s->reader, destination, n);
    else
        got = int(fread(destination, 1, size_t(n), s->file));
    if (got < 0)
        got = 0;
    s->position += uint32_t(got);
    return got;
}

int source_byte(stream* s)
{
    if (!s->gzip && !s->enciphered) {
        if (s->position >= s->limit)
            return -1;
        int c = fgetc(s->file);
        if (c == EOF)
            return -1;
        s->position++;
        return c;
    }
    uint8_t byte;
    return source_read(s, &byte, 1) == 1 ? byte : -1;
}

// The path of a '@' name in data directory i, or empty when it would be
// longer than a data path may be.
std::string data_path(const char* dir, const char* rest)
{
    std::string path = std::string(dir) + rest;
    if (path.size() > size_t(data_path_max))
        return std::string();
    return path;
}

// ---------------------------------------------------------------------------
// Names found nowhere
// ---------------------------------------------------------------------------

// A '@' name that no data folder and no index entry holds, in any stored
// form, is remembered, so that asking again (a track's statues each look for
// a dozen map pictures that mostly do not exist) costs a lookup here instead
// of a failed open in every folder for every stored form. They are forgotten
// whenever the file layer writes, renames or registers a file, and before
// each track.
constexpr size_t remembered_misses_max = 1 << 16; // past this the set starts over

struct read_misses_record {
    std::mutex lock;
    std::set<std::string, std::less<>> names;
};

read_misses_record read_misses;

bool miss_remembered(const char* rest)
{
    std::lock_guard<std::mutex> hold(read_misses.lock);
    return read_misses.names.find(std::string_view(rest)) != read_misses.names.end();
}

void miss_remember(const char* rest)
{
    std::lock_guard<std::mutex> hold(read_misses.lock);
    if (read_misses.names.size() >= remembered_misses_max)
        read_misses.names.clear();
    read_misses.names.emplace(rest);
}

} // namespace

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

void data_misses_forget()
{
    std::lock_guard<std::mutex> hold(read_misses.lock);
    read_misses.names.clear();
}

int stream_open_file(stream* s, FILE* file, uint32_t base, uint32_t limit, int gzip, int enciphered)
{
    reset_record(s, file, base, limit, gzip, enciphered);
    return start_decoders(s);
}

int file_open_plain(stream* s, const char* path, const char* mode)
{
    if (!s)
        return 0;
    reset_record(s, nullptr, 0, stream_no_limit, 0, 0);
    if (!path || !mode)
        return 0;
    size_t length = strlen(path);
    bool backup = mode[0] == '~';
    const char* open_mode = backup ? mode + 1 : mode;
    bool reading = is_read_mode(open_mode);

    if (!reading && length <= folder_path_max)
        make_folders_along(path);

    if (backup) {
        if (length > backup_path_max || !make_backup(path))
            return 0;
    }

    int gzip = 0, enciphered = 0;
    s_opening = s;
    FILE* file = open_file(path, open_mode);
    s_opening = nullptr;
    if (!file && !reading)
        return 0;
    if (!file) {
        // The path itself was the plain form; try the others.
        for (const stored_form& form : std::span(stored_forms).subspan(1)) {
            if (length + strlen(form.suffix) > stored_form_path_max)
                continue;
            std::string stored = std::string(path) + form.suffix;
            file = open_file(stored.c_str(), open_mode);
            if (file) {
                gzip = form.gzip;
                enciphered = form.enciphered;
                break;
            }
        }
        if (!file)
            return 0;
    }
    // The save's names were put in the record by save_open; keep them.
    char* target = s->save_target;
    char* temp = s->save_temp;
    reset_record(s, file, 0, stream_no_limit, gzip, enciphered);
    s->save_target = target;
    s->save_temp = temp;
    return start_decoders(s);
}

namespace {

// Opens as stream_open_in says, without the report of a failed write.
int open_in(stream* s, const char* name, const char* mode);

} // namespace

int stream_open_in(stream* s, const char* name, const char* mode)
{
    if (open_in(s, name, mode))
        return 1;
    // A file the game wants to write and cannot even create is a failed save.
    if (name && mode && !is_read_mode(mode[0] == '~' ? mode + 1 : mode))
        save_report_failure(name);
    return 0;
}

int (*archive_member_check)(FILE* file, const char* name, uint64_t offset, uint64_t size) = nullptr;

namespace {

int open_in(stream* s, const char* name, const char* mode)
{
    if (!s)
        return 0;
    reset_record(s, nullptr, 0, stream_no_limit, 0, 0);
    if (!name || !mode)
        return 0;
    data_index_build();
    if (name[0] != '@')
        return file_open_plain(s, name, mode);

    const char* rest = name + 1;
    if (memory_file_open_in(s, rest, mode))
        return 1;
    // Writes go to the per-user folder only: one that cannot be written there
    // fails rather than landing in the game's own folder, where it would
    // replace shipped files.
    bool writing = !is_read_mode(mode[0] == '~' ? mode + 1 : mode);
    if (!writing && miss_remembered(rest))
        return 0;
    for (int i = 0; const char* dir = data_dir(i); i++) {
        if (!writing && data_folders_ignored)
            break;
        std::string path = data_path(dir, rest);
        if (!path.empty() && file_open_plain(s, path.c_str(), mode))
            return 1;
        if (writing)
            return 0;
    }
    if (writing)
        return 0; // archives are never written

    // The index: the stored form with the lowest source; on equal sources the
    // earlier form in the table's order.
    const data_index_entry* chosen = nullptr;
    int gzip = 0, enciphered = 0;
    for (const stored_form& form : stored_forms) {
        std::string wanted = std::string(rest) + form.suffix;
        const data_index_entry* e = data_index_entry_at(data_index_find(wanted.c_str()));
        if (e && (!chosen || e->source < chosen->source)) {
            chosen = e;
            gzip = form.gzip;
            enciphered = form.enciphered;
        }
    }
    if (!chosen) {
        miss_remember(rest);
        return 0;
    }

    // The entry's own path: loose files open under their stored spelling, which
    // matters on a file system that tells letter cases apart.
    FILE* file = memory_file_open_path(chosen->path);
    if (!file)
        file = open_file(chosen->path, "rb");
    if (!file)
        return 0;
    reset_record(s, file, chosen->offset, chosen->size, gzip, enciphered);
    // A member of the models archive is checked against its shipped digest
    // the first time it is opened; a damaged one does not open.
    if (chosen->offset > 0 && archive_member_check &&
        !archive_member_check(file, chosen->name, chosen->offset, chosen->size))
        return fail_open(s);
    if (fseeko(file, off_t(chosen->offset), SEEK_SET) != 0)
        return fail_open(s);
    return start_decoders(s);
}

} // namespace

stream* stream_open(const char* name, const char* mode)
{
    stream* s = static_cast<stream*>(malloc(sizeof(stream)));
    if (!s)
        return nullptr;
    if (!stream_open_in(s, name, mode)) {
        free(s);
        return nullptr;
    }
    return s;
}

int stream_close_in(stream* s)
{
    if (s->gzip)
        inflateEnd(&s->inflater);
    if (s->enciphered && s->reader)
        scram_close(s->reader);
    s->reader = nullptr;
    s->gzip = 0;
    s->enciphered = 0;
    if (!s->file)
        return EOF;
    // An earlier write that failed (a full disk) fails the close too, though
    // fclose itself may succeed.
    int good = s->save_temp ? save_sync(s) : !s->write_failed && !ferror(s->file);
    if (fclose(s->file) != 0)
        good = 0;
    s->file = nullptr;
    if (s->save_temp) {
        good = save_finish(s, good);
        data_misses_forget(); // the saved file is in place now
    }
    return good ? 0 : EOF;
}

int stream_close(stream* s)
{
    if (!s)
        return 0;
    int closed = stream_close_in(s) == 0;
    free(s);
    return closed;
}

// The path a '@' name stands for in the per-user folder (directory 0).
static bool user_path(const char* name, std::string* path)
{
    if (name[0] == '@') {
        const char* dir = data_dir(0);
        if (!dir)
            return false;
        *path = std::string(dir) + (name + 1);
    } else {
        *path = name;
    }
    return path->size() <= size_t(data_path_max);
}

int user_file_rename(const char* from, const char* to)
{
    if (!from || !to)
        return 0;
    std::string from_path, to_path;
    if (!user_path(from, &from_path) || !user_path(to, &to_path))
        return 0;
    // rename replaces an existing target in one step, so a missing source
    // leaves the target as it was.
    int renamed = rename(from_path.c_str(), to_path.c_str()) == 0;
    data_misses_forget();
    return renamed;
}

// ---------------------------------------------------------------------------
// Byte-level reads
// ---------------------------------------------------------------------------

int stream_getc(stream* s)
{
    if (s->pushback >= 0) {
        int c = s->pushback;
        s->pushback = -1;
        return c;
    }
    return source_byte(s);
}

int stream_peekc(stream* s)
{
    if (s->pushback < 0)
        s->pushback = source_byte(s);
    return s->pushback;
}

char* stream_gets(stream* s, char* buffer, int n)
{
    if (n <= 0)
        return nullptr;
    int length = 0;
    while (length < n - 1) {
        int c = stream_getc(s);
        if (c < 0)
            break;
        buffer[length++] = char(c);
        if (c == '\n')
            break;
    }
    buffer[length] = 0;
    if (length == 0 && n > 1)
        return nullptr;
    return buffer;
}

int stream_read(stream* s, void* buffer, int n)
{
    if (n <= 0)
        return 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    int count = 0;
    if (s->pushback >= 0) {
        bytes[count++] = uint8_t(s->pushback);
        s->pushback = -1;
    }
    // The source may hand out less than asked (a gzip or .scram reader ends
    // at its data's end); keep asking until it gives nothing.
    while (count < n) {
        int got = source_read(s, bytes + count, n - count);
        if (got <= 0)
            break;
        count += got;
    }
    return count;
}

int stream_seek(stream* s, uint32_t offset)
{
    if (s->gzip || s->enciphered || offset >= s->limit)
        return 0;
    s->pushback = -1;
    if (fseeko(s->file, off_t(s->base) + off_t(offset), SEEK_SET) != 0)
        return 0;
    s->position = offset;
    return 1;
}

int64_t stream_bytes_left(stream* s)
{
    if (!s || !s->file || s->gzip)
        return -1;
    int64_t stored;
    if (s->limit != stream_no_limit) {
        stored = int64_t(s->limit);
    } else {
        struct stat info;
        if (fstat(fileno(s->file), &info) != 0 || !S_ISREG(info.st_mode))
            return -1;
        stored = int64_t(info.st_size) - int64_t(s->base);
    }
    // The byte taken ahead is counted as consumed but is still to be read.
    int64_t left = stored - int64_t(s->position);
    if (left < 0)
        left = 0;
    return s->pushback >= 0 ? left + 1 : left;
}

// ---------------------------------------------------------------------------
// Writes (streams opened for writing are always plain files)
// ---------------------------------------------------------------------------

// A write that fails marks the stream, so that its close fails as well.

int stream_putc(stream* s, int byte)
{
    if (!save_write_allowed(s))
        return 0;
    int ok = fputc(byte, s->file) != EOF;
    s->write_failed |= !ok;
    return ok;
}

int stream_puts(stream* s, const char* text)
{
    if (!save_write_allowed(s))
        return EOF;
    int result = fputs(text, s->file);
    s->write_failed |= result == EOF;
    return result;
}

int stream_write(stream* s, const void* bytes, int n)
{
    if (n <= 0)
        return 0;
    if (!save_write_allowed(s))
        return 0;
    int written = int(fwrite(bytes, 1, size_t(n), s->file));
    s->write_failed |= written != n;
    return written;
}

int stream_printf(stream* s, const char* format, ...)
{
    if (!save_write_allowed(s))
        return -1;
    va_list args;
    va_start(args, format);
    int result = vfprintf(s->file, format, args);
    va_end(args);
    s->write_failed |= result < 0;
    return result;
}

int stream_flush(stream* s)
{
    int result = fflush(s->file);
    s->write_failed |= result != 0;
    return s->write_failed ? EOF : result;
}
