// Engine sound loading: which description a bike gets, what its lines do,
// SOUNDTABLE files with their raw sample files, and the caches.

#include "engine_sound_fixture.h"

#include <cmath>

namespace {

using namespace sound_test;

// ---------------------------------------------------------------------------
// Which description file a bike gets
// ---------------------------------------------------------------------------

// Each candidate file says who it is through its minimum rpm.
struct lookup_case {
    const char* graphics;
    const char* texture;
    const char* bike_class;
    std::vector<std::string> present; // candidate files written, as "name=rpm"
    float expected_min_rpm;           // 1000: the template's, no file read
};

class BraapLookup : public EngineSoundTest {
protected:
    // Class defaults of our own, found before the shipped ones.
    void write_defaults()
    {
        write_data("default450f.braap", "minrpm 4500\n");
        write_data("default125.braap", "minrpm 1250\n");
        write_data("default250.braap", "minrpm 2600\n");
    }
    void TearDown() override
    {
        for (const char* name : {"default450f.braap", "default125.braap", "default250.braap"})
            remove_data(name);
        EngineSoundTest::TearDown();
    }
};

TEST_F(BraapLookup, TriesTheSuffixThenEachDashCutThenTheClassDefault)
{
    const std::vector<lookup_case> cases = {
        // All variants present: the full name with ".braap" wins.
        {"lk1/base-a-b.png", nullptr, "450f", {"lk1/base-a-b.braap=111", "lk1/base-a.braap=222", "lk1/base.braap=333"}, 111},
        // Then the name cut before its last "-" part, then before the first.
        {"lk2/base-a-b.png", nullptr, "450f", {"lk2/base-a.braap=222", "lk2/base.braap=333"}, 222},
        {"lk3/base-a-b.png", nullptr, "450f", {"lk3/base.braap=333"}, 333},
        // Nothing of the name: the class default of the archive.
        {"lk4/base-a-b.png", nullptr, "450f", {}, 4500},
        // An '@' name is the same data file.
        {"@lk5/base-a.png", nullptr, "450f", {"lk5/base.braap=555"}, 555},
        // The graphics name comes before the bike's own texture name...
        {"lk6/paint-red.png", "lk6/stock-blue.png", "450f", {"lk6/paint.braap=601", "lk6/stock.braap=602"}, 601},
        // ...which is used when no graphics name is given.
        {nullptr, "lk7/stock-blue.png", "450f", {"lk7/paint.braap=701", "lk7/stock.braap=702"}, 702},
        {"", "lk7/stock-blue.png", "450f", {}, 702},
        // A "-" in the folder is not a cut of the name.
        {"lk8-x/base.png", nullptr, "125", {"lk8.braap=808"}, 1250},
        // Without a "." in the last part there is no variant: the default.
        {"lk9.d/base-a", nullptr, "450f", {"lk9.d/base.braap=909", "lk9.d/base-a.braap=910"}, 4500},
        // Neither name: the class default directly, or the template without
        // a class default.
        {nullptr, nullptr, "250", {}, 2600},
        {nullptr, nullptr, "300x", {}, 1000},
        {"lk10/base.png", nullptr, "300x", {}, 1000},
        // No bike at all: the four-stroke template and no description.
        {nullptr, nullptr, nullptr, {}, 1000},
    };
    write_defaults();
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(std::string(c.graphics ? c.graphics : "(none)") + " / " + (c.texture ? c.texture : "(none)"));
        for (const std::string& file : c.present) {
            size_t eq = file.find('=');
            write_data(file.substr(0, eq), "minrpm " + file.substr(eq + 1) + "\n");
        }
        auto sound = new_record();
        load_engine_sound(sound.get(), c.bike_class, c.texture, c.graphics);
        EXPECT_FLOAT_EQ(sound->min_rpm, c.expected_min_rpm);
    }
}

