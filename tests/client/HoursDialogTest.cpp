/*
 * Keeps the dialog open beside a connected window and works it through two helpers that give fixed
 * points in the traffic. Show sends lines from the server with a fresh track title behind them and
 * returns when the window displays that title, so the lines before it have been handled.
 * SentDaypartLines clicks the window's stop button and, once that command has arrived, returns the
 * dialog's lines received before it. A change is thus checked in two stages: the line it sends,
 * and the lists, which must stay as they are until Show delivers the echo.
 */
#include "ClientHarness.h"
#include "SheduleItems.h"
#include "uHours.h"

#include <QTest>

#include <array>
#include <memory>

// The opening hours and volume steps dialog against a test server playing the service: what
// the service's lines show, which lines the operator's changes send, the checks before sending,
// and the dialog's life with the connection.
class HoursDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void MenuEntryOpensTheDialogOnlyWhileConnected();
    void Shown_data();
    void Shown();
    void HoursSent_data();
    void HoursSent();
    void StepSent_data();
    void StepSent();
    void ChangeShowsOnlyWhenTheServiceEchoesIt();
    void ChosenRowFillsTheFields();
    void DeleteAsksOnceAndTheRowWaitsForTheEcho();
    void WholeListOfStepsInOneTick();
    void GreyedWhileNotConnectedAndCleanedOnToggle();
    void CleanedWhenTheConnectionComesBack();
    void DatesShown_data();
    void DatesShown();
    void DateSent_data();
    void DateSent();
    void DateChosenFillsTheFieldsAndDeleteWaitsForTheEcho();

private:
    // Sends the lines, then waits until the window has shown a last line after them.
    void Show(const QList<QByteArray>& lines);
    // Waits until every line the client wrote before has reached the server, and returns the
    // lines of the hours and steps among everything received.
    QList<QByteArray> SentDaypartLines();
    QStringList Items(const QListWidget& list) const;

    std::unique_ptr<TConnectedClient> Client;
    // Borrowed from Client and set anew by init; it must not be used after Client is reset.
    TfHours* Dialog = nullptr;
    // Not reset between tests, so a marker title is never used twice in a run.
    int Markers = 0;
};

namespace {

// The seven rows, Monday first, as the dialog shows them when no hours are reported. A day without
// a line counts as open all day.
QStringList AllDay() {
    return {"пн   весь день", "вт   весь день", "ср   весь день", "чт   весь день",
            "пт   весь день", "сб   весь день", "вс   весь день"};
}

void Type(QLineEdit& edit, const QString& text) {
    // Fields keep what an earlier choice or test step put there, and key clicks would add to it.
    edit.clear();
    QTest::keyClicks(&edit, text);
}

} // namespace

void HoursDialogTest::init() {
    Client = std::make_unique<TConnectedClient>();
    Dialog = Client->Windows.fHours;
    QVERIFY(Dialog);
    // Connected before the dialog is shown, since its groups are greyed without a connection and
    // would take no input.
    QVERIFY(Client->Connect());
    // Shown without a modal loop so the test can work it; the pump runs behind it as always.
    Dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(Dialog));
}

void HoursDialogTest::cleanup() {
    // The dialog belongs to the client, so it is hidden while it still exists.
    Dialog->hide();
    Client.reset();
}

