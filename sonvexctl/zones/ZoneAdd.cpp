// zone add NAME --output PIPELINE [--port N]: a zone's directory made as the package makes the
// service's own, then its instance enabled and started.
#include "Failure.h"
#include "IniFile.h"
#include "Json.h"
#include "ZoneCommands.h"
#include "ZoneUnits.h"
#include "Zones.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

namespace {

constexpr std::int32_t PackagePort = 775;
constexpr const char* PackageDefaults = "/usr/share/sonvex-server";
constexpr const char* SheduleFiles[] = {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini",
                                        "SheduleFolders.ini"};

[[noreturn]] void Refuse(const std::string& message) {
    throw Failure(ExitCode::BadArguments, message);
}

struct AddRequest {
    std::string Name;
    std::string Output;
};

// Starts at the third word, behind "zone" and "add". The first word without a leading dash becomes
// the name; a second one, or an option other than --output, ends in the usage message. If --output
// is given twice, the last value counts. A port is not looked for here: ChoosePort takes it from
// the options.
AddRequest ParseAdd(const std::vector<std::string>& words) {
    AddRequest request;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const auto& word = words[i];
        if (word == "--output") {
            if (i + 1 == words.size())
                Refuse("--output needs a value");
            request.Output = words[++i];
        } else if (word.starts_with("--output=")) {
            // Nine is the length of "--output=", so "--output=pulsesink" gives "pulsesink".
            request.Output = word.substr(9);
        } else if (request.Name.empty() && !word.starts_with("-")) {
            request.Name = word;
        } else {
            Refuse("usage: sonvexctl zone add NAME --output PIPELINE [--port N]");
        }
    }
    if (!Platform::ValidZoneName(request.Name))
        Refuse("\"" + request.Name +
               "\" is no zone name: 1 to 32 letters, digits, '-' or '_', the first a letter or "
               "digit");
    if (request.Output.empty())
        Refuse("zone add needs --output PIPELINE, the zone's sound output (as output= of "
               "settings.ini, e.g. \"pulsesink device=NAME\")");
    // The length 3 keeps the null character in the set; made from the literal alone, the string
    // would end before it. The value becomes one line of settings.ini, and a line break in it
    // would begin another.
    if (request.Output.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        Refuse("--output holds a line break");
    return request;
}

// Whatever already listens on 127.0.0.1:port (a service, another zone started by hand).
bool PortInUse(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Connections of a service stopped a moment ago can linger in TIME_WAIT. With SO_REUSEADDR
    // they do not make bind fail, while a listening socket still does.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A trial bind to loopback, given up at once. EADDRINUSE alone counts as in use; another
    // error, such as EACCES on a low port, does not. errno is read before close, which could
    // change it.
    const bool inUse =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno == EADDRINUSE;
    ::close(fd);
    return inUse;
}

// The port asked for, checked against the machine's others; else the first free one above them.
std::uint16_t ChoosePort(const Options& options, const std::filesystem::path& root) {
    const Platform::IniFile service((ServiceDirectory(root) / "settings.ini").string());
    // Each port is kept with its owner's name, so that a refusal can say whose it is. Zones with a
    // Problem are left out of the list.
    std::vector<std::pair<std::int32_t, std::string>> taken{
        {service.ReadInteger("MAIN", "port", PackagePort), "the service's own"}};
    for (const auto& zone : Platform::ListZones(root))
        if (zone.Problem.empty())
            taken.emplace_back(zone.Port, "zone " + zone.Name + "'s");
    if (options.PortGiven) {
        for (const auto& [port, whose] : taken)
            if (port == options.Port)
                Refuse("port " + std::to_string(port) + " is " + whose);
        if (PortInUse(options.Port))
            Refuse("port " + std::to_string(options.Port) + " is in use on 127.0.0.1");
        return options.Port;
    }
    // The search starts one above the highest port taken, so gaps stay unused: with the service on
    // 775 and zones on 776 and 778 it begins at 779, and goes on to 780 if something listens
    // there.
    std::int32_t port = 0;
    for (const auto& [used, whose] : taken)
        port = std::max(port, used);
    // The counter is 32 bits wide so that it can pass 65535 and end the loop; a 16-bit one would
    // wrap to 0.
    for (++port; port <= 65535; ++port)
        if (!PortInUse(static_cast<std::uint16_t>(port)))
            return static_cast<std::uint16_t>(port);
    throw Failure(ExitCode::BadArguments,
                  "no free port above the zones' ports; give one with --port");
}

// The package's defaults: $SONVEX_DEFAULTS (tests, a source tree), else what the package installs.
std::filesystem::path DefaultsDirectory() {
    if (const char* directory = std::getenv("SONVEX_DEFAULTS"); directory && *directory)
        return directory;
    return PackageDefaults;
}

void MakeDirectory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0750) != 0)
        throw Failure(ExitCode::BadArguments,
                      "cannot make " + path.string() + ": " + std::strerror(errno));
    ::chmod(path.c_str(), 0750); // whatever the umask
    GiveToServiceUser(path);
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closed before the test, so that an error in writing out the buffered bytes, as on a full
    // disk, is seen too.
    out.close();
    if (!out)
        throw Failure(ExitCode::BadArguments, "cannot write " + path.string());
    ::chmod(path.c_str(), 0640);
    GiveToServiceUser(path);
}

