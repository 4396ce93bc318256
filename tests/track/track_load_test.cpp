// The track loader: what a load builds and in which order, what freeing
// leaves, the digest of the racing files, and the shipped track.

#include "content_fixture.h"

#include "ai/ai.h"
#include "editor/editor.h"
#include "sim/sim.h"
#include "ui/ui.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace track_test;

using digest_bytes = std::array<uint8_t, 20>;

// Returns a copy, because the next load writes its own digest into track_digest.
digest_bytes loaded_digest()
{
    digest_bytes d;
    memcpy(d.data(), track_digest, d.size());
    return d;
}

// Hashes the bytes in one update. RIPEMD-160 gives the same result however its input is split, so
// this can be compared with a loader that feeds in file after file.
digest_bytes ripemd(const std::string& bytes)
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, bytes.data(), bytes.size());
    ripemd160_final(&ctx);
    digest_bytes d;
    memcpy(d.data(), ctx.digest, d.size());
    return d;
}

// A complete timing file with both laps, so a load with it keeps its three gates and builds the
// line store.
const char* const three_gates = "checkpoints:\n"
                                "20 [ 100 0 50 ] [ 1 0 0 ]\n"
                                "20 [ 300 0 50 ] [ 0 0 1 ]\n"
                                "20 [ 300 0 250 ] [ -1 0 0 ]\n"
                                "firstlap:\n0 1 2\nnormallap:\n0 1 2\n";

// A track folder in the per-user folder with a small terrain; the loaded
// terrain is a record of the test's own.
class TrackLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        content_user_root();
        ASSERT_TRUE(render_test::gl_context_open());
        static int counter;
        // The counter gives each test a folder of its own, loadtrack1, loadtrack2 and so on, so
        // files written by one test are not seen by the next.
        name = "loadtrack" + std::to_string(++counter);
        folder = content_user_root() + "/" + name;
        track_folder f;
        write_track(folder, f);
        // Keep the old pointer before replacing it; TearDown puts it back.
        saved = the_terrain;
        t = new_terrain();
        the_terrain = t;
        setting_terrain_rendering_method.current = 0;
        // track_name points into the fixture's string, so name must not change while it is in use.
        track_name = name.c_str();
        editor_enabled = 0;
    }
    void TearDown() override
    {
        // Must come before the_terrain is put back, since it empties the terrain that the_terrain
        // points to. Tests that have already freed their track come through here too, so a second
        // free_track has to be harmless.
        free_track();
        editor_enabled = 0;
        the_terrain = saved;
        delete_terrain(t);
        track_name = nullptr;
        // Tests point these at arrays local to their own bodies, which are gone by now.
        track_folders = nullptr;
        track_display_names = nullptr;
        track_count = 0;
    }

    // Gives the name as the track's files spell it, "@loadtrack1/gate.shp" for example. write and
    // read use the path on disk instead.
    std::string at(const std::string& file) const { return "@" + name + "/" + file; }
    void write(const std::string& file, const std::string& text) const
    {
        test_support::write_file(folder + "/" + file, text);
    }
    // A missing file reads as an empty string, so covered_files can join files that a track may
    // lack.
    std::string read(const std::string& file) const
    {
        std::string p = folder + "/" + file;
        return test_support::file_exists(p) ? test_support::read_file(p) : std::string();
    }
    // Writes a 4 by 4 RGB picture of one flat colour and returns its "@" name, ready to be put
    // into a line of another file.
    std::string picture(const std::string& file) const
    {
        picture::bytes pixels(4 * 4 * 3, 90), out;
        EXPECT_TRUE(picture::png(&out, 4, 4, 3, pixels));
        write(file, std::string(out.begin(), out.end()));
        return at(file);
    }
    // Loads, then frees, and gives the digest of the load.
    digest_bytes digest_of_load()
    {
        // A failed load sets track_name to null, so it is pointed at the folder again before
        // loading.
        track_name = name.c_str();
        EXPECT_EQ(load_track(), 1);
        digest_bytes d = loaded_digest();
        free_track();
        return d;
    }
    // The bytes the digest covers, in its order, without shape files.
    std::string covered_files() const
    {
        std::string all;
        // The order counts: the same files joined in another order would give another digest.
        // Tests with shape files append those bytes themselves.
        for (const char* file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "timing_gates",
                 "statues"})
            all += read(file);
        return all;
    }

    terrain* t = nullptr;
    terrain* saved = nullptr;
    std::string name;
    std::string folder;
};

const billboard& row(int i)
{
    return *grow_array_at<billboard>(&billboard_list, i);
}

