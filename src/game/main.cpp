// Brakmoor: start-up, the main loop and shutdown.

#include "game/game.h"

int main(int argc, char** argv)
{
    int status = game_startup(argc, argv);
    if (status >= 0)
        return status;
    if (status == -1)
        main_loop_run();
    return game_shutdown();
}
