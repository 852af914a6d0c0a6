// A long run of the real service into a real sound server, with the faults a shop's machine
// meets over months injected on a timetable and a week of schedule windows passing by, and the
// output measured for silence. scripts/soak.sh sets the length (SONVEX_SOAK_MINUTES).
#include "FakeWallClock.h"
#include "LineClient.h"
#include "OutputMeter.h"
#include "PulseServer.h"
#include "ServerProcess.h"
#include "SmallDisk.h"
#include "SoakClients.h"
#include "StressSupport.h"
#include "TempDir.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

constexpr int Rate = PulseServer::RecordingRate;

// How long silence may last once a fault is over before it counts as unintended.
constexpr auto RestartAllowance = 8s; // start-up, and a first stream on an idle output (~2 s)
constexpr auto OutputAllowance = 12s; // the retry pause grows 1, 2, 4, 8 s
constexpr auto FolderAllowance = 4s;

double Minutes() {
    const char* text = std::getenv("SONVEX_SOAK_MINUTES");
    const double minutes = text != nullptr && *text != '\0' ? std::atof(text) : 2.0;
    return std::max(minutes, 1.0);
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

class Soak {
public:
    explicit Soak(std::chrono::seconds length)
        : TrackMs(length >= 10min ? 6000 : 3000), Length(length), Dir(Root / "app") {
        MakeDirectory(Dir);
        Disk = std::make_unique<SmallDisk>(Dir, 32);
        WriteLibrary();
        // A week of schedule windows over the run, from a Sunday midnight.
        std::tm sunday{};
        sunday.tm_year = 2026 - 1900;
        sunday.tm_mon = 11;
        sunday.tm_mday = 13;
        sunday.tm_isdst = -1;
        const double speed = 7.0 * 86400.0 / static_cast<double>(Length.count());
        Clock = std::make_unique<FakeWallClock>(Root / "faketime", std::mktime(&sunday), speed);
        Pulse.StartRecording();
        Began = SoakClock::now();
        StartService();
        Expected.push_back({Began, SoakClock::now() + RestartAllowance, "start-up"});
    }

    ~Soak() {
        if (Service) {
            Service->Signal(SIGTERM);
            Service->Wait(30s);
        }
    }

    // Every fault in turn, every 30 s, round after round, then plays on to the run's end.
    void Run() {
        std::vector<std::pair<std::string, std::function<void()>>> faults{
            {"one-track folder", [this] { OneTrackFolder(); }},
            {"folder emptied while playing", [this] { EmptyFolder(); }},
            {"folder deleted while playing", [this] { DeleteFolder(); }},
            {"disk full", [this] { FillDisk(); }},
            {"log cannot be written", [this] { BlockLog(); }},
            {"slow, stalled and trickling readers", [this] { SlowReaders(); }},
            {"command flood", [this] { Flood(); }},
            {"SIGTERM restart", [this] { Restart(SIGTERM); }},
            {"kill -9 restart", [this] { Restart(SIGKILL); }},
            {"sound server killed and restarted", [this] { RestartPulse(); }},
        };
        // SONVEX_SOAK_FAULTS narrows the timetable to the faults whose name holds its text, to
        // look closer at one of them.
        if (const char* only = std::getenv("SONVEX_SOAK_FAULTS"); only != nullptr && *only)
            std::erase_if(faults,
                          [only](const auto& f) { return f.first.find(only) == f.first.npos; });
        ASSERT_FALSE(faults.empty()) << "no fault matches SONVEX_SOAK_FAULTS";
        const auto rounds = std::max<long>(1, Length / (faults.size() * 30s));
        const auto round = Length / rounds;
        const auto step = round / faults.size();
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t k = 0; k < faults.size(); ++k) {
                HoldUntil(Began + r * round + k * step + step / 4);
                Events.push_back({SoakClock::now(), faults[k].first});
                faults[k].second();
                ++Injected[faults[k].first];
            }
        }
        HoldUntil(Began + Length);
        Recordings.push_back(TakeRecording());
    }

    const int TrackMs;
    std::uint16_t Port = FreePort();
    std::vector<Recording> Recordings;
    std::vector<ExpectedSilence> Expected;
    std::map<std::string, int> Injected;
    std::vector<std::pair<SoakClock::time_point, std::string>> Events;
    long UnexpectedExits = 0;
    std::uintmax_t LargestLog = 0;

    // The recordings as raw mono 16-bit files and the expected stretches, in seconds from the
    // first recording's start, for a closer look at what was heard.
    void Keep(const std::string& directory) const {
        MakeDirectory(directory);
        const auto seconds = [&](SoakClock::time_point t) {
            return Fixed(std::chrono::duration<double>(t - Began).count(), 2);
        };
        std::string timeline;
        for (std::size_t i = 0; i < Recordings.size(); ++i) {
            const auto& samples = Recordings[i].Samples;
            WriteFile(directory + "/recording-" + std::to_string(i) + ".raw",
                      std::string_view(reinterpret_cast<const char*>(samples.data()),
                                       samples.size() * sizeof samples[0]));
            timeline +=
                "recording " + std::to_string(i) + " " + seconds(Recordings[i].Start) + "\n";
        }
        for (const auto& e : Expected)
            timeline += e.Why + " " + seconds(e.Begin) + " " + seconds(e.End) + "\n";
        for (const auto& [at, name] : Events)
            timeline += "fault " + seconds(at) + " " + name + "\n";
        WriteFile(directory + "/timeline.txt", timeline);
        // The service's log, as it stands when the soak ends.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(Dir, error))
            if (entry.path().filename().string().rfind("log", 0) == 0 && entry.is_regular_file())
                fs::copy_file(entry.path(), directory + "/" + entry.path().filename().string(),
                              fs::copy_options::overwrite_existing, error);
    }

