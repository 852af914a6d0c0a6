/*
 * Sets up an application directory, runs a player thread on it and reads back its log. A test
 * writes settings, schedule files and tracks first, since the thread works on that directory once
 * launched, then calls Start and later Stop. Test and player thread share the clock value, which
 * is atomic, and otherwise meet through files, the port and the thread's Running and Finished
 * flags. The free functions check the order of log messages and build local times.
 */
#include "ServiceFixture.h"

#include "LineClient.h"
#include "LogMessages.h"
#include "Wav.h"

#include <algorithm>
#include <ctime>

namespace TestSupport {

ServiceFixture::ServiceFixture()
    : Clock(std::chrono::system_clock::now().time_since_epoch().count()) {}

ServiceFixture::~ServiceFixture() {
    // Members are destroyed in reverse order of declaration, so Clock and Root would go before
    // Thread. The thread reads both while it runs and has to be gone first.
    Thread.reset();
}

void ServiceFixture::WriteSettings(const std::string& folder, const std::string& extra) {
    // The port is chosen once, so settings written again keep the one that clients already use.
    if (Port == 0)
        Port = FreePort();
    // extra comes last: its lines belong to [MAIN] until it opens a section of its own.
    WriteFile(Root / "settings.ini", "[MAIN]\r\nport=" + std::to_string(Port) +
                                         "\r\nfolder=" + folder +
                                         "\r\nvolume=30000\r\noutput=" + Output + "\r\n" + extra);
}

void ServiceFixture::WriteEmptyShedule() {
    for (const char* name :
         {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini", "SheduleFolders.ini"})
        WriteFile(Root / name, "");
}

void ServiceFixture::AddTracks(const std::string& folder, const std::vector<std::string>& names,
                               int milliseconds) {
    MakeDirectory(Root / ("music/" + folder));
    for (const auto& name : names)
        WriteWav(Root / ("music/" + folder + "/" + name), milliseconds);
}

void ServiceFixture::WriteDefault(int trackMilliseconds) {
    WriteSettings();
    WriteEmptyShedule();
    AddTracks("Demo", {"01 First.wav", "02 Second.wav"}, trackMilliseconds);
}

void ServiceFixture::Launch() {
    PlayThreadOptions options;
    options.AppPath = Dir();
    options.Now = [this] { return SystemTime(SystemTime::duration(Clock.load())); };
    options.Seed = 12345;
    if (MakeDevice)
        options.MakeDevice = MakeDevice;
    // The new object is built before the assignment destroys the old one, so a test that starts
    // again resets Thread first.
    Thread = std::make_unique<TPlayThread>(std::move(options));
}

bool ServiceFixture::Start() {
    Launch();
    return WaitFor([this] { return Thread->Running.load(); }, 15s);
}

bool ServiceFixture::Stop() {
    // Needs a launched thread. The object stays afterwards, until it is reset or replaced.
    Thread->Terminate();
    return WaitFor([this] { return Thread->Finished.load(); }, 15s);
}

std::vector<std::string> ServiceFixture::LogMessages() const {
    return TestSupport::LogMessages(Root / "log.txt");
}

std::size_t ServiceFixture::CountLog(const std::string& message) const {
    const auto messages = LogMessages();
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
}

std::size_t ServiceFixture::CountLogStarting(std::string_view start) const {
    const auto messages = LogMessages();
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(),
                      [&](const std::string& m) { return m.starts_with(start); }));
}

bool ServiceFixture::WaitForLog(const std::string& message,
                                std::chrono::milliseconds timeout) const {
    // A message logged before the call counts too, so this cannot wait for a repetition.
    return WaitFor([&] { return CountLog(message) > 0; }, timeout);
}

const std::vector<std::string> StopLogSequence{"поступил сигнал окончания работы",
                                               "сохраняю настройки",
                                               "настройки сохранены",
                                               "стоп воспроизведение",
                                               "разрыв активных подключений",
                                               "подключения разорваны",
                                               "сервер выключен",
                                               "Bindings cleared",
                                               "serv.free",
                                               "уничтожаю проигрыватель",
                                               "проигрыватель уничтожен",
                                               "служба остановлена"};

::testing::AssertionResult InOrder(const std::vector<std::string>& messages,
                                   const std::vector<std::string>& wanted) {
    auto at = messages.begin();
    for (const auto& message : wanted) {
        // The search goes on behind the last match, so a message wanted twice must appear twice.
        at = std::find(at, messages.end(), message);
        if (at == messages.end())
            return ::testing::AssertionFailure() << "missing or out of order: " << message;
        ++at;
    }
    return ::testing::AssertionSuccess();
}

SystemTime LocalTimePoint(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    // tm counts years from 1900 and months from 0: December 2026 is 126 and 11.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies on that date.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

} // namespace TestSupport