TEST_F(TrackLoad, LoadsEveryPartInItsOrder)
{
    std::string idle = picture("idle.png"), active = picture("active.png");
    std::string signals;
    // Five pictures for the start board. The lap board takes four: its line uses the same string
    // cut off at the last space.
    for (int k = 0; k < 5; k++)
        signals += " " + picture("sig" + std::to_string(k) + ".png");
    write("gate.shp", "1 0 2 0 1 1 3000 100\n");
    write("timing_gates", "startinggate:\n[ 200 0 100 ] 0 null null " + at("gate.shp") + "\n" + three_gates);
    // Gate 7 does not exist: clamped to the last of the three gates read before.
    write("flaggers", "[ 10 2 20 ] [ 10 8 20 ] 3 1 2.5" + signals + "\n[ 50 4 60 ] 2 1.5" +
            signals.substr(0, signals.rfind(' ')) + "\n[ 70 0 80 ] 1 2 7 -3 0 1 " + idle + " " + active + "\n");
    write("billboards", "[ 30 1 40 ] 6 0.5 " + picture("tree.png") + "\n");
    write("statues", "[ 60 0 60 ] 0 null null " + at("gate.shp") + "\n");
    write("cameras", "fov 60\naddcamera 10 5 10\n");
    write("map.png", read("idle.png"));

    ASSERT_EQ(load_track(), 1);
    EXPECT_EQ(t->grid_size, grid_of(7));
    ASSERT_EQ(gate_count, 3);
    ASSERT_NE(line_store, nullptr);

    // Roost rows 0..1999, undrawn, then the start and lap boards and the one
    // gate flagger, then the file's billboard.
    ASSERT_EQ(billboard_list.count, roost_billboard_rows + 3 + 1);
    EXPECT_EQ(billboard_order.count, billboard_list.count);
    for (int i = 0; i < roost_billboard_rows; i++) {
        // Texture 0 marks a row with nothing to draw; the row is there so that the roost particles
        // have fixed places.
        ASSERT_EQ(row(i).texture, 0u) << i;
        ASSERT_EQ(roost_pool[i].billboard_row, i) << i; // each particle draws through its own row
    }
    // With 2000 roost rows, the start board is row 2000, the lap board 2001, the gate flagger 2002
    // and the first billboard from the file 2003.
    EXPECT_EQ(start_flagger.billboard, roost_billboard_rows);
    EXPECT_EQ(lap_flagger.billboard, roost_billboard_rows + 1);
    ASSERT_EQ(flagger_list.count, 1);
    const flagger& f = *grow_array_at<flagger>(&flagger_list, 0);
    EXPECT_EQ(f.billboard, roost_billboard_rows + 2);
    EXPECT_EQ(f.gates[0], 2);
    // A negative gate is stored as -1 and not clamped up to gate 0, unlike a negative entry in a
    // lap list.
    EXPECT_EQ(f.gates[1], -1);
    EXPECT_EQ(first_file_billboard, roost_billboard_rows + 2 + 1);
    EXPECT_FLOAT_EQ(row(first_file_billboard).size, 6.0f);

    // The start gate statue stands before the file's statue.
    ASSERT_EQ(statue_list.count, 2);
    // The one start gate piece took index 0, so the statues file begins at 1.
    EXPECT_EQ(first_file_statue, 1);
    EXPECT_EQ(start_gate_pieces[0].statue, 0);
    EXPECT_FLOAT_EQ(grow_array_at<statue>(&statue_list, 1)->x, 60.0f);
    // Both are in the object grid, built after the statues.
    const grow_array& cell = object_grid[object_grid_cell(60.0f)][object_grid_cell(60.0f)];
    ASSERT_EQ(cell.count, 1);
    EXPECT_EQ(*grow_array_at<int>(&cell, 0), 1);
    const statue& gate = *grow_array_at<statue>(&statue_list, 0);
    // The grid is indexed by z first, then x. The cell is looked up from the statue's own
    // position, because the statue stands behind the pivot given in the file.
    const grow_array& gate_cell = object_grid[object_grid_cell(gate.z)][object_grid_cell(gate.x)];
    ASSERT_GE(gate_cell.count, 1);
    EXPECT_EQ(*grow_array_at<int>(&gate_cell, 0), 0);

    EXPECT_NE(map_texture, 0u);
    EXPECT_EQ(camera_list.count, 1);
    // No track list is set here, so the folder name serves as the display name.
    EXPECT_STREQ(track_display_name, name.c_str());
}

