// Writes the unit file of the Debian package: the unit that "SonvexServer /INSTALL" writes for the
// same program and application directory, run as the service's own unprivileged user.
//
//   SonvexPackagedUnit OUTPUT EXECUTABLE APPDIR USER GROUP
#include "ServiceRegistration.h"
#include "UnitFile.h"

#include <fstream>
#include <iostream>
#include <string>

namespace {

// The package's lines go at fixed places, so a change of the shared unit text that moves them
// stops the build instead of producing a different unit.
bool InsertAfter(std::string& text, const std::string& anchor, const std::string& lines) {
    const auto at = text.find(anchor);
    if (at == std::string::npos) {
        std::cerr << "SonvexPackagedUnit: the unit has no \"" << anchor << "\"\n";
        return false;
    }
    text.insert(at + anchor.size(), lines);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: SonvexPackagedUnit OUTPUT EXECUTABLE APPDIR USER GROUP\n";
        return 2;
    }
    std::string text = Platform::UnitFileText(SonvexUnit(argv[2], argv[3]));
    const std::string unitLines = "Documentation=man:SonvexServer(1)\n";
    // Port 775 is below 1024: the one capability the unprivileged user needs to listen on it.
    const std::string serviceLines = std::string("User=") + argv[4] + "\nGroup=" + argv[5] +
                                     "\n"
                                     "UMask=0027\n"
                                     "AmbientCapabilities=CAP_NET_BIND_SERVICE\n"
                                     "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n";
    if (!InsertAfter(text, "[Unit]\nDescription=" + std::string(SonvexDisplayName) + "\n",
                     unitLines) ||
        !InsertAfter(text, "[Service]\nType=notify\n", serviceLines))
        return 1;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "SonvexPackagedUnit: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
