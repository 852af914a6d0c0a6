#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Fleet {

// A broker setting that cannot work; the text says which and why.
class BrokerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the broker is and how to sign in to it.
struct BrokerOptions {
    std::string Host;
    std::uint16_t Port = 1883;
    std::string Username;
    std::string Password; // read from the password file, never from a command line
    std::string TlsCa;    // a CA file: TLS on, with the broker's name checked against it
};

inline constexpr std::uint16_t PlainPort = 1883;
inline constexpr std::uint16_t TlsPort = 8883;

// "HOST", "HOST:PORT", "[V6]" or "[V6]:PORT"; without a port, 8883 with TLS and 1883 without.
// Throws BrokerError.
void ParseBrokerAddress(std::string_view text, bool tls, BrokerOptions& options);

// The first line of a password file that only its owner may read (mode 0600 or 0400); a file
// others can read is refused, as ssh refuses such a key. Throws BrokerError.
std::string ReadPasswordFile(const std::string& path);

} // namespace Fleet
