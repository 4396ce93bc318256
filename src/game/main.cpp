// Brakmoor: start-up, the main loop and shutdown.

#include "game/game.h"
#include "ui/ui.h"

int main(int argc, char** argv)
{
    int status = game_startup(argc, argv);
    if (status >= 0)
        return status;
    if (status == -1) {
        // The console also takes lines typed on the terminal the game was
        // started from.
        console_terminal_open();
        main_loop_run();
    }
    int shutdown = game_shutdown();
    // A start-up that failed after the window opened still shuts down in
    // order, and then ends as a failure.
    return status == -3 ? 1 : shutdown;
}
