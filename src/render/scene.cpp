// The 3D frame: projection, sky box, terrain, statues, depth-sorted
// billboards and the lens flares; the race's boards and riders and the auto
// pilot's debugging lines through the scene_race hooks.

#include "render/render.h"

#include "files/files.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

float bike_fade_alpha = 1;
view_extents_record view_extents = {1, 0.75f};
int scene_width, scene_height;
scene_race_steps scene_race;

// ---------------------------------------------------------------------------
// Projection
// ---------------------------------------------------------------------------

void set_projection(int width, int height, float fov_degrees)
{
    glViewport(0, 0, width, height);
    float a = fov_degrees * 0.5f * float(M_PI / 180.0);
    float horizontal, vertical;
    if (height > 0 && float(width) / float(height) > 4.0f / 3.0f) {
        // Wide screens keep the 4:3 vertical extent and see more at the sides.
        vertical = std::tan(a) * 0.75f;
        horizontal = float(width) / float(height) * vertical;
    } else {
        horizontal = std::tan(a);
        vertical = width > 0 ? horizontal * float(height) / float(width) : horizontal;
    }
    // Before a track's lighting is read the planes are 0: use planes that
    // keep the z = -1 overlay plane inside the frustum.
    float n = lighting.near_plane > 0 ? lighting.near_plane : 0.5f;
    float f = lighting.far_plane > n ? lighting.far_plane : n + 5000;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-horizontal * n, horizontal * n, -vertical * n, vertical * n, n, f);
    view_extents.horizontal = horizontal;
    view_extents.vertical = vertical;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

int sphere_in_view(const float centre[3], float radius)
{
    const float* r = view_camera.rotation;
    float d[3] = {centre[0] - view_camera.eye[0], centre[1] - view_camera.eye[1], centre[2] - view_camera.eye[2]};
    // Camera axes: right, up and backward are the rotation's columns.
    float x = r[0] * d[0] + r[3] * d[1] + r[6] * d[2];
    float y = r[1] * d[0] + r[4] * d[1] + r[7] * d[2];
    float depth = -(r[2] * d[0] + r[5] * d[1] + r[8] * d[2]);
    float n = lighting.near_plane > 0 ? lighting.near_plane : 0.5f;
    float f = lighting.far_plane > n ? lighting.far_plane : n + 5000;
    if (depth + radius < n || depth - radius > f)
        return 0;
    // Each side plane passes through the eye; its outward distance is
    // (|x| - h depth) / sqrt(1 + h^2) for the half-extent h.
    float h = view_extents.horizontal, v = view_extents.vertical;
    if (std::fabs(x) - h * depth > radius * std::sqrt(1 + h * h))
        return 0;
    if (std::fabs(y) - v * depth > radius * std::sqrt(1 + v * v))
        return 0;
    return 1;
}

namespace {

// ---------------------------------------------------------------------------
// Sky box
// ---------------------------------------------------------------------------

// The faces z = -1, x = +1, z = +1, x = -1 and y = +1, each from its top-left
// corner down, across and up.
constexpr float sky_corners[sky_sides][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
};

void draw_sky_box()
{
    // Texture coordinates half a texel in from the edges of a 128-texel side.
    constexpr float lo = 1.0f / 128, hi = 127.0f / 128;
    const float coords[4][2] = {{lo, lo}, {lo, hi}, {hi, hi}, {hi, lo}};
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glPushMatrix();
    glScalef(2886, 2886, 2886);
    glColor4f(1, 1, 1, 1);
    for (int face = 0; face < sky_sides; face++) {
        glBindTexture(GL_TEXTURE_2D, sky_textures[face]);
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; k++) {
            glTexCoord2fv(coords[k]);
            glVertex3fv(sky_corners[face][k]);
        }
        glEnd();
    }
    glPopMatrix();
    glDepthMask(GL_TRUE);
}


// ---------------------------------------------------------------------------
// Billboards
// ---------------------------------------------------------------------------

constexpr float key_offset = 16777216.0f; // 2^24 keeps the keys positive

// A sort key for a distance along the view, held inside the keys' range so
// that a row very far away or a huge one still gives a whole number: the
// far ones sort farthest, the huge ones (and any that is no number) count
// as behind the eye.
int32_t distance_key(double along)
{
    double key = std::floor(along * 1024.0 + double(key_offset));
    if (key != key)
        return INT32_MAX;
    if (key < 0.0)
        return 0;
    return key < double(INT32_MAX) ? int32_t(key) : INT32_MAX;
}

