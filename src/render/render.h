// Rendering: GL capabilities and extension entry points, the GLSL programs,
// image readers and writers, texture creation and the texture and image
// caches. What other subsystems may use of the renderer is declared here.
#pragma once

#include "files/files.h"
#include "platform/platform.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdint>

struct stream;

// Render settings set by start-up from the settings table.
extern int texture_detail;      // top mip levels dropped from large textures, 0..10
extern int texture_compression; // "Compress Textures": 0 No, 1 Yes (as the file asks), 2 Always
extern int shaders_supported;   // the card has fragment shaders and at least 4 texture units
extern int shaders_active;      // the GLSL programs are built and in use
extern int no_vertex_arrays;    // "--novertexarrays": terrain fans drawn in immediate mode
extern int ground_block_size;   // ground texture block texels: 32 << "Ground Texture Resolution" (128)
extern int ground_mipmaps;      // "Enable Ground Mipmaps" (1)
extern int terrain_normal_maps; // shaders active and a "Shaders/..." terrain rendering method (0)
extern float terrain_lod_detail; // 0.125 / "Ground Geometric Detail" (0.0025)
extern int fugly_mode;                   // --fugly: a plain clear instead of the sky, flat shading
extern int billboard_optimize_lookahead; // billboard optimisation window (8)
extern choice_widget setting_enable_lens_flares;    // "Enable Lens Flares" (Yes)
extern slider_widget setting_model_geometric_detail; // "Model Geometric Detail", 0..100 (50)

// ---------------------------------------------------------------------------
// GL capabilities and extension entry points
// ---------------------------------------------------------------------------

// What the driver said about itself, recorded once after the context is made.
struct gl_caps_record {
    const char* vendor;     // GL_VENDOR, or "NULL" when the driver gives none
    const char* renderer;   // GL_RENDERER, or "NULL"
    const char* version;    // GL_VERSION, or "NULL"
    const char* extensions; // GL_EXTENSIONS, or "NULL"
    int32_t version_major;  // "%d.%d" of the version; both 0 when it does not parse
    int32_t version_minor;
    int32_t has_multitexture;       // GL_ARB_multitexture
    int32_t has_vertex_shader;      // GL_ARB_vertex_shader
    int32_t has_fragment_shader;    // GL_ARB_fragment_shader
    int32_t has_generate_mipmap;    // GL_SGIS_generate_mipmap
    int32_t has_framebuffer_object; // GL_EXT_framebuffer_object
    int32_t texture_units;          // GL_MAX_TEXTURE_UNITS_ARB; 1 without multitexturing
};

extern gl_caps_record gl_caps;

