// Multiplayer client: sockets and the race-server protocol.
#pragma once

#include "sim/sim.h"

extern int udp_socket;   // -1 offline, else the socket of the race server
extern int client_slot;  // rider slot of the local bike online, 160 = not joined
extern int race_slot;    // rider slot of the local rider in the race, 160 = watching
extern int slot_state_tick[rider_slot_count]; // tick of each slot's newest accepted state

extern float off_course_bias;  // seconds of grace before a rider is off course
extern float off_course_scale; // how much slower than the reference counts
extern int knockout[16];       // extra crash delay in ticks, by crash count

// Set by the server's "no_arcade": arcade physics stays off for the local bikes.
extern int arcade_disabled;

// The client's estimate of the server's race tick; 0 before its first tick.
extern int server_tick_estimate;
