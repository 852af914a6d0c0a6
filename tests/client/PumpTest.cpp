/*
 * Sends lines from a test server to a connected client, calls the pump's tick by hand and checks
 * what the window shows and what the client sends back. init builds a new client for every test
 * and data row, and cleanup fails the test if an error box is left over. Send returns once the
 * lines wait unread in the client, so a following tick finds them all. Many checks rest on the
 * count of ticks: a run of "fad" or "sha" lines is applied in one tick together with the first
 * line of another kind, while other lines take a tick each.
 */
#include "ClientHarness.h"
#include "FolderItems.h"

#include <QTest>

#include <memory>

// The message pump: lines from the service applied to the window, one per tick, folder and
// schedule lists read on within the tick. The pump's timer is stopped so that each test
// decides when a tick happens.
class PumpTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void OneLinePerTick();
    void FolderListIsReadOnWithinOneTick();
    void ScheduleIsReadOnWithinOneTick();
    void EmptyLineEndsTheChain();
    void FiveHundredFoldersAndTheirSelectionInOneTick();
    void FolderSelection_data();
    void FolderSelection();
    void FolderListWithoutSelection();
    void FolderNamesKeepTheirBytes();
    void VolumeIsShownAndNotSentBack();
    void VolumeAboveTheRangeShowsTheMaximum();
    void Shuffle_data();
    void Shuffle();
    void TransportState_data();
    void TransportState();
    void OutputLossIsShownBesideTheState();
    void ScheduleDeleteByIndex();
    void UnreadableScheduleLinesKeepTheirPlace();
    void ArgumentsAreCut_data();
    void ArgumentsAreCut();
    void FolderNamesAreCut();
    void FolderClearWithoutArgument();
    void UnknownLinesChangeNothing();
    void HistoryLinesChangeNothing();
    void FailingLineShowsErrorAndPumpGoesOn_data();
    void FailingLineShowsErrorAndPumpGoesOn();
    void OverlongLineIsDroppedAndConnectionStays();

private:
    void Send(const QList<QByteArray>& lines);
    QStringList Items(const QListWidget& list) const;

    // Replaced for every test and data row, so no window state or received line carries over.
    std::unique_ptr<TConnectedClient> Client;
};

void PumpTest::init() {
    Client = std::make_unique<TConnectedClient>();
    QVERIFY(Client->Connect());
    // From here on lines stay unread until a test calls timerTCPTimer itself.
    Client->Form1.timerTCP.stop();
}

// A test that expects a box has to clear Boxes before it ends.
void PumpTest::cleanup() {
    // A box nobody expected is a failure of its own.
    QCOMPARE(Client->Watcher.Boxes.size(), std::size_t(0));
    Client.reset();
}

void PumpTest::Send(const QList<QByteArray>& lines) {
    for (const auto& line : lines)
        Client->Server.Send(line);
    // Without the wait a tick could find only part of a chain and stop early. The count covers
    // just this call's lines, so tests call Send when the earlier ones have been applied. A failed
    // wait is recorded but leaves only Send, not the calling test.
    QVERIFY(Client->WaitUnread(static_cast<std::size_t>(lines.size())));
}

QStringList PumpTest::Items(const QListWidget& list) const {
    QStringList items;
    for (int row = 0; row < list.count(); ++row)
        items << list.item(row)->text();
    return items;
}

void PumpTest::OneLinePerTick() {
    auto& form = Client->Form1;
    Send({"tra first", "tra second", "trs ply"});
    form.timerTCPTimer();
    QCOMPARE(form.edTrackName->text(), QString("first"));
    QCOMPARE(form.cl.UnreadLines(), std::size_t(2));
    form.timerTCPTimer();
    QCOMPARE(form.edTrackName->text(), QString("second"));
    // Still the state shown at the start, because "trs ply" has not been applied yet.
    QCOMPARE(form.lbTrackStatus->text(), QString("остановлен"));
    form.timerTCPTimer();
    QCOMPARE(form.lbTrackStatus->text(), QString("играет"));
}

