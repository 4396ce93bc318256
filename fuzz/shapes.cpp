// A .shp collision shape file: read over a stream, then loaded and cached by
// name, copied into an instance and read back through the accessors.

#include "fuzz_support.h"
#include "sim/sim.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<fuzz::part> parts = fuzz::split(data, size, "fuzz/shape.shp");
    fuzz::register_parts(parts);
    if (stream* s = stream_open("@fuzz/shape.shp", "rb")) {
        if (collision_shape* shape = collision_shape_read(s, "@fuzz/shape.shp")) {
            if (shape->bounding_radius < 0.0f)
                abort(); // a sphere's reach is never below 0
            free(shape);
        }
        stream_close(s);
    }
    if (shape_instance* copy = collision_shape_instance("@fuzz/shape.shp")) {
        float centre[3], radius = 0.0f;
        for (int i = 0; collision_shape_sphere(copy, i, centre, &radius); i++)
            copy->spheres[i].centre[0] = centre[0] + radius;
        if (collision_shape_sphere(copy, copy->sphere_count, centre, &radius))
            abort();
        free(copy);
    }
    // Each input's file is new: nothing of the last one may be found by name.
    collision_shape_cache_free();
    return 0;
}
