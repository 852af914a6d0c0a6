// The service program: registers itself with systemd, or runs the service in the foreground as
// systemd's ExecStart runs it.
#include "ForegroundRun.h"
#include "PlayThreadAdapter.h"
#include "ServiceCommandLine.h"
#include "ServiceRegistration.h"
#include "Sonvex.h"
#include "Version.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The TSonvex here lends only its Manager and hooks; ServiceStart is not called, so no player
// thread is created.
int Register(const ServiceCommandLine& line) {
    TSonvex Sonvex(PlayThreadFactory(line.AppDir));
    return RunRegistration(
        line,
        [&] {
            // The parser refuses both switches together and main comes here only with one of them,
            // so the else branch means removal.
            if (line.Install)
                InstallService(Sonvex, SonvexUnit(Platform::ExecutablePath(), line.AppDir),
                               Platform::UnitDirectory(), line.Silent, std::cout);
            else
                UninstallService(Sonvex, Platform::UnitDirectory(), line.Silent, std::cout);
        },
        std::cerr);
}

} // namespace

// Exit status 2 is kept for a command line that cannot be used; other standard exceptions that get
// this far end in EXIT_FAILURE.
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    try {
        ServiceCommandLine line;
        try {
            // Given an error code, current_path returns an empty path instead of throwing; then
            // only a relative --dir fails.
            std::error_code noDirectory;
            line = ParseServiceCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                           std::filesystem::current_path(noDirectory).string());
        } catch (const UsageError& error) {
            std::cerr << "SonvexServer: " << error.what() << "\n"
                      << ServiceUsage("SonvexServer") << std::endl;
            return 2;
        }
        // Tested before the registration: "/INSTALL --version" prints the version and installs
        // nothing.
        if (line.Version) {
            std::cout << "SonvexServer " << Protocol::Version << std::endl;
            return 0;
        }
        if (line.Install || line.Uninstall)
            return Register(line);
        TSonvex Sonvex(PlayThreadFactory(line.AppDir));
        return RunForeground(Sonvex);
    } catch (const std::exception& error) {
        std::cerr << "SonvexServer: " << error.what() << std::endl;
        return EXIT_FAILURE;
    }
}
