// Terrain block textures: the span routines, the software compositor, the
// three rendering methods against each other, the rings and the dirty
// blocks, and the lighting refresh after height edits.

#include "support/gl_context.h"
#include "terrain_fixture.h"

#include "game/game.h"
#include "track/track_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using render_test::test_terrain;

namespace {

std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// Span routines
// ---------------------------------------------------------------------------

// The SIMD and the scalar forms give the same bytes over random images,
// positions (also outside the image) and steps.
TEST(TerrainSpans, SimdAndScalarAgreeByteForByte)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 400; round++) {
        int w = 1 + int(rng() % 40), h = 1 + int(rng() % 40);
        std::vector<uint8_t> image = random_bytes(rng, size_t(w) * size_t(h) * 4);
        // Some texels fully clear or fully solid, to take every blend branch.
        for (size_t k = 3; k < image.size(); k += 4)
            if (rng() % 3 == 0)
                image[k] = rng() % 2 ? 0 : 255;
        int count = 1 + int(rng() % 64);
        std::vector<uint8_t> dest = random_bytes(rng, size_t(count) * 3);
        int32_t u = int32_t(rng() % (uint32_t(w + 8) << 16)) - (4 << 16);
        int32_t v = int32_t(rng() % (uint32_t(h + 8) << 16)) - (4 << 16);
        int32_t du = int32_t(rng() % 262144) - 131072, dv = int32_t(rng() % 262144) - 131072;

        for (int kind = 0; kind < 2; kind++) {
            std::vector<uint8_t> a = dest, b = dest;
            span_use_simd = 1;
            if (kind == 0)
                span_blend_rgba_nearest_mmx(a.data(), count, image.data(), w, h, u, v, du, dv);
            else
                span_blend_rgba_bilinear_mmx(a.data(), count, image.data(), w, h, u, v, du, dv);
            if (kind == 0)
                span_blend_rgba_nearest_scalar(b.data(), count, image.data(), w, h, u, v, du, dv);
            else
                span_blend_rgba_bilinear_scalar(b.data(), count, image.data(), w, h, u, v, du, dv);
            ASSERT_EQ(a, b) << "round " << round << " kind " << kind;
        }

        // Shading: positions inside the map with a right and lower neighbour.
        int mw = 2 + int(rng() % 30), mh = 2 + int(rng() % 30);
        std::vector<uint8_t> map = random_bytes(rng, size_t(mw) * size_t(mh) * 3);
        int32_t dx = int32_t(rng() % 65536);
        int32_t max_x = int32_t(mw - 1) << 16;
        int n = count;
        while (n > 1 && int64_t(dx) * (n - 1) >= max_x)
            n--;
        int32_t x = int32_t(rng() % uint32_t(max_x - int64_t(dx) * (n - 1)));
        int32_t z = int32_t(rng() % (uint32_t(mh - 1) << 16));
        std::vector<uint8_t> a = dest, b = dest;
        span_modulate_rgb_bilinear_mmx(a.data(), n, map.data(), mw, x, z, dx);
        span_modulate_rgb_bilinear_scalar(b.data(), n, map.data(), mw, x, z, dx);
        ASSERT_EQ(a, b) << "round " << round;
    }
    span_use_simd = 1;
}

TEST(TerrainSpans, ShadingValues)
{
    struct {
        uint8_t shade, texel, want;
    } cases[] = {
        {128, 200, 201}, // half-scale 1.0 with no fraction: within 1 %
        {128, 0, 0},
        {255, 100, 200}, // nearly doubled
        {255, 200, 255}, // capped
        {0, 200, 0},
    };
    for (int simd = 0; simd < 2; simd++) {
        span_use_simd = simd;
        for (const auto& c : cases) {
            uint8_t map[2 * 2 * 3];
            memset(map, c.shade, sizeof map);
            uint8_t pixel[3] = {c.texel, c.texel, c.texel};
            span_modulate_rgb_bilinear_mmx(pixel, 1, map, 2, 0, 0, 0);
            EXPECT_EQ(pixel[0], c.want) << int(c.shade) << " x " << int(c.texel);
            EXPECT_EQ(pixel[2], c.want);
        }
    }
    span_use_simd = 1;
}

