// The camera keyframe path the console builds and view mode 4 can fly.

#include "ui/ui.h"

int keycam_mode;
grow_array keyframe_list = {};