// The extension entry points, fetched by name in this order. A pointer is
// null when the driver does not know the name; every user tests the
// matching gl_caps flag before calling.
#define GL_EXT_PROC_LIST(X) \
    X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB) \
    X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB) \
    X(PFNGLMULTITEXCOORD1DARBPROC, glMultiTexCoord1dARB) \
    X(PFNGLMULTITEXCOORD1DVARBPROC, glMultiTexCoord1dvARB) \
    X(PFNGLMULTITEXCOORD1FARBPROC, glMultiTexCoord1fARB) \
    X(PFNGLMULTITEXCOORD1FVARBPROC, glMultiTexCoord1fvARB) \
    X(PFNGLMULTITEXCOORD1IARBPROC, glMultiTexCoord1iARB) \
    X(PFNGLMULTITEXCOORD1IVARBPROC, glMultiTexCoord1ivARB) \
    X(PFNGLMULTITEXCOORD1SARBPROC, glMultiTexCoord1sARB) \
    X(PFNGLMULTITEXCOORD1SVARBPROC, glMultiTexCoord1svARB) \
    X(PFNGLMULTITEXCOORD2DARBPROC, glMultiTexCoord2dARB) \
    X(PFNGLMULTITEXCOORD2DVARBPROC, glMultiTexCoord2dvARB) \
    X(PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB) \
    X(PFNGLMULTITEXCOORD2FVARBPROC, glMultiTexCoord2fvARB) \
    X(PFNGLMULTITEXCOORD2IARBPROC, glMultiTexCoord2iARB) \
    X(PFNGLMULTITEXCOORD2IVARBPROC, glMultiTexCoord2ivARB) \
    X(PFNGLMULTITEXCOORD2SARBPROC, glMultiTexCoord2sARB) \
    X(PFNGLMULTITEXCOORD2SVARBPROC, glMultiTexCoord2svARB) \
    X(PFNGLMULTITEXCOORD3DARBPROC, glMultiTexCoord3dARB) \
    X(PFNGLMULTITEXCOORD3DVARBPROC, glMultiTexCoord3dvARB) \
    X(PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3fARB) \
    X(PFNGLMULTITEXCOORD3FVARBPROC, glMultiTexCoord3fvARB) \
    X(PFNGLMULTITEXCOORD3IARBPROC, glMultiTexCoord3iARB) \
    X(PFNGLMULTITEXCOORD3IVARBPROC, glMultiTexCoord3ivARB) \
    X(PFNGLMULTITEXCOORD3SARBPROC, glMultiTexCoord3sARB) \
    X(PFNGLMULTITEXCOORD3SVARBPROC, glMultiTexCoord3svARB) \
    X(PFNGLMULTITEXCOORD4DARBPROC, glMultiTexCoord4dARB) \
    X(PFNGLMULTITEXCOORD4DVARBPROC, glMultiTexCoord4dvARB) \
    X(PFNGLMULTITEXCOORD4FARBPROC, glMultiTexCoord4fARB) \
    X(PFNGLMULTITEXCOORD4FVARBPROC, glMultiTexCoord4fvARB) \
    X(PFNGLMULTITEXCOORD4IARBPROC, glMultiTexCoord4iARB) \
    X(PFNGLMULTITEXCOORD4IVARBPROC, glMultiTexCoord4ivARB) \
    X(PFNGLMULTITEXCOORD4SARBPROC, glMultiTexCoord4sARB) \
    X(PFNGLMULTITEXCOORD4SVARBPROC, glMultiTexCoord4svARB) \
    X(PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT) \
    X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT) \
    X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT) \
    X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT) \
    X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT) \
    X(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT) \
    X(PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT) \
    X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT) \
    X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT) \
    X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT) \
    X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT) \
    X(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT) \
    X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT) \
    X(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT) \
    X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT) \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT) \
    X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT) \
    X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB) \
    X(PFNGLGETHANDLEARBPROC, glGetHandleARB) \
    X(PFNGLDETACHOBJECTARBPROC, glDetachObjectARB) \
    X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB) \
    X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB) \
    X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB) \
    X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB) \
    X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB) \
    X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB) \
    X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB) \
    X(PFNGLVALIDATEPROGRAMARBPROC, glValidateProgramARB) \
    X(PFNGLUNIFORM1FARBPROC, glUniform1fARB) \
    X(PFNGLUNIFORM2FARBPROC, glUniform2fARB) \
    X(PFNGLUNIFORM3FARBPROC, glUniform3fARB) \
    X(PFNGLUNIFORM4FARBPROC, glUniform4fARB) \
    X(PFNGLUNIFORM1IARBPROC, glUniform1iARB) \
    X(PFNGLUNIFORM2IARBPROC, glUniform2iARB) \
    X(PFNGLUNIFORM3IARBPROC, glUniform3iARB) \
    X(PFNGLUNIFORM4IARBPROC, glUniform4iARB) \
    X(PFNGLUNIFORM1FVARBPROC, glUniform1fvARB) \
    X(PFNGLUNIFORM2FVARBPROC, glUniform2fvARB) \
    X(PFNGLUNIFORM3FVARBPROC, glUniform3fvARB) \
    X(PFNGLUNIFORM4FVARBPROC, glUniform4fvARB) \
    X(PFNGLUNIFORM1IVARBPROC, glUniform1ivARB) \
    X(PFNGLUNIFORM2IVARBPROC, glUniform2ivARB) \
    X(PFNGLUNIFORM3IVARBPROC, glUniform3ivARB) \
    X(PFNGLUNIFORM4IVARBPROC, glUniform4ivARB) \
    X(PFNGLUNIFORMMATRIX2FVARBPROC, glUniformMatrix2fvARB) \
    X(PFNGLUNIFORMMATRIX3FVARBPROC, glUniformMatrix3fvARB) \
    X(PFNGLUNIFORMMATRIX4FVARBPROC, glUniformMatrix4fvARB) \
    X(PFNGLGETOBJECTPARAMETERFVARBPROC, glGetObjectParameterfvARB) \
    X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB) \
    X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB) \
    X(PFNGLGETATTACHEDOBJECTSARBPROC, glGetAttachedObjectsARB) \
    X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB) \
    X(PFNGLGETACTIVEUNIFORMARBPROC, glGetActiveUniformARB) \
    X(PFNGLGETUNIFORMFVARBPROC, glGetUniformfvARB) \
    X(PFNGLGETUNIFORMIVARBPROC, glGetUniformivARB) \
    X(PFNGLGETSHADERSOURCEARBPROC, glGetShaderSourceARB) \
    X(PFNGLVERTEXATTRIB1FARBPROC, glVertexAttrib1fARB) \
    X(PFNGLVERTEXATTRIB1SARBPROC, glVertexAttrib1sARB) \
    X(PFNGLVERTEXATTRIB1DARBPROC, glVertexAttrib1dARB) \
    X(PFNGLVERTEXATTRIB2FARBPROC, glVertexAttrib2fARB) \
    X(PFNGLVERTEXATTRIB2SARBPROC, glVertexAttrib2sARB) \
    X(PFNGLVERTEXATTRIB2DARBPROC, glVertexAttrib2dARB) \
    X(PFNGLVERTEXATTRIB3FARBPROC, glVertexAttrib3fARB) \
    X(PFNGLVERTEXATTRIB3SARBPROC, glVertexAttrib3sARB) \
    X(PFNGLVERTEXATTRIB3DARBPROC, glVertexAttrib3dARB) \
    X(PFNGLVERTEXATTRIB4FARBPROC, glVertexAttrib4fARB) \
    X(PFNGLVERTEXATTRIB4SARBPROC, glVertexAttrib4sARB) \
    X(PFNGLVERTEXATTRIB4DARBPROC, glVertexAttrib4dARB) \
    X(PFNGLVERTEXATTRIB4NUBARBPROC, glVertexAttrib4NubARB) \
    X(PFNGLVERTEXATTRIB1FVARBPROC, glVertexAttrib1fvARB) \
    X(PFNGLVERTEXATTRIB1SVARBPROC, glVertexAttrib1svARB) \
    X(PFNGLVERTEXATTRIB1DVARBPROC, glVertexAttrib1dvARB) \
    X(PFNGLVERTEXATTRIB2FVARBPROC, glVertexAttrib2fvARB) \
    X(PFNGLVERTEXATTRIB2SVARBPROC, glVertexAttrib2svARB) \
    X(PFNGLVERTEXATTRIB2DVARBPROC, glVertexAttrib2dvARB) \
    X(PFNGLVERTEXATTRIB3FVARBPROC, glVertexAttrib3fvARB) \
    X(PFNGLVERTEXATTRIB3SVARBPROC, glVertexAttrib3svARB) \
    X(PFNGLVERTEXATTRIB3DVARBPROC, glVertexAttrib3dvARB) \
    X(PFNGLVERTEXATTRIB4FVARBPROC, glVertexAttrib4fvARB) \
    X(PFNGLVERTEXATTRIB4SVARBPROC, glVertexAttrib4svARB) \
    X(PFNGLVERTEXATTRIB4DVARBPROC, glVertexAttrib4dvARB) \
    X(PFNGLVERTEXATTRIB4IVARBPROC, glVertexAttrib4ivARB) \
    X(PFNGLVERTEXATTRIB4BVARBPROC, glVertexAttrib4bvARB) \
    X(PFNGLVERTEXATTRIB4UBVARBPROC, glVertexAttrib4ubvARB) \
    X(PFNGLVERTEXATTRIB4USVARBPROC, glVertexAttrib4usvARB) \
    X(PFNGLVERTEXATTRIB4UIVARBPROC, glVertexAttrib4uivARB) \
    X(PFNGLVERTEXATTRIB4NBVARBPROC, glVertexAttrib4NbvARB) \
    X(PFNGLVERTEXATTRIB4NSVARBPROC, glVertexAttrib4NsvARB) \
    X(PFNGLVERTEXATTRIB4NIVARBPROC, glVertexAttrib4NivARB) \
    X(PFNGLVERTEXATTRIB4NUBVARBPROC, glVertexAttrib4NubvARB) \
    X(PFNGLVERTEXATTRIB4NUSVARBPROC, glVertexAttrib4NusvARB) \
    X(PFNGLVERTEXATTRIB4NUIVARBPROC, glVertexAttrib4NuivARB) \
    X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB) \
    X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB) \
    X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB) \
    X(PFNGLBINDATTRIBLOCATIONARBPROC, glBindAttribLocationARB) \
    X(PFNGLGETACTIVEATTRIBARBPROC, glGetActiveAttribARB) \
    X(PFNGLGETATTRIBLOCATIONARBPROC, glGetAttribLocationARB) \
    X(PFNGLGETVERTEXATTRIBDVARBPROC, glGetVertexAttribdvARB) \
    X(PFNGLGETVERTEXATTRIBFVARBPROC, glGetVertexAttribfvARB) \
    X(PFNGLGETVERTEXATTRIBIVARBPROC, glGetVertexAttribivARB) \
    X(PFNGLGETVERTEXATTRIBPOINTERVARBPROC, glGetVertexAttribPointervARB)

