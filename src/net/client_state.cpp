// The client's connection state, read by the race, the menus and the HUD.

#include "net/net.h"

int arcade_disabled;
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
int last_rider_index = rider_slot_count;
uint32_t newest_server_tick;
double last_send_time;
int reported_gates;
int rider_info_changed;
server_address server_address_record;
