// The lighting file (light, clip planes, sky, fog, flares) and the cameras
// file.

#include "content_fixture.h"

#include <GL/gl.h>

#include <cmath>
#include <string>

namespace {

using track_test::console_has;
using track_test::ContentTest;

// Fixture for the lighting file. SetUp puts the default sky pictures in place for each test, and
// read_text stores its text as a file, loads it, and leaves the results in globals such as
// lighting, sky_textures and flare_list for the test to check.
class Lighting : public ContentTest {
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        // The default sky pictures, found through the per-user folder.
        for (const char* side : {"n", "e", "s", "w", "u", "env"})
            test_support::write_file(track_test::content_user_root() + "/sky-" + side + ".ppm",
                track_test::ppm(4, 4, 100));
    }
    void read_text(const std::string& text)
    {
        // The same file is overwritten on each call, so a test that calls this several times also
        // checks that values from the earlier text do not linger.
        write("lighting", text);
        read_lighting(at("lighting").c_str());
    }
};

TEST_F(Lighting, WithoutSkyKeysTheDefaultSkyIsLoaded)
{
    read_text("ambient [ 0.3 0.3 0.3 ]\n");
    for (int k = 0; k < sky_sides; k++)
        ASSERT_NE(sky_textures[k], 0u) << k;
    // Index 0 is north, 1 east and 4 up, the order of the sides in SetUp. The environment picture
    // has a variable of its own.
    EXPECT_STREQ(texture_name(sky_textures[0]), "@sky-n.ppm");
    EXPECT_STREQ(texture_name(sky_textures[4]), "@sky-u.ppm");
    EXPECT_STREQ(texture_name(sky_env_texture), "@sky-env.ppm");
    EXPECT_FLOAT_EQ(lighting.ambient[1], 0.3f);

    // The track's own pictures; an unsafe name falls back to the default.
    std::string north = write_picture("north.png");
    // The spaces around the last name must be trimmed, or it would not match the picture's name
    // below.
    read_text("sky_n " + north + "\nsky_e /etc/passwd\nsky_env   " + north + "   \n");
    EXPECT_STREQ(texture_name(sky_textures[0]), north.c_str());
    EXPECT_STREQ(texture_name(sky_textures[1]), "@sky-e.ppm");
    EXPECT_STREQ(texture_name(sky_env_texture), north.c_str());
}

TEST_F(Lighting, ValuesAreClampedAndTheSunNormalised)
{
    // Both planes are checked for every row, so a row that sets one of them also pins down the
    // default of the other, or how it was clamped.
    struct plane_case {
        const char* text;
        float near_plane, far_plane;
    };
    // A near plane of 2 is cut to 0.875 and one of 0 is raised to 1/1024. The far plane is capped
    // at 1048576 and held to at least the near plane: 0.1 alone becomes the default near plane
    // 0.25, and -4 after a near plane of 0 becomes 1/1024.
    const plane_case cases[] = {
        {"near_plane 2\n", 0.875f, 5000.0f},
        {"far_plane 0.1\n", 0.25f, 0.25f}, // never nearer than the near plane
        {"far_plane 0.5\n", 0.25f, 0.5f},
        {"far_plane 2000000\n", 0.25f, 1048576.0f},
        {"near_plane 0\nfar_plane -4\n", 1.0f / 1024.0f, 1.0f / 1024.0f},
        {"near_plane 0.5\nfar_plane 100\n", 0.5f, 100.0f},
    };
    for (const plane_case& c : cases) {
        read_text(c.text);
        EXPECT_FLOAT_EQ(lighting.near_plane, c.near_plane) << c.text;
        EXPECT_FLOAT_EQ(lighting.far_plane, c.far_plane) << c.text;
    }
    read_text("sun_vector [ 0 2 0 ]\n");
    EXPECT_FLOAT_EQ(lighting.sun_vector[0], 0.0f);
    EXPECT_FLOAT_EQ(lighting.sun_vector[1], 1.0f);
    // The vector has length 5, so it becomes 0.6, 0, 0.8. The colour gives its first component
    // only.
    read_text("sun_vector [ 3 0 4 ]\nsun_color [ 0.5 ]\n");
    EXPECT_FLOAT_EQ(lighting.sun_vector[0], 0.6f);
    EXPECT_FLOAT_EQ(lighting.sun_vector[2], 0.8f);
    // Values that do not read keep the default.
    EXPECT_FLOAT_EQ(lighting.sun_color[0], 0.5f);
    EXPECT_FLOAT_EQ(lighting.sun_color[1], 1.0f);
    // A zero sun has no direction: overhead rather than NaN.
    read_text("sun_vector [ 0 0 0 ]\n");
    EXPECT_FLOAT_EQ(lighting.sun_vector[1], 1.0f);
}

