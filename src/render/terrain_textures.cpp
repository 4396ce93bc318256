// Terrain block textures: the camera-centred rings of levels 0..5 and the
// low-detail level 6, moved with the camera and rendered one due block per
// frame; the section textures from which the GPU methods take the shading.

#include "terrain_local.h"

#include "files/files.h"
#include "files/int_math.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Both bounds are inclusive, and a value under low is settled before high is looked at.
inline int clamp_to(int v, int low, int high)
{
    return v < low ? low : (v > high ? high : v);
}

// Fills the staging buffer with section (gx, gz) of the map (shading, or the
// normal map with normal maps) and uploads it into its texture.
void section_rebuild(terrain* t, int gx, int gz)
{
    // With normal mapping on but no normal map present, the shading map is used instead.
    const uint8_t* map = t->normal_mapping && t->normal_map ? t->normal_map : t->shading;
    texture_id texture = t->lowres_textures[gz * t->lowres_count + gx];
    if (!map || !texture)
        return;
    // The scratch buffer has to hold width * height * 3 bytes, the whole section with its margins.
    int width = terrain_section_texels(t, gx), height = terrain_section_texels(t, gz);
    int last = t->grid_size - 1;
    // Along a row the texels before the field repeat its first point, those
    // past it its last point, and the ones between are a run of the map.
    const int x_first = section_cells * gx - section_margin;
    // Both limits are kept in order, 0 <= inside_from <= inside_to <= width, so the three runs
    // below add up to exactly width texels and out moves on by one full row. For gx = 0, x_first
    // is minus the margin, so the margin's texels repeat point 0 and the map run begins after
    // them.
    const int inside_from = clamp_to(-x_first, 0, width);
    const int inside_to = clamp_to(last + 1 - x_first, inside_from, width);
    uint8_t* out = t->scratch;
    for (int j = 0; j < height; j++) {
        // Clamping z does for rows what the three runs do for columns: rows outside the field
        // repeat its first or last row.
        int z = clamp_to(section_cells * gz + j - section_margin, 0, last);
        const uint8_t* row = map + size_t(z) * size_t(t->grid_size) * 3;
        for (int k = 0; k < inside_from; k++, out += 3)
            memcpy(out, row, 3);
        // With no map points in this row, the source offset could lie outside the map row, so it
        // is not formed at all.
        if (inside_to > inside_from) {
            size_t run = size_t(inside_to - inside_from) * 3;
            memcpy(out, row + size_t(x_first + inside_from) * 3, run);
            out += run;
        }
        for (int k = inside_to; k < width; k++, out += 3)
            memcpy(out, row + size_t(last) * 3, 3);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are packed at width * 3 bytes. With OpenGL's default alignment of 4, a width whose row
    // is not a multiple of four bytes would be read skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // This replaces texels in storage that must already exist at this size or larger; it allocates
    // nothing.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, t->scratch);
}

} // namespace

// Rebuilds up to count dirty sections, or all of them when count is 0. Each one also has its
// blocks stamped, which is how terrain_update_textures later learns that their finished pictures
// are out of date.
void terrain_upload_lowres(terrain* t, int count)
{
    if (t->render_method != terrain_method_copy && t->render_method != terrain_method_framebuffer)
        return;
    int g = t->lowres_count;
    if (g <= 0 || !t->lowres_dirty || !t->lowres_textures)
        return;
    int sections = g * g;
    int rebuilt = 0;
    int cursor = t->lowres_progress;
    for (int visited = 0; visited < sections; visited++) {
        // The double remainder brings any stored position into range, also a negative one: with 9
        // sections, 9 becomes 0 and -1 becomes 8.
        cursor = (cursor % sections + sections) % sections;
        int bit = cursor;
        cursor++;
        // One bit per section, low bit first: section 10 is bit 2 of byte 1.
        if (!(t->lowres_dirty[bit >> 3] & (1 << (bit & 7))))
            continue;
        t->lowres_dirty[bit >> 3] &= uint8_t(~(1 << (bit & 7)));
        int gx = bit % g, gz = bit / g;
        // The blocks that start in this section take their shading from it.
        terrain_stamp_blocks(t, 384 * gx, 384 * gz, 384 * gx + 383, 384 * gz + 383);
        section_rebuild(t, gx, gz);
        rebuilt++;
        if (count != 0 && rebuilt >= count)
            break;
    }
    // The next call goes on behind the last section looked at, so small counts work through the
    // whole field instead of favouring the low-numbered sections.
    t->lowres_progress = cursor % sections;
    glBindTexture(GL_TEXTURE_2D, 0);
}