void HoursDialogTest::Show(const QList<QByteArray>& lines) {
    for (const auto& line : lines)
        Client->Server.Send(line);
    // The new number matters: with a fixed title, the one left by the previous call would end the
    // wait at once. An empty list of lines is allowed and makes the call a plain wait for what is
    // already under way.
    const QString marker = "marker " + QString::number(++Markers);
    Client->Server.Send("tra " + marker.toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(Client->Form1.edTrackName->text(), marker, 10000);
}

QList<QByteArray> HoursDialogTest::SentDaypartLines() {
    // The window's own stop command goes out after whatever the dialog sent.
    const int stops = Client->Server.CountOf("trs sto");
    QTest::mouseClick(Client->Form1.sbStop, Qt::LeftButton);
    // A timeout returns a text that no expected list contains, so the caller's comparison fails
    // and shows the reason. An empty list would pass where nothing was to be sent.
    if (!Client->Server.WaitForLine("trs sto", stops + 1))
        return {"(the client's stop command never arrived)"};
    QList<QByteArray> lines;
    // Goes through everything received since the test began, so a second call in one test would
    // return the earlier lines again.
    for (const auto& line : Client->Server.Received)
        if (line.startsWith("hrs") || line.startsWith("vsa") || line.startsWith("vsd") ||
            line.startsWith("dta") || line.startsWith("dtd"))
            lines << line;
    return lines;
}

QStringList HoursDialogTest::Items(const QListWidget& list) const {
    QStringList items;
    for (int row = 0; row < list.count(); ++row)
        items << list.item(row)->text();
    // The texts are collected into one list, so a comparison covers number, order and wording of
    // the rows together.
    return items;
}

void HoursDialogTest::MenuEntryOpensTheDialogOnlyWhileConnected() {
    auto& form = Client->Form1;
    // init has shown the dialog already; it has to be closed for the menu entry to open it.
    Dialog->hide();
    QVERIFY(form.N5->isEnabled());
    QCOMPARE(form.N5->text(), QString("часы работы и громкость..."));
    QDialog* opened = nullptr;
    Client->Watcher.OnDialog = [&](QDialog& dialog) {
        opened = &dialog;
        dialog.reject();
    };
    form.N5->trigger();
    // It must be the dialog the client keeps up to date with the service's lines, not a new one.
    QCOMPARE(opened, static_cast<QDialog*>(Dialog));
    QCOMPARE(Dialog->windowTitle(), QString("часы работы и громкость"));

    QVERIFY(!Client->Connect()); // the toggle disconnects
    QVERIFY(!form.N5->isEnabled());
    QVERIFY(Client->Watcher.Boxes.empty());
}

void HoursDialogTest::Shown_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QStringList>("hours");
    QTest::addColumn<QStringList>("steps");
    auto hours = [](std::initializer_list<std::pair<int, const char*>> days) {
        // Starts from an untouched week and replaces only the named rows, so {4, "пт   18:00 -
        // 02:00"} changes Friday and the other days must read "весь день".
        QStringList rows = AllDay();
        for (const auto& [row, text] : days)
            rows[row] = text;
        return rows;
    };
    QTest::newRow("nothing reported") << QList<QByteArray>{} << AllDay() << QStringList{};
    // A closing time before the opening time is valid and means the next day: Friday is open from
    // 18:00 to 02:00.
    QTest::newRow("hours of several days")
        << QList<QByteArray>{"hrs mon=0900-2000", "hrs fri=1800-0200", "hrs sun=closed"}
        << hours({{0, "пн   09:00 - 20:00"}, {4, "пт   18:00 - 02:00"}, {6, "вс   закрыто"}})
        << QStringList{};
    // An empty value after "=" takes a day's hours away. Tuesday's line in between shows that only
    // Monday is reset.
    QTest::newRow("a day back to all day")
        << QList<QByteArray>{"hrs mon=0900-2000", "hrs tue=closed", "hrs mon="}
        << hours({{1, "вт   закрыто"}}) << QStringList{};
    // The lines arrive in mixed order. Steps without a weekday come first, then Monday to Sunday,
    // and within a day the time decides.
    QTest::newRow("steps, every day first, then by weekday and time")
        << QList<QByteArray>{"vsa sat.0900=12000", "vsa 1700=30000", "vsa sun.0800=1",
                             "vsa 0900=18000", "vsa mon.0700=5000"}
        << AllDay()
        << QStringList{"каждый день   09:00   18000", "каждый день   17:00   30000",
                       "пн   07:00   5000", "сб   09:00   12000", "вс   08:00   1"};
    // Weekday and time are the key of a step, so the second line replaces the volume and adds no
    // row.
    QTest::newRow("a step's volume changed")
        << QList<QByteArray>{"vsa 0900=18000", "vsa 0900=20000"} << AllDay()
        << QStringList{"каждый день   09:00   20000"};
    // Both steps are at 09:00. The weekday in the key decides that only Saturday's goes.
    QTest::newRow("a step removed")
        << QList<QByteArray>{"vsa 0900=18000", "vsa sat.0900=12000", "vsd sat.0900"} << AllDay()
        << QStringList{"каждый день   09:00   18000"};
    // Hour 24, an unknown weekday, equal opening and closing times, a missing "=", a volume above
    // 65535, a time of three digits and a capital letter in the command are ignored without a
    // message. "vsd 0900" reads well but names a step that is not there.
    QTest::newRow("forms that do not read are left alone")
        << QList<QByteArray>{"hrs mon=2400-0100", "hrs xyz=closed",
                             "hrs mon=0900-0900", "hrs",
                             "hrs tue",           "vsa 0900=70000",
                             "vsa 0900",          "vsa 900=1",
                             "vsd 0900",          "vsd",
                             "Hrs wed=closed"}
        << AllDay() << QStringList{};
}

void HoursDialogTest::Shown() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QStringList, hours);
    QFETCH(QStringList, steps);
    // The dialog stays open meanwhile, so the lists are checked as they update in front of the
    // operator.
    Show(lines);
    QCOMPARE(Items(*Dialog->lbHours), hours);
    QCOMPARE(Items(*Dialog->lbSteps), steps);
    // The main window shows none of it.
    QCOMPARE(Client->Form1.lbShedule->count(), 0);
    QCOMPARE(Client->Form1.lbPlayLists->count(), 0);
    QVERIFY(Client->Watcher.Boxes.empty());
}