void PumpTest::FolderListIsReadOnWithinOneTick() {
    auto& form = Client->Form1;
    Send({"fad old", "tra x"});
    // Applies both lines: the folder starts a chain, and "tra x" ends it within the same tick.
    // Nothing is left unread for the next Send.
    form.timerTCPTimer();
    QCOMPARE(Items(*form.lbPlayLists), QStringList{"old"});

    Send({"fcl ", "fad Jazz", "fad Morning", "tra one", "tra two"});
    form.timerTCPTimer();
    // "fcl" is not part of a chain: it is applied alone.
    QCOMPARE(form.lbPlayLists->count(), 0);
    QCOMPARE(form.cl.UnreadLines(), std::size_t(4));
    form.timerTCPTimer();
    // Both folders and the first line of another kind, but not the one after it.
    QCOMPARE(Items(*form.lbPlayLists), (QStringList{"Jazz", "Morning"}));
    QCOMPARE(form.edTrackName->text(), QString("one"));
    QCOMPARE(form.cl.UnreadLines(), std::size_t(1));
}

void PumpTest::ScheduleIsReadOnWithinOneTick() {
    auto& form = Client->Form1;
    // The argument is one digit for the day, four for the start, four for the end, then the
    // folder: 1 0830 1200 Morning is Monday, 08:30 to 12:00. Day 6 is Saturday and 0 is Sunday.
    Send({"sha 108301200Morning", "sha 622002359Night Mix", "sha 000000100Late", "trs pau",
          "trs ply"});
    form.timerTCPTimer();
    QCOMPARE(Items(*form.lbShedule),
             (QStringList{"пн   08:30 - 12:00   Morning", "сб   22:00 - 23:59   Night Mix",
                          "вс   00:00 - 01:00   Late"}));
    // "trs pau" ended the chain and was applied in the same tick; "trs ply" is the one line left.
    QCOMPARE(form.lbTrackStatus->text(), QString("пауза"));
    QCOMPARE(form.cl.UnreadLines(), std::size_t(1));
}

void PumpTest::EmptyLineEndsTheChain() {
    auto& form = Client->Form1;
    // Five lines, two of them empty, one ended by CR LF and one by LF alone. The empty ones have
    // to be counted and delivered: were they skipped, the first tick would read all three folders
    // as one chain.
    Client->Server.SendRaw("fad a\r\n\r\nfad b\r\n\nfad c\r\n");
    QVERIFY(Client->WaitUnread(5));
    form.timerTCPTimer();
    QCOMPARE(Items(*form.lbPlayLists), QStringList{"a"});
    form.timerTCPTimer();
    QCOMPARE(Items(*form.lbPlayLists), (QStringList{"a", "b"}));
    form.timerTCPTimer();
    QCOMPARE(Items(*form.lbPlayLists), (QStringList{"a", "b", "c"}));
}

void PumpTest::FiveHundredFoldersAndTheirSelectionInOneTick() {
    auto& form = Client->Form1;
    QByteArray bytes = "fcl \r\n";
    for (int i = 0; i < 500; ++i)
        bytes += "fad Folder " + QByteArray::number(i) + "\r\n";
    bytes += "fcu Folder 321\r\n";
    Client->Server.SendRaw(bytes);
    // "fcl", 500 folders and "fcu" make 502 lines. The first tick takes "fcl" alone; the second
    // takes the folders and the selection that ends their chain.
    QVERIFY(Client->WaitUnread(502));
    form.timerTCPTimer();
    QCOMPARE(form.lbPlayLists->count(), 0);
    form.timerTCPTimer();
    QCOMPARE(form.lbPlayLists->count(), 500);
    QCOMPARE(form.lbPlayLists->currentRow(), 321);
    // The current row and the selection are separate states of a QListWidget, so both are checked.
    QVERIFY(form.lbPlayLists->item(321)->isSelected());
    QCOMPARE(form.cl.UnreadLines(), std::size_t(0));
}

void PumpTest::FolderSelection_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("row");
    // The rows refer to the list that FolderSelection sends: Rock, Jazz, jazz, Jazz. Jazz stands
    // at 1 and 3, and the first one wins. Row 0 is Rock, selected beforehand, so 0 means that the
    // line found no match.
    QTest::newRow("first match") << QByteArray("fcu Jazz") << 1;
    QTest::newRow("exact case") << QByteArray("fcu jazz") << 2;
    QTest::newRow("unknown keeps selection") << QByteArray("fcu Blues") << 0;
    QTest::newRow("case differs keeps selection") << QByteArray("fcu JAZZ") << 0;
    QTest::newRow("trailing space differs") << QByteArray("fcu Jazz ") << 0;
}