TEST_F(BraapLookup, ANameLeavingTheDataFoldersIsNotOpened)
{
    // A file the name would reach if it were opened as it stands.
    write_data("inside/escape.braap", "minrpm 4321\n");
    for (const char* name : {"inside/../../escape.png", "/etc/escape.png", "inside/\x01odd-x.png"}) {
        SCOPED_TRACE(name);
        message_ring_clear();
        auto sound = new_record();
        load_engine_sound(sound.get(), "450f", nullptr, name);
        EXPECT_FLOAT_EQ(sound->min_rpm, 1300); // the class default instead
        std::vector<std::string> lines = console_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("is not a data file name; not opened"), std::string::npos) << lines[0];
    }
}

TEST_F(BraapLookup, ClassTemplates)
{
    struct template_case {
        const char* bike_class;
        const char* table;
        float firings, low, high;
        float pipe_length, pipe_gain;
    };
    // Classes without a shipped description keep their template.
    const template_case cases[] = {
        {"300f", "default_four_stroke", 0.5f, -2.5f, 2.5f, 5.0f, -0.85f},
        {"300", "default_two_stroke", 1.0f, -3.5f, 3.5f, 1.75f, -0.75f},
        {"f50", "default_two_stroke", 1.0f, -3.5f, 3.5f, 1.75f, -0.75f},
        {"", "default_two_stroke", 1.0f, -3.5f, 3.5f, 1.75f, -0.75f},
        {nullptr, "default_four_stroke", 0.5f, -2.5f, 2.5f, 5.0f, -0.85f},
    };
    for (const template_case& c : cases) {
        SCOPED_TRACE(c.bike_class ? c.bike_class : "(no bike)");
        auto sound = new_record();
        load_engine_sound(sound.get(), c.bike_class, nullptr, nullptr);
        EXPECT_STREQ(sound->table->name, c.table);
        EXPECT_FLOAT_EQ(sound->firings_per_revolution, c.firings);
        EXPECT_FLOAT_EQ(sound->low_torque, c.low);
        EXPECT_FLOAT_EQ(sound->high_torque, c.high);
        EXPECT_FLOAT_EQ(sound->min_rpm, 1000.0f);
        int first_delay = int(std::trunc(2.0 * 44100.0 * c.pipe_length / 1140.63));
        EXPECT_EQ(sound->pipe[0].delay, 32768 - first_delay);
        EXPECT_FLOAT_EQ(sound->pipe[15].gain, c.pipe_gain / 16);
        ASSERT_EQ(sound->bias_count, 1);
        EXPECT_EQ(sound->bias[0], 0.0f);
        ASSERT_EQ(sound->scale_count, 1);
        EXPECT_EQ(sound->scale[0], 1.0f);
        // The start of the synthesis state.
        EXPECT_EQ(sound->write_position, 11025);
        EXPECT_FLOAT_EQ(sound->firing_frequency, 10.0f);
        EXPECT_FLOAT_EQ(sound->previous_rpm, 1000.0f);
        EXPECT_FLOAT_EQ(sound->volume_factor, 1.0f);
        EXPECT_EQ(sound->voices[0].samples, sound->table->cells[0].samples);
        EXPECT_EQ(sound->voice, nullptr); // audio is not open
    }
}

TEST_F(BraapLookup, BuiltInTablesHoldTheirWaves)
{
    auto sound = new_record();
    load_engine_sound(sound.get(), "300", nullptr, nullptr);
    const sound_table* two = sound->table;
    ASSERT_EQ(two->rows, 1);
    ASSERT_EQ(two->columns, 2);
    const soundtable_cell& quiet = two->cells[0];
    const soundtable_cell& full = two->cells[1];
    EXPECT_EQ(full.sample_count, 1024);
    EXPECT_EQ(full.cycles, 1);
    EXPECT_EQ(full.column_key, 1.0f);
    EXPECT_EQ(quiet.column_key, 0.0f);
    // (1 - 4x) sin(8 pi x) below x = 0.25, silent after it.
    float x = 100.0f / 1023.0f;
    EXPECT_NEAR(full.samples[100], (1 - 4 * x) * std::sin(8 * 3.14159265f * x), 1e-5);
    EXPECT_EQ(full.samples[600], 0.0f);
    EXPECT_FLOAT_EQ(quiet.samples[100], full.samples[100] * 0.25f);

    load_engine_sound(sound.get(), "300f", nullptr, nullptr);
    const soundtable_cell& four = sound->table->cells[1];
    x = 700.0f / 1023.0f;
    EXPECT_NEAR(four.samples[700], 0.5f * (std::fabs(std::sin(3 * 3.14159265f * x + 0.5246f)) - 0.5f), 1e-5);
}