void HoursDialogTest::HoursSent_data() {
    QTest::addColumn<int>("row"); // Monday first
    QTest::addColumn<int>("kind");
    // Opening hour and minute, then closing hour and minute. The "shown" column has the same order
    // and holds the fields as they stand after the click.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("message");
    const int window = TfHours::KindWindow;
    // The refused time is appended as it stands in the fields, which is why the expected text
    // differs from row to row.
    const QString badTime = "указанное время неверно:\n\r";
    QTest::newRow("Monday's hours")
        << 0 << window << QStringList{"09", "00", "20", "00"} << QByteArray("hrs mon=0900-2000")
        << QStringList{"09", "00", "20", "00"} << QString();
    QTest::newRow("Friday past midnight")
        << 4 << window << QStringList{"18", "00", "02", "00"} << QByteArray("hrs fri=1800-0200")
        << QStringList{"18", "00", "02", "00"} << QString();
    // Padding changes the fields as well as the line: "9", "0", "20", "5" become 09:00 and 20:05.
    QTest::newRow("single digits padded")
        << 1 << window << QStringList{"9", "0", "20", "5"} << QByteArray("hrs tue=0900-2005")
        << QStringList{"09", "00", "20", "05"} << QString();
    QTest::newRow("latest minute")
        << 2 << window << QStringList{"00", "00", "23", "59"} << QByteArray("hrs wed=0000-2359")
        << QStringList{"00", "00", "23", "59"} << QString();
    // The kind decides alone. The unusable entries raise no message and stay in the fields as
    // typed.
    QTest::newRow("Sunday closed, the fields not looked at")
        << 6 << int(TfHours::KindClosed) << QStringList{"99", "", "x", "00"}
        << QByteArray("hrs sun=closed") << QStringList{"99", "", "x", "00"} << QString();
    // Equal times would be refused as a window, but here they are not compared. The line ends at
    // "=", which stands for all day.
    QTest::newRow("Tuesday all day")
        << 1 << int(TfHours::KindAllDay) << QStringList{"09", "00", "09", "00"}
        << QByteArray("hrs tue=") << QStringList{"09", "00", "09", "00"} << QString();
    QTest::newRow("hour 24") << 0 << window << QStringList{"24", "00", "20", "00"} << QByteArray()
                             << QStringList{"24", "00", "20", "00"} << badTime + "24:00";
    // The opening time is fine and already padded to "09" when the closing time is refused, so the
    // fields change although nothing is sent.
    QTest::newRow("closing minute 60")
        << 0 << window << QStringList{"9", "00", "20", "60"} << QByteArray()
        << QStringList{"09", "00", "20", "60"} << badTime + "20:60";
    // An empty field is not padded to "00", which would quietly turn it into midnight. The message
    // shows it as ":00".
    QTest::newRow("empty field") << 0 << window << QStringList{"", "00", "20", "00"} << QByteArray()
                                 << QStringList{"", "00", "20", "00"} << badTime + ":00";
    // Three digits are refused although they would convert to 90 or could be cut to 09. The minute
    // beside them is still padded.
    QTest::newRow("three digits") << 0 << window << QStringList{"090", "0", "20", "00"}
                                  << QByteArray() << QStringList{"090", "00", "20", "00"}
                                  << badTime + "090:00";
    // "+9" has only two characters and would pass a lenient number conversion. Only digits are
    // accepted.
    QTest::newRow("sign") << 0 << window << QStringList{"+9", "00", "20", "00"} << QByteArray()
                          << QStringList{"+9", "00", "20", "00"} << badTime + "+9:00";
    QTest::newRow("hexadecimal") << 0 << window << QStringList{"09", "00", "$A", "00"}
                                 << QByteArray() << QStringList{"09", "00", "$A", "00"}
                                 << badTime + "$A:00";
    // Compared after padding, so "9" and "09" count as the same hour.
    QTest::newRow("open equals close")
        << 0 << window << QStringList{"9", "30", "09", "30"} << QByteArray()
        << QStringList{"09", "30", "09", "30"}
        << "время открытия совпадает со временем закрытия:\n\r09:30 - 09:30";
}

void HoursDialogTest::HoursSent() {
    QFETCH(int, row);
    QFETCH(int, kind);
    QFETCH(QStringList, typed);
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, shown);
    QFETCH(QString, message);
    const QList<QLineEdit*> fields{Dialog->edOpenHour, Dialog->edOpenMinute, Dialog->edCloseHour,
                                   Dialog->edCloseMinute};
    // Choosing a row fills the kind and the fields from that day, so it has to come before the
    // typing.
    Dialog->lbHours->setCurrentRow(row);
    // Fields are typed while they take input, then the kind is chosen.
    Dialog->cbHoursKind->setCurrentIndex(TfHours::KindWindow);
    for (int i = 0; i < 4; ++i)
        Type(*fields[i], typed[i]);
    Dialog->cbHoursKind->setCurrentIndex(kind);
    // Time fields take input only for a window; for a closed day or one open all day they are
    // greyed.
    QCOMPARE(Dialog->edOpenHour->isEnabled(), kind == TfHours::KindWindow);
    QTest::mouseClick(Dialog->btHoursSet, Qt::LeftButton);

    // An empty "sent" column means that no line at all may have gone out, not that an empty one is
    // expected.
    QCOMPARE(SentDaypartLines(), sent.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{sent});
    for (int i = 0; i < 4; ++i)
        QCOMPARE(fields[i]->text(), shown[i]);
    if (message.isEmpty()) {
        QVERIFY(Client->Watcher.Boxes.empty());
    } else {
        // Exactly one box: the check ends at the first mistake and does not report the others.
        QCOMPARE(Client->Watcher.Boxes.size(), std::size_t(1));
        QCOMPARE(Client->Watcher.Boxes[0].Title, QString("KORVAN Player Client"));
        QCOMPARE(Client->Watcher.Boxes[0].Icon, QMessageBox::NoIcon);
        QCOMPARE(Client->Watcher.Boxes[0].Text, message);
    }
}