TEST_F(TrackLoad, LightingIsReadBeforeTheTerrain)
{
    // Normal maps follow the track's dynamic lighting, which must be known
    // when the terrain is made.
    write("lighting", "dynamic_lighting 1\n");
    // The fixture doesn't restore this setting, so the test keeps the old value and puts it back
    // after the load.
    int saved_maps = terrain_normal_maps;
    terrain_normal_maps = 1;
    setting_terrain_rendering_method.current = 1; // Hardware/Copy
    ASSERT_EQ(load_track(), 1);
    terrain_normal_maps = saved_maps;
    EXPECT_EQ(t->render_method, int(terrain_method_copy));
    EXPECT_EQ(t->normal_mapping, 1);
    EXPECT_NE(t->normal_map, nullptr);
}

TEST_F(TrackLoad, WithoutFlaggersTheFileBillboardsStartAtTheRoostRows)
{
    write("billboards", "[ 30 1 40 ] 6 0.5 null\n");
    ASSERT_EQ(load_track(), 1);
    // No flagger rows come between, so the file's one billboard is row 2000 of 2001.
    EXPECT_EQ(first_file_billboard, roost_billboard_rows);
    EXPECT_EQ(billboard_list.count, roost_billboard_rows + 1);
    // Without a start gate the file's statues begin at index 0.
    EXPECT_EQ(first_file_statue, 0);
}

TEST_F(TrackLoad, FreeLeavesNothing)
{
    write("gate.shp", "1 0 2 0 1 1 3000 100\n");
    write("timing_gates", "startinggate:\n[ 200 0 100 ] 0 null null " + at("gate.shp") + "\n" + three_gates);
    write("statues", "[ 60 0 60 ] 0 null null " + at("gate.shp") + "\n");
    // With the editor on, the load also makes the work heights and a first undo entry, which
    // free_track has to release as well.
    editor_enabled = 1;
    ASSERT_EQ(load_track(), 1);
    EXPECT_EQ(editor_state.undo_count, 1);
    ASSERT_NE(editor_state.work_heights, nullptr);
    EXPECT_EQ(editor_state.terrain, t);
    free_track();

    EXPECT_EQ(billboard_list.items, nullptr);
    EXPECT_EQ(billboard_list.count, 0);
    EXPECT_EQ(billboard_order.items, nullptr);
    EXPECT_EQ(statue_list.items, nullptr);
    EXPECT_EQ(statue_list.count, 0);
    EXPECT_EQ(flagger_list.items, nullptr);
    EXPECT_EQ(flare_list.items, nullptr);
    // Walks the whole grid, not just the cells the two statues fell into.
    for (auto& cells : object_grid)
        for (grow_array& cell : cells) {
            EXPECT_EQ(cell.items, nullptr);
            EXPECT_EQ(cell.count, 0);
        }
    EXPECT_EQ(gate_records, nullptr);
    EXPECT_EQ(gate_sequence, nullptr);
    EXPECT_EQ(gate_count, 0);
    EXPECT_EQ(line_store, nullptr);
    EXPECT_EQ(line_plan, nullptr);
    EXPECT_EQ(map_texture, 0u);
    EXPECT_EQ(editor_state.work_heights, nullptr);
    EXPECT_EQ(editor_state.undo[0].heights, nullptr);
    // free_track empties the terrain but leaves the object itself, which TearDown deletes.
    expect_terrain_empty(t);
}

TEST_F(TrackLoad, AMissingTerrainFailsAndForgetsTheName)
{
    // The height file is required. Without it the load returns 0 and clears both names, so a
    // caller has to set track_name again before another try.
    std::filesystem::remove(folder + "/terrain.hf");
    EXPECT_EQ(load_track(), 0);
    EXPECT_EQ(track_name, nullptr);
    EXPECT_EQ(track_display_name, nullptr);
}

TEST_F(TrackLoad, AFolderNameThatIsNoDataNameIsNotOpened)
{
    for (const char* bad : {"../outside", "/etc", ""}) {
        // Set anew in each round, since the failed load before it cleared the name.
        track_name = bad;
        EXPECT_EQ(load_track(), 0) << bad;
        EXPECT_EQ(track_name, nullptr) << bad;
        // Freeing after a load that failed must work too.
        free_track();
    }
}

TEST_F(TrackLoad, DisplayNameFromTheTrackList)
{
    write("desc", "Windy Ridge\nA short track\n");
    std::string first_line = read("desc").substr(0, read("desc").find('\n'));
    // The two arrays run in parallel: the index of the folder picks the title. The loaded track is
    // second, so taking the first entry would give the wrong name.
    const char* folders[2] = {"aaa", name.c_str()};
    const char* names[2] = {"Other Track", first_line.c_str()};
    track_folders = folders;
    track_display_names = names;
    track_count = 2;
    ASSERT_EQ(load_track(), 1);
    EXPECT_STREQ(track_display_name, "Windy Ridge");
    free_track();

    track_count = 1; // the folder is no longer listed
    ASSERT_EQ(load_track(), 1);
    // Only "aaa" is within the count now, so the lookup finds nothing and falls back to the folder
    // name.
    EXPECT_STREQ(track_display_name, name.c_str());
}

