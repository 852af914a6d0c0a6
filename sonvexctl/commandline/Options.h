#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the command line and the environment say, before the command words are looked at.
struct Options {
    std::string Host = "127.0.0.1";
    std::uint16_t Port = 775;
    // -p/--port and -h/--host given on the command line, not taken from the environment.
    bool PortGiven = false;
    bool HostGiven = false;
    // A zone of this machine (-z/--zone, else $SONVEX_ZONE): the port is read from its
    // settings.ini once the options are known (ApplyZone).
    std::string Zone;
    bool Json = false;
    bool Help = false;
    bool Version = false;
    // A bare volume level under 100 as it is, not refused as a percent whose '%' was lost.
    bool Raw = false;
    // Both for the connect and for the service's echo of a change.
    std::chrono::milliseconds Timeout{5000};
    bool TimeoutGiven = false; // the fleet commands wait longer unless told
    // The chain's MQTT broker, for the fleet commands: HOST[:PORT] as given, its account, a
    // file with the password, a CA file (TLS), the topic prefix.
    std::string Broker;
    std::string BrokerUser;
    std::string BrokerPasswordFile;
    std::string BrokerTlsCa;
    std::string BrokerPrefix;
    // The command and its arguments.
    std::vector<std::string> Words;
};

using Environment = std::function<std::optional<std::string>(const std::string&)>;

// Long options (--json, --port=N, --port N) may come anywhere; short ones (-p N) only before the
// command word, so "vol -5" is a command, not an option. The command line wins over the
// environment; a zone together with a port or a host at the same level is refused as
// contradictory. Throws Failure (BadArguments) for anything it cannot read.
Options ParseOptions(const std::vector<std::string>& arguments, const Environment& environment);
