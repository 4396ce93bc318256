// The menu actions that reach into other subsystems: starting races, demos
// and series events, and the multiplayer client. Each is one small function,
// so the menu keys stay free of those subsystems' details.

#include "ui/ui.h"

#include "files/files.h"
#include "game/game.h"
#include "net/net.h"

int menu_action_start_race(const race_start_request* request)
{
    // The race set-up opens the demo to play through demo_play_path; the
    // path is the menu's own buffer, so it is let go again at once.
    if (request->demo_path)
        demo_play_path = request->demo_path;
    reset_race(request->slot_kind, request->play, request->record, request->time_limit, request->laps,
        request->robot_skill);
    if (request->demo_path)
        demo_play_path = nullptr;
    return track_loaded();
}

void menu_action_leave_server()
{
    client_leave_server();
}

int menu_action_start_series_event()
{
    if (series_chosen < 0 || series_chosen >= series_count ||
        series_table[series_chosen].completed >= series_table[series_chosen].event_count)
        return 0;
    menu_action_leave_server();
    return start_series_event(series_chosen);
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