// ---------------------------------------------------------------------------
// The digest
// ---------------------------------------------------------------------------

TEST_F(TrackLoad, DigestIsOverTheRacingFilesInOrder)
{
    write("timing_gates", three_gates);
    write("statues", "[ 60 0 60 ] 0 null null null\n");
    digest_bytes first = digest_of_load();
    // The statue here names no shape, so the listed files alone make up the digest.
    EXPECT_EQ(first, ripemd(covered_files()));
    // The same bytes give the same digest.
    EXPECT_EQ(digest_of_load(), first);

    // Files the racing does not depend on are not covered.
    write("lighting", "near_plane 0.5\n");
    write("cameras", "fov 60\naddcamera 10 5 10\n");
    write("billboards", "[ 30 1 40 ] 6 0.5 null\n");
    EXPECT_EQ(digest_of_load(), first);

    // Each covered file changes it.
    for (const char* file : {"terrain.hf", "tilemap", "tileinfo", "timing_gates", "statues"}) {
        std::string old = read(file);
        // One space at the end still lets the track load but changes the bytes. The old text goes
        // back before the next file, so a changed digest can be blamed on this file alone.
        write(file, old + " ");
        EXPECT_NE(digest_of_load(), first) << file;
        write(file, old);
    }
    // Getting the first digest back shows that nothing from the loads in between is carried into
    // it.
    EXPECT_EQ(digest_of_load(), first);
}

TEST_F(TrackLoad, DigestWithoutTileinfo)
{
    // The older texturelist defines the tiles; tileinfo adds nothing when
    // absent and its bytes when present.
    write("texturelist", "0.8 4 12 grass.png\ndirt.png\n");
    // Keep the text before removing the file; the second half of the test writes it back
    // unchanged.
    std::string tileinfo = read("tileinfo");
    std::filesystem::remove(folder + "/tileinfo");
    digest_bytes without = digest_of_load();
    // covered_files runs while tileinfo is absent and so joins nothing for it, just as the loader
    // should hash nothing.
    EXPECT_EQ(without, ripemd(covered_files()));
    write("tileinfo", tileinfo);
    digest_bytes with = digest_of_load();
    EXPECT_NE(with, without);
    EXPECT_EQ(with, ripemd(covered_files()));
}

TEST_F(TrackLoad, EachShapeFileIsHashedOnce)
{
    std::string a = "1 0 2 0 1 1 3000 100\n", b = "2 0 1 0 0.5 1 2500 250 0 3 0 0.5 1 2500 250\n";
    write("a.shp", a);
    write("b.shp", b);
    write("timing_gates", "startinggate:\n[ 200 0 100 ] 0 null null " + at("b.shp") + "\n" + three_gates);
    // In statue order the shapes are b from the start gate, then a, b, a. Hashing each at its
    // first use gives b, then a. gone.shp doesn't exist and the last statue has no shape, so
    // neither adds bytes.
    write("statues", "[ 60 0 60 ] 0 null null " + at("a.shp") + "\n[ 70 0 60 ] 0 null null " + at("b.shp") +
            "\n[ 80 0 60 ] 0 null null " + at("a.shp") + "\n[ 90 0 60 ] 0 null null " + at("gone.shp") +
            "\n[ 95 0 60 ] 0 null null " + at("gone.shp") + "\n[ 99 0 60 ] 0 null null null\n");
    digest_bytes d = digest_of_load();
    // The start gate's shape first, then the file's first new one.
    EXPECT_EQ(d, ripemd(covered_files() + b + a));
}

TEST_F(TrackLoad, ByteIdenticalFoldersShareADigest)
{
    write("timing_gates", three_gates);
    digest_bytes here = digest_of_load();
    std::string other = name + "copy";
    // Copies the files byte for byte under another folder name, so equal digests show that the
    // folder's name is not hashed.
    std::filesystem::copy(folder, content_user_root() + "/" + other);
    track_name = other.c_str();
    ASSERT_EQ(load_track(), 1);
    EXPECT_EQ(loaded_digest(), here);
}

TEST_F(TrackLoad, HashStatueShapesOfNoStatuesAddsNothing)
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    // No track is loaded, so the statue list is empty and the context must be left as it was: the
    // result equals the hash of no bytes.
    hash_statue_shapes(&ctx);
    ripemd160_final(&ctx);
    EXPECT_EQ(0, memcmp(ctx.digest, ripemd("").data(), 20));
}

