#pragma once

#include "ServiceManager.h"

#include <ostream>
#include <string>

inline constexpr const char* WebUnitName = "sonvex-web.service";
inline constexpr const char* WebDisplayName = "KORVAN Player Web";

// The unit of the web remote: started after the service's unit and the network, restarted
// when it fails, with room for its connections, allowed to write only its state directory.
std::string WebUnitText(const std::string& executable, const std::string& appDir);

// Writes the unit, reloads systemd, enables and starts it; confirms on `out` unless silent.
// Throws std::runtime_error.
void InstallWeb(const Platform::Systemctl& manager, const std::string& unitText,
                const std::string& unitDirectory, bool silent, std::ostream& out);

// Stops and disables the unit, removes it and reloads systemd; confirms unless silent.
void UninstallWeb(const Platform::Systemctl& manager, const std::string& unitDirectory, bool silent,
                  std::ostream& out);