private:
    void WriteLibrary() {
        WriteFile(Dir + "/settings.ini", "[MAIN]\r\nport=" + std::to_string(Port) +
                                             "\r\nfolder=Morning\r\nvolume=40000\r\nshuffle=0\r\n"
                                             "output=pulsesink\r\n[LOG]\r\nmax_size=1048576\r\n"
                                             "keep=2\r\n");
        // Each day: night, morning, day, an hour of the one-track folder, an hour of a folder
        // that does not exist, evening.
        const std::vector<std::array<std::string, 3>> windows{
            {"0000", "0559", "Night"}, {"0600", "1159", "Morning"}, {"1200", "1559", "Day"},
            {"1600", "1659", "One"},   {"1700", "1759", "Gone"},    {"1800", "2359", "Evening"}};
        std::vector<std::string> days, from, to, folders;
        for (int day = 0; day < 7; ++day) {
            for (const auto& window : windows) {
                days.push_back(std::to_string(day));
                from.push_back(window[0]);
                to.push_back(window[1]);
                folders.push_back(window[2]);
            }
        }
        WriteFile(Dir + "/SheduleDay.ini", Lines(days));
        WriteFile(Dir + "/SheduleFrom.ini", Lines(from));
        WriteFile(Dir + "/SheduleTo.ini", Lines(to));
        WriteFile(Dir + "/SheduleFolders.ini", Lines(folders));
        for (const char* folder : {"Night", "Morning", "Day", "Evening", "Emptied", "Deleted"})
            WriteTracks(folder);
        // What a shop's folders hold sooner or later: a file that is no audio at all, and one
        // cut short by an interrupted copy.
        WriteFile(Dir + "/music/Morning/02 broken.mp3", std::string(20000, '\x5a'));
        WriteWav(Dir + "/music/Day/02 cut.wav", TrackMs, Rate, NextTone());
        fs::resize_file(Dir + "/music/Day/02 cut.wav",
                        fs::file_size(Dir + "/music/Day/02 cut.wav") / 3);
        MakeDirectory(Dir + "/music/One");
        WriteWav(Dir + "/music/One/only.wav", TrackMs, Rate, NextTone());
    }

    // Four tracks of a tone each; no two tracks of the library share a tone, so the recording
    // tells where one track gives way to the next.
    void WriteTracks(const std::string& folder) {
        MakeDirectory(Dir + "/music/" + folder);
        for (int i = 1; i <= 4; ++i)
            WriteWav(Dir + "/music/" + folder + "/0" + std::to_string(i) + ".wav", TrackMs, Rate,
                     NextTone());
    }

    int NextTone() {
        Tone += 90;
        return Tone;
    }

    void StartService() {
        auto environment = Clock->Environment();
        environment["NOTIFY_SOCKET"] = "";
        Service =
            std::make_unique<ServerProcess>(std::vector<std::string>{"--dir", Dir}, environment);
        WaitForPort(Port, 30s);
    }

    // Waits, watching the service and the log's size meanwhile.
    void HoldUntil(SoakClock::time_point until) {
        do {
            if (!Service->Running()) {
                ++UnexpectedExits;
                ADD_FAILURE() << "the service ended by itself: " << Service->Err();
                StartService();
            }
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(Dir, error))
                if (entry.path().filename().string().rfind("log", 0) == 0 &&
                    entry.is_regular_file(error))
                    LargestLog = std::max(LargestLog, entry.file_size(error));
            std::this_thread::sleep_for(100ms);
        } while (SoakClock::now() < until);
    }

    void Hold(SoakClock::duration length) { HoldUntil(SoakClock::now() + length); }

    // A command as an operator would send it, answered by its echo.
    void Command(const std::string& line) {
        try {
            LineClient client(Port);
            client.Send(line);
            const auto deadline = SoakClock::now() + 20s;
            while (SoakClock::now() < deadline)
                if (client.ReadLine(500ms) == line)
                    return;
        } catch (const std::exception&) {
        }
        ADD_FAILURE() << "no echo for \"" << line << "\"";
    }

    void OneTrackFolder() {
        Command("fcu One");
        Hold(std::chrono::milliseconds(3 * TrackMs + 1000));
        Command("fcu Morning");
    }

    void EmptyFolder() {
        Command("fcu Emptied");
        Hold(1500ms);
        const auto begin = SoakClock::now();
        fs::rename(Dir + "/music/Emptied", Dir + "/held");
        MakeDirectory(Dir + "/music/Emptied");
        Hold(5s);
        fs::remove(Dir + "/music/Emptied");
        fs::rename(Dir + "/held", Dir + "/music/Emptied");
        Expected.push_back({begin, SoakClock::now() + FolderAllowance, "folder emptied"});
    }

    void DeleteFolder() {
        Command("fcu Deleted");
        Hold(1500ms);
        // The tracks come back from a copy, as a shop would restore them.
        fs::copy(Dir + "/music/Deleted", Dir + "/copy");
        const auto begin = SoakClock::now();
        fs::remove_all(Dir + "/music/Deleted");
        Hold(5s);
        fs::rename(Dir + "/copy", Dir + "/music/Deleted");
        Expected.push_back({begin, SoakClock::now() + FolderAllowance, "folder deleted"});
    }

    void FillDisk() {
        if (!Disk->Mounted())
            return;
        Disk->Fill();
        Hold(8s);
        Disk->Free();
    }

    void BlockLog() {
        // A directory in the log's place: every write to it fails, whoever runs the service.
        const std::string log = Dir + "/log.txt";
        std::error_code error;
        fs::rename(log, Dir + "/log.held.txt", error);
        MakeDirectory(log);
        Hold(6s);
        fs::remove(log);
        if (!fs::exists(log))
            fs::rename(Dir + "/log.held.txt", log, error);
    }

    void SlowReaders() {
        SlowReader stalled(Port, SlowReader::Pace::Stalled);
        SlowReader slow(Port, SlowReader::Pace::Slow);
        SlowReader trickling(Port, SlowReader::Pace::Trickling);
        Hold(15s);
    }

    void Flood() {
        ReadingClient flood(Port);
        std::string lines = "frf ";
        for (int i = 1; i < 200; ++i)
            lines += "\r\nfrf ";
        flood.Send(lines);
        Hold(10s);
    }

    void Restart(int signal) {
        const auto begin = SoakClock::now();
        Service->Signal(signal);
        if (!Service->Wait(30s))
            ADD_FAILURE() << "the service did not end on signal " << signal;
        StartService();
        Expected.push_back({begin, SoakClock::now() + RestartAllowance,
                            signal == SIGKILL ? "kill -9 restart" : "SIGTERM restart"});
    }

    // What the recorder holds so far. Its last sample is of this moment, give or take the
    // recorder's 20 ms latency; its first came whenever the recorder got going, up to seconds
    // after it was started, so the recording is placed in time from its end.
    Recording TakeRecording() {
        auto samples = Pulse.Recorded();
        const auto length =
            std::chrono::microseconds(static_cast<std::int64_t>(samples.size()) * 1000000 / Rate);
        return {SoakClock::now() - length, Rate, std::move(samples)};
    }

    void RestartPulse() {
        Recordings.push_back(TakeRecording());
        const auto begin = SoakClock::now();
        Pulse.Kill();
        Hold(3s);
        Pulse.Start();
        Pulse.StartRecording();
        Expected.push_back({begin, SoakClock::now() + OutputAllowance, "sound server restart"});
    }

    std::chrono::seconds Length;
    int Tone = 210;
    TempDir Root;
    std::string Dir;
    std::unique_ptr<SmallDisk> Disk;
    PulseServer Pulse;
    std::unique_ptr<FakeWallClock> Clock;
    std::unique_ptr<ServerProcess> Service;
    SoakClock::time_point Began;
};

} // namespace