void HoursDialogTest::StepSent_data() {
    QTest::addColumn<int>("day"); // 0 every day, then Monday ... Sunday
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("message");
    // The volume is appended as typed, so for an empty field the message ends after the line
    // break.
    const QString badVolume = "громкость должна быть целым числом от 0 до 65535:\n\r";
    QTest::newRow("every day") << 0 << "09"
                               << "00"
                               << "18000" << QByteArray("vsa 0900=18000") << QString();
    QTest::newRow("Saturday") << 6 << "09"
                              << "00"
                              << "12000" << QByteArray("vsa sat.0900=12000") << QString();
    // Both ends are valid: 23:59 is the last time of a day, and volume 0 is a step like any other.
    QTest::newRow("Sunday, latest minute, silence")
        << 7 << "23"
        << "59"
        << "0" << QByteArray("vsa sun.2359=0") << QString();
    QTest::newRow("Monday, padded, loudest")
        << 1 << "7"
        << "5"
        << "65535" << QByteArray("vsa mon.0705=65535") << QString();
    // The volume is sent as a number, without its zeros, whereas hour and minute go out with two
    // digits.
    QTest::newRow("leading zeros go as the number")
        << 0 << "12"
        << "00"
        << "00100" << QByteArray("vsa 1200=100") << QString();
    QTest::newRow("above the range") << 0 << "09"
                                     << "00"
                                     << "65536" << QByteArray() << badVolume + "65536";
    QTest::newRow("negative") << 0 << "09"
                              << "00"
                              << "-1" << QByteArray() << badVolume + "-1";
    QTest::newRow("empty volume") << 0 << "09"
                                  << "00"
                                  << "" << QByteArray() << badVolume;
    QTest::newRow("hexadecimal volume") << 0 << "09"
                                        << "00"
                                        << "$10" << QByteArray() << badVolume + "$10";
    // A blank is no digit and is not trimmed away, so " 5" is refused and shown with its blank.
    QTest::newRow("blank before the volume") << 0 << "09"
                                             << "00"
                                             << " 5" << QByteArray() << badVolume + " 5";
    // The value would be 1, but six characters are one more than 65535 needs. "00100" above has
    // five and passes.
    QTest::newRow("too many digits") << 0 << "09"
                                     << "00"
                                     << "000001" << QByteArray() << badVolume + "000001";
    // The volume is valid here, so the message has to be the one about the time.
    QTest::newRow("minute 60") << 0 << "09"
                               << "60"
                               << "100" << QByteArray() << "указанное время неверно:\n\r09:60";
}

void HoursDialogTest::StepSent() {
    QFETCH(int, day);
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(QString, volume);
    QFETCH(QByteArray, sent);
    QFETCH(QString, message);
    // The weekday comes from this box alone; for entry 0 the line carries no weekday, so the key
    // is just the time.
    Dialog->cbStepDay->setCurrentIndex(day);
    Type(*Dialog->edStepHour, hour);
    Type(*Dialog->edStepMinute, minute);
    Type(*Dialog->edStepVolume, volume);
    QTest::mouseClick(Dialog->btStepAdd, Qt::LeftButton);
    QCOMPARE(SentDaypartLines(), sent.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{sent});
    if (message.isEmpty()) {
        QVERIFY(Client->Watcher.Boxes.empty());
    } else {
        QCOMPARE(Client->Watcher.Boxes.size(), std::size_t(1));
        QCOMPARE(Client->Watcher.Boxes[0].Icon, QMessageBox::NoIcon);
        QCOMPARE(Client->Watcher.Boxes[0].Text, message);
    }
}

