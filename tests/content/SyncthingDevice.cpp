/*
 * Runs a real Syncthing for a test and questions it through its REST API over a plain loopback
 * socket. The constructor makes the keys, reads the device id and picks two ports. Configure
 * writes both devices' ids and ports into the configuration, so both objects must exist before
 * either is configured, and Start comes after that. The queries go through Request, which relies
 * on the port and API key that Configure wrote. Processes and StaysOnLoopback also read /proc and
 * need a started process.
 */
#include "SyncthingDevice.h"

#include "LineClient.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

namespace {

// A random API key, as Syncthing makes its own.
std::string NewApiKey() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    // Letters and digits only, so the key can stand unescaped in the XML and in an HTTP header.
    // sizeof counts the closing null, hence the minus 1: 62 characters, and a random byte of 200
    // gives 200 % 62 = 14, the letter o.
    static constexpr char Letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string key;
    for (int i = 0; i < 32; ++i)
        key += Letters[static_cast<unsigned char>(random.get()) % (sizeof Letters - 1)];
    return key;
}

// Syncthing reads nothing of the user's and never upgrades itself or restarts in a child.
std::map<std::string, std::string> Environment(const std::string& home) {
    return {{"HOME", home}, {"STNOUPGRADE", "1"}, {"STNORESTART", "1"}, {"STNODEFAULTFOLDER", "1"}};
}

// An address of /proc/net/{tcp,udp}[6] ("0100007F" or 32 hex digits, in the kernel's byte
// order): loopback, unspecified (all zeros) or other.
enum class Kind { Loopback, Unspecified, Other };
// Takes the address alone, with the port already cut off.
Kind AddressKind(const std::string& hex) {
    if (hex.find_first_not_of('0') == std::string::npos)
        return Kind::Unspecified;
    const auto ipv4 = [](const std::string& word) {
        return (std::stoul(word, nullptr, 16) & 0xFF) == 127 ? Kind::Loopback : Kind::Other;
    };
    if (hex.size() == 8)
        return ipv4(hex);
    // This is ::1. The kernel prints four 32-bit words, each in its own byte order, so the final 1
    // shows up as 01000000.
    if (hex == "00000000000000000000000001000000")
        return Kind::Loopback;
    // An IPv4 address mapped into IPv6 (::ffff:a.b.c.d) has its IPv4 word in the last eight
    // digits, from offset 24.
    if (hex.starts_with("0000000000000000FFFF0000"))
        return ipv4(hex.substr(24));
    return Kind::Other;
}

} // namespace

SyncthingDevice::SyncthingDevice(std::string name) : Name(std::move(name)) {
    ChildProgram generate({"syncthing", "generate", "--home", Home / "config",
                           "--no-default-folder", "--skip-port-probing"},
                          Environment(Home.Path()));
    if (generate.Wait(60s) != 0)
        throw std::runtime_error("syncthing generate failed: " + generate.Err());
    // Prints the id that belongs to the keys just generated and exits, so it has to run after
    // generate with the same home.
    ChildProgram id({"syncthing", "serve", "--home", Home / "config", "--device-id"},
                    Environment(Home.Path()));
    if (id.Wait(60s) != 0)
        throw std::runtime_error("syncthing --device-id failed: " + id.Err());
    DeviceId = id.Out();
    // The line end must go: the id is written into XML attributes and looked up as an exact JSON
    // key.
    while (!DeviceId.empty() && std::isspace(static_cast<unsigned char>(DeviceId.back())))
        DeviceId.pop_back();
    ApiKey = NewApiKey();
    GuiPort = FreePort();
    // Neither port is in use yet, so FreePort may name the same one twice; the GUI and the sync
    // listener need different ones.
    do
        ListenPort = FreePort();
    while (ListenPort == GuiPort);
}

SyncthingDevice::~SyncthingDevice() {
    if (!Process)
        return;
    // The monitor stops its child on SIGTERM; one left behind all the same is killed.
    const auto processes = Processes();
    // The children were listed before this signal, because /proc no longer names them once the
    // monitor has gone.
    Process->Signal(SIGTERM);
    Process->Wait(15s); // the object kills the monitor when it is still there
    // Starts at 1 because Processes puts the monitor first, and that one is left to its
    // ChildProgram.
    for (std::size_t i = 1; i < processes.size(); ++i)
        ::kill(processes[i], SIGKILL);
}