uint32_t* order_slots(int rows)
{
    // Two entries per row: the first half holds the order, the second the
    // radix sort's other buffer. The track content keeps one pair per row.
    if (!billboard_order.items)
        grow_array_init(&billboard_order, int(2 * sizeof(uint32_t)));
    while (billboard_order.count < rows)
        if (!grow_array_append(&billboard_order, nullptr))
            return nullptr;
    return static_cast<uint32_t*>(billboard_order.items);
}

void cross_ends(const billboard& b, const float eye[3], const float right[3], float left_end[2], float right_end[2])
{
    float half = b.size * b.scale * 0.5f;
    left_end[0] = b.x - half * right[0] - eye[0];
    left_end[1] = b.z - half * right[2] - eye[2];
    right_end[0] = b.x + half * right[0] - eye[0];
    right_end[1] = b.z + half * right[2] - eye[2];
}

float cross2(const float a[2], const float b[2]) { return a[0] * b[1] - a[1] * b[0]; }

void draw_billboards(const float eye[3], const float rotation[9])
{
    const float backward[3] = {rotation[2], rotation[5], rotation[8]};
    int count = billboards_sort(eye, backward);
    float rl = std::sqrt(backward[2] * backward[2] + backward[0] * backward[0]);
    if (rl <= 0 || count == 0)
        return; // looking straight up or down: no billboard faces the camera
    const float right[3] = {backward[2] / rl, 0, -backward[0] / rl};
    if (billboard_optimize_lookahead > 1)
        billboards_batch(eye, right, count, billboard_optimize_lookahead);

    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    const billboard* rows = static_cast<const billboard*>(billboard_list.items);
    const uint32_t* order = static_cast<const uint32_t*>(billboard_order.items);
    texture_id bound = 0;
    int open = 0;
    for (int i = 0; i < count; i++) {
        const billboard& b = rows[order[i]];
        if (!open || b.texture != bound) {
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, b.texture);
            bound = b.texture;
            render_stats.texture_changes++;
            glBegin(GL_QUADS);
            open = 1;
        }
        float h = b.size * b.scale * 0.5f;
        float hx = right[0] * h, hz = right[2] * h;
        glColor4ub(b.r, b.g, b.b, b.a);
        glTexCoord2f(0, 1);
        glVertex3f(b.x - hx, b.y, b.z - hz);
        glTexCoord2f(1, 1);
        glVertex3f(b.x + hx, b.y, b.z + hz);
        glTexCoord2f(1, 0);
        glVertex3f(b.x + hx, b.y + b.size, b.z + hz);
        glTexCoord2f(0, 0);
        glVertex3f(b.x - hx, b.y + b.size, b.z - hz);
    }
    if (open)
        glEnd();
    render_stats.billboards = count;
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

} // namespace

int billboards_sort(const float eye[3], const float backward[3])
{
    int rows = billboard_list.count;
    uint32_t* order = order_slots(rows);
    if (!order)
        return 0;
    billboard* list = static_cast<billboard*>(billboard_list.items);
    int32_t eye_key = distance_key(double(backward[0] * eye[0] + backward[1] * eye[1] + backward[2] * eye[2]));
    int count = 0;
    for (int i = 0; i < rows; i++) {
        billboard& b = list[i];
        if (!b.texture || b.a == 0)
            continue;
        float along = backward[0] * b.x + backward[1] * b.y + backward[2] * b.z;
        b.sort_key = distance_key(double(along) + double(b.size) * double(b.scale));
        // Only rows lying in front of the eye by more than their width.
        if (b.sort_key < eye_key)
            order[count++] = uint32_t(i);
    }
    // A stable least-significant-byte radix sort, far to near.
    uint32_t* other = order + rows;
    uint32_t* from = order;
    uint32_t* to = other;
    for (int shift = 0; shift < 32; shift += 8) {
        int buckets[257] = {};
        for (int i = 0; i < count; i++)
            buckets[((uint32_t(list[from[i]].sort_key) >> shift) & 255) + 1]++;
        for (int k = 0; k < 256; k++)
            buckets[k + 1] += buckets[k];
        for (int i = 0; i < count; i++)
            to[buckets[(uint32_t(list[from[i]].sort_key) >> shift) & 255]++] = from[i];
        std::swap(from, to);
    }
    // Four passes leave the result back in the first half.
    if (count < 2 * rows)
        order[count] = uint32_t(-1);
    return count;
}