void HoursDialogTest::ChangeShowsOnlyWhenTheServiceEchoesIt() {
    Dialog->lbHours->setCurrentRow(0);
    Dialog->cbHoursKind->setCurrentIndex(TfHours::KindClosed);
    QTest::mouseClick(Dialog->btHoursSet, Qt::LeftButton);
    Dialog->cbStepDay->setCurrentIndex(0);
    Type(*Dialog->edStepHour, "09");
    Type(*Dialog->edStepMinute, "00");
    Type(*Dialog->edStepVolume, "18000");
    // Enter in a field adds the step, as its button would.
    QTest::keyClick(Dialog->edStepVolume, Qt::Key_Return);
    // Both lines are there, in the order of the two actions.
    QCOMPARE(SentDaypartLines(), (QList<QByteArray>{"hrs mon=closed", "vsa 0900=18000"}));

    // Unanswered (an older service, say): nothing looks applied.
    Show({});
    QCOMPARE(Items(*Dialog->lbHours), AllDay());
    QCOMPARE(Dialog->lbSteps->count(), 0);

    // The operator types the next step while the echoes arrive: his fields stay as typed.
    Type(*Dialog->edStepHour, "17");
    // The echoes change both lists, and neither list may write its values back into the entry
    // fields.
    Show({"hrs mon=closed", "vsa 0900=18000"});
    QCOMPARE(Dialog->lbHours->item(0)->text(), QString("пн   закрыто"));
    QCOMPARE(Items(*Dialog->lbSteps), QStringList{"каждый день   09:00   18000"});
    QCOMPARE(Dialog->edStepHour->text(), QString("17"));
    QCOMPARE(Dialog->edStepVolume->text(), QString("18000"));
    QVERIFY(Client->Watcher.Boxes.empty());
}

void HoursDialogTest::ChosenRowFillsTheFields() {
    // Opening the dialog fills the fields from the chosen day, Monday at first.
    Dialog->hide();
    // The lines arrive while the dialog is hidden, so it has to keep its lists current then as
    // well.
    Show({"hrs mon=0745-1900", "hrs thu=1030-1845", "hrs sat=closed", "vsa fri.0615=777"});
    QCOMPARE(Dialog->lbHours->currentRow(), 0);
    Dialog->show();
    // Row 0 was chosen all along, so no change of row could have filled the fields. Showing the
    // dialog did it.
    QCOMPARE(Dialog->cbHoursKind->currentIndex(), int(TfHours::KindWindow));
    QCOMPARE(Dialog->edOpenHour->text(), QString("07"));
    QCOMPARE(Dialog->edOpenMinute->text(), QString("45"));
    QCOMPARE(Dialog->edCloseHour->text(), QString("19"));
    QCOMPARE(Dialog->edCloseMinute->text(), QString("00"));

    Dialog->lbHours->setCurrentRow(3);
    QCOMPARE(Dialog->cbHoursKind->currentIndex(), int(TfHours::KindWindow));
    QCOMPARE(Dialog->edOpenHour->text(), QString("10"));
    QCOMPARE(Dialog->edOpenMinute->text(), QString("30"));
    QCOMPARE(Dialog->edCloseHour->text(), QString("18"));
    QCOMPARE(Dialog->edCloseMinute->text(), QString("45"));
    // Saturday is closed and has no times to show, so only the kind changes and the time fields
    // are greyed.
    Dialog->lbHours->setCurrentRow(5);
    QCOMPARE(Dialog->cbHoursKind->currentIndex(), int(TfHours::KindClosed));
    QVERIFY(!Dialog->edOpenHour->isEnabled());
    Dialog->lbHours->setCurrentRow(6);
    // No line named Sunday, which leaves it open all day.
    QCOMPARE(Dialog->cbHoursKind->currentIndex(), int(TfHours::KindAllDay));

    // The only step fills all four entries: fri.0615=777 becomes the day "пятница", the time 06
    // and 15, and the volume 777.
    Dialog->lbSteps->setCurrentRow(0);
    QCOMPARE(Dialog->cbStepDay->currentText(), QString("пятница"));
    QCOMPARE(Dialog->edStepHour->text(), QString("06"));
    QCOMPARE(Dialog->edStepMinute->text(), QString("15"));
    QCOMPARE(Dialog->edStepVolume->text(), QString("777"));
    // A new volume for the chosen step goes out under its key.
    Type(*Dialog->edStepVolume, "800");
    QTest::mouseClick(Dialog->btStepAdd, Qt::LeftButton);
    QCOMPARE(SentDaypartLines(), QList<QByteArray>{"vsa fri.0615=800"});
    QVERIFY(Client->Watcher.Boxes.empty());
}

