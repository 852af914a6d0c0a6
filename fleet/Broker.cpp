/*
 * Turns a broker address and a password file into checked settings, and reports what cannot be
 * used as a BrokerError with text for the user. ParseBrokerAddress splits host from port and fills
 * only those two members of the options; ReadPasswordFile returns the password for its caller to
 * store. Neither opens a network connection.
 */
#include "Broker.h"

#include "Integer.h"

#include <sys/stat.h>

#include <fstream>

namespace Fleet {

void ParseBrokerAddress(std::string_view text, bool tls, BrokerOptions& options) {
    const auto bad = [&](const std::string& why) {
        return BrokerError("broker=" + std::string(text) + ": " + why);
    };
    std::string_view host = text;
    std::string_view port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            throw bad("an IPv6 address needs its closing ']'");
        // For "[::1]:1883" the host becomes "::1" without brackets and the rest is ":1883", which
        // leaves "1883" as the port.
        host = text.substr(1, close - 1);
        const auto rest = text.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            throw bad("only ':PORT' may follow ']'");
        if (!rest.empty())
            port = rest.substr(1);
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        // A first colon that is not also the last means several, as in "::1", where host and port
        // could not be told apart.
        if (text.find(':') != colon)
            throw bad("write an IPv6 address in brackets, [::1]:1883");
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty())
        throw bad("no host");
    // The cast keeps bytes from 0x80 up from counting as negative and being refused as control
    // characters.
    for (const char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@')
            throw bad("this is no host name or address");
    options.Host = std::string(host);
    options.Port = tls ? TlsPort : PlainPort;
    // An empty port is fine for "host" but not for "host:", and only the trailing colon tells them
    // apart.
    if (port.empty() && text.ends_with(':'))
        throw bad("no port after ':'");
    if (!port.empty()) {
        std::int32_t value = 0;
        try {
            value = Protocol::StrToInt(port);
        } catch (const Protocol::ConvertError&) {
            throw bad("the port is no number");
        }
        // The range must be checked before the cast to 16 bits, which would turn 65536 into 0.
        if (value < 1 || value > 65535)
            throw bad("the port is not in 1..65535");
        options.Port = static_cast<std::uint16_t>(value);
    }
}

std::string ReadPasswordFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw BrokerError("password file " + path + " cannot be read");
    if (!S_ISREG(info.st_mode))
        throw BrokerError("password file " + path + " is no regular file");
    // Any group or other permission bit refuses the file, not just reading: 0600 and 0400 pass,
    // 0640 and 0610 do not.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw BrokerError("password file " + path +
                          " may be read by others: allow its owner alone (chmod 600)");
    std::ifstream in(path);
    std::string password;
    if (!in || !std::getline(in, password))
        throw BrokerError("password file " + path + " cannot be read or is empty");
    // A file saved with CRLF line ends keeps its '\r' after getline, and that would become part of
    // the password.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty())
        throw BrokerError("password file " + path + " holds no password on its first line");
    return password;
}

} // namespace Fleet
