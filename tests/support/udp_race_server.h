// The test race server on a real UDP socket on loopback, for runs of the
// real game: it answers every client from the one address and port it
// listens on.
#pragma once

#include "support/race_server.h"

#include <netinet/in.h>
#include <vector>

namespace race_test {

struct udp_race_server {
    race_server server;
    int socket = -1;
    int port = 0;
    std::vector<sockaddr_in> peers; // client number -> its address
    std::vector<int> leaves;        // leave packets seen per client
    std::vector<double> heard;      // steady-clock seconds of each client's newest datagram
    double pending = 0.0;           // seconds not yet stepped

    // Listens on 127.0.0.1 at the port given, or one the system picks (0).
    bool open(int at_port = 0);
    // Takes every pending datagram, then steps the server by dt seconds.
    void poll(double dt);
    void close();
};

} // namespace race_test