// ---------------------------------------------------------------------------
// Description lines
// ---------------------------------------------------------------------------

class BraapLines : public EngineSoundTest {
protected:
    std::unique_ptr<engine_sound> load(const std::string& text, const char* bike_class = "300x")
    {
        static int n;
        std::string name = "lines" + std::to_string(++n) + "/bike.png";
        write_data("lines" + std::to_string(n) + "/bike.braap", text);
        auto sound = new_record();
        load_engine_sound(sound.get(), bike_class, nullptr, name.c_str());
        return sound;
    }
};

TEST_F(BraapLines, EveryLineKind)
{
    auto sound = load("# a comment line\n"
                      "minrpm 1800   # idle\n"
                      "lowtorque -1.5\n"
                      "hightorque 4e0\n"
                      "  bias 10 -20 30.5 x 40\n"
                      "\tscale 1.5 0.5\n"
                      "soundtable   default_four_stroke   \n"
                      "something else entirely\n");
    EXPECT_FLOAT_EQ(sound->min_rpm, 1800);
    EXPECT_FLOAT_EQ(sound->low_torque, -1.5f);
    EXPECT_FLOAT_EQ(sound->high_torque, 4.0f);
    ASSERT_EQ(sound->bias_count, 3); // read until a number fails
    EXPECT_FLOAT_EQ(sound->bias[2], 30.5f);
    ASSERT_EQ(sound->scale_count, 2);
    EXPECT_FLOAT_EQ(sound->scale[1], 0.5f);
    EXPECT_STREQ(sound->table->name, "default_four_stroke");
    // A description without a pipe line has no pipe feedback.
    for (const pipe_tap& tap : sound->pipe)
        EXPECT_EQ(tap.gain, 0.0f);
    EXPECT_EQ(sound->pipe[0].delay, 32768 - 77); // 1 ft: 2 x 44100 / 1140.63 samples
}

TEST_F(BraapLines, LinesThatDoNotCount)
{
    auto sound = load("  minrpm 1800\n"          // must begin the line
                      "biased 1 2 3\n"           // not the word "bias"
                      "scale\n"                  // no numbers: the default 1
                      "minrpm 1e99\n"            // not a finite number
                      "# minrpm 2000\n"
                      "lowtorque # -9\n"
                      "hightorque nan\n"
                      "minrpm 0x10\n");          // reads the 0 only
    EXPECT_FLOAT_EQ(sound->min_rpm, 0.0f);
    EXPECT_FLOAT_EQ(sound->low_torque, -3.5f);
    EXPECT_FLOAT_EQ(sound->high_torque, 3.5f);
    ASSERT_EQ(sound->bias_count, 1);
    EXPECT_EQ(sound->bias[0], 0.0f);
    ASSERT_EQ(sound->scale_count, 1);
    EXPECT_EQ(sound->scale[0], 1.0f);
}

TEST_F(BraapLines, ListsKeepTheirFirstHundred)
{
    std::string line = "bias";
    for (int i = 0; i < 150; i++)
        line += " " + std::to_string(i);
    auto sound = load(line + "\n");
    ASSERT_EQ(sound->bias_count, 100);
    EXPECT_EQ(sound->bias[99], 99.0f);
    // An empty list: the single 0.
    sound = load("bias\n");
    ASSERT_EQ(sound->bias_count, 1);
    EXPECT_EQ(sound->bias[0], 0.0f);
}

