/*
 * Fills Options from the environment and then from one pass over the arguments, where a later
 * option overwrites an earlier one. Long options are taken out wherever they stand, short ones
 * only until the first command word, and what is left collects in Words in its order. The zone is
 * settled after the pass, because its conflict with a host or port depends on everything that was
 * given. Any refusal is a Failure with BadArguments.
 */
#include "Options.h"

#include "Failure.h"

#include <string_view>
#include <utility>

namespace {

[[noreturn]] void Refuse(const std::string& message) {
    throw Failure(ExitCode::BadArguments, message);
}

// A plain decimal number within 1..maximum, or nothing.
std::optional<long> Decimal(std::string_view text, long maximum) {
    // The limit of nine digits rules out overflow in the loop, whatever the size of long. Signs,
    // spaces and fractions are refused as well, so a timeout of "2.5" is no number here.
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
    // Kept in a variable, as is the port below, because the SONVEX_ZONE check at the end asks
    // again whether it was set.
    const auto hostVariable = environment("SONVEX_HOST");
    if (hostVariable && !hostVariable->empty())
        options.Host = HostOf(*hostVariable, "SONVEX_HOST");
    const auto portVariable = environment("SONVEX_PORT");
    if (portVariable && !portVariable->empty())
        options.Port = PortOf(*portVariable, "SONVEX_PORT");
    // The pointers lead into the local options, so the loop below writes straight into its fields.
    // Unlike host and port, a variable that is set but empty is copied too and replaces what the
    // field held.
    const std::pair<const char*, std::string*> brokerVariables[]{
        {"SONVEX_BROKER", &options.Broker},
        {"SONVEX_BROKER_USER", &options.BrokerUser},
        {"SONVEX_BROKER_PASSWORD_FILE", &options.BrokerPasswordFile},
        {"SONVEX_BROKER_TLS_CA", &options.BrokerTlsCa},
        {"SONVEX_BROKER_PREFIX", &options.BrokerPrefix}};
    for (const auto& [variable, field] : brokerVariables)
        if (const auto value = environment(variable))
            *field = *value;

    // Long options anywhere, "--opt=value" or "--opt value"; short ones before the command
    // only, so "vol -5" stays a command. After "--" every word is the command's.
    bool command = false;
    // Records a zone from the command line only; SONVEX_ZONE is consulted just when this is still
    // false.
    bool zoneGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& word = arguments[i];
        // Appends rather than assigns, since command words may already have been collected before
        // the "--".
        if (word == "--") {
            options.Words.insert(options.Words.end(),
                                 arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                 arguments.end());
            break;
        }
        // Only the first "=" splits, so a value may contain more of them. "--port=80" gives equals
        // 6 and the name "--port"; for a word without a split, npos makes substr return all of it,
        // so a short option's name is the word itself.
        const auto equals = word.starts_with("--") ? word.find('=') : std::string::npos;
        const auto name = word.substr(0, equals);
        const bool brokerOption = name == "--broker" || name == "--user" ||
                                  name == "--password-file" || name == "--tls-ca" ||
                                  name == "--prefix";
        // Each name listed here needs its own branch in the chain below, whose last else takes
        // whatever remains for --version.
        const bool known = name == "--host" || name == "--port" || name == "--timeout" ||
                           name == "--zone" || name == "--json" || name == "--raw" ||
                           name == "--help" || name == "--version" || brokerOption;
        // Compares the whole word, so "-p=80" is not a short option and is refused as unknown.
        const bool shortOption =
            !command && (word == "-h" || word == "-p" || word == "-t" || word == "-z");
        // The first word that is no option sets command, and from then on unknown words with a
        // dash are kept too: "vol -5" gives two words, but so does a mistyped long option after
        // the command. A single "-" counts as a command word even at the start.
        if (!known && !shortOption) {
            if (!command && word.size() > 1 && word[0] == '-')
                Refuse("unknown option " + word + " (see sonvexctl --help)");
            command = true;
            options.Words.push_back(word);
            continue;
        }
        const bool takesValue = name == "--host" || name == "--port" || name == "--timeout" ||
                                name == "--zone" || shortOption || brokerOption;
        if (!takesValue && equals != std::string::npos)
            Refuse(name + " takes no value");
        // After "=" the value may be empty: "--host=" is then refused by HostOf, while "--broker="
        // stores an empty text. Without "=" the next word is used even when it starts with a dash,
        // and advancing i keeps it out of Words. The reference word still names the option
        // afterwards, as it is bound to the element and not to i.
        std::string value;
        if (takesValue) {
            if (equals != std::string::npos)
                value = word.substr(equals + 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
                Refuse(name + " needs a value");
        }
        if (name == "--host" || word == "-h") {
            options.Host = HostOf(value, name);
            // Marks a typed host, as opposed to one from SONVEX_HOST; the zone rules at the end
            // treat the two differently.
            options.HostGiven = true;
        } else if (name == "--port" || word == "-p") {
            options.Port = PortOf(value, name);
            options.PortGiven = true;
        } else if (name == "--zone" || word == "-z") {
            if (value.empty())
                Refuse(name + ": the zone's name is empty");
            options.Zone = value;
            zoneGiven = true;
        } else if (name == "--timeout" || word == "-t") {
            const auto seconds = Decimal(value, 3600);
            if (!seconds)
                Refuse(name + ": seconds must be a number from 1 to 3600");
            options.Timeout = std::chrono::seconds(*seconds);
            // Lets a typed timeout be told from the default, even when both have the same length.
            options.TimeoutGiven = true;
        } else if (name == "--broker")
            options.Broker = value;
        else if (name == "--user")
            options.BrokerUser = value;
        else if (name == "--password-file")
            options.BrokerPasswordFile = value;
        else if (name == "--tls-ca")
            options.BrokerTlsCa = value;
        else if (name == "--prefix")
            options.BrokerPrefix = value;
        else if (name == "--json")
            options.Json = true;
        else if (name == "--raw")
            options.Raw = true;
        else if (name == "--help")
            options.Help = true;
        else
            options.Version = true;
    }

    // A zone is a port on this machine: a port or a host beside it at the same level says
    // something else. The command line wins over the environment.
    if (zoneGiven) {
        // Checked after the loop, so the order of -z, -p and -h makes no difference. A host or
        // port from the environment is no conflict for a typed zone.
        if (options.PortGiven || options.HostGiven)
            Refuse("-z names a zone of this machine and its port; it cannot go with -p or -h");
    } else if (const auto zone = environment("SONVEX_ZONE");
               zone && !zone->empty() && !options.PortGiven && !options.HostGiven) {
        // Reached only with a non-empty SONVEX_ZONE and neither -p nor -h. With one of those
        // typed, SONVEX_ZONE is passed over without a message; two variables, on the other hand,
        // have equal rank and are refused together.
        if ((portVariable && !portVariable->empty()) || (hostVariable && !hostVariable->empty()))
            Refuse("SONVEX_ZONE names a zone of this machine and its port; it cannot go with "
                   "SONVEX_PORT or SONVEX_HOST");
        options.Zone = *zone;
    }
    // For a zone only its name has been stored; Host and Port still hold what they had.
    return options;
}