// ---------------------------------------------------------------------------
// Rendering one block with OpenGL (terrain_method_copy and terrain_method_framebuffer)
// ---------------------------------------------------------------------------

namespace {

// -1 until the first update, then 1 on the one graphics chip that needs
// large decals cut into pieces, else 0.
int workaround_flag = -1;

// The block square: x, y in [-1, 1] at z = -1.
void square(float u0, float v0, float u1, float v1)
{
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0);
    glVertex3f(-1.0f, -1.0f, -1.0f);
    glTexCoord2f(u1, v0);
    glVertex3f(1.0f, -1.0f, -1.0f);
    glTexCoord2f(u1, v1);
    glVertex3f(1.0f, 1.0f, -1.0f);
    glTexCoord2f(u0, v1);
    glVertex3f(-1.0f, 1.0f, -1.0f);
    glEnd();
}

} // namespace

// Also 0 before the first update, while the flag is still -1.
int terrain_workaround_active()
{
    return workaround_flag == 1;
}

// A value set here before the first update stays in force, because terrain_update_textures asks
// the driver only while the flag is negative.
void terrain_workaround_set(int on)
{
    workaround_flag = on ? 1 : 0;
}

// Returns the pieces per axis, so the caller draws the square of this number of quads. A width of
// 600 is halved to 300 and then 150, giving 4 pieces per axis. The cap of 1024 ends the loop for
// enormous widths.
int terrain_decal_pieces(float width)
{
    int pieces = 1;
    if (workaround_flag == 1)
        while (width / float(pieces) > 256.0f && pieces < 1024)
            pieces *= 2;
    return pieces;
}

