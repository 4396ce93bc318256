// Jointed models: the VX reader (versions 1 and 2), the plain mesh reader,
// tangents, display lists, "_lod" variants and the name-keyed model cache.
//
// VX files come from outside (track folders, downloads), so every count,
// weight slot and index read from one is checked before it reaches an array.

#include "render/model_local.h"

#include "files/files.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Reads jointed models from text streams and keeps them in a cache keyed by name. Parts of one
// model are chained through next_part, distance variants through next_lod, and the cache holds a
// pointer to the head part of each base model. model_get searches the cache first; on a miss it
// reads the file with model_read, appends the result and attaches its variants. Each lookup stamps
// the model with model_generation, and models_delete_unused later frees those whose stamp is
// neither zero nor current. A base model owns its variants, which are not cache entries
// themselves.
grow_array model_cache;
int model_generation;

namespace {

// Limits on what a file may ask for: far beyond any model the game draws,
// small enough that the block size cannot overflow.
constexpr int max_vertices = 1 << 20;
// At both limits a part with bones takes 112 bytes a vertex and 12 a triangle, so 112 MiB plus 24
// MiB besides the record and name.
constexpr int max_triangles = 1 << 21;
constexpr int max_file_bones = 256;

constexpr float tangent_epsilon = 1.0f / 1048576.0f; // 2^-20

void cache_init()
{
    // The test makes repeated calls harmless, so every entry point that walks the cache can call
    // this first.
    if (!model_cache.items)
        grow_array_init(&model_cache, int(sizeof(model*)));
}

// Lays out one part's block: the record, its arrays, then its name.
model* part_alloc(const char* name, int vertices, int triangles, bool bones)
{
    size_t v = size_t(vertices), t = size_t(triangles);
    size_t name_bytes = strlen(name) + 1;
    // These counts must match the take calls below: 24 floats a vertex with bones (six vectors,
    // texcoords, four weights), 11 without. Adding an array means changing both places.
    size_t floats = v * (bones ? 3 * 3 * 2 + 2 + 4 : 3 * 3 + 2);
    size_t ints = t * 3 + (bones ? v * 4 : 0);
    size_t bytes = sizeof(model) + floats * sizeof(float) + ints * sizeof(int32_t) + name_bytes;
    // One allocation holds everything, so a single free releases the part and no array may be
    // freed alone. Floats come before the equally aligned 32-bit integers, and the name, which
    // needs no alignment, comes last.
    auto* block = static_cast<unsigned char*>(checked_malloc(bytes));
    model* m = reinterpret_cast<model*>(block);
    // Only the record is cleared; the arrays stay uninitialised until filled. The zeroed links and
    // list number let model_free_parts take a half-read part, and the bone arrays stay null on a
    // part without bones.
    memset(m, 0, sizeof(model));
    float* f = reinterpret_cast<float*>(block + sizeof(model));
    auto take = [&](size_t count) {
        float* p = f;
        f += count;
        return p;
    };
    m->positions = take(v * 3);
    m->normals = take(v * 3);
    m->tangents = take(v * 3);
    if (bones) {
        m->rest_positions = take(v * 3);
        m->rest_normals = take(v * 3);
        m->rest_tangents = take(v * 3);
    }
    m->texcoords = take(v * 2);
    if (bones)
        m->weights = take(v * 4);
    int32_t* i = reinterpret_cast<int32_t*>(f);
    if (bones) {
        m->bone_indices = i;
        i += v * 4;
    }
    m->triangles = i;
    i += t * 3;
    char* copy = reinterpret_cast<char*>(i);
    memcpy(copy, name, name_bytes);
    m->name = copy;
    m->vertex_count = vertices;
    m->triangle_count = triangles;
    return m;
}

// Keeps up to four influences: a new positive weight replaces the smallest
// held one (the first of equal ones). True when a non-zero one was pushed out.
bool add_influence(float* w, int32_t* index, int bone, float weight)
{
    int smallest = 0;
    for (int k = 1; k < 4; k++)
        if (w[k] < w[smallest])
            smallest = k;
    // Empty slots hold zero, so the first four positive weights fill them in order and report no
    // loss. With 0.4, 0.3, 0.2 and 0.1 held, a fifth weight of 0.15 takes the last slot and the
    // result is true.
    bool lost = w[smallest] != 0.0f;
    w[smallest] = weight;
    index[smallest] = bone;
    return lost;
}

void normalise_influences(float* w, int32_t* index)
{
    float sum = w[0] + w[1] + w[2] + w[3];
    // The negated comparison also catches NaN. Such a vertex gets four quarters on bone 0, which
    // add up to following that bone fully, so the weights sum to one on this path too.
    if (!(sum > 0.0f) || !std::isfinite(sum)) {
        for (int k = 0; k < 4; k++) {
            w[k] = 0.25f;
            index[k] = 0;
        }
        return;
    }
    for (int k = 0; k < 4; k++)
        w[k] /= sum;
}

// The list captures the vertex data as it is now, so the arrays, tangents included, must be
// complete before this call. If no list number is available, display_list stays 0 and
// model_free_parts has nothing to delete.
void compile_display_list(model* part)
{
    part->display_list = glGenLists(1);
    if (!part->display_list)
        return;
    glNewList(part->display_list, GL_COMPILE);
    model_part_draw_arrays(part);
    glEndList();
}

// "_lod" followed by a decimal number: true with the number.
bool read_lod_number(const char* text, float* value)
{
    if (strncmp(text, "_lod", 4) != 0)
        return false;
    text += 4;
    const char* p = text;
    if (*p == '+' || *p == '-')
        p++;
    // strtof would also take leading spaces, "inf", "nan" and hexadecimal, so these tests let
    // through only a decimal form after the optional sign.
    if (!((*p >= '0' && *p <= '9') || *p == '.'))
        return false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        return false;
    char* end = nullptr;
    float v = strtof(text, &end);
    // A lone "." passes the test above but converts nothing, leaving end at text; a number too
    // large becomes infinite. Text after the number is ignored, so "_lod3.vx" gives 3.
    if (end == text || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

void insert_variant(model* base, model* variant)
{
    // Walking the address of the link lets the first position be handled like the others. The list
    // stays in ascending lod_distance, and a variant equal to a held one goes in front of it.
    model** link = &base->next_lod;
    while (*link && (*link)->lod_distance < variant->lod_distance)
        link = &(*link)->next_lod;
    variant->next_lod = *link;
    *link = variant;
}

void load_variants(model* base, const char* name)
{
    // Variants are looked for only under names that start with '@'; the file list is compared
    // without that sign.
    if (name[0] != '@')
        return;
    const char* data_name = name + 1;
    const char* dot = strrchr(data_name, '.');
    if (!dot)
        return;
    // For "@bike.vx" the stem is the 4 characters "bike", so "bike_lod3.vx" matches with the
    // number 3, while "bike2_lod3.vx" fails because "_lod" must follow the stem directly.
    size_t stem = size_t(dot - data_name);
    const char* const* files = data_file_list();
    if (!files)
        return;
    for (int i = 0; files[i]; i++) {
        const char* file = files[i];
        float n = 0;
        if (strncmp(file, data_name, stem) != 0 || !read_lod_number(file + stem, &n))
            continue;
        // The stored forms are found again by the stream layer under the plain name.
        size_t length = strlen(file);
        // The order matters: a name ending in ".gz.scram" loses both endings, the outer one first.
        if (length > 6 && strcmp(file + length - 6, ".scram") == 0)
            length -= 6;
        if (length > 3 && strncmp(file + length - 3, ".gz", 3) == 0)
            length -= 3;
        // The name with its '@' may have at most data_path_max characters, which leaves room in
        // path for the terminator.
        if (length + 1 > size_t(data_path_max))
            continue;
        char path[data_path_max + 2];
        path[0] = '@';
        memcpy(path + 1, file, length);
        path[length + 1] = 0;
        if (!data_name_is_safe(path))
            continue;
        // Reading directly rather than through model_get keeps the variant out of the cache and
        // stops it from looking for variants of its own.
        model* variant = model_read(path);
        if (!variant)
            continue;
        // The file number is a power of two: 3 gives 8 and -1 gives 0.5. The clamp keeps the
        // result a finite, normal float above zero, the base model's own lod_distance.
        variant->lod_distance = std::exp2(std::fmax(-126.0f, std::fmin(n, 127.0f)));
        variant->next_lod = nullptr;
        insert_variant(base, variant);
    }
}

void free_model(model* m)
{
    // Variants go first, while the head part that holds their link still exists.
    model_free_lods(m->next_lod);
    m->next_lod = nullptr;
    model_free_parts(m);
}

} // namespace

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

model* model_read_part(stream* s, const char* name, int bone_count)
{
    float material, alpha, r, g, b;
    int vertices, triangles;
    // Fewer than seven values also means the ordinary end of a VX file, so null tells model_read
    // that the chain is complete.
    if (stream_scanf(s, "%f %f %f %f %f %d %d", &material, &alpha, &r, &g, &b, &vertices, &triangles) != 7)
        return nullptr;
    if (vertices < 0 || vertices > max_vertices || triangles < 0 || triangles > max_triangles || bone_count < 0
        || bone_count > max_file_bones)
        return nullptr;
    bool bones = bone_count > 0;
    model* part = part_alloc(name, vertices, triangles, bones);
    part->bone_count = bone_count;
    part->material = material;
    // Only exactly -1 sets this flag; other negative materials just take their alpha from the
    // file, and the rest are opaque.
    part->environment = material == -1.0f;
    part->colour[0] = r;
    part->colour[1] = g;
    part->colour[2] = b;
    part->colour[3] = material < 0 ? alpha : 1.0f;

    bool warned = false;
    for (int v = 0; v < vertices; v++) {
        float* p = part->positions + v * 3;
        float* n = part->normals + v * 3;
        float s_coord, t_coord;
        if (stream_scanf(s, "%f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &n[0], &n[1], &n[2], &s_coord, &t_coord)
            != 8) {
            model_free_parts(part);
            return nullptr;
        }
        part->texcoords[v * 2] = s_coord;
        // The vertical texture coordinate is flipped, so 0.25 in the file becomes 0.75; the plain
        // mesh path does the same.
        part->texcoords[v * 2 + 1] = 1.0f - t_coord;
        if (!bones)
            continue;
        // The rest arrays keep the pose as read, separate from positions and normals.
        memcpy(part->rest_positions + v * 3, p, 3 * sizeof(float));
        memcpy(part->rest_normals + v * 3, n, 3 * sizeof(float));
        float* w = part->weights + v * 4;
        int32_t* index = part->bone_indices + v * 4;
        for (int k = 0; k < 4; k++) {
            w[k] = 0.0f;
            index[k] = 0;
        }
        // The file lists one weight for every bone, zeros included, so each must be read even when
        // it is dropped, or the next vertex would start at the wrong number.
        for (int k = 0; k < bone_count; k++) {
            float weight;
            if (stream_scanf(s, "%f", &weight) != 1) {
                model_free_parts(part);
                return nullptr;
            }
            if (!(weight > 0.0f))
                continue;
            // add_influence must stand first in the condition: behind the warned test it would
            // stop storing weights after the first warning.
            if (add_influence(w, index, k, weight) && !warned) {
                console_printf("Warning: vertex with more than 4 bone influences in '%.900s'", name);
                warned = true;
            }
        }
        normalise_influences(w, index);
    }
    for (int i = 0; i < triangles * 3; i++) {
        int index;
        // With no vertices every index fails here, so such a part is accepted only without
        // triangles.
        if (stream_scanf(s, "%d", &index) != 1 || index < 0 || index >= vertices) {
            model_free_parts(part);
            return nullptr;
        }
        part->triangles[i] = index;
    }

    // Tangents need the finished positions, texcoords and indices, and must themselves exist
    // before the rest copy and the display list take them.
    model_part_tangents(part);
    if (bones)
        memcpy(part->rest_tangents, part->tangents, size_t(vertices) * 3 * sizeof(float));
    // Without shaders, parts with bones or a negative material get no list, since a list would
    // hold their vertices fixed.
    if (shaders_active || (!bones && material >= 0))
        compile_display_list(part);
    return part;
}

void model_part_tangents(model* part)
{
    int vertices = part->vertex_count;
    float* tan = part->tangents;
    // The loop below adds to these values, and the block arrives uninitialised.
    memset(tan, 0, size_t(vertices) * 3 * sizeof(float));
    const float* p = part->positions;
    const float* uv = part->texcoords;
    for (int t = 0; t < part->triangle_count; t++) {
        const int32_t* tri = part->triangles + t * 3;
        const float* p0 = p + tri[0] * 3;
        const float* p1 = p + tri[1] * 3;
        const float* p2 = p + tri[2] * 3;
        float e1[3], e2[3];
        for (int k = 0; k < 3; k++) {
            e1[k] = p1[k] - p0[k];
            e2[k] = p2[k] - p0[k];
        }
        float du1 = uv[tri[1] * 2] - uv[tri[0] * 2], dv1 = uv[tri[1] * 2 + 1] - uv[tri[0] * 2 + 1];
        float du2 = uv[tri[2] * 2] - uv[tri[0] * 2], dv2 = uv[tri[2] * 2 + 1] - uv[tri[0] * 2 + 1];
        // This is twice the signed texture area of the triangle; it is negative when the mapping
        // is mirrored and near zero when no direction can be derived.
        float det = du1 * dv2 - du2 * dv1;
        float T[3];
        if (std::fabs(det) >= tangent_epsilon) {
            float B[3];
            for (int k = 0; k < 3; k++) {
                // Solves the two edge equations for the directions of growing u and v. Edges
                // (2,0,0) and (0,2,0) with texture steps (1,0) and (0,1) give det 1, T (2,0,0) and
                // B (0,2,0).
                T[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
                B[k] = (e2[k] * du1 - e1[k] * du2) / det;
            }
            float tb[3] = {T[1] * B[2] - T[2] * B[1], T[2] * B[0] - T[0] * B[2], T[0] * B[1] - T[1] * B[0]};
            float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                e1[0] * e2[1] - e1[1] * e2[0]};
            // Turns T round when T, B and the face normal disagree in handedness. Mirroring the
            // example with du1 = -1 gives T (-2,0,0) and a product of -16, so T becomes (2,0,0).
            if (tb[0] * face[0] + tb[1] * face[1] + tb[2] * face[2] <= 0.0f)
                for (float& c : T)
                    c = -c;
        } else {
            // Without a usable mapping the longer edge supplies the direction, scaled to a tiny
            // length. Properly mapped neighbours then dominate the sum at a shared vertex, yet a
            // vertex with nothing else still normalises to a unit tangent.
            float l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
            float l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
            if (l1 == 0.0f && l2 == 0.0f) {
                T[0] = tangent_epsilon;
                T[1] = T[2] = 0.0f;
            } else {
                const float* e = l1 > l2 ? e1 : e2;
                float l = l1 > l2 ? l1 : l2;
                for (int k = 0; k < 3; k++)
                    T[k] = e[k] / l * tangent_epsilon;
            }
        }
        // T is added at its own length, so triangles whose texture is stretched further weigh more
        // at shared vertices.
        for (int c = 0; c < 3; c++)
            for (int k = 0; k < 3; k++)
                tan[tri[c] * 3 + k] += T[k];
    }
    for (int v = 0; v < vertices; v++) {
        float* t = tan + v * 3;
        float l = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        // A vertex used by no triangle, or whose contributions cancel, keeps a zero tangent
        // instead of dividing by zero.
        if (l > 0.0f)
            for (int k = 0; k < 3; k++)
                t[k] /= l;
    }
}

model* model_read(const char* path)
{
    stream* s = stream_open(path, "rb");
    if (!s)
        return nullptr;
    int version = 0;
    model* first = nullptr;
    if (stream_scanf(s, "VX%d", &version) == 1) {
        int bones = 0;
        if (version == 2) {
            char word[1024];
            // The word is read only to move past it. A failed read or an unknown version sets
            // bones to -1, which skips the parts and returns null.
            if (stream_scanf(s, "%d %1023s", &bones, word) != 2)
                bones = -1;
        } else if (version != 1) {
            bones = -1;
        }
        if (bones >= 0) {
            first = model_read_part(s, path, bones);
            model* last = first;
            // Parts are read until one fails. A broken later part therefore ends the chain and
            // keeps those before it, while a broken first part makes the whole read fail.
            while (last) {
                model* part = model_read_part(s, path, bones);
                if (!part)
                    break;
                // The head gathers the flag of all parts, so it can be tested without walking the
                // chain.
                first->environment |= part->environment;
                last->next_part = part;
                last = part;
            }
        }
        stream_close(s);
        return first;
    }
    // No magic: a plain mesh of one part, read from the start again.
    stream_close(s);
    // The failed magic test may have consumed input, hence the fresh stream.
    s = stream_open(path, "rb");
    if (!s)
        return nullptr;
    int vertices, triangles;
    if (stream_scanf(s, "%d %d", &vertices, &triangles) == 2 && vertices >= 0 && vertices <= max_vertices
        && triangles >= 0 && triangles <= max_triangles) {
        first = part_alloc(path, vertices, triangles, false);
        first->material = 32.0f;
        for (float& c : first->colour)
            c = 1.0f;
        bool ok = true;
        // The ok test in both loop conditions stops at the first bad value, and the part is then
        // freed rather than returned incomplete.
        for (int v = 0; ok && v < vertices; v++) {
            float* p = first->positions + v * 3;
            float* n = first->normals + v * 3;
            float st[2];
            ok = stream_scanf(s, "%f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &n[0], &n[1], &n[2], &st[0], &st[1])
                == 8;
            first->texcoords[v * 2] = st[0];
            first->texcoords[v * 2 + 1] = 1.0f - st[1];
        }
        for (int i = 0; ok && i < triangles * 3; i++) {
            int index;
            ok = stream_scanf(s, "%d", &index) == 1 && index >= 0 && index < vertices;
            first->triangles[i] = index;
        }
        if (ok) {
            model_part_tangents(first);
            compile_display_list(first);
        } else {
            model_free_parts(first);
            first = nullptr;
        }
    }
    stream_close(s);
    return first;
}

// ---------------------------------------------------------------------------
// The cache
// ---------------------------------------------------------------------------

model* model_get(const char* name)
{
    cache_init();
    if (!name || (name[0] == '@' && !data_name_is_safe(name)))
        return nullptr;
    model* found = nullptr;
    // The first match in load order ends the search, even one differing only in case, so
    // "@Bike.vx" already loaded also answers "@bike.vx".
    for (int i = 0; i < model_cache.count && !found; i++) {
        model* m = *grow_array_at<model*>(&model_cache, i);
        if (strcmp(m->name, name) == 0) {
            found = m;
        } else if (strcasecmp(m->name, name) == 0) {
            console_printf("Warning: case mismatch on '%.900s'", name);
            found = m;
        }
    }
    if (found) {
        // Renewing the stamp is what keeps a model alive through the next models_delete_unused.
        // Variants carry no stamp of their own and live as long as their base.
        found->generation = model_generation;
        return found;
    }
    model* m = model_read(name);
    // Failures are not remembered, so asking again for a missing name tries the file again.
    if (!m)
        return nullptr;
    m->next_lod = nullptr;
    m->lod_distance = 0.0f;
    m->generation = model_generation;
    grow_array_append(&model_cache, &m);
    load_variants(m, name);
    return m;
}

const char* model_name(const model* m)
{
    // The name lies inside the model's block, so the pointer is valid only until the model is
    // freed.
    return m ? m->name : nullptr;
}

void model_free_parts(model* part)
{
    while (part) {
        // The link must be read before the block that holds it is freed. Variants are not followed
        // here; free_model handles those.
        model* next = part->next_part;
        if (part->display_list)
            glDeleteLists(part->display_list, 1);
        free(part);
        part = next;
    }
}

void model_free_lods(model* m)
{
    while (m) {
        model* next = m->next_lod;
        // free_model frees whatever next_lod still points to, so without this the rest of the list
        // would be freed there and then again by this loop.
        m->next_lod = nullptr;
        free_model(m);
        m = next;
    }
}

void models_delete_unused()
{
    cache_init();
    // Going backwards means the entries shifted down by a removal have already been examined.
    for (int i = model_cache.count - 1; i >= 0; i--) {
        model* m = *grow_array_at<model*>(&model_cache, i);
        // A stamp of zero exempts a model from deletion until a lookup in a later generation
        // replaces it.
        if (m->generation == 0 || m->generation == model_generation)
            continue;
        model** items = grow_array_at<model*>(&model_cache, 0);
        // Closes the gap and keeps load order: removing entry 2 of 5 moves two pointers down.
        memmove(items + i, items + i + 1, size_t(model_cache.count - i - 1) * sizeof(model*));
        model_cache.count--;
        // The name is part of the block, so it must be printed before the model is freed.
        if (debug_level)
            console_printf("deleting model %.900s", m->name);
        free_model(m);
    }
}
