/*
 * Finds the address of a stream from a folder's URL file. Resolve gets the URL through ReadFile
 * and, when it names a playlist, fetches that and takes an entry with FirstEntry; both pass their
 * URL through Check before returning it. Nothing is cached, so a changed file counts at the next
 * call. Masked stands apart and prepares a URL for the log.
 */
#include "StreamUrl.h"

#include "HttpText.h"
#include "StreamReading.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace StreamUrl {

namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

void Check(const std::string& url) {
    if (!Platform::IsNetworkUri(url))
        throw Unusable("not an http or https URL");
    if (url.size() >= FileLimit)
        throw Unusable("the URL is too long");
    // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and refused as
    // control characters.
    for (const unsigned char c : url)
        if (c <= ' ' || c == 0x7f)
            throw Unusable("a blank or control character in the URL");
}

std::string ReadFile(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        throw Unusable("cannot read " + std::string(FileName) + ": " + error.message());
    if (size > FileLimit)
        throw Unusable(std::string(FileName) + " is larger than " + std::to_string(FileLimit) +
                       " bytes");
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw Unusable("cannot read " + std::string(FileName));
    std::string line;
    while (std::getline(file, line)) {
        line = Trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        // The first line that is neither blank nor a comment decides: a bad URL there throws, and
        // later lines are not tried.
        Check(line);
        return line;
    }
    throw Unusable(std::string(FileName) + " holds no URL");
}

bool IsPlaylist(const std::string& url) {
    const auto end = url.find_first_of("?#");
    const std::string path = Lower(url.substr(0, end));
    return path.ends_with(".m3u") || path.ends_with(".m3u8") || path.ends_with(".pls");
}

std::string FirstEntry(const std::string& playlist) {
    std::istringstream lines(playlist);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        // PLS: "File1=http://..."; M3U: the URL on a line of its own.
        if (Lower(line.substr(0, 4)) == "file") {
            const auto equals = line.find('=');
            if (equals != std::string::npos)
                line = Trimmed(line.substr(equals + 1));
        }
        if (line.empty() || line.front() == '#' || !Platform::IsNetworkUri(line))
            continue;
        try {
            Check(line);
            return line;
        } catch (const Unusable&) {
            // The next entry may do.
        }
    }
    throw Unusable("the playlist holds no http or https entry");
}

std::string Masked(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const auto hostStart = scheme + 3;
    const auto hostEnd = url.find_first_of("/?#", hostStart);
    const auto authority = url.substr(
        hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    const auto at = authority.rfind('@');
    if (at == std::string::npos)
        return url;
    return url.substr(0, hostStart) + "***" + url.substr(hostStart + at);
}

std::string Resolve(const std::string& path) {
    const std::string url = ReadFile(path);
    if (!IsPlaylist(url))
        return url;
    // One level only: an entry that is itself a playlist is returned as it is.
    try {
        return FirstEntry(Platform::FetchText(url, PlaylistLimit, PlaylistTime));
    } catch (const Platform::FetchFailed& failure) {
        // Turned into Unusable, the one type ChooseStream catches around Resolve.
        throw Unusable(std::string("the playlist cannot be fetched: ") + failure.what());
    }
}

} // namespace StreamUrl
