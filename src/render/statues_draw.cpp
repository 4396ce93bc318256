// The track's statues, in a lit diffuse pass and an additive reflection pass,
// with as few texture and program changes as the row order allows.

#include "render/render.h"

#include "track/track.h"

#include <cmath>

namespace {

// Units count from 0. Without the ARB entry point the call does nothing, so the current unit stays
// active.
void active_texture(int unit)
{
    if (gl_ext_procs.glActiveTextureARB)
        gl_ext_procs.glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
}

// Rebinds a map unit when its texture changes: texturing there is enabled
// when a map follows none and disabled when the map is 0.
void rebind_unit(int unit, texture_id* current, texture_id id)
{
    // The caller's cached value stands for what is bound on that unit, so an equal id costs no GL
    // call.
    if (*current == id)
        return;
    active_texture(unit);
    if (id && !*current)
        glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, id);
    if (!id)
        glDisable(GL_TEXTURE_2D);
    render_stats.texture_changes++;
    *current = id;
    // Back to unit 0, because draw_statues binds the diffuse and environment textures without
    // selecting a unit.
    active_texture(0);
}

} // namespace

void draw_statue_instance(statue* s, const float eye[3], int pass)
{
    float ex = eye[0] - s->x, ey = eye[1] - s->y, ez = eye[2] - s->z;
    float d2 = ex * ex + ey * ey + ez * ez;
    // A detail setting of 10 or less limits the drawing distance to 20 * m * m: 5 gives 500, 10
    // gives 2000. Above 10 there is no limit. Squares are compared, which saves a root.
    double m = setting_model_geometric_detail.value;
    if (m <= 10) {
        double reach = 20 * m * m;
        if (double(d2) > reach * reach)
            return;
    }
    glPushMatrix();
    glTranslatef(s->x, s->y, s->z);
    if (s->face_camera != 0) {
        float reach = s->face_camera - lod_bias;
        // Far enough away to turn toward the eye about the vertical axis;
        // closer, the last turn stays.
        if (reach * reach < d2 * lod_scale * lod_scale) {
            float h = std::sqrt(ex * ex + ez * ez);
            // With the eye straight above or below, h is 0 and gives no heading, so the stored
            // orientation is kept rather than dividing by zero.
            if (h > 0) {
                // c points level toward the eye and a is perpendicular to it. For ex = 3, ez = 4,
                // h is 5, c is (0.6, 0, 0.8) and a is (0.8, 0, -0.6). They become the first and
                // third columns.
                float a[3] = {ez / h, 0, -ex / h}, c[3] = {ex / h, 0, ez / h};
                float* o = s->orientation;
                o[0] = a[0], o[1] = 0, o[2] = c[0];
                o[3] = a[1], o[4] = 1, o[5] = c[1];
                o[6] = a[2], o[7] = 0, o[8] = c[2];
            }
        }
    }
    const float* o = s->orientation;
    // The orientation is stored by rows while GL reads matrices by columns, hence the transposed
    // order.
    const float m4[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0, 0, 0, 0, 1};
    glMultMatrixf(m4);
    glColor4f(1, 1, 1, 1);
    const float position[3] = {s->x, s->y, s->z};
    if (pass == 0)
        model_draw(s->model, eye, position, s->orientation);
    else
        model_draw_env(s->model, eye, position, s->orientation);
    glPopMatrix();
}

void draw_statues(const float eye[3])
{
    if (shaders_active)
        shader_use(shader_lit);
    const float colour[4] = {1, 1, 1, bike_fade_alpha};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, colour);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    statue* rows = static_cast<statue*>(statue_list.items);
    texture_id diffuse = 0, normal = 0, specular = 0;
    int diffuse_bound = 0;
    for (int i = 0; i < statue_list.count; i++) {
        statue* s = &rows[i];
        if (!s->model || !s->texture)
            continue;
        if (!diffuse_bound || s->texture != diffuse) {
            glBindTexture(GL_TEXTURE_2D, s->texture);
            render_stats.texture_changes++;
            diffuse = s->texture;
            diffuse_bound = 1;
        }
        // The program depends on which maps are present, so it is chosen again when either map
        // differs from the previous row's.
        if (shaders_active && (s->normal_texture != normal || s->spec_texture != specular)) {
            rebind_unit(1, &normal, s->normal_texture);
            rebind_unit(2, &specular, s->spec_texture);
            shader_use(specular ? shader_norm_spec_lit : normal ? shader_norm_lit : shader_lit);
        }
        draw_statue_instance(s, eye, 0);
    }
    // Clears both map units, so that the reflection pass starts with normal at 0, matching
    // shader_env.
    if (shaders_active) {
        rebind_unit(2, &specular, 0);
        rebind_unit(1, &normal, 0);
    }

    // Reflections: additive, unlit, the sky's environment map on unit 0.
    if (shaders_active)
        shader_use(shader_env);
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
    // One bind serves the whole pass: the normal maps go to unit 1 and rebind_unit returns to unit
    // 0.
    glBindTexture(GL_TEXTURE_2D, sky_env_texture);
    for (int i = 0; i < statue_list.count; i++) {
        statue* s = &rows[i];
        if (!s->model || !s->texture || !model_has_env_parts(s->model))
            continue;
        if (shaders_active && s->normal_texture != normal) {
            rebind_unit(1, &normal, s->normal_texture);
            shader_use(normal ? shader_norm_env : shader_env);
        }
        draw_statue_instance(s, eye, 1);
    }
    // Leaves unit 1 empty before the fixed program is selected.
    if (shaders_active)
        rebind_unit(1, &normal, 0);
    glDisable(GL_BLEND);
    if (shaders_active)
        shader_use(shader_fixed);
}