// Starts one map of a block, with one pixel per texel of its B x B texture. The framebuffer method
// draws straight into the texture; the copy method draws into the current framebuffer, from which
// block_finish copies. Each call is paired with block_finish, which turns depth writes back on,
// while the viewport, the disabled depth test and the projection stay as set here.
void terrain_fbo_begin(terrain* t, texture_id texture)
{
    int B = t->block_size;
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, B, B);
    if (t->render_method == terrain_method_framebuffer && t->framebuffer) {
        gl_ext_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
        gl_ext_procs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
        GLenum status = gl_ext_procs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            char message[64];
            snprintf(message, sizeof message, "Framebuffer error %x", unsigned(status));
            console_print(message);
            gl_ext_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            return;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane at 0.5 has half width 0.5, so at z = -1 the view spans exactly -1 to 1. That
    // is why the block drawing puts its vertices at z = -1 and treats -1..1 as the whole texture.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Binds the section that covers the block and loads a matrix taking -1..1 to the block's part of
// it. It overwrites the current matrix, so the callers select GL_TEXTURE first. Positions and k
// count map points, two per tile, which is why the callers double theirs.
void terrain_block_setup(terrain* t, int x0, int z0, int k)
{
    int g = t->lowres_count;
    int gx = x0 / 384, gz = z0 / 384;
    // The last section also serves positions past its nominal 384 points, such as a remainder at
    // the edge of the field.
    gx = gx > g - 1 ? g - 1 : gx;
    gz = gz > g - 1 ? g - 1 : gz;
    glBindTexture(GL_TEXTURE_2D, t->lowres_textures ? t->lowres_textures[gz * g + gx] : 0);
    // The last section in each direction has its own texel scale; the others are treated as 512
    // texels wide.
    float qx = gx == g - 1 ? t->lowres_scale : 1.0f / 512.0f;
    float qz = gz == g - 1 ? t->lowres_scale : 1.0f / 512.0f;
    // Texel 64 holds the section's first point, and the half addresses texel centres. With x0 =
    // 512 and k = 128 in an inner section, gx is 1, ua is 192.5 / 512 and ub is 320.5 / 512.
    float ua = (float(x0 - 384 * gx + 64) + 0.5f) * qx, ub = (float(x0 + k - 384 * gx + 64) + 0.5f) * qx;
    float va = (float(z0 - 384 * gz + 64) + 0.5f) * qz, vb = (float(z0 + k - 384 * gz + 64) + 0.5f) * qz;
    glLoadIdentity();
    // The scale acts on the coordinates before the translation. In the example above, the middle
    // is 256.5 / 512 and the half width 64 / 512, so -1 lands on ua and 1 on ub.
    glTranslatef((ua + ub) * 0.5f, (va + vb) * 0.5f, 0.0f);
    glScalef((ub - ua) * 0.5f, (vb - va) * 0.5f, 1.0f);
}

// Blends the decals that the index finds for the block's world rectangle over what is already
// drawn. The kind picks which of a decal's three pictures is used, so one routine serves the
// colour, normal and specular maps.
void terrain_draw_block_decals(terrain* t, int x0, int z0, int size, decal_picture_kind kind)
{
    if (!t->decals.items)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // White leaves the decal picture unchanged under GL_MODULATE, and replaces the fill colour
    // left by terrain_render_block_spec.
    glColor3f(1.0f, 1.0f, 1.0f);
    float s = t->spacing;
    // x0, z0 and size count tiles, each two map spacings wide.
    float wx0 = 2.0f * float(x0) * s, wz0 = 2.0f * float(z0) * s;
    float wx1 = 2.0f * float(x0 + size) * s, wz1 = 2.0f * float(z0 + size) * s;
    const grow_array* list = decal_index_query(t, wx0, wz0, wx1, wz1);
    t->view_state[view_blocks_drawn] += list->count;
    const int32_t* indices = static_cast<const int32_t*>(list->items);
    texture_id bound = 0;
    for (int n = 0; n < list->count; n++) {
        int index = indices[n];
        // An index outside the decal array is passed over instead of being read.
        if (index < 0 || index >= t->decals.count)
            continue;
        const decal* d = static_cast<const decal*>(t->decals.items) + index;
        texture_id texture =
            kind == decal_colour ? d->texture : (kind == decal_normal ? d->normal_texture : d->spec_texture);
        // A decal without a picture of this kind leaves this map alone but can still appear in the
        // others.
        if (!texture)
            continue;
        // Zero was excluded above, so the first decal drawn is sure to bind its texture.
        if (texture != bound) {
            glBindTexture(GL_TEXTURE_2D, texture);
            bound = texture;
        }
        // Half axes: u along (cos, -sin) over length x width, v along (sin, cos) over width.
        float half_u = d->length * d->width * 0.5f, half_v = d->width * 0.5f;
        float ax = half_u * d->cos_angle, az = -half_u * d->sin_angle;
        float bx = half_v * d->sin_angle, bz = half_v * d->cos_angle;
        // World positions are taken relative to the block, wx0 to -1 and wx1 to 1. Parts of a
        // decal beyond the block fall outside the view and are clipped.
        auto to_x = [&](float x) { return -1.0f + 2.0f * (x - wx0) / (wx1 - wx0); };
        auto to_y = [&](float z) { return -1.0f + 2.0f * (z - wz0) / (wz1 - wz0); };
        int pieces = terrain_decal_pieces(d->width);
        glBegin(GL_QUADS);
        for (int pv = 0; pv < pieces; pv++) {
            for (int pu = 0; pu < pieces; pu++) {
                // Texture coordinates are cut along with the quad, so the picture looks the same
                // in any number of pieces: with 2 pieces, pu = 1 covers u from 0.5 to 1.
                float us[2] = {float(pu) / float(pieces), float(pu + 1) / float(pieces)};
                float vs[2] = {float(pv) / float(pieces), float(pv + 1) / float(pieces)};
                const int corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (const auto& c : corner) {
                    float u = us[c[0]], v = vs[c[1]];
                    // u and v from 0 to 1 become -1 to 1 along the half axes, so the decal is
                    // centred on its own position.
                    float x = d->x + ax * (2.0f * u - 1.0f) + bx * (2.0f * v - 1.0f);
                    float z = d->z + az * (2.0f * u - 1.0f) + bz * (2.0f * v - 1.0f);
                    glTexCoord2f(u, v);
                    glVertex3f(to_x(x), to_y(z), -1.0f);
                }
            }
        }
        glEnd();
    }
}

// Builds the colour map in layers: tiles, then decals, then shading multiplied over both. With
// normal mapping the shading is left out here, and terrain_render_block draws separate normal and
// specular maps instead.
void terrain_render_block_gpu(terrain* t, int x0, int z0, int size)
{
    int S = 1 << t->size_log2;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor3f(1.0f, 1.0f, 1.0f);
    texture_id bound = 0;
    glBindTexture(GL_TEXTURE_2D, 0);
    // A tile's width in the -1..1 square; for a 64-tile block it is 1/32.
    float step = 2.0f / float(size);
    for (int i = 0; i < size; i++) {
        for (int j = 0; j < size; j++) {
            // The tilemap has S tiles per row; without one, the whole block is drawn with tile 0.
            int tile = t->tilemap ? t->tilemap[size_t(z0 + i) * size_t(S) + size_t(x0 + j)] : 0;
            texture_id texture = t->tile_textures[tile];
            if (texture != bound) {
                glBindTexture(GL_TEXTURE_2D, texture);
                bound = texture;
            }
            float xa = -1.0f + float(j) * step, xb = -1.0f + float(j + 1) * step;
            float ya = -1.0f + float(i) * step, yb = -1.0f + float(i + 1) * step;
            glBegin(GL_QUADS);
            // The outer sixteenth on each side of the tile picture is left out: of a picture 256
            // texels wide, 16 to 240 are spread over the tile.
            glTexCoord2f(0.0625f, 0.0625f);
            glVertex3f(xa, ya, -1.0f);
            glTexCoord2f(0.9375f, 0.0625f);
            glVertex3f(xb, ya, -1.0f);
            glTexCoord2f(0.9375f, 0.9375f);
            glVertex3f(xb, yb, -1.0f);
            glTexCoord2f(0.0625f, 0.9375f);
            glVertex3f(xa, yb, -1.0f);
            glEnd();
        }
    }
    t->view_state[view_blocks_drawn] += size * size;
    terrain_draw_block_decals(t, x0, z0, size, decal_colour);
    if (!t->normal_mapping) {
        // 2 x shading x colour: the half-scale shading 128 keeps the colour.
        glEnable(GL_BLEND);
        // Source times destination is added twice, which gives the factor 2: shading 0.25 over
        // colour 0.8 gives 0.4. Results above 1 are clamped.
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        // terrain_block_setup writes to the current matrix, so the texture matrix is selected for
        // it. It has to be identity again afterwards, or later tiles and decals would have their
        // coordinates moved.
        glMatrixMode(GL_TEXTURE);
        terrain_block_setup(t, 2 * x0, 2 * z0, 2 * size);
        square(-1.0f, -1.0f, 1.0f, 1.0f);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
}

// Lays down the terrain's own normals first, then blends the decals' normal maps over them. With
// normal mapping on, section_rebuild fills the section textures from the normal map when there is
// one, so the same lookup that gives shading elsewhere gives normals here.
void terrain_render_block_normals(terrain* t, int x0, int z0, int size)
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glMatrixMode(GL_TEXTURE);
    terrain_block_setup(t, 2 * x0, 2 * z0, 2 * size);
    square(-1.0f, -1.0f, 1.0f, 1.0f);
    // Unit 0 returns to identity because the decals bring coordinates from 0 to 1.
    glLoadIdentity();
    // The decals' normal maps turned onto the terrain's normals, which the
    // program reads on unit 1 at the block's own sample positions.
    shader_use(shader_terrain_normals);
    // Each texture unit has its own matrix and binding. The matrix mode is still GL_TEXTURE, so
    // the setup below acts on unit 1, and unit 0 is made active again before the decals bind their
    // pictures there.
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    terrain_block_setup(t, 2 * x0, 2 * z0, 2 * size);
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    glMatrixMode(GL_MODELVIEW);
    terrain_draw_block_decals(t, x0, z0, size, decal_normal);
    // Unit 1 is reset, unbound and disabled before the fixed pipeline returns; left enabled, it
    // would go on texturing later fixed-function drawing.
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    shader_use(shader_fixed);
}

// The flat fill (0, 1, 1) remains wherever no decal with a specular picture covers the block.
// Texturing is off for the fill, so the coordinates given to square have no effect.
void terrain_render_block_spec(terrain* t, int x0, int z0, int size)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor3f(0.0f, 1.0f, 1.0f);
    square(0.0f, 0.0f, 1.0f, 1.0f);
    terrain_draw_block_decals(t, x0, z0, size, decal_specular);
}

