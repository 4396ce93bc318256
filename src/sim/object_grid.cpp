// The broad phase for the track's statues: an 8 x 8 grid over the middle
// three quarters of the field, each cell listing (ascending) the statues
// whose bounding square reaches into it; and the speed order of the
// bike-against-bike tests.

#include "sim/dynamics_local.h"
#include "sim/lanes_local.h"

#include "files/files.h"
#include "track/track.h"

grow_array object_grid[object_grid_cells][object_grid_cells];
grow_array object_grid_scratch[2];

namespace {

// A rule of this game's own: a start gate piece that has fallen lies flush
// with the ground and is not collided at all, so bikes ride over it, as they
// must each lap where the start line is on the loop (a fallen piece kept as
// a solid would throw every rider crossing it). Only a piece still standing
// (or falling) stops a bike.
bool fallen_gate_piece(int index)
{
    if (index >= first_file_statue)
        return false;
    for (int i = 0; i < start_gate_piece_count && i < start_gate_piece_limit; i++)
        if (start_gate_pieces[i].statue == index)
            return !(start_gate_tilt[i] > 0);
    return false;
}

float field_extent()
{
    return the_terrain && the_terrain->field_size > 0.0f ? the_terrain->field_size : 1.0f;
}

// Appends i unless the list cannot grow; a failed growth drops it.
void append_index(grow_array* list, int i)
{
    grow_array_append(list, &i);
}

// The ascending union of two ascending lists into out.
void merge_into(grow_array* out, const grow_array* a, const grow_array* b)
{
    out->count = 0;
    int i = 0, j = 0;
    while (i < a->count || j < b->count) {
        int x = i < a->count ? *grow_array_at<int>(a, i) : 0;
        int y = j < b->count ? *grow_array_at<int>(b, j) : 0;
        if (j >= b->count || (i < a->count && x < y)) {
            append_index(out, x);
            i++;
        } else if (i >= a->count || y < x) {
            append_index(out, y);
            j++;
        } else {
            append_index(out, x);
            i++;
            j++;
        }
    }
}

} // namespace

int object_grid_cell(float u)
{
    float f = float((u / field_extent() - 0.125f) * (4.0f / 3.0f));
    float c = std::floor(8.0f * f);
    // Far-off or non-numeric positions land in a border cell.
    return c >= 7.0f ? 7 : (c > 0.0f ? int(c) : 0);
}

namespace {

// The rotation the object tests give a statue: none for one that faces the
// camera (a round shape), else its own.
const float* statue_rotation(const statue* s)
{
    static const float unrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return s->face_camera != 0.0f ? unrotated : s->orientation;
}

} // namespace

void statue_shapes_pose()
{
    for (int i = 0; i < statue_list.count; i++) {
        statue* s = grow_array_at<statue>(&statue_list, i);
        if (!s->shape)
            continue;
        const float position[3] = {s->x, s->y, s->z};
        shape_pose_in_world(s->shape, position, statue_rotation(s));
    }
}

void object_grid_init()
{
    for (auto& row : object_grid)
        for (grow_array& cell : row)
            if (!cell.items)
                grow_array_init(&cell, int(sizeof(int)));
}

void object_grid_free()
{
    for (auto& row : object_grid)
        for (grow_array& cell : row)
            grow_array_free(&cell);
}

void object_grid_insert(int i)
{
    if (i < 0 || i >= statue_list.count)
        return;
    const statue* s = grow_array_at<statue>(&statue_list, i);
    if (!s->shape)
        return;
    float r = collision_shape_radius(s->shape);
    int x0 = object_grid_cell(s->x - r), x1 = object_grid_cell(s->x + r);
    int z0 = object_grid_cell(s->z - r), z1 = object_grid_cell(s->z + r);
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++)
            append_index(&object_grid[z][x], i);
}

void object_grid_rebuild()
{
    object_grid_init();
    for (auto& row : object_grid)
        for (grow_array& cell : row)
            cell.count = 0;
    for (int i = 0; i < statue_list.count; i++)
        object_grid_insert(i);
}

void collide_bike_with_objects(bike* b)
{
    collide_bike_with_terrain(b);
    if (b->object_parting_until > race_clock)
        return;

    v3 p = body_position(b->frame);
    int x0 = object_grid_cell(p.x - 6.0f), x1 = object_grid_cell(p.x + 6.0f);
    int z0 = object_grid_cell(p.z - 6.0f), z1 = object_grid_cell(p.z + 6.0f);

    const grow_array* candidates;
    if (x0 == x1 && z0 == z1) {
        candidates = &object_grid[z0][x0];
    } else {
        // Beside other bikes' tests, the thread's own scratch.
        contact_sink* sink = current_contact_sink();
        grow_array* scratch = sink ? sink->candidates : object_grid_scratch;
        if (!scratch[0].items)
            grow_array_init(&scratch[0], int(sizeof(int)));
        if (!scratch[1].items)
            grow_array_init(&scratch[1], int(sizeof(int)));
        scratch[0].count = scratch[1].count = 0;
        int current = 0;
        for (int z = z0; z <= z1; z++) {
            for (int x = x0; x <= x1; x++) {
                merge_into(&scratch[1 - current], &scratch[current], &object_grid[z][x]);
                current = 1 - current;
            }
        }
        candidates = &scratch[current];
    }

    bool touched = false;
    // An object apart from the bike's bound meets none of its parts. The
    // bodies do not move before the world step, so one bound serves all.
    bike_bound around_bike;
    if (candidates->count > 0)
        bike_bound_of(b, &around_bike);
    for (int k = 0; k < candidates->count; k++) {
        int index = *grow_array_at<int>(candidates, k);
        if (index < 0 || index >= statue_list.count)
            continue;
        statue* s = grow_array_at<statue>(&statue_list, index);
        if (!s->shape)
            continue;
        bike_bound around_object = {{s->x, s->y, s->z}, s->shape->bounding_radius};
        if (bike_bounds_apart(&around_object, &around_bike) || fallen_gate_piece(index))
            continue;
        const float position[3] = {s->x, s->y, s->z};
        if (collide_bike_with_object(b, s->shape, nullptr, position, statue_rotation(s))) {
            // A statue is every bike's: beside the others, the race's thread
            // marks it afterwards.
            if (contact_sink* sink = current_contact_sink())
                sink->touched_statues.push_back(index);
            else
                s->touch_tick = race_clock;
            touched = true;
        }
    }
    if (touched)
        note_object_contact(b);
}

int compare_bike_speed(const void* a, const void* b)
{
    const bike* first = *static_cast<const bike* const*>(a);
    const bike* second = *static_cast<const bike* const*>(b);
    float va = body_speed(first->frame), vb = body_speed(second->frame);
    return va < vb ? 1 : (va > vb ? -1 : 0);
}

namespace {

// The track loader builds and frees the grid through the track world's
// calls up, filled as the program starts.
struct track_calls_filler {
    track_calls_filler()
    {
        track_sim.object_grid_init = object_grid_init;
        track_sim.object_grid_rebuild = object_grid_rebuild;
        track_sim.object_grid_free = object_grid_free;
    }
} track_calls_filled;

} // namespace
