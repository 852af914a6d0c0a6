/*
 * Drives the client's announcement controls against a test server that plays the service. Each
 * test gets a fresh client and server, sends protocol lines from the server side and waits for the
 * widgets to follow. In the other direction it clicks the play button and looks at what the server
 * received. Lines arrive through the event loop, so the checks that follow a send poll with a
 * timeout instead of comparing at once.
 */
#include "ClientHarness.h"

#include <QTest>

#include <memory>

// The announcements in the main window: the list the service reports, what plays now, and
// "play now" for the chosen one.
class AnnouncementsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ListFollowsTheServiceAndPlayNowSendsTheChosenName();
    void NothingIsSentWhileDisconnected();

private:
    std::unique_ptr<TConnectedClient> Client;
};

void AnnouncementsTest::init() {
    Client = std::make_unique<TConnectedClient>();
}

// No test here expects a message box, so one that the watcher closed fails the test.
void AnnouncementsTest::cleanup() {
    QCOMPARE(Client->Watcher.Boxes.size(), std::size_t(0));
    Client.reset();
}

void AnnouncementsTest::ListFollowsTheServiceAndPlayNowSendsTheChosenName() {
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    QVERIFY(!form.btAnnouncePlay->isEnabled());
    // A service without announcements leaves the window as it always was.
    QVERIFY(form.lbAnnouncement->isHidden());
    QVERIFY(form.cbAnnouncements->isHidden());
    QVERIFY(form.btAnnouncePlay->isHidden());
    // 0xD0 opens a two-byte UTF-8 character, but a space follows it. The name cannot be turned
    // into text and back unchanged, which shows whether the client keeps the raw bytes.
    const QByteArray night = "Ночь \xd0 1"; // half a UTF-8 character: shown replaced, sent as is
    for (const QByteArray& line :
         QList<QByteArray>{"ana jingle;file=j.wav;every_tracks=5;mode=between",
                           "ana " + night + ";file=n.wav;at=2200;mode=duck;duck_db=12",
                           "ana broken", "ana JINGLE;file=j2.wav;every_tracks=3;mode=between"})
        Client->Server.Send(line);
    // Four lines leave two entries: "ana broken" has no fields and is not listed, and "JINGLE"
    // replaces "jingle" because names are matched without regard to case. The entry takes the
    // newer spelling.
    QTRY_COMPARE_WITH_TIMEOUT(form.cbAnnouncements->count(), 2, 10000);
    QCOMPARE(form.cbAnnouncements->itemText(0), QString("JINGLE"));
    QVERIFY(form.btAnnouncePlay->isEnabled());
    QVERIFY(!form.cbAnnouncements->isHidden());
    QVERIFY(!form.btAnnouncePlay->isHidden());

    // Index 1 is the night announcement, as JINGLE holds index 0.
    form.cbAnnouncements->setCurrentIndex(1);
    QTest::mouseClick(form.btAnnouncePlay, Qt::LeftButton);
    // The server must get the name byte for byte as it sent it, not the replaced text on show.
    QVERIFY(Client->Server.WaitForLine("anp " + night));

    Client->Server.Send("anc " + night);
    // Only the start is compared, as the broken byte further on is shown replaced.
    QTRY_VERIFY_WITH_TIMEOUT(form.lbAnnouncement->text().startsWith("объявление: Ночь"), 10000);
    // An empty name means that nothing plays now and clears the label.
    Client->Server.Send("anc ");
    QTRY_COMPARE_WITH_TIMEOUT(form.lbAnnouncement->text(), QString(), 10000);

    // Lower case again, yet it removes the entry shown as "JINGLE".
    Client->Server.Send("and jingle");
    QTRY_COMPARE_WITH_TIMEOUT(form.cbAnnouncements->count(), 1, 10000);
    Client->Server.Send("and " + night);
    QTRY_COMPARE_WITH_TIMEOUT(form.cbAnnouncements->count(), 0, 10000);
    // With the last entry gone the button is disabled and hidden, as it was before the first one
    // came.
    QVERIFY(!form.btAnnouncePlay->isEnabled());
    QVERIFY(form.btAnnouncePlay->isHidden());
}

void AnnouncementsTest::NothingIsSentWhileDisconnected() {
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    Client->Server.Send("ana jingle;file=j.wav;every_tracks=5;mode=between");
    QTRY_COMPARE_WITH_TIMEOUT(form.cbAnnouncements->count(), 1, 10000);
    // Disconnecting forgets the service's list, so nothing stale can be played.
    QTest::mouseClick(form.sbConnect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.sbConnect->isChecked(), 10000);
    // Compared without waiting: the list must already be empty once the toggle is up.
    QCOMPARE(form.cbAnnouncements->count(), 0);
    QVERIFY(!form.btAnnouncePlay->isEnabled());
    // The button is disabled, so this click must send nothing.
    QTest::mouseClick(form.btAnnouncePlay, Qt::LeftButton);
    QVERIFY(!Client->Server.Received.contains("anp jingle"));
}

QTEST_MAIN(AnnouncementsTest)
#include "AnnouncementsTest.moc"
