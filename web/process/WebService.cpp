/*
 * Composes the systemd unit of the web remote and installs or removes it through Systemctl.
 * WebUnitText only builds a string, which InstallWeb takes ready-made. Both procedures reload
 * systemd after changing the file, since it does not notice the change by itself.
 */
#include "WebService.h"

#include "Sonvex.h"
#include "UnitFile.h"

std::string WebUnitText(const std::string& executable, const std::string& appDir) {
    std::string command = Platform::QuoteUnitWord(executable);
    // An empty directory leaves --dir out altogether.
    if (!appDir.empty())
        command += " --dir " + Platform::QuoteCommandArgument(appDir);
    std::string text;
    text += "[Unit]\n";
    text += "Description=" + std::string(WebDisplayName) + "\n";
    // After only sets the order. The service's unit is not in Wants, so the remote does not pull
    // it in.
    text += "After=network-online.target " + std::string(SonvexUnitName) + "\n";
    text += "Wants=network-online.target\n";
    text += "\n";
    text += "[Service]\n";
    // systemd counts the start as finished at READY=1, which TStopSignals::Run sends.
    text += "Type=notify\n";
    text += "ExecStart=" + command + "\n";
    text += "Restart=on-failure\n";
    text += "RestartSec=5\n";
    // Each connection is a descriptor; the remote caps its connections below this.
    text += "LimitNOFILE=8192\n";
    // Hashes of sessions and devices, so phones stay signed in across a restart.
    text += "StateDirectory=sonvex-web\n";
    text += "StateDirectoryMode=0700\n";
    // Nothing else is written: the homes stay read-only wherever the program lies.
    text += Platform::SandboxLines(true);
    text += "ProtectKernelTunables=yes\n";
    text += "ProtectControlGroups=yes\n";
    // AF_UNIX is needed for that notification, which goes through a Unix socket.
    text += "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n";
    text += "\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

void InstallWeb(const Platform::Systemctl& manager, const std::string& unitText,
                const std::string& unitDirectory, bool silent, std::ostream& out) {
    Platform::WriteUnitFile(Platform::UnitFilePath(unitDirectory, WebUnitName), unitText);
    manager.Run({"daemon-reload"});
    manager.Run({"enable", WebUnitName});
    // Without a running manager the unit is left enabled but not started.
    if (manager.ManagerReachable())
        manager.StartNoBlock(WebUnitName);
    if (!silent)
        out << "Служба " << WebDisplayName << " установлена" << std::endl;
}

void UninstallWeb(const Platform::Systemctl& manager, const std::string& unitDirectory, bool silent,
                  std::ostream& out) {
    if (manager.ManagerReachable())
        manager.StopNoBlock(WebUnitName);
    // Disabled while its file still exists; the reload after the removal makes systemd forget it.
    manager.Run({"disable", WebUnitName});
    Platform::RemoveUnitFile(Platform::UnitFilePath(unitDirectory, WebUnitName));
    manager.Run({"daemon-reload"});
    if (!silent)
        out << "Служба " << WebDisplayName << " удалена" << std::endl;
}