// A statue looks for its maps at every load; a map missing at one load is
// remembered as missing only until the next track, so one put into the
// folder between two loads is found by the second.
TEST_F(TrackLoad, AMapPutInTheFolderBetweenTwoLoadsIsFound)
{
    write("rock.vx", "VX1\n8 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n");
    std::string rock = picture("rock.png");
    write("statues", "[ 60 0 60 ] 0 " + at("rock.vx") + " " + rock + " null\n[ 80 0 60 ] 0 " + at("rock.vx") + " " +
            rock + " null\n");
    // The fixture leaves this flag alone, so it is kept here and put back after the second load.
    int saved_shaders = shaders_active;
    shaders_active = 1;
    ASSERT_EQ(load_track(), 1);
    ASSERT_EQ(statue_list.count, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_NE(grow_array_at<statue>(&statue_list, i)->texture, 0u);
        // The picture loads, but there is no rock_norm.png yet, so the normal map is 0 for both
        // statues, including the second, which asks for the same name.
        EXPECT_EQ(grow_array_at<statue>(&statue_list, i)->normal_texture, 0u);
    }
    free_track();

    // The normal map's name comes from the texture's, with _norm before the extension: rock.png
    // gives rock_norm.png.
    picture("rock_norm.png");
    track_name = name.c_str();
    ASSERT_EQ(load_track(), 1);
    shaders_active = saved_shaders;
    ASSERT_EQ(statue_list.count, 2);
    for (int i = 0; i < 2; i++) {
        const statue& s = *grow_array_at<statue>(&statue_list, i);
        ASSERT_NE(s.normal_texture, 0u);
        EXPECT_EQ(std::string(texture_name(s.normal_texture)), at("rock_norm.png"));
        // The maps are looked for separately: finding the normal map doesn't set the specular one,
        // which is still missing.
        EXPECT_EQ(s.spec_texture, 0u);
    }
}

// ---------------------------------------------------------------------------
// The shipped track
// ---------------------------------------------------------------------------

TEST(ShippedTrackLoad, RabbitHillLoadsWhole)
{
    // Game data comes from the build folder, while the per-user folder is a temporary one, so the
    // user's own files can't stand in for the shipped track.
    setenv("QZ_HOME", BRAKMOOR_BUILD_DIR, 1);
    setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
    ASSERT_TRUE(render_test::gl_context_open());
    terrain* t = new_terrain();
    // This test has no fixture, so it swaps in its own terrain and restores the old one by itself.
    terrain* saved = the_terrain;
    the_terrain = t;
    setting_terrain_rendering_method.current = 0;
    // The track list names the track by the first line of its desc file.
    std::string desc = test_support::read_file(std::string(BRAKMOOR_BUILD_DIR) + "/rabbithill/desc");
    // Stops at a carriage return as well, so a desc file with Windows line ends gives the same
    // title. With no line end the whole text is the title.
    std::string title = desc.substr(0, desc.find_first_of("\r\n"));
    ASSERT_FALSE(title.empty());
    const char* folders[1] = {"rabbithill"};
    const char* names[1] = {title.c_str()};
    track_folders = folders;
    track_display_names = names;
    track_count = 1;
    track_name = "rabbithill";
    ASSERT_EQ(load_track(), 1);
    EXPECT_EQ(track_display_name, title);
    // The second load below finds no list entry; this alters only the display name, not the
    // digest.
    track_count = 0;
    EXPECT_EQ(gate_count, 8);
    // Not an exact count, because flagger rows may stand between the roost rows and the file's
    // billboards.
    EXPECT_GE(first_file_billboard, roost_billboard_rows);
    EXPECT_GT(billboard_list.count, first_file_billboard);
    EXPECT_GT(statue_list.count, first_file_statue);
    EXPECT_GT(first_file_statue, 0); // the start gate
    EXPECT_GT(camera_list.count, 0);
    digest_bytes d = loaded_digest();
    EXPECT_NE(d, digest_bytes{});
    free_track();
    track_name = "rabbithill";
    ASSERT_EQ(load_track(), 1);
    // A second load in the same process must give the same digest, so nothing left by the first
    // may enter it.
    EXPECT_EQ(loaded_digest(), d);
    free_track();
    track_folders = nullptr;
    track_display_names = nullptr;
    // Put back after the last free_track, which works on the_terrain, and before the test's own
    // terrain is deleted, so the global never points to a deleted one.
    the_terrain = saved;
    delete_terrain(t);
}

} // namespace
