// Terrain mesh: the restricted quadtree refined by node error and by forced
// windows around the camera, drawn as triangle fans from the farthest
// quadrant to the nearest, with edge midpoints only where the neighbour is
// refined so that no crack opens between fans of different depths.

#include "terrain_local.h"

#include <cmath>
#include <cstring>

// Refinement marks are rebuilt from nothing in each terrain_draw call and then walked from the
// root to emit fans. The marks come in three layers that only add to each other: the base depths,
// the camera windows, and the nodes whose error exceeds their distance. All of them must be set
// before the walk starts, because a fan asks about its neighbours' marks to place its edge
// midpoints. Each fan overwrites the same static vertex arrays and is drawn at once, and the
// record of the bound texture holds for one terrain_draw call only.
int terrain_crack_found;
// When set, called for each fan after its arrays are filled and before it is drawn; null turns it
// off.
terrain_fan_observer_fn terrain_fan_observer;

namespace {

// Fan directions in (x, z): index 0 is -z, then around through -x, +z, +x.
constexpr int fan_dir[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};

// The textures bound last by terrain_bind_patch_textures.
texture_id bound_texture;
// No texture level is -1, so the first patch of a frame binds its textures even if its colour name
// is 0.
int bound_level = -1;

// One fan: the centre and up to nine border vertices.
float fan_vertices[10 * 3];
float fan_texcoords[10 * 2];
uint8_t fan_colours[10 * 4];

// Writes the centre and then count directions from first, wrapping after 7, and returns the number
// of samples with the centre. A count of 9 repeats the first direction to close the circle, which
// just fills the ten entries.
int fan_positions(terrain* t, int d, int x, int z, int first, int count, int samples[10][2])
{
    int n = t->size_log2;
    // h is half the node's side in samples. With n = 9 and d = 7, h is 4: node x = 3 spans samples
    // 24 to 32 and has its centre at 28.
    int h = 1 << (n - d), nodes = 1 << d;
    int cx = (2 * x + 1) * h, cz = (2 * z + 1) * h;
    samples[0][0] = cx;
    samples[0][1] = cz;
    int emitted = 1;
    for (int k = 0; k < count; k++) {
        const int* dir = fan_dir[(first + k) & 7];
        bool midpoint = dir[0] == 0 || dir[1] == 0;
        if (midpoint) {
            int nx = x + dir[0], nz = z + dir[1];
            bool outside = nx < 0 || nz < 0 || nx >= nodes || nz >= nodes;
            // A neighbour without a mark is covered by its parent's fan, whose edge runs straight
            // past this midpoint; a vertex here could leave that line. Corners are emitted
            // regardless, and so are midpoints on the field's border, where nothing adjoins.
            if (!outside && !lod_refined(t, d, nx, nz))
                continue;
        }
        samples[emitted][0] = cx + dir[0] * h;
        samples[emitted][1] = cz + dir[1] * h;
        emitted++;
    }
    t->view_state[view_ground_polygons] += emitted - 1;
    return emitted;
}

// Texture coordinates count from the texture block that holds the centre, as a vertex on the far
// edge already belongs to the next block. At level 2 a block is 8 samples wide: centre 28 gives bx
// = 24, so sample 24 maps to 0 and sample 32 to 1. This needs a node no wider than its block.
void fan_fill(terrain* t, int x_centre, int z_centre, int level, const int samples[10][2], int emitted)
{
    float s = t->spacing;
    int block = 2 << level;
    int bx = x_centre / block * block, bz = z_centre / block * block;
    float inverse = 1.0f / float(block);
    for (int k = 0; k < emitted; k++) {
        int px = samples[k][0], pz = samples[k][1];
        fan_vertices[k * 3 + 0] = float(px) * s;
        fan_vertices[k * 3 + 1] = t->heights[size_t(pz) * size_t(t->grid_size) + size_t(px)];
        fan_vertices[k * 3 + 2] = float(pz) * s;
        fan_texcoords[k * 2 + 0] = float(px - bx) * inverse;
        fan_texcoords[k * 2 + 1] = float(pz - bz) * inverse;
    }
}

// The texture level of a node: the finest ready ring level whose window
// holds the node's corner tile, else the low-detail level.
int node_texture_level(const terrain* t, int d, int x, int z)
{
    int n = t->size_log2;
    // A node is 2^(n - d) tiles wide, a tile being a finest node, so a finer level than n - d
    // could not cover it with one texture.
    int level = n - d > ground_texture_drop ? n - d : ground_texture_drop;
    int tx = x << (n - d), tz = z << (n - d);
    for (; level <= 5; level++) {
        if (!ring_level_fits(t, level))
            continue;
        int ox = ring_origin(t, level, t->camera_cell_x), oz = ring_origin(t, level, t->camera_cell_z);
        int bx = tx >> level, bz = tz >> level;
        if (bx < ox || bx > ox + 3 || bz < oz || bz > oz + 3)
            continue;
        // A block inside the window but not in state 1 is passed over, and the next coarser level
        // is tried.
        if (t->window_state[level][(bz - oz) & 3][(bx - ox) & 3] == 1)
            return level;
    }
    return lowres_level;
}

// The turned direction tables can give a first direction above 7, hence the mask.
void fan(terrain* t, int d, int x, int z, int first, int count, int level)
{
    terrain_bind_patch_textures(t, d, x, z, level);
    if (no_vertex_arrays)
        terrain_fan_immediate(t, d, x, z, first & 7, count, level);
    else
        terrain_fan_arrays(t, d, x, z, first & 7, count, level);
}

// Forced refinement around the camera: for each depth from the finest up,
// a window of at least 4 x 4 nodes that holds the next finer window with a
// margin.
void refine_windows(terrain* t)
{
    int n = t->size_log2;
    // The bounds of the next finer window on each axis; -1 equals no bound, so the finest window
    // is not widened.
    int start[2] = {-1, -1}, end[2] = {-1, -1};
    int cell[2] = {t->camera_cell_x, t->camera_cell_z};
    for (int i = n; i >= 1; i--) {
        int e = n - i, nodes = 1 << i;
        int from[2], to[2];
        for (int a = 0; a < 2; a++) {
            // The window starts one node before the one found half a node back, which puts the
            // camera near its middle. For cell 100 the finest window is nodes 48 to 51 and the
            // next one 23 to 26, which is 46 to 53 in finest nodes: a margin of two on each side.
            int q = ((cell[a] - (1 << e)) >> (e + 1)) - 1;
            if (q < 0)
                q = 0;
            else if (q > nodes - 4)
                q = nodes - 4;
            // A border that would coincide with the finer window's moves out by one node, unless
            // the field ends there. At depth 1 there are only two nodes and q may become -2; the
            // clamps still give the range 0 to 2.
            int s = 2 * q == start[a] ? q - 1 : q;
            from[a] = s < 0 ? 0 : s;
            int f = q + 4 + (2 * (q + 4) == end[a] ? 1 : 0);
            to[a] = f > nodes ? nodes : f;
            start[a] = from[a];
            end[a] = to[a];
        }
        for (int z = from[1]; z < to[1]; z++)
            for (int x = from[0]; x < to[0]; x++)
                lod_refine(t, i, x, z);
    }
}

// Unit 1 and 2 texturing for the normal-mapped terrain program.
void set_unit(int unit, bool enable)
{
    // The unit stays active afterwards, so the caller has to select unit 0 again.
    gl_ext_procs.glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
    if (enable) {
        glEnable(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
}

} // namespace

int terrain_ground_polygons(const terrain* t)
{
    return t->view_state[view_ground_polygons];
}

int terrain_blocks_rendered(const terrain* t)
{
    return t->view_state[view_blocks_drawn];
}

// Errors are squared distances: an error of 400 refines the node while its centre is less than 20
// units away, height ignored. node_error enlarges a node's error by the distance to the finer
// nodes bordering it, so when one of those passes this test, the node passes as well. That keeps
// neighbouring fans within one depth of each other.
void terrain_mark_lod(terrain* t, int d, int x, int z)
{
    int n = t->size_log2;
    float s = t->spacing;
    float h = float(1 << (n - d));
    float dx = float(2 * x + 1) * h * s - t->camera_position[0];
    float dz = float(2 * z + 1) * h * s - t->camera_position[2];
    // Written as a negated comparison so that a NaN also ends the descent.
    if (!(t->lod_errors[lod_node_index(d, x, z)] > dx * dx + dz * dz))
        return;
    lod_refine(t, d, x, z);
    if (d == n)
        return;
    for (int k = 0; k < 4; k++)
        terrain_mark_lod(t, d + 1, 2 * x + (k & 1), 2 * z + (k >> 1));
}

void terrain_fan_immediate(terrain* t, int d, int x, int z, int first, int count, int level)
{
    if (count < 1)
        return;
    int samples[10][2];
    int emitted = fan_positions(t, d, x, z, first, count, samples);
    fan_fill(t, samples[0][0], samples[0][1], level, samples, emitted);
    if (terrain_fan_observer)
        terrain_fan_observer(d, x, z, level, samples, emitted);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_TRIANGLE_FAN);
    for (int k = 0; k < emitted; k++) {
        glTexCoord2fv(&fan_texcoords[k * 2]);
        glVertex3fv(&fan_vertices[k * 3]);
    }
    glEnd();
}

// The array pointers are set once by terrain_draw; glDrawArrays reads the vertices during the
// call, so the next fan may overwrite them.
void terrain_fan_arrays(terrain* t, int d, int x, int z, int first, int count, int level)
{
    if (count < 1)
        return;
    int samples[10][2];
    int emitted = fan_positions(t, d, x, z, first, count, samples);
    fan_fill(t, samples[0][0], samples[0][1], level, samples, emitted);
    if (terrain_fan_observer)
        terrain_fan_observer(d, x, z, level, samples, emitted);
    glColor3f(1.0f, 1.0f, 1.0f);
    glDrawArrays(GL_TRIANGLE_FAN, 0, emitted);
}

// Expects the level that node_texture_level chose for the same node and camera cell, since the
// window slot is worked out again here without a range check.
void terrain_bind_patch_textures(terrain* t, int d, int x, int z, int level)
{
    int n = t->size_log2;
    int tx = x << (n - d), tz = z << (n - d);
    texture_id colour, normal = 0, spec = 0;
    if (level <= 5) {
        int ox = ring_origin(t, level, t->camera_cell_x), oz = ring_origin(t, level, t->camera_cell_z);
        int r = ((tz >> level) - oz) & 3, c = ((tx >> level) - ox) & 3;
        colour = t->window_textures[level][r][c];
        normal = t->window_normal_textures[level][r][c];
        spec = t->window_spec_textures[level][r][c];
    } else {
        // Low-detail blocks are 64 tiles wide and stored row by row.
        int k = (tz >> 6) * lowres_blocks(t) + (tx >> 6);
        colour = t->block_textures ? t->block_textures[k] : 0;
        normal = t->block_normal_textures ? t->block_normal_textures[k] : 0;
        spec = t->block_spec_textures ? t->block_spec_textures[k] : 0;
    }
    // The normal and specular names are not compared; they are picked by the same index as the
    // colour.
    if (colour == bound_texture && level == bound_level)
        return;
    bound_texture = colour;
    bound_level = level;
    glBindTexture(GL_TEXTURE_2D, colour);
    if (t->normal_mapping) {
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, normal);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, spec);
        // The next colour bind goes to the active unit, so unit 0 must be selected again.
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
}

