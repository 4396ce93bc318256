/*
 * Puts race_server on a nonblocking UDP socket. open binds it and hooks up the server's send; each
 * poll then drains the socket, turns sender addresses into client numbers and steps the server by
 * the time passed. A client number is an index shared by peers, leaves and heard.
 */
#include "support/udp_race_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace race_test {

bool udp_race_server::open(int at_port)
{
    socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(at_port));
    socklen_t n = sizeof a;
    // With port 0 the system chooses while binding, so getsockname reads back the real number for
    // the port field.
    if (bind(socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        close();
        return false;
    }
    // Without this, poll would hang in recvfrom once the queue is empty.
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL, 0) | O_NONBLOCK);
    port = ntohs(a.sin_port);
    // The lambda holds this, so the struct must stay at the same address after open. Numbers
    // without a known peer are dropped.
    server.send = [this](int client, const bytes& d) {
        if (client >= 0 && size_t(client) < peers.size())
            sendto(socket, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&peers[size_t(client)]),
                sizeof(sockaddr_in));
    };
    return true;
}

void udp_race_server::poll(double dt)
{
    uint8_t buffer[2048];
    for (;;) {
        sockaddr_in from{};
        socklen_t n = sizeof from;
        ssize_t r = recvfrom(socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (r < 0)
            break;
        int client = -1;
        // Address and port together identify a client; one that comes back from another port gets
        // a new number.
        for (size_t i = 0; i < peers.size(); i++)
            if (peers[i].sin_port == from.sin_port && peers[i].sin_addr.s_addr == from.sin_addr.s_addr)
                client = int(i);
        if (client < 0) {
            client = int(peers.size());
            peers.push_back(from);
            leaves.push_back(0);
            heard.push_back(0);
        }
        heard[size_t(client)] =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        // An empty datagram has r = 0 and leaves old bytes in the buffer, hence the length test.
        if (r >= 1 && buffer[0] == 15)
            leaves[size_t(client)]++;
        server.receive(client, buffer, int(r));
    }
    // The server steps in whole ticks: one clock or states packet per
    // client per tick, like a real server's pace.
    pending += dt;
    // A dt of 0.02 s runs two ticks and carries about 0.0044 s over to the next poll.
    while (pending >= 1.0 / 128) {
        pending -= 1.0 / 128;
        server.step(1.0 / 128);
    }
}

void udp_race_server::close()
{
    if (socket >= 0)
        ::close(socket);
    // Makes a second close do nothing.
    socket = -1;
}

} // namespace race_test
