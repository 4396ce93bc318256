// Jointed models: the VX and plain mesh readers with their bounds checks,
// tangents, the cache with its generations and level-of-detail variants,
// the drawing passes, CPU skinning against the vertex programs, reflection
// coordinates and the text mesh export.

#include "data_fixture.h"
#include "support/gl_context.h"
#include "support/test_support.h"

#include "files/files.h"
#include "game/game.h"
#include "render/model_local.h"
#include "render/render.h"
#include "track/track.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using render_test::data_root;
using render_test::write_data;

// A part header and body as the VX text writes it.
std::string vx_part(float material, float alpha, float r, float g, float b, const std::vector<std::string>& vertices,
    const std::vector<std::string>& triangles)
{
    char header[160];
    snprintf(header, sizeof header, "%g %g %g %g %g %zu %zu\n", material, alpha, r, g, b, vertices.size(),
        triangles.size());
    std::string out = header;
    for (const std::string& v : vertices)
        out += v + "\n";
    for (const std::string& t : triangles)
        out += t + "\n";
    return out;
}

// One triangle in the z = 0 plane facing +z, texture s along x, t along y.
const std::vector<std::string> triangle_vertices = {"0 0 0  0 0 1  0 0", "1 0 0  0 0 1  1 0", "0 1 0  0 0 1  0 1"};
const std::vector<std::string> triangle_faces = {"0 1 2"};

std::string triangle_part(float material, float alpha = 0.5f)
{
    return vx_part(material, alpha, 0.25f, 0.5f, 0.75f, triangle_vertices, triangle_faces);
}

bool has_message(const char* text)
{
    for (int k = 1; k <= 20; k++) {
        const char* line = message_ring_line(k);
        if (line && strstr(line, text))
            return true;
    }
    return false;
}

int count_messages(const char* text)
{
    int n = 0;
    for (int k = 1; k <= 50; k++) {
        const char* line = message_ring_line(k);
        if (line && strstr(line, text))
            n++;
    }
    return n;
}

std::string gzip_text(const std::string& text)
{
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(text.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

int part_count(const model* m)
{
    int n = 0;
    for (; m; m = m->next_part)
        n++;
    return n;
}

class Models : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_root();
        message_ring_clear();
        ASSERT_TRUE(render_test::gl_context_open(64, 64));
        shaders_active = 0;
        lod_scale = 1;
        lod_bias = 0;
    }
};

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

TEST_F(Models, Version1PartsWithTheirMaterials)
{
    write_data("v1.vx", "VX1\n" + triangle_part(12) + triangle_part(-1, 0.4f) + triangle_part(-3, 0.6f));
    model* m = model_read("@v1.vx");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(part_count(m), 3);
    EXPECT_STREQ(model_name(m), "@v1.vx");
    EXPECT_EQ(m->bone_count, 0);
    EXPECT_EQ(m->weights, nullptr);
    EXPECT_EQ(m->vertex_count, 3);
    EXPECT_EQ(m->triangle_count, 1);
    // Alpha is forced to 1 for lit parts, kept for negative materials.
    EXPECT_FLOAT_EQ(m->colour[3], 1.0f);
    EXPECT_FLOAT_EQ(m->next_part->colour[3], 0.4f);
    EXPECT_FLOAT_EQ(m->next_part->next_part->colour[3], 0.6f);
    EXPECT_FLOAT_EQ(m->colour[2], 0.75f);
    // The environment flag of the mirror part shows on the first part.
    EXPECT_EQ(m->environment, 1);
    EXPECT_EQ(m->next_part->environment, 1);
    EXPECT_EQ(m->next_part->next_part->environment, 0);
    // t is stored flipped.
    EXPECT_FLOAT_EQ(m->texcoords[5], 0.0f);
    EXPECT_FLOAT_EQ(m->texcoords[1], 1.0f);
    // A lit part without bones has a display list; the mirror part none.
    EXPECT_NE(m->display_list, 0u);
    EXPECT_EQ(m->next_part->display_list, 0u);
    model_free_parts(m);
}