struct gl_ext_proc_table {
#define GL_EXT_PROC_MEMBER(type, name) type name;
    GL_EXT_PROC_LIST(GL_EXT_PROC_MEMBER)
#undef GL_EXT_PROC_MEMBER
};

constexpr int gl_ext_proc_count = 136;

extern gl_ext_proc_table gl_ext_procs;

// Reads the driver's strings, sets gl_caps and fetches gl_ext_procs. Runs
// once with the GL context current, before anything reads either. Fills
// the track world's calls into the renderer too (render_track_calls_fill).
void gl_init_extensions();

// Sets track_render (track.h) to the renderer's caches, fog, picture readers
// and terrain steps. gl_init_extensions calls it, and so does the texture
// cache as the program starts.
void render_track_calls_fill();

// 1 when the blank-separated extension list holds the name as a whole token.
int gl_extension_present(const char* extensions, const char* name);

// Fills gl_caps from the four driver strings as gl_init_extensions does
// (a null string becomes "NULL"); the texture-unit count is read from GL
// only when read_units is 1.
void gl_caps_from_strings(const char* vendor, const char* renderer, const char* version,
    const char* extensions, int read_units);

// ---------------------------------------------------------------------------
// GLSL programs
// ---------------------------------------------------------------------------

// Program slots: 0 is the fixed-function pipeline.
enum shader_slot : int {
    shader_fixed = 0,
    shader_lit = 1,
    shader_env = 2,
    shader_norm_lit = 3,
    shader_norm_env = 4,
    shader_norm_spec_lit = 5,
    shader_terrain_normals = 6,
    shader_terrain = 7,
};

