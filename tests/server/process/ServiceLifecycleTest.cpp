/*
 * Checks how the service comes up, refuses to come up and shuts down, judged by the order of its
 * log lines, the thread's Running and Finished flags, and whether its port answers. Tests prepare
 * files through ServiceFixture before the service begins. The ones that expect a working service
 * then call Start and may talk to it through LineClient; those that expect a refusal, or want to
 * act during start-up, call Launch and wait for a log line or a flag themselves.
 */
#include "ServiceFixture.h"

#include "LineClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace TestSupport;
using ::testing::ElementsAreArray;
using ::testing::IsSubsetOf;

TEST(ServiceLifecycle, StartAndStopWriteTheirSequencesAndFlags) {
    ServiceFixture service;
    service.WriteDefault();
    ASSERT_TRUE(service.Start());
    EXPECT_TRUE(InOrder(service.LogMessages(),
                        {"стартует следящий поток", "объект TCP-сервер успешно создан",
                         "загрузка конфигурации", "конфигурация загружена",
                         "запускаю TCP/IP сервер", "TCP/IP сервер запущен",
                         "инициализирую проигрыватель", "проигрыватель инициализирован",
                         "служба запущена порт:" + std::to_string(service.Port), "работаю..."}));
    EXPECT_FALSE(service.Thread->Finished);

    {
        LineClient client(service.Port);
        client.ReadUntilLine("trs ply");
        // The client is still connected here, so the stop has to close a live connection; the log
        // check below expects exactly one disconnect line for it.
        ASSERT_TRUE(service.Stop());
        EXPECT_TRUE(client.WaitClosed());
    }
    // Running stays set after the thread has ended, so it tells that start-up succeeded at some
    // time, and only Finished tells that the work is over.
    EXPECT_TRUE(service.Thread->Running);
    EXPECT_TRUE(service.Thread->Finished);
    EXPECT_TRUE(InOrder(service.LogMessages(), StopLogSequence));
    EXPECT_EQ(service.CountLog("отключение: 127.0.0.1"), 1u);
    EXPECT_FALSE(WaitForPort(service.Port, 200ms));
}

// One way to spoil a start. Spoil runs after the default files are written and before the launch,
// so it can delete or overwrite them.
struct RefusedStart {
    const char* Name;
    std::function<void(ServiceFixture&)> Spoil;
    // Expected in this order. Must not be empty, because the test waits for the last entry.
    std::vector<std::string> LastLines;
    // Whether the port answers although the start failed, which depends on how far the start got.
    bool Listens;
};

class ServiceRefusesToStart : public ::testing::TestWithParam<RefusedStart> {};