TEST_F(Models, Version2KeepsTheFourLargestInfluencesAndNormalises)
{
    // Vertex 0: five positive weights; vertex 1: all zero; vertex 2: two bones.
    std::string part = "32 1 1 1 1 3 1\n"
                       "0 0 0 0 0 1 0 0  0.5 0.4 0.3 0.2 0.25 0\n"
                       "1 0 0 0 0 1 1 0  0 0 0 0 0 0\n"
                       "0 1 0 0 0 1 0 1  0 3 0 0 0 1\n"
                       "0 1 2\n";
    write_data("v2.vx", "VX2 6 skeleton\n" + part + part);
    model* m = model_read("@v2.vx");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(part_count(m), 2);
    EXPECT_EQ(m->bone_count, 6);
    // The fifth weight (bone 4) took the slot of the smallest held one (0.2, bone 3).
    const float* w = m->weights;
    const int32_t* b = m->bone_indices;
    float sum = 0.5f + 0.4f + 0.3f + 0.25f;
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[2], 2);
    EXPECT_EQ(b[3], 4);
    EXPECT_NEAR(w[3], 0.25f / sum, 1e-6f);
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f);
    // No weight at all: bone 0 four times at 0.25.
    for (int k = 0; k < 4; k++) {
        EXPECT_FLOAT_EQ(w[4 + k], 0.25f);
        EXPECT_EQ(b[4 + k], 0);
    }
    // Two influences, 3 : 1.
    EXPECT_FLOAT_EQ(w[8], 0.75f);
    EXPECT_EQ(b[8], 1);
    EXPECT_FLOAT_EQ(w[9], 0.25f);
    EXPECT_EQ(b[9], 5);
    // The rest pose holds the file's positions.
    EXPECT_FLOAT_EQ(m->rest_positions[3], 1.0f);
    // Each part warns once.
    EXPECT_EQ(count_messages("Warning: vertex with more than 4 bone influences in '@v2.vx'"), 2);
    // Jointed parts are drawn from their arrays without shaders.
    EXPECT_EQ(m->display_list, 0u);
    model_free_parts(m);
}

TEST_F(Models, PlainMeshIsOneWhitePart)
{
    write_data("plain.mesh", "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n");
    model* m = model_read("@plain.mesh");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(part_count(m), 1);
    EXPECT_FLOAT_EQ(m->material, 32.0f);
    for (int k = 0; k < 4; k++)
        EXPECT_FLOAT_EQ(m->colour[k], 1.0f);
    EXPECT_EQ(m->environment, 0);
    EXPECT_EQ(m->bone_count, 0);
    EXPECT_NE(m->display_list, 0u);
    model_free_parts(m);
}

TEST_F(Models, CompressedFilesReadThroughTheStreams)
{
    write_data("packed.vx.gz", gzip_text("VX1\n" + triangle_part(8)));
    model* m = model_read("@packed.vx");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertex_count, 3);
    model_free_parts(m);
}

// Files that must give no model, or stop at the last good part.
TEST_F(Models, DamagedFilesAreRefusedOrCutAtTheLastGoodPart)
{
    struct row {
        const char* name;
        std::string text;
        int parts; // 0: refused
    };
    std::string good = triangle_part(8);
    const row rows[] = {
        {"empty.vx", "", 0},
        {"version3.vx", "VX3\n" + good, 0},
        {"no_bones_word.vx", "VX2 4\n", 0},
        {"cut_first.vx", "VX1\n8 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0", 0},
        {"cut_second.vx", "VX1\n" + good + "8 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n", 1},
        {"cut_weights.vx", "VX2 3 s\n8 1 1 1 1 1 0\n0 0 0 0 0 1 0 0 1 0\n", 0},
        {"negative_vertices.vx", "VX1\n8 1 1 1 1 -3 1\n0 1 2\n", 0},
        {"negative_triangles.vx", "VX1\n" + good + "8 1 1 1 1 3 -1\n", 1},
        {"huge_counts.vx", "VX1\n8 1 1 1 1 2000000000 2000000000\n", 0},
        {"index_too_big.vx", "VX1\n" + vx_part(8, 1, 1, 1, 1, triangle_vertices, {"0 1 3"}), 0},
        {"index_negative.vx", "VX1\n" + good + vx_part(8, 1, 1, 1, 1, triangle_vertices, {"0 -1 2"}), 1},
        {"too_many_bones.vx", "VX2 100000 s\n" + good, 0},
        {"negative_bones.vx", "VX2 -2 s\n" + good, 0},
        {"plain_cut.mesh", "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n", 0},
        {"plain_bad_index.mesh", "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 9\n", 0},
        {"plain_negative.mesh", "-3 1\n0 1 2\n", 0},
    };
    for (const row& r : rows) {
        write_data(r.name, r.text);
        model* m = model_read((std::string("@") + r.name).c_str());
        EXPECT_EQ(part_count(m), r.parts) << r.name;
        model_free_parts(m);
    }
    EXPECT_EQ(model_read("@no_such_file.vx"), nullptr);
}