constexpr int shader_slot_count = 8;

// Builds the seven programs; 1 when all linked, 0 otherwise (then none is
// left alive and the fixed-function path is used).
int shaders_init();

// Compiles and links one program, storing its handles into the caller's
// slot as it goes; 1 on success. On failure every program built so far is
// deleted and 0 returned.
int shader_build_program(GLhandleARB* program, GLhandleARB* vertex_shader, GLhandleARB* fragment_shader,
    const char* vertex_source, const char* fragment_source, const char* name);

// Selects the slot's program unless it is current or out of range.
void shader_use(int slot);

// The slot in use now.
int shader_current();

// Uploads the environment matrix (3x3, row by row) to both reflection programs.
void shader_set_envmat(const float m[9]);

// Sets the bone uniforms of the current program (slots 1..7 only).
void shader_set_bones(int count, const float* centres, const float* translations, const float* rotations);

// Detaches and deletes every shader and program.
void shaders_delete_all();

// The GL program of slot 1..7, 0 otherwise.
GLhandleARB shader_program_handle(int slot);

// The source texts compiled into the game, slot 1..7 (null for others).
const char* shader_vertex_source(int slot);
const char* shader_fragment_source(int slot);

// Per-frame drawing counters, reset by the scene at the start of a frame.
struct render_stats_record {
    int model_vertices;
    int model_triangles;
    int billboards;
    int texture_changes;
    int shader_changes;
};

