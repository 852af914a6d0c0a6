/*
 * Describes the service as a systemd unit and registers or removes it. SonvexUnit only fills in
 * settings, which InstallService then writes to disk; installing and removing drive systemctl
 * through the service's Manager, and TSonvex's hooks start or stop the unit.
 */
#include "ServiceRegistration.h"

namespace {

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

} // namespace

Platform::UnitSettings SonvexUnit(const std::string& executable, const std::string& appDir) {
    Platform::UnitSettings unit;
    unit.Description = SonvexDisplayName;
    unit.Command = {executable};
    if (!appDir.empty()) {
        unit.Command.push_back("--dir");
        unit.Command.push_back(appDir);
    }
    // Without an application directory, "/opt/s/SonvexServer" yields "/opt/s/".
    unit.WritableDirectory = appDir.empty() ? DirectoryOf(executable) : appDir;
    return unit;
}

void InstallService(TSonvex& service, const Platform::UnitSettings& unit,
                    const std::string& unitDirectory, bool silent, std::ostream& out) {
    Platform::WriteUnitFile(Platform::UnitFilePath(unitDirectory, SonvexUnitName),
                            Platform::UnitFileText(unit));
    // systemd must have read the new file before the hook below asks for the unit by name.
    service.Manager.Run({"daemon-reload"});
    service.Manager.Run({"enable", SonvexUnitName});
    service.ServiceAfterInstall();
    if (!silent)
        out << "Служба " << SonvexDisplayName << " установлена" << std::endl;
}

void UninstallService(TSonvex& service, const std::string& unitDirectory, bool silent,
                      std::ostream& out) {
    // Must come first: the hook gives up without stopping anything once the unit is no longer
    // known.
    service.ServiceBeforeUninstall();
    service.Manager.Run({"disable", SonvexUnitName});
    Platform::RemoveUnitFile(Platform::UnitFilePath(unitDirectory, SonvexUnitName));
    service.Manager.Run({"daemon-reload"});
    if (!silent)
        out << "Служба " << SonvexDisplayName << " удалена" << std::endl;
}
