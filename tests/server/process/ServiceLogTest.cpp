#include "ServiceFixture.h"

#include "AtomicFile.h"

#include <gtest/gtest.h>

using namespace TestSupport;

// A client that sends long lines can no longer grow the log without bound: the files rotate at
// the size "settings.ini" gives, and each long line is logged short.
TEST(ServiceLog, RotatesAtTheConfiguredSizeAndShortensLongLines) {
    ServiceFixture service;
    service.WriteDefault();
    service.WriteSettings("Demo", "[LOG]\r\nmax_size=4096\r\nkeep=2\r\n");
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");
    const std::string padding(3000, 'e');
    // The command itself is carried out as before, cut only to its argument's limit.
    client.Send("sha 100001000Edge" + padding);
    client.ReadUntilLine("sha 100001000Edge" + std::string(100 - 13, 'e'));
    for (int i = 0; i < 30; ++i)
        client.Send("zzz " + std::to_string(i) + padding);
    ASSERT_TRUE(WaitFor([&] {
        return ReadFile(service / "log.txt").find("поступила команда:zzz 29") != std::string::npos;
    }));

    std::size_t intakes = 0;
    for (const char* name : {"log.txt", "log.1.txt", "log.2.txt"}) {
        ASSERT_TRUE(Platform::FileExists(service / name)) << name;
        const auto text = ReadFile(service / name);
        EXPECT_LE(text.size(), 4096u) << name;
        for (std::size_t at = text.find("поступила команда:"); at != std::string::npos;
             at = text.find("поступила команда:", at + 1)) {
            const auto end = text.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            const auto message = text.substr(at, end - at);
            EXPECT_LE(message.size(), LogMessageLimit + 32);
            EXPECT_NE(message.find(" байт)"), std::string::npos) << message;
            ++intakes;
        }
    }
    EXPECT_GE(intakes, 10u);
    EXPECT_FALSE(Platform::FileExists(service / "log.3.txt"));
}