TEST_F(BraapLines, PipeWithOneNumber)
{
    auto sound = load("pipe 4.0\n");
    // Lengths from 4.0 down to 4.0 - 0.9182072; delays there and back at
    // 1140.63 ft/s, 44100 samples a second.
    const int delays[][2] = {{0, 309}, {1, 304}, {7, 277}, {15, 238}};
    for (const auto& d : delays) {
        EXPECT_EQ(sound->pipe[d[0]].delay, 32768 - d[1]) << "tap " << d[0];
    }
    for (const pipe_tap& tap : sound->pipe)
        EXPECT_FLOAT_EQ(tap.gain, -0.85f / 16);
}

TEST_F(BraapLines, PipeTapRanges)
{
    // One tap: its full length and the whole gain; the others keep the
    // zero gains a description starts with.
    auto sound = load("pipe 5 1 -0.5 3 3\n");
    EXPECT_EQ(sound->pipe[3].delay, 32768 - 386);
    EXPECT_FLOAT_EQ(sound->pipe[3].gain, -0.5f);
    for (int i = 0; i < 16; i++) {
        if (i != 3) {
            EXPECT_EQ(sound->pipe[i].gain, 0.0f) << i;
        }
    }

    // Taps outside 0..15 are held to it; a last tap before the first is the first.
    sound = load("pipe 5 1 -0.8 -7 99\n");
    for (const pipe_tap& tap : sound->pipe)
        EXPECT_FLOAT_EQ(tap.gain, -0.05f);
    sound = load("pipe 5 1 -0.8 12 4\n");
    EXPECT_FLOAT_EQ(sound->pipe[12].gain, -0.8f);
    EXPECT_EQ(sound->pipe[11].gain, 0.0f);
    EXPECT_EQ(sound->pipe[13].gain, 0.0f);

    // Lengths that no ring could delay are held at its ends.
    sound = load("pipe -30 0 1 0 0\npipe 1e30 0 1 1 1\npipe 99999999999 1 1 2 2\n");
    EXPECT_EQ(sound->pipe[0].delay, 32768);
    EXPECT_EQ(sound->pipe[1].delay, 1);
    EXPECT_EQ(sound->pipe[2].delay, 1);
}

TEST_F(BraapLines, LongLinesAndStrayBytes)
{
    // A line longer than the line buffer goes on as a line of its own.
    std::string filler(1100, 'x');
    std::string text = filler + "\nminrpm 2500\n" + std::string("\0\xff\xfe minrpm 3\n", 13) + "scale 2\r\n";
    auto sound = load(text);
    EXPECT_FLOAT_EQ(sound->min_rpm, 2500.0f);
    ASSERT_EQ(sound->scale_count, 1);
    EXPECT_EQ(sound->scale[0], 2.0f);
}

TEST_F(BraapLines, SetPipeTapsDirectly)
{
    auto sound = new_record();
    set_pipe_taps(sound.get(), 2.0f, 0.5f, -1.0f, 0, 15);
    EXPECT_EQ(sound->pipe[0].delay, 32768 - 154);
    // The last tap: 2.0 - min(2.0, 0.5) = 1.5 ft.
    EXPECT_EQ(sound->pipe[15].delay, 32768 - 115);
    EXPECT_FLOAT_EQ(sound->pipe[8].gain, -1.0f / 16);
}

// ---------------------------------------------------------------------------
// SOUNDTABLE files
// ---------------------------------------------------------------------------

class SoundTables : public EngineSoundTest {
protected:
    // A description naming the table; the record it gives.
    std::unique_ptr<engine_sound> load_table(const std::string& table_name)
    {
        static int n;
        std::string base = "tbl" + std::to_string(++n);
        write_data(base + "/bike.braap", "soundtable " + table_name + "\n");
        auto sound = new_record();
        load_engine_sound(sound.get(), "300f", nullptr, (base + "/bike.png").c_str());
        return sound;
    }
};

