#include "Commands.h"
#include "Failure.h"
#include "FleetCommands.h"
#include "HelpText.h"
#include "Json.h"
#include "Options.h"
#include "Output.h"
#include "Request.h"
#include "Version.h"
#include "ZoneCommands.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

// An error on standard error: a line of text, or with --json one JSON object, so a script
// that reads JSON reads its errors too.
int Report(bool json, const std::string& message, int status) {
    if (json)
        std::cerr << JsonObject().String("error", message).Number("status", status).Text() << '\n';
    else
        std::cerr << "sonvexctl: " << message << '\n';
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Before the options are read, so that an error in them is JSON too.
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    bool json = std::find(arguments.begin(), end, "--json") != end;
    try {
        const auto options = ParseOptions(arguments, [](const std::string& name) {
            const char* value = std::getenv(name.c_str());
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
        json = options.Json;
        if (options.Help) {
            std::cout << HelpText;
            return 0;
        }
        if (options.Version) {
            std::cout << "sonvexctl " << Protocol::Version << '\n';
            return 0;
        }
        // Every argument is checked before anything goes out.
        if (!options.Words.empty() && options.Words.front() == "fleet") {
            const auto fleet = ParseFleetRequest(options.Words, options.Raw);
            const int status = RunFleet(options, fleet, std::cout);
            std::cout.flush();
            return std::cout ? status : static_cast<int>(ExitCode::Unreachable);
        }
        if (IsZoneCommand(options.Words)) {
            const int status = RunZone(options, std::cout);
            std::cout.flush();
            return std::cout ? status : static_cast<int>(ExitCode::Unreachable);
        }
        const auto request = ParseRequest(options.Words, options.Raw);
        auto target = options;
        ApplyZone(target);
        Output output(std::cout, options.Json);
        RunRequest(target, request, output);
        std::cout.flush();
        return std::cout ? 0 : static_cast<int>(ExitCode::Unreachable);
    } catch (const Failure& failure) {
        return Report(json, failure.what(), static_cast<int>(failure.Code));
    } catch (const std::exception& error) {
        return Report(json, error.what(), 1);
    }
}