void HoursDialogTest::DeleteAsksOnceAndTheRowWaitsForTheEcho() {
    QTest::mouseClick(Dialog->btStepDelete, Qt::LeftButton); // nothing chosen: nothing sent
    Show({"vsa 0900=18000", "vsa sat.0900=12000"});
    // The step for every day sorts first, so row 1 is Saturday's.
    Dialog->lbSteps->setCurrentRow(1);
    QTest::mouseClick(Dialog->btStepDelete, Qt::LeftButton);
    QTest::mouseClick(Dialog->btStepDelete, Qt::LeftButton);
    // Covers all three clicks: the first had nothing chosen, and the last met a row that was
    // already waiting for its echo.
    QCOMPARE(SentDaypartLines(), QList<QByteArray>{"vsd sat.0900"});
    // The step stays in the list, marked, until the service confirms. If the service never
    // answered, the list would still show what it holds.
    QCOMPARE(Dialog->lbSteps->count(), 2);
    QVERIFY(IsDeleting(*Dialog->lbSteps->item(1)));
    QVERIFY(!IsDeleting(*Dialog->lbSteps->item(0)));
    // Another line of the steps leaves the mark where it is.
    Show({"vsa 1000=1"});
    QCOMPARE(Dialog->lbSteps->count(), 3);
    QVERIFY(IsDeleting(*Dialog->lbSteps->item(2)));

    Show({"vsd sat.0900"});
    QCOMPARE(Items(*Dialog->lbSteps),
             (QStringList{"каждый день   09:00   18000", "каждый день   10:00   1"}));
    // The mark goes with the deleted row and must not pass to one of those that remain.
    QVERIFY(!IsDeleting(*Dialog->lbSteps->item(0)));
    QVERIFY(Client->Watcher.Boxes.empty());
}

void HoursDialogTest::WholeListOfStepsInOneTick() {
    auto& form = Client->Form1;
    // Without the timer the lines pile up, so the single tick below meets them all at once.
    form.timerTCP.stop();
    QByteArray bytes;
    for (int day = 0; day < 8; ++day)
        for (int minute = 0; minute < 32; ++minute) {
            // Day 0 has no prefix, and the others read the array at day - 1. The array is a
            // temporary, but it holds pointers to string literals, which outlive it.
            const char* prefix = day == 0 ? "" : std::array{"mon.", "tue.", "wed.", "thu.",
                                                            "fri.", "sat.", "sun."}[day - 1];
            // 1000 + minute always has four digits and gives the times 10:00 to 10:31. The volume
            // day * 100 + minute differs for each step, so a misplaced row shows.
            bytes += "vsa " + QByteArray(prefix) + QByteArray::number(1000 + minute) + "=" +
                     QByteArray::number(day * 100 + minute) + "\r\n";
        }
    bytes += "hrs mon=0800-2200\r\ntrs ply\r\ntra after\r\n";
    Client->Server.SendRaw(bytes);
    // 8 days times 32 minutes make 256 steps, and the hours, state and title lines bring it to
    // 259.
    QVERIFY(Client->WaitUnread(259));
    form.timerTCPTimer();
    QCOMPARE(Dialog->lbSteps->count(), 256);
    QCOMPARE(Dialog->lbSteps->item(0)->text(), QString("каждый день   10:00   0"));
    // The last step belongs to day 7 and minute 31: 7 * 100 + 31 = 731.
    QCOMPARE(Dialog->lbSteps->item(255)->text(), QString("вс   10:31   731"));
    QCOMPARE(Dialog->lbHours->item(0)->text(), QString("пн   08:00 - 22:00"));
    // The first line of another kind ends the chain, as after the schedule.
    QCOMPARE(form.lbTrackStatus->text(), QString("играет"));
    // The title line behind the state line stays for the next tick.
    QCOMPARE(form.cl.UnreadLines(), std::size_t(1));
    form.timerTCP.start();
}

void HoursDialogTest::GreyedWhileNotConnectedAndCleanedOnToggle() {
    // Gives both lists something that the disconnect has to clear.
    Show({"hrs mon=0900-2000", "vsa 0900=18000"});
    QVERIFY(Dialog->GroupBox1->isEnabled());
    QVERIFY(Dialog->GroupBox2->isEnabled());
    QVERIFY(Dialog->btClose->isEnabled());

    QVERIFY(!Client->Connect()); // the toggle disconnects
    // Lets the server see the old connection end before a new one is made below.
    QVERIFY(Client->Server.WaitForClientGone());
    QVERIFY(!Dialog->GroupBox1->isEnabled());
    QVERIFY(!Dialog->GroupBox2->isEnabled());
    QVERIFY(!Dialog->btHoursSet->isEnabled());
    QVERIFY(!Dialog->btStepAdd->isEnabled());
    // The operator must be able to leave the dialog without a connection.
    QVERIFY(Dialog->btClose->isEnabled());
    QCOMPARE(Items(*Dialog->lbHours), AllDay());
    QCOMPARE(Dialog->lbSteps->count(), 0);

    // Connected again, the dialog takes what this service reports.
    QVERIFY(Client->Connect());
    QTRY_VERIFY_WITH_TIMEOUT(Dialog->GroupBox1->isEnabled(), 10000);
    Show({"hrs sun=closed"});
    QCOMPARE(Dialog->lbHours->item(6)->text(), QString("вс   закрыто"));
    // Monday had hours before the disconnect. This service has not reported any, so the old ones
    // must not return.
    QCOMPARE(Dialog->lbHours->item(0)->text(), QString("пн   весь день"));
    QVERIFY(Client->Watcher.Boxes.empty());
}