void PumpTest::FolderSelection() {
    QFETCH(QByteArray, line);
    QFETCH(int, row);
    auto& form = Client->Form1;
    Send({"fad Rock", "fad Jazz", "fad jazz", "fad Jazz", "fcu Rock"});
    // One tick is enough: four folders, then "fcu Rock" as the end of the chain.
    form.timerTCPTimer();
    QCOMPARE(form.lbPlayLists->currentRow(), 0);
    Send({line});
    form.timerTCPTimer();
    QCOMPARE(form.lbPlayLists->currentRow(), row);
    // The selection moves; the old row does not stay selected beside the new one.
    QCOMPARE(form.lbPlayLists->selectedItems().size(), 1);
}

void PumpTest::FolderListWithoutSelection() {
    auto& form = Client->Form1;
    Send({"fcl ", "fad Rock", "fad Jazz"});
    // The first tick takes "fcl", the second both folders. The chain ends there because no unread
    // line is left, and adding folders must not select one by itself.
    form.timerTCPTimer();
    form.timerTCPTimer();
    QCOMPARE(form.lbPlayLists->count(), 2);
    QVERIFY(form.lbPlayLists->selectedItems().isEmpty());
}

void PumpTest::FolderNamesKeepTheirBytes() {
    auto& form = Client->Form1;
    // A lone E9 byte is not valid UTF-8, so the shown text cannot give it back. Both finding the
    // folder and sending its name need the bytes as received.
    const QByteArray latin1 = "Caf\xe9"; // not UTF-8
    const QByteArray utf8 = "Кафе";
    Send({"fad " + latin1, "fad " + utf8, "fcu " + latin1});
    form.timerTCPTimer();
    QCOMPARE(form.lbPlayLists->item(1)->text(), QString("Кафе"));
    QCOMPARE(form.lbPlayLists->currentRow(), 0);

    // The button sends the name of the current folder, which "fcu" has just set to row 0. The raw
    // check makes sure that the byte went out unchanged and with CR LF.
    form.btPlayListChange->click();
    QVERIFY(Client->Server.WaitForLine("fcu " + latin1));
    QVERIFY(Client->Server.RawReceived.endsWith("fcu Caf\xe9\r\n"));
}

void PumpTest::VolumeIsShownAndNotSentBack() {
    auto& form = Client->Form1;
    Send({"vol 12345"});
    form.timerTCPTimer();
    QCOMPARE(form.tbVolume->value(), 12345);
    // A running Timer2 would mean that a volume is waiting to be sent, as after a move by the
    // user.
    QVERIFY(!form.Timer2.isActive());
    // A later command arrives alone: no volume went out before it.
    form.sbNextTrack->click();
    QVERIFY(Client->Server.WaitForLine("trn "));
    QCOMPARE(Client->Server.Received, QList<QByteArray>{"trn "});
}

void PumpTest::VolumeAboveTheRangeShowsTheMaximum() {
    auto& form = Client->Form1;
    // Both ends of the slider are tried: 70000 is shown as 65535 and -5 as 0. Neither is an error,
    // so cleanup finds no box.
    Send({"vol 70000", "vol -5"});
    form.timerTCPTimer();
    QCOMPARE(form.tbVolume->value(), 65535);
    form.timerTCPTimer();
    QCOMPARE(form.tbVolume->value(), 0);
    QVERIFY(!form.Timer2.isActive());
}

void PumpTest::Shuffle_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("down");
    QTest::newRow("on") << QByteArray("shu 1") << true;
    QTest::newRow("off") << QByteArray("shu 0") << false;
    // Only the number 1 presses the button; other numbers, -1 included, release it. Numbers may be
    // hexadecimal with a leading '$'.
    QTest::newRow("two counts as up") << QByteArray("shu 2") << false;
    QTest::newRow("hexadecimal one") << QByteArray("shu $1") << true;
    QTest::newRow("minus one") << QByteArray("shu -1") << false;
}

void PumpTest::Shuffle() {
    QFETCH(QByteArray, line);
    QFETCH(bool, down);
    auto& form = Client->Form1;
    // Starts from the opposite state, so the line has to change it. setChecked does not count as a
    // click.
    form.sbShuffle->setChecked(!down);
    Send({line});
    form.timerTCPTimer();
    QCOMPARE(form.sbShuffle->isChecked(), down);
    form.sbNextTrack->click();
    // "trn " arrives after whatever was sent before it, so finding it alone shows that the change
    // of the shuffle button was not echoed to the service.
    QVERIFY(Client->Server.WaitForLine("trn "));
    QCOMPARE(Client->Server.Received, QList<QByteArray>{"trn "});
}

