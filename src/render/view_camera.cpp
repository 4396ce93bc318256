// The camera of the frame being drawn, stored by the scene drawing and read
// by the model level-of-detail choice and the engine-sound listener.

#include "render/render.h"

view_camera_record view_camera = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
