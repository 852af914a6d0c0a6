#pragma once

#include <cstdint>
#include <string>
#include <sys/socket.h>

namespace Platform {

// The IP address as text: dotted decimal for IPv4, also when it arrives as an IPv4-mapped
// IPv6 address; otherwise the IPv6 text. Empty for other families.
std::string IpText(const sockaddr_storage& address);

// The port of an IPv4 or IPv6 address; 0 for other families.
std::uint16_t PortOf(const sockaddr_storage& address);

} // namespace Platform
