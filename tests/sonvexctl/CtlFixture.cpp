/*
 * Runs the control program and a real service as child processes for the tests and gathers what
 * they print and log. A Shop fills its own directory, then starts the service in it, and its port
 * stays fixed for its lifetime, so clients find the service again after a restart. The service's
 * log in that directory serves twice: it tells when a start is complete and which commands
 * arrived.
 */
#include "CtlFixture.h"

#include "LineClient.h"
#include "LogMessages.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace CtlTest {

using namespace std::chrono_literals;

// An empty SONVEX_CTL counts as unset.
std::string CtlExecutable() {
    if (const char* path = std::getenv("SONVEX_CTL"); path && *path)
        return path;
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    // The first parent_path drops the file name, the other two climb two directories:
    // B/tests/sonvexctl/T leads to B/sonvexctl/sonvexctl.
    return (self.parent_path().parent_path().parent_path() / "sonvexctl" / "sonvexctl").string();
}

std::unique_ptr<TestSupport::ChildProgram>
StartCtl(const std::vector<std::string>& arguments,
         const std::map<std::string, std::string>& environment) {
    std::vector<std::string> argv{CtlExecutable()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Seeded before the caller's values are copied over them, so settings of the shell that runs
    // the tests don't leak in.
    std::map<std::string, std::string> env{{"SONVEX_HOST", ""}, {"SONVEX_PORT", ""}};
    for (const auto& [name, value] : environment)
        env[name] = value;
    return std::make_unique<TestSupport::ChildProgram>(argv, env);
}

Run RunCtl(const std::vector<std::string>& arguments,
           const std::map<std::string, std::string>& environment) {
    auto child = StartCtl(arguments, environment);
    Run run;
    // Waiting comes before reading, so that both outputs are complete.
    run.Exit = child->Wait(30s);
    run.Out = child->Out();
    run.Err = child->Err();
    return run;
}

std::map<std::string, std::string> ZoneEnvironment(const std::string& zones,
                                                   const std::string& systemctl) {
    return {{"SONVEX_ZONES", zones},
            {"SONVEX_DEFAULTS", SONVEX_PACKAGE_DEFAULTS},
            {"SONVEX_SYSTEMCTL", systemctl},
            {"SONVEX_ZONE", ""}};
}

Shop::Shop(const std::vector<std::string>& extraFolders, const std::string& moreSettings,
           const std::string& output)
    : Port(TestSupport::FreePort()) {
    using TestSupport::WriteFile;
    // moreSettings follows the last line directly, so its keys belong to [MAIN] until it opens a
    // section of its own.
    WriteFile(Root / "settings.ini", "[MAIN]\r\nport=" + std::to_string(Port) +
                                         "\r\nfolder=Demo\r\nvolume=30000\r\n"
                                         "output=" +
                                         output + "\r\n" + moreSettings);
    for (const char* name :
         {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini", "SheduleFolders.ini"})
        WriteFile(Root / name, "");
    // Tracks longer than any test, so no track ends on its own while one runs.
    const std::map<std::string, std::vector<std::string>> tracks{
        {"Demo", {"01 First.wav", "02 Second.wav"}}, {"Jazz", {"01 Blue.wav", "02 Green.wav"}}};
    for (const auto& [folder, names] : tracks) {
        TestSupport::MakeDirectory(Root / ("music/" + folder));
        for (const auto& name : names)
            TestSupport::WriteWav(Root / ("music/" + folder + "/" + name), 120000, 4000);
    }
    TestSupport::MakeDirectory(Root / "music/Empty");
    for (const auto& folder : extraFolders) {
        TestSupport::MakeDirectory(Root / ("music/" + folder));
        TestSupport::WriteWav(Root / ("music/" + folder + "/01.wav"), 120000, 4000);
    }
    // Comes last because the service needs the settings and music in place when it starts.
    Restart();
}

void Shop::Restart() {
    const auto started = [this] {
        const auto log = Log();
        return std::count(log.begin(), log.end(), "работаю...");
    };
    // Earlier starts leave their message in the same log, so only a higher count proves this one:
    // after one start, the next waits for two. Counting after the launch could include the new
    // message and make the wait time out.
    const auto before = started();
    // The new process is launched before the assignment destroys the old object, so the previous
    // service must have ended already or it would still hold the port.
    Server = std::make_unique<TestSupport::ServerProcess>(
        std::vector<std::string>{"--dir", Root.Path()},
        std::map<std::string, std::string>{{"NOTIFY_SOCKET", ""}});
    EXPECT_TRUE(TestSupport::WaitForPort(Port, 30s)) << Server->Err();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return started() > before; }, 30s)) << Server->Err();
}

Run Shop::Ctl(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"-p", std::to_string(Port)});
    return RunCtl(arguments);
}

std::vector<std::string> Shop::Log() const {
    return TestSupport::LogMessages(Root / "log.txt");
}

std::vector<std::string> Shop::CommandsReceived() const {
    const std::string mark = "поступила команда:";
    std::vector<std::string> commands;
    // The text between the mark and the last " ip:" is kept, so a command that contains " ip:"
    // itself stays whole. Without that ending, the rest of the message is taken.
    for (const auto& message : Log())
        if (message.rfind(mark, 0) == 0)
            commands.push_back(message.substr(mark.size(), message.rfind(" ip:") - mark.size()));
    return commands;
}

// Makes comparisons independent of key order: {"b": 1, "a": 2} becomes {"a": 2, "b": 1}. A
// requested key that a line lacks is left out without failing, and an empty line counts as invalid
// JSON. Each call overwrites output.json in Root.
std::string Shop::Canonical(const std::string& jsonLines, const std::vector<std::string>& keys) {
    static const char* script = R"(import json, sys
keys = sys.argv[2:]
for line in open(sys.argv[1], encoding="utf-8"):
    value = json.loads(line)
    if keys:
        value = {k: value[k] for k in keys if k in value}
    print(json.dumps(value, sort_keys=True, ensure_ascii=False))
)";
    const auto path = Root / "output.json";
    TestSupport::WriteFile(path, jsonLines);
    std::vector<std::string> argv{"python3", "-c", script, path};
    argv.insert(argv.end(), keys.begin(), keys.end());
    TestSupport::ChildProgram python(argv);
    EXPECT_EQ(python.Wait(30s), 0) << "no JSON: " << jsonLines << python.Err();
    return python.Out();
}

} // namespace CtlTest
