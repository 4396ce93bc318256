// The undo ring driven by real strokes, and the edinfo file: written, read
// back, and read from files that are wrong.

#include "editor_fixture.h"

#include "files/files.h"
#include "game/game.h"
#include "support/test_support.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace editor_test;

// One Raise stroke at a world point: press, half a second held, release.
void raise_stroke(float x, float z)
{
    cursor_to_world(x, z);
    left(1);
    ticks(64);
    left(0);
}

// The ring already holds one level once set-up is done, the ground as it stands, so a count of 1
// means no earlier state to go back to. The key still returns 1 here, although the terrain stays
// as it was.
TEST(EditorUndo, RightAfterSetUpThereIsNothingToUndo)
{
    // Uneven heights make a stray change anywhere likely to show in the comparison; flat ground
    // could hide a copy from the wrong place.
    ground g([](int i, int j) { return float((i * 7 + j) % 13); });
    set_up_editor(g);
    std::vector<float> before = g.heights();
    EXPECT_EQ(editor_state.undo_count, 1);
    EXPECT_EQ(press(8), 1);
    EXPECT_STREQ(editor_state.status, "No more undo levels!");
    EXPECT_EQ(g.heights(), before);
    editor_free();
}

// Set-up plus nine strokes make ten states, numbered 0 to 9, and the ring keeps the last eight, 2
// to 9. State 9 is the current ground, so seven undos lead from 8 down to 2, and states 0 and 1
// are out of reach.
TEST(EditorUndo, NineStrokesLeaveSevenExactUndos)
{
    ground g([](int i, int j) { return 0.125f * float((i * 3 + j * 5) % 17); }, true);
    set_up_editor(g);
    editor_radius.value = 6;
    // The terrain before each stroke, bit for bit.
    std::vector<std::vector<float>> before;
    // Shading is kept beside the heights, three bytes a point, because an undo has to bring back
    // both.
    std::vector<std::vector<uint8_t>> shading_before;
    for (int k = 0; k < 9; k++) {
        before.push_back(g.heights());
        shading_before.emplace_back(g.t->shading, g.t->shading + g.points() * 3);
        raise_stroke(100.0f + 12.0f * float(k), 130.0f);
        // A stroke that changed nothing would let the undo checks below pass without proving
        // anything.
        EXPECT_NE(g.heights(), before.back()) << "stroke " << k;
    }
    EXPECT_EQ(editor_state.undo_count, 8);
    // before[k] is the ground ahead of stroke k, so the first undo, which takes back stroke 8,
    // must land on before[8].
    for (int k = 8; k >= 2; k--) {
        press(8);
        EXPECT_STREQ(editor_state.status, "Undo!");
        EXPECT_EQ(0, memcmp(g.t->heights, before[size_t(k)].data(), g.points() * sizeof(float))) << "undo to " << k;
        EXPECT_EQ(0, memcmp(g.t->shading, shading_before[size_t(k)].data(), g.points() * 3)) << "undo to " << k;
        // The editor's working copy has to go back together with the terrain, or the two would
        // disagree after an undo.
        EXPECT_EQ(0, memcmp(editor_state.work_heights, g.t->heights, g.points() * sizeof(float)));
    }
    // This is state 2, the oldest one kept; the eighth press must leave it alone.
    std::vector<float> oldest = g.heights();
    press(8);
    EXPECT_STREQ(editor_state.status, "No more undo levels!");
    EXPECT_EQ(g.heights(), oldest);
    // The changes of this run stay counted, and the undone ground is unsaved.
    EXPECT_EQ(g.t->changes, 3);
    editor_free();
}

// Key 8 arrives while the button is still down, so the stroke has not been ended by a release. The
// undo must return exactly to the ground from before the press.
TEST(EditorUndo, UndoDuringAStrokeTakesBackThePartialStroke)
{
    ground g;
    set_up_editor(g);
    std::vector<float> before = g.heights();
    cursor_to_world(128, 128);
    left(1);
    ticks(1);
    // One tick must already have raised the ground, otherwise there would be no partial stroke to
    // take back.
    EXPECT_GT(g.at(128, 128), 0.0f);
    press(8);
    EXPECT_STREQ(editor_state.status, "Undo!");
    EXPECT_EQ(g.heights(), before);
    left(0);
    editor_free();
}

