/*
 * Lets four threads append 2000 numbered lines to one small log, then checks that log.txt and its
 * three older files hold nothing but whole lines.
 */
#include "LogFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

using namespace TestSupport;

// Threads that log at once, across rotations, leave only whole lines and bounded files.
TEST(LogFileThreaded, LinesOfManyThreadsStayWholeAcrossRotations) {
    TempDir root;
    LogFile log;
    // The lines come to more than 110000 bytes while four files of 8192 hold 32768, so rotation
    // has to discard old ones.
    log.Configure(8192, 3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                log.Append(root.Path() + "/", "thread " + std::to_string(t) + " line " +
                                                  std::to_string(i) + std::string(40, '.') +
                                                  "\r\n");
        });
    for (auto& thread : threads)
        thread.join();
    const std::regex whole("(thread [0-3] line [0-9]+\\.{40}\r\n)*");
    for (const char* name : {"log.txt", "log.1.txt", "log.2.txt", "log.3.txt"}) {
        const auto text = ReadFile(root / name);
        EXPECT_LE(text.size(), 8192u) << name;
        EXPECT_FALSE(text.empty()) << name;
        EXPECT_TRUE(std::regex_match(text, whole)) << name;
    }
    EXPECT_NE(ReadFile(root / "log.txt").find("line 499."), std::string::npos);
}
