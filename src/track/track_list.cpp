// The track list start-up builds from the data files.

#include "track/track.h"

const char** track_folders;
const char** track_display_names;
int track_count;
