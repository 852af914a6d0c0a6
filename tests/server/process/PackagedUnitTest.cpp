// The units of the server package as the build writes them: the single service's and the zones'
// template, which differs from it only in its directory and its name, and which systemd accepts.
#include "ChildProcess.h"
#include "ServerProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

// The build's packaging/SonvexPackagedUnit, beside server/ as this test's tests/server/ is.
std::string PackagedUnitProgram() {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path().parent_path() / "packaging" / "SonvexPackagedUnit")
        .string();
}

std::string WriteUnit(const TempDir& dir, const std::string& name, const std::string& appDir) {
    const auto path = dir / name;
    const auto result = Platform::RunProgram(
        {PackagedUnitProgram(), path, ServerExecutable(), appDir, "sonvex", "audio"});
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
    return ReadFile(path);
}

// The unit's lines but for those with one of the keys.
std::vector<std::string> LinesWithout(const std::string& text,
                                      const std::vector<std::string>& keys) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        bool keyed = false;
        for (const auto& key : keys)
            keyed = keyed || line.starts_with(key + "=");
        if (!keyed)
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& key) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + "="))
            lines.push_back(line);
    return lines;
}

TEST(PackagedUnit, TheZonesTemplateRunsTheServiceInTheInstancesDirectory) {
    TempDir dir;
    const auto single = WriteUnit(dir, "sonvex.service", "/var/lib/sonvex");
    const auto zones = WriteUnit(dir, "sonvex@.service", "/var/lib/sonvex/zones/%i/");

    EXPECT_EQ(LinesWith(zones, "ExecStart"),
              std::vector<std::string>{"ExecStart=" + ServerExecutable() +
                                       " --dir /var/lib/sonvex/zones/%i/"});
    EXPECT_EQ(LinesWith(zones, "ReadWritePaths"),
              std::vector<std::string>{"ReadWritePaths=/var/lib/sonvex/zones/%i"});
    EXPECT_EQ(LinesWith(zones, "Description"),
              std::vector<std::string>{"Description=KORVAN Player zone %i"});
    EXPECT_EQ(
        LinesWith(single, "ExecStart"),
        std::vector<std::string>{"ExecStart=" + ServerExecutable() + " --dir /var/lib/sonvex"});
    // User, capabilities, sandbox, restarts: the same as the single service's.
    const std::vector<std::string> differing{"Description", "Documentation", "ExecStart",
                                             "ReadWritePaths"};
    EXPECT_EQ(LinesWithout(zones, differing), LinesWithout(single, differing));
    EXPECT_EQ(LinesWith(zones, "User"), std::vector<std::string>{"User=sonvex"});

    // systemd takes the template and an instance of it without a word.
    std::filesystem::copy_file(dir / "sonvex@.service", dir / "sonvex@cafe.service");
    for (const char* unit : {"sonvex@.service", "sonvex@cafe.service"}) {
        ChildProgram verify({"systemd-analyze", "verify", "--man=no", dir / unit});
        EXPECT_EQ(verify.Wait(), 0) << unit << ": " << verify.Err();
        EXPECT_EQ(verify.Out() + verify.Err(), "") << unit;
    }
}

} // namespace
