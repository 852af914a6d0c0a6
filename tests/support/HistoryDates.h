// The play history's file layout as tests see it: its header row and the days by the local clock.
#pragma once

#include <string>

namespace TestSupport {

inline const std::string HistoryHeader = "время,событие,папка,трек,длительность,причина\n";

// Today plus `offset` days by the local clock, as the service names its history files.
std::string HistoryDate(int offset);

} // namespace TestSupport