void PumpTest::TransportState_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("caption");
    QTest::newRow("play") << QByteArray("trs ply") << QString("играет");
    QTest::newRow("pause") << QByteArray("trs pau") << QString("пауза");
    QTest::newRow("stop") << QByteArray("trs sto") << QString("остановлен");
    // Framing starts each row with "trs pau", so "пауза" here means that the line was ignored. The
    // whole argument must match, so "plyx" is not taken for "ply".
    QTest::newRow("other keeps") << QByteArray("trs xyz") << QString("пауза");
    QTest::newRow("empty keeps") << QByteArray("trs ") << QString("пауза");
    QTest::newRow("longer keeps") << QByteArray("trs plyx") << QString("пауза");
}

void PumpTest::TransportState() {
    QFETCH(QByteArray, line);
    QFETCH(QString, caption);
    auto& form = Client->Form1;
    Send({"trs pau", line});
    form.timerTCPTimer();
    form.timerTCPTimer();
    QCOMPARE(form.lbTrackStatus->text(), caption);
}

// The service says when nothing can be heard: the state stays shown, with the loss beside it
// and its reason in the tooltip, until the output is back.
void PumpTest::OutputLossIsShownBesideTheState() {
    auto& form = Client->Form1;
    // The text after "lost " is the reason and goes into the tooltip unchanged, quotes and colon
    // included.
    Send({"trs ply", "out lost bad sink \"pulsesinkk\": no element \"pulsesinkk\""});
    form.timerTCPTimer();
    form.timerTCPTimer();
    QCOMPARE(form.lbTrackStatus->text(), QString("играет, нет звука"));
    QCOMPARE(form.lbTrackStatus->toolTip(),
             QString("нет звукового выхода: bad sink \"pulsesinkk\": no element \"pulsesinkk\""));
    // A new state replaces only its own part of the caption; the loss stays until "out ok", which
    // also empties the tooltip.
    Send({"trs pau"});
    form.timerTCPTimer();
    QCOMPARE(form.lbTrackStatus->text(), QString("пауза, нет звука"));
    Send({"out ok"});
    form.timerTCPTimer();
    QCOMPARE(form.lbTrackStatus->text(), QString("пауза"));
    QCOMPARE(form.lbTrackStatus->toolTip(), QString());
}

void PumpTest::ScheduleDeleteByIndex() {
    auto& form = Client->Form1;
    Send({"sha 108001000A", "sha 208001000B", "sha 308001000C", "trs ply"});
    form.timerTCPTimer();
    QCOMPARE(form.lbShedule->count(), 3);
    // With three entries the valid indexes are 0 to 2. An index outside them is passed over
    // without an error box, and 3 is the first one past the end.
    Send({"shd 5", "shd -1", "shd 3"});
    for (int i = 0; i < 3; ++i)
        form.timerTCPTimer();
    QCOMPARE(form.lbShedule->count(), 3);
    // Indexes count from 0, so this removes B and the rows below move up.
    Send({"shd 1"});
    form.timerTCPTimer();
    QCOMPARE(Items(*form.lbShedule),
             (QStringList{"пн   08:00 - 10:00   A", "ср   08:00 - 10:00   C"}));
}

void PumpTest::UnreadableScheduleLinesKeepTheirPlace() {
    auto& form = Client->Form1;
    Send({"sha 108001000A", "sha ?08001000B", "sha ", "sha 308001000C", "trs ply"});
    form.timerTCPTimer();
    QCOMPARE(Items(*form.lbShedule),
             (QStringList{"пн   08:00 - 10:00   A", "??   08:00 - 10:00   B",
                          "??   : - :   ", "ср   08:00 - 10:00   C"}));
    QCOMPARE(form.lbTrackStatus->text(), QString("играет"));

    // Every line is the service's entry of the same index.
    form.lbShedule->setCurrentRow(3);
    // The click only asks the service to delete. C stays in the list, as the check below shows,
    // because rows go only when the service sends "shd" itself. Had the unreadable entries been
    // left out, C would stand at row 1 and the wrong entry would be named.
    form.SpeedButton2->click();
    QVERIFY(Client->Server.WaitForLine("shd 3"));
    Send({"shd 2"});
    form.timerTCPTimer();
    QCOMPARE(Items(*form.lbShedule),
             (QStringList{"пн   08:00 - 10:00   A", "??   08:00 - 10:00   B",
                          "ср   08:00 - 10:00   C"}));
}

