// Emptying the track content between tracks.

#include "track/content_local.h"

#include "files/files.h"

#include <cstdlib>

void track_content_free()
{
    for (int i = 0; i < statue_list.count; i++)
        free(grow_array_at<statue>(&statue_list, i)->shape);
    grow_array_free(&statue_list);
    grow_array_free(&billboard_list);
    grow_array_free(&billboard_order);
    grow_array_free(&flagger_list);
    grow_array_free(&flare_list);
    // The camera list stays as it is: reading the next track's cameras
    // empties it.
    first_file_billboard = 0;
    first_file_statue = 0;
    start_flagger = {-1, {}, {}, {}, 1.0f};
    lap_flagger = {-1, {}};
    timing_gates_free();
}
