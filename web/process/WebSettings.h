#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A "web.ini" that would leave the remote unusable or open to anyone; the text says why, in
// words for the shop's administrator.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What "web.ini" (section MAIN) says: where the service is, where the page is served, and who
// may use it.
struct TWebSettings {
    std::string ServiceHost = "127.0.0.1"; // host
    std::uint16_t ServicePort = 775;       // port
    std::string ListenAddress;             // listen; empty: every address of the machine
    std::uint16_t ListenPort = 8080;       // listenport
    std::string Pin;                       // pin
    bool Open = false;                     // open=1: no PIN asked
    // hostnames=: names the page is reached by beyond the machine's own and its addresses
    // (a TLS proxy's name, a DNS alias), separated by blanks or commas.
    std::vector<std::string> HostNames;
    // trusted_proxy=: the address of a proxy whose X-Forwarded-For is believed; empty: none.
    std::string TrustedProxy;
    // name=: what the zone switcher calls the service above, beside the machine's zones.
    std::string Name = "main";
};

inline constexpr std::size_t MinPinLength = 4;

// Reads the file (a missing file gives the defaults) and refuses settings that do not make a
// usable and guarded remote. Throws SettingsError.
TWebSettings ReadWebSettings(const std::string& path);
