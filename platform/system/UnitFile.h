#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// What the unit file of the service says about this installation.
struct UnitSettings {
    // Shown by systemctl status.
    std::string Description;
    // The words of ExecStart=: the absolute path of the program, then its arguments.
    std::vector<std::string> Command;
    // The one directory the service may write (settings, schedule, log).
    std::string WritableDirectory;
};

// One word of a unit file setting, quoted so that systemd reads it back unchanged: no
// splitting at white space, no specifier expansion, no escapes taken as such. Also right for
// the program of ExecStart=, which systemd does not expand variables in.
std::string QuoteUnitWord(std::string_view word);

// An argument after the program in ExecStart=: as above, and "$" kept from variable expansion.
std::string QuoteCommandArgument(std::string_view word);

// The complete text of a notify-type, hardened unit that starts after the network and the
// sound devices and is wanted by multi-user.target.
std::string UnitFileText(const UnitSettings& settings);

// The sandbox every unit of ours runs in: no new privileges, a private /tmp, the system
// read-only, and the homes read-only too unless `protectHome` is false (a writable directory
// kept in one).
std::string SandboxLines(bool protectHome);

// Where system units are installed: $SONVEX_UNIT_DIR, or /etc/systemd/system.
std::string UnitDirectory();
// The unit file `unitName` in `unitDirectory`, which may lack its trailing '/'.
std::string UnitFilePath(std::string unitDirectory, std::string_view unitName);

// Replaces the unit file atomically. Throws FileError.
void WriteUnitFile(const std::string& path, const std::string& text);

// Removes the unit file; one that is already gone counts as removed. Throws FileError.
void RemoveUnitFile(const std::string& path);

} // namespace Platform