void terrain_draw_node(terrain* t, int d, int x, int z)
{
    int n = t->size_log2;
    int h = 1 << (n - d);
    float s = t->spacing;
    // Bits 0, 1 and 2 are set where the view direction is not negative along x, y and z. The box
    // uses the whole field's height range, so the test can keep a hidden node but does not drop a
    // visible one for its heights.
    int octant = t->view_state[view_octant];

    // The box corner farthest along the view direction: when even that lies
    // behind the camera plane, nothing of the node can be seen.
    float corner[3] = {float(2 * x + 2 * (octant & 1)) * float(h) * s,
        (octant & 2) ? t->max_height : t->min_height, float(2 * z + 2 * ((octant >> 2) & 1)) * float(h) * s};
    float ahead = 0.0f;
    for (int k = 0; k < 3; k++)
        ahead += (corner[k] - t->camera_position[k]) * t->camera_direction[k];
    if (ahead < 0.0f)
        return;

    int level = node_texture_level(t, d, x, z);
    if (d == n) {
        fan(t, d, x, z, 1, 9, level);
        return;
    }

    // Children from nearest to farthest for the camera's quadrant r; bit 0 of a child is its x
    // half, bit 1 its z half. The last entry is diagonally opposite the first.
    static constexpr int order[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
    // Turns the fan directions by the same rotation as the child order, so the cases below are
    // written once, for a camera in quadrant 0.
    static constexpr int turn[4] = {0, 6, 2, 4};
    // The single fan over the unrefined quadrants, indexed by w. With only the nearest child
    // refined (w = 1) it runs from direction 2 over 7 directions, leaving out the corner at 1.
    // Each refined child takes two directions from the 9 of a full circle; zeros belong to values
    // the switch handles.
    static constexpr int first_dir[16] = {0, 2, 0, 2, 0, 4, 0, 4, 6, 0, 0, 2, 6, 6, 0, 0};
    static constexpr int dir_count[16] = {0, 7, 0, 5, 0, 5, 0, 3, 7, 0, 5, 3, 5, 3, 3, 0};
    int r = (t->camera_cell_x >= (2 * x + 1) * h) + 2 * (t->camera_cell_z >= (2 * z + 1) * h);
    const int* o = order[r];
    int T = turn[r];
    bool refined[4];
    int w = 0;
    // Bit k of w stands for the k-th nearest child, not for child number k.
    for (int k = 0; k < 4; k++) {
        refined[k] = lod_refined(t, d + 1, 2 * x + (o[k] & 1), 2 * z + (o[k] >> 1));
        w |= int(refined[k]) << k;
    }
    auto child = [&](int k) { terrain_draw_node(t, d + 1, 2 * x + (o[k] & 1), 2 * z + (o[k] >> 1)); };

    switch (w) {
    case 0:
        fan(t, d, x, z, 1, 9, level);
        return;
    case 15:
        child(3);
        child(2);
        child(1);
        child(0);
        return;
    // With one side child refined, the ground is split along the diagonal of the opposite side
    // quadrant: the farther half is drawn before the child and the nearer half after it. Case 4 is
    // the mirror image.
    case 2:
        fan(t, d, x, z, T + 3, 4, level);
        child(1);
        fan(t, d, x, z, T, 4, level);
        return;
    case 4:
        fan(t, d, x, z, T + 4, 4, level);
        child(2);
        fan(t, d, x, z, T + 7, 4, level);
        return;
    case 6:
        fan(t, d, x, z, T + 4, 3, level);
        child(1);
        child(2);
        fan(t, d, x, z, T, 3, level);
        return;
    // The unrefined quadrants touch only at the centre, so each gets its own fan.
    case 9:
        child(3);
        fan(t, d, x, z, T + 6, 3, level);
        fan(t, d, x, z, T + 2, 3, level);
        child(0);
        return;
    default:
        break;
    }
    // If the farthest child is refined, the fan waits for the side children and only the nearest
    // child follows it; otherwise the fan holds the farthest quadrant and goes first.
    if (w & 8) {
        child(3);
        if (refined[2])
            child(2);
        if (refined[1])
            child(1);
        fan(t, d, x, z, first_dir[w] + T, dir_count[w], level);
        if (refined[0])
            child(0);
    } else {
        fan(t, d, x, z, first_dir[w] + T, dir_count[w], level);
        if (refined[2])
            child(2);
        if (refined[1])
            child(1);
        if (refined[0])
            child(0);
    }
}

// Descends through marked nodes to the first unmarked one, whose ground belongs to its parent's
// fan. A marked node one depth finer along its border is then two depths away from that fan, and
// the edges cannot match. The flag stays set and stops later searches until it is cleared.
void terrain_check_cracks(terrain* t, int d, int x, int z)
{
    if (terrain_crack_found)
        return;
    int n = t->size_log2;
    if (lod_refined(t, d, x, z)) {
        if (d < n)
            for (int k = 0; k < 4; k++)
                terrain_check_cracks(t, d + 1, 2 * x + (k & 1), 2 * z + (k >> 1));
        return;
    }
    if (d >= n)
        return;
    static constexpr int border[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
    int nodes = 2 << d;
    for (const auto& b : border) {
        int cx = 2 * x + b[0], cz = 2 * z + b[1];
        if (cx < 0 || cz < 0 || cx >= nodes || cz >= nodes)
            continue;
        if (lod_refined(t, d + 1, cx, cz)) {
            terrain_crack_found = 1;
            tovl_log("Found a crack!\n");
            return;
        }
    }
}

void terrain_draw(terrain* t)
{
    int n = t->size_log2;
    if (!t->heights || !t->lod_errors || !t->lod_split || n < terrain_draw_min_levels)
        return;

    // Other drawing may have bound textures since the last frame, so the record is dropped.
    bound_texture = 0;
    bound_level = -1;
    if (!no_vertex_arrays) {
        glVertexPointer(3, GL_FLOAT, 0, fan_vertices);
        glTexCoordPointer(2, GL_FLOAT, 0, fan_texcoords);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, fan_colours);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    // The cells steer the forced windows, the texture windows and the drawing order, so they come
    // before all three.
    t->camera_cell_x = terrain_camera_cell(t->camera_position[0], t->spacing);
    t->camera_cell_z = terrain_camera_cell(t->camera_position[2], t->spacing);
    t->view_state[view_octant] = (t->camera_direction[0] >= 0.0f ? 1 : 0) |
        (t->camera_direction[1] >= 0.0f ? 2 : 0) | (t->camera_direction[2] >= 0.0f ? 4 : 0);
    t->view_state[view_ground_polygons] = 0;

    // Never coarser than fans of depth n - 6: every node shallower than
    // depth n - 5 is refined.
    memset(t->lod_split, 0, (lod_node_count(n) + 7) / 8);
    // A fan of depth n - 6 is 128 samples wide, exactly one low-detail block; a coarser one would
    // span several textures.
    for (int k = 0; k < lod_node_offset(n - 5); k++)
        t->lod_split[k >> 3] |= uint8_t(1 << (k & 7));
    refine_windows(t);
    terrain_mark_lod(t, 0, 0, 0);

    glDisable(GL_BLEND);
    if (t->normal_mapping) {
        shader_use(shader_terrain);
        set_unit(1, true);
        set_unit(2, true);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);

    terrain_draw_node(t, 0, 0, 0);

    if (t->normal_mapping) {
        shader_use(shader_fixed);
        set_unit(2, false);
        set_unit(1, false);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    if (!no_vertex_arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }

    // Wraps to 1 instead of overflowing, so the wrap does not produce 0.
    t->texture_stamp = t->texture_stamp >= 2147483647 ? 1 : t->texture_stamp + 1;
}