void HoursDialogTest::CleanedWhenTheConnectionComesBack() {
    auto& form = Client->Form1;
    Show({"hrs mon=0900-2000", "vsa 0900=18000"});
    // Taken before the close, so that the wait further down is for a new connection and not the
    // one being dropped.
    const int before = Client->Server.Connections();
    // The server ends the connection here. The client is still switched on and connects again by
    // itself, unlike in the test above.
    Client->Server.CloseClient();
    QTRY_COMPARE_WITH_TIMEOUT(form.nState->text(), QString("состояние: нет связи"), 10000);
    QVERIFY(!Dialog->GroupBox1->isEnabled());
    QVERIFY(!form.N5->isEnabled());
    // Until the service answers again the last state stays, greyed, like the window's lists.
    QCOMPARE(Dialog->lbHours->item(0)->text(), QString("пн   09:00 - 20:00"));

    QVERIFY(Client->Server.WaitForClient(before));
    QTRY_COMPARE_WITH_TIMEOUT(form.nState->text(), QString("состояние: подключено"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Dialog->GroupBox1->isEnabled(), 10000);
    // The server reports nothing after the reconnect, so what the dialog showed from the old
    // connection must be gone.
    QCOMPARE(Items(*Dialog->lbHours), AllDay());
    QCOMPARE(Dialog->lbSteps->count(), 0);
    QVERIFY(Client->Watcher.Boxes.empty());
}

void HoursDialogTest::DatesShown_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QStringList>("dates");
    QTest::newRow("nothing reported") << QList<QByteArray>{} << QStringList{};
    // A date takes hours, a folder, or both joined by ";". The range sorts by its first day, so
    // 2026-12-01 stands before the 24th.
    QTest::newRow("each kind, yearly dates first, then by date")
        << QList<QByteArray>{"dta 2026-12-24=0900-1400;folder=Xmas", "dta --12-25=closed",
                             "dta 2026-12-01..2026-12-31=folder=December",
                             "dta 2026-12-31=2000-0200"}
        << QStringList{"--12-25   закрыто", "2026-12-01..2026-12-31   папка December",
                       "2026-12-24   09:00 - 14:00, папка Xmas", "2026-12-31   20:00 - 02:00"};
    // The date is the key: the second line for --12-25 replaces "closed", and "dtd" takes away
    // only the date it names.
    QTest::newRow("changed and removed")
        << QList<QByteArray>{"dta --12-25=closed", "dta --12-26=closed", "dta --12-25=1000-1200",
                             "dtd --12-26"}
        << QStringList{"--12-25   10:00 - 12:00"};
    // February 30 does not exist, "open" is no value, and a closed day takes no folder. "12-25"
    // lacks the leading dashes of a yearly date, and --12-26 was never added.
    QTest::newRow("forms that do not read are left alone")
        << QList<QByteArray>{"dta 2026-02-30=closed",       "dta --12-25=open", "dta --12-25",
                             "dta --12-25=closed;folder=X", "dtd 12-25",        "dtd --12-26"}
        << QStringList{};
}

void HoursDialogTest::DatesShown() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QStringList, dates);
    Show(lines);
    QCOMPARE(Items(*Dialog->lbDates), dates);
    QVERIFY(Client->Watcher.Boxes.empty());
}

void HoursDialogTest::DateSent_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("message");
    const int window = TfHours::DateWindow;
    const int closed = TfHours::DateClosed;
    const int weekday = TfHours::DateWeekday;
    // Typed with single digits on purpose: the line has to carry 0900-1400.
    const QStringList hours{"9", "0", "14", "00"};
    // The %1 is filled in by each row with the date as typed; the last line lists the accepted
    // forms.
    const QString badDate =
        "дата указана неверно:\n\r%1\n\rГГГГ-ММ-ДД, ГГГГ-ММ-ДД..ГГГГ-ММ-ДД или --ММ-ДД";
    QTest::newRow("shortened hours") << "2026-12-24" << window << hours << QString()
                                     << QByteArray("dta 2026-12-24=0900-1400") << QString();
    // The folder follows the hours after ";" and goes out as UTF-8.
    QTest::newRow("hours and folder")
        << "2026-12-24" << window << hours << "Рождество"
        << QByteArray("dta 2026-12-24=0900-1400;folder=Рождество") << QString();
    // For a closed day neither the times nor the folder are checked or sent, so even "a/b" raises
    // no message.
    QTest::newRow("closed every year, the fields not looked at")
        << "--12-25" << closed << QStringList{"x", "", "99", "0"} << "a/b"
        << QByteArray("dta --12-25=closed") << QString();
    // This kind leaves the hours to the weekday and sends only the folder. A range may run over
    // the end of a year as long as its first day comes first.
    QTest::newRow("a folder for a range")
        << "2026-12-31..2027-01-01" << weekday << hours << "NewYear"
        << QByteArray("dta 2026-12-31..2027-01-01=folder=NewYear") << QString();
    QTest::newRow("no such day") << "2026-02-30" << closed << hours << QString() << QByteArray()
                                 << badDate.arg("2026-02-30");
    QTest::newRow("range backwards") << "2027-01-01..2026-12-31" << closed << hours << QString()
                                     << QByteArray() << badDate.arg("2027-01-01..2026-12-31");
    // A folder is a single name, so one that contains a path is refused before anything is sent.
    QTest::newRow("a folder that is no plain name")
        << "2026-12-24" << weekday << hours << "../Demo" << QByteArray()
        << QString("имя папки неверно:\n\r../Demo");
    // With the weekday's hours and no folder the entry would change nothing about that day, so the
    // operator is asked for one of them.
    QTest::newRow("neither hours nor folder")
        << "2026-12-24" << weekday << hours << QString() << QByteArray()
        << QString("укажите папку или часы этого дня");
    QTest::newRow("open equals close")
        << "2026-12-24" << window << QStringList{"9", "30", "09", "30"} << QString() << QByteArray()
        << QString("время открытия совпадает со временем закрытия:\n\r09:30 - 09:30");
    QTest::newRow("hour 24") << "2026-12-24" << window << QStringList{"24", "00", "14", "00"}
                             << QString() << QByteArray()
                             << QString("указанное время неверно:\n\r24:00");
}

