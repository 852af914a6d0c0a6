/*
 * Turns the program's arguments into a ServiceCommandLine, then wraps the registration that line
 * asks for into an exit status. Arguments are read left to right, and the first bad one ends the
 * parse with a UsageError, so a caller gets either a whole line or none. Install and removal are
 * checked against each other only after the last argument.
 */
#include "ServiceCommandLine.h"

#include <algorithm>
#include <filesystem>

namespace {

// The two-dash prefix is tested first: the single-dash branch would turn "--silent" into
// "-SILENT", which matches no switch.
std::string SwitchWord(const std::string& argument) {
    std::string word = argument;
    if (word.rfind("--", 0) == 0)
        word.erase(0, 2);
    else if (!word.empty() && (word[0] == '/' || word[0] == '-'))
        word.erase(0, 1);
    // Only a to z are raised, whatever locale main has set; other bytes stay as they are.
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    return word;
}

std::string AbsoluteDirectory(const std::string& directory, const std::string& workingDirectory) {
    std::filesystem::path path(directory);
    if (path.is_relative()) {
        if (workingDirectory.empty())
            throw UsageError("--dir " + directory + ": the working directory is unknown");
        path = std::filesystem::path(workingDirectory) / path;
    }
    // Works on the text alone: "../data" from "/srv/app" gives "/srv/data/", whether or not it
    // exists.
    std::string text = path.lexically_normal().string();
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

} // namespace

ServiceCommandLine ParseServiceCommandLine(const std::vector<std::string>& arguments,
                                           const std::string& workingDirectory) {
    ServiceCommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Matched exactly, before SwitchWord: "--DIR" is an unknown argument.
        if (argument == "--dir") {
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                throw UsageError("--dir needs a directory");
            // The increment steps over the value, so "--dir /SILENT" names a directory and sets no
            // switch.
            line.AppDir = AbsoluteDirectory(arguments[++i], workingDirectory);
            continue;
        }
        if (argument == "--version") {
            line.Version = true;
            continue;
        }
        const std::string word = SwitchWord(argument);
        if (word == "INSTALL")
            line.Install = true;
        else if (word == "UNINSTALL")
            line.Uninstall = true;
        else if (word == "SILENT")
            line.Silent = true;
        else
            throw UsageError("unknown argument: " + argument);
    }
    if (line.Install && line.Uninstall)
        throw UsageError("INSTALL and UNINSTALL exclude each other");
    return line;
}

std::string ServiceUsage(const std::string& program) {
    return "usage: " + program + " [--dir DIR] [/INSTALL | /UNINSTALL] [/SILENT] | --version";
}

int RunRegistration(const ServiceCommandLine& line, const std::function<void()>& registration,
                    std::ostream& err) {
    try {
        registration();
    } catch (const std::exception& error) {
        // Anything but an install is worded as a removal.
        err << (line.Install ? "ошибка установки службы: " : "ошибка удаления службы: ")
            << error.what() << std::endl;
        return 1;
    }
    return 0;
}
