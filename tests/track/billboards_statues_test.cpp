// Billboards, statues and flaggers: adding rows, reading the track files,
// writing them back, and names that must not be opened.

#include "content_fixture.h"

#include "sim/sim.h"

#include <cmath>
#include <cstring>

namespace {

using track_test::console_has;
using track_test::ContentTest;

// The reference points into the list's own storage, which a growing array may move, so the tests
// fetch it again after an add instead of holding one across it.
const billboard& bb(int i)
{
    return *grow_array_at<billboard>(&billboard_list, i);
}

const statue& st(int i)
{
    return *grow_array_at<statue>(&statue_list, i);
}

// ---------------------------------------------------------------------------
// Billboards
// ---------------------------------------------------------------------------

using Billboards = ContentTest;

// ---------------------------------------------------------------------------
// The track writers on a failing disk (the editor's Save calls them)
// ---------------------------------------------------------------------------

using TrackWriters = ContentTest;

// Each writer first saves without a fault, which gives the expected bytes and the number of
// writes. Then it saves over a known old file with one fault at a time. The last save shows that a
// failed one leaves the rows in memory as they were.
TEST_F(TrackWriters, AFailingDiskKeepsTheOldFileWhole)
{
    std::string tree = write_picture("tree.png");
    struct writer {
        const char* file;
        std::string rows; // what is read before saving
        void (*read)(const char* path);
        int (*save)();
    } writers[] = {
        {"billboards", "[ 10 2 20 ] 8 0.5 " + tree + "\n[30.5 0 40] 4 2 #fffffe#" + tree + "\n", read_billboards,
            save_billboards},
        {"statues", "[ 10 0 20 ] 1.5 " + at("post.vx") + " null null\n[20 1 30] 3.25 " + at("tree.vx") +
                        " null null\n",
            read_statues, save_statues},
        {"timing_gates",
            "checkpoints:\n20 [100 0 50] [1 0 0]\n20 [200 0 150] [0 0 1]\nfirstlap:\n0 1\nnormallap:\n0 1\n",
            read_timing_gates, save_timing_gates},
    };
    for (const writer& w : writers) {
        track_content_free();
        write(w.file, w.rows);
        w.read(at(w.file).c_str());
        // With 0, 0 no fault is armed, so this save runs through and the count read after it is
        // what a whole file takes.
        file_fault_set(0, 0);
        ASSERT_EQ(w.save(), 1) << w.file;
        int writes = file_fault_write_count();
        std::string saved = read(w.file);
        ASSERT_GT(writes, 1) << w.file;
        std::string old = "the old file\n";
        // Faults at the first, the middle and the last write, then at the close alone. With 5
        // writes that is write 1, (5 + 1) / 2 = 3 and 5; a 0 means that this step does not fail.
        // The close is tried too, since buffered data may only be written then.
        struct fault {
            int write, close;
        } faults[] = {{1, 0}, {(writes + 1) / 2, 0}, {writes, 0}, {0, 1}};
        for (const fault& f : faults) {
            write(w.file, old);
            message_ring_clear();
            file_fault_set(f.write, f.close);
            EXPECT_EQ(w.save(), 0) << w.file << " " << f.write;
            file_fault_set(0, 0);
            EXPECT_EQ(read(w.file), old) << w.file << " " << f.write;
            EXPECT_STREQ(message_ring_line(1), ("Can't write '" + name + "/" + w.file + "'").c_str());
            EXPECT_STREQ(message_ring_line(2), "") << "one line";
            EXPECT_FALSE(test_support::file_exists(path(w.file) + ".saving"));
        }
        EXPECT_EQ(w.save(), 1) << w.file;
        EXPECT_EQ(read(w.file), saved) << w.file;
    }
}

// A prefix counts only as '#', six hex digits and a second '#'; it is cut off and the rest is the
// picture name. Otherwise the colour stays white and the whole string is the name. In "#FFfe01#"
// the pairs are ff = 255, fe = 254 and 01 = 1, in either letter case.
TEST_F(Billboards, ColourPrefixSetsTheColourAndLeavesThePictureName)
{
    std::string tree = write_picture("tree.png");
    struct colour_case {
        std::string name;
        uint8_t r, g, b;
        std::string picture;
    };
    const colour_case cases[] = {
        {"#ff8000#" + tree, 255, 128, 0, tree},
        {"#FFfe01#" + tree, 255, 254, 1, tree},
        {"#ff80zz#" + tree, 255, 255, 255, "#ff80zz#" + tree}, // not six hex digits: the whole name
        {"#ff8000" + tree, 255, 255, 255, "#ff8000" + tree},   // no second '#'
        {"#ff8000#", 255, 128, 0, ""},                        // a colour and no picture
        {tree, 255, 255, 255, tree},
    };
    for (const colour_case& c : cases) {
        int i = add_billboard(1.0f, 2.0f, 3.0f, 4.0f, 0.5f, c.name.c_str());
        const billboard& b = bb(i);
        EXPECT_EQ(b.r, c.r) << c.name;
        EXPECT_EQ(b.g, c.g) << c.name;
        EXPECT_EQ(b.b, c.b) << c.name;
        EXPECT_EQ(b.a, 255) << c.name;
        EXPECT_EQ(std::string(b.picture ? b.picture : ""), c.picture);
        // The malformed prefixes make names of files that do not exist, so those rows keep the
        // name and have texture 0.
        EXPECT_EQ(b.texture != 0, c.picture == tree) << c.name;
    }
}

TEST_F(Billboards, RowsStandOnTheGroundAndGetDrawOrderEntries)
{
    slope();
    int a = add_billboard(10.0f, 3.0f, 20.0f, 6.0f, 0.5f, nullptr);
    int b = add_billboard(30.0f, -1.0f, 5.0f, 2.0f, 1.0f, write_picture("b.png").c_str());
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // The ground is half of x high: 10 gives 5, plus the offset 3 makes 8, and 30 gives 15, minus
    // 1 makes 14. The slope has to be there before the rows, which take their height when they are
    // added.
    EXPECT_FLOAT_EQ(bb(a).y, 5.0f + 3.0f);
    EXPECT_FLOAT_EQ(bb(b).y, 15.0f - 1.0f);
    EXPECT_EQ(bb(a).texture, 0u);
    EXPECT_EQ(bb(a).picture, nullptr);
    EXPECT_FLOAT_EQ(bb(b).size, 2.0f);
    EXPECT_FLOAT_EQ(bb(b).offset, -1.0f);
    ASSERT_EQ(billboard_order.count, 2);
    const uint32_t* order = static_cast<const uint32_t*>(billboard_order.items);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(order[k], 0u);
}

// The fourth line has two coordinates where three are needed, so reading ends there and the good
// fifth line is not taken: one row added by hand plus three from the file make 4. Saving begins at
// first_file_billboard, here 1.
TEST_F(Billboards, ReadUntilALineDoesNotScanAndWriteBack)
{
    std::string tree = write_picture("tree.png");
    std::string banner = write_picture("banner.png");
    // A row before the file's rows (a flagger's) is not written back.
    add_billboard(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, tree.c_str());
    write("billboards", "[ 10 2 20 ] 8 0.5 " + tree + "\n[30.5 0 40] 4 2 #fffffe#" + banner +
                            "\n  [ 1 1 1 ] 1 1 " + at("missing.png") + "\n[ 5 5 ] 1 1 " + tree + "\n[ 9 9 9 ] 9 9 " +
                            tree + "\n");
    read_billboards(at("billboards").c_str());
    EXPECT_EQ(first_file_billboard, 1);
    ASSERT_EQ(billboard_list.count, 4);
    EXPECT_FLOAT_EQ(bb(1).x, 10.0f);
    EXPECT_FLOAT_EQ(bb(1).offset, 2.0f);
    EXPECT_FLOAT_EQ(bb(1).scale, 0.5f);
    EXPECT_EQ(bb(2).b, 254);
    // A missing picture keeps its row (not drawn) and its name.
    EXPECT_EQ(bb(3).texture, 0u);

    ASSERT_EQ(save_billboards(), 1);
    // Numbers are written with six decimals whatever the file had, and the colour prefix comes
    // back only for the row that is not white.
    std::string expected = "[10.000000 2.000000 20.000000] 8.000000 0.500000 " + tree +
        "\n[30.500000 0.000000 40.000000] 4.000000 2.000000 #fffffe#" + banner +
        "\n[1.000000 1.000000 1.000000] 1.000000 1.000000 " + at("missing.png") + "\n";
    EXPECT_EQ(read("billboards"), expected);

    // What was written reads back as the same rows.
    track_content_free();
    read_billboards(at("billboards").c_str());
    ASSERT_EQ(billboard_list.count, 3);
    EXPECT_EQ(first_file_billboard, 0);
    EXPECT_FLOAT_EQ(bb(1).x, 30.5f);
    EXPECT_EQ(bb(1).r, 255);
    EXPECT_EQ(bb(1).b, 254);
    EXPECT_STREQ(bb(1).picture, banner.c_str());
    EXPECT_NE(bb(1).texture, 0u);
}

// The names are absolute or climb out of their folder with "..", some behind a leading @ or ! or a
// colour prefix. In "a/../../b.png" the step into a does not make up for the two steps out. The
// row is still added, without picture and texture.
TEST_F(Billboards, HostileNamesAreNotOpened)
{
    const char* names[] = {"/etc/passwd", "../../../etc/passwd", "@../../secret.png", "!/etc/passwd",
        "#ff0000#/etc/passwd", "a/../../b.png"};
    for (const char* name : names) {
        message_ring_clear();
        int i = add_billboard(1.0f, 0.0f, 1.0f, 1.0f, 1.0f, name);
        EXPECT_EQ(bb(i).texture, 0u) << name;
        EXPECT_EQ(bb(i).picture, nullptr) << name;
        EXPECT_TRUE(console_has("unsafe file name")) << name;
    }
}

TEST_F(Billboards, SavingWithoutATrackFolderFails)
{
    track_name = nullptr;
    message_ring_clear();
    EXPECT_EQ(save_billboards(), 0);
    EXPECT_TRUE(console_has("Can't write 'billboards'"));
    // A track name that leads out of the folder makes the save fail like no name at all.
    track_name = "../outside";
    EXPECT_EQ(save_statues(), 0);
    EXPECT_TRUE(console_has("Can't write 'statues'"));
}

// ---------------------------------------------------------------------------
// Statues
// ---------------------------------------------------------------------------

using Statues = ContentTest;

TEST_F(Statues, StandOnTheGroundWithTheirOwnShape)
{
    slope();
    write("bale.shp", "1 0 1 0 1.5 0.8 5000 100\n");
    write_model("bale.vx");
    std::string texture = write_picture("bale.png");
    int i = add_statue(40.0f, 0.5f, 30.0f, 0.3f, at("bale.vx").c_str(), texture.c_str(), at("bale.shp").c_str());
    const statue& s = st(i);
    EXPECT_FLOAT_EQ(s.y, 20.0f + 0.5f);
    EXPECT_EQ(s.face_camera, 0.0f);
    EXPECT_EQ(s.touch_tick, 0);
    float expected[9];
    terrain_orientation(expected, 40.0f, 30.0f, 0.3f);
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(s.orientation[k], expected[k]);
    EXPECT_NE(s.texture, 0u);
    ASSERT_NE(s.shape, nullptr);
    // Loading the file again gives the same pointer, so loaded shapes are shared. The statue has
    // an instance of its own, which points back to the shared shape through source.
    EXPECT_EQ(s.shape->source, collision_shape_load(at("bale.shp").c_str()));
    EXPECT_NE(s.shape, s.shape->source);
    EXPECT_STREQ(s.model_file, at("bale.vx").c_str());
    // Two statues never share an instance.
    int j = add_statue(10.0f, 0.0f, 10.0f, 0.0f, at("bale.vx").c_str(), nullptr, at("bale.shp").c_str());
    EXPECT_NE(st(j).shape, st(i).shape);
    EXPECT_EQ(st(j).texture, 0u);
    // A model that does not load takes no texture, but keeps its name for saving.
    int k = add_statue(10.0f, 0.0f, 10.0f, 0.0f, at("missing.vx").c_str(), texture.c_str(), nullptr);
    EXPECT_EQ(st(k).model, nullptr);
    EXPECT_EQ(st(k).texture, 0u);
    EXPECT_STREQ(st(k).model_file, at("missing.vx").c_str());
}

// A yaw of 3.25 does not act as an angle but makes the statue face the camera: face_camera becomes
// 2 to the power 3.25, about 9.5137, and the orientation stays the identity even on a slope.
TEST_F(Statues, FacingStatueAndUprightStatueOnASlope)
{
    slope();
    int i = add_statue(40.0f, 0.0f, 30.0f, 3.25f, nullptr, nullptr, nullptr);
    EXPECT_NEAR(st(i).face_camera, 9.5137f, 1e-3f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(st(i).orientation[k], identity[k]);
    EXPECT_EQ(st(i).shape, nullptr);
    EXPECT_EQ(st(i).texture, 0u);

    // At -7 the statue does not face the camera but stands upright: element 4, the vertical part
    // of the up axis, is 1, where following this slope would give about 0.894.
    int j = add_statue(40.0f, 0.0f, 30.0f, -7.0f, nullptr, nullptr, nullptr);
    EXPECT_NEAR(st(j).orientation[4], 1.0f, 1e-6f);
    EXPECT_EQ(st(j).face_camera, 0.0f);
}

// The word null means that no shape is wanted, so it is not kept as a file name. A name whose file
// is missing does warn, and the statue is added without a shape all the same.
TEST_F(Statues, NullShapeIsQuietAndAMissingShapeWarns)
{
    message_ring_clear();
    int i = add_statue(1.0f, 0.0f, 1.0f, 0.0f, nullptr, nullptr, "null");
    EXPECT_EQ(st(i).shape, nullptr);
    EXPECT_EQ(st(i).shape_file, nullptr);
    EXPECT_FALSE(console_has("Warning"));
    std::string missing = at("nothing.shp");
    i = add_statue(1.0f, 0.0f, 1.0f, 0.0f, nullptr, nullptr, missing.c_str());
    EXPECT_EQ(st(i).shape, nullptr);
    EXPECT_TRUE(console_has("Warning: missing shape file " + missing));
}

TEST_F(Statues, NormalAndSpecularMapsWithShaders)
{
    // The normal map's name has _norm in front of the -repeat ending, so rock-repeat.png leads to
    // rock_norm-repeat.png. It exists as .png and as .ppm here, which makes the order of the
    // search visible.
    std::string rock = write_picture("rock-repeat.png");
    write_picture("rock_norm-repeat.png");
    write_picture("rock_norm-repeat.ppm");
    write_picture("bale_spec.png");
    write_model("bale.vx");
    std::string model = at("bale.vx");

    shaders_active = 0;
    int i = add_statue(1.0f, 0.0f, 1.0f, 0.0f, model.c_str(), rock.c_str(), nullptr);
    EXPECT_NE(st(i).texture, 0u);
    EXPECT_EQ(st(i).normal_texture, 0u);
    EXPECT_EQ(st(i).spec_texture, 0u);

    shaders_active = 1;
    i = add_statue(1.0f, 0.0f, 1.0f, 0.0f, model.c_str(), rock.c_str(), nullptr);
    // Reset before the next assertion, so that a failure that ends the test does not leave shaders
    // on for later tests.
    shaders_active = 0;
    ASSERT_NE(st(i).normal_texture, 0u);
    // The texture's own repeating variant, .png before .ppm.
    EXPECT_EQ(std::string(texture_name(st(i).normal_texture)), at("rock_norm-repeat.png"));
    // No "_spec" variant of the texture: the model's.
    ASSERT_NE(st(i).spec_texture, 0u);
    EXPECT_EQ(std::string(texture_name(st(i).spec_texture)), at("bale_spec.png"));

    EXPECT_EQ(load_texture_variant(rock.c_str(), "x.png", "_norm.png"), 0u);
    // The pointer is to the '-', so the tail that is replaced is -repeat.png and not just the
    // extension.
    const char* dot = strrchr(rock.c_str(), '-');
    EXPECT_NE(load_texture_variant(rock.c_str(), dot, "_norm-repeat.png"), 0u);
}

TEST_F(Statues, PlaceStatueFollowsTheGround)
{
    // A statue keeps the height and orientation it got when it was placed; changing the ground
    // does not move it until place_statue runs again.
    int i = add_statue(40.0f, 1.0f, 30.0f, 0.0f, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(st(i).y, 1.0f);
    slope();
    statue* s = grow_array_at<statue>(&statue_list, i);
    place_statue(s);
    // The ground is now 20 high and the stored offset adds 1. The slope's normal is (-0.5, 1, 0)
    // divided by its length 1.118, so its x part is about -0.447.
    EXPECT_FLOAT_EQ(s->y, 21.0f);
    EXPECT_LT(s->orientation[1], -0.4f); // the up axis leans downhill
}

TEST_F(Statues, ReadAndWriteBack)
{
    write("post.shp", "2 0 1 0 0.5 1 2500 250 0 3 0 0.5 1 2500 250\n");
    std::string texture = write_picture("post.png");
    // A start gate statue comes first and is not written with the statues.
    add_statue(0.0f, 0.0f, 0.0f, 0.0f, "@startgate.vx", nullptr, nullptr);
    std::string text = "[ 10 0 20 ] 1.5 " + at("post.vx") + " " + texture + " " + at("post.shp") +
        "\n[20 1 30] 3.25 " + at("tree.vx") + " null null\n[ 1 2 ] 4 a b c\n[ 5 5 5 ] 5 a b c\n";
    write("statues", text);
    // The third line has two coordinates and ends the reading, so the count is the gate statue
    // plus two. No model file is written in this test: a row keeps its names and its shape without
    // a model.
    read_statues(at("statues").c_str());
    EXPECT_EQ(first_file_statue, 1);
    ASSERT_EQ(statue_list.count, 3);
    EXPECT_NE(st(1).shape, nullptr);
    EXPECT_EQ(st(2).shape, nullptr);
    EXPECT_EQ(st(2).texture_file, nullptr);

    ASSERT_EQ(save_statues(), 1);
    std::string expected = "[10.000000 0.000000 20.000000] 1.500000 " + at("post.vx") + " " + texture + " " +
        at("post.shp") + "\n[20.000000 1.000000 30.000000] 3.250000 " + at("tree.vx") + " null null\n";
    EXPECT_EQ(read("statues"), expected);

    track_content_free();
    read_statues(at("statues").c_str());
    ASSERT_EQ(statue_list.count, 2);
    EXPECT_FLOAT_EQ(st(0).yaw, 1.5f);
    EXPECT_NE(st(0).shape, nullptr);
    EXPECT_EQ(st(0).shape->sphere_count, 2);
    EXPECT_FLOAT_EQ(st(1).face_camera, std::exp2(3.25f));
}

// One row with a refused name for model, texture and shape. The row keeps its position and each
// name becomes null, so saving writes the word null and the refused names are gone from the file.
TEST_F(Statues, HostileNamesAreNotOpenedAndSaveAsNull)
{
    write("statues", "[ 1 0 1 ] 0 ../../model.vx /etc/passwd @../../../shape.shp\n");
    message_ring_clear();
    read_statues(at("statues").c_str());
    ASSERT_EQ(statue_list.count, 1);
    EXPECT_EQ(st(0).model_file, nullptr);
    EXPECT_EQ(st(0).texture_file, nullptr);
    EXPECT_EQ(st(0).shape_file, nullptr);
    EXPECT_EQ(st(0).shape, nullptr);
    EXPECT_EQ(st(0).texture, 0u);
    EXPECT_TRUE(console_has("unsafe file name"));
    EXPECT_TRUE(console_has("Warning: missing shape file @../../../shape.shp"));
    ASSERT_EQ(save_statues(), 1);
    EXPECT_EQ(read("statues"), "[1.000000 0.000000 1.000000] 0.000000 null null null\n");
}

// 1e999 is too large for a float and counts as infinite. Such a row is left out and reading goes
// on, unlike a row with a number missing, which ends it.
TEST_F(Statues, NonFiniteNumbersSkipTheRow)
{
    write("statues", "[ 1 0 1e999 ] 0 a b null\n[ 2 0 2 ] 0 a b null\n");
    read_statues(at("statues").c_str());
    ASSERT_EQ(statue_list.count, 1);
    EXPECT_FLOAT_EQ(st(0).x, 2.0f);
}

// ---------------------------------------------------------------------------
// Flaggers
// ---------------------------------------------------------------------------

using Flaggers = ContentTest;

TEST_F(Flaggers, SignalsAndGateFlaggersWithClampedGates)
{
    std::string names[5];
    std::string list;
    for (int k = 0; k < 5; k++) {
        names[k] = write_picture("start" + std::to_string(k) + ".png", 40 * k);
        list += " " + names[k];
    }
    std::string idle = write_picture("idle.png"), active = write_picture("active.png");
    // Gates are clamped against gate_count, so it must be set before the read. With 5 gates the
    // last index is 4: 7 and 99 become 4, -3 becomes -1 and 2 stays.
    gate_count = 5;
    // The first line is the start signal with two positions and five pictures, the second the lap
    // signal with four, made by cutting the list at its last space. Then come the gate flaggers;
    // the last line is too short and makes none.
    write("flaggers", "[ 10 2 20 ] [ 10 8 20 ] 3 1 2.5" + list + "\n[ 50 4 60 ] 2 1.5" + list.substr(0, list.rfind(' ')) +
                          "\n[ 70 0 80 ] 1 2 7 -3 2 99 " + idle + " " + active + "\n[ 71 0 81 ] 1 2 0 1\n");
    read_flaggers(at("flaggers").c_str());
    gate_count = 0;

    EXPECT_EQ(start_flagger.billboard, 0);
    EXPECT_FLOAT_EQ(start_flagger.start[1], 2.0f);
    EXPECT_FLOAT_EQ(start_flagger.end[1], 8.0f);
    EXPECT_FLOAT_EQ(start_flagger.duration, 2.5f);
    for (int k = 0; k < 5; k++)
        EXPECT_NE(start_flagger.textures[k], 0u) << k;
    EXPECT_EQ(start_flagger.textures[0], bb(0).texture);
    EXPECT_FLOAT_EQ(bb(0).y, 2.0f);
    EXPECT_FLOAT_EQ(bb(0).size, 3.0f);

    EXPECT_EQ(lap_flagger.billboard, 1);
    // The lap signal names the same files as the start signal, so equal textures mean that a
    // loaded picture is used again.
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(lap_flagger.textures[k], start_flagger.textures[k]) << k;

    ASSERT_EQ(flagger_list.count, 1);
    const flagger& f = *grow_array_at<flagger>(&flagger_list, 0);
    EXPECT_EQ(f.billboard, 2);
    EXPECT_EQ(f.gates[0], 4);
    EXPECT_EQ(f.gates[1], -1);
    EXPECT_EQ(f.gates[2], 2);
    EXPECT_EQ(f.gates[3], 4);
    EXPECT_NE(f.texture_idle, 0u);
    EXPECT_NE(f.texture_active, 0u);
    EXPECT_NE(f.texture_idle, f.texture_active);
    EXPECT_EQ(billboard_list.count, 3);
}

TEST_F(Flaggers, OnlyTheStartSignal)
{
    std::string list;
    for (int k = 0; k < 5; k++)
        list += " " + write_picture("s" + std::to_string(k) + ".png");
    write("flaggers", "[ 1 0 1 ] [ 1 5 1 ] 2 1 1" + list + "\n");
    read_flaggers(at("flaggers").c_str());
    EXPECT_EQ(start_flagger.billboard, 0);
    EXPECT_NE(start_flagger.textures[4], 0u);
    EXPECT_EQ(lap_flagger.billboard, -1);
    EXPECT_EQ(flagger_list.count, 0);
    EXPECT_EQ(billboard_list.count, 1);
}

TEST_F(Flaggers, ShortOrMissingFilesKeepTheDefaults)
{
    // The line stops before the duration and the pictures. It is taken whole or not at all: the
    // duration stays 1 and no billboard is added for the part that could be read.
    write("flaggers", "[ 1 0 1 ] [ 1 5 1 ] 2 1\n");
    read_flaggers(at("flaggers").c_str());
    EXPECT_EQ(start_flagger.billboard, -1);
    EXPECT_FLOAT_EQ(start_flagger.duration, 1.0f);
    read_flaggers(at("no-flaggers").c_str());
    EXPECT_EQ(start_flagger.billboard, -1);
    EXPECT_EQ(billboard_list.count, 0);
}

} // namespace
