// The menu actions that reach into other subsystems: starting races, demos
// and series events, and the multiplayer client. Each is one small function,
// so the menu keys stay free of those subsystems' details.
//
// The multiplayer client is not part of this build: its actions say so in
// the log and change nothing.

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
    // Leaving needs the client's leave packet and reset; offline there is
    // nothing to leave.
    if (udp_socket != -1)
        tovl_log("menu: cannot leave the server: no client in this build\n");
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
    // The client's server name and connect-on-next-tick arrive with the client.
    tovl_log("menu: cannot connect to '%.127s': no client in this build\n", server);
}

void menu_action_disconnect()
{
    tovl_log("menu: cannot disconnect: no client in this build\n");
}

void menu_action_request_restart()
{
    tovl_log("menu: cannot request a restart: no client in this build\n");
}

int menu_client_connected()
{
    return udp_socket != -1;
}

int menu_client_racing()
{
    // The join state lives in the client; without it no race is joined.
    return 0;
}
