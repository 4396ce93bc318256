/*
 * Gives race tests their world by way of shipped_race, and can first point the game at the shipped
 * data and pick a track by folder name.
 */
#include "support/race_world.h"

#include "shipped_race.h"

#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <cstdlib>
#include <cstring>

namespace race_test {

void open_world() { shipped_race::open_world(); }

void close_world() { shipped_race::close_world(); }

bool open_shipped_world(const char* folder)
{
    // Both folders are set before data_file_list is called for the track list.
    setenv("QZ_HOME", BRAKMOOR_BUILD_DIR, 1);
    setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
    if (!render_test::gl_context_open() || build_track_list(data_file_list()) < 1)
        return false;
    // Still -1 after the loop when no folder matches.
    setting_track.current = -1;
    for (int i = 0; i < track_count; i++)
        if (!strcmp(track_folders[i], folder))
            setting_track.current = i;
    if (setting_track.current < 0)
        return false;
    open_world();
    return true;
}

} // namespace race_test