TEST_F(Models, TangentsFollowTheTextureAxes)
{
    // s along +x, t up: with t stored flipped the (T, B) frame turns against
    // the face normal, so T is negated to -x.
    write_data("tangent.vx", "VX1\n" + triangle_part(8));
    model* m = model_read("@tangent.vx");
    ASSERT_NE(m, nullptr);
    for (int v = 0; v < 3; v++) {
        EXPECT_NEAR(m->tangents[v * 3], -1.0f, 1e-5f);
        EXPECT_NEAR(m->tangents[v * 3 + 1], 0.0f, 1e-5f);
    }
    model_free_parts(m);

    // s running along -x: still a unit tangent along x, against s's growth.
    write_data("mirrored.vx",
        "VX1\n" + vx_part(8, 1, 1, 1, 1, {"0 0 0 0 0 1 1 0", "1 0 0 0 0 1 0 0", "0 1 0 0 0 1 1 1"}, {"0 1 2"}));
    m = model_read("@mirrored.vx");
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(std::fabs(m->tangents[0]), 1.0f, 1e-5f);
    model_free_parts(m);

    // All texture coordinates equal: the longer edge gives the direction.
    write_data("flat_uv.vx",
        "VX1\n" + vx_part(8, 1, 1, 1, 1, {"0 0 0 0 0 1 0 0", "0 3 0 0 0 1 0 0", "1 0 0 0 0 1 0 0"}, {"0 1 2"}));
    m = model_read("@flat_uv.vx");
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->tangents[1], 1.0f, 1e-5f);
    model_free_parts(m);
}

// ---------------------------------------------------------------------------
// The cache
// ---------------------------------------------------------------------------

TEST_F(Models, CacheReturnsOneModelPerNameAndWarnsOnCase)
{
    write_data("cached.vx", "VX1\n" + triangle_part(8));
    model* a = model_get("@cached.vx");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(model_get("@cached.vx"), a);
    EXPECT_FALSE(has_message("case mismatch"));
    EXPECT_EQ(model_get("@CACHED.vx"), a);
    EXPECT_TRUE(has_message("Warning: case mismatch on '@CACHED.vx'"));
    EXPECT_EQ(model_cache.count, 1);

    // A failure is not cached: the file appearing later loads.
    EXPECT_EQ(model_get("@later.vx"), nullptr);
    EXPECT_EQ(model_cache.count, 1);
    // Names that leave the data folders are refused before opening.
    EXPECT_EQ(model_get("@../outside.vx"), nullptr);
    EXPECT_EQ(model_get(nullptr), nullptr);
}

TEST_F(Models, StaleModelsAreDeletedAfterTheGenerationChanges)
{
    for (const char* name : {"keep_start.vx", "stale.vx", "looked_up.vx"})
        write_data(name, "VX1\n" + triangle_part(8));
    debug_level = 1;
    model* start = model_get("@keep_start.vx"); // generation 0: loaded before any track
    model_generation = 1;
    model_get("@stale.vx");
    model* looked = model_get("@looked_up.vx");
    model_generation = 2;
    EXPECT_EQ(model_get("@looked_up.vx"), looked); // re-stamped with 2
    models_delete_unused();
    ASSERT_EQ(model_cache.count, 2);
    EXPECT_EQ(*grow_array_at<model*>(&model_cache, 0), start);
    EXPECT_EQ(*grow_array_at<model*>(&model_cache, 1), looked);
    EXPECT_TRUE(has_message("deleting model @stale.vx"));

    // A start-up model becomes deletable once it is looked up after a change.
    EXPECT_EQ(model_get("@keep_start.vx"), start);
    model_generation = 3;
    model_get("@looked_up.vx");
    models_delete_unused();
    ASSERT_EQ(model_cache.count, 1);
    EXPECT_EQ(*grow_array_at<model*>(&model_cache, 0), looked);
    debug_level = 0;
}