extern render_stats_record render_stats;

// ---------------------------------------------------------------------------
// Images in memory: pixel buffers and their mip chains
// ---------------------------------------------------------------------------

// Bytes of a w x h image with c channels and all its mip levels below it.
size_t mip_chain_bytes(int width, int height, int channels);

// Fills every level below level 0 (flags 0).
void mip_chain_rgb(uint8_t* pixels, int width, int height);
void mip_chain_rgba(uint8_t* pixels, int width, int height);

// ---------------------------------------------------------------------------
// Image readers and writers (through the file layer's streams)
// ---------------------------------------------------------------------------

// All readers return 1 with a new buffer the caller frees, 0 with nothing.
int pgm_read(stream* s, uint8_t** pixels, int* width, int* height);
int image_read_rgb(stream* s, uint8_t** pixels, int* width, int* height);
// The same picture alone, without the mip levels behind it (w * h * 3 bytes):
// for pictures that never become a texture, such as a terrain's light.
int image_read_rgb_base(stream* s, uint8_t** pixels, int* width, int* height);
int png_read_texture(const char* name, uint8_t** pixels, int* width, int* height, int* channels, char** info);
int png_read_grey16(const char* name, uint16_t** samples, int* width, int* height);
int png_write_grey16(const char* name, const uint16_t* samples, int width, int height);
// The buffer's first row becomes the file's last row (framebuffer order).
int png_write_rgb(const char* name, const uint8_t* pixels, int width, int height);

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

using texture_id = uint32_t;

// Bytes of texture memory uploaded so far (all levels).
extern uint32_t texture_memory_used;

// The race reset's count of track changes; cached entries are stamped with it.
extern int texture_generation;

texture_id texture_create_plain(const uint8_t* pixels, int width, int height, int channels);
texture_id texture_create_nomip(const uint8_t* pixels, int width, int height, int channels);

// The number-plate texture: the number drawn with the digit font, white
// parts in colour A and black parts in colour B, transparent at its edge.
texture_id texture_create_number_plate(const char* number, int width, int height, const uint8_t colour_a[3],
    const uint8_t colour_b[3]);

// ---------------------------------------------------------------------------
// Bitmap-font text
// ---------------------------------------------------------------------------

// One font: the main font keeps a texture, the digit fonts keep their RGBA
// pixels (with the mip chain) for painting number plates.
struct font_record {
    texture_id texture;
    uint8_t* pixels;
    int width, height;
    float glyphs[256][4]; // left, top, right, bottom as fractions of the image
    float advances[256];  // in line heights; 2/3 for characters not in the font
};

extern font_record font_main;
extern font_record font_numbers;
extern font_record font_numbers_condensed;

// Draw flags: bits 0-3 palette index, bright, the caller's colour, shadow
// pass (background codes apply), no colour escapes.
constexpr int text_bright = 0x08;
constexpr int text_caller_colour = 0x10;
constexpr int text_shadow_pass = 0x20;
constexpr int text_no_escapes = 0x40;

void font_clear(font_record* f);
int load_font(font_record* f, const char* image_name, const char* characters);
void load_fonts();
float text_width(const char* text);
void draw_text(float r, float g, float b, float a, const char* text, int flags);
void draw_text_color(float r, float g, float b, float a, const char* text);
void draw_text_white(const char* text);
void draw_text_shadowed(float r, float g, float b, float a, const char* text);
void draw_text_shadowed_grey(const char* text);
void draw_text_centered(float r, float g, float b, float a, float x0, float x1, const char* text);
void draw_text_centered_shadowed(float r, float g, float b, float a, float x0, float x1, const char* text);
void draw_text_right_shadowed(float r, float g, float b, float a, float x, const char* text);
void draw_glyph_batch(int count, const float* positions, const float* coords, const uint32_t* indices,
    const float* colours);
void draw_text_to_image(uint8_t* pixels, int width, int height, float r, float g, float b, float a, const char* text);
// When set, every draw_text call first reports its text and colour here (the
// menu and HUD tests read what a screen shows through it).
extern void (*text_draw_observer)(const char* text, float r, float g, float b, float a, int flags);

// ---------------------------------------------------------------------------
// Texture and image caches, aliases, animations
// ---------------------------------------------------------------------------

