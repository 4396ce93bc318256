// The menu actions that reach into other subsystems: starting races, demos
// and series events, and the multiplayer client. Each is one small function,
// so the menu keys stay free of those subsystems' details.
//
// Where the routine behind an action is not part of this build yet, the
// action says so in the log and reports that nothing was started.

#include "ui/ui.h"

#include "files/files.h"
#include "net/net.h"

int menu_viewed_slot = 0;
const int* menu_slot_control = nullptr;

int menu_action_start_race(const race_start_request* request)
{
    // Race set-up (reset_race) is not linked into this build yet.
    tovl_log("menu: cannot start a race (play %d, record %d, %d ticks, %d laps, skill %d): no race set-up\n",
        request->play, request->record, request->time_limit, request->laps, request->robot_skill);
    return 0;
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
    // Points series (start_series_event and the series files) are not part
    // of this build yet.
    tovl_log("menu: cannot start a series event: no series loaded\n");
    return 0;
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
