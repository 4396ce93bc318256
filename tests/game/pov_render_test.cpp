// The scene export of the shipped track, rendered by the real POV-Ray: the
// game runs with --editor, 'p' writes track.pov, and povray renders it at a
// small size, once with the statues and once without, aimed at a statue;
// one more statue's model is named box.vx, like a word of the scene language.
// Skipped when povray is not installed.

#include "game_frames.h"

#include "editor/editor.h"
#include "files/files.h"
#include "game/game.h"
#include "support/test_support.h"
#include "track/track.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace game_frames;

bool povray_present()
{
    return std::system("command -v povray >/dev/null 2>&1") == 0;
}

// The bytes of a data file as the game reads it ("@objects/a.png").
std::string data_bytes(const std::string& name)
{
    std::string bytes;
    stream* s = stream_open(name.c_str(), "rb");
    if (!s)
        return bytes;
    char buffer[65536];
    for (int n; (n = stream_read(s, buffer, int(sizeof buffer))) > 0;)
        bytes.append(buffer, size_t(n));
    stream_close(s);
    return bytes;
}

struct picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

// A binary P6 picture with maxval 255, as povray writes with +FP (its
// header carries comment lines).
picture read_ppm(const std::string& path)
{
    picture p;
    std::string bytes = test_support::read_file(path);
    size_t at = 0;
    auto token = [&]() {
        for (;;) {
            while (at < bytes.size() && isspace(static_cast<unsigned char>(bytes[at])))
                at++;
            if (at < bytes.size() && bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n')
                    at++;
                continue;
            }
            break;
        }
        size_t start = at;
        while (at < bytes.size() && !isspace(static_cast<unsigned char>(bytes[at])))
            at++;
        return bytes.substr(start, at - start);
    };
    if (token() != "P6")
        return {};
    int width = atoi(token().c_str()), height = atoi(token().c_str()), maxval = atoi(token().c_str());
    at++;
    size_t size = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 3;
    if (maxval != 255 || size == 0 || bytes.size() < at + size)
        return {};
    p.width = width;
    p.height = height;
    p.rgb.assign(bytes.begin() + long(at), bytes.begin() + long(at + size));
    return p;
}

