#pragma once

#include <cstdint>

namespace Platform {

struct ListeningSocket {
    int Socket = -1; // non-blocking, close-on-exec
    std::uint16_t Port = 0;
};

// Listens on all local addresses at `port` (0: any free port): one IPv6 socket that also takes
// IPv4 as mapped addresses, or an IPv4 socket alone where IPv6 is missing. Throws
// ConnectionError when the port cannot be opened.
ListeningSocket OpenListeningSocket(std::uint16_t port);

} // namespace Platform
