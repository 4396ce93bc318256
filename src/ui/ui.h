// Front end: menus, widgets, the console and the HUD. The settings records
// live here; the rest of the program reads their values directly.
#pragma once

#include <cstdint>

// A widget's last drawn rectangle in mouse pixels; (-1, -1, -1, -1) holds no point.
struct widget_rect {
    int32_t x0, y0, x1, y1;
};

struct choice_widget {
    const char* label;
    const char* const* options;
    int32_t option_count;
    int32_t current;
    widget_rect rect;
};

struct slider_widget {
    const char* label;
    double value, step, minimum, maximum;
    widget_rect rect;
    int32_t bar_x0, bar_x1;
};

// The settings other subsystems read.
extern slider_widget setting_roost_density;           // "Roost Density", 0..1000
extern choice_widget setting_terrain_rendering_method; // "Terrain Rendering Method"
extern slider_widget setting_field_of_view;           // "Field Of View", degrees

// Most console lines the HUD shows at once (configuration key "message_lines").
extern int message_lines;
