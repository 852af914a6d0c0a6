// Writes a unit file of the Debian package: the unit that "SonvexServer /INSTALL" writes for the
// same program and application directory, run as the service's own unprivileged user. An APPDIR
// with "%i" makes the template of the zones: each instance's directory named by its instance.
//
//   SonvexPackagedUnit OUTPUT EXECUTABLE APPDIR USER GROUP
#include "PackagedUnitFile.h"
#include "ServiceRegistration.h"
#include "UnitFile.h"

#include <iostream>
#include <string>

namespace {

// Stands in for "%i" while the unit text is made, since the text quotes a '%' as "%%"; a word
// that needs no quoting and appears nowhere else in a unit.
constexpr std::string_view InstanceMark = "@SONVEX_INSTANCE@";
constexpr std::string_view InstanceSpecifier = "%i";

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: SonvexPackagedUnit OUTPUT EXECUTABLE APPDIR USER GROUP\n";
        return 2;
    }
    const std::string appDir = argv[3];
    const bool zones = appDir.find(InstanceSpecifier) != std::string::npos;
    std::string text = Platform::UnitFileText(
        SonvexUnit(argv[2], ReplaceAll(appDir, InstanceSpecifier, InstanceMark)));
    std::string description = SonvexDisplayName;
    if (zones) {
        // Told apart in systemctl status and the journal by the zone's name.
        const std::string zoneDescription = description + " zone %i";
        text = ReplaceAll(text, "Description=" + description + "\n",
                          "Description=" + zoneDescription + "\n");
        description = zoneDescription;
        text = ReplaceAll(text, InstanceMark, InstanceSpecifier);
    }
    const std::string unitLines = zones ? "Documentation=man:SonvexServer(1) man:sonvexctl(1)\n"
                                        : "Documentation=man:SonvexServer(1)\n";
    // Port 775 is below 1024: the one capability the unprivileged user needs to listen on it.
    const std::string serviceLines = std::string("User=") + argv[4] + "\nGroup=" + argv[5] +
                                     "\n"
                                     "UMask=0027\n"
                                     "AmbientCapabilities=CAP_NET_BIND_SERVICE\n"
                                     "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n";
    return WritePackagedUnit("SonvexPackagedUnit", argv[1], text, description, unitLines,
                             serviceLines);
}
