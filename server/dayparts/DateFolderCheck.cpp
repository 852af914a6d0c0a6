/*
 * Changes the music folder when special days begin or end: Daypart names the folder of the local
 * day, Dated decides the step, and `holds` tells the caller whether the schedule has to wait.
 */
#include "PlayThread.h"

#include "Line.h"

bool TPlayThread::CheckDateFolder(SystemTime now, bool& holds) {
    holds = false;
    DateFolder::Step step;
    try {
        step = Dated.Decide(Daypart.FolderOn(DayOf(LocalWallMinute(now))));
    } catch (...) {
        return false;
    }
    using Kind = DateFolder::Step::Kind;
    // Set before the early return, so the schedule waits even when the day's folder is already
    // playing.
    holds = step.Type == Kind::Hold || step.Type == Kind::Impose;
    const bool back = step.Type == Kind::Back;
    if ((!back && step.Type != Kind::Impose) || step.To == Folder)
        return false;
    WriteLog((back ? "особый день окончен, папка: " : "особый день, папка: ") +
             Protocol::CutText(step.To, 200));
    try {
        const auto cause = History.Expect(PlayHistory::Cause::Shedule);
        ChangeFolder(step.To, false);
        return true;
    } catch (...) {
        // As a schedule entry whose folder fails: the music goes on with the folder it has.
        WriteLog("не удалось сменить папку особого дня: " + Protocol::CutText(step.To, 200));
        return false;
    }
}