TEST_F(SoundTables, ReadsKeysCellsRemapsAndSamples)
{
    write_data("st/a.raw", raw_samples({0, 16384, -32768, 32767, 1, -1}) + "\x7f"); // odd last byte: no sample
    write_data("st/b.raw", raw_samples({100, 200, 300, 400, 500}));
    write_data("st/grid.soundtable", "SOUNDTABLE 2 2\n"
                                     "3000 9000\n"
                                     "0 1\n"
                                     "-1 2 st/a.raw\n"
                                     "7 -3 12 -1 5 @st/b.raw\n"
                                     "0 1 -1 1.9 st/a.raw\n"
                                     "-1 3 st/b.raw\n");
    auto sound = load_table("st/grid.soundtable");
    const sound_table* t = sound->table;
    ASSERT_STREQ(t->name, "st/grid.soundtable");
    ASSERT_EQ(t->rows, 2);
    ASSERT_EQ(t->columns, 2);
    EXPECT_TRUE(console_lines().empty());

    const soundtable_cell& c00 = t->cells[0];
    EXPECT_EQ(c00.row_key, 3000.0f);
    EXPECT_EQ(c00.column_key, 0.0f);
    ASSERT_EQ(c00.sample_count, 6);
    EXPECT_EQ(c00.cycles, 2);
    EXPECT_EQ(c00.remap, nullptr);
    EXPECT_EQ(c00.remap_count, 0);
    const float expected[6] = {0.0f, 0.5f, -1.0f, 32767.0f / 32768, 1.0f / 32768, -1.0f / 32768};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(c00.samples[i], expected[i]) << i;

    // Remap entries are reduced modulo the cell's cycles: 7 -> 2, -3 -> 2, 12 -> 2.
    const soundtable_cell& c01 = t->cells[1];
    EXPECT_EQ(c01.row_key, 3000.0f);
    EXPECT_EQ(c01.column_key, 1.0f);
    EXPECT_EQ(c01.cycles, 5);
    ASSERT_EQ(c01.remap_count, 3);
    EXPECT_EQ(c01.remap[0], 2);
    EXPECT_EQ(c01.remap[1], 2);
    EXPECT_EQ(c01.remap[2], 2);
    EXPECT_EQ(c01.samples[4], 500.0f / 32768);

    const soundtable_cell& c10 = t->cells[2];
    EXPECT_EQ(c10.row_key, 9000.0f);
    EXPECT_EQ(c10.cycles, 1); // 1.9 cycles: one whole
    ASSERT_EQ(c10.remap_count, 2);
    EXPECT_EQ(c10.remap[1], 0);
    // A sample file named by two cells is read once.
    EXPECT_EQ(c10.samples, c00.samples);
    EXPECT_EQ(t->cells[3].samples, c01.samples);
    EXPECT_EQ(t->cells[3].cycles, 3);

    // The voices start on the first cell.
    for (const playback_voice& v : sound->voices) {
        EXPECT_EQ(v.samples, c00.samples);
        EXPECT_EQ(v.last, 5u);
    }
}

TEST_F(SoundTables, CycleCountsAreHeldToTheSamples)
{
    write_data("cy/s.raw", raw_samples({1, 2, 3, 4}));
    write_data("cy/t.soundtable", "SOUNDTABLE 1 3 0 0 0.5 1 -1 0 cy/s.raw -1 -4 cy/s.raw -1 1e30 cy/s.raw\n");
    auto sound = load_table("cy/t.soundtable");
    ASSERT_STREQ(sound->table->name, "cy/t.soundtable");
    EXPECT_EQ(sound->table->cells[0].cycles, 1);
    EXPECT_EQ(sound->table->cells[1].cycles, 1);
    EXPECT_EQ(sound->table->cells[2].cycles, 4);
}

