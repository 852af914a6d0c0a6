// SonvexWeb /INSTALL and /UNINSTALL against a stand-in systemctl that records its calls.
#include "FakeSystemctl.h"
#include "TempDir.h"
#include "UnitFile.h"
#include "WebFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace WebTest;

namespace {

struct Outcome {
    // Compared directly with a number, so an empty value fails the check just as a wrong exit code
    // does.
    std::optional<int> Exit;
    std::string Out;
    std::string Err;
};

// Runs the built program itself, with the environment pointing it at the recording systemctl and
// at a directory for unit files, so the machine's own services are not touched.
Outcome RunWeb(const std::vector<std::string>& arguments,
               const TestSupport::FakeSystemctl& systemctl, const std::string& unitDir) {
    std::vector<std::string> argv{WebExecutable()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    TestSupport::ChildProgram web(
        argv, {{"SONVEX_SYSTEMCTL", systemctl.Program()}, {"SONVEX_UNIT_DIR", unitDir}});
    Outcome run;
    // Waits for the end before reading the output, so that Out and Err are complete.
    run.Exit = web.Wait(30s);
    run.Out = web.Out();
    run.Err = web.Err();
    return run;
}

} // namespace

TEST(WebServiceInstall, InstallWritesAUnitAfterTheServiceEnablesAndStartsIt) {
    TestSupport::TempDir root;
    TestSupport::FakeSystemctl systemctl(root.Path());
    // The space and the dollar are there for the ExecStart check below: the path must come out in
    // double quotes with "$$HOME", because systemd expands a single $ in a command line and reads
    // $$ as a literal one.
    const std::string appDir = root / "shop $HOME dir";
    TestSupport::MakeDirectory(appDir);

    const Outcome install = RunWeb({"--dir", appDir, "/INSTALL"}, systemctl, root.Path());
    // Fatal, since without a successful install there is no unit file worth reading.
    ASSERT_EQ(install.Exit, 0) << install.Err;
    EXPECT_EQ(install.Out, "Служба KORVAN Player Web установлена\n");
    const std::string unit = TestSupport::ReadFile(root / "sonvex-web.service");
    EXPECT_NE(unit.find("After=network-online.target sonvex.service\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
    // Room for its capped connections, and a directory of its own for the session hashes.
    EXPECT_NE(unit.find("LimitNOFILE=8192\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("StateDirectory=sonvex-web\nStateDirectoryMode=0700\n"), std::string::npos)
        << unit;
    // The executable is quoted where its path needs it (a checkout path with a space).
    EXPECT_NE(unit.find("ExecStart=" + Platform::QuoteUnitWord(WebExecutable()) + " --dir \"" +
                        root.Path() + "/shop $$HOME dir/\"\n"),
              std::string::npos)
        << unit;
    EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos);
    const std::vector<std::string> calls = systemctl.Calls();
    // One bracket per argument, in call order. The reload must come before enable and start so
    // that systemd has read the new unit; --no-block queues the start without waiting for the
    // service to be ready.
    const std::vector<std::string> expected{"[daemon-reload]", "[enable][sonvex-web.service]",
                                            "[is-system-running]",
                                            "[start][--no-block][sonvex-web.service]"};
    EXPECT_EQ(calls, expected);

    // /SILENT is what empties the output here; the install above ran without it and printed its
    // line.
    const Outcome uninstall = RunWeb({"/UNINSTALL", "/SILENT"}, systemctl, root.Path());
    ASSERT_EQ(uninstall.Exit, 0) << uninstall.Err;
    EXPECT_EQ(uninstall.Out, "");
    EXPECT_FALSE(std::filesystem::exists(root / "sonvex-web.service"));
    const std::vector<std::string> after = systemctl.Calls();
    // Removal runs the other way: stop, then disable, and the reload last.
    const std::vector<std::string> removal{"[is-system-running]",
                                           "[stop][--no-block][sonvex-web.service]",
                                           "[disable][sonvex-web.service]", "[daemon-reload]"};
    // The fake keeps one list across both runs, so the install's four calls are skipped.
    EXPECT_EQ(std::vector<std::string>(after.begin() + 4, after.end()), removal);
}

TEST(WebServiceInstall, AFailingSystemctlIsReportedAndBadArgumentsGetTheUsage) {
    TestSupport::TempDir root;
    TestSupport::FakeSystemctl systemctl(root.Path());
    // Only enable fails, so the error comes from a step in the middle of the installation.
    systemctl.SetStatus("enable", 1);
    // In lower case on purpose: the option is recognised without regard to case.
    const Outcome install = RunWeb({"/install"}, systemctl, root.Path());
    EXPECT_EQ(install.Exit, 1);
    EXPECT_NE(install.Err.find("ошибка установки службы"), std::string::npos) << install.Err;

    // The two options exclude each other. Exit code 2 marks bad usage, apart from the 1 of a
    // failed installation.
    const Outcome bad = RunWeb({"/INSTALL", "/UNINSTALL"}, systemctl, root.Path());
    EXPECT_EQ(bad.Exit, 2);
    EXPECT_NE(bad.Err.find("usage: SonvexWeb [--dir DIR] [/INSTALL | /UNINSTALL] [/SILENT]"),
              std::string::npos);
}