TEST_F(Models, VariantsFromTheDataFileListInDistanceOrder)
{
    write_data("bikes/x.vx", "VX1\n" + triangle_part(8));
    write_data("bikes/x_lod5.vx.gz", gzip_text("VX1\n" + triangle_part(5)));
    {
        std::string text = "VX1\n" + triangle_part(6);
        FILE* out = fopen((data_root() + "/bikes/x_lod6.vx.scram").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(scram_write(out, text.data(), text.size()), 1);
        fclose(out);
    }
    write_data("bikes/x_lod3.vx", "VX1\n" + triangle_part(3));
    write_data("bikes/x_lodq.vx", "VX1\n" + triangle_part(7));   // no number: no variant
    write_data("bikes/x_lod4.vx", "VX1 broken");                 // fails: skipped
    write_data("bikes/y.vx", "VX1\n" + triangle_part(8));
    write_data("bikes/y_lod2.vx", "VX1\n" + triangle_part(2));
    write_data("bikes/y_lod2.0.vx", "VX1\n" + triangle_part(20));
    model* x = model_get("@bikes/x.vx");
    ASSERT_NE(x, nullptr);
    EXPECT_FLOAT_EQ(x->lod_distance, 0.0f);
    ASSERT_NE(x->next_lod, nullptr);
    EXPECT_FLOAT_EQ(x->next_lod->lod_distance, 8.0f);
    EXPECT_FLOAT_EQ(x->next_lod->material, 3.0f);
    ASSERT_NE(x->next_lod->next_lod, nullptr);
    EXPECT_FLOAT_EQ(x->next_lod->next_lod->lod_distance, 32.0f);
    EXPECT_FLOAT_EQ(x->next_lod->next_lod->material, 5.0f);
    // The enciphered one too, found under its plain name.
    ASSERT_NE(x->next_lod->next_lod->next_lod, nullptr);
    EXPECT_FLOAT_EQ(x->next_lod->next_lod->next_lod->lod_distance, 64.0f);
    EXPECT_FLOAT_EQ(x->next_lod->next_lod->next_lod->material, 6.0f);
    EXPECT_EQ(x->next_lod->next_lod->next_lod->next_lod, nullptr);
    // Variants stay out of the cache.
    EXPECT_EQ(model_cache.count, 1);

    // Equal distances: the one later in the data-file list comes first.
    model* y = model_get("@bikes/y.vx");
    ASSERT_NE(y, nullptr);
    ASSERT_NE(y->next_lod, nullptr);
    ASSERT_NE(y->next_lod->next_lod, nullptr);
    EXPECT_FLOAT_EQ(y->next_lod->lod_distance, 4.0f);
    EXPECT_FLOAT_EQ(y->next_lod->next_lod->lod_distance, 4.0f);
    int first_in_list = -1, second_in_list = -1;
    const char* const* files = data_file_list();
    for (int i = 0; files[i]; i++) {
        if (!strcmp(files[i], "bikes/y_lod2.vx"))
            first_in_list = i;
        if (!strcmp(files[i], "bikes/y_lod2.0.vx"))
            second_in_list = i;
    }
    ASSERT_GE(first_in_list, 0);
    ASSERT_GE(second_in_list, 0);
    float later = first_in_list > second_in_list ? 2.0f : 20.0f;
    EXPECT_FLOAT_EQ(y->next_lod->material, later);
}

// ---------------------------------------------------------------------------
// Level of detail
// ---------------------------------------------------------------------------

const float eye0[3] = {0, 0, 0}, origin[3] = {0, 0, 0};
const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(Models, DetailSettingGivesScaleAndBias)
{
    struct row {
        double detail;
        float scale, bias;
    } rows[] = {{50, 1, 0}, {100, 0, 0}, {75, 0.5f, 0}, {10, 5.832f, 50}, {0, 8, 50}, {20, 1.6f * 1.6f * 1.6f, 25}};
    for (const row& r : rows) {
        float scale = -1, bias = -1;
        model_detail_lod(r.detail, &scale, &bias);
        EXPECT_NEAR(scale, r.scale, 1e-4f) << r.detail;
        EXPECT_NEAR(bias, r.bias, 1e-4f) << r.detail;
    }
}

TEST_F(Models, VariantChoiceByDistanceScaleAndBias)
{
    write_data("l.vx", "VX1\n" + triangle_part(1));
    write_data("l_lod3.vx", "VX1\n" + triangle_part(8));  // 8 ft
    write_data("l_lod5.vx", "VX1\n" + triangle_part(32)); // 32 ft
    write_data("d.vx", "VX1\n" + triangle_part(1));
    write_data("d_lod4.vx", "VX1\n" + vx_part(8, 1, 1, 1, 1, triangle_vertices, {"0 1 2", "2 1 0"}));
    model* m = model_get("@l.vx");
    ASSERT_NE(m, nullptr);
    view_camera.eye[0] = view_camera.eye[1] = view_camera.eye[2] = 0;
    struct row {
        float distance, scale, bias, material;
    } rows[] = {
        {0, 1, 0, 1},      {7.9f, 1, 0, 1},   {8, 1, 0, 8},     {31, 1, 0, 8},   {32, 1, 0, 32},
        {500, 1, 0, 32},   {4, 2, 0, 8},      {16, 2, 0, 32},   {500, 0, 0, 1},  {0, 0, 8, 8},
        {0, 0, 40, 32},    {3, 1, 5, 8},      {2.9f, 1, 5, 1},  {27, 1, 5, 32},  {100, 0.1f, 0, 8},
    };
    for (const row& r : rows) {
        lod_scale = r.scale;
        lod_bias = r.bias;
        const float position[3] = {0, r.distance, 0};
        EXPECT_FLOAT_EQ(model_choose_lod(m, position)->material, r.material)
            << r.distance << " " << r.scale << " " << r.bias;
    }
    // Drawing follows the choice: the far variant of two triangles is drawn.
    model* d = model_get("@d.vx");
    ASSERT_NE(d, nullptr);
    lod_scale = 1;
    lod_bias = 0;
    const float near_position[3] = {0, 0, 1}, far_position[3] = {0, 0, 100};
    render_stats = {};
    model_draw(d, eye0, near_position, identity);
    EXPECT_EQ(render_stats.model_triangles, 1);
    render_stats = {};
    model_draw(d, eye0, far_position, identity);
    EXPECT_EQ(render_stats.model_triangles, 2);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------


TEST_F(Models, DiffusePassStopsAtTheMirrorPartWhichOnlyTheReflectionPassDraws)
{
    write_data("three.vx", "VX1\n" + triangle_part(8) + triangle_part(-1, 0.5f) + triangle_part(16));
    model* m = model_get("@three.vx");
    ASSERT_NE(m, nullptr);
    render_stats = {};
    model_draw(m, eye0, origin, identity);
    EXPECT_EQ(render_stats.model_triangles, 1);
    EXPECT_EQ(render_stats.model_vertices, 3);
    render_stats = {};
    model_draw_env(m, eye0, origin, identity);
    EXPECT_EQ(render_stats.model_triangles, 1);
    // The reflection pass sets its colour: part colour times reflectivity.
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_NEAR(colour[0], 0.125f, 1e-5f);
    EXPECT_NEAR(colour[1], 0.25f, 1e-5f);
    EXPECT_NEAR(colour[3], 1.0f, 1e-5f);

    reflections_enabled = 1;
    EXPECT_EQ(model_has_env_parts(m), 1);
    reflections_enabled = 0;
    EXPECT_EQ(model_has_env_parts(m), 0);
    reflections_enabled = 1;
    write_data("dull.vx", "VX1\n" + triangle_part(8));
    EXPECT_EQ(model_has_env_parts(model_get("@dull.vx")), 0);
}

TEST_F(Models, MaterialsSetSpecularShininessAndConstantColour)
{
    write_data("shiny.vx", "VX1\n" + triangle_part(0.05f));
    write_data("odd.vx", "VX1\n" + triangle_part(-3, 0.3f));
    write_data("constant.vx", "VX1\n" + triangle_part(-2, 0.7f));
    float shininess = 0, specular[4];
    model_draw(model_get("@shiny.vx"), eye0, origin, identity);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_FLOAT_EQ(shininess, 0.125f);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    EXPECT_FLOAT_EQ(specular[0], 0.25f);
    EXPECT_FLOAT_EQ(specular[3], 1.0f);

    model_draw(model_get("@odd.vx"), eye0, origin, identity);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_FLOAT_EQ(shininess, 0.125f);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    EXPECT_FLOAT_EQ(specular[3], 0.3f);

    // Constant colour: drawn with the part colour as light 0's ambient, and the
    // track's ambient put back afterwards.
    lighting.ambient[0] = 0.3f;
    lighting.global_ambient[0] = 0.1f;
    model_draw(model_get("@constant.vx"), eye0, origin, identity);
    float ambient[4], model_ambient[4], diffuse[4];
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(ambient[0], 0.3f);
    EXPECT_FLOAT_EQ(ambient[3], 1.0f);
    EXPECT_FLOAT_EQ(model_ambient[0], 0.1f);
    EXPECT_FLOAT_EQ(diffuse[0], 1.0f);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_FLOAT_EQ(shininess, 1.0f);
}

TEST_F(Models, ReflectionCoordinatesOnTheProcessor)
{
    // A mirror facing +z seen straight on from +z: the view reflects back
    // along +z, which the angle map puts at 90 degrees from +y on its +z side.
    write_data("mirror.vx",
        "VX1\n" + vx_part(-1, 1, 1, 1, 1, {"0 0 0 0 0 1 0 0", "1 0 0 0 0 1 0 0", "0 1 0 0 0 1 0 0"}, {"0 1 2"}));
    model* m = model_get("@mirror.vx");
    ASSERT_NE(m, nullptr);
    const float eye[3] = {0, 0, 5};
    model_draw_env(m, eye, origin, identity);
    EXPECT_NEAR(m->texcoords[0], 0.5f, 1e-5f);
    EXPECT_NEAR(m->texcoords[1], 0.5f + 0.25f, 1e-5f);
    // Turned half round about y, the same mirror reflects toward -z.
    const float turned[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    const float eye_behind[3] = {0, 0, -5};
    model_draw_env(m, eye_behind, origin, turned);
    EXPECT_NEAR(m->texcoords[1], 0.5f - 0.25f, 1e-5f);
}

// A two-bone strip: the lower half follows bone 0, the upper half bone 1.
std::string strip_model()
{
    std::string out = "VX2 2 strip\n32 1 1 1 1 6 4\n";
    const float ys[3] = {-0.5f, 0.0f, 0.5f};
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 2; col++) {
            char line[160];
            float w1 = row == 0 ? 0.0f : (row == 1 ? 0.5f : 1.0f);
            snprintf(line, sizeof line, "%g %g 0 0 0 1 %d %g %g %g\n", col ? 0.1 : -0.1, ys[row], col, row * 0.5,
                1 - w1, w1);
            out += line;
        }
    out += "0 1 3\n0 3 2\n2 3 5\n2 5 4\n";
    return out;
}

// Bone 1 turned 90 degrees about z at the middle of the strip.
struct strip_pose {
    float centres[6] = {0, 0, 0, 0, 0, 0};
    float translations[6] = {0, 0, 0, 0, 0, 0};
    float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};
};

void flat_view()
{
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glFogf(GL_FOG_DENSITY, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
}

std::vector<bool> covered_pixels()
{
    std::vector<uint8_t> p = render_test::read_pixels(0, 0, 64, 64);
    std::vector<bool> mask(64 * 64);
    for (int i = 0; i < 64 * 64; i++)
        mask[size_t(i)] = p[size_t(i * 4)] > 8 || p[size_t(i * 4 + 1)] > 8 || p[size_t(i * 4 + 2)] > 8;
    return mask;
}

int count(const std::vector<bool>& mask)
{
    int n = 0;
    for (bool b : mask)
        n += b;
    return n;
}

int differences(const std::vector<bool>& a, const std::vector<bool>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); i++)
        n += a[i] != b[i];
    return n;
}

