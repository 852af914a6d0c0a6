/*
 * Turns clicks on the player, folder and volume controls into command lines for the service.
 * Handlers change no player state here: the window follows once the service reports back through
 * ApplyLine. The volume takes a detour through Timer2, whose running state also tells ApplyLine
 * that an operator's value is still waiting to be sent.
 */
#include "Unit1.h"

#include "ErrorBox.h"
#include "FolderItems.h"
#include "FolderLimits.h"
#include "uConfig.h"

#include <cassert>

void TForm1::SendCommand(const QByteArray& line) {
    // Without a connection the command is dropped, not queued.
    if (cl.Connected())
        cl.WriteLn(line);
}

void TForm1::sbPrevTrackClick() {
    RunGuarded(this, [this] { SendCommand("trp "); });
}

void TForm1::sbNextTrackClick() {
    RunGuarded(this, [this] { SendCommand("trn "); });
}

void TForm1::SpeedButton4Click() {
    RunGuarded(this, [this] { SendCommand("trs ply"); });
}

void TForm1::sbPauseClick() {
    RunGuarded(this, [this] { SendCommand("trs pau"); });
}

void TForm1::sbStopClick() {
    RunGuarded(this, [this] { SendCommand("trs sto"); });
}

void TForm1::sbShuffleClick() {
    // The button has already flipped; it sends the state it now shows.
    RunGuarded(this, [this] { SendCommand(sbShuffle->isChecked() ? "shu 1" : "shu 0"); });
}

void TForm1::btPlayListsRefreshClick() {
    RunGuarded(this, [this] { SendCommand("frf "); });
}

void TForm1::btPlayListChangeClick() {
    RunGuarded(this, [this] {
        const auto selected = lbPlayLists->selectedItems();
        if (selected.isEmpty() || !cl.Connected())
            return;
        // The folder travels as the bytes kept with the item; the row's text serves just for the
        // refusal message.
        const auto folder = FolderBytes(*selected.front());
        if (const auto refusal =
                FolderTooLong(folder, selected.front()->text(), FolderChangeLimit())) {
            ShowMessageBox(this, *refusal);
            return;
        }
        cl.WriteLn("fcu " + folder);
    });
}

void TForm1::tbVolumeChange() {
    // A volume the service reported is not sent back.
    if (Updating)
        return;
    // Each change restarts the 500 ms wait, so dragging from 100 to 900 without a pause sends one
    // "vol 900".
    Timer2.stop();
    Timer2.start();
}

void TForm1::Timer2Timer() {
    RunGuarded(this, [this] {
        if (!cl.Connected())
            return;
        cl.WriteLn("vol " + QByteArray::number(tbVolume->value()));
        // Stopped only after the send went out, so a failed write is tried again.
        Timer2.stop();
    });
}

void TForm1::N4Click() {
    assert(fOptions);
    fOptions->exec();
}
