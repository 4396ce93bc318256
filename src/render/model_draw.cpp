// Model drawing: the level-of-detail choice, the diffuse and reflection
// passes, skinning on the CPU (the vertex programs do the same on the GPU),
// reflection coordinates on the CPU, submission by display list, vertex
// arrays or immediate mode, wireframes and the text mesh export.

#include "render/model_local.h"

#include "files/files.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>

// Draws models made of two linked lists: next_lod leads to the versions for greater distances and
// next_part to the parts of one version. A pass picks a version by distance, walks its parts, sets
// their material state, poses them and submits them through model_part_draw. The part's material
// value sorts the work: -1 belongs to the reflection pass, -2 is a constant colour, and other
// values are shininess. With shaders the GPU poses the rest arrays; without them the pose and
// reflection coordinates are written into the part itself, so they must be computed just before
// that part is drawn.
float lod_scale = 1.0f;
// Subtracted from a version's switch distance, so a larger bias brings in the distant versions
// sooner.
float lod_bias = 0.0f;
// Read by model_has_env_parts only; the reflection pass here does not test it, so callers ask that
// function first.
int reflections_enabled = 1;

namespace {

// The texture-coordinate scale of the angle map: 1 / (2 pi).
constexpr float env_map_scale = 0.15915494309189535f;

// The bone count the vertex program gets for a part: the caller's pose when
// it was made for this part's skeleton, else none (the rest pose), so the
// program never reads bones that were not handed in.
int part_bone_count(const model* part, int bone_count)
{
    if (bone_count >= 1 && bone_count == part->bone_count && bone_count <= model_max_bones)
        return bone_count;
    return 0;
}

// The bone count last sent to the vertex program within one pass. -1 equals no real count, so the
// first part always uploads.
struct bone_state {
    int uploaded = -1;
};

void set_bones_for_part(bone_state* state, const model* part, const float* centres, const float* translations,
    const float* rotations, int bone_count)
{
    int count = part_bone_count(part, bone_count);
    // Comparing the count alone is enough because one pass uses a single pose. Do not keep a
    // bone_state across passes: a new pose with the same count would not be sent.
    if (count == state->uploaded)
        return;
    shader_set_bones(count, centres, translations, rotations);
    state->uploaded = count;
}

bool part_has_list(const model* part)
{
    // A display list freezes its vertices. Without shaders, a jointed part changes with its pose
    // and a reflection part's texture coordinates change with the eye, so neither can use one.
    return part->display_list && (shaders_active || (part->bone_count == 0 && part->material >= 0));
}

// Puts back the ambient and diffuse state that a constant-colour part replaces. Specular and
// shininess are left out because the ordinary pass sets them for each part it draws.
void restore_ambient()
{
    const float global[4] = {lighting.global_ambient[0], lighting.global_ambient[1], lighting.global_ambient[2], 1};
    const float ambient[4] = {lighting.ambient[0], lighting.ambient[1], lighting.ambient[2], 1};
    const float white[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
}

void normalise3(float* v)
{
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero instead of becoming NaN.
    if (l > 0.0f)
        for (int k = 0; k < 3; k++)
            v[k] /= l;
}

} // namespace

// Turns a detail setting of 0 to 100 into values for lod_scale and lod_bias. Detail 100 gives 0
// and 0, 50 gives 1 and 0, 20 gives 4.096 and 25, and 0 gives 8 and 50. The cube makes distances
// grow quickly below 50, while scale 0 treats a model as if it were at the eye.
void model_detail_lod(double detail, float* scale, float* bias)
{
    double v = 0.02 * std::clamp(100.0 - detail, 0.0, 100.0);
    *scale = float(v <= 1.0 ? v : v * v * v);
    *bias = float(50.0 * (1.0 - std::clamp(0.05 * (detail - 10.0), 0.0, 1.0)));
}

// Walks next_lod and keeps the last version whose distance has been reached. The walk stops at the
// first one not reached, so the chain must be sorted by rising lod_distance. m must not be null.
const model* model_choose_lod(const model* m, const float position[3])
{
    float d[3] = {position[0] - view_camera.eye[0], position[1] - view_camera.eye[1], position[2] - view_camera.eye[2]};
    float d2 = (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * (lod_scale * lod_scale);
    const model* chosen = m;
    for (const model* v = m->next_lod; v; v = v->next_lod) {
        float reach = v->lod_distance - lod_bias;
        // Squares are compared to save a root, so a reach of 0 or less needs its own test: -5
        // would square to 25 and look like a real distance. With lod_scale 2 and the model 30
        // away, d2 is 3600, so a reach of 50 is taken and 70 is not.
        if (!(reach <= 0.0f || reach * reach <= d2))
            break;
        chosen = v;
    }
    return chosen;
}

int model_has_env_parts(const model* m)
{
    return m && reflections_enabled && m->environment;
}

// ---------------------------------------------------------------------------
// The passes
// ---------------------------------------------------------------------------

void model_draw_skinned(model* m, const float eye[3], const float position[3], const float rotation[9],
    const float* centres, const float* translations, const float* rotations, int bone_count)
{
    (void)eye;
    (void)rotation;
    if (!m)
        return;
    // The choice is const, but CPU skinning writes into the chosen parts.
    model* base = const_cast<model*>(model_choose_lod(m, position));
    bone_state bones;
    for (model* part = base; part; part = part->next_part) {
        // Ends the pass instead of skipping the part, so ordinary parts must come before the
        // reflection parts in the list.
        if (part->material == -1.0f)
            break;
        bool constant = part->material == -2.0f;
        if (constant) {
            // With diffuse and specular black and the part's colour as ambient light, the
            // direction of light 0 has no effect on it.
            const float black[4] = {0, 0, 0, 1};
            const float colour[4] = {part->colour[0], part->colour[1], part->colour[2], part->colour[3]};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
            glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
            glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
            glMaterialfv(GL_FRONT, GL_SPECULAR, black);
            glMaterialf(GL_FRONT, GL_SHININESS, 1.0f);
        } else {
            glMaterialfv(GL_FRONT, GL_SPECULAR, part->colour);
            // material doubles as the shininess here, raised to at least 0.125.
            glMaterialf(GL_FRONT, GL_SHININESS, std::max(part->material, 0.125f));
        }
        // Only one of the two posing steps takes effect: this one with shaders, and
        // model_part_skin without them, as it returns at once when shaders are active.
        if (shaders_active)
            set_bones_for_part(&bones, part, centres, translations, rotations, bone_count);
        if (bone_count >= 1)
            model_part_skin(part, centres, translations, rotations, bone_count);
        model_part_draw(part);
        // Must happen before the next part, since an ordinary part sets neither ambient nor
        // diffuse and would inherit the black.
        if (constant)
            restore_ambient();
    }
}

void model_draw_env_skinned(model* m, const float eye[3], const float position[3], const float rotation[9],
    const float* centres, const float* translations, const float* rotations, int bone_count)
{
    if (!m)
        return;
    model* base = const_cast<model*>(model_choose_lod(m, position));
    bone_state bones;
    for (model* part = base; part; part = part->next_part) {
        if (part->material != -1.0f)
            continue;
        // Skinning comes before the reflection coordinates, which are computed from the posed
        // positions and normals.
        if (bone_count >= 1)
            model_part_skin(part, centres, translations, rotations, bone_count);
        if (!shaders_active)
            model_part_env_coords(part, eye, position, rotation);
        // The shine is added; a fading bike (a ghost) adds it in proportion.
        float a = part->colour[3] * bike_fade_alpha;
        // Alpha is multiplied into the colour and sent as 1. A part with alpha 0.5 on a bike faded
        // to 0.5 adds a quarter of its colour.
        glColor4f(part->colour[0] * a, part->colour[1] * a, part->colour[2] * a, 1.0f);
        if (shaders_active)
            set_bones_for_part(&bones, part, centres, translations, rotations, bone_count);
        model_part_draw(part);
    }
}

void model_draw(model* m, const float eye[3], const float position[3], const float rotation[9])
{
    // With no bones the vertex program gets a count of 0. Without shaders the drawn arrays are
    // used as they stand, which for a jointed part is the pose last skinned into it.
    model_draw_skinned(m, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

void model_draw_env(model* m, const float eye[3], const float position[3], const float rotation[9])
{
    model_draw_env_skinned(m, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

// ---------------------------------------------------------------------------
// CPU skinning and reflection coordinates
// ---------------------------------------------------------------------------

void model_part_skin(model* part, const float* centres, const float* translations, const float* rotations,
    int bone_count)
{
    // A pose with a different bone count is ignored and leaves the drawn arrays unchanged.
    if (shaders_active || bone_count != part->bone_count || bone_count < 1 || !part->rest_positions)
        return;
    for (int v = 0; v < part->vertex_count; v++) {
        const float* rp = part->rest_positions + v * 3;
        const float* rn = part->rest_normals + v * 3;
        const float* rt = part->rest_tangents + v * 3;
        float* p = part->positions + v * 3;
        float* n = part->normals + v * 3;
        float* t = part->tangents + v * 3;
        for (int k = 0; k < 3; k++)
            p[k] = n[k] = t[k] = 0.0f;
        for (int i = 0; i < 4; i++) {
            float w = part->weights[v * 4 + i];
            int b = part->bone_indices[v * 4 + i];
            // Skips unused slots and indices outside the pose. The remaining weights are not
            // rescaled, so they need to add up to 1; a vertex with no usable bone lands on the
            // origin.
            if (!(w > 0.0f) || b < 0 || b >= bone_count)
                continue;
            const float* c = centres + b * 3;
            const float* tr = translations + b * 3;
            const float* R = rotations + b * 9; // first three floats: the first column
            float d[3] = {rp[0] - c[0], rp[1] - c[1], rp[2] - c[2]};
            for (int row = 0; row < 3; row++) {
                // The offset from the bone's centre is rotated, then tr places it; the centre is
                // not added back, so tr is the centre's posed position. With no rotation, centre
                // (1,0,0) and tr (1,0,5), the point (3,0,0) moves to (3,0,5). Normals and tangents
                // are directions and take the rotation only.
                p[row] += w * (R[row] * d[0] + R[3 + row] * d[1] + R[6 + row] * d[2] + tr[row]);
                n[row] += w * (R[row] * rn[0] + R[3 + row] * rn[1] + R[6 + row] * rn[2]);
                t[row] += w * (R[row] * rt[0] + R[3 + row] * rt[1] + R[6 + row] * rt[2]);
            }
        }
        // A blend of differently rotated unit vectors is shorter than 1.
        normalise3(n);
        normalise3(t);
    }
}

void model_part_env_coords(model* part, const float eye[3], const float position[3], const float rotation[9])
{
    // Bone rotations are stored by column instead, so the two index patterns are not
    // interchangeable.
    const float* R = rotation; // row by row
    float g[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
    // The eye-to-model offset in model space: R transposed times g.
    float l[3];
    for (int k = 0; k < 3; k++)
        l[k] = R[k] * g[0] + R[3 + k] * g[1] + R[6 + k] * g[2];
    for (int v = 0; v < part->vertex_count; v++) {
        const float* p = part->positions + v * 3;
        const float* n = part->normals + v * 3;
        // The vector from the eye to the vertex, in model space.
        float view[3] = {p[0] + l[0], p[1] + l[1], p[2] + l[2]};
        // Mirrors the view vector about the normal, r = v - 2(n.v)n, which holds only for unit
        // normals.
        float dn = 2.0f * (n[0] * view[0] + n[1] * view[1] + n[2] * view[2]);
        float r[3] = {view[0] - dn * n[0], view[1] - dn * n[1], view[2] - dn * n[2]};
        float w[3];
        // Back to world axes, so the reflection stays fixed to the surroundings while the model
        // turns.
        for (int row = 0; row < 3; row++)
            w[row] = R[row * 3] * r[0] + R[row * 3 + 1] * r[1] + R[row * 3 + 2] * r[2];
        normalise3(w);
        float h = std::sqrt(w[0] * w[0] + w[2] * w[2]);
        // The angle from straight up, scaled so that a half turn is 0.5. The clamp keeps rounding
        // past 1 from making acos return NaN.
        float angle = std::acos(std::clamp(w[1], -1.0f, 1.0f)) * env_map_scale;
        // A vertical reflection has no horizontal direction; zeros avoid the division and give the
        // map's centre.
        float sx = h > 0.0f ? w[0] / h : 0.0f, sz = h > 0.0f ? w[2] / h : 0.0f;
        // Up is the centre of the map and the horizon a circle of radius 0.25: a reflection along
        // +x gives (0.75, 0.5). This overwrites the part's coordinates, so they suit one eye and
        // placement only.
        part->texcoords[v * 2] = sx * angle + 0.5f;
        part->texcoords[v * 2 + 1] = sz * angle + 0.5f;
    }
}

// ---------------------------------------------------------------------------
// Submission
// ---------------------------------------------------------------------------

namespace {

// The arrays handed to GL: the vertex programs pose a jointed part from its
// rest pose, whatever CPU skinning last left in the drawn set.
struct part_arrays {
    // Borrowed from the part, not owned.
    const float* positions;
    const float* normals;
    const float* tangents;
};

part_arrays submitted_arrays(const model* part)
{
    if (shaders_active && part->rest_positions)
        return {part->rest_positions, part->rest_normals, part->rest_tangents};
    return {part->positions, part->normals, part->tangents};
}

} // namespace

void model_part_draw_arrays(const model* part)
{
    part_arrays a = submitted_arrays(part);
    glVertexPointer(3, GL_FLOAT, 0, a.positions);
    glTexCoordPointer(2, GL_FLOAT, 0, part->texcoords);
    glNormalPointer(GL_FLOAT, 0, a.normals);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    bool extra = shaders_active && gl_ext_procs.glClientActiveTextureARB;
    bool bones = extra && part->weights;
    if (extra) {
        // The tangents, weights and bone indices travel as texture coordinates of units 1, 2 and
        // 3. Pointer and enable calls act on the selected client unit, so each selection must
        // precede them.
        gl_ext_procs.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glTexCoordPointer(3, GL_FLOAT, 0, a.tangents);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        if (bones) {
            gl_ext_procs.glClientActiveTextureARB(GL_TEXTURE2_ARB);
            glTexCoordPointer(4, GL_FLOAT, 0, part->weights);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            gl_ext_procs.glClientActiveTextureARB(GL_TEXTURE3_ARB);
            glTexCoordPointer(4, GL_INT, 0, part->bone_indices);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    glDrawElements(GL_TRIANGLES, part->triangle_count * 3, GL_UNSIGNED_INT, part->triangles);
    if (extra) {
        if (bones) {
            gl_ext_procs.glClientActiveTextureARB(GL_TEXTURE3_ARB);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            gl_ext_procs.glClientActiveTextureARB(GL_TEXTURE2_ARB);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        gl_ext_procs.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        // Unit 0 must be selected again before the shared disables below, or its texture
        // coordinate array would stay enabled.
        gl_ext_procs.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void model_part_draw_immediate(const model* part)
{
    bool extra = shaders_active && gl_ext_procs.glMultiTexCoord3fvARB;
    bool bones = extra && part->weights;
    part_arrays a = submitted_arrays(part);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < part->triangle_count * 3; i++) {
        int v = part->triangles[i];
        if (extra) {
            gl_ext_procs.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, a.tangents + v * 3);
            if (bones) {
                gl_ext_procs.glMultiTexCoord4fvARB(GL_TEXTURE2_ARB, part->weights + v * 4);
                gl_ext_procs.glMultiTexCoord4ivARB(GL_TEXTURE3_ARB, part->bone_indices + v * 4);
            }
        }
        glNormal3fv(a.normals + v * 3);
        glTexCoord2fv(part->texcoords + v * 2);
        // glVertex sends the vertex with the attributes current at that moment, so it has to come
        // last.
        glVertex3fv(a.positions + v * 3);
    }
    glEnd();
}

void model_part_draw(const model* part)
{
    // Counted before the path is chosen, so the totals do not depend on how the part is submitted.
    render_stats.model_vertices += part->vertex_count;
    render_stats.model_triangles += part->triangle_count;
    if (part_has_list(part))
        glCallList(part->display_list);
    else if (no_vertex_arrays)
        model_part_draw_immediate(part);
    else
        model_part_draw_arrays(part);
}

void model_draw_wire(const model* m)
{
    if (!m)
        return;
    // Covers this one part only, without next_part or a distance choice. An edge shared by two
    // triangles is drawn twice.
    for (int t = 0; t < m->triangle_count; t++) {
        glBegin(GL_LINE_LOOP);
        for (int c = 0; c < 3; c++)
            glVertex3fv(m->positions + m->triangles[t * 3 + c] * 3);
        glEnd();
    }
}

// ---------------------------------------------------------------------------
// Text mesh export
// ---------------------------------------------------------------------------

void model_export_pov(const model* m, stream* s)
{
    // Writes a POV-Ray mesh2 object from this one part, using the drawn arrays and so whatever
    // pose they hold. Each block gives its count first, and a comma follows every entry but the
    // last.
    if (!m)
        return;
    int n = m->vertex_count;
    stream_printf(s, "mesh2 {\n");
    stream_printf(s, "\tvertex_vectors {\n");
    stream_printf(s, "\t\t%d\n", n);
    for (int v = 0; v < n; v++) {
        const float* p = m->positions + v * 3;
        stream_printf(s, "\t\t<%f,%f,%f>%s\n", p[0], p[1], p[2], v + 1 < n ? "," : "");
    }
    stream_printf(s, "\t}\n");
    stream_printf(s, "\tnormal_vectors {\n");
    stream_printf(s, "\t\t%d\n", n);
    for (int v = 0; v < n; v++) {
        const float* p = m->normals + v * 3;
        stream_printf(s, "\t\t<%f,%f,%f>%s\n", p[0], p[1], p[2], v + 1 < n ? "," : "");
    }
    stream_printf(s, "\t}\n");
    stream_printf(s, "\tuv_vectors {\n");
    stream_printf(s, "\t\t%d\n", n);
    for (int v = 0; v < n; v++) {
        const float* p = m->texcoords + v * 2;
        stream_printf(s, "\t\t<%f,%f>%s\n", p[0], p[1], v + 1 < n ? "," : "");
    }
    stream_printf(s, "\t}\n");
    int t = m->triangle_count;
    stream_printf(s, "\tface_indices {\n");
    stream_printf(s, "\t\t%d\n", t);
    for (int i = 0; i < t; i++) {
        // Indices go out unchanged, counted from 0. The same triple serves positions, normals and
        // texture coordinates, which is why those blocks all hold n entries in the same order.
        const int32_t* tri = m->triangles + i * 3;
        stream_printf(s, "\t\t<%d,%d,%d>%s\n", tri[0], tri[1], tri[2], i + 1 < t ? "," : "");
    }
    stream_printf(s, "\t}\n");
    stream_printf(s, "}\n");
}
