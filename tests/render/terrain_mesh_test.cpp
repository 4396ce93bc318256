// The terrain mesh: refinement, fans, midpoints, drawing order and cracks.

#include "support/gl_context.h"
#include "terrain_fixture.h"

#include "game/game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

using render_test::test_terrain;

namespace {

struct recorded_fan {
    int d, x, z, level;
    std::vector<std::pair<int, int>> samples; // centre first
};

std::vector<recorded_fan> fans;

void record_fan(int d, int x, int z, int level, const int samples[][2], int count)
{
    recorded_fan f{d, x, z, level, {}};
    for (int k = 0; k < count; k++)
        f.samples.push_back({samples[k][0], samples[k][1]});
    fans.push_back(f);
}

struct mesh_test : ::testing::Test {
    void SetUp() override
    {
        if (!render_test::gl_context_open())
            GTEST_SKIP() << "no GL context";
        fans.clear();
        terrain_fan_observer = record_fan;
    }
    void TearDown() override { terrain_fan_observer = nullptr; }
};

void look(test_terrain& t, float ex, float ey, float ez, float dx, float dy, float dz)
{
    t->camera_position[0] = ex;
    t->camera_position[1] = ey;
    t->camera_position[2] = ez;
    float l = sqrtf(dx * dx + dy * dy + dz * dz);
    t->camera_direction[0] = dx / l;
    t->camera_direction[1] = dy / l;
    t->camera_direction[2] = dz / l;
}

// Checks that the fans tile the whole field with no overlap and no vertex
// lying on another triangle's edge: the areas add up to the field and every
// edge inside the field belongs to exactly two triangles.
void expect_conforming_cover(test_terrain& t)
{
    long long area2 = 0; // twice the area, in sample units
    std::map<std::pair<std::pair<int, int>, std::pair<int, int>>, int> edges;
    auto add_edge = [&](std::pair<int, int> a, std::pair<int, int> b) {
        if (b < a)
            std::swap(a, b);
        edges[{a, b}]++;
    };
    for (const recorded_fan& f : fans) {
        auto c = f.samples[0];
        for (size_t k = 1; k + 1 < f.samples.size(); k++) {
            auto a = f.samples[k], b = f.samples[k + 1];
            long long cross = (long long)(a.first - c.first) * (b.second - c.second) -
                (long long)(a.second - c.second) * (b.first - c.first);
            area2 += cross < 0 ? -cross : cross;
            add_edge(c, a);
            add_edge(a, b);
            add_edge(b, c);
        }
    }
    long long side = t->grid_size - 1;
    EXPECT_EQ(area2, 2 * side * side);
    int bad = 0;
    for (const auto& [edge, count] : edges) {
        auto [a, b] = edge;
        bool on_border = (a.first == b.first && (a.first == 0 || a.first == side)) ||
            (a.second == b.second && (a.second == 0 || a.second == side));
        if (count != (on_border ? 1 : 2))
            bad++;
    }
    EXPECT_EQ(bad, 0) << "edges not shared by exactly two triangles";
}

} // namespace

// Over random height fields and cameras the refined quadtree never puts a
// finer fan beside a coarser one: the crack walk stays quiet and the fans
// form one conforming mesh over the field.
TEST_F(mesh_test, NoCracksOverRandomFieldsAndCameras)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 12; round++) {
        test_terrain t(7, 2.0f, round % 2 ? 0.0025f : 0.02f);
        t.random_heights(uint32_t(round), round % 3 == 0 ? 20.0f : 2.0f);
        ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
        std::uniform_real_distribution<float> where(-100.0f, 612.0f);
        look(t, where(rng), 500.0f, where(rng), 0.0f, -1.0f, 0.0f);
        fans.clear();
        terrain_draw(t.t);
        terrain_check_cracks(t.t, 0, 0, 0);
        ASSERT_EQ(terrain_crack_found, 0) << "round " << round;
        expect_conforming_cover(t);
    }
}

// The walk does find a crack: one node refined beside an unrefined one of
// the coarser depth.
TEST_F(mesh_test, CrackWalkReportsAFinerNodeBesideACoarserOne)
{
    test_terrain t(7);
    memset(t->lod_split, 0, (lod_node_count(7) + 7) / 8);
    lod_refine(t.t, 0, 0, 0);
    for (int k = 0; k < 4; k++)
        lod_refine(t.t, 1, k & 1, k >> 1);
    lod_refine(t.t, 2, 0, 0);
    lod_refine(t.t, 3, 1, 0); // a child of (2, 0, 0) beside the unrefined (2, 1, 0)
    terrain_check_cracks(t.t, 0, 0, 0);
    EXPECT_EQ(terrain_crack_found, 1);
}