TEST(SoakStress, TheMusicNeverStopsWhateverHappens) {
    if (FakeWallClock::Library().empty())
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
    const double minutes = Minutes();
    const auto length = std::chrono::seconds(static_cast<long>(minutes * 60));
    Soak soak(length);
    OperatorFigures operated;
    std::vector<SoakClock::time_point> changes;
    long folderChanges = 0;
    {
        Observer observer(soak.Port);
        Operator staff(soak.Port, 20261216);
        soak.Run();
        operated = staff.Figures();
        changes = observer.TrackChanges();
        folderChanges = observer.FolderChanges();
    }
    if (const char* keep = std::getenv("SONVEX_SOAK_RECORDINGS"); keep != nullptr && *keep)
        soak.Keep(keep);
    const auto silence = MeasureSilence(soak.Recordings, soak.Expected, soak.TrackMs);

    auto gaps = silence.GapsMs;
    std::sort(gaps.begin(), gaps.end());
    int faults = 0;
    for (const auto& [name, count] : soak.Injected) {
        RecordFigure("soak.fault." + name, count);
        faults += count;
    }
    RecordFigure("soak.minutes", Fixed(minutes, 0));
    RecordFigure("soak.recorded_s", Fixed(silence.RecordedSeconds, 0));
    RecordFigure("soak.faults", faults);
    RecordFigure("soak.track_changes", static_cast<long long>(changes.size()));
    RecordFigure("soak.folder_changes", folderChanges);
    RecordFigure("soak.unintended_silence_s", Fixed(silence.UnintendedSeconds, 2));
    RecordFigure("soak.gaps_ms_median", gaps.empty() ? -1 : gaps[gaps.size() / 2]);
    RecordFigure("soak.gaps_ms_worst", gaps.empty() ? -1 : gaps.back());
    for (const auto& [why, seconds] : silence.LongestExpected)
        RecordFigure("soak.silence." + why, Fixed(seconds, 1));
    RecordFigure("soak.echo_ms_longest", operated.LongestEchoMs);
    RecordFigure("soak.commands_acknowledged", operated.Acknowledged);
    RecordFigure("soak.commands_unanswered", operated.Unanswered);
    RecordFigure("soak.commands_cut_off", operated.CutOff);
    RecordFigure("soak.restarts_checked", operated.RestartsChecked);
    RecordFigure("soak.changes_lost", operated.Lost);
    RecordFigure("soak.log_mib_largest",
                 Fixed(static_cast<double>(soak.LargestLog) / (1024.0 * 1024.0), 2));
    RecordFigure("soak.unexpected_exits", soak.UnexpectedExits);

    std::string unintended;
    for (const auto& line : silence.Unintended)
        unintended += line + "\n";
    std::string losses;
    for (const auto& line : operated.Losses)
        losses += line + "\n";
    for (const auto& line : operated.Unheard)
        std::cout << "unanswered: " << line << "\n";
    EXPECT_EQ(silence.UnintendedSeconds, 0.0) << unintended;
    EXPECT_EQ(operated.Lost, 0) << losses;
    EXPECT_LT(operated.LongestEchoMs, 1500);
    EXPECT_GT(operated.Acknowledged, 0);
    EXPECT_FALSE(gaps.empty());
}