void billboards_batch(const float eye[3], const float right[3], int count, int window)
{
    const billboard* rows = static_cast<const billboard*>(billboard_list.items);
    uint32_t* order = static_cast<uint32_t*>(billboard_order.items);
    for (int p = 0; p + 1 < count; p++) {
        texture_id tex = rows[order[p]].texture;
        int k = 1;
        while (k < window && p + k < count && rows[order[p + k]].texture != tex)
            k++;
        if (k >= window || p + k >= count || k == 1)
            continue;
        float Lk[2], Rk[2];
        cross_ends(rows[order[p + k]], eye, right, Lk, Rk);
        int conflict = 0;
        for (int j = p + 1; j < p + k && !conflict; j++) {
            float Lj[2], Rj[2];
            cross_ends(rows[order[j]], eye, right, Lj, Rj);
            if (cross2(Rj, Lk) < 0 && cross2(Rk, Lj) < 0)
                conflict = 1;
        }
        if (conflict)
            continue;
        uint32_t moved = order[p + k];
        std::memmove(order + p + 2, order + p + 1, sizeof(uint32_t) * size_t(k - 1));
        order[p + 1] = moved;
    }
}

void scene_lights_apply()
{
    const float sun[4] = {lighting.sun_vector[0], lighting.sun_vector[1], lighting.sun_vector[2], 0};
    const float sun_colour[4] = {lighting.sun_color[0], lighting.sun_color[1], lighting.sun_color[2], 1};
    const float ambient[4] = {lighting.ambient[0], lighting.ambient[1], lighting.ambient[2], 1};
    const float global[4] = {lighting.global_ambient[0], lighting.global_ambient[1], lighting.global_ambient[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun_colour);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun_colour);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glEnable(GL_LIGHT0);
}

void draw_scene(const float eye[3], const float rotation[9], float fov_degrees, int own_slot)
{
    render_stats = {};
    if (scene_race.update_boards)
        scene_race.update_boards();
    texture_anims_update(scene_race.clock ? scene_race.clock() : 0);

    std::copy(eye, eye + 3, view_camera.eye);
    std::copy(rotation, rotation + 9, view_camera.rotation);
    terrain* t = the_terrain && the_terrain->heights ? the_terrain : nullptr;
    if (t) {
        std::copy(eye, eye + 3, t->camera_position);
        t->camera_direction[0] = -rotation[2];
        t->camera_direction[1] = -rotation[5];
        t->camera_direction[2] = -rotation[8];
        terrain_update_textures(t);
    }

    int width = scene_width, height = scene_height;
    if (width <= 0 || height <= 0) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        width = viewport[2];
        height = viewport[3];
    }
    set_projection(width, height, fov_degrees);
    // The transposed rotation: world into camera axes.
    const float* r = rotation;
    const float view[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1};
    glMultMatrixf(view);
    if (shaders_active)
        shader_set_envmat(rotation);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);

    // A track without sky pictures shows the clear colour, as --fugly does.
    bool have_sky = false;
    for (int face = 0; face < sky_sides; face++)
        have_sky = have_sky || sky_textures[face] != 0;
    // The colour is cleared under the sky box too: it has no face below the
    // horizon, so past the field's edge nothing else covers what the frame
    // before left there.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!fugly_mode && have_sky)
        draw_sky_box();
    int fog = fog_density > 0;
    if (fog)
        glEnable(GL_FOG);
    glTranslatef(-eye[0], -eye[1], -eye[2]);

    scene_lights_apply();

    if (t && t->render_method != terrain_method_none)
        terrain_draw(t);

    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);

    if (scene_race.draw_riders)
        scene_race.draw_riders(eye, own_slot, 0);

    draw_statues(eye);
    glDisable(GL_ALPHA_TEST);
    if (billboard_list.count > 0)
        draw_billboards(eye, rotation);

    if (scene_race.draw_riders)
        scene_race.draw_riders(eye, own_slot, 1);
    bike_fade_alpha = 1;

    if (shaders_active)
        shader_use(shader_fixed);
    if (debug_level == 2 && scene_race.draw_lines)
        scene_race.draw_lines(eye);
    if (fog)
        glDisable(GL_FOG);
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    draw_lens_flares(eye, rotation);
}
