/*
 * Answers each client datagram by its type byte and moves the client through the stages of
 * joining, while step drives everything that depends on time: the clock, resends and relayed
 * states. Whatever the server sends passes through out to the send callback. A client whose
 * session differs from the server's is told of the new one until it asks for the track again. The
 * fake network below records the client's sends, pump feeds them to receive, and the answers wait
 * in inbox until the client reads them.
 */
#include "support/race_server.h"

#include "files/files.h"
#include "support/check_digest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <netinet/in.h>

namespace race_test {

// Least significant byte first on every host: 0x01020304 becomes 04 03 02 01.
void put_u32(bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Keeps the low 16 bits only; anything above them is dropped.
void put_u16(bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

uint32_t get_u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

namespace {

bytes packet(int type)
{
    return bytes{uint8_t(type)};
}

void append(bytes& b, const std::string& text)
{
    b.insert(b.end(), text.begin(), text.end());
}

// The rider's name, line 3 of its description; "Rider" and the slot when it
// gave none.
std::string chat_name(const server_client& c)
{
    size_t first = c.rider_info.find('\n');
    size_t second = first == std::string::npos ? first : c.rider_info.find('\n', first + 1);
    std::string name;
    // For "a\nb\nAnn\n" the second newline is at 3 and the third at 7, so 7 - 3 - 1 = 3 characters
    // are taken. Without a third newline the length is huge and substr stops at the end of the
    // text.
    if (second != std::string::npos)
        name = c.rider_info.substr(second + 1, c.rider_info.find('\n', second + 1) - second - 1);
    return name.empty() ? "Rider " + std::to_string(c.slot) : name;
}

} // namespace

void race_server::out(int client, const bytes& datagram)
{
    if (!silent && send)
        send(client, datagram);
}

int race_server::racing_count() const
{
    int n = 0;
    for (const server_client& c : clients)
        n += c.present && c.stage == 3;
    return n;
}

void race_server::send_reliable(int client, int type, const bytes& payload, double hold)
{
    // The packet is 17, the sequence number, the message type, then the payload. It is kept in
    // unacked until packet 18 names its number, and step sends it again every half second. A held
    // message is not sent here at all: its first send is step's resend once the hold is over.
    server_client& c = clients[size_t(client)];
    bytes p = packet(17);
    put_u32(p, c.reliable_out);
    p.push_back(uint8_t(type));
    p.insert(p.end(), payload.begin(), payload.end());
    c.unacked.push_back({c.reliable_out, p, now + (hold > 0 ? hold : 0.5)});
    c.reliable_out++;
    if (hold <= 0)
        out(client, p);
}

void race_server::send_reliable_text(int client, int type, const std::string& text, double hold)
{
    send_reliable(client, type, bytes(text.begin(), text.end()), hold);
}

void race_server::restart()
{
    session++;
    for (size_t i = 0; i < clients.size(); i++) {
        server_client& c = clients[i];
        // A client that has not joined yet is passed over. If it then joins in the old session,
        // step finds the mismatch and sends it packet 14.
        if (!c.present || c.stage < 2)
            continue;
        bytes p = packet(14);
        put_u32(p, session);
        out(int(i), p);
        c.restart_resend = now + 0.5;
    }
}

bool race_server::others_joined(int index) const
{
    for (size_t i = 0; i < clients.size(); i++)
        if (int(i) != index && clients[i].present && clients[i].announced)
            return true;
    return false;
}

void race_server::send_error(int client, const std::string& text)
{
    bytes p = packet(16);
    append(p, text);
    out(client, p);
}

void race_server::disconnect(int client)
{
    // Read before the entry is wiped. The entry is emptied and not erased, because the index is
    // the client number and the others' must not shift.
    bool was_announced = clients[size_t(client)].announced;
    clients[size_t(client)] = server_client{};
    out(client, packet(15));
    // The riders left race without it.
    if (was_announced && others_joined(client))
        restart();
}

void race_server::receive(int index, const uint8_t* data, int length)
{
    if (length < 1 || index < 0)
        return;
    if (size_t(index) >= clients.size())
        clients.resize(size_t(index) + 1);
    // Taken after the resize, which can move the clients and would leave an earlier reference
    // dangling.
    server_client& c = clients[size_t(index)];
    int type = data[0];
    if (type == 0) {
        if (length < 13)
            return;
        // A repeated hello from a known client gets the same answer again and keeps its progress;
        // only a new one starts from an empty entry.
        if (!c.present) {
            int present = 0;
            // The newcomer is not present yet, so only others are counted: with max_clients 8 and
            // eight present, a ninth gets packet 1.
            for (const server_client& o : clients)
                present += o.present;
            if (present >= max_clients) {
                out(index, packet(1));
                return;
            }
            c = server_client{};
            c.present = true;
            c.slot = first_slot + uint32_t(index);
            c.connection = connection_base + uint32_t(index);
        }
        bytes p = packet(2);
        put_u32(p, c.slot);
        put_u32(p, c.connection);
        put_u32(p, uint32_t(version));
        out(index, p);
        return;
    }
    if (!c.present || length < 9)
        return;
    // Recording the session here is what stops step's packet 14 repeats. Back at stage 1, the
    // client gets no states and has none relayed until it is ready again.
    auto send_track = [&] {
        bytes p = packet(4);
        put_u32(p, session);
        put_u32(p, uint32_t(time_limit));
        put_u32(p, uint32_t(laps));
        put_u32(p, uint32_t(start_tick));
        p.insert(p.end(), digest, digest + 20);
        append(p, track);
        out(index, p);
        c.stage = 1;
        c.session = session;
        c.state.clear(); // a new race: its states start again
        c.state_tick = 0;
    };
    // Descriptions and joined go in the session the client names, so one
    // caught by a new session while it joins still gets to state 9, where
    // packet 14 takes it on to the new one.
    auto session_of = [&] { return length >= 13 ? get_u32(data + 9) : session; };
    // The stage is only raised here, so a repeated request does not take a racing client out of
    // its race.
    auto send_joined = [&] {
        bytes p = packet(8);
        put_u32(p, session_of());
        put_u32(p, size_t(index) < start_positions.size() ? start_positions[size_t(index)] : c.slot);
        append(p, c.rider_info);
        out(index, p);
        if (c.stage < 2)
            c.stage = 2;
    };
    switch (type) {
    case 3: {
        if (length < 41)
            return;
        if (!password.empty()) {
            // Worked out by the tests' own digest, not the game's.
            std::array<uint8_t, 4> proof = check_digest::password_proof(password, c.connection);
            if (memcmp(proof.data(), data + 9, 4) != 0) {
                send_error(index, "Wrong password");
                return;
            }
        }
        // Length is at least 41 here, so the text may be empty but its size cannot wrap below
        // zero.
        c.rider_info.assign(reinterpret_cast<const char*>(data + 41), size_t(length - 41));
        if (!c.announced) {
            // A rider joins: the riders racing start a new race with it.
            c.announced = true;
            // The restart comes before send_track so that the newcomer gets the new session's
            // track at once: with others in session 1, it is sent session 2. Being below stage 2,
            // it gets no packet 14 from this restart.
            if (others_joined(index))
                restart();
        }
        send_track();
        break;
    }
    case 5:
        // The other riders' descriptions go out before the joined packet. A rider without a
        // description is left out.
        for (size_t i = 0; i < clients.size(); i++) {
            const server_client& o = clients[i];
            if (int(i) == index || !o.present || o.rider_info.empty())
                continue;
            bytes p = packet(6);
            put_u32(p, session_of());
            put_u32(p, o.slot);
            append(p, o.rider_info);
            out(index, p);
        }
        send_joined();
        break;
    case 7: send_joined(); break;
    case 9: {
        if (length < 13 || get_u32(data + 9) != session) {
            c.stage = 2; // an old session's race: packet 14 follows
            return;
        }
        c.stage = 3;
        // Used once: after the first ready client it is 0 again, and later ones find the clock
        // running on.
        if (tick_at_ready) {
            tick = tick_at_ready;
            tick_at_ready = 0;
        }
        bytes p = packet(10);
        put_u32(p, session);
        put_u32(p, tick);
        put_u32(p, 0);
        out(index, p);
        break;
    }
    case 11: {
        // The state is the 39 bytes from 21 to 59, hence the 60. A state from another session is
        // dropped, as its ticks belong to another race.
        if (length < 60 || get_u32(data + 9) != session)
            return;
        uint32_t t = get_u32(data + 17);
        // Datagrams can arrive out of order. With tick 200 stored, a state of tick 190 does not
        // replace it; the first state is taken whatever its tick.
        if (c.state.empty() || t > c.state_tick) {
            c.state.assign(data + 21, data + 60);
            c.state_tick = t;
        }
        c.echo_tick = t;
        break;
    }
    case 13: restart(); break;
    case 14: send_track(); break;
    case 15: disconnect(index); break;
    case 17: {
        if (length < 14)
            return;
        // Left before the acknowledgement, so the client sees the message as lost.
        if (c.ignore_reliable)
            return;
        uint32_t seq = get_u32(data + 9);
        // Acknowledged before the sequence is checked: a repeat whose first answer was lost must
        // be answered again, yet it is not delivered twice.
        bytes ack = packet(18);
        put_u32(ack, seq);
        out(index, ack);
        if (seq != c.reliable_in)
            return;
        c.reliable_in++;
        c.messages.emplace_back(data, data + length);
        int message = data[13];
        std::string text(reinterpret_cast<const char*>(data + 14), size_t(length - 14));
        if (message == 19) {
            // Chat goes on to the other riders as a server text that names
            // who said it.
            c.chat.push_back(text);
            std::string line = chat_name(c) + ": " + text;
            for (size_t i = 0; i < clients.size(); i++)
                if (int(i) != index && clients[i].present && clients[i].stage == 3)
                    send_reliable_text(int(i), 19, line);
        } else if (message == 21 && length >= 26) {
            // The sender is named by the slot the server gave it. The words at 18 and 22 pass
            // unchanged, the last ending at byte 25, hence the length of 26.
            for (size_t i = 0; i < clients.size(); i++) {
                if (int(i) == index || !clients[i].present || clients[i].stage != 3)
                    continue;
                bytes m;
                put_u32(m, session);
                put_u32(m, 1);
                put_u32(m, c.slot);
                put_u32(m, get_u32(data + 18));
                put_u32(m, get_u32(data + 22));
                send_reliable(int(i), 21, m);
            }
        } else if (message == 24 && text == "sendfile") {
            send_reliable_text(index, 24, "sendready");
        } else if (message == 3) {
            // The new description is used for chat names at once and reaches other clients when
            // they next send packet 5.
            c.rider_info = text;
        }
        break;
    }
    case 18: {
        if (length < 13)
            return;
        uint32_t seq = get_u32(data + 9);
        // Sequence numbers are not shared within a client's list, so the search ends at the first
        // match. An unknown or repeated acknowledgement changes nothing.
        for (size_t i = 0; i < c.unacked.size(); i++)
            if (c.unacked[i].seq == seq) {
                c.unacked.erase(c.unacked.begin() + long(i));
                break;
            }
        break;
    }
    default: break;
    }
}

void race_server::step(double dt)
{
    now += dt;
    // 128 ticks a second, with the part below a whole tick carried over. Four steps of 0.01 s give
    // 5.12 ticks: the clock moves 1, 1, 1 and 2, and 0.12 stays.
    tick_fraction += dt * 128;
    uint32_t whole = uint32_t(tick_fraction);
    tick += whole;
    tick_fraction -= whole;
    for (size_t i = 0; i < clients.size(); i++) {
        server_client& c = clients[i];
        if (!c.present)
            continue;
        // Held messages leave here for the first time too, since their resend time is the end of
        // the hold.
        for (server_client::pending& m : c.unacked)
            if (m.resend <= now) {
                m.resend = now + 0.5;
                out(int(i), m.packet);
            }
        if (c.stage >= 2 && c.session != session && c.restart_resend <= now) {
            // Still in an old session's race: told again until it answers.
            bytes p = packet(14);
            put_u32(p, session);
            out(int(i), p);
            c.restart_resend = now + 0.5;
        }
        if (c.stage != 3 || c.session != session)
            continue;
        bytes p = packet(11);
        put_u32(p, session);
        put_u32(p, tick);
        put_u32(p, c.echo_tick);
        // Built apart from the packet because the count goes before the entries and is known only
        // after them.
        bytes entries;
        uint32_t count = 0;
        for (const server_client& o : clients) {
            // Left out are the receiver itself, riders not racing in this session and riders with
            // no state yet. Their absence lowers the count, which may be 0.
            if (&o == &c || !o.present || o.stage != 3 || o.session != session || o.state.empty())
                continue;
            put_u16(entries, o.slot);
            put_u16(entries, 8);
            put_u32(entries, o.state_tick);
            if (o.relay_as) {
                // A copy, so that a change made for one receiver touches neither the stored state
                // nor what the others get.
                bytes relayed = o.state;
                o.relay_as(i, relayed);
                entries.insert(entries.end(), relayed.begin(), relayed.end());
            } else {
                entries.insert(entries.end(), o.state.begin(), o.state.end());
            }
            count++;
        }
        put_u32(p, count);
        p.insert(p.end(), entries.begin(), entries.end());
        out(int(i), p);
    }
}

// ---------------------------------------------------------------------------
// The fake network
// ---------------------------------------------------------------------------

namespace fake_net {
namespace {

std::vector<bytes> sent_list;
// Index in sent_list of the first datagram pump has not handed on; pumping removes nothing from
// the list.
size_t pumped;
struct arriving {
    bytes data;
    server_address from;
};
std::deque<arriving> inbox;
int open_flag;
int send_error;
race_server* attached;

int fake_open()
{
    open_flag = 1;
    return 3;
}

int fake_send(int, const void* data, int length, const server_address*)
{
    // A failed send is not recorded, so neither sent() nor the attached server sees it.
    if (send_error) {
        errno = send_error;
        return -1;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    sent_list.emplace_back(p, p + length);
    return length;
}

int fake_receive(int, void* buffer, int capacity, server_address* from)
{
    // What a non-blocking socket reports when nothing is waiting.
    if (inbox.empty()) {
        errno = EAGAIN;
        return -1;
    }
    arriving a = inbox.front();
    inbox.pop_front();
    // A datagram longer than the buffer is cut to fit and its rest is lost, as UDP does.
    int n = int(a.data.size()) < capacity ? int(a.data.size()) : capacity;
    if (n > 0)
        memcpy(buffer, a.data.data(), size_t(n));
    *from = a.from;
    return n;
}

void fake_close(int)
{
    open_flag = 0;
}

const net_socket_layer layer = {fake_open, fake_send, fake_receive, fake_close};

} // namespace

void install()
{
    sent_list.clear();
    inbox.clear();
    pumped = 0;
    open_flag = 0;
    send_error = 0;
    attached = nullptr;
    net_use_socket_layer(&layer);
}

void remove()
{
    net_use_socket_layer(nullptr);
}

std::vector<bytes>& sent()
{
    return sent_list;
}

server_address server()
{
    server_address a{};
    sockaddr_in in{};
    in.sin_family = AF_INET;
    // Port and address are stored in network byte order, as in an address from a real socket.
    in.sin_port = htons(19800);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.length = sizeof in;
    memcpy(a.address, &in, sizeof in);
    return a;
}

void deliver(const bytes& datagram)
{
    inbox.push_back({datagram, server()});
}

void deliver_from(const bytes& datagram, const server_address& from)
{
    inbox.push_back({datagram, from});
}

int socket_open()
{
    return open_flag;
}

void fail_sends(int error)
{
    send_error = error;
}

void attach(race_server* s)
{
    attached = s;
    // The client under test is number 0. Datagrams for other clients of the server are dropped, as
    // nobody here would read them.
    s->send = [](int client, const bytes& datagram) {
        if (client == 0)
            deliver(datagram);
    };
    // Anything sent before the attachment is skipped, so the server starts with the client's next
    // datagram.
    pumped = sent_list.size();
}

void pump()
{
    if (!attached)
        return;
    while (pumped < sent_list.size()) {
        // The index moves on before the server runs, so each datagram is handed over once. Its
        // answers go to inbox and do not lengthen this loop.
        bytes d = sent_list[pumped++];
        attached->receive(0, d.data(), int(d.size()));
    }
}

} // namespace fake_net

} // namespace race_test