// A texture by file name: a leading '!' keeps full detail; "-hrepeat.",
// "-vrepeat." and "-repeat." in the name ask for repeating wrap modes.
texture_id texture_load(const char* name);

// An image kept in memory as RGBA with its chain, owned by the cache.
int image_load(const char* name, uint8_t** pixels, int* width, int* height);

const char* texture_name(texture_id id);
const char* texture_info(texture_id id);
const char* image_name(const uint8_t* pixels);

void texture_anim_start(texture_id id, int tick);
void texture_anim_stop(texture_id id);
void texture_anims_update(int tick);

// Deletes the textures, images and animations the current track did not use.
void textures_delete_unused();

// Forgets every texture, image, animation and LINK alias the caches hold, as
// if nothing had been loaded (for tests and fuzzing harnesses that load the
// same names with new contents).
void texture_caches_forget();

// Lists the picture variants whose file names begin with the prefix: both
// lists are grow_arrays of interned strings; entry 0 is (null, "default").
void list_texture_variants(grow_array* paths, grow_array* names, const char* prefix);

// ---------------------------------------------------------------------------
// Terrain rendering
// ---------------------------------------------------------------------------

struct terrain;

struct lighting_record;

// The light of the grid points of the rectangle (inclusive, clamped to the
// grid) from their heights, their shadows and the lighting given: the sun's
// colour times the sunlit share of the surface facing the sun, plus the
// ambient light, at the shading map's half scale; with normal maps the
// normal-map bytes too. The one lighting formula of the ground: the game
// re-lights edited ground with it, and the track tools light the shipped
// ground with it, so ground whose heights are unchanged keeps its bytes.
void terrain_shade_region(terrain* t, const lighting_record& light, int x0, int z0, int x1, int z1);

// After a change of the heights in the grid rectangle (inclusive, clamped to
// the grid): refreshes the lighting of those points with the track's
// lighting (terrain_shade_region) and flags their texture blocks for
// re-rendering.
void terrain_region_changed(terrain* t, int x0, int z0, int x1, int z1);

// Flags the texture blocks over the grid rectangle (inclusive) for
// re-rendering: with software compositing the fine blocks and the window
// blocks get the current stamp where nothing is pending; with the GPU methods
// the low-detail textures over it are marked for a rebuild.
void terrain_mark_region(terrain* t, int x0, int z0, int x1, int z1);

// Sets up the level-of-detail state of a record whose heights are loaded:
// the split bits and both error arrays for its size, no pass running, and
// then one complete error pass, so that the first frame needs no catch-up.
void terrain_lod_start(terrain* t);

// The level-of-detail error pass: advances it by at most `budget` work units;
// 1 when the errors in use are complete and current, 0 when the budget ran
// out (the next call resumes where this one stopped).
int terrain_lod_compute(terrain* t, int budget);

// Once per frame: a budgeted error pass and one low-detail texture rebuild.
void terrain_lod_step(terrain* t);

// A complete error pass at once, with every ring slot treated as new.
void terrain_lod_full(terrain* t);

// Rebuilds up to `count` dirty low-detail section textures (0 = all).
void terrain_upload_lowres(terrain* t, int count);

// Per frame, before drawing: moves the block-texture rings with the camera
// and renders at most one due block.
void terrain_update_textures(terrain* t);

// Draws the terrain for the camera stored in the record.
void terrain_draw(terrain* t);

// The renderer's part of loading and freeing a terrain record.
struct terrain_drawing_steps;

// The steps to hand to terrain_load for a drawable record: the method choice
// (with its fallbacks and the framebuffer object) and the textures
// (terrain_render_choose_method and terrain_render_setup).
extern const terrain_drawing_steps terrain_render_steps;

// Framebuffer objects when asked for (3) and the driver gives one;
// CopyTexSubImage when asked for (2); software compositing otherwise. Only
// framebuffer objects take blocks above 256 texels. Sets normal_mapping for
// the GPU methods when normal maps are on and the lighting is dynamic, and
// prints the method used.
void terrain_render_choose_method(terrain* t, int method);

// The textures of a loaded record: the low-detail section textures of the
// GPU methods, filled from the shading (or normal map), and the placeholder
// checkerboards of every window block and fine block.
void terrain_render_setup(terrain* t);

