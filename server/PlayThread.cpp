#include "PlayThread.h"

#include "Line.h"
#include "LogStamp.h"
#include "Messages.h"

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace {

// Directory of the running executable, with a trailing slash.
std::string ExecutableDirectory() {
    char path[4096];
    const auto length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "./";
    const std::string full(path, static_cast<std::size_t>(length));
    return full.substr(0, full.rfind('/') + 1);
}

} // namespace

TPlayThread::TPlayThread(PlayThreadOptions options)
    : Options(std::move(options)), Random(Options.Seed) {
    Thread = std::thread([this] {
        try {
            Execute();
        } catch (...) {
            // An error outside the guarded steps ends the body where it happened; Running and
            // Finished keep the values they had, which is how the shell learns of it.
        }
    });
}

TPlayThread::~TPlayThread() {
    Terminate();
    if (Thread.joinable())
        Thread.join();
    // After a failed start the server may still be serving: its connection threads use the
    // locks, the state and the device, so it goes first.
    Server.reset();
    Player.reset();
    Message.reset();
    Device.reset();
    // Its thread writes to the log, which is destroyed before it otherwise.
    Loudness.reset();
    MessageLoudness.reset();
}

void TPlayThread::WriteLog(const std::string& message) noexcept {
    try {
        std::string line = Platform::LogTimeStamp(std::time(nullptr));
        line += "   ";
        AppendForLog(line, message);
        line += "\r\n";
        Log.Append(AppPath, line);
    } catch (...) {
        // A log line that cannot be written is lost; the service goes on.
    }
}

void TPlayThread::Execute() {
    Finished = false;
    Running = false;
    AppPath = Options.AppPath.empty() ? ExecutableDirectory() : Options.AppPath;
    if (AppPath.back() != '/')
        AppPath += '/';
    WriteLog("стартует следящий поток");

    Server = std::make_unique<Platform::TcpServer>();
    Server->OnConnect = [this](Platform::TcpConnection& c) { ServerConnect(c); };
    Server->OnDisconnect = [this](Platform::TcpConnection& c) { ServerDisconnect(c); };
    Server->OnExecute = [this](Platform::TcpConnection& c) { ServerExecute(c); };
    WriteLog("объект TCP-сервер успешно создан");

    LastSheduleCheck = Options.Now();
    WriteLog("загрузка конфигурации");
    if (!LoadConfig()) {
        WriteLog("ошибка. не удалось загрузить файл конфигурации");
        return;
    }
    Dated.Chosen(Folder);
    // The output exists before any client can ask for its volume, as the system mixer would,
    // and starts at the configured volume.
    Device = Options.MakeDevice(Output);
    Device->SetEndNotice([this] { Pace.StreamEnded(); });
    History.SetOutputCheck([this] { return Device->OutputLost(); });
    StartLoudness();
    const auto configured = static_cast<std::uint32_t>(Volume.load());
    Device->SetVolume(configured | (configured << 16));

    WriteLog("конфигурация загружена");
    WriteLog("запускаю TCP/IP сервер");
    try {
        Server->Activate();
    } catch (const std::exception&) {
        WriteLog("не удалось стартовать TCP/IP");
        return;
    }
    BoundPort = Server->BoundPort();
    WriteLog("TCP/IP сервер запущен");
    WriteLog("инициализирую проигрыватель");
    try {
        Player = std::make_unique<TTrackPlayer>(*Device);
        try {
            ChangeFolder(Folder);
        } catch (const FolderWithoutTracks&) {
            // A fresh install is reachable from the remotes before its music is copied.
            // A name from a spoilt settings file can be any length: the reason must still show.
            const auto waiting = "в папке music/" + Protocol::CutText(Folder, 200) +
                                 " нет треков: жду, пока они появятся";
            WriteLog(waiting);
            std::cerr << "SonvexServer: " << waiting << std::endl;
            AwaitingTracks = true;
        }
        // A special day's folder from the first track on.
        bool holds = false;
        CheckDateFolder(Options.Now(), holds);
        Player->SetVolume(Volume);
        LoadAnnouncements();
        const auto now = LocalWallMinute(Options.Now());
        // The volume of the time of day holds, whatever the service was stopped at.
        if (const auto volume = Daypart.StartVolume(now)) {
            WriteLog("громкость по расписанию: " + std::to_string(*volume));
            SetVolume(*volume);
        }
        // Started outside the opening hours, the service waits for them, stopped.
        const bool open = Daypart.Begin(now);
        if (AwaitingTracks) {
            // Nothing to open: the state alone says it.
            const std::lock_guard guard(StateLock);
            State = Protocol::StateStop;
        } else if (open) {
            const auto cause = History.Expect(PlayHistory::Cause::Startup);
            SetState(std::string(Protocol::StatePlay));
        } else {
            SetState(std::string(Protocol::StateStop));
            WriteLog("вне часов работы: воспроизведение остановлено");
        }
    } catch (const std::exception&) {
        WriteLog("не удалось инициализировать звуковое устройство");
        return;
    }
    WriteLog("проигрыватель инициализирован");
    // A client that connected while the player was being set up was told no state; folder and
    // track reached it as they were chosen, the state is sent now.
    BroadcastState();
    WriteLog("служба запущена порт:" + std::to_string(BoundPort.load()));
    WriteLog("работаю...");
    Running = true;

    do {
        const auto turn = Pace.Next(Commands.Waiting() > 0);
        try {
            ProceedMessages(turn);
        } catch (...) {
            WriteLog("ошибка в ProceedMessages");
        }
    } while (!Terminated);

    WriteLog("поступил сигнал окончания работы");
    WriteLog("сохраняю настройки");
    SaveConfig();
    WriteLog("настройки сохранены");
    WriteLog("стоп воспроизведение");
    CutAnnouncement("прервано остановкой службы");
    History.End();
    Player->Stop();
    WriteLog("разрыв активных подключений");
    Server->ForEachContext([](Platform::TcpConnection& connection) { connection.Close(); });
    WriteLog("подключения разорваны");
    Server->Deactivate();
    WriteLog("сервер выключен");
    Server->ClearBindings();
    WriteLog("Bindings cleared");
    Server.reset();
    WriteLog("serv.free");
    WriteLog("уничтожаю проигрыватель");
    Player->Close();
    Player.reset();
    Message.reset();
    WriteLog("проигрыватель уничтожен");
    {
        const std::lock_guard guard(StateLock);
        SheduleDays.clear();
        SheduleFrom.clear();
        SheduleTo.clear();
        SheduleFolders.clear();
        Tracks.clear();
    }
    WriteLog("служба остановлена");
    Finished = true;
}