TEST(TerrainSpans, BlendAlphaEnds)
{
    uint8_t image[4] = {10, 20, 30, 0};
    uint8_t pixel[3] = {100, 110, 120};
    span_blend_rgba_nearest_mmx(pixel, 1, image, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(pixel[0], 100);
    image[3] = 255;
    span_blend_rgba_bilinear_mmx(pixel, 1, image, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(pixel[0], 10);
    EXPECT_EQ(pixel[2], 30);
    image[3] = 128; // about half way
    uint8_t half[3] = {200, 200, 200};
    span_blend_rgba_nearest_mmx(half, 1, image, 1, 1, 0, 0, 0, 0);
    EXPECT_NEAR(half[0], (10 * 128 + 200 * 127) / 255, 1);
}

// ---------------------------------------------------------------------------
// The software compositor
// ---------------------------------------------------------------------------

// A decal image clear everywhere leaves the block as it was; a solid one
// replaces the texels whose centres it covers, and only those.
TEST(TerrainComposite, DecalAlphaEndsAndCoverage)
{
    for (int mmx = 0; mmx < 2; mmx++) {
        mmx_available = mmx;
        const int B = 32;
        std::vector<uint8_t> block(B * B * 3, 50);
        std::vector<uint8_t> image(8 * 8 * 4, 0);
        for (size_t k = 0; k < image.size(); k += 4)
            image[k] = 250;
        composite_point square[4] = {{4.2f, 6.3f}, {12.2f, 6.3f}, {12.2f, 14.3f}, {4.2f, 14.3f}};
        terrain_composite_image(block.data(), B, image.data(), 8, 8, square, 1.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(block, std::vector<uint8_t>(B * B * 3, 50));

        for (size_t k = 3; k < image.size(); k += 4)
            image[k] = 255;
        terrain_composite_image(block.data(), B, image.data(), 8, 8, square, 1.0f, 0.0f, 0.0f, 1.0f);
        for (int y = 0; y < B; y++)
            for (int x = 0; x < B; x++) {
                bool inside = x + 0.5 > 4.2 && x + 0.5 <= 12.2 && y + 0.5 > 6.3 && y + 0.5 <= 14.3;
                ASSERT_EQ(block[(y * B + x) * 3], inside ? 250 : 50) << x << "," << y << " mmx " << mmx;
            }
    }
}

// A parallelogram turned by 45 degrees: the texels whose centres lie inside
// take the image, the others keep the block.
TEST(TerrainComposite, TurnedDecalCoversItsCentres)
{
    const int B = 64;
    std::vector<uint8_t> block(B * B * 3, 0);
    std::vector<uint8_t> image(4 * 4 * 4, 255);
    composite_point diamond[4] = {{32.1f, 10.2f}, {52.1f, 30.2f}, {32.1f, 50.2f}, {12.1f, 30.2f}};
    float k = 4.0f / (20.0f * 1.41421356f);
    terrain_composite_image(block.data(), B, image.data(), 4, 4, diamond, k, k, -k, k);
    int covered = 0;
    for (int y = 0; y < B; y++)
        for (int x = 0; x < B; x++) {
            double px = x + 0.5 - 32.1, py = y + 0.5 - 30.2;
            bool inside = fabs(px) + fabs(py) < 19.9;
            bool outside = fabs(px) + fabs(py) > 20.1;
            uint8_t got = block[(y * B + x) * 3];
            if (inside) {
                ASSERT_EQ(got, 255) << x << "," << y;
            }
            if (outside) {
                ASSERT_EQ(got, 0) << x << "," << y;
            }
            covered += got == 255;
        }
    EXPECT_NEAR(covered, 800, 40); // the diamond's area, 2 x 20^2
}

// ---------------------------------------------------------------------------
// Blocks rendered by each method
// ---------------------------------------------------------------------------

namespace {

struct gl_test : ::testing::Test {
    void SetUp() override
    {
        if (!render_test::gl_context_open(256, 256))
            GTEST_SKIP() << "no GL context";
    }
};

std::vector<uint8_t> texture_pixels(texture_id texture, int side)
{
    std::vector<uint8_t> pixels(size_t(side) * size_t(side) * 3);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

// Adds one decal (a soft-edged disc, as image and as texture) to the terrain.
void add_decal(test_terrain& t, std::vector<uint8_t>& image, float x, float z, float width, float angle)
{
    const int side = 32;
    image.assign(mip_chain_bytes(side, side, 4), 0);
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++) {
            uint8_t* p = &image[size_t(j * side + i) * 4];
            double r = hypot(i + 0.5 - side / 2.0, j + 0.5 - side / 2.0) / (side / 2.0);
            p[0] = 240;
            p[1] = uint8_t(40 + 4 * i);
            p[2] = 30;
            p[3] = uint8_t(r >= 1.0 ? 0 : 255 * (1.0 - r * r));
        }
    mip_chain_rgba(image.data(), side, side);
    decal_lists_init(t.t);
    decal d{};
    d.image_width = d.image_height = side;
    if (t->render_method == 1)
        d.pixels = image.data();
    else
        d.texture = texture_create_plain(image.data(), side, side, 4);
    d.x = x;
    d.z = z;
    d.angle = angle;
    d.width = width;
    d.length = 1.5f;
    d.sin_angle = sinf(angle);
    d.cos_angle = cosf(angle);
    grow_array_append(&t->decals, &d);
    decal_index_add(t.t, 0);
}

std::vector<uint8_t> render_lowres_block(int method, bool with_decal = true)
{
    test_terrain t(7);
    t.prepare_textures(method, 64);
    std::vector<uint8_t> decal_image;
    if (with_decal)
        add_decal(t, decal_image, 130.0f, 90.0f, 40.0f, 0.6f);
    t->camera_position[0] = t->camera_position[2] = 100000.0f; // rings elsewhere
    terrain_update_textures(t.t);                            // renders every low-detail block
    EXPECT_EQ(t->block_stamps[0], 0);
    return texture_pixels(t->block_textures[0], 64);
}

} // namespace

// The software compositor, the copy from the back buffer and the
// framebuffer object give the same ground, within a few levels per channel
// (filtering and the fixed-point shading differ a little).
TEST_F(gl_test, ThreeMethodsMakeTheSameBlock)
{
    std::vector<uint8_t> pictures[3];
    for (int method = 1; method <= 3; method++)
        pictures[method - 1] = render_lowres_block(method);
    // Method 1 with and without the fixed-point span routines.
    mmx_available = 1;
    std::vector<uint8_t> soft_mmx = render_lowres_block(1);
    mmx_available = 0;
    std::vector<uint8_t>& soft = pictures[0];
    // The picture is not the placeholder: tiles, decal and shading show.
    EXPECT_NE(soft[0], 7);
    std::vector<uint8_t> bare = render_lowres_block(1, false);
    int decal_texels = 0;
    for (size_t k = 0; k < soft.size(); k += 3)
        decal_texels += abs(int(soft[k + 1]) - int(bare[k + 1])) > 20;
    EXPECT_GT(decal_texels, 40);

    const std::vector<uint8_t>* others[3] = {&soft_mmx, &pictures[1], &pictures[2]};
    const char* names[3] = {"software with spans", "copy", "framebuffer object"};
    for (int k2 = 0; k2 < 3; k2++) {
        const std::vector<uint8_t>& other = *others[k2];
        ASSERT_EQ(other.size(), soft.size());
        int far_off = 0;
        double total = 0.0;
        for (size_t k = 0; k < soft.size(); k++) {
            int d = abs(int(soft[k]) - int(other[k]));
            total += d;
            far_off += d > 8;
        }
        EXPECT_LT(total / double(soft.size()), 1.5) << names[k2];
        EXPECT_LE(far_off, int(soft.size() / 100)) << names[k2];
    }
}

// Shading 128 leaves the tile colour unchanged without MMX and within 1 %
// with it.
TEST_F(gl_test, NeutralShadingKeepsTheTiles)
{
    for (int mmx = 0; mmx < 2; mmx++) {
        mmx_available = mmx;
        test_terrain t(7);
        t.prepare_textures(1, 32);
        memset(t->shading, 128, size_t(t->grid_size) * size_t(t->grid_size) * 3);
        terrain_render_block_cpu(t.t, t->block_textures[0], 0, 0, 4);
        std::vector<uint8_t> got = texture_pixels(t->block_textures[0], 32);
        // Tile (0, 0) is type 0, (200, 120, 40).
        if (mmx) {
            EXPECT_NEAR(got[0], 200, 2);
            EXPECT_NEAR(got[1], 120, 2);
        } else {
            EXPECT_EQ(got[0], 200);
            EXPECT_EQ(got[1], 120);
            EXPECT_EQ(got[2], 40);
        }
        // Tile (1, 0) of four texels from texel 8 on is type 1 (tiles 4..7 are).
        EXPECT_EQ(terrain_blocks_rendered(t.t), 16);
    }
    mmx_available = 1;
}

// ---------------------------------------------------------------------------
// The rings and the dirty blocks
// ---------------------------------------------------------------------------

namespace {

int ready_slots(test_terrain& t, int level)
{
    int ready = 0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            ready += t->window_state[level][r][c] == 1;
    return ready;
}

} // namespace

// After loading: the low-detail blocks first, then one ring slot per frame,
// coarsest level first; until a slot is ready the drawing uses level 6.
TEST_F(gl_test, RingsFillOneSlotPerFrameCoarsestFirst)
{
    ground_texture_drop = 0;
    test_terrain t(7);
    t.prepare_textures(1, 32);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    t->camera_position[0] = 100.0f;
    t->camera_position[1] = 20.0f;
    t->camera_position[2] = 150.0f;
    t->camera_direction[1] = -1.0f;

    static std::vector<int> levels;
    levels.clear();
    terrain_fan_observer = [](int, int, int, int level, const int[][2], int) { levels.push_back(level); };
    terrain_update_textures(t.t);
    // Nothing of the rings is ready yet besides the one slot just rendered.
    EXPECT_EQ(t->block_stamps[0], 0);
    EXPECT_EQ(ready_slots(t, 5), 1);
    for (int level = 0; level < 5; level++)
        EXPECT_EQ(ready_slots(t, level), 0);

    for (int frame = 1; frame < 16; frame++)
        terrain_update_textures(t.t);
    EXPECT_EQ(ready_slots(t, 5), 16);
    EXPECT_EQ(ready_slots(t, 4), 0);
    terrain_update_textures(t.t);
    EXPECT_EQ(ready_slots(t, 4), 1);
    for (int frame = 0; frame < 16 * 5; frame++)
        terrain_update_textures(t.t);
    for (int level = 0; level < 6; level++)
        EXPECT_EQ(ready_slots(t, level), 16) << "level " << level;

    // With every ring ready the nearest fans use the finest level.
    levels.clear();
    terrain_draw(t.t);
    EXPECT_NE(std::find(levels.begin(), levels.end(), 0), levels.end());
    terrain_fan_observer = nullptr;
}

TEST_F(gl_test, WithNoReadySlotEveryFanIsLowDetail)
{
    test_terrain t(7);
    t.prepare_textures(1, 32);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    t->camera_position[0] = 100.0f;
    t->camera_position[1] = 20.0f;
    t->camera_position[2] = 150.0f;
    t->camera_direction[1] = -1.0f;
    static std::vector<int> levels;
    levels.clear();
    terrain_fan_observer = [](int, int, int, int level, const int[][2], int) { levels.push_back(level); };
    terrain_draw(t.t);
    terrain_fan_observer = nullptr;
    ASSERT_FALSE(levels.empty());
    for (int level : levels)
        ASSERT_EQ(level, 6);
}

// Moving the camera by one level-5 block: the three columns that stay keep
// their textures and states, the entering column is rendered again.
TEST_F(gl_test, RingKeepsRetainedColumnsWhenTheCameraMoves)
{
    test_terrain t(8);
    t.prepare_textures(1, 32);
    t->camera_position[0] = 200.0f; // sample cell 100
    t->camera_position[2] = 200.0f;
    for (int frame = 0; frame < 100; frame++)
        terrain_update_textures(t.t);
    ASSERT_EQ(ready_slots(t, 5), 16);
    int ox = ring_origin(t.t, 5, t->camera_cell_x);
    texture_id before[4][4];
    memcpy(before, t->window_textures[5], sizeof before);

    t->camera_position[0] = 200.0f + 64.0f * 2.0f; // one level-5 block (64 samples) along x
    terrain_update_textures(t.t);
    ASSERT_EQ(ring_origin(t.t, 5, t->camera_cell_x), ox + 1);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) {
            // Block ox + 1 + c is now in slot c ... textures move with their blocks.
            EXPECT_EQ(t->window_textures[5][r][c], before[r][(c + 1) & 3]);
        }
        EXPECT_EQ(t->window_textures[5][r][3], before[r][0]); // the one that left, reused
    }
    // The update just rendered the first entering slot; the other three wait.
    int waiting = 0;
    for (int r = 0; r < 4; r++)
        waiting += t->window_state[5][r][3] == 0;
    EXPECT_EQ(waiting, 3);
    EXPECT_EQ(t->window_state[5][0][3], 1);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(t->window_state[5][r][c], 1);
}

// Dirty blocks are rendered oldest stamp first, one per frame.
TEST_F(gl_test, DirtyBlocksOldestFirst)
{
    test_terrain t(7);
    t.prepare_textures(1, 32);
    t->camera_position[0] = t->camera_position[2] = 100.0f;
    for (int frame = 0; frame < 120; frame++)
        terrain_update_textures(t.t);
    t->block_stamps[3] = 7;
    t->block_stamps[1] = 5;
    t->window_stamps[2][1][1] = 6;
    terrain_update_textures(t.t);
    EXPECT_EQ(t->block_stamps[1], 0);
    EXPECT_EQ(t->block_stamps[3], 7);
    terrain_update_textures(t.t);
    EXPECT_EQ(t->window_stamps[2][1][1], 0);
    terrain_update_textures(t.t);
    EXPECT_EQ(t->block_stamps[3], 0);
}

// Method 1 stamps only the blocks over an edit; methods 2 and 3 rebuild the
// section first and stamp its blocks then.
TEST_F(gl_test, EditsStampTheirBlocks)
{
    {
        test_terrain t(8);
        t.prepare_textures(1, 32);
        for (int k = 0; k < 16; k++)
            t->block_stamps[k] = 0;
        t->texture_stamp = 40;
        terrain_mark_region(t.t, 130, 10, 140, 20);
        EXPECT_EQ(t->block_stamps[1], 40);
        int stamped = 0;
        for (int k = 0; k < 16; k++)
            stamped += t->block_stamps[k] != 0;
        EXPECT_EQ(stamped, 1);
    }
    for (int method = 2; method <= 3; method++) {
        test_terrain t(8);
        t.prepare_textures(method, 32);
        for (int k = 0; k < 16; k++)
            t->block_stamps[k] = 0;
        ASSERT_EQ(t->lowres_count, 2);
        t->texture_stamp = 40;
        terrain_mark_region(t.t, 100, 100, 110, 110);
        EXPECT_EQ(t->block_stamps[0], 0); // nothing stamped yet
        EXPECT_EQ(t->lowres_dirty[0], 1);  // only section (0, 0)
        // The section is rebuilt from the new shading and stamps its blocks.
        t->shading[(size_t(105) * size_t(t->grid_size) + 105) * 3] = 3;
        terrain_upload_lowres(t.t, 1);
        EXPECT_EQ(t->lowres_dirty[0], 0);
        for (int bz = 0; bz < 4; bz++)
            for (int bx = 0; bx < 4; bx++)
                EXPECT_EQ(t->block_stamps[bz * 4 + bx] != 0, bx < 3 && bz < 3) << bx << "," << bz;
        std::vector<uint8_t> section = texture_pixels(t->lowres_textures[0], 512);
        EXPECT_EQ(section[(size_t(105 + 64) * 512 + 105 + 64) * 3], 3);

        // An edit at a section's edge reaches the section whose margin holds it.
        terrain_mark_region(t.t, 384, 0, 384, 0);
        EXPECT_EQ(t->lowres_dirty[0], 3);
    }
}

TEST_F(gl_test, RegionChangedRelightsFromTheTrackLighting)
{
    test_terrain t(7);
    t.prepare_textures(1, 32);
    lighting.sun_vector[0] = 0.0f;
    lighting.sun_vector[1] = 1.0f;
    lighting.sun_vector[2] = 0.0f;
    for (int c = 0; c < 3; c++) {
        lighting.sun_color[c] = 1.0f;
        lighting.ambient[c] = 0.5f;
    }
    size_t N = size_t(t->grid_size);
    t->shadows[10 * N + 12] = 255;
    t->normal_mapping = 1;
    t->normal_map = static_cast<uint8_t*>(checked_malloc(N * N * 3));
    memset(t->normal_map, 0, N * N * 3);
    for (int k = 0; k < 4; k++)
        t->block_stamps[k] = 0;
    t->texture_stamp = 9;
    terrain_region_changed(t.t, 10, 10, 12, 12);
    EXPECT_EQ(t->shading[(10 * N + 10) * 3], 191); // (1 x 1 + 0.5) x 0.5 x 255
    EXPECT_EQ(t->shading[(10 * N + 12) * 3], 63);  // shadowed: ambient only
    EXPECT_EQ(t->shading[(13 * N + 10) * 3 + 1], 128); // outside the rectangle
    EXPECT_EQ(t->normal_map[(10 * N + 10) * 3 + 0], 128);
    EXPECT_EQ(t->normal_map[(10 * N + 10) * 3 + 1], 255);
    EXPECT_EQ(t->normal_map[(10 * N + 12) * 3 + 1], 0);
    EXPECT_EQ(t->block_stamps[0], 9);
    EXPECT_EQ(t->block_stamps[1], 0);
}

// With normal maps each block also gets the terrain's normal map and a plain
// specular map, and its colour is not multiplied by the shading (the terrain
// program lights it).
TEST_F(gl_test, NormalMappedBlocksGetTheirMaps)
{
    if (!shaders_init())
        GTEST_SKIP() << "no GLSL programs";
    for (int method = 2; method <= 3; method++) {
        test_terrain t(7);
        t.prepare_textures(method, 32, true);
        t->camera_position[0] = t->camera_position[2] = 100000.0f;
        terrain_update_textures(t.t);
        std::vector<uint8_t> colour = texture_pixels(t->block_textures[0], 32);
        std::vector<uint8_t> normal = texture_pixels(t->block_normal_textures[0], 32);
        std::vector<uint8_t> spec = texture_pixels(t->block_spec_textures[0], 32);
        for (size_t k = 0; k < colour.size(); k += 3) {
            ASSERT_NEAR(normal[k + 0], 128, 1) << "method " << method;
            ASSERT_NEAR(normal[k + 1], 200, 1);
            ASSERT_NEAR(normal[k + 2], 128, 1);
            ASSERT_EQ(spec[k + 0], 0);
            ASSERT_EQ(spec[k + 1], 255);
            ASSERT_EQ(spec[k + 2], 255);
        }
        // Tile (0, 0), type 0, unshaded.
        EXPECT_NEAR(colour[0], 200, 1);
        EXPECT_NEAR(colour[1], 120, 1);
        EXPECT_NEAR(colour[2], 40, 1);
    }
    shaders_delete_all();
}

// Drawing with normal maps binds the terrain program and leaves the
// fixed-function state behind it.
TEST_F(gl_test, NormalMappedDrawRestoresFixedFunction)
{
    if (!shaders_init())
        GTEST_SKIP() << "no GLSL programs";
    test_terrain t(7);
    t.prepare_textures(3, 32, true);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    t->camera_position[0] = t->camera_position[2] = 100.0f;
    t->camera_direction[1] = -1.0f;
    terrain_update_textures(t.t);
    terrain_draw(t.t);
    EXPECT_EQ(shader_current(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_GT(terrain_ground_polygons(t.t), 0);
    shaders_delete_all();
}

// A framebuffer object that cannot be completed is reported each time and
// the texture keeps what it had.
TEST_F(gl_test, IncompleteFramebufferIsReported)
{
    test_terrain t(7);
    t.prepare_textures(3, 32);
    texture_id before = t->block_textures[0];
    std::vector<uint8_t> old = texture_pixels(before, 32);
    // A texture of no storage cannot be a colour attachment.
    glGenTextures(1, &t->block_textures[0]);
    message_ring_clear();
    terrain_render_block(t.t, t->block_textures[0], 0, 0, 0, 0, 64);
    // Incomplete attachment (8cd6) or missing attachment (8cd7), as the driver sees it.
    std::string line = message_ring_line(1);
    EXPECT_TRUE(line == "Framebuffer error 8cd6" || line == "Framebuffer error 8cd7") << line;
    glDeleteTextures(1, &t->block_textures[0]);
    t->block_textures[0] = before;
    EXPECT_EQ(texture_pixels(before, 32), old);
}

TEST(TerrainDecals, WorkaroundCutsWideDecalsIntoPieces)
{
    struct {
        int workaround;
        float width;
        int pieces;
    } cases[] = {{0, 600.0f, 1}, {1, 600.0f, 4}, {1, 256.0f, 1}, {1, 257.0f, 2}, {1, 100.0f, 1}};
    for (const auto& c : cases) {
        terrain_workaround_set(c.workaround);
        EXPECT_EQ(terrain_decal_pieces(c.width), c.pieces) << c.workaround << " " << c.width;
    }
}

// The pieces draw the same decal as one quad would.
TEST_F(gl_test, DecalPiecesDrawTheSamePicture)
{
    std::vector<uint8_t> pictures[2];
    for (int on = 0; on < 2; on++) {
        test_terrain t(7);
        t.prepare_textures(3, 64);
        std::vector<uint8_t> image;
        add_decal(t, image, 200.0f, 200.0f, 300.0f, 0.3f);
        t->camera_position[0] = t->camera_position[2] = 100000.0f;
        terrain_workaround_set(on); // the update then keeps it
        terrain_update_textures(t.t);
        EXPECT_EQ(terrain_workaround_active(), on);
        pictures[on] = texture_pixels(t->block_textures[0], 64);
    }
    int far_off = 0;
    for (size_t k = 0; k < pictures[0].size(); k++)
        far_off += abs(int(pictures[0][k]) - int(pictures[1][k])) > 2;
    EXPECT_LE(far_off, int(pictures[0].size() / 200));
    // The decal is there: without it much of the block looks different.
    test_terrain bare(7);
    bare.prepare_textures(3, 64);
    bare->camera_position[0] = bare->camera_position[2] = 100000.0f;
    terrain_update_textures(bare.t);
    std::vector<uint8_t> plain = texture_pixels(bare->block_textures[0], 64);
    int changed = 0;
    for (size_t k = 0; k < plain.size(); k += 3)
        changed += abs(int(plain[k + 1]) - int(pictures[1][k + 1])) > 20;
    EXPECT_GT(changed, 64 * 64 / 4);
}

// The drawn ground, seen from straight above with every ring ready, shows
// each tile's colour where the tile lies: the fans pick the right block
// textures and map them onto their ground.
TEST_F(gl_test, DrawnGroundShowsTheTilesInPlace)
{
    for (int method = 1; method <= 3; method += 2) {
        test_terrain t(7);
        t.prepare_textures(method, 64);
        memset(t->shading, 128, size_t(t->grid_size) * size_t(t->grid_size) * 3);
        if (method == 3) {
            t->lowres_dirty[0] = 1;
            terrain_upload_lowres(t.t, 0);
        }
        ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
        t->camera_position[0] = 300.0f;
        t->camera_position[1] = 400.0f;
        t->camera_position[2] = 200.0f;
        t->camera_direction[1] = -1.0f;
        for (int frame = 0; frame < 120; frame++)
            terrain_update_textures(t.t);

        glViewport(0, 0, 256, 256);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 512, 0, 512, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        static std::vector<int> levels;
        levels.clear();
        terrain_fan_observer = [](int, int, int, int level, const int[][2], int) { levels.push_back(level); };
        terrain_draw(t.t);
        terrain_fan_observer = nullptr;
        std::vector<uint8_t> screen = render_test::read_pixels(0, 0, 256, 256);

        static const uint8_t colours[2][3] = {{200, 120, 40}, {60, 160, 220}};
        int wrong = 0, checked = 0;
        for (int py = 0; py < 256; py++)
            for (int px = 0; px < 256; px++) {
                float wx = px * 2.0f + 1.0f, wz = py * 2.0f + 1.0f; // feet
                int tx = int(wx / 4.0f), tz = int(wz / 4.0f);
                // Skip the texels next to a change of tile type.
                float ux = fmodf(wx, 16.0f), uz = fmodf(wz, 32.0f);
                if (ux < 1.5f || ux > 14.5f || uz < 1.5f || uz > 30.5f)
                    continue;
                const uint8_t* want = colours[((tx >> 2) + (tz >> 3)) & 1];
                const uint8_t* got = &screen[size_t(py * 256 + px) * 4];
                checked++;
                for (int c = 0; c < 3; c++)
                    if (abs(int(got[c]) - int(want[c])) > 12) {
                        wrong++;
                        break;
                    }
            }
        EXPECT_GT(checked, 30000);
        EXPECT_LT(wrong, checked / 100) << "method " << method;
        // Near the camera the finest ring level is used, far away coarser ones.
        EXPECT_NE(std::find(levels.begin(), levels.end(), 0), levels.end());
        EXPECT_NE(std::find(levels.begin(), levels.end(), 5), levels.end());
    }
}

// The full step finishes a pass at once and loses the ring, so the next
// update renders every slot again; the per-frame step advances by its budget.
TEST_F(gl_test, FullAndPerFrameSteps)
{
    test_terrain t(7);
    t.prepare_textures(1, 32);
    t->camera_position[0] = t->camera_position[2] = 100.0f;
    for (int frame = 0; frame < 120; frame++)
        terrain_update_textures(t.t);
    ASSERT_EQ(ready_slots(t, 0), 16);

    t.random_heights(2, 3.0f);
    t->height_generation = 2;
    terrain_lod_step(t.t);
    EXPECT_EQ(t->lod_state[lod_computed], -2); // still running
    terrain_lod_full(t.t);
    EXPECT_EQ(t->lod_state[lod_computed], 2);
    EXPECT_EQ(t->camera_cell_x, -1000000);
    terrain_update_textures(t.t);
    for (int level = 0; level < 5; level++)
        EXPECT_EQ(ready_slots(t, level), 0) << "level " << level;
    EXPECT_EQ(ready_slots(t, 5), 1);
}

// A terrain of 64 x 64 tiles has no room for the level-5 ring: it is never
// rendered nor drawn, and everything else works.
TEST_F(gl_test, SmallestTexturedTerrain)
{
    test_terrain t(6);
    t.prepare_textures(1, 32);
    t.random_heights(6, 2.0f);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    t->camera_position[0] = 60.0f;
    t->camera_position[1] = 30.0f;
    t->camera_position[2] = 200.0f;
    t->camera_direction[1] = -1.0f;
    for (int frame = 0; frame < 100; frame++)
        terrain_update_textures(t.t);
    EXPECT_EQ(ready_slots(t, 5), 0);
    EXPECT_EQ(ready_slots(t, 4), 16);
    static std::vector<int> levels;
    levels.clear();
    terrain_fan_observer = [](int, int, int, int level, const int[][2], int) { levels.push_back(level); };
    terrain_draw(t.t);
    terrain_fan_observer = nullptr;
    EXPECT_FALSE(levels.empty());
    EXPECT_EQ(std::find(levels.begin(), levels.end(), 5), levels.end());
    terrain_check_cracks(t.t, 0, 0, 0);
    EXPECT_EQ(terrain_crack_found, 0);
}