// Deletes the framebuffer object and every texture the renderer made for
// the record (none: no GL call) and zeroes their names.
void terrain_render_release(terrain* t);

// A block_size x block_size RGB checkerboard with its mip chain, the stand-in
// for a ground texture block that has not been rendered yet: squares of
// square texels, black and grey brightness. 0 when it cannot be made.
texture_id checker_texture(terrain* t, int square, int brightness);

// Sets the refinement bit of the node at depth d, (x, z), and of its
// descendants, as deep as their errors exceed their squared horizontal
// distance to the camera.
void terrain_mark_lod(terrain* t, int d, int x, int z);

// Draws a node of the refined quadtree: as fans over its unrefined children
// and by recursion into the refined ones, farthest quadrant first.
void terrain_draw_node(terrain* t, int d, int x, int z);

// A debugging walk over the refinement bits from node (d, x, z): the first
// unrefined node found beside a refined neighbour one depth finer logs
// "Found a crack!" once and sets terrain_crack_found.
void terrain_check_cracks(terrain* t, int d, int x, int z);
extern int terrain_crack_found;

// Called with every fan drawn (its texture level, the centre sample first,
// then the border samples emitted), when set; for debugging views and tests.
using terrain_fan_observer_fn = void (*)(int d, int x, int z, int level, const int samples[][2], int count);
extern terrain_fan_observer_fn terrain_fan_observer;

// The ground polygon count of the last terrain_draw (border vertices
// emitted) and the tiles plus decals rendered into blocks by the last
// texture update, for the render statistics overlay.
int terrain_ground_polygons(const terrain* t);
int terrain_blocks_rendered(const terrain* t);

// ---------------------------------------------------------------------------
// Jointed models: VX files, level-of-detail variants, the model cache and
// model drawing
// ---------------------------------------------------------------------------

// One part of a model; a model is its first part, which also carries the
// model-level fields (generation, the environment flag of the whole model,
// the level-of-detail chain). Each part is one heap block: the record, its
// arrays, then a copy of its name.
struct model {
    const char* name;
    model* next_part;
    int32_t generation;     // first part: the cache generation at the last lookup
    int32_t environment;    // material -1; on the first part: any part has it
    uint32_t display_list;  // compiled at load, 0 when drawn from the arrays
    int32_t vertex_count;
    int32_t triangle_count;
    int32_t bone_count;     // weights per vertex in the file; 0 without bones
    float colour[4];        // red, green, blue, alpha (reflectivity of a mirror part)
    float material;         // >= 0 specular exponent; -1 environment mapped; -2 constant colour
    float* positions;       // drawn set (3 per vertex)
    float* normals;
    float* tangents;
    float* rest_positions;  // the rest pose of a part with bones, else null
    float* rest_normals;
    float* rest_tangents;
    float* texcoords;       // s, 1 - t of the file
    float* weights;         // four per vertex, parts with bones only
    int32_t* bone_indices;  // four per vertex, parts with bones only
    int32_t* triangles;     // three vertex indices per triangle
    float lod_distance;     // a variant's distance 2^N; 0 on the base model
    model* next_lod;        // next coarser variant, by ascending distance
};
using model_part = model;

extern int model_generation;     // bumped with texture_generation at each track change
extern float lod_scale;          // distance scale of the level-of-detail choice
extern float lod_bias;           // feet taken off every variant's distance
extern int reflections_enabled;  // "Enable Reflections" (1 = Yes)

// The scale and bias that "Model Geometric Detail" (0..100) asks for.
void model_detail_lod(double detail, float* scale, float* bias);

// The cached model of that name (loaded with its "_lod" variants on first
// use), null when it cannot be loaded; the cache owns it.
model* model_get(const char* name);
const char* model_name(const model* m);

// Deletes the cached models that the current track did not look up.
void models_delete_unused();

// The two passes, in the caller's GL transform: the ordinary parts lit, then
// (with reflections) the mirror parts additively. The skinned forms carry
// each vertex by its bones from the rest centres to the given positions and
// rotations (row by row, the first row read as the first column), giving
// world coordinates.
void model_draw(model* m, const float eye[3], const float position[3], const float rotation[9]);
void model_draw_env(model* m, const float eye[3], const float position[3], const float rotation[9]);
void model_draw_skinned(model* m, const float eye[3], const float position[3], const float rotation[9],
    const float* centres, const float* translations, const float* rotations, int bone_count);