namespace {

// Ends drawing one map of a block: the texture takes what was drawn.
void block_finish(terrain* t, texture_id texture)
{
    int B = t->block_size;
    if (t->render_method == terrain_method_framebuffer) {
        gl_ext_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Drawing changed just the top level, so the smaller ones are made again from it.
        if (ground_mipmaps && gl_ext_procs.glGenerateMipmapEXT)
            gl_ext_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, texture);
        // Takes the lower-left B x B pixels, the same area terrain_fbo_begin set as the viewport.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, B, B);
    }
    glDepthMask(GL_TRUE);
}

} // namespace

// Draws size x size tiles from (x0, z0) into textures of one fixed resolution, so a larger size
// means coarser detail. The software method fills just the colour texture. With the GPU, each map
// is finished before the next begins, because the copy method draws them all into the same pixels.
void terrain_render_block(terrain* t, texture_id colour, texture_id normal, texture_id spec, int x0, int z0,
    int size)
{
    if (t->render_method == terrain_method_software) {
        terrain_render_block_cpu(t, colour, x0, z0, size);
        return;
    }
    terrain_fbo_begin(t, colour);
    terrain_render_block_gpu(t, x0, z0, size);
    block_finish(t, colour);
    if (t->normal_mapping) {
        terrain_fbo_begin(t, normal);
        terrain_render_block_normals(t, x0, z0, size);
        block_finish(t, normal);
        terrain_fbo_begin(t, spec);
        terrain_render_block_spec(t, x0, z0, size);
        block_finish(t, spec);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// ---------------------------------------------------------------------------
// The per-frame update
// ---------------------------------------------------------------------------

namespace {

// Blocks are numbered row by row, 64 tiles to a side: with 8 blocks per row, k = 10 is bx 2, bz 1,
// starting at tile (128, 64). The stamp 0 marks the block as up to date.
void render_lowres_block(terrain* t, int k)
{
    int blocks = lowres_blocks(t);
    int bx = k % blocks, bz = k / blocks;
    texture_id normal = t->block_normal_textures ? t->block_normal_textures[k] : 0;
    texture_id spec = t->block_spec_textures ? t->block_spec_textures[k] : 0;
    terrain_render_block(t, t->block_textures[k], normal, spec, 64 * bx, 64 * bz, 64);
    t->block_stamps[k] = 0;
}

// Uses the current camera cell, so the cell must be updated and the slots shifted before this
// runs. A slot's block number times its size gives the tile: at level 3 with origin 5, column 2 is
// block 7, which starts at tile 56 and is 8 tiles wide.
void render_ring_slot(terrain* t, int level, int r, int c)
{
    int ox = ring_origin(t, level, t->camera_cell_x), oz = ring_origin(t, level, t->camera_cell_z);
    t->window_state[level][r][c] = 1;
    t->window_stamps[level][r][c] = 0;
    terrain_render_block(t, t->window_textures[level][r][c], t->window_normal_textures[level][r][c],
        t->window_spec_textures[level][r][c], (ox + c) << level, (oz + r) << level, 1 << level);
}

// Moves level L's slot tables by (dx, dz) blocks: textures of blocks that
// stay keep their blocks, those of blocks that left are reused for the
// entering ones, whose state and stamp start at 0.
void ring_shift(terrain* t, int level, int dx, int dz)
{
    if (dx == 0 && dz == 0)
        return;
    // The tables are rewritten in place, so the old contents are copied out first.
    texture_id colour[4][4], normal[4][4], spec[4][4];
    int state[4][4], stamp[4][4];
    memcpy(colour, t->window_textures[level], sizeof colour);
    memcpy(normal, t->window_normal_textures[level], sizeof normal);
    memcpy(spec, t->window_spec_textures[level], sizeof spec);
    memcpy(state, t->window_state[level], sizeof state);
    memcpy(stamp, t->window_stamps[level], sizeof stamp);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            // Indices wrap round within the four: with dx = 1, column 0 takes the texture of old
            // column 1, and column 3 reuses that of old column 0, which left. Unsigned sums keep
            // this defined for very large moves.
            int rr = int((unsigned(r) + unsigned(dz)) & 3u), cc = int((unsigned(c) + unsigned(dx)) & 3u);
            t->window_textures[level][r][c] = colour[rr][cc];
            if (t->normal_mapping) {
                t->window_normal_textures[level][r][c] = normal[rr][cc];
                t->window_spec_textures[level][r][c] = spec[rr][cc];
            }
            // The unwrapped source position tells whether the block was in the window before. With
            // dx = 1, column 3 would come from column 4, so it is new and gets state 0.
            int64_t sr = int64_t(r) + dz, sc = int64_t(c) + dx;
            bool kept = sr >= 0 && sr <= 3 && sc >= 0 && sc <= 3;
            t->window_state[level][r][c] = kept ? state[sr][sc] : 0;
            t->window_stamps[level][r][c] = kept ? stamp[sr][sc] : 0;
        }
    }
}

} // namespace

