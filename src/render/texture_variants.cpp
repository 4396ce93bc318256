// The picture variants the appearance menus offer: every PNG of the data
// files whose file name starts with a prefix, without normal and specular maps.

#include "render/render.h"

#include "files/files.h"

#include <cstdlib>
#include <cstring>

namespace {

// The length test comes first because the size_t subtraction would wrap for a name shorter than
// the suffix.
bool ends_with(const char* text, size_t length, const char* suffix)
{
    size_t n = strlen(suffix);
    return length >= n && memcmp(text + length - n, suffix, n) == 0;
}

void append_string(grow_array* list, const char* text)
{
    if (!grow_array_append(list, &text))
        out_of_memory();
}

} // namespace

// Fills two parallel arrays: paths item i belongs to names item i. Item 0 is the default, marked
// by a null path, so readers must test for null. Earlier contents are dropped, and a null file
// list leaves the default alone.
void list_texture_variants(grow_array* paths, grow_array* names, const char* prefix)
{
    if (!paths->items)
        grow_array_init(paths, int(sizeof(const char*)));
    if (!names->items)
        grow_array_init(names, int(sizeof(const char*)));
    paths->count = 0;
    names->count = 0;
    append_string(paths, nullptr);
    append_string(names, intern_string("default"));

    const char* const* files = data_file_list();
    if (!files)
        return;
    size_t prefix_length = strlen(prefix);
    for (int i = 0; files[i]; i++) {
        const char* name = files[i];
        size_t length = strlen(name);
        size_t stem; // length without ".png" / ".png.scram"
        bool scrambled;
        if (ends_with(name, length, ".png") && !ends_with(name, length, "_norm.png")
            && !ends_with(name, length, "_spec.png")) {
            stem = length - 4;
            scrambled = false;
        } else if (ends_with(name, length, ".png.scram") && !ends_with(name, length, "_norm.png.scram")
            && !ends_with(name, length, "_spec.png.scram")) {
            stem = length - 10;
            scrambled = true;
        } else {
            continue;
        }
        const char* slash = strrchr(name, '/');
        const char* last = slash ? slash + 1 : name;
        // The second test rejects a prefix that runs into the extension, where variant_length
        // would wrap below zero. A stem equal to the prefix passes and gives an empty variant
        // name.
        if (strncmp(last, prefix, prefix_length) != 0 || last + prefix_length > name + stem)
            continue;

        // Dropping the 6 characters of ".scram" lists both forms alike: "a/kx_red.png.scram"
        // becomes "@a/kx_red.png".
        size_t path_length = scrambled ? length - 6 : length;
        // The 2 extra bytes hold the leading '@' and the terminating zero.
        char* path = static_cast<char*>(checked_malloc(path_length + 2));
        path[0] = '@';
        memcpy(path + 1, name, path_length);
        path[path_length + 1] = 0;
        append_string(paths, intern_string(path));
        free(path);

        // For "a/kx_red.png" and prefix "kx_", stem is 8 and the variant starts at 5, leaving the
        // 3 characters "red".
        size_t variant_length = size_t(name + stem - (last + prefix_length));
        char* variant = static_cast<char*>(checked_malloc(variant_length + 1));
        memcpy(variant, last + prefix_length, variant_length);
        variant[variant_length] = 0;
        append_string(names, intern_string(variant));
        free(variant);
    }
}
