// Multiplayer client: sockets and the race-server protocol.
#pragma once

#include "sim/sim.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// UDP sockets
// ---------------------------------------------------------------------------

// Where a datagram goes to or came from: the address's length (16 for IPv4)
// and the socket address itself (family, port in network order, the four
// address bytes, eight zero bytes).
struct server_address {
    int32_t length;
    uint8_t address[32];
};

constexpr int default_server_port = 19800;

// Names the last socket error; null after a call that succeeded or only
// found nothing to do.
extern const char* net_last_error;

// Fills the address from "host" or "host:port" (the part after the last
// colon is the port when it reads as a number). 1 when filled, 0 when the
// host does not resolve.
int net_address(server_address* address, const char* text, int default_port);
// A non-blocking UDP socket, never bound or connected; -1 on failure.
int net_socket();
// The whole datagram's length when sent, else -1.
int net_send(int socket, const void* data, int length, const server_address* address);
// One datagram's length, or -1 when none is pending or on an error.
int net_receive(int socket, void* buffer, int capacity, server_address* sender);
void net_close(int socket);
void net_cleanup();
// Sets net_last_error from the system's last error code.
void net_error_name();
// 1 when both name the same IPv4 address and port.
int net_same_address(const server_address* a, const server_address* b);

// The calls under the socket operations, so a test can put a fake network
// in place of the system's. Each sets errno on failure like the system call.
struct net_socket_layer {
    int (*open)();
    int (*send)(int socket, const void* data, int length, const server_address* to);
    int (*receive)(int socket, void* buffer, int capacity, server_address* from);
    void (*close)(int socket);
};
// Null puts the system's sockets back.
void net_use_socket_layer(const net_socket_layer* layer);

// ---------------------------------------------------------------------------
// Client state
// ---------------------------------------------------------------------------

extern int slot_ping[rider_slot_count];       // each rider's round trip in ticks
extern int net_slot_kind[rider_slot_count];   // slot kinds of the server's race: 0, 1 local, 5 remote


// Set by the server's "no_arcade": arcade physics stays off for the local bikes.
extern int arcade_disabled;

// What the command line and start-up set for the client.
extern const char* server_name;     // race server to join, null offline
extern const char* server_password;
constexpr int server_name_max = 127; // the longest server name the client keeps
extern double fake_lag;  // seconds added to every received packet, 0..1
extern int fake_loss;    // percent of received packets dropped
// 1 when the generic bike shapes matched the shipped ones at start-up; the
// client joins only then.
extern int generic_shapes_ok;
// "Arcade Physics" of the Bike Setup screen (Yes).
extern choice_widget setting_arcade_physics;

// What the client asks of the subsystems above it, set by them where they
// are linked in; a null entry does nothing.
struct client_steps_table {
    // Race set-up for the joined race: the server's slot kinds, time limit
    // (ticks) and laps.
    void (*start_race)(const int* kinds, int time_limit, int laps);
    // Writes the local rider's description (see parse_rider_info).
    void (*build_rider_info)(char* buffer, int size);
    // 1 while the rider's description is being edited (a changed one waits).
    int (*rider_setup_shown)();
    // Prints the joined race's length to the console.
    void (*print_race_length)();
    // A chat line from the server, for the demo being recorded.
    void (*record_chat)(const char* text);
};
extern client_steps_table client_steps;

// The client's estimate of the server's race tick, the server's unsigned
// 32-bit count; 0 before its first tick (it steps over 0 when it wraps).
extern uint32_t server_tick_estimate;

// 1 while the frame is stretched toward the estimate above: connected and
// not leaving, and a server that has answered was heard within the last
// second. A silent server's estimate only counts the client's own ticks,
// so the frame must not be stretched toward it.
int client_server_clock_live();

// Join states.
enum {
    join_contacting = 0,
    join_version_accepted = 3,
    join_track_found = 5,
    join_riders_arriving = 7,
    join_joined = 9,
    join_racing = 11,
    join_restart = 14,
    join_leaving = 15,
};
extern int join_state;
extern uint32_t connection_id;
extern uint32_t session_id;
extern int server_time_limit;
extern int server_laps;
extern int server_start_tick;
extern uint8_t server_track_digest[20];
extern const char* server_track_name;
extern int last_rider_index;
extern uint32_t newest_server_tick;
extern double last_send_time;
extern int reported_gates;
extern int rider_info_changed; // the local rider's description changed: tell the server
extern server_address server_address_record;

// Once per tick of the main loop, before the race steps; nothing while no
// server is wanted.
void client_network_update();
// Drains and handles every pending datagram.
void receive_server_packets();
// Empties the per-slot tables of a server's race (descriptions, slot kinds,
// state ticks, pings, histories) and the race's network counters.
void client_clear_race_tables();
// Drops the connection locally and puts every value back to offline.
void client_reset();
// Sends the leave packet once when a socket is open ("Disconnecting"), then
// client_reset.
void client_leave_server();
// Sends the restart request while racing ("Requesting restart").
void client_request_restart();
// Copies the server text into the client's own buffer and points
// server_name at it: the client connects on its next tick.
void client_connect(const char* text);
// The password proof of the client info: the digest of the password and the
// connection id, its first four bytes reversed.
void password_proof(const char* password, uint32_t connection, uint8_t out[4]);

// ---------------------------------------------------------------------------
// Reliable messages, server commands, file sending, rider descriptions
// ---------------------------------------------------------------------------

constexpr int reliable_payload_max = 466;
// Messages held ahead of their turn: more than any burst a server sends
// while one message is lost. One further ahead is left unacknowledged.
constexpr int reliable_held_window = 1024;

struct reliable_message {
    double resend_time;
    reliable_message* next;
    uint32_t sequence;
    int length;
    uint8_t packet[1];
};

extern reliable_message* reliable_out_queue;
extern reliable_message* reliable_held_list;
extern uint32_t reliable_out_seq;
extern uint32_t reliable_in_seq;

// Appends a message to the outgoing queue ("Not connected to server"
// without a socket).
void queue_reliable_message(int type, const void* payload, int n);
void reliable_send_head();
void reliable_receive(const uint8_t* packet, int length);
void reliable_acknowledged(const uint8_t* packet, int length);
void handle_server_message(const uint8_t* packet, int length);
void reliable_free_lists();

extern struct stream* outgoing_file;
extern int file_send_ready;
extern double next_part_time;
extern char namefile_text[1024];
void file_send_tick();
// The console's sendfile command with its whole line.
void file_send_start(const char* line);

// Writes the local rider's description: five choices on line 1 split by
// '|', then the number and the name.
void build_rider_info(char* buffer, int size);
// Splits a description (changed in place) into the slot's slot_rider_info.
void parse_rider_info(int slot, char* text);