void HoursDialogTest::DateSent() {
    QFETCH(QString, date);
    QFETCH(int, kind);
    QFETCH(QStringList, times);
    QFETCH(QString, folder);
    QFETCH(QByteArray, sent);
    QFETCH(QString, message);
    const QList<QLineEdit*> fields{Dialog->edDateOpenHour, Dialog->edDateOpenMinute,
                                   Dialog->edDateCloseHour, Dialog->edDateCloseMinute};
    Type(*Dialog->edDate, date);
    // This kind enables the times and the folder, so they can be filled in before the kind under
    // test greys some of them.
    Dialog->cbDateKind->setCurrentIndex(TfHours::DateWindow);
    for (int i = 0; i < 4; ++i)
        Type(*fields[i], times[i]);
    // Set, not typed: the test's key clicks know no Cyrillic.
    Dialog->edDateFolder->setText(folder);
    Dialog->cbDateKind->setCurrentIndex(kind);
    QCOMPARE(Dialog->edDateOpenHour->isEnabled(), kind == TfHours::DateWindow);
    // The folder goes with special hours and with the weekday's hours, but not with a closed day.
    QCOMPARE(Dialog->edDateFolder->isEnabled(), kind != TfHours::DateClosed);
    QTest::mouseClick(Dialog->btDateSet, Qt::LeftButton);
    QCOMPARE(SentDaypartLines(), sent.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{sent});
    if (message.isEmpty()) {
        QVERIFY(Client->Watcher.Boxes.empty());
    } else {
        QCOMPARE(Client->Watcher.Boxes.size(), std::size_t(1));
        QCOMPARE(Client->Watcher.Boxes[0].Text, message);
    }
    // Nothing shows before the service's echo.
    QCOMPARE(Dialog->lbDates->count(), 0);
}

void HoursDialogTest::DateChosenFillsTheFieldsAndDeleteWaitsForTheEcho() {
    Show({"dta --12-25=closed", "dta 2026-12-24=0900-1400;folder=Xmas"});
    // Yearly dates come first, so row 1 is December 24.
    Dialog->lbDates->setCurrentRow(1);
    QCOMPARE(Dialog->edDate->text(), QString("2026-12-24"));
    QCOMPARE(Dialog->cbDateKind->currentIndex(), int(TfHours::DateWindow));
    QCOMPARE(Dialog->edDateOpenHour->text(), QString("09"));
    QCOMPARE(Dialog->edDateCloseHour->text(), QString("14"));
    QCOMPARE(Dialog->edDateFolder->text(), QString("Xmas"));
    QTest::mouseClick(Dialog->btDateDelete, Qt::LeftButton);
    // A second click has nothing chosen to act on.
    QTest::mouseClick(Dialog->btDateDelete, Qt::LeftButton);
    QCOMPARE(SentDaypartLines(), QList<QByteArray>{"dtd 2026-12-24"});
    // The entry stays listed until the service's "dtd" arrives, as a step does.
    QCOMPARE(Dialog->lbDates->count(), 2);
    Show({"dtd 2026-12-24"});
    QCOMPARE(Items(*Dialog->lbDates), QStringList{"--12-25   закрыто"});
    Dialog->lbDates->setCurrentRow(0);
    // The remaining entry is a closed day: choosing it sets the kind, and the kind greys the
    // folder.
    QCOMPARE(Dialog->cbDateKind->currentIndex(), int(TfHours::DateClosed));
    QVERIFY(!Dialog->edDateFolder->isEnabled());
}

QTEST_MAIN(HoursDialogTest)
#include "HoursDialogTest.moc"
