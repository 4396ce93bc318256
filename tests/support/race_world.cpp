#include "support/race_world.h"

#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <cstdlib>
#include <cstring>

namespace race_test {

void open_world()
{
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    for (int& k : slot_kind)
        k = 0;
}

void close_world()
{
    for (bike*& b : slot_bike)
        if (b) {
            bike_free(b);
            b = nullptr;
        }
    free_track();
    dJointGroupDestroy(contact_group);
    contact_group = nullptr;
    dWorldDestroy(ode_world);
    ode_world = nullptr;
    dCloseODE();
}

bool select_track(const char* folder)
{
    if (build_track_list(data_file_list()) < 1)
        return false;
    setting_track.current = -1;
    for (int i = 0; i < track_count; i++)
        if (!strcmp(track_folders[i], folder))
            setting_track.current = i;
    return setting_track.current >= 0;
}

bool open_shipped_world(const char* folder)
{
    setenv("QZ_HOME", BRAKMOOR_BUILD_DIR, 1);
    setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
    if (!render_test::gl_context_open() || !select_track(folder))
        return false;
    open_world();
    return true;
}

} // namespace race_test
