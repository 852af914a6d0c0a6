#pragma once

#include <string>
#include <vector>

// Whether `op` and `args` make a change a shop takes, checked as the shop's link will check
// them (sonvexctl's own reading of a command line), so a page learns of a mistake before
// anything is sent. Volumes only in percent: shops differ in nothing then. Throws
// ActionRefused with the reason.
void CheckChange(const std::string& op, const std::vector<std::string>& args);