std::vector<pid_t> SyncthingDevice::Processes() const {
    const pid_t monitor = Process->ProcessId();
    std::vector<pid_t> processes{monitor};
    const std::string tasks = "/proc/" + std::to_string(monitor) + "/task";
    std::error_code error;
    // Each thread's children file names only the children that thread started, so all threads are
    // read. If the monitor has already gone, opening the directory sets the error and the
    // monitor's id alone is returned.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        while (children >> child)
            processes.push_back(child);
    }
    return processes;
}

// Ids, names and paths go into the XML as they are, so they must hold no ampersand, angle bracket
// or quote.
void SyncthingDevice::Configure(const SyncthingDevice& peer, const std::vector<Folder>& folders) {
    std::ostringstream xml;
    xml << "<configuration version=\"36\">\n";
    for (const auto& folder : folders) {
        // A folder is scanned when the test says so, at once.
        xml << "  <folder id=\"" << folder.Id << "\" label=\"" << folder.Id << "\" path=\""
            << folder.Path << "\" type=\"" << folder.Type
            << "\" rescanIntervalS=\"3600\" fsWatcherEnabled=\"false\">\n"
            << "    <device id=\"" << DeviceId << "\"></device>\n"
            << "    <device id=\"" << peer.DeviceId << "\"></device>\n"
            << "  </folder>\n";
    }
    // Only the peer needs an address: with discovery off, this is how the two find each other.
    xml << "  <device id=\"" << DeviceId << "\" name=\"" << Name << "\"></device>\n"
        << "  <device id=\"" << peer.DeviceId << "\" name=\"" << peer.Name << "\">\n"
        << "    <address>tcp://127.0.0.1:" << peer.ListenPort << "</address>\n"
        << "  </device>\n"
        << "  <gui enabled=\"true\" tls=\"false\">\n"
        << "    <address>127.0.0.1:" << GuiPort << "</address>\n"
        << "    <apikey>" << ApiKey << "</apikey>\n"
        << "  </gui>\n"
        << "  <options>\n"
        << "    <listenAddress>tcp://127.0.0.1:" << ListenPort << "</listenAddress>\n"
        << "    <globalAnnounceEnabled>false</globalAnnounceEnabled>\n"
        << "    <localAnnounceEnabled>false</localAnnounceEnabled>\n"
        << "    <relaysEnabled>false</relaysEnabled>\n"
        << "    <natEnabled>false</natEnabled>\n"
        << "    <urAccepted>-1</urAccepted>\n"
        << "    <crashReportingEnabled>false</crashReportingEnabled>\n"
        << "    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>\n"
        << "    <startBrowser>false</startBrowser>\n"
        << "    <reconnectionIntervalS>5</reconnectionIntervalS>\n"
        << "  </options>\n"
        << "</configuration>\n";
    // Replaces the configuration that generate made; the keys beside it stay, so the device id
    // remains valid.
    WriteFile(Home / "config/config.xml", xml.str());
}

void SyncthingDevice::Start() {
    Process = std::make_unique<ChildProgram>(
        std::vector<std::string>{"syncthing", "serve", "--home", Home / "config", "--no-browser",
                                 "--no-restart"},
        Environment(Home.Path()));
    const bool answers = WaitFor(
        [&] {
            // Until the API listens, Request throws; that means not ready yet, not a failure.
            try {
                Request("GET", "/rest/system/ping");
                return true;
            } catch (const std::exception&) {
                // A program that has already exited ends the wait at once instead of using up the
                // 60 s. The check of Running below then turns this true into an exception.
                return !Process->Running();
            }
        },
        60s);
    if (!answers || !Process->Running())
        throw std::runtime_error("syncthing (" + Name + ") did not start: " + Process->Out() +
                                 Process->Err());
}

std::string SyncthingDevice::Request(const std::string& method, const std::string& path) const {
    const int fd = ConnectLoopback(GuiPort);
    if (fd < 0)
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(GuiPort));
    const std::string request = method + " " + path +
                                " HTTP/1.0\r\nHost: 127.0.0.1\r\nX-API-Key: " + ApiKey +
                                "\r\nContent-Length: 0\r\n\r\n";
    std::string response;
    // A short write counts as failure: the loop is skipped, the response stays empty and the
    // status check below throws.
    bool sent = ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
    // HTTP/1.0: the answer ends where the connection does.
    pollfd readable{fd, POLLIN, 0};
    // The 30 s limit applies to each wait for data, not to the whole answer.
    while (sent && ::poll(&readable, 1, 30000) > 0) {
        char buffer[16384];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        response.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    const auto body = response.find("\r\n\r\n");
    // In "HTTP/1.0 200 OK" index 9 is the first digit of the status, so every 2xx passes; 12
    // characters reach to the end of the three digits.
    if (!response.starts_with("HTTP/1.") || response.size() < 12 || response[9] != '2' ||
        body == std::string::npos)
        throw std::runtime_error(method + " " + path + ": " + response.substr(0, 200));
    return response.substr(body + 4);
}

