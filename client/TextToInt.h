#pragma once

#include <cstdint>
#include <string_view>

// The protocol's strict integer conversion; a text that is no integer fails with a message in
// the window's language, as the error box shows it.
std::int32_t TextToInt(std::string_view text);
