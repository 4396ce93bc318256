// SIGINT and SIGTERM as requests to end the run. They are the game's own
// from the first moment, before SDL is started, so that a signal during the
// start-up ends it cleanly instead of killing the process; once a window is
// open its event pump turns a request into the window's close event, as the
// close box gives it.

#include "platform/platform.h"
#include "platform/window_local.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t requested;
// Set by the signal, cleared by the pump that delivers it to a window.
volatile std::sig_atomic_t untaken;
bool caught;

void on_termination(int signal_number)
{
    if (untaken) {
        // The first request was never read: end as the signal would.
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return;
    }
    requested = 1;
    untaken = 1;
}

} // namespace

void tovl_catch_termination()
{
    if (caught)
        return;
    caught = true;
    // SDL would install its own handlers when its events start; ours stay.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action = {};
    action.sa_handler = on_termination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int tovl_termination_requested()
{
    return requested ? 1 : 0;
}

int termination_take()
{
    if (!untaken)
        return 0;
    untaken = 0;
    return 1;
}
