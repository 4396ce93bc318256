/*
 * Checks how driver strings become the global gl_caps record. Two tests need no context: they
 * match names in extension lists, or feed made-up strings to gl_caps_from_strings and read
 * gl_caps, which that call refills. The other two open a real context and compare gl_caps, and in
 * one the gl_ext_procs pointers, with the text logged on the way. For those the log path must be
 * set before the context opens, and the log closed before it is read back.
 */
#include "support/gl_context.h"

#include "render/render.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string start_log()
{
    std::string path = test_support::temp_dir() + "/log.txt";
    setenv("TOVL_LOGFILE", path.c_str(), 1);
    unsetenv("TOVL_LOGFILE_FLAGS");
    return path;
}

struct token_case {
    const char* list;
    const char* name;
    int present;
};

// A first hit inside a longer name must not end the search: in "GL_ARB_multitexture_plus
// GL_ARB_multitexture" the second token still counts. A name that itself holds a space is refused,
// even where the list contains that exact text.
TEST(GlCaps, ExtensionNamesMatchWholeTokensOnly)
{
    const token_case cases[] = {
        {"GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture_plus GL_EXT_x", "GL_ARB_multitexture", 0},
        {"GL_ARB_multitexture_plus GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture_plus GL_ARB_multitexture GL_Y", "GL_ARB_multitexture", 1},
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", 0},
        {"GL_A GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture GL_A", "GL_ARB_multitexture GL_A", 0},
        {"", "GL_ARB_multitexture", 0},
        {"NULL", "GL_ARB_multitexture", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gl_extension_present(c.list, c.name), c.present) << c.list << " / " << c.name;
}

struct version_case {
    const char* version;
    int major, minor;
};

// Parsing begins at the first character, so "OpenGL ES 3.0" gives 0.0 although digits follow
// later; a null string gives the same.
TEST(GlCaps, VersionNumbersComeFromTheStart)
{
    const version_case cases[] = {
        {"2.1 Mesa 7.0", 2, 1},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5},
        {"OpenGL ES 3.0", 0, 0},
        {nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        gl_caps_from_strings("v", "r", c.version, "", 0);
        EXPECT_EQ(gl_caps.version_major, c.major) << (c.version ? c.version : "null");
        EXPECT_EQ(gl_caps.version_minor, c.minor);
    }
    // Null strings are stored as the text "NULL", so readers of gl_caps get a printable string,
    // and no extension matches it.
    gl_caps_from_strings(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_STREQ(gl_caps.vendor, "NULL");
    EXPECT_STREQ(gl_caps.extensions, "NULL");
    EXPECT_EQ(gl_caps.has_multitexture + gl_caps.has_fragment_shader + gl_caps.has_vertex_shader
            + gl_caps.has_framebuffer_object + gl_caps.has_generate_mipmap,
        0);
}

TEST(GlCaps, WithoutMultitextureNoUnitsAreRead)
{
    std::string log = start_log();
    ASSERT_TRUE(render_test::gl_context_open()); // logs the real driver's units once
    gl_caps_from_strings("v", "r", "2.1", "GL_ARB_vertex_shader GL_ARB_fragment_shader", 1);
    EXPECT_EQ(gl_caps.texture_units, 1);
    EXPECT_EQ(gl_caps.has_vertex_shader, 1);
    EXPECT_EQ(gl_caps.has_fragment_shader, 1);
    log_close();
    std::string text = test_support::read_file(log);
    // Opening the context logged the one expected line; a second would mean the call above had
    // queried the units despite the missing multitexture name.
    size_t first = text.find("texture units");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("texture units", first + 1), std::string::npos);
}

TEST(GlCaps, RealDriverHasWhatTheRendererNeeds)
{
    std::string log = start_log();
    ASSERT_TRUE(render_test::gl_context_open());
    EXPECT_GE(gl_caps.version_major, 2);
    EXPECT_EQ(gl_caps.has_multitexture, 1);
    EXPECT_EQ(gl_caps.has_vertex_shader, 1);
    EXPECT_EQ(gl_caps.has_fragment_shader, 1);
    EXPECT_EQ(gl_caps.has_framebuffer_object, 1);
    EXPECT_GE(gl_caps.texture_units, 4);
    EXPECT_NE(gl_ext_procs.glActiveTextureARB, nullptr);
    EXPECT_NE(gl_ext_procs.glMultiTexCoord4svARB, nullptr);
    EXPECT_NE(gl_ext_procs.glGenerateMipmapEXT, nullptr);
    EXPECT_NE(gl_ext_procs.glUniformMatrix3fvARB, nullptr);
    EXPECT_NE(gl_ext_procs.glGetVertexAttribPointervARB, nullptr);
    log_close();
    // Built from gl_caps, so the logged count and the stored one must agree.
    std::string expected = std::to_string(gl_caps.texture_units) + " texture units\n";
    EXPECT_NE(test_support::read_file(log).find(expected), std::string::npos);
}

} // namespace
