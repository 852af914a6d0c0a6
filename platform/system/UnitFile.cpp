/*
 * Builds the text of a systemd service unit and writes or removes the file that holds it.
 * UnitFileText passes the command words and the writable directory through Quote, then adds the
 * lines of SandboxLines, whose home protection depends on where the writable directory lies.
 * UnitDirectory and UnitFilePath give the place, and WriteUnitFile and RemoveUnitFile act on the
 * resulting path.
 */
#include "UnitFile.h"

#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Platform {

namespace {

bool NeedsQuotes(std::string_view word) {
    // An empty word left bare would vanish from the line, so it is written as a pair of quotes.
    if (word.empty())
        return true;
    for (const char c : word) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; the cast keeps UTF-8 text from being quoted for that reason.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7f || c == '"' || c == '\'' || c == '\\' || c == '%' ||
            c == '$' || c == ';')
            return true;
    }
    return false;
}

std::string WithoutTrailingSlash(std::string path) {
    // The root "/" stays as it is. "/home/" becomes "/home", the form IsUnder compares with.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsUnder(const std::string& path, std::string_view directory) {
    // The slash check keeps siblings apart: "/home/music" is under "/home", "/homestead" is not.
    return path == directory ||
           (path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
            path[directory.size()] == '/');
}

std::string Quote(std::string_view word, bool expandsVariables) {
    if (!NeedsQuotes(word))
        return std::string(word);
    std::string quoted = "\"";
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            // Doubling keeps systemd from reading a specifier: "50%" is written as "50%%".
            quoted += "%%";
        } else if (c == '$' && expandsVariables) {
            quoted += "$$";
        } else if (byte < ' ' || byte == 0x7f) {
            // Room for the backslash, the x, two hex digits and the terminator: a tab becomes
            // \x09.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

} // namespace

std::string QuoteUnitWord(std::string_view word) {
    return Quote(word, false);
}

std::string QuoteCommandArgument(std::string_view word) {
    return Quote(word, true);
}

std::string UnitFileText(const UnitSettings& settings) {
    std::string command;
    // `command` is empty only at the first word, since even an empty word comes out as two quotes.
    // That first word is the program; the others get a space in front and have "$" doubled.
    for (const auto& word : settings.Command)
        command += command.empty() ? QuoteUnitWord(word) : " " + QuoteCommandArgument(word);
    const std::string writable = WithoutTrailingSlash(settings.WritableDirectory);
    // Read-only homes would hide an application directory kept in one.
    const bool inHome =
        IsUnder(writable, "/home") || IsUnder(writable, "/root") || IsUnder(writable, "/run/user");

    std::string text;
    text += "[Unit]\n";
    text += "Description=" + settings.Description + "\n";
    text += "After=network-online.target sound.target\n";
    text += "Wants=network-online.target sound.target\n";
    text += "\n";
    text += "[Service]\n";
    // With this type the start counts as done only when the service reports READY=1, which has to
    // happen within TimeoutStartSec.
    text += "Type=notify\n";
    text += "ExecStart=" + command + "\n";
    // Room for the 5 s start wait and the 1.5 s stop wait of the player thread.
    text += "TimeoutStartSec=15\n";
    text += "TimeoutStopSec=10\n";
    text += "Restart=on-failure\n";
    text += "RestartSec=5\n";
    text += SandboxLines(!inHome);
    // ProtectSystem=strict makes nearly the whole file tree read-only; this line opens the one
    // directory the service has to write.
    text += "ReadWritePaths=" + QuoteUnitWord(writable) + "\n";
    // GStreamer keeps its plugin registry in the cache directory.
    text += "CacheDirectory=sonvex\n";
    // The %C must reach systemd undoubled, so this line does not go through Quote. For a system
    // unit it expands to /var/cache, which gives the directory that CacheDirectory= creates.
    text += "Environment=XDG_CACHE_HOME=%C/sonvex\n";
    text += "\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

std::string SandboxLines(bool protectHome) {
    std::string text = "NoNewPrivileges=yes\n"
                       "PrivateTmp=yes\n"
                       "ProtectSystem=strict\n";
    if (protectHome)
        text += "ProtectHome=read-only\n";
    return text;
}

std::string UnitDirectory() {
    const char* directory = std::getenv("SONVEX_UNIT_DIR");
    return directory && *directory ? directory : "/etc/systemd/system";
}

std::string UnitFilePath(std::string unitDirectory, std::string_view unitName) {
    // An empty directory also gets the slash, so the result is then a path in the root directory.
    if (unitDirectory.empty() || unitDirectory.back() != '/')
        unitDirectory += '/';
    return unitDirectory.append(unitName);
}

void WriteUnitFile(const std::string& path, const std::string& text) {
    ReplaceFile(path, text);
}

void RemoveUnitFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw FileError("cannot remove " + path + ": " + std::strerror(errno));
}

} // namespace Platform
