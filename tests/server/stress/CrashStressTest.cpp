#include "IniFile.h"
#include "LineClient.h"
#include "LineFile.h"
#include "ServerProcess.h"
#include "StressSupport.h"
#include "TempDir.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

using namespace TestSupport;

namespace {

constexpr int Rounds = 50;
// The kill falls at a random moment up to this long after the program was started.
constexpr int LatestKillMs = 2500;

const char* const SheduleFiles[] = {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini",
                                    "SheduleFolders.ini"};
const char* const Folders[] = {"Demo", "Jazz", "Rock"};

// What the files should hold: the effect of every command whose echo arrived.
struct Model {
    std::int32_t Volume = 30000;
    std::string Folder = "Demo";
    std::int32_t Shuffle = 0;
    std::vector<std::string> Shedule; // "sha" arguments

    bool operator==(const Model&) const = default;
};

// One command, the line that acknowledges it, and its effect.
struct Command {
    std::string Line;
    std::string Echo;
    std::function<void(Model&)> Apply;
};

Command RandomCommand(std::mt19937& random, const Model& model, int serial) {
    const auto pick = [&random](int n) { return static_cast<int>(random() % n); };
    switch (pick(5)) {
    case 0: {
        const int volume = pick(65536);
        return {"vol " + std::to_string(volume), "vol " + std::to_string(volume),
                [volume](Model& m) { m.Volume = volume; }};
    }
    case 1: {
        const std::string folder = Folders[pick(3)];
        return {"fcu " + folder, "fcu " + folder, [folder](Model& m) { m.Folder = folder; }};
    }
    case 2: {
        const int shuffle = pick(2);
        return {"shu " + std::to_string(shuffle), "shu " + std::to_string(shuffle),
                [shuffle](Model& m) { m.Shuffle = shuffle; }};
    }
    case 3:
        if (!model.Shedule.empty()) {
            const int index = pick(static_cast<int>(model.Shedule.size()));
            return {"shd " + std::to_string(index), "shd " + std::to_string(index),
                    [index](Model& m) { m.Shedule.erase(m.Shedule.begin() + index); }};
        }
        [[fallthrough]];
    default: {
        char times[16];
        std::snprintf(times, sizeof times, "%d%02d00%02d30", pick(7), pick(24), pick(24));
        const std::string argument =
            times + std::string(Folders[pick(3)]) + " #" + std::to_string(serial);
        return {"sha " + argument, "sha " + argument,
                [argument](Model& m) { m.Shedule.push_back(argument); }};
    }
    }
}

// The state the files of the application directory hold, or a description of what is wrong.
std::optional<Model> ReadDisk(const std::string& dir, std::string& problem) {
    Model disk;
    try {
        const Platform::IniFile settings(dir + "settings.ini");
        disk.Volume = settings.ReadInteger("MAIN", "volume", -1);
        disk.Folder = settings.ReadString("MAIN", "folder", "<none>");
        disk.Shuffle = settings.ReadInteger("MAIN", "shuffle", 0);
        if (settings.ReadInteger("MAIN", "port", -1) <= 0) {
            problem = "settings.ini lost its port";
            return std::nullopt;
        }
        std::vector<std::vector<std::string>> lists;
        for (const char* name : SheduleFiles)
            lists.push_back(Platform::ReadLineFile(dir + name));
        for (const auto& list : lists) {
            if (list.size() != lists[0].size()) {
                problem = "schedule files of unequal length: " + std::to_string(lists[0].size()) +
                          " " + std::to_string(lists[1].size()) + " " +
                          std::to_string(lists[2].size()) + " " + std::to_string(lists[3].size());
                return std::nullopt;
            }
        }
        for (std::size_t i = 0; i < lists[0].size(); ++i)
            disk.Shedule.push_back(lists[0][i] + lists[1][i] + lists[2][i] + lists[3][i]);
    } catch (const std::exception& error) {
        problem = error.what();
        return std::nullopt;
    }
    return disk;
}

std::string Describe(const Model& m) {
    std::string text = "volume " + std::to_string(m.Volume) + ", folder " + m.Folder +
                       ", shuffle " + std::to_string(m.Shuffle) + ", schedule [";
    for (const auto& entry : m.Shedule)
        text += entry + "; ";
    return text + "]";
}

// Reads lines until `echo` arrives; false when the connection ends or nothing comes in time.
bool AwaitEcho(LineClient& client, const std::string& echo) {
    for (;;) {
        const auto line = client.ReadLine(10s);
        if (!line)
            return false;
        if (*line == echo)
            return true;
    }
}

// The last lines of the log, for failure messages.
std::string LogTail(const std::string& dir) {
    const auto text = ReadFile(dir + "log.txt");
    std::size_t at = text.size();
    for (int lines = 0; lines < 25 && at > 0; ++lines)
        at = text.rfind('\n', at - 1);
    return "log:\n" + text.substr(at == std::string::npos ? 0 : at);
}

// The state a new client is told: the volume, folder, shuffle and schedule the service loaded.
// A refresh sent at once marks the end of the on-connect sequence: its folder list is the second
// one. Nothing when the connection ends first.
std::optional<Model> ReadLoaded(LineClient& client) {
    try {
        client.Send("frf ");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    Model loaded;
    bool volume = false, folder = false, shuffle = false;
    int lists = 0;
    while (const auto line = client.ReadLine(10s)) {
        const auto argument = line->size() > 4 ? line->substr(4) : std::string();
        if (line->rfind("fcl", 0) == 0 && ++lists == 2)
            return volume && folder && shuffle ? std::optional(loaded) : std::nullopt;
        if (line->rfind("vol ", 0) == 0 && !volume) {
            loaded.Volume = std::stoi(argument);
            volume = true;
        } else if (line->rfind("fcu ", 0) == 0 && !folder) {
            loaded.Folder = argument;
            folder = true;
        } else if (line->rfind("shu ", 0) == 0 && !shuffle) {
            loaded.Shuffle = std::stoi(argument);
            shuffle = true;
        } else if (line->rfind("sha ", 0) == 0) {
            loaded.Shedule.push_back(argument);
        }
    }
    return std::nullopt;
}

// Lines of the log whose message is `message`.
int CountLines(const std::string& log, const std::string& message) {
    const auto text = ReadFile(log);
    int count = 0;
    for (std::size_t at = text.find("   " + message + "\r\n"); at != std::string::npos;
         at = text.find("   " + message + "\r\n", at + 1))
        ++count;
    return count;
}

// Temporary files the atomic replacement leaves when it is killed half-way.
int LeftoverFiles(const std::string& dir) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        if (name.find(".ini.") != std::string::npos)
            ++count;
    }
    return count;
}

} // namespace

