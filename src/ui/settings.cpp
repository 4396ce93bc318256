// The settings records and their compiled-in defaults.

#include "ui/ui.h"

namespace {

constexpr widget_rect no_rect = {-1, -1, -1, -1};

const char* const rendering_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                         "Shaders/Direct"};

} // namespace

slider_widget setting_roost_density = {"Roost Density", 250, 10, 0, 1000, no_rect, 0, 0};
choice_widget setting_terrain_rendering_method = {"Terrain Rendering Method", rendering_methods, 5, 2, no_rect};
slider_widget setting_field_of_view = {"Field Of View", 110, 1, 10, 170, no_rect, 0, 0};

int message_lines = 5;
