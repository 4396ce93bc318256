// The client's connection state that the race reads.

#include "net/net.h"

int udp_socket = -1;
int arcade_disabled;
int client_slot = rider_slot_count;
int race_slot = rider_slot_count;
int slot_state_tick[rider_slot_count];

float off_course_bias = 10.0f;
float off_course_scale = 1.5f;
int knockout[16];
int server_tick_estimate;