TEST(PovRender, TheExportedShippedTrackRendersGroundAndStatues)
{
    if (!povray_present())
        GTEST_SKIP() << "povray is not installed (Debian package povray): the render is not checked";
    const std::string user = start_editor_on_shipped_track();
    ASSERT_FALSE(user.empty());
    ASSERT_GT(statue_list.count, first_file_statue);
    const statue aim = *grow_array_at<statue>(&statue_list, first_file_statue);

    // One more statue beside it whose model file is named like a word of
    // the scene language: box.vx, a copy of the first statue's model in the
    // per-user folder.
    const std::string model_bytes = data_bytes(aim.model_file);
    ASSERT_FALSE(model_bytes.empty()) << aim.model_file;
    test_support::write_file(user + "/box.vx", model_bytes);
    const int box = add_statue(aim.x + 3, 0, aim.z - 3, aim.yaw, "@box.vx", aim.texture_file, nullptr);
    ASSERT_GE(box, 0);
    ASSERT_NE(grow_array_at<statue>(&statue_list, box)->model, nullptr);

    // A marker statue 8 feet to the +x side of a spot whose both sides (8
    // feet to -x and to +x) hold no other statue: seen as the editor shows
    // the ground from above (+x to the right, -z up), it lies right of the
    // spot.
    float spot_x = 0, spot_z = 0;
    bool free_spot = false;
    auto clear_of_statues = [](float x, float z) {
        for (int i = 0; i < statue_list.count; i++) {
            const statue* other = grow_array_at<statue>(&statue_list, i);
            if (std::hypot(other->x - x, other->z - z) < 6)
                return false;
        }
        return true;
    };
    for (int ring = 1; ring <= 8 && !free_spot; ring++)
        for (int k = 0; k < 8 && !free_spot; k++) {
            float a = float(k) * 0.785398f, r = 20.0f * float(ring);
            spot_x = aim.x + r * std::cos(a);
            spot_z = aim.z + r * std::sin(a);
            free_spot = clear_of_statues(spot_x - 8, spot_z) && clear_of_statues(spot_x + 8, spot_z);
        }
    ASSERT_TRUE(free_spot);
    const float spot_y = terrain_height_at(the_terrain, spot_x, spot_z);
    ASSERT_GE(add_statue(spot_x + 8, 0, spot_z, aim.yaw, aim.model_file, aim.texture_file, nullptr), 0);

    editor_export_pov();
    ASSERT_STREQ(editor_state.status, "Pov!");

    const std::string folder = user + "/rabbithill";
    const std::string scene = test_support::read_file(folder + "/track.pov");
    ASSERT_NE(scene.find("#declare statues = union {"), std::string::npos);
    EXPECT_NE(scene.find("#declare _box = mesh2 {"), std::string::npos);

    // The pictures the statues name are written beside the scene, with the
    // bytes the game reads; the macros the billboards call come from the
    // including scene, each a small green cone.
    std::set<std::string> pictures, macros;
    std::istringstream lines(scene);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find("image_map { ");
        if (at != std::string::npos) {
            size_t open = line.find('"', at), close = line.find('"', open + 1);
            pictures.insert(line.substr(open + 1, close - open - 1));
        }
        if (line.size() > 3 && line[0] == '\t' && line.compare(line.size() - 2, 2, "()") == 0)
            macros.insert(line.substr(1, line.size() - 3));
    }
    ASSERT_FALSE(pictures.empty());
    for (const std::string& name : pictures) {
        std::string bytes = data_bytes("@" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_TRUE(test_support::read_file(folder + "/" + name) == bytes) << name << " beside the scene";
    }
    quit_requested = 1;
    EXPECT_EQ(game_shutdown(), 0);
    stop_recording();

    char view[512];
    snprintf(view, sizeof view,
        "camera { location <%f,%f,%f> look_at <%f,%f,%f> angle 40 }\n"
        "light_source { <%f,%f,%f> rgb 1 }\n"
        "background { rgb <0.2,0.3,0.9> }\n",
        double(aim.x + 6), double(aim.y + 4), double(aim.z + 6), double(aim.x), double(aim.y + 0.5),
        double(aim.z), double(aim.x + 200), double(aim.y + 1000), double(aim.z - 100));
    std::string macro_text;
    for (const std::string& m : macros)
        macro_text += "#macro " + m + "() cone { 0, 1, <0,4,0>, 0 pigment { rgb <0,0.5,0> } } #end\n";
    for (int with_statues = 0; with_statues < 2; with_statues++) {
        std::string wrapper = "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n" + macro_text +
                              "#include \"track.pov\"\n" + view +
                              "object { ground pigment { rgb <0.6,0.45,0.3> } }\nobject { billboards }\n" +
                              (with_statues ? "object { statues }\n" : "");
        test_support::write_file(folder + "/scene" + std::to_string(with_statues) + ".pov", wrapper);
    }

    double seconds[2];
    for (int k = 0; k < 2; k++) {
        std::string command = "cd '" + folder + "' && povray -D -V +W160 +H120 +FP +Iscene" + std::to_string(k) +
                              ".pov +Oscene" + std::to_string(k) + ".ppm >povray" + std::to_string(k) +
                              ".log 2>&1";
        auto start = std::chrono::steady_clock::now();
        int status = std::system(command.c_str());
        seconds[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(status, 0) << test_support::read_file(folder + "/povray" + std::to_string(k) + ".log");
    }
    printf("povray 160x120: %.2f s without statues, %.2f s with\n", seconds[0], seconds[1]);

    // POV_RENDER_DUMP=<folder> keeps both pictures for a look.
    if (const char* keep = getenv("POV_RENDER_DUMP"))
        for (const char* name : {"scene0.ppm", "scene1.ppm"})
            test_support::write_file(std::string(keep) + "/" + name, test_support::read_file(folder + "/" + name));
    picture bare = read_ppm(folder + "/scene0.ppm"), full = read_ppm(folder + "/scene1.ppm");
    ASSERT_EQ(bare.width, 160) << test_support::read_file(folder + "/povray0.log").substr(0, 3000)
                               << test_support::read_file(folder + "/scene0.ppm").substr(0, 20);
    ASSERT_EQ(full.width, 160);
    ASSERT_EQ(full.height, 120);
    // The lower half looks at the ground, not the background.
    int ground = 0, differs = 0;
    for (int y = 60; y < 120; y++)
        for (int x = 0; x < 160; x++) {
            const uint8_t* p = bare.at(x, y);
            ground += !(p[2] > p[0] + 40 && p[2] > p[1] + 40);
        }
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 160; x++) {
            const uint8_t *a = bare.at(x, y), *b = full.at(x, y);
            differs += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30;
        }
    EXPECT_GT(ground, 160 * 60 * 8 / 10);
    // The statue the camera looks at covers a good part of the picture.
    EXPECT_GT(differs, 160 * 120 / 50);

    // From straight above the spot, up the picture being -z as in the
    // editor's view: with the README's camera line (a right-handed camera)
    // the marker shows right of the centre, as the editor draws it; with an
    // ordinary camera the scene is mirrored and it shows on the left.
    auto top_view = [&](const std::string& name, bool right_handed, bool with_statues) {
        char camera[512];
        snprintf(camera, sizeof camera,
            "camera { location <%f,%f,%f> sky <0,0,-1> %s angle 40 look_at <%f,%f,%f> }\n"
            "light_source { <%f,%f,%f> rgb 1 }\nbackground { rgb <0.2,0.3,0.9> }\n",
            double(spot_x), double(spot_y + 40), double(spot_z),
            right_handed ? "right -x*image_width/image_height" : "", double(spot_x), double(spot_y),
            double(spot_z), double(spot_x + 200), double(spot_y + 1000), double(spot_z - 100));
        std::string wrapper = "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n" + macro_text +
                              "#include \"track.pov\"\n" + camera +
                              "object { ground pigment { rgb <0.6,0.45,0.3> } }\n" +
                              (with_statues ? "object { statues }\n" : "");
        test_support::write_file(folder + "/" + name + ".pov", wrapper);
        std::string command = "cd '" + folder + "' && povray -D -V +W160 +H120 +FP +I" + name + ".pov +O" + name +
                              ".ppm >" + name + ".log 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << test_support::read_file(folder + "/" + name + ".log");
        return read_ppm(folder + "/" + name + ".ppm");
    };
    // Pixels of the 7 x 7 square at (cx, 60) where the two pictures differ.
    auto marked = [](const picture& a, const picture& b, int cx) {
        int n = 0;
        for (int y = 57; y <= 63; y++)
            for (int x = cx - 3; x <= cx + 3; x++) {
                const uint8_t *p = a.at(x, y), *q = b.at(x, y);
                n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30;
            }
        return n;
    };
    // 8 feet at 40 feet up with a 40 degree view: 44 of the 80 pixels from
    // the centre to the edge.
    const int right = 80 + 44, left = 80 - 44;
    for (int right_handed = 0; right_handed < 2; right_handed++) {
        SCOPED_TRACE(right_handed ? "with the README's camera line" : "an ordinary camera");
        std::string tag = std::to_string(right_handed);
        picture ground_only = top_view("top_bare" + tag, right_handed, false);
        picture with_marker = top_view("top_full" + tag, right_handed, true);
        ASSERT_EQ(ground_only.width, 160);
        ASSERT_EQ(with_marker.width, 160);
        int on_right = marked(ground_only, with_marker, right), on_left = marked(ground_only, with_marker, left);
        if (right_handed) {
            EXPECT_GT(on_right, 20);
            EXPECT_EQ(on_left, 0);
        } else {
            EXPECT_GT(on_left, 20);
            EXPECT_EQ(on_right, 0);
        }
    }
}

} // namespace
