// The client side of the race-server protocol: the join handshake, the
// state exchange while racing, server restarts and leaving. Every datagram
// from the server is outside input: each packet type has a minimum length,
// and every slot read from one is bounded before it indexes a table.

#include "net/net.h"
#include "net/net_local.h"

#include "files/files.h"
#include "track/track.h"

#include <cstdio>
#include <cstring>

namespace {

// This is the largest datagram handled, and the text buffers in the packet handlers add one byte
// to it so that a terminating zero fits even after a full packet.
constexpr int datagram_max = 1023;
constexpr int protocol_version = 6;
constexpr int hello_magic = 23;
constexpr double send_interval = 1.0;
constexpr double leave_give_up = 10.0; // seconds in state 15 without an answer
// Seconds without a single packet from a server that has answered before it
// counts as gone: it sends clock or state packets many times a second.
constexpr double silence_limit = 10.0;
// Seconds of silence after which the server's clock estimate is no longer
// followed by the frame stretch.
constexpr double clock_follow_limit = 1.0;
// The 41 bytes ahead of the description and these 982 add up to 1023, so the longest client info
// packet just fits datagram_max.
constexpr int rider_info_packet_max = 982;
// An entry is a 2-byte slot, a 2-byte ping, a 4-byte tick and a 39-byte packed bike state;
// racing_update sends its own state in the same 39 bytes.
constexpr int state_entry_bytes = 47;

// The shortest packet of each server type that carries the fields read.
int minimum_length(int type)
{
    // The handlers read fixed offsets and subtract header sizes from the length without checking
    // again, so a number here must grow with any new field. Type 4, for example, reads a 20-byte
    // digest at offset 17, hence 37, and its track name may then be empty but never of negative
    // length.
    switch (type) {
    case 2: return 13;
    case 4: return 37;
    case 6: return 9;
    case 8: return 9;
    case 10: return 13;
    case 11: return 17;
    case 14: return 5;
    case 17: return 6;
    case 18: return 5;
    default: return 1;
    }
}

double leave_started;      // game_clock when state 15 began
int leave_state_seen;      // state 15 was in force at the last update
double last_heard_time;    // game_clock of the newest packet from the server
// The server's ticks run on its 32-bit clock, which may stand anywhere and
// wrap: a tick is newer than another by their difference, so "none yet"
// cannot be a tick value and is kept apart.
bool server_clock_seen;             // a clock or states packet came in this session
bool slot_state_seen[rider_slot_count]; // a state of the slot was accepted in this session
// server_name points into this buffer while a connection is wanted, so the caller's text need not
// outlive client_connect.
char server_name_buffer[server_name_max + 1];

// ---------------------------------------------------------------------------
// Packing
// ---------------------------------------------------------------------------

// Type, client slot and connection id: the first nine bytes of every
// client packet but the hello.
void put_head(uint8_t* p, int type)
{
    p[0] = uint8_t(type);
    put_u32(p + 1, uint32_t(client_slot));
    put_u32(p + 5, connection_id);
}

void print_send_error()
{
    // A failed send with no error text stays silent. The handshake packets are repeated by later
    // updates, so a failure here needs no handling of its own.
    if (net_last_error)
        console_printf("sendto error (%.100s)", net_last_error);
}

// Sends a packet; on success prints the line given (if any).
int send_packet(const uint8_t* p, int length, const char* done)
{
    if (net_send(udp_socket, p, length, &server_address_record) < 0) {
        print_send_error();
        return 0;
    }
    if (done)
        console_print(done);
    return 1;
}

void send_short(int type, uint32_t value, const char* done)
{
    uint8_t p[13];
    put_head(p, type);
    put_u32(p + 9, value);
    send_packet(p, 13, done);
}

void send_hello()
{
    // The hello has no slot or connection id to carry, because the server hands those out in its
    // type 2 answer. Bytes 5 to 8 stay zero, and the first field only says whether a password will
    // follow.
    uint8_t p[13] = {};
    p[0] = 0;
    put_u32(p + 1, server_password ? 1u : 0u);
    put_u32(p + 9, hello_magic);
    send_packet(p, 13, "Contacting server\n");
}

void send_client_info()
{
    uint8_t p[41 + rider_info_packet_max] = {};
    put_head(p, 3);
    // The proof fills four bytes at offset 9. The description starts at 41, and the bytes between
    // them stay zero from the initializer.
    password_proof(server_password, connection_id, p + 9);
    char info[rider_info_packet_max];
    build_rider_info(info, rider_info_packet_max);
    int n = int(strlen(info));
    memcpy(p + 41, info, size_t(n));
    send_packet(p, 41 + n, "Sending client info\n");
    // The description just sent is current, so racing_update need not queue it again unless it
    // changes later.
    rider_info_changed = 0;
}

bool slot_set()
{
    // The value rider_slot_count, one past the last slot, stands for no slot. client_reset stores
    // it, and the packet handlers test for it before they use client_slot as an index.
    return client_slot >= 0 && client_slot < rider_slot_count;
}

bool race_slot_set()
{
    return race_slot >= 0 && race_slot < rider_slot_count;
}

bike* local_bike()
{
    return slot_set() ? slot_bike[client_slot] : nullptr;
}

// ---------------------------------------------------------------------------
// Racing: gate reports, state packets, rider descriptions
// ---------------------------------------------------------------------------

void racing_update()
{
    bike* b = local_bike();
    if (b && race_slot_set()) {
        int passed = bike_gates_passed(b);
        // A report goes out only when the count differs from the last one reported, and it names
        // just the newest gate: going from 2 to 4 between updates reports gate 3 alone. A count
        // that falls back to 0 reports gate 0xFFFFFFFF with time 0.
        if (passed != reported_gates) {
            reported_gates = passed;
            uint8_t m[12];
            put_u32(m, session_id);
            put_u32(m + 4, uint32_t(passed - 1));
            put_u32(m + 8, uint32_t(passed > 0 ? bike_gate_time(b, passed - 1) : 0));
            queue_reliable_message(21, m, 12);
        }
        // Bike states go out on every fourth race tick and are not repeated, since a newer one
        // replaces a lost one. Gate reports take the reliable queue because each is sent once.
        if (race_clock % 4 == 0) {
            uint8_t p[60];
            put_head(p, 11);
            put_u32(p + 9, session_id);
            put_u32(p + 13, newest_server_tick);
            // This is the local time that own_ping later subtracts when it comes back as an echo.
            put_u32(p + 17, uint32_t(race_clock));
            bike_state_pack(b, p + 21);
            send_packet(p, 60, nullptr);
        }
    }
    // While the rider set-up is on screen the flag stays set, so several edits there go out as one
    // description once it closes.
    if (rider_info_changed && !(client_steps.rider_setup_shown && client_steps.rider_setup_shown())) {
        char info[465];
        build_rider_info(info, 465);
        queue_reliable_message(3, info, int(strlen(info)));
        rider_info_changed = 0;
    }
}

void send_for_state()
{
    // Each reply here is sent again about once a second until a server packet moves join_state on.
    // That repetition is what makes the handshake survive lost datagrams, so the handlers only
    // change the state and never send anything themselves.
    switch (join_state) {
    case join_contacting: send_hello(); break;
    case join_version_accepted: send_client_info(); break;
    case join_track_found: send_short(5, session_id, "Sending track acknowledgment\n"); break;
    case join_riders_arriving: {
        uint8_t p[17];
        put_head(p, 7);
        put_u32(p + 9, session_id);
        // The acknowledgment names the highest slot described so far, so the same packet serves
        // for every rider and for repeats.
        put_u32(p + 13, uint32_t(last_rider_index));
        char line[64];
        snprintf(line, sizeof line, "Sending bike acknowledgment %d\n", last_rider_index);
        send_packet(p, 17, line);
        break;
    }
    case join_joined: send_short(9, session_id, nullptr); break;
    case join_restart: send_short(14, session_id, "Sending restart\n"); break;
    case join_leaving: {
        uint8_t p[9];
        put_head(p, 15);
        send_packet(p, 9, "Disconnecting\n");
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Fake lag and loss: received datagrams wait in a queue of their own, and a
// share of them is dropped. Its random numbers are its own, so a lossy link
// never changes the race's random sequence.
// ---------------------------------------------------------------------------

struct lag_entry {
    double arrival;
    uint8_t data[1024];
    int length;
    server_address sender;
};
constexpr int lag_queue_size = 1024;
lag_entry lag_entries[lag_queue_size];
// The first lag_count pointers are the waiting datagrams in order of arrival, and the rest are
// free entries. Every entry appears exactly once, so only pointers move and never the 1 KB
// buffers.
lag_entry* lag_order[lag_queue_size];
int lag_count;
bool lag_order_filled;
uint32_t loss_random_state = 12345u;

// Uniform in 0..32767.
int loss_random()
{
    loss_random_state = loss_random_state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the result is taken from
    // bits 16 to 30.
    return int((loss_random_state >> 16) & 0x7fff);
}

int take_lagged(uint8_t* out, server_address* sender)
{
    if (!lag_order_filled) {
        for (int i = 0; i < lag_queue_size; i++)
            lag_order[i] = &lag_entries[i];
        lag_order_filled = true;
    }
    // The socket is drained before anything is handed out, so that each datagram is stamped with
    // the clock of the update that read it. A full queue leaves the remaining datagrams in the
    // socket.
    while (lag_count < lag_queue_size) {
        lag_entry* e = lag_order[lag_count];
        e->arrival = game_clock;
        int n = net_receive(udp_socket, e->data, int(sizeof e->data), &e->sender);
        if (n < 0)
            break;
        e->length = n;
        // fake_loss works as a percentage: at 10, draws below 3270 out of 32768 are dropped, about
        // one in ten. At 100 the limit is 32700, so a rare datagram still gets through.
        if (loss_random() < fake_loss * 327)
            continue; // dropped: the entry is used again
        lag_count++;
    }
    // Only the oldest datagram is looked at, which keeps delivery in order. The comparison is
    // strict, so even with no lag set a datagram waits until game_clock has moved past its
    // arrival.
    if (lag_count == 0 || !(lag_order[0]->arrival + fake_lag < game_clock))
        return -1;
    lag_entry* e = lag_order[0];
    int n = e->length < datagram_max ? e->length : datagram_max;
    memcpy(out, e->data, size_t(n));
    *sender = e->sender;
    // The delivered entry goes to the back of the table, where it is free again, and the others
    // move up one place. Its data has been copied out by now, so reuse cannot disturb the caller.
    memmove(lag_order, lag_order + 1, sizeof(lag_entry*) * size_t(lag_queue_size - 1));
    lag_order[lag_queue_size - 1] = e;
    lag_count--;
    return n;
}

// ---------------------------------------------------------------------------
// Server packets
// ---------------------------------------------------------------------------

bool session_matches(const uint8_t* p)
{
    return get_u32(p + 1) == session_id;
}

void on_version(const uint8_t* p)
{
    if (join_state != join_contacting)
        return;
    uint32_t slot = get_u32(p + 1);
    if (slot >= uint32_t(rider_slot_count))
        return; // no slot to race in: keep contacting
    // Slot and connection id are stored before the version is compared, because the leave packet
    // sent after a mismatch carries both in its head.
    client_slot = int(slot);
    connection_id = get_u32(p + 5);
    // Zero makes the send interval count as elapsed once game_clock has reached one second, so the
    // reply to this packet does not wait for the rest of the interval. The other handlers clear it
    // for the same reason.
    last_send_time = 0;
    if (get_u32(p + 9) == uint32_t(protocol_version)) {
        join_state = join_version_accepted;
    } else {
        console_print("Server version does not match client version\n");
        join_state = join_leaving;
    }
}

void on_track(const uint8_t* p, int length)
{
    if (!slot_set() || (join_state != join_version_accepted && join_state != join_restart))
        return;
    uint32_t session = get_u32(p + 1);
    // On a first join session_id is 0 and any session is taken. After a restart it already holds
    // the announced session, so a late track packet of the old race is ignored.
    if (session_id != 0 && session_id != session)
        return;
    session_id = session;
    server_time_limit = int(get_u32(p + 5));
    server_laps = int(get_u32(p + 9));
    server_start_tick = int(get_u32(p + 13));
    memcpy(server_track_digest, p + 17, 20);
    char name[datagram_max + 1];
    // The name has no terminator in the packet and runs to its end. At most 1023 - 37 = 986 bytes
    // are copied, which leaves room for the zero.
    memcpy(name, p + 37, size_t(length - 37));
    name[length - 37] = 0;
    last_send_time = 0;
    const char* found = nullptr;
    for (int i = 0; i < track_count; i++)
        if (track_folders[i] && !strcmp(track_folders[i], name))
            found = track_folders[i];
    if (!found) {
        console_printf("Can't find track '%.150s'\n", name);
        join_state = join_leaving;
        return;
    }
    server_track_name = intern_string(found);
    join_state = join_track_found;
    // The old race's riders and ticks must go before the first rider packet: on_rider compares
    // slots with last_rider_index, and a value left from the last race would make it refuse the
    // low slots.
    client_clear_race_tables();
}

void on_rider(const uint8_t* p, int length)
{
    if (!slot_set() || (join_state != join_track_found && join_state != join_riders_arriving) ||
        !session_matches(p))
        return;
    uint32_t slot = get_u32(p + 5);
    if (slot >= uint32_t(rider_slot_count))
        return;
    // The value rider_slot_count means none has come yet. After slot 3, a repeated 3 or a late 2
    // is ignored while 5 is accepted, so gaps are allowed.
    if (last_rider_index != rider_slot_count && !(uint32_t(last_rider_index) < slot))
        return; // descriptions come in rising slot order, each once
    char text[datagram_max + 1];
    memcpy(text, p + 9, size_t(length - 9));
    text[length - 9] = 0;
    parse_rider_info(int(slot), text);
    last_rider_index = int(slot);
    net_slot_kind[slot] = 5;
    join_state = join_riders_arriving;
    last_send_time = 0;
}

void on_joined(const uint8_t* p, int length)
{
    // A race without other riders sends no descriptions, so this packet may also follow the track
    // packet directly.
    if (!slot_set() || (join_state != join_track_found && join_state != join_riders_arriving) ||
        !session_matches(p))
        return;
    net_slot_kind[client_slot] = 1;
    char text[datagram_max + 1];
    memcpy(text, p + 9, size_t(length - 9));
    text[length - 9] = 0;
    parse_rider_info(client_slot, text);
    uint32_t start = get_u32(p + 5);
    // An out-of-range value becomes "no race slot". The client then still follows the race, but
    // racing_update sends neither gate reports nor bike states.
    race_slot = start < uint32_t(rider_slot_count) ? int(start) : rider_slot_count;
    if (client_steps.start_race)
        client_steps.start_race(net_slot_kind, server_time_limit, server_laps);
    join_state = join_joined;
    last_send_time = 0;
    // The comparison comes after the race has been started, and a mismatch replaces the
    // join_joined set just above, so the next packet sent is the leave packet.
    if (memcmp(track_digest, server_track_digest, 20) != 0) {
        console_printf("Client track modified - does not match server's track (%.100s)\n",
            server_track_name ? server_track_name : "");
        join_state = join_leaving;
    }
}

void print_race_length()
{
    if (client_steps.print_race_length)
        client_steps.print_race_length();
}

void clock_step(uint32_t tick)
{
    // Only the first tick of a session sets race_clock. Later ones move just the estimate, so the
    // local race time never jumps with the network.
    if (!server_clock_seen)
        race_clock = int(tick);
    if (!server_clock_seen || tick_difference(int(tick), int(newest_server_tick)) > 0) {
        newest_server_tick = tick;
        // 0 is the estimate's "not started": the clock's tick 0 counts on from 1.
        server_tick_estimate = tick != 0 ? tick : 1;
    }
    server_clock_seen = true;
    // The first clock or states packet is what ends the handshake. Even an old tick does so, and
    // the race length is printed only on that change.
    if (join_state != join_racing)
        print_race_length();
    join_state = join_racing;
}

void own_ping(uint32_t echo)
{
    // An echo of 0 means the server has no client time to return yet. Otherwise the unsigned
    // difference is the round trip in ticks, also across a wrap: a state sent at 5000 and echoed
    // at 5012 gives 12. The caller has already checked client_slot.
    if (echo != 0)
        slot_ping[client_slot] = int(uint32_t(race_clock) - echo);
}

void on_clock(const uint8_t* p)
{
    if (!slot_set() || (join_state != join_joined && join_state != join_racing) || !session_matches(p))
        return;
    // The ping is measured before clock_step, which on the first packet of a session overwrites
    // the race_clock it is measured with.
    own_ping(get_u32(p + 9));
    clock_step(get_u32(p + 5));
}

void on_states(const uint8_t* p, int length)
{
    if (!slot_set() || (join_state != join_joined && join_state != join_racing) || !session_matches(p))
        return;
    uint32_t tick = get_u32(p + 5), echo = get_u32(p + 9), count = get_u32(p + 13);
    int at = 17;
    for (uint32_t i = 0; i < count; i++, at += state_entry_bytes) {
        // The count is only a claim by the sender; this check against the real length ends the
        // loop. A full 1023-byte packet holds at most 21 entries. Entries read before a short one
        // are kept, but the packet's tick is then not used.
        if (at + state_entry_bytes > length) {
            console_print("State packet too small");
            return;
        }
        const uint8_t* e = p + at;
        uint32_t slot = get_u16(e), state_tick = get_u32(e + 4);
        // Datagrams can arrive twice or out of order, so a state counts only if its own tick is
        // newer than the last one accepted for that slot. The first state of a slot has nothing to
        // compare with and is accepted whatever its tick.
        if (slot < uint32_t(rider_slot_count) && slot_control[slot] == 1 && slot_bike[slot] &&
            (!slot_state_seen[slot] || tick_difference(int(state_tick), slot_state_tick[slot]) > 0)) {
            slot_state_seen[slot] = true;
            slot_state_tick[slot] = int(state_tick);
            slot_ping[slot] = int(get_u16(e + 2));
            add_state_to_history(int(slot), e + 8, int(state_tick));
        }
        own_ping(echo);
    }
    clock_step(tick);
}

void on_new_session(const uint8_t* p)
{
    if (!slot_set() || (join_state != join_joined && join_state != join_racing))
        return;
    uint32_t session = get_u32(p + 1);
    // Sessions only rise, so a repeat of the announcement that was already answered does not start
    // the restart over. From join_restart the next track packet leads through the same steps as a
    // first join.
    if (session > session_id) {
        session_id = session;
        join_state = join_restart;
        last_send_time = 0; // the acknowledgment goes out at the next tick

    }
}

void handle_packet(const uint8_t* p, int length)
{
    // The type byte is read as signed, so values from 128 up become negative and fail the range
    // test below.
    int type = int(int8_t(p[0]));
    if (type < 1 || type > 18 || length < minimum_length(type))
        return;
    switch (type) {
    case 1: console_print("Server is full\n"); break;
    case 2: on_version(p); break;
    case 4: on_track(p, length); break;
    case 6: on_rider(p, length); break;
    case 8: on_joined(p, length); break;
    case 10: on_clock(p); break;
    case 11: on_states(p, length); break;
    case 14: on_new_session(p); break;
    case 15:
        console_print("Disconnected\n");
        // This closes the socket in the middle of the receive loop, which is why
        // receive_server_packets tests udp_socket before every read.
        client_reset();
        break;
    case 16: {
        char text[datagram_max + 1];
        memcpy(text, p + 1, size_t(length - 1));
        text[length - 1] = 0;
        // The text goes through a format of its own, so a percent sign in it is printed as it
        // stands.
        console_printf("%s", text);
        join_state = join_leaving;
        last_send_time = 0;
        break;
    }
    case 17: reliable_receive(p, length); break;
    case 18: reliable_acknowledged(p, length); break;
    default: break;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Public operations
// ---------------------------------------------------------------------------

void client_clear_race_tables()
{
    for (int slot = 0; slot < rider_slot_count; slot++) {
        slot_rider_info[slot] = rider_description{};
        net_slot_kind[slot] = 0;
        slot_state_tick[slot] = 0;
        slot_state_seen[slot] = false;
        slot_ping[slot] = 0;
    }
    // With the flag down, the next clock packet sets race_clock afresh, even if its tick is lower
    // than that of the race before.
    server_clock_seen = false;
    last_rider_index = rider_slot_count;
    race_slot = rider_slot_count;
    server_tick_estimate = 0;
    newest_server_tick = 0;
    reported_gates = 0;
    state_history_clear_all();
}

void password_proof(const char* password, uint32_t connection, uint8_t out[4])
{
    // Without a password the proof is four zero bytes.
    memset(out, 0, 4);
    if (!password)
        return;
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, password, strlen(password));
    uint8_t id[4];
    put_u32(id, connection);
    ripemd160_update(&ctx, id, 4);
    ripemd160_final(&ctx);
    // Only the first four elements of the digest are used, in reverse order: out[0] takes
    // digest[3] and out[3] takes digest[0]. Hashing the connection id after the password gives
    // each connection a proof of its own.
    for (int i = 0; i < 4; i++)
        out[i] = ctx.digest[3 - i];
}

void receive_server_packets()
{
    uint8_t buffer[datagram_max];
    while (udp_socket != -1) {
        server_address sender{};
        int n;
        if (fake_lag == 0.0 && fake_loss == 0)
            n = net_receive(udp_socket, buffer, datagram_max, &sender);
        else
            n = take_lagged(buffer, &sender);
        if (n < 0) {
            if (net_last_error)
                console_print(net_last_error);
            return;
        }
        // Empty datagrams and those from any other address are skipped before last_heard_time is
        // set, so they cannot keep a silent server looking alive.
        if (n < 1 || !net_same_address(&sender, &server_address_record))
            continue;
        last_heard_time = game_clock;
        handle_packet(buffer, n);
    }
}

int client_server_clock_live()
{
    if (udp_socket == -1 || join_state == join_leaving)
        return 0;
    // While the first answer is still awaited there is no silence to measure, so the clock counts
    // as live however long that takes.
    return join_state == join_contacting || game_clock - last_heard_time < clock_follow_limit;
}

void client_network_update()
{
    if (!server_name)
        return;
    if (udp_socket == -1) {
        // Each failure in this block clears server_name, so the attempt ends with one message
        // instead of being repeated at every update.
        if (!generic_shapes_ok) {
            console_print("Fixed file mismatch\n");
            server_name = nullptr;
            return;
        }
        if (!net_address(&server_address_record, server_name, default_server_port)) {
            console_print("Can't resolve address\n");
            server_name = nullptr;
            return;
        }
        udp_socket = net_socket();
        if (udp_socket == -1) {
            console_print("Can't create socket\n");
            server_name = nullptr;
            return;
        }
        join_state = join_contacting;
        // The first hello goes out right here, so the interval starts now and the next one follows
        // a second later.
        last_send_time = game_clock;
        last_heard_time = game_clock;
        leave_state_seen = 0;
        send_hello();
    }
    // 0 means the server's clock has not started, so the count steps over
    // it when the 32-bit tick wraps.
    if (server_tick_estimate != 0 && ++server_tick_estimate == 0)
        server_tick_estimate = 1;
    // Receiving comes before sending, so an answer to a packet read now can leave in this same
    // update.
    receive_server_packets();
    if (udp_socket == -1)
        return;

    // A server that has answered and then falls silent is gone: the race
    // is left as Disconnect leaves it.
    if (join_state != join_contacting && join_state != join_leaving &&
        game_clock - last_heard_time >= silence_limit) {
        console_print("Connection to server lost");
        join_state = join_leaving;
        last_send_time = 0;
    }

    // A server that never answers the leave packets is given up on.
    if (join_state == join_leaving) {
        if (!leave_state_seen)
            leave_started = game_clock;
        leave_state_seen = 1;
        // Leave packets go out about once a second, so roughly ten are tried before the connection
        // is dropped without an answer.
        if (game_clock - leave_started >= leave_give_up) {
            console_print("Disconnected\n");
            client_reset();
            return;
        }
    } else {
        leave_state_seen = 0;
    }

    if (file_send_ready)
        file_send_tick();
    // The reliable queue is served at every update, ahead of the one-second limit below, which
    // holds back only the handshake packets.
    reliable_send_head();
    // During the race the limit does not apply, and racing_update decides for itself what is due.
    if (join_state != join_racing) {
        if (last_send_time + send_interval > game_clock)
            return;
        last_send_time = game_clock;
    }
    if (join_state == join_racing)
        racing_update();
    else
        send_for_state();
}

void client_reset()
{
    net_close(udp_socket);
    udp_socket = -1;
    client_slot = rider_slot_count;
    server_start_tick = 0;
    // A null name keeps client_network_update from opening a new socket at the next update.
    server_name = nullptr;
    server_tick_estimate = 0;
    newest_server_tick = 0;
    server_clock_seen = false;
    reported_gates = 0;
    join_state = join_contacting;
    connection_id = 0;
    session_id = 0;
    server_time_limit = 0;
    last_send_time = 0.0;
    server_laps = 0;
    race_slot = rider_slot_count;
    rider_info_changed = 0;
    arcade_disabled = 0;
    off_course_bias = 10.0f;
    off_course_scale = 1.5f;
    reliable_free_lists();
    // Emptying the queue needs only the count, because the pointers in lag_order remain a complete
    // set of entries in whatever order they stand.
    lag_count = 0;
    leave_state_seen = 0;
}

void client_leave_server()
{
    // The leave packet is sent once and no answer is awaited, unlike join_leaving, so this also
    // suits a shutdown after which no further update runs.
    if (udp_socket != -1) {
        uint8_t p[9];
        put_head(p, 15);
        send_packet(p, 9, "Disconnecting\n");
    }
    client_reset();
}

void client_request_restart()
{
    // The request is sent once and not repeated. If the server agrees, it announces a new session,
    // and on_new_session takes over from there.
    if (udp_socket != -1 && join_state == join_racing)
        send_short(13, 1, "Requesting restart\n");
}

void client_connect(const char* text)
{
    // Only the name is stored here, cut to server_name_max characters if longer. Resolving it and
    // opening the socket are left to client_network_update.
    snprintf(server_name_buffer, sizeof server_name_buffer, "%s", text);
    server_name = server_name_buffer;
}
