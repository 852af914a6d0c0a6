#pragma once

#include "PlayerThreadHandle.h"

#include <string>

// Player threads for the real service: a TPlayThread with the given application directory
// (empty: the executable's directory) and the seed the shell hands over.
PlayerThreadFactory PlayThreadFactory(const std::string& appPath);
