// Collision shapes: sets of spheres read from .shp files, cached by exact
// name for the whole run, and the private copies that their users own.

#include "sim/sim.h"

#include "files/files.h"
#include "track/track.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// The most spheres a shape file may declare. Real shapes have a few dozen;
// the bound keeps a hostile count from asking for an absurd allocation
// before the file has shown that it holds that many numbers.
constexpr int collision_shape_max_spheres = 65536;

// Every loaded shape, in loading order; made on first use, never shrunk.
static grow_array shape_cache;

static size_t shape_block_bytes(int sphere_count, size_t name_length)
{
    return sizeof(collision_shape) + size_t(sphere_count) * sizeof(collision_sphere) + name_length + 1;
}

static size_t shape_bytes(const collision_shape* shape)
{
    return shape_block_bytes(shape->sphere_count, strlen(shape->name));
}

// The largest sphere offset and radius (ft), and the largest grip,
// stiffness and damping, a shape may give.
constexpr float shape_size_limit = 1000.0f;
constexpr float shape_value_limit = 1e9f;

// Points the record's sphere array and name into its own block.
static void shape_link(collision_shape* shape)
{
    shape->spheres = reinterpret_cast<collision_sphere*>(shape + 1);
    shape->name = reinterpret_cast<const char*>(shape->spheres + shape->sphere_count);
}

namespace {
uint64_t shapes_made_or_boxed = 0;
}

uint64_t collision_shape_changes()
{
    return shapes_made_or_boxed;
}

void collision_shape_find_box(collision_shape* shape)
{
    shapes_made_or_boxed++;
    shape->box_known = 0;
    if (shape->sphere_count <= 0)
        return;
    float low[3], high[3];
    for (int k = 0; k < shape->sphere_count; k++) {
        const collision_sphere& sphere = shape->spheres[k];
        // A sphere holding no number, or of negative radius, leaves the box
        // unknown.
        if (!(sphere.radius >= 0.0f && std::isfinite(sphere.radius)))
            return;
        for (int axis = 0; axis < 3; axis++) {
            float c = sphere.centre[axis];
            if (!std::isfinite(c))
                return;
            float lo = c - sphere.radius, hi = c + sphere.radius;
            low[axis] = k == 0 || lo < low[axis] ? lo : low[axis];
            high[axis] = k == 0 || hi > high[axis] ? hi : high[axis];
        }
    }
    memcpy(shape->box_low, low, sizeof low);
    memcpy(shape->box_high, high, sizeof high);
    shape->box_known = 1;
}

collision_shape* collision_shape_read(stream* s, const char* name)
{
    int count = 0;
    if (stream_scanf(s, "%d", &count) != 1)
        return nullptr;
    if (count < 0 || count > collision_shape_max_spheres)
        return nullptr;

    size_t name_length = strlen(name);
    auto* shape = static_cast<collision_shape*>(checked_malloc(shape_block_bytes(count, name_length)));
    shape->sphere_count = count;
    shape->source = nullptr;
    shape->world_posed = 0;
    shape->box_known = 0;
    shape_link(shape);
    memcpy(const_cast<char*>(shape->name), name, name_length + 1);

    float bound = 0.0f;
    for (int k = 0; k < count; k++) {
        collision_sphere& sphere = shape->spheres[k];
        if (stream_scanf(s, "%f", &sphere.centre[0]) != 1 || stream_scanf(s, "%f", &sphere.centre[1]) != 1 ||
            stream_scanf(s, "%f", &sphere.centre[2]) != 1 ||
            stream_scanf(s, "%f %f %f %f", &sphere.radius, &sphere.friction, &sphere.stiffness,
                &sphere.damping) != 4) {
            free(shape);
            return nullptr;
        }
        // A sphere no object of a track could have (beyond 1000 ft, or a
        // negative or non-finite grip, stiffness or damping) refuses the
        // shape: those numbers go into the contact joints and the grid.
        const float* c = sphere.centre;
        bool usable = std::fabs(c[0]) <= shape_size_limit && std::fabs(c[1]) <= shape_size_limit &&
            std::fabs(c[2]) <= shape_size_limit && sphere.radius >= 0.0f && sphere.radius <= shape_size_limit &&
            sphere.friction >= 0.0f && sphere.friction <= shape_value_limit && sphere.stiffness >= 0.0f &&
            sphere.stiffness <= shape_value_limit && sphere.damping >= 0.0f && sphere.damping <= shape_value_limit;
        if (!usable) {
            free(shape);
            return nullptr;
        }
        float reach = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) + sphere.radius;
        if (reach > bound)
            bound = reach;
    }
    shape->bounding_radius = bound;
    collision_shape_find_box(shape);
    return shape;
}

const collision_shape* collision_shape_load(const char* name)
{
    if (!name)
        return nullptr;
    if (!shape_cache.items)
        grow_array_init(&shape_cache, int(sizeof(collision_shape*)));
    for (int k = 0; k < shape_cache.count; k++) {
        const collision_shape* cached = *grow_array_at<collision_shape*>(&shape_cache, k);
        if (strcmp(cached->name, name) == 0)
            return cached;
    }

    stream* s = stream_open(name, "rb");
    if (!s)
        return nullptr;
    collision_shape* shape = collision_shape_read(s, name);
    stream_close(s);
    if (!shape)
        return nullptr;
    // A cache that cannot grow still hands the shape out; a later request
    // for the name reads the file again.
    grow_array_append(&shape_cache, &shape);
    return shape;
}

shape_instance* collision_shape_instance(const char* name)
{
    const collision_shape* cached = collision_shape_load(name);
    if (!cached)
        return nullptr;
    size_t bytes = shape_bytes(cached);
    auto* copy = static_cast<shape_instance*>(checked_malloc(bytes));
    memcpy(static_cast<void*>(copy), cached, bytes);
    shape_link(copy);
    copy->source = cached;
    copy->world_posed = 0;
    shapes_made_or_boxed++;
    return copy;
}

void collision_shape_cache_free()
{
    for (int k = 0; k < shape_cache.count; k++)
        free(*grow_array_at<collision_shape*>(&shape_cache, k));
    grow_array_free(&shape_cache);
}

const char* collision_shape_name(const collision_shape* shape)
{
    return shape->name;
}

float collision_shape_radius(const collision_shape* shape)
{
    return shape->bounding_radius;
}

int collision_shape_sphere(const collision_shape* shape, int i, float centre[3], float* radius)
{
    if (i < 0 || i >= shape->sphere_count)
        return 0;
    const collision_sphere& sphere = shape->spheres[i];
    centre[0] = sphere.centre[0];
    centre[1] = sphere.centre[1];
    centre[2] = sphere.centre[2];
    *radius = sphere.radius;
    return 1;
}

namespace {

// The statue reader takes its shapes through the track world's calls up,
// filled as the program starts.
struct track_calls_filler {
    track_calls_filler()
    {
        track_sim.shape_instance = collision_shape_instance;
        track_sim.shape_name = collision_shape_name;
    }
} track_calls_filled;

} // namespace
