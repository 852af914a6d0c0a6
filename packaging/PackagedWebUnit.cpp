// Writes the unit file of the web remote's Debian package: the unit that "SonvexWeb /INSTALL"
// writes for the same program and application directory, run as its own unprivileged user.
//
//   SonvexPackagedWebUnit OUTPUT EXECUTABLE APPDIR USER
#include "PackagedUnitFile.h"
#include "WebService.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: SonvexPackagedWebUnit OUTPUT EXECUTABLE APPDIR USER\n";
        return 2;
    }
    const std::string user = argv[4];
    return WritePackagedUnit("SonvexPackagedWebUnit", argv[1], WebUnitText(argv[2], argv[3]),
                             WebDisplayName, "Documentation=man:SonvexWeb(1)\n",
                             // Group audio, for this unit only: the zones' settings.ini (their
                             // ports) are the service's files, readable by its group.
                             "User=" + user + "\nGroup=" + user +
                                 "\nSupplementaryGroups=audio\nUMask=0077\n");
}