TEST_P(ServiceRefusesToStart, LeavesItsLinesAndNeverRuns) {
    ServiceFixture service;
    service.WriteDefault();
    GetParam().Spoil(service);
    service.Launch();
    const auto& last = GetParam().LastLines.back();
    // Waiting for the final line first means the refusal has been logged before the flag, the port
    // and the rest of the log are looked at.
    ASSERT_TRUE(service.WaitForLog(last));
    EXPECT_TRUE(InOrder(service.LogMessages(), GetParam().LastLines));
    EXPECT_FALSE(service.Thread->Running);
    // A missing file fails while the configuration loads, before the TCP server starts, so nothing
    // listens. The bad folder fails at the player, which comes after the server, so the port does
    // answer.
    EXPECT_EQ(WaitForPort(service.Port, 300ms), GetParam().Listens);
    EXPECT_EQ(service.CountLog("работаю..."), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ServiceRefusesToStart,
    ::testing::Values(
        RefusedStart{"NoSettings",
                     [](ServiceFixture& s) { ::unlink((s / "settings.ini").c_str()); },
                     {"загрузка конфигурации", "отсутствует файл settings.ini",
                      "ошибка. не удалось загрузить файл конфигурации"},
                     false},
        RefusedStart{"NoSheduleDay",
                     [](ServiceFixture& s) { ::unlink((s / "SheduleDay.ini").c_str()); },
                     {"загрузка конфигурации", "ошибка. не удалось загрузить файл конфигурации"},
                     false},
        RefusedStart{"NoSheduleFrom",
                     [](ServiceFixture& s) { ::unlink((s / "SheduleFrom.ini").c_str()); },
                     {"загрузка конфигурации", "ошибка. не удалось загрузить файл конфигурации"},
                     false},
        RefusedStart{"NoSheduleTo",
                     [](ServiceFixture& s) { ::unlink((s / "SheduleTo.ini").c_str()); },
                     {"загрузка конфигурации", "ошибка. не удалось загрузить файл конфигурации"},
                     false},
        RefusedStart{"NoSheduleFolders",
                     [](ServiceFixture& s) { ::unlink((s / "SheduleFolders.ini").c_str()); },
                     {"загрузка конфигурации", "ошибка. не удалось загрузить файл конфигурации"},
                     false},
        RefusedStart{
            "TraversalFolder",
            [](ServiceFixture& s) { s.WriteSettings("../music"); },
            {"инициализирую проигрыватель", "не удалось инициализировать звуковое устройство"},
            true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Another socket takes the service's port before the launch, so start-up passes the configuration
// and fails at the TCP step.
TEST(ServiceLifecycle, PortInUseStopsTheStart) {
    ServiceFixture service;
    service.WriteDefault();
    const int blocker = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(service.Port);
    address.sin6_addr = in6addr_any;
    // With IPV6_V6ONLY off the one socket covers IPv4 too, so the port is taken for both address
    // families.
    int off = 0;
    ::setsockopt(blocker, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    service.Launch();
    EXPECT_TRUE(service.WaitForLog("не удалось стартовать TCP/IP"));
    EXPECT_TRUE(InOrder(service.LogMessages(), {"конфигурация загружена", "запускаю TCP/IP сервер",
                                                "не удалось стартовать TCP/IP"}));
    EXPECT_FALSE(service.Thread->Running);
    ::close(blocker);
}

// Uses Launch rather than Start so that the terminate request goes out without waiting for
// start-up. The thread must still reach Running, log its working line and go through the whole
// stop sequence.
TEST(ServiceLifecycle, TerminateDuringStartUpStillRunsOneCycle) {
    ServiceFixture service;
    service.WriteDefault();
    service.Launch();
    service.Thread->Terminate();
    ASSERT_TRUE(WaitFor([&] { return service.Thread->Finished.load(); }, 15s));
    EXPECT_TRUE(service.Thread->Running);
    EXPECT_TRUE(InOrder(service.LogMessages(), {"работаю..."}));
    EXPECT_TRUE(InOrder(service.LogMessages(), StopLogSequence));
}

TEST(ServiceLifecycle, DefaultsApplyToASettingsFileWithoutKeys) {
    ServiceFixture service;
    service.WriteDefault();
    // No port key: 775 would need privileges, so only check the values that are reported.
    WriteFile(service / "settings.ini",
              "[main]\r\nPORT=" + std::to_string(service.Port) +
                  "\r\nFolder=Demo\r\nvolume=loud\r\nOUTPUT=fakesink sync=true\r\n");
    // The volume in the file is the word "loud", not a number, and the first line a client
    // receives must then be "vol 50".
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    const auto lines = client.ReadUntilLine("trs ply");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "vol 50");
    EXPECT_THAT(std::vector<std::string>({"shu 0"}), IsSubsetOf(lines));
}

// Opening log.txt as a file fails because a directory has that name. The "shu 1" round trip shows
// that commands are still handled, and the stop must succeed as well.
TEST(ServiceLifecycle, LogThatCannotBeWrittenDoesNotStopTheService) {
    ServiceFixture service;
    service.WriteDefault();
    MakeDirectory(service / "log.txt"); // a directory where the log file should be
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");
    client.Send("shu 1");
    client.ReadUntilLine("shu 1");
    EXPECT_TRUE(service.Stop());
}
