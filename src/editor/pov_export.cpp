// The track as a scene for the POV-Ray renderer: the statues' models as
// mesh2 declarations, the statues and billboards as unions, the ground as a
// height field over a 16-bit picture of the heights as they are now; and the
// pictures the statues' image maps name, written beside the scene.

#include "editor/editor.h"

#include "files/files.h"
#include "render/render.h"
#include "track/track.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* scene_file = "track.pov";
constexpr const char* ground_file = "track_ground.png";

// The scene language has no escape inside a string: a name holding a
// double quote or a line break cannot be written.
bool writable_name(const char* name)
{
    return !name || !strpbrk(name, "\"\r\n");
}

const char* model_of(const statue& s)
{
    return s.model ? model_name(s.model) : nullptr;
}

// A statue's picture is written only when it loaded.
const char* picture_of(const statue& s)
{
    return s.texture ? s.texture_file : nullptr;
}

// The first name the scene could not hold, or null.
const char* unwritable_name()
{
    for (int i = 0; i < statue_list.count; i++) {
        const statue& s = *grow_array_at<statue>(&statue_list, i);
        if (!writable_name(model_of(s)))
            return model_of(s);
        if (s.model && !writable_name(picture_of(s)))
            return picture_of(s);
    }
    for (int i = 0; i < billboard_list.count; i++) {
        const billboard& b = *grow_array_at<billboard>(&billboard_list, i);
        if (!writable_name(b.picture))
            return b.picture;
    }
    return nullptr;
}

int write_statues(stream* s)
{
    int ok = 1;
    int n = statue_list.count;
    std::vector<bool> declared(size_t(n), false);
    for (int i = 0; i < n && ok; i++) {
        const statue& st = *grow_array_at<statue>(&statue_list, i);
        const char* name = model_of(st);
        if (!name || declared[size_t(i)])
            continue;
        for (int k = i; k < n; k++) {
            const char* other = model_of(*grow_array_at<statue>(&statue_list, k));
            if (other && strcmp(other, name) == 0)
                declared[size_t(k)] = true;
        }
        ok = stream_puts(s, "#declare ") >= 0 && pov_write_identifier(s, name) && stream_puts(s, " = ") >= 0;
        if (ok)
            model_export_pov(st.model, s);
    }
    ok = ok && stream_puts(s, "#declare statues = union {\n") >= 0;
    for (int i = 0; i < n && ok; i++) {
        const statue& st = *grow_array_at<statue>(&statue_list, i);
        const char* name = model_of(st);
        if (!name)
            continue;
        ok = stream_puts(s, "\tobject {\n\t\t") >= 0 && pov_write_identifier(s, name) && stream_puts(s, "\n") >= 0;
        if (const char* picture = picture_of(st); ok && picture) {
            size_t length = strlen(picture);
            const char* kind = length >= 5 && strcmp(picture + length - 4, ".ppm") == 0 ? "ppm" : "png";
            ok = stream_printf(s, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                     kind, picture[0] == '@' ? picture + 1 : picture) > 0;
        }
        const float* m = st.orientation;
        ok = ok &&
             stream_printf(s, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", double(m[0]), double(m[3]),
                 double(m[6]), double(m[1]), double(m[4]), double(m[7]), double(m[2]), double(m[5]),
                 double(m[8])) > 0 &&
             stream_printf(s, "\t\ttranslate <%f,%f,%f>\n\t}\n", double(st.x), double(st.y), double(st.z)) > 0;
    }
    return ok && stream_puts(s, "}\n") >= 0;
}

int write_billboards(stream* s)
{
    int ok = stream_puts(s, "#declare billboards = union {\n") >= 0;
    for (int i = 0; i < billboard_list.count && ok; i++) {
        const billboard& b = *grow_array_at<billboard>(&billboard_list, i);
        if (!b.picture)
            continue;
        ok = stream_puts(s, "object {\n\t") >= 0 && pov_write_identifier(s, b.picture) &&
             stream_printf(s, "()\n\ttranslate <%f,%f,%f>\n}\n", double(b.x), double(b.y), double(b.z)) > 0;
    }
    return ok && stream_puts(s, "}\n") >= 0;
}

// The heights between the extremes they have now, as the 16-bit picture the
// height field reads.
int write_ground_picture(const terrain* t, const std::string& path, float* low, float* high)
{
    size_t points = size_t(t->grid_size) * size_t(t->grid_size);
    float lo = t->heights[0], hi = t->heights[0];
    for (size_t k = 1; k < points; k++) {
        lo = t->heights[k] < lo ? t->heights[k] : lo;
        hi = t->heights[k] > hi ? t->heights[k] : hi;
    }
    *low = lo;
    *high = hi;
    std::vector<uint16_t> samples(points);
    double range = double(hi) - double(lo), scale = range > 0 ? 65535.0 / range : 0.0;
    for (size_t k = 0; k < points; k++) {
        double v = (double(t->heights[k]) - lo) * scale + 0.5;
        samples[k] = uint16_t(v >= 65535.0 ? 65535 : (v > 0 ? unsigned(v) : 0));
    }
    return png_write_grey16(path.c_str(), samples.data(), t->grid_size, t->grid_size);
}

