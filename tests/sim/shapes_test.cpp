#include "sim/sim.h"

#include "files/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Shapes : ::testing::Test {
    std::string dir = test_support::temp_dir();
    std::string file(const std::string& name, const std::string& text)
    {
        std::string path = dir + "/" + name;
        test_support::write_file(path, text);
        return path;
    }
};

TEST_F(Shapes, OneSphereFileGivesItsValuesAndBoundingRadius)
{
    std::string path = file("one.shp", "1 0 1 0 0.5 1 2500 250\n");
    const collision_shape* s = collision_shape_load(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(collision_shape_name(s), path.c_str());
    EXPECT_EQ(s->sphere_count, 1);
    EXPECT_EQ(s->source, nullptr);
    const collision_sphere& sp = s->spheres[0];
    EXPECT_EQ(sp.centre[0], 0.0f);
    EXPECT_EQ(sp.centre[1], 1.0f);
    EXPECT_EQ(sp.centre[2], 0.0f);
    EXPECT_EQ(sp.radius, 0.5f);
    EXPECT_EQ(sp.friction, 1.0f);
    EXPECT_EQ(sp.stiffness, 2500.0f);
    EXPECT_EQ(sp.damping, 250.0f);
    EXPECT_EQ(collision_shape_radius(s), 1.5f);

    float c[3] = {9, 9, 9}, r = 9;
    EXPECT_EQ(collision_shape_sphere(s, 0, c, &r), 1);
    EXPECT_EQ(c[1], 1.0f);
    EXPECT_EQ(r, 0.5f);
    // One past the last sphere: nothing written.
    c[0] = c[1] = c[2] = r = 9;
    EXPECT_EQ(collision_shape_sphere(s, 1, c, &r), 0);
    EXPECT_EQ(collision_shape_sphere(s, -1, c, &r), 0);
    EXPECT_EQ(c[0], 9.0f);
    EXPECT_EQ(r, 9.0f);
}

TEST_F(Shapes, LayoutOfTheNumbersDoesNotMatter)
{
    const char* layouts[] = {
        "2 1 2 3 0.25 0.8 1000 100 -4 0 0 1 0.5 2000 50",
        "2\n1\n2\n3\n0.25 0.8 1000 100\n-4 0 0\n1 0.5\t2000 50\n",
        "  2\t\t1 2\n\n3 0.25\r\n0.8 1000\n100 -4 0 0 1 0.5 2000 50 trailing words are not read",
    };
    const collision_shape* first = nullptr;
    int k = 0;
    for (const char* text : layouts) {
        std::string path = file("layout" + std::to_string(k++) + ".shp", text);
        const collision_shape* s = collision_shape_load(path.c_str());
        ASSERT_NE(s, nullptr) << text;
        ASSERT_EQ(s->sphere_count, 2);
        if (!first) {
            first = s;
            continue;
        }
        EXPECT_EQ(memcmp(s->spheres, first->spheres, 2 * sizeof(collision_sphere)), 0) << text;
        EXPECT_EQ(s->bounding_radius, first->bounding_radius);
    }
    // The larger reach of the two spheres: |(-4,0,0)| + 1 = 5.
    EXPECT_FLOAT_EQ(first->bounding_radius, 5.0f);
    // The box holds both spheres whole: (1,2,3) r 0.25 and (-4,0,0) r 1.
    ASSERT_EQ(first->box_known, 1);
    const float low[3] = {-5.0f, -1.0f, -1.0f}, high[3] = {1.25f, 2.25f, 3.25f};
    for (int axis = 0; axis < 3; axis++) {
        EXPECT_EQ(first->box_low[axis], low[axis]) << axis;
        EXPECT_EQ(first->box_high[axis], high[axis]) << axis;
    }
}

TEST_F(Shapes, MalformedFilesAreRefusedAndNotCached)
{
    const char* bad[] = {
        "",                                // no count
        "sphere 1 0 0 0 1 1 1 1",          // does not start with a number
        "1 0 1",                           // ends after two of the sphere's numbers
        "1 0 1 0 0.5 1 2500",              // one number short
        "2 0 1 0 0.5 1 2500 250 0 0 0 1",  // second sphere cut short
        "-1 0 0 0 1 1 1 1",                // negative count
        "2000000000 0 0 0 1 1 1 1",        // a count no file backs up
        "1 0 x 0 0.5 1 2500 250",          // a word where a number belongs
        // Numbers no object could have: they reach the contact joints.
        "1 0 1 0 1e30 1 2500 250",         // a radius past any track
        "1 1e9 1 0 0.5 1 2500 250",        // a sphere far from its object
        "1 0 1 0 0.5 1 -2500 250",         // negative stiffness
        "1 0 1 0 0.5 -1 2500 250",         // negative grip
        "1 0 1 0 0.5 1 2500 1e39",         // damping that reads as infinite
        "1 0 1 0 -0.5 1 2500 250",         // negative radius
    };
    int k = 0;
    for (const char* text : bad) {
        std::string path = file("bad" + std::to_string(k++) + ".shp", text);
        EXPECT_EQ(collision_shape_load(path.c_str()), nullptr) << "'" << text << "'";
        EXPECT_EQ(collision_shape_instance(path.c_str()), nullptr) << "'" << text << "'";
    }
    EXPECT_EQ(collision_shape_load((dir + "/missing.shp").c_str()), nullptr);
    EXPECT_EQ(collision_shape_load(nullptr), nullptr);

    // A refused name was not cached: once the file is whole it loads.
    std::string path = file("mended.shp", "1 0 1");
    EXPECT_EQ(collision_shape_load(path.c_str()), nullptr);
    file("mended.shp", "1 0 1 0 0.5 1 2500 250");
    const collision_shape* s = collision_shape_load(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sphere_count, 1);
}

TEST_F(Shapes, EmptyShapeIsValid)
{
    std::string path = file("empty.shp", "0");
    const collision_shape* s = collision_shape_load(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sphere_count, 0);
    EXPECT_EQ(collision_shape_radius(s), 0.0f);
    float c[3], r;
    EXPECT_EQ(collision_shape_sphere(s, 0, c, &r), 0);
    // Nothing to hold: no box, so no test is ever cut short by one.
    EXPECT_EQ(s->box_known, 0);
}

TEST_F(Shapes, CacheIsByExactName)
{
    std::string lower = file("rock.shp", "1 0 0 0 1 1 1 1");
    std::string upper = file("ROCK.shp", "1 0 0 0 1 1 1 1");
    const collision_shape* a = collision_shape_load(lower.c_str());
    ASSERT_NE(a, nullptr);
    // Once cached, the file is not read again.
    file("rock.shp", "garbage");
    EXPECT_EQ(collision_shape_load(lower.c_str()), a);
    const collision_shape* b = collision_shape_load(upper.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_STREQ(b->name, upper.c_str());
}

TEST_F(Shapes, InstancesArePrivateCopies)
{
    std::string path = file("two.shp", "2 1 2 3 0.25 0.8 1000 100 -4 0 0 1 0.5 2000 50");
    const collision_shape* cached = collision_shape_load(path.c_str());
    ASSERT_NE(cached, nullptr);
    shape_instance* a = collision_shape_instance(path.c_str());
    shape_instance* b = collision_shape_instance(path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->source, cached);
    EXPECT_STREQ(a->name, cached->name);
    EXPECT_NE(a->name, cached->name);
    EXPECT_NE(a->spheres, cached->spheres);
    // Name and spheres live in the instance's own block.
    const char* begin = reinterpret_cast<const char*>(a);
    EXPECT_EQ(reinterpret_cast<const char*>(a->spheres), begin + sizeof(collision_shape));
    EXPECT_EQ(a->name, reinterpret_cast<const char*>(a->spheres + 2));
    EXPECT_EQ(a->bounding_radius, cached->bounding_radius);
    EXPECT_EQ(memcmp(a->spheres, cached->spheres, 2 * sizeof(collision_sphere)), 0);

    // The contact tests overwrite an instance's centres; nothing else moves.
    a->spheres[1].centre[0] = 1234.0f;
    EXPECT_EQ(cached->spheres[1].centre[0], -4.0f);
    EXPECT_EQ(b->spheres[1].centre[0], -4.0f);
    float c[3], r;
    ASSERT_EQ(collision_shape_sphere(a, 1, c, &r), 1);
    EXPECT_EQ(c[0], 1234.0f);
    free(a);
    free(b);
    EXPECT_EQ(collision_shape_load(path.c_str()), cached);
}

TEST_F(Shapes, ReaderOverAnOpenStreamLeavesItOpen)
{
    std::string path = file("stream.shp", "1 0 0 2 0.5 1 1 1 7");
    stream* s = stream_open(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    collision_shape* shape = collision_shape_read(s, "named");
    ASSERT_NE(shape, nullptr);
    EXPECT_STREQ(shape->name, "named");
    EXPECT_EQ(shape->bounding_radius, 2.5f);
    int rest = 0;
    EXPECT_EQ(stream_scanf(s, "%d", &rest), 1);
    EXPECT_EQ(rest, 7);
    free(shape);
    stream_close(s);
}

} // namespace
