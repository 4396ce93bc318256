// The menu actions that reach into other subsystems: starting races, demos
// and series events, and the multiplayer client. Each is one small function,
// so the menu keys stay free of those subsystems' details.

#include "ui/ui.h"

#include "files/files.h"
#include "net/net.h"

int menu_action_start_race(const race_start_request* request)
{
    return menu_game_steps.start_race ? menu_game_steps.start_race(request) : 0;
}

void menu_action_leave_server()
{
    client_leave_server();
}

int menu_action_start_series_event()
{
    if (!menu_game_steps.series_event_left || !menu_game_steps.series_event_left(series_chosen))
        return 0;
    menu_action_leave_server();
    return menu_game_steps.start_series_event ? menu_game_steps.start_series_event(series_chosen) : 0;
}

void menu_action_connect(const char* server)
{
    client_connect(server);
}

void menu_action_disconnect()
{
    if (udp_socket == -1)
        return;
    if (join_state != join_contacting) {
        join_state = join_leaving; // the leave packet goes out on the next tick
    } else {
        console_print("Disconnected\n");
        client_reset();
    }
}

void menu_action_request_restart()
{
    client_request_restart();
}

int menu_client_connected()
{
    return udp_socket != -1;
}

int menu_client_racing()
{
    return udp_socket != -1 && join_state == join_racing;
}