bool pixel_at(const std::vector<bool>& mask, float x, float y)
{
    int px = int((x + 1) * 32), py = int((y + 1) * 32);
    return mask[size_t(py * 64 + px)];
}

// Any pixel next to the point (a line on a pixel boundary lights either side).
bool pixel_near(const std::vector<bool>& mask, float x, float y)
{
    int px = int((x + 1) * 32), py = int((y + 1) * 32);
    for (int j = py - 1; j <= py + 1; j++)
        for (int i = px - 1; i <= px + 1; i++)
            if (i >= 0 && j >= 0 && i < 64 && j < 64 && mask[size_t(j * 64 + i)])
                return true;
    return false;
}

TEST_F(Models, CpuSkinningMovesVerticesByTheirBones)
{
    write_data("strip.vx", strip_model());
    model* m = model_get("@strip.vx");
    ASSERT_NE(m, nullptr);
    strip_pose pose;
    model_draw_skinned(m, eye0, origin, identity, pose.centres, pose.translations, pose.rotations, 2);
    // The top row is turned about z: (0.1, 0.5) goes to (-0.5, 0.1).
    EXPECT_NEAR(m->positions[15], -0.5f, 1e-5f);
    EXPECT_NEAR(m->positions[16], 0.1f, 1e-5f);
    // The bottom row stays, the middle is the average of the two bones.
    EXPECT_NEAR(m->positions[0], -0.1f, 1e-5f);
    EXPECT_NEAR(m->positions[1], -0.5f, 1e-5f);
    EXPECT_NEAR(m->positions[9], 0.05f, 1e-5f);
    EXPECT_NEAR(m->positions[10], 0.05f, 1e-5f);
    // The normal of a turned vertex turns with it and stays unit length.
    EXPECT_NEAR(m->normals[17], 1.0f, 1e-5f);

    // A pose for another skeleton leaves the rest pose.
    model_draw_skinned(m, eye0, origin, identity, pose.centres, pose.translations, pose.rotations, 1);
    model_part_skin(m, pose.centres, pose.translations, pose.rotations, 2);
    write_data("strip2.vx", strip_model());
    model* rest = model_get("@strip2.vx");
    model_draw_skinned(rest, eye0, origin, identity, pose.centres, pose.translations, pose.rotations, 3);
    EXPECT_NEAR(rest->positions[15], 0.1f, 1e-5f);
    EXPECT_NEAR(rest->positions[16], 0.5f, 1e-5f);
}

