#pragma once

#include <string>

// An announcement's file, resolved: it must lie inside the announcements folder itself, so no
// link in it leads the service to a file elsewhere. Empty when it does not or does not exist.
std::string MessagePath(const std::string& appPath, const std::string& file);

// Why the file cannot be an announcement (missing, out of the folder, no regular file,
// unreadable), in words for staff; empty when it can.
std::string MessageFileProblem(const std::string& appPath, const std::string& file);
