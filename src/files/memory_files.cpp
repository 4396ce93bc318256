// Data held in memory: a read stream over bytes, and data files registered
// under '@' names. The tests and the fuzzing harnesses feed the readers this
// way without a disk; the game itself registers nothing, and with nothing
// registered every lookup here returns at once.
//
// The bytes reach the stream record as a C library FILE made with
// fopencookie, so the formatted reader, the gzip and the .scram layers and
// seeks inside archives work on them exactly as on a file.

#include "files/files.h"
#include "files/stream_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/types.h>
#include <vector>

namespace {

using byte_block = std::shared_ptr<const std::vector<uint8_t>>;

// What an open memory FILE reads from. A registered file's bytes are shared,
// so replacing or dropping it never pulls them from under an open stream.
struct memory_cookie {
    const uint8_t* data;
    size_t size;
    size_t position;
    byte_block keep; // null when the caller owns the bytes
};

ssize_t cookie_read(void* cookie, char* buffer, size_t n)
{
    memory_cookie* m = static_cast<memory_cookie*>(cookie);
    size_t left = m->size - m->position;
    if (n > left)
        n = left;
    if (n == 0)
        return 0;
    memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return ssize_t(n);
}

int cookie_seek(void* cookie, off64_t* offset, int whence)
{
    memory_cookie* m = static_cast<memory_cookie*>(cookie);
    off64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(m->position) : off64_t(m->size);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return -1;
    off64_t target = from + *offset;
    if (target < 0 || uint64_t(target) > m->size)
        return -1;
    m->position = size_t(target);
    *offset = target;
    return 0;
}

int cookie_close(void* cookie)
{
    delete static_cast<memory_cookie*>(cookie);
    return 0;
}

FILE* open_bytes(const uint8_t* data, size_t size, byte_block keep)
{
    memory_cookie* m = new (std::nothrow) memory_cookie{data, size, 0, std::move(keep)};
    if (!m)
        return nullptr;
    cookie_io_functions_t io = {cookie_read, nullptr, cookie_seek, cookie_close};
    FILE* file = fopencookie(m, "rb", io);
    if (!file)
        delete m;
    return file;
}

// ---------------------------------------------------------------------------
// The registry
// ---------------------------------------------------------------------------

struct memory_file {
    std::string name; // data-relative, no '@'
    byte_block bytes;
};

std::vector<memory_file> memory_files;

// The index path of a registered file: a prefix no data directory path has
// (those begin with a data directory, which ends in '/'), then the name.
constexpr char index_prefix[] = "memory:";
constexpr size_t index_prefix_length = sizeof index_prefix - 1;

const memory_file* find_file(const char* name)
{
    for (const memory_file& f : memory_files)
        if (strcasecmp(f.name.c_str(), name) == 0)
            return &f;
    return nullptr;
}

FILE* open_registered(const memory_file* f)
{
    return open_bytes(f->bytes->data(), f->bytes->size(), f->bytes);
}

} // namespace

stream* stream_open_memory_stored(const void* data, size_t size, int gzip, int enciphered)
{
    if (!data && size)
        return nullptr;
    // The stream layer counts positions in 32 bits below its no-limit mark.
    if (size >= size_t(stream_no_limit))
        return nullptr;
    static const uint8_t nothing = 0;
    FILE* file = open_bytes(data ? static_cast<const uint8_t*>(data) : &nothing, size, nullptr);
    if (!file)
        return nullptr;
    stream* s = static_cast<stream*>(malloc(sizeof(stream)));
    if (!s) {
        fclose(file);
        return nullptr;
    }
    if (!stream_open_file(s, file, 0, uint32_t(size), gzip, enciphered)) {
        free(s);
        return nullptr;
    }
    return s;
}

stream* stream_open_memory(const void* data, size_t size)
{
    return stream_open_memory_stored(data, size, 0, 0);
}

int memory_file_add(const char* name, const void* data, size_t size)
{
    if (!name || (!data && size) || size >= size_t(stream_no_limit))
        return 0;
    if (name[0] == '@')
        name++;
    if (!name[0])
        return 0;
    auto bytes = std::make_shared<const std::vector<uint8_t>>(static_cast<const uint8_t*>(data),
        static_cast<const uint8_t*>(data) + size);
    // An index built before would list the old bytes (an archive's members
    // at their old offsets); the next open builds it again.
    data_index_reset();
    for (memory_file& f : memory_files) {
        if (strcasecmp(f.name.c_str(), name) == 0) {
            f.bytes = std::move(bytes);
            return 1;
        }
    }
    memory_files.push_back({name, std::move(bytes)});
    return 1;
}

void memory_files_clear()
{
    memory_files.clear();
    data_index_reset();
}

int memory_file_open_in(stream* s, const char* name, const char* mode)
{
    if (memory_files.empty() || !strchr(mode, 'r') || strchr(mode, '+'))
        return 0;
    static const struct {
        const char* suffix;
        int gzip, enciphered;
    } forms[] = {{"", 0, 0}, {".gz", 1, 0}, {".scram", 0, 1}, {".gz.scram", 1, 1}};
    for (const auto& form : forms) {
        std::string wanted = std::string(name) + form.suffix;
        const memory_file* f = find_file(wanted.c_str());
        if (!f)
            continue;
        FILE* file = open_registered(f);
        if (!file)
            return 0;
        return stream_open_file(s, file, 0, uint32_t(f->bytes->size()), form.gzip, form.enciphered);
    }
    return 0;
}

FILE* memory_file_open_path(const char* path)
{
    if (memory_files.empty() || strncmp(path, index_prefix, index_prefix_length) != 0)
        return nullptr;
    const memory_file* f = find_file(path + index_prefix_length);
    return f ? open_registered(f) : nullptr;
}

void memory_files_index(grow_array* entries, int source)
{
    for (const memory_file& f : memory_files) {
        size_t length = index_prefix_length + f.name.size();
        char* path = static_cast<char*>(malloc(length + 1));
        if (!path)
            return;
        memcpy(path, index_prefix, index_prefix_length);
        memcpy(path + index_prefix_length, f.name.c_str(), f.name.size() + 1);
        size_t size = f.bytes->size();
        data_index_entry entry{path, path + index_prefix_length, 0, uint32_t(size), source};
        if (!grow_array_append(entries, &entry)) {
            free(path);
            return;
        }
    }
}