// The same pose drawn by the CPU and by the vertex program (from a display
// list, from vertex arrays and in immediate mode) covers the same pixels.
TEST_F(Models, GpuSkinningGivesTheCpuPose)
{
    ASSERT_EQ(shaders_init(), 1);
    write_data("cpu.vx", strip_model());
    write_data("gpu.vx", strip_model());
    strip_pose pose;

    shaders_active = 0;
    model* cpu = model_get("@cpu.vx");
    ASSERT_NE(cpu, nullptr);
    flat_view();
    model_draw_skinned(cpu, eye0, origin, identity, pose.centres, pose.translations, pose.rotations, 2);
    std::vector<bool> cpu_mask = covered_pixels();
    // The turned top arm reaches out to the left, the bottom stays below.
    EXPECT_TRUE(pixel_at(cpu_mask, -0.4f, 0.02f));
    EXPECT_TRUE(pixel_at(cpu_mask, 0.0f, -0.4f));
    EXPECT_FALSE(pixel_at(cpu_mask, 0.0f, 0.4f));
    ASSERT_GT(count(cpu_mask), 100);

    shaders_active = 1;
    model* gpu = model_get("@gpu.vx");
    ASSERT_NE(gpu, nullptr);
    ASSERT_NE(gpu->display_list, 0u);
    const float ambient[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    const uint8_t texel[4] = {255, 255, 255, 255};
    texture_id white = texture_create_nomip(texel, 1, 1, 4);
    // The model the CPU just posed, drawn by the vertex program from its
    // arrays: the program starts from the rest pose, not the CPU's pose.
    flat_view();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, white);
    shader_use(shader_lit);
    model_draw_skinned(cpu, eye0, origin, identity, pose.centres, pose.translations, pose.rotations, 2);
    shader_use(0);
    EXPECT_LE(differences(cpu_mask, covered_pixels()), 12);

    for (int path = 0; path < 3; path++) {
        flat_view();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, white);
        shader_use(shader_lit);
        uint32_t list = gpu->display_list;
        if (path > 0)
            gpu->display_list = 0;
        no_vertex_arrays = path == 2;
        model_draw_skinned(gpu, eye0, origin, identity, pose.centres, pose.translations, pose.rotations, 2);
        gpu->display_list = list;
        no_vertex_arrays = 0;
        shader_use(0);
        std::vector<bool> gpu_mask = covered_pixels();
        EXPECT_GT(count(gpu_mask), 100) << path;
        EXPECT_LE(differences(cpu_mask, gpu_mask), 12) << path;
        // The vertex program leaves the model's own arrays in the rest pose.
        EXPECT_FLOAT_EQ(gpu->positions[16], 0.5f);
    }
}

