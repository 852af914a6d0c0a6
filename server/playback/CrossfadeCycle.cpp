#include "PlayThread.h"

#include "IniFile.h"
#include "Line.h"
#include "Messages.h"

void TPlayThread::LoadCrossfade() {
    const std::string text = Platform::IniFile(SettingsPath()).ReadString("MAIN", "crossfade", "");
    const auto length =
        text.empty() ? std::chrono::milliseconds(0) : Protocol::ParseCrossfade(text);
    if (!length)
        WriteLog("неверная длительность перехода, переход выключен: " + text);
    Crossing.SetLength(length.value_or(std::chrono::milliseconds(0)));
}

void TPlayThread::StoreCrossfade(std::chrono::milliseconds length) {
    Platform::IniFile settings(SettingsPath());
    const std::string text = Protocol::FormatCrossfade(length);
    // An unchanged value is not written again.
    if (settings.ReadString("MAIN", "crossfade", "") != text)
        settings.WriteString("MAIN", "crossfade", text);
    Crossing.SetLength(length);
    // A file queued for gapless play would follow without a crossing.
    if (Crossing.On())
        Player->SetNext({});
}

void TPlayThread::SendCrossfade(Platform::TcpConnection& connection) {
    // Off is what a client takes without a word, as older services never send one.
    if (Crossing.On())
        connection.WriteLn(Protocol::BuildLine(Protocol::MsgCrossfade,
                                               Protocol::FormatCrossfade(Crossing.Length())));
}

void TPlayThread::BroadcastCrossfade() {
    WriteToAllClients(
        Protocol::BuildLine(Protocol::MsgCrossfade, Protocol::FormatCrossfade(Crossing.Length())));
}

bool TPlayThread::CrossAtTrackEnd() {
    // A message between tracks follows the track's end in silence, never under it.
    if (Announcer.DueAtTrackEnd() || (Message && Message->HoldsMusic()))
        return false;
    const auto over = Crossing.DueAtEnd(*Player);
    if (!over)
        return false;
    const auto crossing = Crossing.AtEnd(*over);
    const auto cause = History.Expect(PlayHistory::Cause::Ended);
    try {
        if (!CheckShedule())
            NextTrack();
    } catch (const FolderWithoutTracks&) {
        // The folder was emptied: stopped, waiting for tracks.
    }
    return true;
}
