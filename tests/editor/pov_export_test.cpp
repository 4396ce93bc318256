// The scene export: identifiers, model declarations, the statue and
// billboard unions, the ground height field over a fresh height picture,
// and the names and files it refuses.

#include "editor_fixture.h"

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace editor_test;

// Sends the name through a real file, since pov_write_identifier writes to a stream, and returns
// what landed there.
std::string identifier(const char* name)
{
    std::string path = test_support::temp_dir() + "/id";
    stream* s = stream_open(path.c_str(), "wb");
    // ASSERT macros need a function returning void, so a failed open is only recorded here and the
    // calls below still run.
    EXPECT_TRUE(s);
    EXPECT_EQ(pov_write_identifier(s, name), 1);
    // Closing has to come before the read, or buffered text might not be in the file yet.
    EXPECT_EQ(stream_close(s), 1);
    return test_support::read_file(path);
}

// The folder, a leading '@' and the last extension are dropped, other unusable characters become
// '_', and one '_' goes in front. So "@objects/hay-bale.vx" becomes hay-bale, then _hay_bale. The
// prefix lets a name start with a digit and keeps it apart from the language's words and from
// declarations such as ground.
TEST(PovIdentifier, NamesBecomeSceneIdentifiers)
{
    struct {
        const char* name;
        const char* id;
    } cases[] = {
        {"@objects/hay-bale.vx", "_hay_bale"},
        {"3tree.vx", "_3tree"},
        {"2rock.vx", "_2rock"},
        {"@9lives", "_9lives"},
        {"fence.post.vx", "_fence_post"},
        {"a/b/old oak.png", "_old_oak"},
        {".vx", "_"},
        // Names that are words of the scene language.
        {"box.vx", "_box"},
        {"@sphere.png", "_sphere"},
        {"@rabbithill/union.vx", "_union"},
        {"texture", "_texture"},
        {"image_map.ppm", "_image_map"},
        // The export's own declarations.
        {"ground.png", "_ground"},
        {"statues.vx", "_statues"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identifier(c.name), c.id) << c.name;
}

int occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// Exports a small scene built from hand-made rows. The statue rows point at models that are
// members of the fixture, so the rows must be dropped before any cleanup that would free their
// models.
class PovExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::data_root();
        // Kept so that TearDown can restore the global, which other tests may read.
        old_name_ = track_name;
        track_name = "povtrack";
        set_up_editor(ground_);
        grow_array_init(&statue_list, int(sizeof(statue)));
        grow_array_init(&billboard_list, int(sizeof(billboard)));
        grow_array_init(&billboard_order, 8);
        // Both models share one triangle's arrays. They differ only in name, which is enough to
        // tell their declarations apart.
        for (model* m : {&bale_, &tree_}) {
            m->vertex_count = 3;
            m->triangle_count = 1;
            m->positions = positions_;
            m->normals = normals_;
            m->texcoords = uvs_;
            m->triangles = triangle_;
        }
        bale_.name = "@objects/hay-bale.vx";
        tree_.name = "3tree.vx";
        folder_ = std::string(data_dir(0)) + "/povtrack";
        // A statue picture of the game's data, in a folder of its own.
        std::filesystem::create_directories(std::string(data_dir(0)) + "/objects");
        test_support::write_file(std::string(data_dir(0)) + "/hay.png", hay_bytes_);
        test_support::write_file(std::string(data_dir(0)) + "/objects/bale.ppm", bale_bytes_);
    }
    void TearDown() override
    {
        editor_free();
        // The rows point at this fixture's models: they are not the model
        // cache's to free.
        statue_list.count = 0;
        track_content_free();
        track_name = old_name_;
    }
    // Appends a row directly, so no model or picture has to be loaded. The picture pointer is
    // stored as given and must outlive the row; the tests pass string literals.
    void add_statue_row(model* m, const char* picture, float x)
    {
        statue s = {};
        s.model = m;
        s.model_file = m ? m->name : nullptr;
        s.texture = picture ? 9 : 0;
        s.texture_file = picture;
        s.x = x;
        s.y = 2;
        s.z = 30;
        // Deliberately not symmetric: the first row is 0, 0, 1 but the first column is 0, 0, -1,
        // so an export that mixed up rows and columns would fail the matrix check.
        const float o[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
        memcpy(s.orientation, o, sizeof o);
        grow_array_append(&statue_list, &s);
    }
    void add_board(const char* picture, float x)
    {
        billboard b = {};
        b.picture = picture;
        b.x = x;
        b.y = 1;
        b.z = 5;
        grow_array_append(&billboard_list, &b);
    }
    std::string scene() const { return test_support::read_file(folder_ + "/track.pov"); }

    // With i and j running from 0 to 256, heights go from -4 to 512 * 0.125 - 4 = 60, a span of
    // 64.
    ground ground_{[](int i, int j) { return float(i + j) * 0.125f - 4.0f; }};
    const char* old_name_ = nullptr;
    std::string folder_;
    model bale_ = {}, tree_ = {};
    float positions_[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    float normals_[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    float uvs_[6] = {0, 0, 1, 0, 0, 1};
    int32_t triangle_[3] = {0, 1, 2};
    // Not a decodable picture, so the export can only succeed by copying the bytes as they are.
    // The length is spelled out to match the literal's 25 bytes.
    const std::string hay_bytes_ = std::string("\x89PNG not really a picture", 25);
    const std::string bale_bytes_ = "P6\n1 1\n255\n\x10\x20\x30";
};

TEST_F(PovExport, EachModelIsDeclaredOnceAndEveryStatueIsPlaced)
{
    add_statue_row(&bale_, "@hay.png", 10);
    add_statue_row(&tree_, "bark.ppm", 20);
    add_statue_row(&bale_, ".ppm", 30);
    add_statue_row(nullptr, "lost.png", 40); // no model: left out
    add_board(nullptr, 0); // a roost row without a picture
    add_board("@trees/pine.png", 50);
    press('p');
    // The fixture writes neither bark.ppm nor .ppm, and the export still succeeds: names without
    // '@' are not fetched from the game's data.
    ASSERT_STREQ(editor_state.status, "Pov!");
    std::string text = scene();

    EXPECT_EQ(occurrences(text, "#declare _hay_bale = mesh2 {"), 1);
    EXPECT_EQ(occurrences(text, "#declare _3tree = mesh2 {"), 1);
    EXPECT_LT(text.find("#declare _3tree"), text.find("#declare statues = union {\n"));
    EXPECT_EQ(occurrences(text, "\tobject {\n\t\t_hay_bale\n"), 2);
    EXPECT_EQ(occurrences(text, "\tobject {\n\t\t_3tree\n"), 1);
    // Four rows less the one without a model. Billboard objects are written without the leading
    // tab, so they are not counted here.
    EXPECT_EQ(occurrences(text, "\tobject {\n"), 3);
    EXPECT_NE(text.find("\t\ttexture { uv_mapping pigment { image_map { png \"hay.png\"} } scale <1,-1,1> }\n"),
        std::string::npos);
    EXPECT_NE(text.find("image_map { ppm \"bark.ppm\"}"), std::string::npos);
    // A name that is nothing but an extension counts as having none, and the picture type falls
    // back to png.
    EXPECT_NE(text.find("image_map { png \".ppm\"}"), std::string::npos);
    EXPECT_EQ(text.find("lost"), std::string::npos);
    // The orientation column by column.
    EXPECT_NE(text.find("\t\tmatrix <0.000000,0.000000,-1.000000,0.000000,1.000000,0.000000,1.000000,0.000000,"
                        "0.000000,0,0,0>\n\t\ttranslate <20.000000,2.000000,30.000000>\n"),
        std::string::npos);
    // The expected text runs from the union's opening to its closing brace with one object in it,
    // which proves that the row without a picture was skipped.
    EXPECT_NE(text.find("#declare billboards = union {\nobject {\n\t_pine()\n\ttranslate <50.000000,1.000000,"
                        "5.000000>\n}\n}\n"),
        std::string::npos);
    // Heights -4 .. 60 on a 256-foot field.
    EXPECT_NE(text.find("#declare ground = height_field {\n\tpng \"track_ground.png\"\n\tscale <1, 1, -1>\n"
                        "\ttranslate <0, 0, 1>\n\tscale <256.000000,64.000000,256.000000>\n"
                        "\ttranslate <0,-4.000000,0>\n}\n"),
        std::string::npos);
}

// The renderer reads the statues' pictures beside the scene, under the
// names the scene gives them: each is written there once, with the bytes the
// game reads, whether it comes from a folder or an archive; a picture that
// is not in the data is named in the status line.
TEST_F(PovExport, ThePicturesTheSceneNamesAreWrittenBesideIt)
{
    add_statue_row(&bale_, "@hay.png", 10);
    add_statue_row(&tree_, "@objects/bale.ppm", 20);
    // A second row with the same picture, so the export meets a name it has already handled.
    add_statue_row(&tree_, "@objects/bale.ppm", 30);
    press('p');
    ASSERT_STREQ(editor_state.status, "Pov!");
    std::string text = scene();
    EXPECT_NE(text.find("image_map { png \"hay.png\"}"), std::string::npos);
    EXPECT_NE(text.find("image_map { ppm \"objects/bale.ppm\"}"), std::string::npos);
    EXPECT_EQ(test_support::read_file(folder_ + "/hay.png"), hay_bytes_);
    // The '@' is dropped but the folder is kept, so the export has to create objects/ inside the
    // track's folder.
    EXPECT_EQ(test_support::read_file(folder_ + "/objects/bale.ppm"), bale_bytes_);

    add_statue_row(&bale_, "@gone.png", 40);
    press('p');
    // The message quotes the name as the row holds it, '@' included.
    EXPECT_STREQ(editor_state.status, "Pov picture not written: '@gone.png'");
    // A failed copy must not leave an empty file behind under that name.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/gone.png"));
}

TEST_F(PovExport, TheGroundPictureHoldsTheHeightsAsTheyAreNow)
{
    // A raise not yet saved is in the export.
    ground_.at(0, 0) = 100;
    press('p');
    ASSERT_STREQ(editor_state.status, "Pov!");
    int w = 0, h = 0;
    uint16_t* samples = nullptr;
    // Must hold before samples is read; the buffer then belongs to the test, which frees it below.
    ASSERT_TRUE(png_read_grey16((folder_ + "/track_ground.png").c_str(), &samples, &w, &h));
    // 256 squares a side need 257 samples.
    EXPECT_EQ(w, 257);
    EXPECT_EQ(h, 257);
    // Heights are stretched over the full 16 bits, lowest to 0 and highest to 65535. With the
    // corner raised to 100 the span is 100 + 3.875 = 103.875, the vertical scale checked below.
    EXPECT_EQ(samples[0], 65535);
    EXPECT_EQ(samples[1], 0); // (1, 0): -3.875 is the new lowest
    free(samples);
    EXPECT_NE(scene().find("scale <256.000000,103.875000,256.000000>"), std::string::npos);
    // The track's own height files are not touched by an export.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/terrain.png"));
}

TEST_F(PovExport, WithoutStatuesThereIsNoStatueUnion)
{
    add_board("bush.png", 1);
    press('p');
    ASSERT_STREQ(editor_state.status, "Pov!");
    std::string text = scene();
    EXPECT_EQ(text.find("statues"), std::string::npos);
    EXPECT_EQ(text.find("mesh2"), std::string::npos);
    // rfind with position 0 matches only at the very start, so nothing may be written ahead of the
    // billboards.
    EXPECT_EQ(text.rfind("#declare billboards = union {\nobject {\n\t_bush()", 0), 0u);
    EXPECT_NE(text.find("#declare ground = height_field"), std::string::npos);
}

TEST_F(PovExport, NamesTheSceneCannotHoldAreRefused)
{
    const char* bad[] = {"say\"cheese\".png", "two\nlines.png"};
    for (const char* name : bad) {
        // Clears the last pass's output, so that a track.pov found below could only come from this
        // export.
        std::filesystem::remove_all(folder_);
        billboard_list.count = 0;
        add_board(name, 1);
        press('p');
        // Only the start is compared, because the rest of the message varies with the name.
        EXPECT_EQ(std::string(editor_state.status).rfind("Pov not written: quote or line break in ", 0), 0u)
            << editor_state.status;
        EXPECT_FALSE(std::filesystem::exists(folder_ + "/track.pov"));
    }
    billboard_list.count = 0;
    // Statue pictures are written inside quotes as well, so a quote in one must be refused too.
    add_statue_row(&bale_, "odd\".png", 1);
    press('p');
    EXPECT_STRNE(editor_state.status, "Pov!");
}

TEST_F(PovExport, AFileThatCannotBeWrittenIsReported)
{
    // A directory standing at the file's path makes opening it for writing fail, without depending
    // on permissions.
    std::filesystem::create_directories(folder_ + "/track.pov");
    press('p');
    EXPECT_STREQ(editor_state.status, "Pov not written: can't write 'track.pov'");
    // Removes the first obstacle; otherwise the export would still be reporting track.pov and not
    // the ground picture.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ + "/track_ground.png");
    press('p');
    EXPECT_STREQ(editor_state.status, "Pov not written: can't write 'track_ground.png'");
}

} // namespace
