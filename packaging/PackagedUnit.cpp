// Writes the unit file of the Debian package: the unit that "SonvexServer /INSTALL" writes for the
// same program and application directory, run as the service's own unprivileged user.
//
//   SonvexPackagedUnit OUTPUT EXECUTABLE APPDIR USER GROUP
#include "PackagedUnitFile.h"
#include "ServiceRegistration.h"
#include "UnitFile.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: SonvexPackagedUnit OUTPUT EXECUTABLE APPDIR USER GROUP\n";
        return 2;
    }
    const std::string text = Platform::UnitFileText(SonvexUnit(argv[2], argv[3]));
    const std::string unitLines = "Documentation=man:SonvexServer(1)\n";
    // Port 775 is below 1024: the one capability the unprivileged user needs to listen on it.
    const std::string serviceLines = std::string("User=") + argv[4] + "\nGroup=" + argv[5] +
                                     "\n"
                                     "UMask=0027\n"
                                     "AmbientCapabilities=CAP_NET_BIND_SERVICE\n"
                                     "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n";
    return WritePackagedUnit("SonvexPackagedUnit", argv[1], text, SonvexDisplayName, unitLines,
                             serviceLines);
}
