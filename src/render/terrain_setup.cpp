// The renderer's part of loading a terrain: the texture rendering method and
// its framebuffer object, the low-detail section textures and the
// placeholder checkerboards; and deleting all of them again.

#include "terrain_local.h"

#include "files/files.h"

#include <cstdlib>
#include <cstring>

namespace {

// Blocks of the copying methods are drawn in the window, which may be small.
constexpr int copied_block_max = 256;

// The brightest placeholder checker level and the brightness lost per
// finer window level: squares of 64 >> m texels at (1530 - 255 m) / 6.
constexpr int placeholder_square = 64;
constexpr int placeholder_brightness_sixths = 1530;
constexpr int placeholder_brightness_step = 255;

// The fine-block placeholder: plain black (squares of 16 at brightness 0).
constexpr int fine_placeholder_square = 16;

// Deletes the named textures; a list of only zeros needs no GL call.
void delete_textures(const texture_id* ids, int count)
{
    for (int k = 0; k < count; k++) {
        if (ids[k]) {
            glDeleteTextures(count, ids);
            return;
        }
    }
}

// One texture per low-detail section, sized for its cells and margins, its
// texels filled by the renderer's own rebuild of a dirty section so that the
// two never differ.
void make_section_textures(terrain* t)
{
    int v = terrain_section_count(t);
    t->lowres_count = v;
    size_t count = size_t(v) * size_t(v);
    t->lowres_textures = static_cast<texture_id*>(checked_malloc(count * sizeof(texture_id)));
    t->lowres_dirty = static_cast<uint8_t*>(checked_malloc((count + 7) / 8));
    t->lowres_scale = 1.0f / float(terrain_section_texels(t, v - 1));
    if (debug_level >= 1)
        tovl_log("%dx%d low detail textures needed for %dx%d field\n", v, v, t->grid_size, t->grid_size);
    memset(t->scratch, 0, size_t(section_max_texels) * section_max_texels * 3);
    for (int r = 0; r < v; r++)
        for (int c = 0; c < v; c++)
            t->lowres_textures[r * v + c] =
                texture_create_nomip(t->scratch, terrain_section_texels(t, c), terrain_section_texels(t, r), 3);
    // Every section dirty, so that the rebuild fills them all.
    memset(t->lowres_dirty, 0xFF, (count + 7) / 8);
    terrain_upload_lowres(t, 0);
    memset(t->lowres_dirty, 0, (count + 7) / 8);
    t->lowres_progress = 0;
}

// A checkerboard of the record's block size with its mip levels: squares of
// `square` pixels, black and the grey of `brightness`.
uint8_t* checker_pixels(const terrain* t, int square, int brightness)
{
    int b = t->block_size;
    if (square < 1)
        square = 1;
    uint8_t* pixels = static_cast<uint8_t*>(checked_malloc(mip_chain_bytes(b, b, 3)));
    brightness = brightness < 0 ? 0 : (brightness > 255 ? 255 : brightness);
    uint8_t grey = uint8_t(255 * brightness / 255);
    for (int y = 0; y < b; y++) {
        uint8_t* row = pixels + size_t(y) * size_t(b) * 3;
        for (int x = 0; x < b; x++) {
            uint8_t v = ((x / square) ^ (y / square)) & 1 ? grey : 0;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
    }
    mip_chain_rgb(pixels, b, b);
    return pixels;
}

// A block texture of the checkerboard, filtered as the method's blocks are.
texture_id checker_upload(const terrain* t, const uint8_t* pixels)
{
    int b = t->block_size;
    texture_id id = texture_create_plain(pixels, b, b, 3);
    if (!id)
        return 0;

    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (ground_mipmaps) {
        if (t->render_method == terrain_method_framebuffer) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            if (gl_ext_procs.glGenerateMipmapEXT)
                gl_ext_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
        } else if (t->render_method == terrain_method_copy) {
            // The blocks are copied into level 0 only; the driver remakes
            // the other levels when it can.
            if (gl_caps.has_generate_mipmap) {
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
            }
        } else {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// Checkerboards in every window block, with finer squares and darker for
// the finer levels, and black in every fine block. Each level's picture is
// made once and uploaded for all of its blocks (a large field has
// thousands of fine blocks).
void make_placeholders(terrain* t)
{
    for (int m = 0; m < terrain_window_levels; m++) {
        int square = placeholder_square >> m;
        int brightness = (placeholder_brightness_sixths - placeholder_brightness_step * m) / 6;
        uint8_t* pixels = checker_pixels(t, square, brightness);
        for (int k = 0; k < terrain_window_blocks; k++) {
            for (int l = 0; l < terrain_window_blocks; l++) {
                t->window_textures[m][k][l] = checker_upload(t, pixels);
                if (t->normal_mapping) {
                    t->window_normal_textures[m][k][l] = checker_upload(t, pixels);
                    t->window_spec_textures[m][k][l] = checker_upload(t, pixels);
                } else {
                    t->window_normal_textures[m][k][l] = 0;
                    t->window_spec_textures[m][k][l] = 0;
                }
            }
        }
        free(pixels);
    }
    memset(t->window_state, 0, sizeof t->window_state);
    memset(t->view_state, 0, sizeof t->view_state);
    memset(t->window_stamps, 0, sizeof t->window_stamps);

    int blocks = terrain_fine_blocks(t);
    size_t count = size_t(blocks) * size_t(blocks);
    size_t names = t->normal_mapping ? 3 * count : count;
    t->block_textures = static_cast<texture_id*>(checked_malloc(names * sizeof(texture_id)));
    if (t->normal_mapping) {
        t->block_normal_textures = t->block_textures + count;
        t->block_spec_textures = t->block_textures + 2 * count;
    }
    uint8_t* black = checker_pixels(t, fine_placeholder_square, 0);
    for (size_t k = 0; k < names; k++)
        t->block_textures[k] = checker_upload(t, black);
    free(black);
}

} // namespace

const terrain_drawing_steps terrain_render_steps = {terrain_render_choose_method, terrain_render_setup};

void terrain_render_choose_method(terrain* t, int method)
{
    int capped = ground_block_size < copied_block_max ? ground_block_size : copied_block_max;
    if (method == terrain_method_framebuffer && gl_caps.has_framebuffer_object && gl_ext_procs.glGenFramebuffersEXT) {
        GLuint name = 0;
        gl_ext_procs.glGenFramebuffersEXT(1, &name);
        if (name) {
            t->framebuffer = name;
            t->block_size = ground_block_size;
            t->render_method = terrain_method_framebuffer;
        }
    }
    if (t->render_method != terrain_method_framebuffer) {
        t->block_size = capped;
        t->render_method = method == terrain_method_copy ? terrain_method_copy : terrain_method_software;
    }
    static const char* const messages[] = {
        "Terrain texture rendering with TexSubImage",
        "Terrain texture rendering with CopyTexSubImage",
        "Terrain texture rendering with framebuffer objects",
    };
    console_print(messages[t->render_method - terrain_method_software]);
    t->normal_mapping =
        terrain_normal_maps && lighting.dynamic_lighting && t->render_method != terrain_method_software ? 1 : 0;
}

void terrain_render_setup(terrain* t)
{
    if (t->render_method != terrain_method_software)
        make_section_textures(t);
    if (debug_level >= 1)
        tovl_log("%lu bytes texture memory used after low detail ground textures\n",
            (unsigned long)texture_memory_used);
    make_placeholders(t);
}

void terrain_render_release(terrain* t)
{
    // The framebuffer object is only made when the driver has the entry points.
    if (t->framebuffer && gl_ext_procs.glDeleteFramebuffersEXT) {
        GLuint name = t->framebuffer;
        gl_ext_procs.glDeleteFramebuffersEXT(1, &name);
    }
    t->framebuffer = 0;

    constexpr int window_count = terrain_window_levels * terrain_window_blocks * terrain_window_blocks;
    delete_textures(&t->window_textures[0][0][0], window_count);
    if (t->normal_mapping) {
        delete_textures(&t->window_normal_textures[0][0][0], window_count);
        delete_textures(&t->window_spec_textures[0][0][0], window_count);
    }
    memset(t->window_textures, 0, sizeof t->window_textures);
    memset(t->window_normal_textures, 0, sizeof t->window_normal_textures);
    memset(t->window_spec_textures, 0, sizeof t->window_spec_textures);

    if (t->block_textures) {
        int blocks = terrain_fine_blocks(t);
        delete_textures(t->block_textures, blocks * blocks);
        if (t->normal_mapping) {
            if (t->block_normal_textures)
                delete_textures(t->block_normal_textures, blocks * blocks);
            if (t->block_spec_textures)
                delete_textures(t->block_spec_textures, blocks * blocks);
        }
        // The normal and specular names live in the same allocation.
        free(t->block_textures);
        t->block_textures = nullptr;
        t->block_normal_textures = nullptr;
        t->block_spec_textures = nullptr;
    }

    free(t->lowres_dirty);
    t->lowres_dirty = nullptr;
    if (t->lowres_textures) {
        delete_textures(t->lowres_textures, t->lowres_count * t->lowres_count);
        free(t->lowres_textures);
        t->lowres_textures = nullptr;
    }
}

texture_id checker_texture(terrain* t, int square, int brightness)
{
    uint8_t* pixels = checker_pixels(t, square, brightness);
    texture_id id = checker_upload(t, pixels);
    free(pixels);
    return id;
}
