#pragma once

#include "Options.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// "zone add|list|remove": the zones of this machine, each a service of its own in a directory
// under Platform::ZonesRoot(), run by systemd as sonvex@NAME.

// True for the words of a zone command.
bool IsZoneCommand(const std::vector<std::string>& words);

// Carries out a zone command, printing to `out`; gives the exit status. Throws Failure for
// arguments it refuses and for what it cannot do.
int RunZone(const Options& options, std::ostream& out);

// Points the options at the zone they name (-z or $SONVEX_ZONE): host 127.0.0.1, the port of
// its settings.ini. Throws Failure (BadArguments) for an unknown zone or one that cannot be read.
void ApplyZone(Options& options);

// The pieces of the commands, each in a file of its own.
int AddZone(const Options& options, const std::vector<std::string>& words, std::ostream& out);
int PrintZones(const Options& options, std::ostream& out);
int RemoveZone(const Options& options, const std::string& name, std::ostream& out);

// The application directory of the machine's single service, beside the zones' root: its
// settings.ini holds the port no zone may take, its link.ini the chain's broker.
std::filesystem::path ServiceDirectory(const std::filesystem::path& zonesRoot);

// Hands `path` to the service's user (sonvex, group audio) when that user exists. Throws
// Failure when it cannot.
void GiveToServiceUser(const std::filesystem::path& path);
