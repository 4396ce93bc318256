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

bool select_track(const char* folder) { return shipped_race::choose_track(folder); }

bool open_shipped_world(const char* folder)
{
    shipped_race::use_folders(BRAKMOOR_BUILD_DIR, test_support::temp_dir().c_str());
    if (!render_test::gl_context_open() || !select_track(folder))
        return false;
    open_world();
    return true;
}

} // namespace race_test
