/*
 * Builds an Options value in two passes: the environment first, then the argument list, so a typed
 * option overwrites what a variable set. The scan ends at the first word that is no option, or
 * just after "--", and the remaining words become the command in Words. Every bad value leaves
 * through Refuse as a Failure with BadArguments, so a caller gets a complete Options or an
 * exception.
 */
#include "Options.h"

#include "Failure.h"

#include <string_view>

namespace {

// Being noreturn lets the callers dereference an optional right after the check that ends here.
[[noreturn]] void Refuse(const std::string& message) {
    throw Failure(ExitCode::BadArguments, message);
}

// A plain decimal number within 1..maximum, or nothing.
std::optional<long> Decimal(std::string_view text, long maximum) {
    // Nine digits at most keep the result at or below 999999999, so the multiplication below
    // cannot overflow even a 32-bit long. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > maximum)
        return std::nullopt;
    return value;
}

std::uint16_t PortOf(std::string_view text, std::string_view source) {
    const auto port = Decimal(text, 65535);
    if (!port)
        Refuse(std::string(source) + ": port must be a number from 1 to 65535, not '" +
               std::string(text) + "'");
    // The cast cannot cut the number, as Decimal has already held it to 65535.
    return static_cast<std::uint16_t>(*port);
}

std::string HostOf(std::string_view text, std::string_view source) {
    if (text.empty())
        Refuse(std::string(source) + ": the host is empty");
    return std::string(text);
}

} // namespace

Options ParseOptions(const std::vector<std::string>& arguments, const Environment& environment) {
    Options options;
    // An empty variable counts as unset, so the refusal of an empty host in HostOf concerns the
    // command line only.
    if (const auto host = environment("SONVEX_HOST"); host && !host->empty())
        options.Host = HostOf(*host, "SONVEX_HOST");
    if (const auto port = environment("SONVEX_PORT"); port && !port->empty())
        options.Port = PortOf(*port, "SONVEX_PORT");

    std::size_t i = 0;
    // Moves i onto the option's value, and the loop's own ++i then steps past it: for "-p 80
    // status" i goes 0, 1, 2 and Words becomes just "status". The word is taken whatever it looks
    // like, so "-h --json" makes "--json" the host.
    const auto value = [&](std::string_view option) -> const std::string& {
        if (i + 1 >= arguments.size())
            Refuse(std::string(option) + " needs a value");
        return arguments[++i];
    };
    for (; i < arguments.size(); ++i) {
        const auto& word = arguments[i];
        if (word == "-h" || word == "--host")
            options.Host = HostOf(value(word), word);
        else if (word == "-p" || word == "--port")
            options.Port = PortOf(value(word), word);
        else if (word == "-t" || word == "--timeout") {
            const auto seconds = Decimal(value(word), 3600);
            if (!seconds)
                Refuse(word + ": seconds must be a number from 1 to 3600");
            options.Timeout = std::chrono::seconds(*seconds);
        } else if (word == "--json")
            options.Json = true;
        else if (word == "--version")
            options.Version = true;
        else if (word == "--raw")
            options.Raw = true;
        else if (word == "--help")
            options.Help = true;
        else if (word == "--") {
            // The words after it are the command, even when they begin with "-".
            ++i;
            break;
        } else if (!word.empty() && word[0] == '-')
            Refuse("unknown option " + word + " (see sonvexctl --help)");
        else
            break;
    }
    // When options used up all the arguments, i equals the size and Words is empty.
    options.Words.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
    return options;
}