// After a save the undo makes the ground in memory differ from the disk:
// it marks the track unsaved, so the quit screen warns. An undo that finds
// nothing to undo changes nothing.
TEST(EditorUndo, AnUndoAfterASaveMarksTheTrackUnsaved)
{
    ground g;
    set_up_editor(g);
    press(8);
    EXPECT_STREQ(editor_state.status, "No more undo levels!");
    EXPECT_EQ(g.t->changes, 0);
    raise_stroke(128, 128);
    ASSERT_EQ(g.t->changes, 3);
    // Only bit 2 is cleared: 3 becomes 1. The check after the undo therefore looks at that bit
    // alone.
    g.t->changes &= ~2; // as Save leaves it
    press(8);
    EXPECT_STREQ(editor_state.status, "Undo!");
    EXPECT_EQ(g.t->changes & 2, 2);
    editor_free();
}

// A save cut short leaves "<file>.saving" temporaries in the track's
// per-user folder; the next start of the editor on the track removes them
// and nothing else.
TEST(EditorState, TheNextStartRemovesWhatASaveCutShortLeft)
{
    test_support::data_root();
    // track_name is a global shared with the other tests, so the old pointer is kept and put back
    // at the end.
    const char* old_name = track_name;
    track_name = "cuttrack";
    const std::string folder = std::string(data_dir(0)) + "/cuttrack";
    std::filesystem::create_directories(folder);
    // Two names end in ".saving" and must go. The other two must stay: a finished file, and one
    // with ".saving" in the middle, which shows that only the ending counts.
    for (const char* f : {"terrain.png.saving", "billboards.saving", "terrain.png", "notes.saving.txt"})
        test_support::write_file(folder + "/" + f, "x");
    ground g;
    // The files have to exist before this call, since it is the editor start that clears them
    // away.
    set_up_editor(g);
    EXPECT_FALSE(std::filesystem::exists(folder + "/terrain.png.saving"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/billboards.saving"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/terrain.png"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/notes.saving.txt"));
    editor_free();
    track_name = old_name;
}

// An edinfo text through the reader; the gradients kept.
int read_text(const std::string& text)
{
    stream* s = stream_open_memory(text.data(), text.size());
    // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in
    // a function that returns one.
    EXPECT_NE(s, nullptr);
    int kept = editor_read_edinfo(s);
    stream_close(s);
    return kept;
}

// Writes the current gradients to a temporary file and returns its text. The stream is closed
// before the file is read back, so that buffered output has reached it.
std::string write_text()
{
    std::string path = test_support::temp_dir() + "/edinfo";
    stream* s = stream_open(path.c_str(), "wb");
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(editor_write_edinfo(s), 1);
    EXPECT_EQ(stream_close(s), 1);
    return test_support::read_file(path);
}

TEST(Edinfo, GradientsComeBackAsTheyWereWritten)
{
    ground g;
    set_up_editor(g);
    gradient_new();
    gradient* a = editor_selected_gradient();
    a->x0 = 10.5f;
    a->z0 = 20.25f;
    a->x1 = 60.5f;
    a->z1 = 20.25f;
    gradient_flatten();
    editor_state.selected_point = -1;
    gradient_new();
    gradient* b = editor_selected_gradient();
    b->x0 = 100;
    b->z0 = 50;
    b->x1 = 100;
    b->z1 = 150;
    gradient_set_from_terrain();
    std::string first = write_text();
    ASSERT_EQ(editor_state.gradients.count, 2);
    // Making the gradients may have set change bits; clearing them here lets the later check speak
    // for the reading alone.
    g.t->changes = 0;
    // Two, not four: reading replaces the gradients already in the editor instead of adding to
    // them.
    EXPECT_EQ(read_text(first), 2);
    // Comparing the whole text covers everything the writer puts out, beyond the few fields
    // checked below.
    EXPECT_EQ(write_text(), first);
    const gradient* r = editor_gradient(0);
    EXPECT_FLOAT_EQ(r->x0, 10.5f);
    EXPECT_FLOAT_EQ(r->z0, 20.25f);
    EXPECT_EQ(gradient_point_count(r), 2);
    // The ends differ only in x, from 10.5 to 60.5, so the second point lies 50 along the line.
    EXPECT_FLOAT_EQ(gradient_distance(r, 1), 50.0f);
    // Reading the file back is no change to the track.
    EXPECT_EQ(g.t->changes, 0);
    EXPECT_EQ(editor_state.selected_gradient, 1);
    editor_free();
}

// The first add_point comes before any gradient and has nothing to join; "add_pointx" and "junk"
// are not known words. All three are passed over without spoiling the gradient, which keeps its
// three points, and the leading blanks do no harm.
TEST(Edinfo, ProfilePointsKeepTheirSegmentTypes)
{
    ground g;
    set_up_editor(g);
    EXPECT_EQ(read_text("  add_point 1 0 0\n"
                        "add_gradient 0 0 30 0\n"
                        "add_point 1 0 0\n"
                        "add_point 2 10 5\n"
                        "add_point 0 30 0\n"
                        "add_pointx 1 40 0\n"
                        "junk\n"),
        1);
    const gradient* r = editor_gradient(0);
    ASSERT_EQ(gradient_point_count(r), 3);
    EXPECT_EQ(gradient_type(r, 0), 1);
    EXPECT_EQ(gradient_type(r, 1), 0); // 2 is not a curve
    EXPECT_EQ(gradient_type(r, 2), 0);
    // The numbers after add_point are type, distance and height, so "2 10 5" gives height 5 at
    // distance 10.
    EXPECT_FLOAT_EQ(gradient_point_height(r, 1), 5.0f);
    editor_free();
}

TEST(Edinfo, UnusableGradientsAreDroppedWithAConsoleLine)
{
    ground g;
    set_up_editor(g);
    const char* good = "add_gradient 0 0 10 0\nadd_point 0 0 0\nadd_point 0 10 1\n";
    // Equal distances count as not increasing, just like falling ones. In the 3e38 case both
    // distances fit a float, but the 6e38 between them does not.
    struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"add_gradient 0 0 10 0\nadd_point 0 0 0\n", "fewer than two points"},
        {"add_gradient 0 0 10 0\n", "fewer than two points"},
        {"add_gradient 0 0 10 0\nadd_point 0 5 0\nadd_point 0 2 0\n", "its distances do not increase"},
        {"add_gradient 0 0 10 0\nadd_point 0 5 0\nadd_point 0 5 1\n", "its distances do not increase"},
        {"add_gradient 0 0 10 0\nadd_point 0 0 0\nadd_point 0 10 nan\n", "a point is not a usable number"},
        {"add_gradient 0 0 10 0\nadd_point 0 0 0\nadd_point 0 inf 0\n", "a point is not a usable number"},
        {"add_gradient 0 0 10 0\nadd_point 0 -3e38 0\nadd_point 0 3e38 1\n", "a point is not a usable number"},
        {"add_gradient nan 0 10 0\nadd_point 0 0 0\nadd_point 0 10 0\n", "an end is not a usable number"},
        {"add_gradient 0 0 2e6 0\nadd_point 0 0 0\nadd_point 0 10 0\n", "an end is not a usable number"},
        {"add_gradient 4 4 4 4\nadd_point 0 0 0\nadd_point 0 10 0\n", "its ends meet"},
    };
    for (const auto& c : cases) {
        // The bad gradient sits between two good ones, so 2 kept shows that reading goes on after
        // a drop. The message calls it gradient 2, its place in the file counted from 1.
        EXPECT_EQ(read_text(std::string(good) + c.text + good), 2) << c.text;
        std::string line = std::string("edinfo: gradient 2 dropped: ") + c.reason;
        // head is the slot the next line will take in a ring of 1000, so adding 999 modulo 1000
        // steps back to the newest line; with head at 0 that is slot 999.
        EXPECT_STREQ(message_ring.lines[(message_ring.head + 999) % 1000], line.c_str()) << c.text;
        // What is left works: the selection is a kept gradient.
        EXPECT_EQ(editor_state.selected_gradient, 1);
        // The good profile climbs from 0 to 1 over a distance of 10, so halfway along it stands at
        // 0.5.
        EXPECT_FLOAT_EQ(gradient_height(5), 0.5f);
    }
    editor_free();
}

TEST(Edinfo, SetUpReadsTheTrackFolderFile)
{
    test_support::data_root();
    test_support::write_data("edtrack/edinfo", "add_gradient 1 2 3 4\nadd_point 0 0 7\nadd_point 1 2 8\n");
    const char* old = track_name;
    // The name and the file must both be in place before set-up, which looks for edinfo in the
    // folder of the current track.
    track_name = "edtrack";
    ground g;
    set_up_editor(g);
    ASSERT_EQ(editor_state.gradients.count, 1);
    EXPECT_FLOAT_EQ(editor_gradient(0)->z1, 4.0f);
    EXPECT_EQ(editor_state.selected_gradient, 0);
    EXPECT_STREQ(editor_state.status, "OK");
    // Loading gradients at the start must not make a freshly opened track look edited.
    EXPECT_EQ(g.t->changes, 0);
    editor_free();
    track_name = old;
}

} // namespace
