#pragma once

#include "Sonvex.h"
#include "UnitFile.h"

#include <ostream>
#include <string>

// The unit of this service: `executable` run with "--dir appDir" when an application directory
// was given, allowed to write the application directory (the executable's own by default).
Platform::UnitSettings SonvexUnit(const std::string& executable, const std::string& appDir);

// Writes the unit file, reloads systemd, enables the unit, runs the after-install hook and
// confirms on `out` unless silent. Throws std::runtime_error when the registration itself fails.
void InstallService(TSonvex& service, const Platform::UnitSettings& unit,
                    const std::string& unitDirectory, bool silent, std::ostream& out);

// Runs the before-uninstall hook, disables the unit, removes its file, reloads systemd and
// confirms on `out` unless silent. Throws std::runtime_error when the removal itself fails.
void UninstallService(TSonvex& service, const std::string& unitDirectory, bool silent,
                      std::ostream& out);