TEST_F(Lighting, DynamicLightingNeedsAPositiveValue)
{
    // The result is a plain 0 or 1, so 2 reads as 1. A word that is not a number leaves lighting
    // off.
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"-3", 0}, {"2", 1}, {"1", 1}, {"x", 0}};
    for (const auto& [value, on] : cases) {
        read_text(std::string("dynamic_lighting ") + value + "\n");
        EXPECT_EQ(lighting.dynamic_lighting, on) << value;
    }
}

TEST_F(Lighting, FlaresCollectTheirElements)
{
    std::string glow = write_picture("glow.png");
    std::string text;
    // Nine elements are offered but a flare holds eight. Each has its own number as first offset,
    // so finding 7 in the last slot shows that the first eight were kept and the ninth dropped.
    for (int k = 0; k < 9; k++)
        text += "flare_element [ " + std::to_string(k) + " 0.5 ] [ 1 0.5 0.25 ] 2 " + glow + "\n";
    text += "flare_element [ 1 ] [ 1 1 1 ] 1 " + glow + "\n"; // short: nothing
    // A flare_point or flare_vector line closes the flare: it takes the elements gathered so far,
    // and later elements start a new one.
    text += "flare_point [ 10 20 30 ]\n";
    text += "flare_element [ 0 0 ] [ 1 1 1 ] 3 " + glow + "\nflare_vector [ 0 1 0 ]\n";
    text += "flare_element [ 0 0 ] [ 1 1 1 ] 3 " + glow + "\n"; // never completed
    read_text(text);
    // The last element has no point or vector after it, so it makes no third flare.
    ASSERT_EQ(flare_list.count, 2);
    const flare& a = *grow_array_at<flare>(&flare_list, 0);
    EXPECT_EQ(a.element_count, 8);
    EXPECT_EQ(a.is_direction, 0);
    EXPECT_FLOAT_EQ(a.position[2], 30.0f);
    EXPECT_FLOAT_EQ(a.element_offsets[7][0], 7.0f);
    EXPECT_FLOAT_EQ(a.element_colors[3][2], 0.25f);
    EXPECT_FLOAT_EQ(a.element_sizes[0], 2.0f);
    EXPECT_NE(a.element_textures[0], 0u);
    EXPECT_EQ(a.intensity, 0.0f);
    const flare& b = *grow_array_at<flare>(&flare_list, 1);
    EXPECT_EQ(b.element_count, 1);
    EXPECT_EQ(b.is_direction, 1);
    // The flare before had size 2 in this slot, so 1 also shows that nothing carried over from it.
    EXPECT_FLOAT_EQ(b.element_sizes[1], 1.0f); // defaults past the elements
    EXPECT_FLOAT_EQ(b.element_colors[1][0], 1.0f);

    read_text("ambient [ 1 1 1 ]\n");
    EXPECT_EQ(flare_list.count, 0);
}

