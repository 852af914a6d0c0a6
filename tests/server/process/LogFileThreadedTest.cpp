/*
 * Lets four threads append to one log at the same time, with files small enough to rotate many
 * times, then parses what is left on disk. A line torn, mixed with another or cut by a rotation
 * fails the parse, and a file over the limit fails the size check.
 */
#include "LogFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

using namespace TestSupport;

// Threads that log at once, across rotations, leave only whole lines and bounded files.
TEST(LogFileThreaded, LinesOfManyThreadsStayWholeAcrossRotations) {
    TempDir root;
    LogFile log;
    log.Configure(8192, 3);
    std::vector<std::thread> threads;
    // The log and the directory are shared by reference, but t is copied, because the loop changes
    // it while earlier threads are running.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                log.Append(root.Path() + "/", "thread " + std::to_string(t) + " line " +
                                                  std::to_string(i) + std::string(40, '.') +
                                                  "\r\n");
        });
    for (auto& thread : threads)
        thread.join();
    // Every line whole: "thread T line N" and 40 dots, ended by CR LF.
    const auto whole = [](const std::string& text) {
        std::size_t at = 0;
        while (at < text.size()) {
            const auto end = text.find("\r\n", at);
            if (end == std::string::npos)
                return false;
            // Reading n stops at the first dot, so rest must be exactly the 40 dots. The eof check
            // rejects anything after them.
            std::istringstream line(text.substr(at, end - at));
            std::string thread, word, rest;
            int t = -1;
            int n = -1;
            if (!(line >> thread >> t >> word >> n >> rest) || thread != "thread" || t < 0 ||
                t > 3 || word != "line" || n < 0 || rest != std::string(40, '.') || !line.eof())
                return false;
            at = end + 2;
        }
        return true;
    };
    for (const char* name : {"log.txt", "log.1.txt", "log.2.txt", "log.3.txt"}) {
        const auto text = ReadFile(root / name);
        EXPECT_LE(text.size(), 8192u) << name;
        EXPECT_FALSE(text.empty()) << name;
        EXPECT_TRUE(whole(text)) << name;
    }
    EXPECT_NE(ReadFile(root / "log.txt").find("line 499."), std::string::npos);
}
