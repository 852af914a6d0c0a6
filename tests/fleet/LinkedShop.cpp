#include "LinkedShop.h"

#include <cstdlib>
#include <filesystem>

namespace FleetTest {

std::string LinkExecutable() {
    if (const char* path = std::getenv("SONVEX_LINK"); path && *path)
        return path;
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path().parent_path() / "link" / "SonvexLink").string();
}

LinkedShop::LinkedShop(std::uint16_t brokerPort, std::string name,
                       const std::vector<std::string>& groups, const std::string& moreLinkSettings,
                       const std::vector<std::string>& extraFolders)
    : Service(extraFolders), Name(std::move(name)) {
    std::string groupList;
    for (const auto& group : groups)
        groupList += (groupList.empty() ? "" : ",") + group;
    TestSupport::WriteFile(Service.Root / "link.ini",
                           "[LINK]\nbroker=127.0.0.1:" + std::to_string(brokerPort) + "\nshop=" +
                               Name + "\ngroups=" + groupList + "\n" + moreLinkSettings);
    StartLink();
}

void LinkedShop::StartLink() {
    Link = std::make_unique<TestSupport::ChildProgram>(
        std::vector<std::string>{LinkExecutable(), "--dir", Service.Root.Path()});
}

void LinkedShop::StopLink(int signal) {
    Link->Signal(signal);
    Link->Wait(std::chrono::seconds(30));
}

std::string LinkedShop::LinkLog() const {
    return Link ? Link->Err() : std::string();
}

} // namespace FleetTest