TEST(CrashStress, KilledAtAnyMomentTheServiceRestartsWithWhatItAcknowledged) {
    TempDir root;
    const std::string dir = root.Path() + "/";
    std::uint16_t port = FreePort();
    WriteFile(dir + "settings.ini", "[MAIN]\r\nport=" + std::to_string(port) +
                                        "\r\nfolder=Demo\r\nvolume=30000\r\n"
                                        "output=fakesink sync=true\r\n");
    for (const char* name : SheduleFiles)
        WriteFile(dir + name, "");
    for (const char* folder : Folders) {
        MakeDirectory(dir + "music/" + folder);
        WriteWav(dir + "music/" + folder + "/a.wav", 60000);
        WriteWav(dir + "music/" + folder + "/b.wav", 60000);
    }

    std::mt19937 random(20240601);
    // The states the next start may find: what was acknowledged, and that plus the command
    // whose echo the kill cut off.
    std::vector<Model> possible{Model{}};
    const std::string log = dir + "log.txt";
    long commandsAcknowledged = 0;
    long commandsInFlightAtKill = 0;
    long restartChecks = 0;
    long killsBetweenFiles = 0;
    int serial = 0;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int connectsBefore = CountLines(log, "подключение: 127.0.0.1");
        const int bindFailuresBefore = CountLines(log, "не удалось стартовать TCP/IP");
        ServerProcess server({"--dir", root.Path()}, {{"NOTIFY_SOCKET", ""}});
        const auto started = std::chrono::steady_clock::now();
        // Odd rounds kill at any moment of the run, start-up included; even rounds kill within
        // a cycle after a schedule command was sent, while the files may be being written.
        const bool anyMoment = round % 2 == 1;
        const auto killAt =
            started + std::chrono::milliseconds(static_cast<int>(random() % LatestKillMs));
        std::thread killer([&server, killAt, anyMoment] {
            if (!anyMoment)
                return;
            std::this_thread::sleep_until(killAt);
            server.Signal(SIGKILL);
        });
        const int sheduleCommandsBeforeKill = 1 + static_cast<int>(random() % 4);
        int sheduleCommands = 0;

        std::unique_ptr<LineClient> client;
        if (WaitForPort(port, 20s)) {
            try {
                client = std::make_unique<LineClient>(port);
            } catch (const std::exception&) {
            }
        }
        // Another program may have taken the port while the service was down: talk only to a
        // service that logs this connection in this directory.
        if (client &&
            !WaitFor([&] { return CountLines(log, "подключение: 127.0.0.1") > connectsBefore; },
                     3s))
            client.reset();
        if (client) {
            const auto loaded = ReadLoaded(*client);
            if (!loaded) {
                ASSERT_TRUE(client->WaitClosed(0ms))
                    << "the on-connect sequence stopped short with the service alive\n"
                    << LogTail(dir);
            } else {
                ++restartChecks;
                std::string expected;
                for (const auto& model : possible)
                    expected += "\n  " + Describe(model);
                ASSERT_NE(std::find(possible.begin(), possible.end(), *loaded), possible.end())
                    << "loaded: " << Describe(*loaded) << "\nexpected one of:" << expected << "\n"
                    << LogTail(dir);
                // The start has finished any save cut short: the files are in step and agree.
                std::string problem;
                const auto disk = ReadDisk(dir, problem);
                ASSERT_TRUE(disk) << problem;
                ASSERT_EQ(*disk, *loaded) << "on disk: " << Describe(*disk);

                Model acknowledged = *loaded;
                std::optional<Command> inFlight;
                // Commands one at a time, so at most one is unacknowledged when the kill falls.
                for (int i = 0; i < 100; ++i) {
                    Command command = RandomCommand(random, acknowledged, ++serial);
                    inFlight = command;
                    try {
                        client->Send(command.Line);
                    } catch (const std::exception&) {
                        break;
                    }
                    const bool sheduleCommand =
                        command.Line.rfind("sh", 0) == 0 && command.Line.rfind("shu", 0) != 0;
                    if (!anyMoment && sheduleCommand &&
                        ++sheduleCommands == sheduleCommandsBeforeKill) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 350));
                        server.Signal(SIGKILL);
                        break;
                    }
                    if (!AwaitEcho(*client, command.Echo))
                        break;
                    command.Apply(acknowledged);
                    inFlight.reset();
                    ++commandsAcknowledged;
                }
                possible = {acknowledged};
                if (inFlight) {
                    ++commandsInFlightAtKill;
                    inFlight->Apply(acknowledged);
                    possible.push_back(acknowledged);
                }
            }
        }
        killer.join();
        server.Signal(SIGKILL); // a round whose connection was not ours
        const auto status = server.Wait(20s);
        ASSERT_TRUE(status) << "the service did not end after SIGKILL";
        ASSERT_EQ(*status, 128 + SIGKILL) << server.Err();

        // Every file parses. The schedule files are out of step only while the commit mark of a
        // save says the next start is to finish it.
        std::string problem;
        if (!ReadDisk(dir, problem)) {
            ASSERT_EQ(problem.rfind("schedule files of unequal length", 0), 0u) << problem;
            ASSERT_TRUE(std::filesystem::exists(dir + "Shedule.commit")) << problem;
            ++killsBetweenFiles;
        }
        if (CountLines(log, "не удалось стартовать TCP/IP") > bindFailuresBefore) {
            port = FreePort();
            Platform::IniFile(dir + "settings.ini").WriteInteger("MAIN", "port", port);
        }
    }

    // After the last kill the service still starts, loads what the commands left and stops.
    const auto runningBefore = CountLines(log, "работаю...");
    ServerProcess server({"--dir", root.Path()}, {{"NOTIFY_SOCKET", ""}});
    ASSERT_TRUE(WaitFor([&] { return CountLines(log, "работаю...") > runningBefore; }, 20s))
        << server.Err();
    LineClient client(port);
    const auto loaded = ReadLoaded(client);
    ASSERT_TRUE(loaded);
    EXPECT_NE(std::find(possible.begin(), possible.end(), *loaded), possible.end())
        << Describe(*loaded);
    server.Signal(SIGTERM);
    const auto status = server.Wait(20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << server.Err();
    std::string problem;
    const auto disk = ReadDisk(dir, problem);
    ASSERT_TRUE(disk) << problem;
    EXPECT_EQ(*disk, *loaded);

    RecordFigure("crash.rounds", Rounds);
    RecordFigure("crash.commands_acknowledged", commandsAcknowledged);
    RecordFigure("crash.kills_with_a_command_in_flight", commandsInFlightAtKill);
    RecordFigure("crash.kills_between_schedule_files", killsBetweenFiles);
    RecordFigure("crash.restarts_checked_over_the_protocol", restartChecks);
    RecordFigure("crash.leftover_temporary_files", LeftoverFiles(dir));
}