void PumpTest::ArgumentsAreCut_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("track");
    QTest::addColumn<QString>("shedule");
    const QByteArray name(300, 'n');
    QTest::newRow("track name of 300") << "tra " + name << QString(255, 'n') << QString();
    QTest::newRow("track name of 255") << "tra " + name.left(255) << QString(255, 'n') << QString();
    // 91 bytes of the folder are kept, which with the nine digits of day and times makes 100 for
    // the whole argument.
    QTest::newRow("schedule folder of 95") << "sha 108001000" + QByteArray(95, 'f') << QString()
                                           << "пн   08:00 - 10:00   " + QString(91, 'f');
    // Cut inside a letter, the half letter is not shown.
    const QByteArray letter = "Я";
    // "Я" takes two bytes in UTF-8. 256 bytes cut to 255 leave 127 whole letters and one half; in
    // the row below, 92 cut to 91 leave 45 and a half.
    QTest::newRow("Cyrillic track name of 256 bytes")
        << "tra " + letter.repeated(128) << QString(127, u'Я') << QString();
    QTest::newRow("Cyrillic schedule folder of 92 bytes")
        << "sha 108001000" + letter.repeated(46) << QString()
        << "пн   08:00 - 10:00   " + QString(45, u'Я');
}

void PumpTest::ArgumentsAreCut() {
    QFETCH(QByteArray, line);
    QFETCH(QString, track);
    QFETCH(QString, shedule);
    auto& form = Client->Form1;
    Send({line});
    form.timerTCPTimer();
    QCOMPARE(form.edTrackName->text(), track);
    // The track rows leave the schedule list empty, so there is no item(0) to read.
    if (!shedule.isEmpty())
        QCOMPARE(form.lbShedule->item(0)->text(), shedule);
}

void PumpTest::FolderNamesAreCut() {
    auto& form = Client->Form1;
    const QByteArray name = QByteArray(255, 'a') + "tail";
    // The first name has 259 bytes and becomes equal to the second once cut. It still gets a row
    // of its own, as equal names are not merged.
    Send({"fad " + name, "fad " + QByteArray(255, 'a'), "fcu " + name});
    form.timerTCPTimer();
    QCOMPARE(form.lbPlayLists->count(), 2);
    QCOMPARE(form.lbPlayLists->item(0)->text(), QString(255, 'a'));
    // Both sides were cut to 255, so the first item matches.
    QCOMPARE(form.lbPlayLists->currentRow(), 0);

    // A name cut inside a letter shows the whole letters and keeps its bytes.
    const QByteArray letters = QByteArray("Я").repeated(128);
    Send({"fad " + letters});
    form.timerTCPTimer();
    QCOMPARE(form.lbPlayLists->item(2)->text(), QString(127, u'Я'));
    // The 255 bytes end with half a letter that the text does not show. They are kept so that a
    // later "fcu" can still be compared byte by byte.
    QCOMPARE(FolderBytes(*form.lbPlayLists->item(2)), letters.left(255));
}

void PumpTest::FolderClearWithoutArgument() {
    auto& form = Client->Form1;
    // "fcl" comes without the usual trailing blank. "tra x" stands before it to end the folder
    // chain, so that the folders can be counted before they are cleared.
    Send({"fad a", "fad b", "tra x", "fcl"});
    form.timerTCPTimer();
    QCOMPARE(form.lbPlayLists->count(), 2);
    form.timerTCPTimer();
    QCOMPARE(form.lbPlayLists->count(), 0);
}

void PumpTest::UnknownLinesChangeNothing() {
    auto& form = Client->Form1;
    Send({"tra kept", "VOL 12", "xyz 1", "vo", "Fad x", "fa"});
    // An unknown line uses up a tick like a known one. The words must match in case, and "vo" and
    // "fa" are too short to be a command.
    for (int i = 0; i < 6; ++i)
        form.timerTCPTimer();
    QCOMPARE(form.edTrackName->text(), QString("kept"));
    // The volume shown at the start, so "VOL 12" did not count as "vol".
    QCOMPARE(form.tbVolume->value(), 35000);
    QCOMPARE(form.lbPlayLists->count(), 0);
    // Character 4 is not looked at: "volx12" is a volume line.
    Send({"volx12"});
    form.timerTCPTimer();
    QCOMPARE(form.tbVolume->value(), 12);
}

