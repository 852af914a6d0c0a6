#include "Unit1.h"

#include "CrossfadeLength.h"
#include "ErrorBox.h"
#include "FolderItems.h"
#include "Line.h"
#include "Messages.h"
#include "SheduleItems.h"
#include "ShownText.h"
#include "TextToInt.h"
#include "uConfig.h"

namespace {

QByteArray Bytes(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

void TForm1::timerTCPTimer() {
    RunGuarded(this, [this] {
        try {
            PumpPass();
        } catch (...) {
            Updating = false;
            ShowDaypart();
            throw;
        }
        ShowDaypart();
    });
}

// One pass reads and applies one line; folder and schedule lines read on at once, so a
// whole list shows within one tick. A loop rather than recursion, so that a list of any
// length cannot exhaust the stack.
void TForm1::PumpPass() {
    for (;;) {
        if (!UpdateConnectionState())
            return;
        const auto line = cl.ReadLn();
        if (!line || line->empty())
            return;
        Updating = true;
        const bool readOn = ApplyLine(*line);
        Updating = false;
        if (!readOn)
            return;
    }
}

// Applies one line from the service; true when the pump reads on at once.
bool TForm1::ApplyLine(const std::string& text) {
    using namespace Protocol;
    const auto limit = ClientArgumentLimit(std::string_view(text).substr(0, 3));
    const auto line = SplitLine(text, limit);
    const auto& name = line.Name;
    const auto& argument = line.Argument;
    const bool cut = text.size() > 4 + limit;

    if (name == MsgVolume) {
        const auto volume = TextToInt(argument);
        // While the operator's change waits to go out, the slider stays under his hand: only
        // the echo of that very value ends the wait.
        if (!Timer2.isActive())
            tbVolume->setValue(volume);
        else if (volume == tbVolume->value())
            Timer2.stop();
    } else if (name == MsgFolderListClear) {
        lbPlayLists->clear();
    } else if (name == MsgFolderAdd) {
        AddFolderItem(*lbPlayLists, Bytes(argument), ShownText(argument, cut));
        return true;
    } else if (name == MsgTrack) {
        edTrackName->setText(ShownText(argument, cut));
    } else if (name == MsgFolderCurrent) {
        const auto folder = Bytes(argument);
        for (int row = 0; row < lbPlayLists->count(); ++row) {
            if (FolderBytes(*lbPlayLists->item(row)) == folder) {
                lbPlayLists->setCurrentRow(row);
                break;
            }
        }
    } else if (name == MsgShuffle) {
        sbShuffle->setChecked(TextToInt(argument) == 1);
    } else if (name == MsgCrossfade) {
        if (const auto length = ParseCrossfade(argument); length && fOptions)
            fOptions->ShowCrossfade(QString::fromStdString(FormatCrossfade(*length)));
    } else if (name == MsgState) {
        if (argument == StatePause)
            StateCaption = QStringLiteral("пауза");
        else if (argument == StateStop)
            StateCaption = QStringLiteral("остановлен");
        else if (argument == StatePlay)
            StateCaption = QStringLiteral("играет");
        ShowTrackStatus();
    } else if (name == MsgOutput) {
        // "lost REASON" or "ok"; a form this window does not read counts as working.
        const std::string lost = std::string(OutputLostWord) + " ";
        OutputProblem =
            argument.rfind(lost, 0) == 0 ? ShownText(argument.substr(lost.size()), cut) : QString();
        ShowTrackStatus();
    } else if (name == MsgStream) {
        ShowStream(argument);
    } else if (name == MsgSheduleDelete) {
        const auto index = TextToInt(argument);
        if (index >= 0 && index < lbShedule->count()) {
            delete lbShedule->takeItem(index);
            // The list would select the neighbour, which a further "-" would delete.
            lbShedule->selectionModel()->clear();
        }
    } else if (name == MsgSheduleAdd) {
        lbShedule->addItem(ShownText(SheduleItemText(argument), cut));
        return true;
    } else if (ApplyAnnouncementLine(name, argument, cut)) {
        // Read on like the schedule: the list comes as one line per announcement.
        return true;
    } else if (name == MsgHours || name == MsgStepSet || name == MsgStepRemove ||
               name == MsgDateSet || name == MsgDateRemove) {
        // A form this window does not read is left alone, as an unknown line is.
        const bool applied = name == MsgHours        ? Daypart.ApplyHours(argument)
                             : name == MsgStepSet    ? Daypart.ApplyStepSet(argument)
                             : name == MsgStepRemove ? Daypart.ApplyStepRemove(argument)
                             : name == MsgDateSet    ? Daypart.ApplyDateSet(argument)
                                                     : Daypart.ApplyDateRemove(argument);
        DaypartChanged = DaypartChanged || applied;
        // Read on like the schedule: a service may hold 256 steps.
        return true;
    }
    return false;
}

void TForm1::ShowStream(std::string_view word) {
    using namespace Protocol;
    // The words sonvexctl and the web remote show; "off", or a word this window does not
    // read, shows nothing rather than a stale state.
    if (word == StreamLiveWord || word == StreamFallbackWord)
        lbStream->setText(QStringLiteral("stream: ") +
                          QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())));
    else
        lbStream->clear();
    lbStream->setHidden(lbStream->text().isEmpty());
}

void TForm1::ShowTrackStatus() {
    lbTrackStatus->setText(OutputProblem.isEmpty() ? StateCaption
                                                   : StateCaption + QStringLiteral(", нет звука"));
    lbTrackStatus->setToolTip(OutputProblem.isEmpty()
                                  ? QString()
                                  : QStringLiteral("нет звукового выхода: ") + OutputProblem);
    lbTrackStatus->adjustSize();
}