TEST_F(SoundTables, TablesAndSamplesAreReadOncePerRun)
{
    write_data("once/s.raw", raw_samples({1000, 2000}));
    write_data("once/t.soundtable", "SOUNDTABLE 1 1 0 0 -1 1 once/s.raw\n");
    auto first = load_table("once/t.soundtable");
    // Changed files are not read again: the run keeps what it loaded.
    write_data("once/s.raw", raw_samples({-5}));
    write_data("once/t.soundtable", "SOUNDTABLE 2 1 0 1 0 -1 1 once/s.raw -1 1 once/s.raw\n");
    auto second = load_table("once/t.soundtable");
    EXPECT_EQ(second->table, first->table);
    EXPECT_EQ(second->table->rows, 1);
    EXPECT_EQ(second->table->cells[0].samples[1], 2000.0f / 32768);

    // A second table naming the same sample file shares its samples.
    write_data("once/u.soundtable", "SOUNDTABLE 1 1 0 0 -1 1 once/s.raw\n");
    auto third = load_table("once/u.soundtable");
    EXPECT_NE(third->table, first->table);
    EXPECT_EQ(third->table->cells[0].samples, first->table->cells[0].samples);

    // The tables end with the run, and the next run reads its files afresh.
    engine_sound_tables_free();
    EXPECT_EQ(sound_table_cache, nullptr);
    auto fresh = load_table("once/t.soundtable");
    EXPECT_EQ(fresh->table->rows, 2);
    EXPECT_EQ(fresh->table->cells[0].samples[0], -5.0f / 32768);
}

struct bad_table {
    const char* what;
    std::string text;
    std::vector<std::string> messages;
};

TEST_F(SoundTables, BadTablesPrintWhyAndKeepThePreviousTable)
{
    write_data("bad/s.raw", raw_samples({1, 2, 3}));
    write_data("bad/empty.raw", "");
    write_data("bad/one-byte.raw", "\x01");
    write_data("escape.raw", raw_samples({1}));
    const std::string t = "Error reading 'bad/t.soundtable'";
    const std::vector<bad_table> cases = {
        {"not a table", "SOUNDTABLES 1 1", {t}},
        {"header short", "SOUNDTABLE 1", {t}},
        {"no rows", "SOUNDTABLE 0 1 0 -1 1 bad/s.raw", {t}},
        {"negative columns", "SOUNDTABLE 1 -2 0 0 -1 1 bad/s.raw", {t}},
        {"too many rows", "SOUNDTABLE 100000 1", {t}},
        {"huge grid", "SOUNDTABLE 65 65", {t}},
        {"row key missing", "SOUNDTABLE 2 1 100 x", {t}},
        {"column key missing", "SOUNDTABLE 1 2 100 0", {t}},
        {"key too large", "SOUNDTABLE 1 1 1e999 0 -1 1 bad/s.raw", {t}},
        {"remap not a number", "SOUNDTABLE 1 2 0 0 1 -1 1 bad/s.raw 3 q", {"(0, 1) Bad remap entry", t}},
        {"remap never ended", "SOUNDTABLE 1 1 0 0 1 2 3", {"(0, 0) Bad remap entry", t}},
        {"cell ends early", "SOUNDTABLE 2 1 0 1 0 -1 1 bad/s.raw -1", {"(1, 0) Error reading ''", t}},
        {"cycles not a number", "SOUNDTABLE 1 1 0 0 -1 many bad/s.raw", {"(0, 0) Error reading ''", t}},
        {"sample file missing", "SOUNDTABLE 1 1 0 0 -1 1 bad/none.raw", {"(0, 0) Error reading 'bad/none.raw'", t}},
        {"sample file empty", "SOUNDTABLE 1 1 0 0 -1 1 bad/empty.raw", {"(0, 0) Error reading 'bad/empty.raw'", t}},
        {"sample file of one byte", "SOUNDTABLE 1 1 0 0 -1 1 bad/one-byte.raw",
            {"(0, 0) Error reading 'bad/one-byte.raw'", t}},
        {"sample file outside the data", "SOUNDTABLE 1 1 0 0 -1 1 bad/../../escape.raw",
            {"Warning: file name 'bad/../../escape.raw' in an engine sound file is not a data file name; not opened",
                "(0, 0) Error reading 'bad/../../escape.raw'", t}},
    };
    for (const bad_table& c : cases) {
        SCOPED_TRACE(c.what);
        write_data("bad/t.soundtable", c.text);
        message_ring_clear();
        auto sound = load_table("bad/t.soundtable");
        EXPECT_STREQ(sound->table->name, "default_four_stroke");
        EXPECT_EQ(console_lines(), c.messages);
        // A failed table is not kept: the next load tries the file again.
        for (sound_table* table = sound_table_cache; table; table = table->next)
            EXPECT_STRNE(table->name, "bad/t.soundtable");
    }
}