TEST_F(Models, ImmediateModeDrawsWhatTheArraysDraw)
{
    write_data("mirror_part.vx", "VX1\n" + triangle_part(-1, 1));
    model* m = model_get("@mirror_part.vx");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->display_list, 0u);
    flat_view();
    glScalef(0.9f, 0.9f, 1);
    model_draw_env(m, eye0, origin, identity);
    std::vector<bool> arrays = covered_pixels();
    flat_view();
    glScalef(0.9f, 0.9f, 1);
    no_vertex_arrays = 1;
    model_draw_env(m, eye0, origin, identity);
    no_vertex_arrays = 0;
    std::vector<bool> immediate = covered_pixels();
    EXPECT_GT(count(arrays), 300);
    EXPECT_EQ(differences(arrays, immediate), 0);
}

TEST_F(Models, WireframeOutlinesTheFirstPart)
{
    write_data("wire.vx", "VX1\n" + triangle_part(8) + vx_part(8, 1, 1, 1, 1,
        {"-1 -1 0 0 0 1 0 0", "-0.9 -1 0 0 0 1 0 0", "-1 -0.9 0 0 0 1 0 0"}, {"0 1 2"}));
    model* m = model_get("@wire.vx");
    ASSERT_NE(m, nullptr);
    flat_view();
    model_draw_wire(m);
    std::vector<bool> mask = covered_pixels();
    EXPECT_TRUE(pixel_near(mask, 0.5f, 0.0f));  // on the bottom edge
    EXPECT_TRUE(pixel_near(mask, 0.0f, 0.5f));  // on the left edge
    EXPECT_TRUE(pixel_near(mask, 0.5f, 0.5f));  // on the long edge
    EXPECT_FALSE(pixel_at(mask, 0.25f, 0.25f)); // inside: not filled
    EXPECT_FALSE(pixel_at(mask, -0.97f, -0.97f)); // the second part is not drawn
}

