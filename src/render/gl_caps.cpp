// GL capabilities: what the driver is, which extensions it has, and the
// extension entry points the renderer calls.

#include "render/render.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

// Collects the driver's strings, version, extension flags and texture unit count in gl_caps, and
// the extension functions in gl_ext_procs. gl_init_extensions does both and needs a current GL
// context. The parsing is kept in gl_caps_from_strings, which makes no GL call when read_units is
// 0. gl_caps keeps the string pointers themselves, so the strings must outlive it.
gl_caps_record gl_caps = {"NULL", "NULL", "NULL", "NULL", 0, 0, 0, 0, 0, 0, 0, 1};
gl_ext_proc_table gl_ext_procs;

namespace {

constexpr const char* proc_names[] = {
#define GL_EXT_PROC_NAME(type, name) #name,
    GL_EXT_PROC_LIST(GL_EXT_PROC_NAME)
#undef GL_EXT_PROC_NAME
};

static_assert(sizeof proc_names / sizeof proc_names[0] == gl_ext_proc_count);

const char* string_or_null(const GLubyte* text)
{
    return text ? reinterpret_cast<const char*>(text) : "NULL";
}

void fetch_procs()
{
    int index = 0;
// The running index pairs a member with its name only because both macros expand the same list in
// the same order. An entry may end up null, so test it before calling.
#define GL_EXT_PROC_FETCH(type, name) \
    gl_ext_procs.name = reinterpret_cast<type>(SDL_GL_GetProcAddress(proc_names[index++]));
    GL_EXT_PROC_LIST(GL_EXT_PROC_FETCH)
#undef GL_EXT_PROC_FETCH
}

} // namespace

int gl_extension_present(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name || strchr(name, ' '))
        return 0;
    size_t length = strlen(name);
    const char* from = extensions;
    while (const char* hit = strstr(from, name)) {
        // Only whole words count: "GL_EXT_texture" is not found in "GL_EXT_texture3D". The test
        // for the start of the list comes first so that hit[-1] is not read there.
        bool starts = hit == extensions || hit[-1] == ' ';
        bool ends = hit[length] == 0 || hit[length] == ' ';
        if (starts && ends)
            return 1;
        // Skipping the whole hit misses nothing, because name holds no space and so no word can
        // begin inside it.
        from = hit + length;
    }
    return 0;
}

void gl_caps_from_strings(const char* vendor, const char* renderer, const char* version,
    const char* extensions, int read_units)
{
    gl_caps.vendor = vendor ? vendor : "NULL";
    gl_caps.renderer = renderer ? renderer : "NULL";
    gl_caps.version = version ? version : "NULL";
    gl_caps.extensions = extensions ? extensions : "NULL";

    int major = 0, minor = 0;
    // "2.1.0" gives 2 and 1. Text without both numbers, such as "NULL", gives 0 and 0, even if the
    // first one parsed.
    if (sscanf(gl_caps.version, "%d.%d", &major, &minor) == 2) {
        gl_caps.version_major = major;
        gl_caps.version_minor = minor;
    } else {
        gl_caps.version_major = 0;
        gl_caps.version_minor = 0;
    }

    const char* list = gl_caps.extensions;
    gl_caps.has_generate_mipmap = gl_extension_present(list, "GL_SGIS_generate_mipmap");
    gl_caps.has_framebuffer_object = gl_extension_present(list, "GL_EXT_framebuffer_object");
    gl_caps.has_multitexture = gl_extension_present(list, "GL_ARB_multitexture");
    gl_caps.has_fragment_shader = gl_extension_present(list, "GL_ARB_fragment_shader");
    gl_caps.has_vertex_shader = gl_extension_present(list, "GL_ARB_vertex_shader");

    gl_caps.texture_units = 1;
    if (gl_caps.has_multitexture && read_units) {
        // Starts at 1 so that a failed query still leaves a usable count.
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        gl_caps.texture_units = units;
        tovl_log("%d texture units\n", units);
    }
}

void gl_init_extensions()
{
    gl_caps_from_strings(string_or_null(glGetString(GL_VENDOR)), string_or_null(glGetString(GL_RENDERER)),
        string_or_null(glGetString(GL_VERSION)), string_or_null(glGetString(GL_EXTENSIONS)), 1);
    fetch_procs();
    render_track_calls_fill();
}
