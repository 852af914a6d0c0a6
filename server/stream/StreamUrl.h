#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

// The URL of a stream folder: one line of its "stream.url" file, an http or https URL of the
// stream itself or of a .m3u or .pls playlist whose first http or https entry is the stream.
// A URL only ever comes from that file.
namespace StreamUrl {

inline constexpr const char* FileName = "stream.url";
// The file holds one URL; anything larger is no such file.
inline constexpr std::size_t FileLimit = 4096;
// A playlist is fetched within these.
inline constexpr std::size_t PlaylistLimit = 64 * 1024;
inline constexpr std::chrono::seconds PlaylistTime{5};

// The file or the playlist gives no usable URL.
class Unusable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The URL of the file at `path`: its first line that is neither blank nor a comment, trimmed;
// throws Unusable for a file too large, unreadable, or without an http or https URL.
std::string ReadFile(const std::string& path);
// Throws Unusable unless `url` is an http or https URL without blanks or control characters.
void Check(const std::string& url);
// Whether the URL's path ends in .m3u, .m3u8 or .pls.
bool IsPlaylist(const std::string& url);
// The first http or https entry of an M3U or PLS playlist; throws Unusable when there is none.
std::string FirstEntry(const std::string& playlist);
// The URL with any user name and password replaced by "***", for the log.
std::string Masked(const std::string& url);
// The stream's URL from the file at `path`, a playlist fetched and its first entry taken.
std::string Resolve(const std::string& path);

} // namespace StreamUrl