// ---------------------------------------------------------------------------
// Mesh export
// ---------------------------------------------------------------------------

std::string export_text(model* m, const char* file)
{
    std::string path = data_root() + "/" + file;
    stream* s = stream_open(path.c_str(), "wb");
    EXPECT_NE(s, nullptr);
    model_export_pov(m, s);
    stream_close(s);
    return test_support::read_file(path);
}

TEST_F(Models, MeshExportWritesTheFirstPart)
{
    write_data("export.vx", "VX1\n" + triangle_part(8) + triangle_part(8));
    model* m = model_get("@export.vx");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(export_text(m, "export.pov"),
        "mesh2 {\n"
        "\tvertex_vectors {\n"
        "\t\t3\n"
        "\t\t<0.000000,0.000000,0.000000>,\n"
        "\t\t<1.000000,0.000000,0.000000>,\n"
        "\t\t<0.000000,1.000000,0.000000>\n"
        "\t}\n"
        "\tnormal_vectors {\n"
        "\t\t3\n"
        "\t\t<0.000000,0.000000,1.000000>,\n"
        "\t\t<0.000000,0.000000,1.000000>,\n"
        "\t\t<0.000000,0.000000,1.000000>\n"
        "\t}\n"
        "\tuv_vectors {\n"
        "\t\t3\n"
        "\t\t<0.000000,1.000000>,\n"
        "\t\t<1.000000,1.000000>,\n"
        "\t\t<0.000000,0.000000>\n"
        "\t}\n"
        "\tface_indices {\n"
        "\t\t1\n"
        "\t\t<0,1,2>\n"
        "\t}\n"
        "}\n");

    write_data("one.mesh", "1 0\n0.5 -2 3 0 1 0 0.25 0.75\n");
    model* one = model_get("@one.mesh");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(export_text(one, "one.pov"),
        "mesh2 {\n\tvertex_vectors {\n\t\t1\n\t\t<0.500000,-2.000000,3.000000>\n\t}\n"
        "\tnormal_vectors {\n\t\t1\n\t\t<0.000000,1.000000,0.000000>\n\t}\n"
        "\tuv_vectors {\n\t\t1\n\t\t<0.250000,0.250000>\n\t}\n"
        "\tface_indices {\n\t\t0\n\t}\n}\n");
}

} // namespace
