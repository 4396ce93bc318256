// A track folder in the per-user folder for the track content tests, a small
// terrain under it and the pictures a test names.
#pragma once

#include "support/terrain_files.h"
#include "test_terrain.h"

#include "files/files.h"
#include "game/game.h"
#include "picture_writers.h"
#include "render/render.h"
#include "support/gl_context.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace track_test {

// The per-user folder and the program's folder of the whole test process,
// set before the file layer first looks for its data directories.
inline std::string content_user_root()
{
    static std::string root;
    if (root.empty()) {
        root = test_support::temp_dir();
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        setenv("QZ_HOME", test_support::temp_dir().c_str(), 1);
        root += "/Brakmoor";
        std::filesystem::create_directories(root);
    }
    return root;
}

class ContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(render_test::gl_context_open());
        static int counter;
        name = "contenttrack" + std::to_string(++counter);
        folder = content_user_root() + "/" + name;
        std::filesystem::create_directories(folder);
        track_name = name.c_str();
        saved_terrain = the_terrain;
        the_terrain = ground.t;
        track_content_free();
    }
    void TearDown() override
    {
        track_content_free();
        the_terrain = saved_terrain;
        track_name = nullptr;
    }

    // The data-file name of a file in the track folder.
    std::string at(const std::string& file) const { return "@" + name + "/" + file; }
    std::string path(const std::string& file) const { return folder + "/" + file; }
    void write(const std::string& file, const std::string& text) const { test_support::write_file(path(file), text); }
    // A one-triangle model file the model cache reads.
    void write_model(const std::string& file) const
    {
        write(file, "VX1\n8 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n");
    }
    std::string read(const std::string& file) const { return test_support::read_file(path(file)); }

    // A small RGB PNG picture in the track folder; its data-file name.
    std::string write_picture(const std::string& file, int grey = 128) const
    {
        picture::bytes pixels(4 * 4 * 3, static_cast<unsigned char>(grey)), out;
        EXPECT_TRUE(picture::png(&out, 4, 4, 3, pixels));
        test_support::write_file(path(file), std::string(out.begin(), out.end()));
        return at(file);
    }

    // A ground that rises 0.5 foot per foot towards +x.
    void slope()
    {
        for (int j = 0; j < ground->grid_size; j++)
            for (int i = 0; i < ground->grid_size; i++)
                ground.height(i, j) = 0.5f * float(i) * ground->spacing;
    }

    test_terrain ground{7, 2.0f};
    terrain* saved_terrain = nullptr;
    std::string name;
    std::string folder;
};

} // namespace track_test