// Pictures larger than this are not copied out (no statue picture comes
// near it).
constexpr int picture_byte_limit = 64 << 20;

// Copies one picture the scene names out of the game's data (where the
// statue pictures mostly live inside an archive) to the same relative name
// beside the scene, so that the renderer finds it there. 1 when written.
int copy_picture(const std::string& base, const char* name)
{
    // A plain path is named as it is: the picture is already where it says.
    if (name[0] != '@')
        return 1;
    const char* relative = name + 1;
    if (!data_name_is_safe(relative))
        return 0;
    std::string source = std::string("@") + relative;
    if (source.size() > size_t(data_path_max))
        return 0;
    stream* in = stream_open(source.c_str(), "rb");
    if (!in)
        return 0;
    std::string bytes;
    char buffer[65536];
    int n = 0;
    while ((n = stream_read(in, buffer, int(sizeof buffer))) > 0 && bytes.size() <= size_t(picture_byte_limit))
        bytes.append(buffer, size_t(n));
    stream_close(in);
    if (n < 0 || bytes.empty() || bytes.size() > size_t(picture_byte_limit))
        return 0;
    std::string target = base + relative;
    make_folders_along(target.c_str());
    stream* out = stream_open(target.c_str(), "wb");
    if (!out)
        return 0;
    int ok = stream_write(out, bytes.data(), int(bytes.size())) == int(bytes.size());
    if (!ok) {
        stream_discard(out);
        return 0;
    }
    return stream_close(out);
}

// Writes every picture the statues' image maps name, each once; the first
// that could not be written, or null.
const char* write_statue_pictures(const std::string& base)
{
    std::vector<const char*> written;
    for (int i = 0; i < statue_list.count; i++) {
        const statue& st = *grow_array_at<statue>(&statue_list, i);
        const char* picture = st.model ? picture_of(st) : nullptr;
        if (!picture)
            continue;
        bool seen = false;
        for (const char* w : written)
            seen = seen || strcmp(w, picture) == 0;
        if (seen)
            continue;
        if (!copy_picture(base, picture))
            return picture;
        written.push_back(picture);
    }
    return nullptr;
}

void set_status(const char* format, const char* value)
{
    snprintf(editor_state.status_buffer, sizeof editor_state.status_buffer, format, value);
    editor_state.status = editor_state.status_buffer;
    console_printf("Editor: %s", editor_state.status_buffer);
}

} // namespace

int pov_write_identifier(stream* s, const char* name)
{
    if (name[0] == '@')
        name++;
    if (const char* slash = strrchr(name, '/'))
        name = slash + 1;
    const char* dot = strrchr(name, '.');
    size_t length = dot ? size_t(dot - name) : strlen(name);
    // Every word of the scene language starts with a letter: one leading
    // '_' keeps a model named box.vx or sphere.png from becoming one, and
    // lets a name start with a digit or be all extension.
    int ok = stream_putc(s, '_') != EOF;
    for (size_t k = 0; k < length && ok; k++)
        ok = stream_putc(s, isalnum(static_cast<unsigned char>(name[k])) ? name[k] : '_') != EOF;
    return ok;
}

void editor_export_pov()
{
    const terrain* t = editor_state.terrain;
    if (!t || !t->heights) {
        set_status("Pov not written: %s", "no terrain");
        return;
    }
    if (const char* bad = unwritable_name()) {
        set_status("Pov not written: quote or line break in %.40s", bad);
        return;
    }
    char* folder = editor_user_track_folder();
    if (!folder) {
        set_status("Pov not written: %s", "no track folder");
        return;
    }
    std::string base = std::string(folder) + "/";
    free(folder);

    float low = 0, high = 0;
    if (!write_ground_picture(t, base + ground_file, &low, &high)) {
        set_status("Pov not written: can't write '%s'", ground_file);
        return;
    }
    stream* s = stream_open((base + scene_file).c_str(), "wb");
    if (!s) {
        set_status("Pov not written: can't write '%s'", scene_file);
        return;
    }
    int ok = statue_list.count == 0 || write_statues(s);
    ok = ok && write_billboards(s);
    ok = ok && stream_printf(s, "#declare ground = height_field {\n\tpng \"%s\"\n", ground_file) > 0 &&
         stream_printf(s, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", double(t->field_size),
             double(high) - double(low), double(t->field_size)) > 0 &&
         stream_printf(s, "\ttranslate <0,%f,0>\n}\n", double(low)) > 0;
    if (!ok) {
        stream_discard(s);
        set_status("Pov not written: can't write '%s'", scene_file);
        return;
    }
    if (!stream_close(s)) {
        set_status("Pov not written: can't write '%s'", scene_file);
        return;
    }
    if (const char* missing = write_statue_pictures(base)) {
        set_status("Pov picture not written: '%.60s'", missing);
        return;
    }
    editor_state.status = "Pov!";
}
