// Writes the unit file of the web remote's Debian package: the unit that "SonvexWeb /INSTALL"
// writes for the same program and application directory, run as its own unprivileged user.
//
//   SonvexPackagedWebUnit OUTPUT EXECUTABLE APPDIR USER
#include "WebService.h"

#include <fstream>
#include <iostream>
#include <string>

namespace {

// The package's lines go at fixed places, so a change of the shared unit text that moves them
// stops the build instead of producing a different unit.
bool InsertAfter(std::string& text, const std::string& anchor, const std::string& lines) {
    const auto at = text.find(anchor);
    if (at == std::string::npos) {
        std::cerr << "SonvexPackagedWebUnit: the unit has no \"" << anchor << "\"\n";
        return false;
    }
    text.insert(at + anchor.size(), lines);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: SonvexPackagedWebUnit OUTPUT EXECUTABLE APPDIR USER\n";
        return 2;
    }
    std::string text = WebUnitText(argv[2], argv[3]);
    const std::string user = argv[4];
    if (!InsertAfter(text, "[Unit]\nDescription=" + std::string(WebDisplayName) + "\n",
                     "Documentation=man:SonvexWeb(1)\n") ||
        !InsertAfter(text, "[Service]\nType=notify\n",
                     "User=" + user + "\nGroup=" + user + "\nUMask=0077\n"))
        return 1;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "SonvexPackagedWebUnit: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
