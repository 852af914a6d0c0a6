#pragma once

#include "TempDir.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace TestSupport {

// A stand-in for systemctl: a script that records each call's arguments, one call a line with
// every argument in brackets, prints what the real one would print for the queries, and exits
// with the status the test chose for a subcommand. Its directory name holds a space and shell
// syntax, so a caller that went through a shell would not find it.
class FakeSystemctl {
public:
    explicit FakeSystemctl(const std::string& parent) : Dir(parent + "/fake bin; touch pwned") {
        MakeDirectory(Dir);
        WriteFile(Program(), R"SH(#!/bin/sh
here=$(dirname "$0")
line=
for argument in "$@"; do line="$line[$argument]"; done
printf '%s\n' "$line" >> "$here/calls.txt"
if [ -f "$here/out-$1" ]; then
    cat "$here/out-$1"
else
    case "$1" in
        is-system-running) echo running ;;
        show) echo ActiveState=inactive ;;
    esac
fi
if [ -f "$here/status-$1" ]; then exit "$(cat "$here/status-$1")"; fi
exit 0
)SH");
        ::chmod(Program().c_str(), 0755);
    }

    std::string Program() const { return Dir + "/systemctl"; }

    void SetStatus(const std::string& subcommand, int status) const {
        WriteFile(Dir + "/status-" + subcommand, std::to_string(status));
    }
    void SetOutput(const std::string& subcommand, const std::string& output) const {
        WriteFile(Dir + "/out-" + subcommand, output);
    }

    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        std::istringstream in(ReadFile(Dir + "/calls.txt"));
        for (std::string line; std::getline(in, line);)
            calls.push_back(line);
        return calls;
    }

    const std::string Dir;
};

} // namespace TestSupport
