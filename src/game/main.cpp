// Brakmoor: start-up, the main loop and shutdown.

#include "files/files.h"
#include "game/game.h"
#include "platform/platform.h"
#include "ui/ui.h"

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    message_ring_clear();
    roost_frequency = int(setting_roost_density.value);
    tovl_log("Brakmoor starting\n");
    tovl_log(nullptr);
    return 0;
}
