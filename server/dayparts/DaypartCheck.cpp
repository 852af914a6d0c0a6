#include "PlayThread.h"

#include "Messages.h"

void TPlayThread::CheckDayparts() {
    Dayparts::Edges edges;
    try {
        edges = Daypart.Check(LocalWallMinute(Options.Now()));
    } catch (...) {
        return;
    }
    // The step first, so music that starts at the same minute starts at its volume. Each acts
    // as the operator's command would, with the same broadcast.
    if (edges.Volume) {
        WriteLog("громкость по расписанию: " + std::to_string(*edges.Volume));
        try {
            SetVolume(*edges.Volume);
            BroadcastVolume();
        } catch (...) {
            WriteLog("произошло исключение! плохо");
        }
    }
    if (edges.Open) {
        WriteLog(*edges.Open ? "открытие по расписанию" : "закрытие по расписанию");
        History.Hours(*edges.Open);
        // A special day's folder from the first track of the day on, not after the last one
        // of the day before.
        if (*edges.Open) {
            bool holds = false;
            CheckDateFolder(Options.Now(), holds);
        }
        try {
            const auto cause = History.Expect(PlayHistory::Cause::Hours);
            SetState(std::string(*edges.Open ? Protocol::StatePlay : Protocol::StateStop));
            BroadcastState();
        } catch (...) {
            WriteLog("произошло исключение! плохо");
        }
    }
}
