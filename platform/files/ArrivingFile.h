#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// A regular file counts as complete once it has not been written to for this long. A copier
// that keeps the source's times (cp -p, rsync -t, sync engines) sets them only once the data is
// all there, and the rest write under a temporary name until then (TemporaryName).
inline constexpr std::chrono::seconds SettleTime{5};

// Names that sync engines and downloaders give a file until it is complete: any hidden name
// (Syncthing's ".syncthing.NAME.tmp", rsync's ".NAME.XXXXXX"), Syncthing's "~syncthing~NAME.tmp",
// and the suffixes ".part", ".partial", ".crdownload", ".download", ".tmp" and ".!qB", in any
// case.
bool TemporaryName(std::string_view name);

// True while `name` in `folder` is no complete file yet: a temporary name, or a regular file
// modified within SettleTime before `now`. A file that is gone, a directory, and a file whose
// time lies ahead of `now` by more than SettleTime (a clock set back, or another machine's
// time kept by a copier) are not held back.
bool StillArriving(const std::string& folder, const std::string& name,
                   std::chrono::system_clock::time_point now);

// The listing of ListDirectory without the entries still arriving; `arriving`, when given,
// receives how many those were.
std::vector<std::string> ListComplete(const std::string& folder,
                                      std::chrono::system_clock::time_point now,
                                      std::size_t* unlisted = nullptr,
                                      std::size_t* arriving = nullptr);

} // namespace Platform