void model_draw_env_skinned(model* m, const float eye[3], const float position[3], const float rotation[9],
    const float* centres, const float* translations, const float* rotations, int bone_count);
int model_has_env_parts(const model* m);

// The editor's overhead wireframe and its text mesh export (first part only).
void model_draw_wire(const model* m);
void model_export_pov(const model* m, stream* s);

// The eye and view rotation (row by row) of the frame being drawn.
struct view_camera_record {
    float eye[3];
    float rotation[9];
};
extern view_camera_record view_camera;

// ---------------------------------------------------------------------------
// Fog
// ---------------------------------------------------------------------------

// Sets exponential fog of the density and colour (RGB) for the scene.
void fog_apply(float density, const float color[3]);

// ---------------------------------------------------------------------------
// Projection, scene drawing, camera views and the loading screen
// ---------------------------------------------------------------------------

// The alpha of the material colour bikes and statues are drawn with: 1, or
// less for a faded ghost.
extern float bike_fade_alpha;

// Half-extents of the view at distance 1: the screen spans x from
// -horizontal to +horizontal and y from -vertical to +vertical at z = -1.
struct view_extents_record {
    float horizontal;
    float vertical;
};
extern view_extents_record view_extents;

// Viewport and perspective (near and far planes from the lighting record);
// leaves the modelview current at identity.
void set_projection(int width, int height, float fov_degrees);

// 1 when some of the sphere may be seen from `view_camera` through the view
// `set_projection` set last (its extents and the lighting's near and far
// planes); 0 when it lies wholly outside.
int sphere_in_view(const float centre[3], float radius);

// How far a bike and its rider reach from the middle between the frame and
// the rider's body, beyond half their distance: the scene leaves a bike
// out whose sphere is outside the view.
constexpr float bike_view_radius = 5.0f;

// Light 0 and the light model from the track's lighting record, in the
// current modelview (the sun is a direction).
void scene_lights_apply();

// Draws the 3D world from the eye with the view rotation (row-major; its
// columns are the camera's right, up and backward axes). own_slot is the
// rider slot seen from inside (-1 for none).
void draw_scene(const float eye[3], const float rotation[9], float fov_degrees, int own_slot);

// What the scene draws of the subsystems above the renderer, set by them when
// they are linked in: the simulation's race-state boards, race clock (the
// texture animations' time) and riders (the opaque ones in view, then after
// the billboards the faded ones), and the auto pilot's lines at debug level
// 2. A null entry leaves its part out (the clock reads 0).
struct scene_race_steps {
    void (*update_boards)();
    int (*clock)();
    void (*draw_riders)(const float eye[3], int own_slot, int faded);
    void (*draw_lines)(const float eye[3]);
};
extern scene_race_steps scene_race;

// The drawable size draw_scene projects to (set by whoever begins the frame).
extern int scene_width, scene_height;

// Billboard pass pieces: depth keys for the rows in front of the eye sorted
// far to near into billboard_order (ended by -1); the count sorted.
int billboards_sort(const float eye[3], const float backward[3]);
// Moves same-texture billboards together in the sorted order where nothing
// between them overlaps them as seen from the eye (window entries ahead).
void billboards_batch(const float eye[3], const float right[3], int count, int window);

// Statues, both passes, and one statue in one pass (0 diffuse, 1 reflection).
struct statue;
void draw_statues(const float eye[3]);
void draw_statue_instance(statue* s, const float eye[3], int pass);

// Lens flares, drawn with the modelview at identity; the depth fraction of a
// depth-buffer value.
void draw_lens_flares(const float eye[3], const float rotation[9]);
float linear_depth(float z);

// View rotations (row-major) of a camera's yaw and pitch and of a unit quaternion.
void rotation_from_yaw_pitch(float out[9], float pitch, float yaw);
void rotation_from_quaternion(float out[9], float w, float x, float y, float z);
// An opaque textured rectangle at z = 0 (DECAL).
void draw_textured_quad(texture_id texture, float x0, float y0, float x1, float y1);
// One loading-screen frame.
void draw_loading_screen(const char* message);
