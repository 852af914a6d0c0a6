/*
 * Both functions pick the IPv4 or IPv6 view of the generic storage by its family tag, which must
 * therefore be set first.
 */
#include "SocketAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace Platform {

std::string IpText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        if (::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text))
            return text;
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            in_addr v4{};
            // The last four of the 16 bytes hold the IPv4 address, already in network order: 127,
            // 0, 0, 1 gives 127.0.0.1.
            std::memcpy(&v4, &v6.sin6_addr.s6_addr[12], sizeof v4);
            if (::inet_ntop(AF_INET, &v4, text, sizeof text))
                return text;
        } else if (::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text)) {
            return text;
        }
    }
    // Also reached when inet_ntop fails.
    return {};
}

std::uint16_t PortOf(const sockaddr_storage& address) {
    // Ports are stored high byte first: bytes 0x1F, 0x90 become 8080.
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

} // namespace Platform
