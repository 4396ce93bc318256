// UDP sockets on POSIX: resolving a server text, one non-blocking datagram
// socket, whole datagrams in and out, and a readable name for the last
// error. The system calls sit behind a small table of functions so tests can
// run the client over a network of their own.

#include "net/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Moves the client's datagrams through a replaceable table of socket calls and turns their
// failures into readable names. Opening, sending and receiving first clear net_last_error, then
// call through the current table, and on a negative result net_error_name translates errno. A
// caller can therefore tell -1 with a name, a real error, from -1 with null, nothing to do right
// now. The name is shared state, so it must be read before the next call replaces it. Address
// lookup goes straight to the system resolver, not through the table.
const char* net_last_error;

namespace {

// Static because net_last_error points here after net_error_name returns; the next unlisted code
// overwrites the text.
char error_digits[16];

int system_open()
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == -1)
        return -1;
    // The current flags are read first so that O_NONBLOCK is added to them instead of replacing
    // them.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags == -1 || fcntl(s, F_SETFL, flags | O_NONBLOCK) == -1) {
        // close may change errno, so the code that explains the failure is kept across it.
        int e = errno;
        close(s);
        errno = e;
        return -1;
    }
    return s;
}

int system_send(int s, const void* data, int length, const server_address* to)
{
    ssize_t n = sendto(s, data, size_t(length), 0, reinterpret_cast<const sockaddr*>(to->address),
        socklen_t(to->length));
    return n < 0 ? -1 : int(n);
}

int system_receive(int s, void* buffer, int capacity, server_address* from)
{
    // Goes in as the buffer's capacity, 32 bytes, and comes back as the size of the sender's
    // address, 16 for IPv4.
    socklen_t length = sizeof from->address;
    // A datagram longer than capacity is cut and its remainder lost. An empty datagram returns 0,
    // which is not an error.
    ssize_t n = recvfrom(s, buffer, size_t(capacity), 0, reinterpret_cast<sockaddr*>(from->address), &length);
    if (n < 0)
        return -1;
    from->length = int32_t(length);
    return int(n);
}

void system_close(int s)
{
    close(s);
}

const net_socket_layer system_layer = {system_open, system_send, system_receive, system_close};
// Never null, so the wrappers call through it unchecked. Only the pointer is kept: a replacement
// table must live as long as it is in use.
const net_socket_layer* layer = &system_layer;

