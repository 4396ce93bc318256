// A race server of our own, for tests only: it walks clients through the
// join, relays each client's bike states and chat lines to the others,
// numbers and resends its reliable messages, and can be told to misbehave.
// It knows nothing of sockets: a transport hands it datagrams by client
// number and carries its answers back (the fake network below for
// in-process tests, a UDP socket on loopback for the test program).
#pragma once

#include "net/net.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace race_test {

using bytes = std::vector<uint8_t>;

void put_u32(bytes& b, uint32_t v);
void put_u16(bytes& b, uint32_t v);
uint32_t get_u32(const uint8_t* p);

struct server_client {
    bool present = false;
    uint32_t slot = 0;
    uint32_t connection = 0;
    int stage = 0;              // 0 hello seen, 1 track sent, 2 joined, 3 racing
    uint32_t session = 0;       // the session of the newest track it was sent
    bool announced = false;     // its client info came: the others know of it
    double restart_resend = 0;  // when packet 14 goes to it again
    bool ignore_reliable = false; // its reliable messages are lost: no answer, no delivery
    std::string rider_info;
    bytes state;                // newest bike state (39 bytes), empty = none
    uint32_t state_tick = 0;
    uint32_t echo_tick = 0;     // the client's race_clock of its newest state
    // When set, the state relayed to client `to` is passed through it first
    // (a test moves the rider in one client's race and not in the others').
    std::function<void(size_t to, bytes& state)> relay_as;
    uint32_t reliable_in = 0;   // next sequence expected from the client
    uint32_t reliable_out = 0;  // next sequence to send
    struct pending { uint32_t seq; bytes packet; double resend; };
    std::vector<pending> unacked;
    std::vector<std::string> chat;       // chat lines it sent
    std::vector<bytes> messages;         // every reliable message delivered, whole packets
};

struct race_server {
    // What the server announces.
    int version = 6;
    uint32_t session = 1;
    int time_limit = 0;
    int laps = 3;
    int start_tick = 1792;
    uint8_t digest[20] = {};
    std::string track;
    std::string password;      // empty = none
    int max_clients = 8;
    uint32_t first_slot = 0;   // slot given to the first client
    // Start position given to each client by client number; a client past
    // its end starts at its slot.
    std::vector<uint32_t> start_positions;
    uint32_t connection_base = 0x01020304;

    uint32_t tick = 1;         // server race tick
    uint32_t tick_at_ready = 0; // when not 0, the clock is set to it as the first client is ready
    double now = 0.0;          // seconds, stepped by the test
    double tick_fraction = 0.0;
    std::vector<server_client> clients;
    std::function<void(int client, const bytes& datagram)> send;
    bool silent = false;       // nothing at all goes out: a server that has gone

    // Hands one datagram from a client to the server.
    void receive(int client, const uint8_t* data, int length);
    // Advances the clock by dt seconds: clock and state packets to every
    // racing client, resends of unacknowledged reliable messages.
    void step(double dt);
    // Queues a reliable message for a client; with `hold` its first send
    // waits that many seconds (as if lost), later messages go at once.
    void send_reliable(int client, int type, const bytes& payload, double hold = 0.0);
    void send_reliable_text(int client, int type, const std::string& text, double hold = 0.0);
    // Starts a new session: packet 14 to every joined client, repeated
    // until it answers. Done by the server itself whenever a rider joins or
    // leaves, so that every race holds every rider.
    void restart();
    void send_error(int client, const std::string& text);
    // Packet 15 to the client, which is forgotten; the riders left get a
    // new session.
    void disconnect(int client);
    int racing_count() const;
    // Another client than this one has sent its client info.
    bool others_joined(int index) const;
    // Every datagram the server sends goes through here (nothing while silent).
    void out(int client, const bytes& datagram);
};

// ---------------------------------------------------------------------------
// The fake network for in-process tests: the client's socket layer is
// replaced; what it sends is recorded, and what the test queues arrives.
// ---------------------------------------------------------------------------

namespace fake_net {

// Puts the fake socket layer in place and empties both directions.
void install();
void remove();
// Every datagram the client sent, oldest first (kept until cleared).
std::vector<bytes>& sent();
// Queues a datagram for the client, from the server's address unless told.
void deliver(const bytes& datagram);
void deliver_from(const bytes& datagram, const server_address& from);
// The address the client is expected to talk to: 127.0.0.1:19800.
server_address server();
// 1 when the client's socket is open.
int socket_open();
// The socket's sends fail with this errno while it is not 0.
void fail_sends(int error);
// Wires a race server to the fake network: the client is its client 0.
void attach(race_server* s);
// Passes what the client sent since the last pump to the attached server.
void pump();

} // namespace fake_net

} // namespace race_test