TEST_F(SoundTables, MissingAndUnsafeTableNames)
{
    message_ring_clear();
    auto sound = load_table("nothing/here.soundtable");
    EXPECT_STREQ(sound->table->name, "default_four_stroke");
    EXPECT_EQ(console_lines(), std::vector<std::string>{"Error reading 'nothing/here.soundtable'"});

    message_ring_clear();
    sound = load_table("/etc/passwd");
    EXPECT_EQ(console_lines(),
        (std::vector<std::string>{
            "Warning: file name '/etc/passwd' in an engine sound file is not a data file name; not opened",
            "Error reading '/etc/passwd'"}));
}

TEST_F(SoundTables, LongSampleFilesAreCut)
{
    // A sample file longer than a voice can address is read up to that length.
    std::string big(size_t(soundtable_max_samples) * 2 + 64, '\0');
    big[0] = 0x34;
    big[1] = 0x12;
    write_data("long/s.raw", big);
    write_data("long/t.soundtable", "SOUNDTABLE 1 1 0 0 -1 1 long/s.raw");
    auto sound = load_table("long/t.soundtable");
    ASSERT_STREQ(sound->table->name, "long/t.soundtable");
    EXPECT_EQ(sound->table->cells[0].sample_count, soundtable_max_samples);
    EXPECT_EQ(sound->table->cells[0].samples[0], float(0x1234) / 32768);
}

// ---------------------------------------------------------------------------
// The shipped descriptions
// ---------------------------------------------------------------------------

TEST_F(EngineSoundTest, EveryClassLoadsItsShippedDescriptionAndTable)
{
    struct shipped {
        const char* bike_class;
        float firings;
    };
    for (shipped s : {shipped{"450f", 0.5f}, {"250f", 0.5f}, {"250", 1.0f}, {"125", 1.0f}, {"50", 1.0f}}) {
        SCOPED_TRACE(s.bike_class);
        message_ring_clear();
        auto sound = new_record();
        load_engine_sound(sound.get(), s.bike_class, nullptr, nullptr);
        EXPECT_TRUE(console_lines().empty());
        EXPECT_EQ(sound->table->name, std::string("sounds/") + s.bike_class + ".soundtable");
        EXPECT_GE(sound->table->rows, 5);
        EXPECT_EQ(sound->table->columns, 2);
        EXPECT_FLOAT_EQ(sound->firings_per_revolution, s.firings);
        EXPECT_GT(sound->bias_count, 1);
        EXPECT_LT(sound->pipe[0].gain, 0.0f);
        // Rows rise in engine speed; every cell holds four firing periods of
        // its row's speed.
        const sound_table* t = sound->table;
        for (int r = 0; r < t->rows; r++) {
            const soundtable_cell& cell = t->cells[r * 2];
            if (r) {
                EXPECT_GT(cell.row_key, t->cells[(r - 1) * 2].row_key);
            }
            double period = 44100.0 * 60.0 / (cell.row_key * s.firings);
            EXPECT_EQ(cell.cycles, 4);
            EXPECT_NEAR(cell.sample_count, 4 * period, 1.0);
        }
    }
}

} // namespace