// The error names players and server hosts know from the socket library's
// own list, for the system codes that mean the same thing.
struct error_name {
    int code;
    const char* name;
};
constexpr error_name error_names[] = {
    {EBADF, "WSAEBADF"}, {EACCES, "WSAEACCES"}, {EFAULT, "WSAEFAULT"}, {EINVAL, "WSAEINVAL"},
    {EMFILE, "WSAEMFILE"}, {ENOMEM, "WSA_NOT_ENOUGH_MEMORY"}, {EINPROGRESS, "WSAEINPROGRESS"},
    {EALREADY, "WSAEALREADY"}, {ENOTSOCK, "WSAENOTSOCK"}, {EDESTADDRREQ, "WSAEDESTADDRREQ"},
    {EMSGSIZE, "WSAEMSGSIZE"}, {EPROTOTYPE, "WSAEPROTOTYPE"}, {ENOPROTOOPT, "WSAENOPROTOOPT"},
    {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"}, {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
    {EOPNOTSUPP, "WSAEOPNOTSUPP"}, {EPFNOSUPPORT, "WSAEPFNOSUPPORT"}, {EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
    {EADDRINUSE, "WSAEADDRINUSE"}, {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"}, {ENETDOWN, "WSAENETDOWN"},
    {ENETUNREACH, "WSAENETUNREACH"}, {ENETRESET, "WSAENETRESET"}, {ECONNABORTED, "WSAECONNABORTED"},
    {ECONNRESET, "WSAECONNRESET"}, {ENOBUFS, "WSAENOBUFS"}, {EISCONN, "WSAEISCONN"},
    {ENOTCONN, "WSAENOTCONN"}, {ESHUTDOWN, "WSAESHUTDOWN"}, {ETOOMANYREFS, "WSAETOOMANYREFS"},
    {ETIMEDOUT, "WSAETIMEDOUT"}, {ECONNREFUSED, "WSAECONNREFUSED"}, {ELOOP, "WSAELOOP"},
    {ENAMETOOLONG, "WSAENAMETOOLONG"}, {EHOSTDOWN, "WSAEHOSTDOWN"}, {EHOSTUNREACH, "WSAEHOSTUNREACH"},
    {ENOTEMPTY, "WSAENOTEMPTY"}, {EUSERS, "WSAEUSERS"}, {EDQUOT, "WSAEDQUOT"}, {ESTALE, "WSAESTALE"},
    {EREMOTE, "WSAEREMOTE"},
};

} // namespace

void net_use_socket_layer(const net_socket_layer* replacement)
{
    layer = replacement ? replacement : &system_layer;
}

void net_error_name()
{
    // Must run straight after the failed call, before anything else can change errno.
    int code = errno;
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) {
        net_last_error = nullptr; // an empty non-blocking receive is no error
        return;
    }
    for (const error_name& e : error_names) {
        if (e.code == code) {
            net_last_error = e.name;
            return;
        }
    }
    snprintf(error_digits, sizeof error_digits, "%d", code);
    net_last_error = error_digits;
}

int net_address(server_address* address, const char* text, int default_port)
{
    net_last_error = nullptr;
    memset(address, 0, sizeof *address);
    address->length = int32_t(sizeof(sockaddr_in));
    std::string host = text ? text : "";
    int port = default_port;
    // "host:20000" gives host "host" and port 20000. "host:abc" has no number after the colon, so
    // the whole text stays the host and the default port holds.
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        int parsed;
        if (sscanf(host.c_str() + colon + 1, "%d", &parsed) == 1) {
            port = parsed;
            host.resize(colon);
        }
    }
    sockaddr_in in{};
    in.sin_family = AF_INET;
    // Only the low 16 bits count: 65616 becomes port 80.
    in.sin_port = htons(uint16_t(port & 0xffff));
    // Written before the lookup, so a failed one still leaves the family and port, with a zero
    // host address.
    memcpy(address->address, &in, sizeof in);

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // The lookup can block while the name is resolved. Its failure returns 0 without setting
    // net_last_error.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return 0;
    int ok = 0;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            // Only the host address is taken: no service was asked for, so the result carries no
            // port and the one parsed above stays.
            in.sin_addr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
            memcpy(address->address, &in, sizeof in);
            ok = 1;
            break;
        }
    }
    freeaddrinfo(found);
    return ok;
}

int net_socket()
{
    net_last_error = nullptr;
    int s = layer->open();
    if (s == -1)
        net_error_name();
    return s;
}

int net_send(int socket, const void* data, int length, const server_address* address)
{
    net_last_error = nullptr;
    int n = layer->send(socket, data, length, address);
    if (n < 0) {
        net_error_name();
        return -1;
    }
    return n;
}

int net_receive(int socket, void* buffer, int capacity, server_address* sender)
{
    net_last_error = nullptr;
    int n = layer->receive(socket, buffer, capacity, sender);
    if (n < 0) {
        net_error_name();
        return -1;
    }
    return n;
}

void net_close(int socket)
{
    // -1 stands for no socket, so closing before one was opened does nothing.
    if (socket != -1)
        layer->close(socket);
}

void net_cleanup()
{
    // POSIX sockets need no library start-up, so there is nothing to
    // release; kept as the one place the program's exit reaches the network.
}

int net_same_address(const server_address* a, const server_address* b)
{
    // Copied into locals because the byte arrays need not be aligned for sockaddr_in. Comparing
    // just family, port and host keeps the recorded length and the padding bytes from making equal
    // endpoints differ.
    sockaddr_in x, y;
    memcpy(&x, a->address, sizeof x);
    memcpy(&y, b->address, sizeof y);
    return x.sin_family == y.sin_family && x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
}
