// Brakmoor: start-up, the main loop and shutdown.

#include "files/files.h"
#include "game/game.h"
#include "platform/platform.h"
#include "ui/ui.h"

#include <cstring>

int main(int argc, char** argv)
{
    message_ring_clear();

    // The per-user folder and its log come first, then the main archive:
    // without it there is nothing to run.
    if (!startup_find_game_data()) {
        tovl_message_box("Problem starting Brakmoor", "Can't find game data\n");
        return 1;
    }
    tovl_log("Brakmoor starting\n");

    roost_frequency = int(setting_roost_density.value);
    cpu_check_mmx();
    if (!mmx_available)
        tovl_log("This CPU does not have MMX!\n");

    for (int i = 1; i < argc; i++) {
        const char* option = argv[i];
        if (!strcmp(option, "--"))
            break;
        if (!strcmp(option, "--nommx")) {
            if (mmx_available)
                tovl_log("Ignoring MMX\n");
            mmx_available = 0;
        } else if (!strcmp(option, "--open-home")) {
            open_user_folder();
            tovl_log(nullptr);
            return 0;
        }
    }

    tovl_log(nullptr);
    return 0;
}