std::string ReadDefaults(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure(ExitCode::BadArguments,
                      "cannot read the defaults " + path.string() +
                          " (is sonvex-server installed? $SONVEX_DEFAULTS names another place)");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The zone's files as postinst makes the service's: the default settings with the zone's port
// and output, empty schedule files, an empty music folder.
void MakeZone(const std::filesystem::path& directory, const std::string& settings,
              std::uint16_t port, const std::string& output) {
    // mkdir itself settles whether the zone exists: AddZone looked earlier, but another call may
    // have made it since. It stands outside the try, so that the catch below does not remove a
    // directory that was there before.
    if (::mkdir(directory.c_str(), 0750) != 0) {
        if (errno == EEXIST)
            Refuse("zone " + directory.filename().string() + " exists (" + directory.string() +
                   ")");
        throw Failure(ExitCode::BadArguments,
                      "cannot make " + directory.string() + ": " + std::strerror(errno));
    }
    try {
        ::chmod(directory.c_str(), 0750);
        GiveToServiceUser(directory);
        WriteFile(directory / "settings.ini", settings);
        Platform::IniFile ini((directory / "settings.ini").string());
        ini.WriteInteger("MAIN", "port", port);
        ini.WriteString("MAIN", "output", output);
        ::chmod((directory / "settings.ini").c_str(), 0640);
        // Mode and owner are set again because the INI writes came after WriteFile had set them.
        GiveToServiceUser(directory / "settings.ini");
        for (const char* name : SheduleFiles)
            WriteFile(directory / name, "");
        MakeDirectory(directory / "music");
    } catch (...) {
        // Made just now and holding nothing of anyone's: no half-made zone is left.
        std::error_code ignored;
        // With an error code remove_all reports no filesystem error by throwing, so the failure
        // that led here is the one passed on.
        std::filesystem::remove_all(directory, ignored);
        throw;
    }
}

} // namespace

// The words, an existing directory, the port and the defaults are all checked before anything is
// made, so a refusal there leaves the disk as it was. Once MakeZone returns, the zone stays even
// when systemd cannot start it.
int AddZone(const Options& options, const std::vector<std::string>& words, std::ostream& out) {
    const auto request = ParseAdd(words);
    const auto root = Platform::ZonesRoot();
    const auto directory = root / request.Name;
    std::error_code error;
    if (std::filesystem::exists(directory, error))
        Refuse("zone " + request.Name + " exists (" + directory.string() + ")");
    const auto port = ChoosePort(options, root);
    const auto settings = ReadDefaults(DefaultsDirectory() / "settings.ini");
    // MakeDirectory makes a single level, so missing parents come first. Their error is not looked
    // at: without a parent, MakeDirectory fails and reports it.
    if (!std::filesystem::exists(root, error)) {
        std::filesystem::create_directories(root.parent_path(), error);
        MakeDirectory(root);
    }
    MakeZone(directory, settings, port, request.Output);

    // Told as it happens: the zone exists from here on, whatever systemd does.
    const auto made = [&](const std::vector<std::string>& started) {
        if (options.Json) {
            // The opening bracket makes the size 1, so commas begin with the second unit: nothing
            // started gives [], two units give [a,b], each written by JsonString.
            std::string units = "[";
            for (const auto& unit : started)
                units += (units.size() > 1 ? "," : "") + JsonString(unit);
            out << JsonObject()
                       .String("zone", request.Name)
                       .Number("port", port)
                       .String("output", request.Output)
                       .String("directory", directory.string())
                       .Raw("started", units + "]")
                       .Text()
                << '\n';
        } else {
            out << "zone " << request.Name << ": port " << port << ", output " << request.Output
                << ", directory " << directory.string() << '\n';
            for (const auto& unit : started)
                out << "started " << unit << '\n';
        }
        out.flush();
    };
    const ZoneUnits units(request.Name);
    std::vector<std::string> started;
    try {
        // Thrown inside the try so that a machine without systemd ends as a failed start does: the
        // zone is reported, then the command fails with ExitCode::ServiceManager.
        if (!units.SystemdRuns())
            throw Platform::ServiceManagerError("systemd does not run here (start it with "
                                                "SonvexServer --dir " +
                                                directory.string() + ")");
        // The service goes before the link, which talks to it; StopAll takes them the other way
        // round.
        units.Start(units.Service());
        started.push_back(units.Service());
        // Its link to the chain's broker where the link is installed and has a broker.
        const Platform::IniFile link((ServiceDirectory(root) / "link.ini").string());
        if (!link.ReadString("LINK", "broker", "").empty() && units.Known(units.Link())) {
            units.Start(units.Link());
            started.push_back(units.Link());
        }
    } catch (const Platform::ServiceManagerError& failure) {
        // The throw below skips the report after the block, so it is made here, with the units
        // started before the failure.
        made(started);
        throw Failure(ExitCode::ServiceManager, "zone " + request.Name +
                                                    " is made, but its service could not be "
                                                    "started: " +
                                                    failure.what());
    }
    made(started);
    return 0;
}
