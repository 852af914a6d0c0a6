#include "Commands.h"
#include "Failure.h"
#include "HelpText.h"
#include "Options.h"
#include "Output.h"
#include "Request.h"
#include "Version.h"

#include <cstdlib>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    try {
        const auto options = ParseOptions(
            std::vector<std::string>(argv + 1, argv + argc), [](const std::string& name) {
                const char* value = std::getenv(name.c_str());
                return value ? std::optional<std::string>(value) : std::nullopt;
            });
        if (options.Help) {
            std::cout << HelpText;
            return 0;
        }
        if (options.Version) {
            std::cout << "sonvexctl " << Protocol::Version << '\n';
            return 0;
        }
        // Every argument is checked before anything goes out.
        const auto request = ParseRequest(options.Words, options.Raw);
        Output output(std::cout, options.Json);
        RunRequest(options, request, output);
        std::cout.flush();
        return std::cout ? 0 : static_cast<int>(ExitCode::Unreachable);
    } catch (const Failure& failure) {
        std::cerr << "sonvexctl: " << failure.what() << '\n';
        return static_cast<int>(failure.Code);
    } catch (const std::exception& error) {
        std::cerr << "sonvexctl: " << error.what() << '\n';
        return 1;
    }
}
