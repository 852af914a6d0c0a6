/*
 * Reads the command line, loads the link's settings for the chosen directory and zone, and runs
 * the link with the descriptor of an Interrupt. The exit code is 0 after a run, for --version and
 * --help, and when the link is not configured; it is 1 for arguments it cannot use and for other
 * errors caught below.
 */
#include "FleetLink.h"
#include "Interrupt.h"
#include "LinkSettings.h"
#include "Version.h"

#include <filesystem>
#include <iostream>

namespace {

constexpr const char* Usage = "usage: SonvexLink [--dir DIR] [--zone NAME]\n"
                              "Links the Sonvex service of DIR (default: this program's own\n"
                              "directory) to the chain's MQTT broker named in DIR/link.ini;\n"
                              "with --zone, the zone NAME of this machine as SHOP/NAME instead.\n";

} // namespace

int main(int argc, char** argv) {
    // canonical() resolves symbolic links, so a start through a link still finds the directory of
    // the real program.
    std::string directory = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    std::string zone;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option given last, without its value, fails this test and ends in the usage text with
        // exit code 1.
        if (argument == "--dir" && i + 1 < argc) {
            directory = argv[++i];
        } else if (argument == "--zone" && i + 1 < argc) {
            zone = argv[++i];
        } else if (argument == "--version") {
            std::cout << "SonvexLink " << Protocol::Version << '\n';
            return 0;
        } else {
            std::cerr << Usage;
            return argument == "--help" ? 0 : 1;
        }
    }
    try {
        // Before any thread starts, so every thread leaves SIGTERM to it.
        Interrupt stop;
        FleetLink link(ReadLinkSettings(directory, zone));
        link.Run(stop.Fd());
        return 0;
    } catch (const NotConfigured& nothing) {
        // The package's default: installed, but no broker named yet.
        std::cerr << "SonvexLink: " << nothing.what() << '\n';
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "SonvexLink: " << error.what() << '\n';
        return 1;
    }
}