// Forced low-detail blocks are rendered first, all in one go. Then the rings follow the camera,
// and at most one more block is rendered: an empty ring slot if there is one, else the oldest
// dirty block.
void terrain_update_textures(terrain* t)
{
    // The driver is asked at the first update because glGetString needs a current OpenGL context.
    if (workaround_flag < 0) {
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        workaround_flag = renderer && strstr(renderer, "ATI Radeon X1270") ? 1 : 0;
        if (workaround_flag)
            tovl_log("Working around ATI Radeon X1270 bug\n");
    }
    if (!t->heights || !t->block_textures || !t->block_stamps || t->size_log2 < terrain_draw_min_levels)
        return;

    // The ring origins of the last frame (none when the ring was lost).
    int old_x[ring_levels], old_z[ring_levels];
    // A far-off old origin makes the shift so large that ring_shift keeps no slot, and the whole
    // ring is rendered anew.
    bool lost = t->camera_cell_x <= -1000000;
    for (int level = ring_levels - 1; level >= 0; level--) {
        old_x[level] = lost ? -1000000 : ring_origin(t, level, t->camera_cell_x);
        old_z[level] = lost ? -1000000 : ring_origin(t, level, t->camera_cell_z);
    }

    int blocks = lowres_blocks(t);
    // The stamp -1 means the block cannot wait its turn.
    for (int k = 0; k < blocks * blocks; k++)
        if (t->block_stamps[k] == -1)
            render_lowres_block(t, k);

    // Reset after the forced blocks, so their tiles and decals are not in the count.
    t->view_state[view_blocks_drawn] = 0;
    // The new cells are stored after the old origins were worked out from the previous ones; the
    // other way round, the shift would come out as zero.
    t->camera_cell_x = terrain_camera_cell(t->camera_position[0], t->spacing);
    t->camera_cell_z = terrain_camera_cell(t->camera_position[2], t->spacing);
    for (int level = ring_levels - 1; level >= 0; level--) {
        if (!ring_level_fits(t, level))
            continue;
        int dx = ring_origin(t, level, t->camera_cell_x) - old_x[level];
        int dz = ring_origin(t, level, t->camera_cell_z) - old_z[level];
        ring_shift(t, level, dx, dz);
    }

    // A drop of 2 leaves levels 0 and 1 unrendered, though their slots still move with the camera.
    // Negative values count as 0.
    int first = ground_texture_drop < 0 ? 0 : ground_texture_drop;
    // A slot entering the window first, coarsest level first.
    for (int level = ring_levels - 1; level >= first; level--) {
        if (!ring_level_fits(t, level))
            continue;
        // One slot per call: sixteen empty slots in a level take sixteen calls, and dirty blocks
        // wait until then.
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                if (t->window_state[level][r][c] == 0) {
                    render_ring_slot(t, level, r, c);
                    return;
                }
    }

    // Else the block that has been dirty longest.
    int best_stamp = 0, best_level = -1, best_slot = -1;
    for (int level = first; level < ring_levels; level++) {
        if (!ring_level_fits(t, level))
            continue;
        for (int slot = 0; slot < 16; slot++) {
            int stamp = t->window_stamps[level][slot >> 2][slot & 3];
            // Smaller stamps are older, and 0 means up to date. On a tie the first one found
            // stays, so finer levels win over coarser ones.
            if (stamp > 0 && (best_slot < 0 || stamp < best_stamp)) {
                best_stamp = stamp;
                best_level = level;
                best_slot = slot;
            }
        }
    }
    // Low-detail blocks compete on the same stamp scale, and win only when strictly older.
    for (int k = 0; k < blocks * blocks; k++) {
        int stamp = t->block_stamps[k];
        if (stamp > 0 && (best_slot < 0 || stamp < best_stamp)) {
            best_stamp = stamp;
            best_level = lowres_level;
            best_slot = k;
        }
    }
    if (best_slot < 0)
        return;
    if (best_level == lowres_level)
        render_lowres_block(t, best_slot);
    else
        render_ring_slot(t, best_level, best_slot >> 2, best_slot & 3);
}
