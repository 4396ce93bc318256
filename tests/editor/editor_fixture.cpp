/*
 * Builds a terrain on the heap with heights, shading and optional normals, starts the global
 * editor on it and feeds it made-up input. set_up_editor has to come before cursor_to_world, which
 * reads the view position and size set there. Moving the cursor sends no event by itself; a
 * following key or tick acts on it. The ground owns its terrain, and the tests call editor_free
 * before it is destroyed.
 */
#include "editor_fixture.h"

#include "files/files.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace editor_test {

ground::ground(std::function<float(int i, int j)> height, bool normals)
{
    t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(t);
    terrain_set_size(t, 7, 1.0f);
    size_t n = points();
    t->heights = static_cast<float*>(checked_malloc(n * sizeof(float)));
    t->shading = static_cast<uint8_t*>(checked_malloc(n * 3));
    for (int j = 0; j < t->grid_size; j++)
        for (int i = 0; i < t->grid_size; i++)
            at(i, j) = height ? height(i, j) : 0.0f;
    memset(t->shading, 77, n * 3);
    if (normals) {
        t->normal_map = static_cast<uint8_t*>(checked_malloc(n * 3));
        memset(t->normal_map, 128, n * 3);
    }
}

ground::~ground()
{
    terrain_free(t);
    free(t);
}

void set_up_editor(ground& g)
{
    for (int i = 0; i < menu_key_count; i++)
        menu_keys[i] = 0x5000 + tovl_event_code(i);
    editor_widgets_reset();
    editor_zoom.value = 0;
    editor_view = {256, 256, 128, 128};
    editor_init(nullptr, g.t);
    editor_panel_item items[editor_panel_item_limit];
    editor_panel_layout(items);
}

void cursor_to_world(float x, float z)
{
    // Inverts the view mapping and rounds to a whole pixel. At half a foot a pixel with the view
    // at 128, x = 120.2 gives -15.6, rounded to -16, so the cursor really lies over 120.0.
    float per_pixel = editor_pixel_size();
    editor_view.cursor_x = int(std::lround((x - editor_state.view_x) / per_pixel)) + editor_view.width / 2;
    editor_view.cursor_y = int(std::lround((z - editor_state.view_z) / per_pixel)) + editor_view.height / 2;
}

int left(int pressed)
{
    return editor_key(menu_keys[mk_cursor_left], pressed);
}

int press(tovl_event_code code)
{
    return editor_key(code, 1);
}

void ticks(int count)
{
    for (int k = 0; k < count; k++)
        editor_tick();
}

} // namespace editor_test
