/*
 * Runs the link program beside a test shop, either with a link.ini of its own or as one zone of a
 * machine. A ZonedShop writes one link.ini for the machine, and each zone added gets its own shop
 * and link process. Arguments and environment are kept, so StartLink can run the same link again
 * after StopLink.
 */
#include "LinkedShop.h"

#include <cstdlib>
#include <filesystem>

namespace FleetTest {

std::string LinkExecutable() {
    // An empty variable counts as unset.
    if (const char* path = std::getenv("SONVEX_LINK"); path && *path)
        return path;
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    // Three levels up from the test program: /build/tests/fleet/Test leads to
    // /build/link/SonvexLink.
    return (self.parent_path().parent_path().parent_path() / "link" / "SonvexLink").string();
}

namespace {

void WriteLinkIni(const std::string& path, std::uint16_t brokerPort, const std::string& name,
                  const std::vector<std::string>& groups, const std::string& moreLinkSettings) {
    std::string groupList;
    for (const auto& group : groups)
        groupList += (groupList.empty() ? "" : ",") + group;
    TestSupport::WriteFile(path, "[LINK]\nbroker=127.0.0.1:" + std::to_string(brokerPort) +
                                     "\nshop=" + name + "\ngroups=" + groupList + "\n" +
                                     moreLinkSettings);
}

} // namespace

LinkedShop::LinkedShop(std::uint16_t brokerPort, std::string name,
                       const std::vector<std::string>& groups, const std::string& moreLinkSettings,
                       const std::vector<std::string>& extraFolders)
    : Service(extraFolders),
      Name(std::move(name)), LinkArguments{LinkExecutable(), "--dir", Service.Root.Path()} {
    // Must be written before the link starts.
    WriteLinkIni(Service.Root / "link.ini", brokerPort, Name, groups, moreLinkSettings);
    StartLink();
}

LinkedShop::LinkedShop(const std::string& machine, const std::string& zonesRoot,
                       const std::string& shop, const std::string& zone)
    : Name(shop + "/" + zone), LinkArguments{LinkExecutable(), "--dir", machine, "--zone", zone},
      LinkEnvironment{{"SONVEX_ZONES", zonesRoot}} {
    // Throws when the zone name is already taken under this root.
    std::filesystem::create_directory_symlink(Service.Root.Path(),
                                              std::filesystem::path(zonesRoot) / zone);
    StartLink();
}

void LinkedShop::StartLink() {
    // Stop a running link first: the new process is created before the old object is released.
    Link = std::make_unique<TestSupport::ChildProgram>(LinkArguments, LinkEnvironment);
}

void LinkedShop::StopLink(int signal) {
    Link->Signal(signal);
    // The object is kept, so LinkLog still works after the stop.
    Link->Wait(std::chrono::seconds(30));
}

std::string LinkedShop::LinkLog() const {
    return Link ? Link->Err() : std::string();
}

ZonedShop::ZonedShop(std::uint16_t brokerPort, std::string name,
                     const std::vector<std::string>& groups, const std::string& moreLinkSettings)
    : Name(std::move(name)) {
    WriteLinkIni(Machine / "link.ini", brokerPort, Name, groups, moreLinkSettings);
}

LinkedShop& ZonedShop::AddZone(const std::string& zone) {
    // Zones are held by pointer, so references returned earlier stay valid as more are added.
    return *Zones.emplace_back(
        std::make_unique<LinkedShop>(Machine.Path(), Root.Path(), Name, zone));
}

} // namespace FleetTest
