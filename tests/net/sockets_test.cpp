/*
 * Checks address parsing, error naming and UDP transfer against the system's own socket calls.
 * Addresses pass through `net_address` and are read back as a `sockaddr_in`; errors go in through
 * `errno` and come out in the global `net_last_error`, so each check must directly follow the call
 * it concerns. The loopback test pairs a plain system socket with one from `net_socket` and sends
 * a datagram each way, the reply relying on the address learned from the first.
 */
#include "net/net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in in_of(const server_address& a)
{
    sockaddr_in in;
    memcpy(&in, a.address, sizeof in);
    return in;
}

struct address_case {
    const char* text;
    int resolves;
    int port;
    const char* ip; // null when it does not resolve
};

TEST(ServerAddress, HostPortAndTheLastColon)
{
    const address_case cases[] = {
        {"127.0.0.1", 1, 19800, "127.0.0.1"},
        {"localhost", 1, 19800, "127.0.0.1"},
        {"localhost:20000", 1, 20000, "127.0.0.1"},
        {"127.0.0.2:19801", 1, 19801, "127.0.0.2"},
        {"127.0.0.1:70000", 1, 4464, "127.0.0.1"},     // the low 16 bits
        {"127.0.0.1:abc", 0, 19800, nullptr},          // the whole text is the host
        {"127.0.0.1:", 0, 19800, nullptr},
        {"127.0.0.1:5:19801", 0, 19801, nullptr},      // only the last colon gives the port
    };
    for (const address_case& c : cases) {
        SCOPED_TRACE(c.text);
        server_address a;
        // A nonzero fill makes the zero check on the tail below meaningful: an unwritten byte
        // would read 0x55.
        memset(&a, 0x55, sizeof a);
        EXPECT_EQ(net_address(&a, c.text, 19800), c.resolves);
        EXPECT_EQ(a.length, 16);
        sockaddr_in in = in_of(a);
        EXPECT_EQ(in.sin_family, AF_INET);
        EXPECT_EQ(ntohs(in.sin_port), c.port);
        if (c.ip) {
            char text[32];
            inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
            EXPECT_STREQ(text, c.ip);
        }
        for (size_t k = 16; k < sizeof a.address; k++)
            EXPECT_EQ(a.address[k], 0) << k;
    }
}

TEST(ErrorNames, SystemCodesGetTheKnownNamesOrTheirNumber)
{
    struct {
        int code;
        // Null covers two outcomes: no error text at all for EAGAIN and EINTR, and the decimal
        // number for ENOEXEC.
        const char* name;
    } cases[] = {
        {ECONNREFUSED, "WSAECONNREFUSED"}, {ECONNRESET, "WSAECONNRESET"}, {EMSGSIZE, "WSAEMSGSIZE"},
        {ENETUNREACH, "WSAENETUNREACH"}, {EAGAIN, nullptr}, {EINTR, nullptr}, {ENOEXEC, nullptr},
    };
    // The order matters: EAGAIN follows a named error, so its null result also shows that the
    // earlier name was cleared.
    for (const auto& c : cases) {
        errno = c.code;
        net_error_name();
        if (c.name) {
            ASSERT_NE(net_last_error, nullptr) << c.code;
            EXPECT_STREQ(net_last_error, c.name);
        } else if (c.code == ENOEXEC) {
            ASSERT_NE(net_last_error, nullptr);
            EXPECT_EQ(std::string(net_last_error), std::to_string(ENOEXEC));
        } else {
            EXPECT_EQ(net_last_error, nullptr) << c.code;
        }
    }
}

// A real socket on loopback: nothing pending is no error, a datagram comes
// back whole with the sender's address and port.
TEST(UdpSocket, WholeDatagramsOnLoopback)
{
    int peer = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(peer, 0);
    // Port 0 lets the system pick a free one; `getsockname` then reads it back for the destination
    // text.
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    socklen_t n = sizeof bound;
    getsockname(peer, reinterpret_cast<sockaddr*>(&bound), &n);

    int s = net_socket();
    ASSERT_GE(s, 0);
    EXPECT_EQ(net_last_error, nullptr);
    uint8_t buffer[1023];
    server_address from{};
    EXPECT_EQ(net_receive(s, buffer, sizeof buffer, &from), -1);
    EXPECT_EQ(net_last_error, nullptr);

    server_address to;
    std::string text = "127.0.0.1:" + std::to_string(ntohs(bound.sin_port));
    ASSERT_EQ(net_address(&to, text.c_str(), 19800), 1);
    uint8_t hello[600];
    // The bytes wrap at 256 (i = 37 gives 259, stored as 3) and repeat only every 256, so shifted
    // data would not match.
    for (size_t i = 0; i < sizeof hello; i++)
        hello[i] = uint8_t(i * 7);
    EXPECT_EQ(net_send(s, hello, int(sizeof hello), &to), int(sizeof hello));

    // Larger than the 600 bytes sent, so an overlong datagram would show in the count.
    uint8_t got[2000];
    sockaddr_in client{};
    socklen_t cl = sizeof client;
    ssize_t r = -1;
    // Polls up to 200 times with a 1 ms pause, so a lost datagram fails the test instead of
    // hanging it.
    for (int tries = 0; tries < 200 && r < 0; tries++) {
        r = recvfrom(peer, got, sizeof got, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&client), &cl);
        if (r < 0)
            usleep(1000);
    }
    ASSERT_EQ(r, ssize_t(sizeof hello));
    EXPECT_EQ(memcmp(got, hello, sizeof hello), 0);
    // The socket was never bound: the system gave it a port at the send.
    EXPECT_NE(client.sin_port, 0);

    sendto(peer, "answer", 6, 0, reinterpret_cast<sockaddr*>(&client), cl);
    int k = -1;
    for (int tries = 0; tries < 200 && k < 0; tries++) {
        k = net_receive(s, buffer, sizeof buffer, &from);
        if (k < 0)
            usleep(1000);
    }
    ASSERT_EQ(k, 6);
    EXPECT_EQ(memcmp(buffer, "answer", 6), 0);
    EXPECT_EQ(from.length, 16);
    // `to` was built from text and `from` filled by the receive, yet both must name the peer.
    EXPECT_TRUE(net_same_address(&from, &to));
    net_close(s);
    close(peer);
}

} // namespace