// The client never asks for the play history, but a line of its answer that reached it anyway
// (a service of a later version) is passed over like any word it does not know.
void PumpTest::HistoryLinesChangeNothing() {
    auto& form = Client->Form1;
    Send({"tra kept", "hil время,событие,папка,трек,длительность,причина",
          "hil 2026-12-14 09:58:00,старт,Demo,\"a,1.wav\",,запуск службы", "hie 1",
          "hir неверная дата: 2026-13-01", "fad after"});
    // One tick for each of the six lines. That "after" is shown in the end means that the lines
    // before it were taken off the queue without holding it up.
    for (int i = 0; i < 6; ++i)
        form.timerTCPTimer();
    QCOMPARE(form.edTrackName->text(), QString("kept"));
    QCOMPARE(form.tbVolume->value(), 35000);
    QCOMPARE(Items(*form.lbPlayLists), QStringList{"after"});
}

void PumpTest::FailingLineShowsErrorAndPumpGoesOn_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("volume not a number") << QByteArray("vol abc") << QString("abc");
    // A blank after the number makes it unreadable. The box quotes the argument exactly as it
    // came, so the expected text is "5 " with the blank, and empty for "shu" alone.
    QTest::newRow("volume with trailing blank") << QByteArray("vol 5 ") << QString("5 ");
    QTest::newRow("shuffle without argument") << QByteArray("shu") << QString("");
    QTest::newRow("delete not a number") << QByteArray("shd x") << QString("x");
}

void PumpTest::FailingLineShowsErrorAndPumpGoesOn() {
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    auto& form = Client->Form1;
    auto& watcher = Client->Watcher;
    Send({"sha 108001000A", "tra before", line, "vol 123", "fad after"});
    // The schedule entry and "tra before" share this tick as a chain and its end, so the failing
    // line gets the next tick to itself.
    form.timerTCPTimer();
    QVERIFY(watcher.Boxes.empty());
    QCOMPARE(form.edTrackName->text(), QString("before"));
    form.timerTCPTimer();
    QCOMPARE(watcher.Boxes.size(), std::size_t(1));
    QCOMPARE(watcher.Boxes[0].Title, QString("KORVAN Player Client"));
    QCOMPARE(watcher.Boxes[0].Icon, QMessageBox::Critical);
    // In the window's language.
    QCOMPARE(watcher.Boxes[0].Text, "'" + text + "' не является целым числом");
    // The box was expected; left in the list, it would fail the check in cleanup.
    watcher.Boxes.clear();
    // The failing line leaves what was shown before it and the connection as they were.
    QCOMPARE(form.lbShedule->count(), 1);
    QCOMPARE(form.edTrackName->text(), QString("before"));
    QVERIFY(form.sbConnect->isChecked());

    // The next tick carries on, and Updating was cleared: the volume is not sent back.
    form.timerTCPTimer();
    QCOMPARE(form.tbVolume->value(), 123);
    QVERIFY(!form.Timer2.isActive());
    form.timerTCPTimer();
    QCOMPARE(Items(*form.lbPlayLists), QStringList{"after"});
}

void PumpTest::OverlongLineIsDroppedAndConnectionStays() {
    auto& form = Client->Form1;
    Client->Server.SendRaw("tra " + QByteArray(20000, 'x') + "\r\ntra fine\r\n");
    // Only one line becomes unread: the 20004 bytes before the first LF are over the limit and are
    // dropped without an error box, and the line after them is framed as usual.
    QVERIFY(Client->WaitUnread(1));
    form.timerTCPTimer();
    QCOMPARE(form.edTrackName->text(), QString("fine"));
    QVERIFY(form.sbConnect->isChecked());
    // 16 384 bytes before the LF, the CR included: the longest line still taken.
    Client->Server.Send("tra " + QByteArray(16379, 'y'));
    QVERIFY(Client->WaitUnread(1));
    form.timerTCPTimer();
    // The longest line gets through the framing, and only then is its argument cut to 255 bytes
    // for display.
    QCOMPARE(form.edTrackName->text(), QString(255, 'y'));
}

QTEST_MAIN(PumpTest)
#include "PumpTest.moc"