nlohmann::json SyncthingDevice::Get(const std::string& path) const {
    // Throws as well when the body is not JSON, an empty one included.
    return nlohmann::json::parse(Request("GET", path));
}

void SyncthingDevice::Post(const std::string& path) const {
    Request("POST", path);
}

bool SyncthingDevice::ConnectedTo(const SyncthingDevice& peer) const {
    const auto connections = Get("/rest/system/connections")["connections"];
    // The check with contains must come first: operator[] on a const JSON object requires that the
    // key exists.
    return connections.contains(peer.DeviceId) &&
           connections[peer.DeviceId].value("connected", false);
}

bool SyncthingDevice::UpToDate(const std::string& folder) const {
    // The fallback values are ones that fail the test, so a missing field never passes for an
    // up-to-date folder.
    const auto status = Get("/rest/db/status?folder=" + folder);
    return status.value("state", "") == "idle" && status.value("needTotalItems", -1) == 0 &&
           status.value("pullErrors", -1) == 0;
}

bool SyncthingDevice::HasCompleted(const SyncthingDevice& peer, const std::string& folder) const {
    // Asks this device, not the peer, so the answer changes only when word of the peer's progress
    // has arrived here.
    const auto completion =
        Get("/rest/db/completion?folder=" + folder + "&device=" + peer.DeviceId);
    return completion.value("completion", 0.0) == 100.0 && completion.value("needItems", -1) == 0;
}

::testing::AssertionResult SyncthingDevice::StaysOnLoopback() const {
    const auto options = Get("/rest/config/options");
    for (const char* off : {"globalAnnounceEnabled", "localAnnounceEnabled", "relaysEnabled",
                            "natEnabled", "crashReportingEnabled"})
        if (options.value(off, true))
            return ::testing::AssertionFailure() << Name << ": " << off << " is on";
    if (options.value("urAccepted", 0) != -1 || options.value("autoUpgradeIntervalH", 1) != 0)
        return ::testing::AssertionFailure() << Name << ": usage reports or upgrades are on";
    const auto listeners = Get("/rest/system/status")["connectionServiceStatus"];
    // The status is keyed by listener address; exactly one entry may exist, the one Configure
    // wrote.
    if (listeners.size() != 1 ||
        !listeners.contains("tcp://127.0.0.1:" + std::to_string(ListenPort)))
        return ::testing::AssertionFailure() << Name << " listens on " << listeners.dump();

    // Every internet socket of the monitor and of Syncthing itself, its child, by its inode, in
    // the kernel's tables.
    std::set<std::string> inodes;
    for (const pid_t process : Processes()) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(process) + "/fd", error)) {
            const auto target = std::filesystem::read_symlink(entry.path(), error).string();
            // A socket's link reads "socket:[12345]": 8 characters before the inode and 1 after,
            // so 14 - 9 = 5 digits are kept.
            if (!error && target.starts_with("socket:["))
                inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    // These tables cover the whole network namespace, so the monitor's show its child's sockets
    // too, along with those of unrelated programs; the inodes tell them apart.
    const std::string proc = "/proc/" + std::to_string(Process->ProcessId());
    int seen = 0;
    for (const char* table : {"tcp", "tcp6", "udp", "udp6"}) {
        std::ifstream lines(proc + "/net/" + table);
        std::string line;
        std::getline(lines, line); // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            // Paired columns such as the two queue sizes are joined by a colon and read as one
            // word, which makes the inode the tenth.
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (!inodes.contains(inode))
                continue;
            ++seen;
            const auto localKind = AddressKind(local.substr(0, local.find(':')));
            const auto remoteKind = AddressKind(remote.substr(0, remote.find(':')));
            // A listening or unconnected socket has an all-zero remote address, so that is
            // accepted. An all-zero local address is not: it would listen on every interface.
            if (localKind != Kind::Loopback || remoteKind == Kind::Other)
                return ::testing::AssertionFailure()
                       << Name << " has a " << table << " socket " << local << " -> " << remote;
        }
    }
    // Without this, a search that matched no socket would pass without having checked anything.
    if (seen == 0)
        return ::testing::AssertionFailure() << Name << ": no socket found at all";
    return ::testing::AssertionSuccess();
}

} // namespace TestSupport
