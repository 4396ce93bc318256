// The client's connection state, read by the race, the menus and the HUD.

#include "net/net.h"

// Gives the client globals declared in net.h their storage. Those without an initializer start as
// zero or null, so the program begins offline, with a null server_name and join_state equal to
// join_contacting.
int arcade_disabled;
const char* server_name;
const char* server_password;
double fake_lag;
int fake_loss;
int generic_shapes_ok = 1;
namespace {
const char* const no_yes[] = {"No", "Yes"};
} // namespace
choice_widget setting_arcade_physics = {"Arcade Physics", no_yes, 2, 1, {-1, -1, -1, -1}};
client_steps_table client_steps;
int slot_ping[rider_slot_count];
int net_slot_kind[rider_slot_count];

uint32_t server_tick_estimate;

int join_state;
uint32_t connection_id;
uint32_t session_id;
int server_time_limit;
int server_laps;
int server_start_tick;
uint8_t server_track_digest[20];
const char* server_track_name;
// Starts one past the highest valid slot, since slots run from 0 to rider_slot_count - 1.
int last_rider_index = rider_slot_count;
uint32_t newest_server_tick;
double last_send_time;
int reported_gates;
int rider_info_changed;
server_address server_address_record;