TEST_F(mesh_test, NodeWithoutRefinedChildrenIsOneFullFan)
{
    test_terrain t(7);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    memset(t->lod_split, 0, (lod_node_count(7) + 7) / 8);
    look(t, 256.0f, 100.0f, 256.0f, 0.0f, -1.0f, 0.0f);
    t->camera_cell_x = t->camera_cell_z = 128;
    // Node (3, 2, 5) with its four neighbours refined: every midpoint is kept.
    lod_refine(t.t, 3, 2, 5);
    for (auto [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        lod_refine(t.t, 3, 2 + dx, 5 + dz);
    terrain_draw_node(t.t, 3, 2, 5);
    ASSERT_EQ(fans.size(), 1u);
    EXPECT_EQ(fans[0].d, 3);
    int h = 1 << 4, cx = 5 * h, cz = 11 * h;
    std::vector<std::pair<int, int>> want = {{cx, cz}, {cx - h, cz - h}, {cx - h, cz}, {cx - h, cz + h}, {cx, cz + h},
        {cx + h, cz + h}, {cx + h, cz}, {cx + h, cz - h}, {cx, cz - h}, {cx - h, cz - h}};
    EXPECT_EQ(fans[0].samples, want);
    EXPECT_EQ(terrain_ground_polygons(t.t), 9);
}

// Midpoints: skipped next to an unrefined neighbour, kept next to a refined
// one and at the terrain's edge.
TEST_F(mesh_test, MidpointsFollowTheNeighbours)
{
    test_terrain t(7);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    look(t, 256.0f, 100.0f, 256.0f, 0.0f, -1.0f, 0.0f);
    t->camera_cell_x = t->camera_cell_z = 128;
    struct {
        int x, z;            // node at depth 3
        int refined_dx, refined_dz; // one refined neighbour (0, 0 = none)
        std::vector<std::pair<int, int>> midpoints; // directions kept
    } cases[] = {
        {2, 5, 0, 0, {}},
        {2, 5, 1, 0, {{1, 0}}},
        {2, 5, 0, -1, {{0, -1}}},
        {0, 5, 0, 0, {{-1, 0}}},          // left edge of the terrain
        {7, 7, 0, 0, {{1, 0}, {0, 1}}},    // the far corner
    };
    for (const auto& c : cases) {
        memset(t->lod_split, 0, (lod_node_count(7) + 7) / 8);
        lod_refine(t.t, 3, c.x, c.z);
        if (c.refined_dx || c.refined_dz)
            lod_refine(t.t, 3, c.x + c.refined_dx, c.z + c.refined_dz);
        fans.clear();
        terrain_draw_node(t.t, 3, c.x, c.z);
        ASSERT_EQ(fans.size(), 1u);
        int h = 16, cx = (2 * c.x + 1) * h, cz = (2 * c.z + 1) * h;
        std::vector<std::pair<int, int>> kept;
        for (size_t k = 1; k < fans[0].samples.size(); k++) {
            int dx = (fans[0].samples[k].first - cx) / h, dz = (fans[0].samples[k].second - cz) / h;
            if (dx == 0 || dz == 0)
                kept.push_back({dx, dz});
        }
        std::sort(kept.begin(), kept.end());
        auto want = c.midpoints;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(kept, want) << "node " << c.x << "," << c.z;
        EXPECT_EQ(fans[0].samples.size(), 6u + want.size()); // centre, 4 corners closed, midpoints
    }
}

// A node whose children are all refined draws them farthest first: the
// quadrant diagonal to the camera's first, the camera's own last.
TEST_F(mesh_test, ChildrenDrawnFarthestFirst)
{
    test_terrain t(7);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    look(t, 256.0f, 100.0f, 256.0f, 0.0f, -1.0f, 0.0f);
    struct {
        int cell_x, cell_z;
        int first, last; // child quadrants k = (x & 1) + 2 (z & 1)
    } cases[] = {{10, 10, 3, 0}, {200, 10, 2, 1}, {10, 200, 1, 2}, {200, 200, 0, 3}};
    for (const auto& c : cases) {
        memset(t->lod_split, 0, (lod_node_count(7) + 7) / 8);
        lod_refine(t.t, 0, 0, 0);
        for (int k = 0; k < 4; k++)
            lod_refine(t.t, 1, k & 1, k >> 1);
        t->camera_cell_x = c.cell_x;
        t->camera_cell_z = c.cell_z;
        fans.clear();
        terrain_draw_node(t.t, 0, 0, 0);
        ASSERT_EQ(fans.size(), 4u);
        EXPECT_EQ(fans.front().x + 2 * fans.front().z, c.first);
        EXPECT_EQ(fans.back().x + 2 * fans.back().z, c.last);
    }
}

// A camera outside the terrain: the windows clamp to the grid's edge, and
// nothing behind the camera plane is drawn.
TEST_F(mesh_test, CameraOutsideTheTerrain)
{
    test_terrain t(7);
    t.random_heights(4, 3.0f);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    look(t, -300.0f, 40.0f, -300.0f, 1.0f, -0.2f, 1.0f);
    terrain_draw(t.t);
    EXPECT_EQ(t->camera_cell_x, -150);
    for (int z = 0; z < 4; z++)
        for (int x = 0; x < 4; x++)
            EXPECT_TRUE(lod_refined(t.t, 7, x, z)) << x << "," << z;
    EXPECT_FALSE(lod_refined(t.t, 7, 120, 120));
    EXPECT_FALSE(fans.empty());
    terrain_check_cracks(t.t, 0, 0, 0);
    EXPECT_EQ(terrain_crack_found, 0);
    expect_conforming_cover(t);

    // Looking away from the field: every node lies behind the camera.
    fans.clear();
    look(t, -300.0f, 40.0f, -300.0f, -1.0f, 0.0f, -1.0f);
    terrain_draw(t.t);
    EXPECT_TRUE(fans.empty());
    EXPECT_EQ(terrain_ground_polygons(t.t), 0);

    // Far beyond any field the camera cell stays an int.
    look(t, 1e30f, 40.0f, -1e30f, 1.0f, 0.0f, 0.0f);
    terrain_draw(t.t);
    EXPECT_EQ(terrain_crack_found, 0);
}

// Near the camera everything is refined down to single tiles; the error
// pass decides farther out.
TEST_F(mesh_test, ForcedWindowsSurroundTheCamera)
{
    test_terrain t(8);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    look(t, 300.0f, 10.0f, 700.0f, 0.0f, -1.0f, 0.0f);
    terrain_draw(t.t);
    int cx = 150, cz = 350; // camera sample cell
    // The depth-n window holds the camera's tile and at least one tile more
    // on every side.
    for (int dz = -1; dz <= 1; dz++)
        for (int dx = -1; dx <= 1; dx++)
            EXPECT_TRUE(lod_refined(t.t, 8, cx / 2 + dx, cz / 2 + dz));
    // A flat field far away stays coarse.
    EXPECT_FALSE(lod_refined(t.t, 8, 250, 10));
    // Every node shallower than n - 5 is refined.
    for (int z = 0; z < 4; z++)
        for (int x = 0; x < 4; x++)
            EXPECT_TRUE(lod_refined(t.t, 2, x, z));
    expect_conforming_cover(t);
}

// Immediate mode and vertex arrays draw the same picture.
TEST_F(mesh_test, ImmediateAndArrayFansDrawTheSame)
{
    test_terrain t(7);
    t.random_heights(8, 10.0f);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    look(t, 200.0f, 300.0f, 300.0f, 0.0f, -1.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 512, 0, 512, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f); // world z up the screen, y towards the viewer
    glDisable(GL_DEPTH_TEST);
    // One white low-detail texture for both blocks' worth of the field.
    uint8_t white[3] = {255, 255, 255};
    texture_id plain = texture_create_nomip(white, 1, 1, 3);
    t->block_textures = static_cast<texture_id*>(checked_malloc(4 * sizeof(texture_id)));
    for (int k = 0; k < 4; k++)
        t->block_textures[k] = k == 0 ? plain : 0;
    std::vector<uint8_t> pictures[2];
    for (int mode = 0; mode < 2; mode++) {
        no_vertex_arrays = mode;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        terrain_draw(t.t);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        pictures[mode] = render_test::read_pixels(0, 0, 64, 64);
    }
    no_vertex_arrays = 0;
    EXPECT_EQ(pictures[0], pictures[1]);
    int lit = 0;
    for (size_t k = 0; k < pictures[0].size(); k += 4)
        lit += pictures[0][k] > 0;
    EXPECT_GT(lit, 0);
}

TEST_F(mesh_test, FrameCounterWrapsToOne)
{
    test_terrain t(6);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    look(t, 10.0f, 10.0f, 10.0f, 0.0f, -1.0f, 0.0f);
    t->texture_stamp = 2147483647;
    terrain_draw(t.t);
    EXPECT_EQ(t->texture_stamp, 1);
    terrain_draw(t.t);
    EXPECT_EQ(t->texture_stamp, 2);
}

TEST_F(mesh_test, TerrainsTooSmallToTextureAreNotDrawn)
{
    test_terrain t(5);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    look(t, 10.0f, 10.0f, 10.0f, 0.0f, -1.0f, 0.0f);
    terrain_draw(t.t);
    EXPECT_TRUE(fans.empty());
    EXPECT_EQ(t->texture_stamp, 0);
}

// Every pattern of refined children, for every camera quadrant: the node's
// partial fans and its refined children's fans cover the node exactly once,
// meeting edge to edge inside it, and the camera's own quadrant comes last
// when it is refined.
TEST_F(mesh_test, EveryChildPatternCoversTheNode)
{
    test_terrain t(7);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    look(t, 256.0f, 100.0f, 256.0f, 0.0f, -1.0f, 0.0f);
    const int d = 3, x = 3, z = 4, h = 16; // node spans samples 96..128 by 128..160
    const int cell[4][2] = {{100, 130}, {125, 130}, {100, 155}, {125, 155}};
    for (int r = 0; r < 4; r++) {
        for (int children = 0; children < 16; children++) {
            memset(t->lod_split, 0, (lod_node_count(7) + 7) / 8);
            lod_refine(t.t, d, x, z);
            for (int dz = -1; dz <= 1; dz++)
                for (int dx = -1; dx <= 1; dx++)
                    lod_refine(t.t, d, x + dx, z + dz);
            for (int k = 0; k < 4; k++)
                if (children & (1 << k))
                    lod_refine(t.t, d + 1, 2 * x + (k & 1), 2 * z + (k >> 1));
            t->camera_cell_x = cell[r][0];
            t->camera_cell_z = cell[r][1];
            fans.clear();
            terrain_draw_node(t.t, d, x, z);

            long long area2 = 0;
            std::map<std::pair<std::pair<int, int>, std::pair<int, int>>, int> edges;
            for (const recorded_fan& f : fans) {
                auto c = f.samples[0];
                for (size_t k = 1; k + 1 < f.samples.size(); k++) {
                    auto a = f.samples[k], b = f.samples[k + 1];
                    long long cross = (long long)(a.first - c.first) * (b.second - c.second) -
                        (long long)(a.second - c.second) * (b.first - c.first);
                    area2 += cross < 0 ? -cross : cross;
                    for (auto [p, q] : {std::pair{c, a}, {a, b}, {b, c}}) {
                        if (q < p)
                            std::swap(p, q);
                        edges[{p, q}]++;
                    }
                }
            }
            ASSERT_EQ(area2, 2LL * (2 * h) * (2 * h)) << "quadrant " << r << " children " << children;
            const int x0 = 2 * h * x, z0 = 2 * h * z, x1 = x0 + 2 * h, z1 = z0 + 2 * h;
            for (const auto& [edge, count] : edges) {
                auto [a, b] = edge;
                bool boundary = (a.first == b.first && (a.first == x0 || a.first == x1)) ||
                    (a.second == b.second && (a.second == z0 || a.second == z1));
                if (!boundary) {
                    ASSERT_EQ(count, 2) << "quadrant " << r << " children " << children << " edge (" << a.first
                                        << "," << a.second << ")-(" << b.first << "," << b.second << ")";
                }
            }
            // The camera's quadrant, when refined, is drawn last.
            if (children & (1 << r)) {
                EXPECT_EQ(fans.back().d, d + 1);
                EXPECT_EQ((fans.back().x & 1) + 2 * (fans.back().z & 1), r);
            }
        }
    }
}