TEST_F(Lighting, FogUnknownWordsAndAMissingFile)
{
    // Emptied first so that the search below can only find messages from this read.
    message_ring_clear();
    // Blank space before a keyword is skipped, and an unknown word is reported without ending the
    // read. The second fog line lacks a density and changes nothing, so green stays 0.6 rather
    // than 1.
    read_text("  \t\n\tfog [ 0.5 0.6 0.7 ] 0.01\nbogus [ 1 2 3 ]\nfog [ 1 1 1 ]\n");
    EXPECT_TRUE(console_has("Error reading lighting: Unknown identifier 'bogus'"));
    EXPECT_FLOAT_EQ(fog_color[1], 0.6f);
    EXPECT_FLOAT_EQ(fog_density, 0.01f);
    GLint mode = 0;
    // GL_FOG_COLOR returns four floats, so the array needs room for alpha too.
    GLfloat density = 0, colour[4] = {};
    glGetIntegerv(GL_FOG_MODE, &mode);
    glGetFloatv(GL_FOG_DENSITY, &density);
    glGetFloatv(GL_FOG_COLOR, colour);
    EXPECT_EQ(mode, GL_EXP);
    EXPECT_FLOAT_EQ(density, 0.01f);
    EXPECT_NEAR(colour[2], 0.7f, 1e-6f);

    // No file: defaults, no sky, no fog; the fog colour stays.
    read_text("near_plane 0.5\n");
    // The read before set the near plane to 0.5, so 0.25 shows a real reset. Unlike a file without
    // sky keys, a missing file does not bring in the default sky.
    read_lighting(at("no-lighting").c_str());
    EXPECT_FLOAT_EQ(lighting.near_plane, 0.25f);
    EXPECT_EQ(sky_textures[0], 0u);
    EXPECT_EQ(sky_env_texture, 0u);
    EXPECT_EQ(fog_density, 0.0f);
    EXPECT_FLOAT_EQ(fog_color[1], 0.6f);
}

// ---------------------------------------------------------------------------

using Cameras = ContentTest;

// Looks the camera up afresh on each call, since read_cameras refills the list.
const track_camera& cam(int i)
{
    return *grow_array_at<track_camera>(&camera_list, i);
}

TEST_F(Cameras, GateLinesPointAtTheNextCamera)
{
    // Settings wait for the next complete addcamera line and then start over: camera 0 gets fov 60
    // from -60, and camera 1 is back at 90. The addcamera line with two numbers adds nothing, so
    // the size 12 set before it goes to camera 2.
    write("cameras", "gate 3 7\nfov -60\naddcamera 10 5 20\naddcamera 0 5 0\ngate 3 300 4\ngateway 9\n"
                     "autofovsize -12\naddcamera 1 2\naddcamera 1 1 1\n");
    read_cameras(at("cameras").c_str());
    ASSERT_EQ(camera_list.count, 3);
    EXPECT_FLOAT_EQ(cam(0).fov, 60.0f);
    EXPECT_FLOAT_EQ(cam(1).fov, 90.0f);
    EXPECT_FLOAT_EQ(cam(0).x, 10.0f);
    EXPECT_FLOAT_EQ(cam(0).y, 5.0f);
    EXPECT_FLOAT_EQ(cam(0).z, 20.0f);
    EXPECT_EQ(cam(0).yaw + cam(0).pitch + cam(0).yaw_rate + cam(0).pitch_rate, 0.0f);
    EXPECT_FLOAT_EQ(cam(2).autofovsize, 12.0f);
    EXPECT_FLOAT_EQ(cam(1).autofovsize, 0.0f);
    EXPECT_EQ(gate_cameras[7], 0);
    EXPECT_EQ(gate_cameras[3], 2); // remapped by the later line, which stopped at 300
    EXPECT_EQ(gate_cameras[4], -1);
    // The word gateway must not be taken for gate with something after it.
    EXPECT_EQ(gate_cameras[9], -1);
    EXPECT_EQ(gate_cameras[0], -1);
}

TEST_F(Cameras, HeightAboveTheGroundAndAMissingFile)
{
    slope();
    write("cameras", "addcamera 40 6 30\n");
    read_cameras(at("cameras").c_str());
    ASSERT_EQ(camera_list.count, 1);
    // The y in the file counts from the ground: 6 above a slope that is 20 high at this spot gives
    // 26.
    EXPECT_FLOAT_EQ(cam(0).y, 26.0f);
    write("cameras", "gate 1\n");
    read_cameras(at("cameras").c_str());
    EXPECT_EQ(camera_list.count, 0);
    // A gate line stores the index the next camera would get. With no camera after it, gate 1
    // points at index 0 of an empty list, so an index here does not prove that the camera exists.
    EXPECT_EQ(gate_cameras[1], 0);
    read_cameras(at("no-cameras").c_str());
    EXPECT_EQ(camera_list.count, 0);
    EXPECT_EQ(gate_cameras[1], -1);
}

} // namespace
