// Datagrams from a race server, as the client receives them. The first byte
// picks the join state the client is in, the second the fake lag and loss;
// the rest is a run of datagrams, each a 16-bit little-endian length and its
// bytes. They arrive through a socket layer of the harness's own, a few per
// tick, while the client's clock moves on. After every tick the client's
// slots must be real slots or 160, the held reliable messages sorted and
// within their window, and every rider description's texture names safe to
// open.

#include "fuzz_support.h"
#include "fuzz_bikes.h"
#include "game/game.h"
#include "net/net.h"
#include "sim/sim.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <string>

namespace {

std::deque<std::string> arriving;
server_address server;

int fake_open()
{
    return 3;
}

int fake_send(int, const void*, int length, const server_address*)
{
    return length;
}

int fake_receive(int, void* buffer, int capacity, server_address* from)
{
    if (arriving.empty()) {
        errno = EAGAIN;
        return -1;
    }
    std::string d = arriving.front();
    arriving.pop_front();
    int n = int(d.size()) < capacity ? int(d.size()) : capacity;
    memcpy(buffer, d.data(), size_t(n));
    *from = server;
    return n;
}

void fake_close(int) {}

const net_socket_layer layer = {fake_open, fake_send, fake_receive, fake_close};
const int join_states[] = {0, 3, 5, 7, 9, 11, 14, 15};
const char* tracks[] = {"fuzztrack", nullptr};

bool slot_or_none(int v)
{
    return v >= 0 && v <= rider_slot_count;
}

void check_client()
{
    if (!slot_or_none(client_slot) || !slot_or_none(race_slot) || !slot_or_none(last_rider_index))
        abort();
    bool known = false;
    for (int s : join_states)
        known = known || s == join_state;
    if (!known)
        abort();
    int held = 0;
    for (reliable_message* m = reliable_held_list; m; m = m->next, held++) {
        if (m->next && m->next->sequence <= m->sequence)
            abort();
        if (m->sequence - reliable_in_seq > uint32_t(reliable_held_window) || m->length < 6 || m->length > 1023)
            abort();
    }
    if (held > reliable_held_window + 1)
        abort();
    for (const rider_description& r : slot_rider_info)
        if (r.number && strlen(r.number) > 3)
            abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    fuzz::open_world();
    net_use_socket_layer(&layer);
    // One listed track that is not there: a joined packet's race set-up
    // finds no track and stops.
    track_folders = tracks;
    track_count = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    client_reset();
    arriving.clear();
    int state = join_states[data[0] % 8];
    fake_lag = (data[1] & 3) * 0.05;
    fake_loss = (data[1] >> 2) & 1 ? 50 : 0;
    game_clock = 100.0;
    race_clock = 0;
    server_name = "127.0.0.1";
    client_network_update(); // opens the socket and says hello
    server = server_address_record;
    // Put the client where the first byte says.
    if (state != 0) {
        client_slot = 2;
        connection_id = 7;
        session_id = 1;
        join_state = state;
    }
    size_t at = 2;
    int per_tick = 0;
    while (at + 2 <= size) {
        size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (n > size - at)
            n = size - at;
        arriving.emplace_back(reinterpret_cast<const char*>(data + at), n);
        at += n;
        if (++per_tick == 3) {
            per_tick = 0;
            game_clock += 1.0 / 128;
            race_clock++;
            client_network_update();
            check_client();
            if (udp_socket == -1)
                return 0;
        }
    }
    for (int t = 0; t < 64 && udp_socket != -1; t++) {
        game_clock += 1.0 / 128;
        race_clock++;
        client_network_update();
        check_client();
    }
    client_reset();
    return 0;
}
