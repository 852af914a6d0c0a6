/*
 * Holds the client's main window and its three dialogs to their exact geometry, texts and starting
 * states. One set of windows is made before the first test, with no service to connect to, and
 * shared by the tests, so a test that shows or resizes a dialog hides it and puts its size back.
 * Control runs once for each row of the table in Control_data; the other checks measure fonts,
 * compare sizes or walk through menus. Screenshots makes a second set of windows, connected to a
 * test server, feeds it protocol lines and saves pictures of the result.
 */
#include "ClientHarness.h"
#include "ConnectIcon.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

// Places, sizes, captions and hints of the windows' controls, and pictures of the windows
// under the build directory for a look by eye.
class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void Control_data();
    void Control();
    void CaptionsFitTheirControls();
    void ControlsInsideTheirBoxesDoNotOverlap();
    void MainWindowIsFixedWithItsClientArea();
    void MenuItems();
    void ConnectPictureShowsTheState();
    void OptionsDialogIsFixed();
    void SheduleDialogGivesResizeToTheFolderList();
    void HoursDialogIsFixed();
    void Screenshots();

private:
    // Gives a pointer into Windows, which keeps ownership; it must not be used after
    // cleanupTestCase.
    QWidget* Window(const QString& name) const;

    // Declared before Windows, so that the windows are destroyed first and the directory they work
    // in after them. It is a pointer so that the directory is made in initTestCase, not with the
    // test object.
    std::unique_ptr<TTempWorkDir> WorkDir;
    TClientWindows Windows;
};

void LayoutTest::initTestCase() {
    // The order counts: WriteOptions writes into the current directory, so the temporary one comes
    // first, and the windows are made once the file is there. The rows for edHost and edPort
    // expect the values written here.
    WorkDir = std::make_unique<TTempWorkDir>();
    // Nothing listens on port 1: the window starts not connected, as without a service.
    WriteOptions("127.0.0.1", "1");
    Windows = CreateClientWindows();
    Windows.Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Windows.Form1.get()));
}

void LayoutTest::cleanupTestCase() {
    // Emptying the struct destroys the main window and with it the dialogs, which are its
    // children. The directory goes last, while no window is left to use it.
    Windows = {};
    WorkDir.reset();
}

// Names other than those of the three dialogs, "Form1" among them, give the main window.
QWidget* LayoutTest::Window(const QString& name) const {
    if (name == "fOptions")
        return Windows.fOptions;
    if (name == "fShedule")
        return Windows.fShedule;
    if (name == "fHours")
        return Windows.fHours;
    return Windows.Form1.get();
}

void LayoutTest::Control_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("parent");
    // The position is relative to the parent named in the same row, not to the window.
    QTest::addColumn<QRect>("place"); // width and height -1 for labels that size themselves
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    // Caption and hint are compared even when a row leaves them out: the control must then have
    // none.
    auto row = [](const char* window, const char* name, const char* parent, QRect place,
                  const QString& caption = {}, const QString& hint = {}) {
        // The tag joins window and control, as in "Form1.tbVolume". Control cuts the control's
        // name out of it, so a control's name has no column of its own.
        QTest::newRow(QByteArray(window).append('.').append(name).constData())
            << QString(window) << QString(parent) << place << caption << hint;
    };
    row("Form1", "GroupBox2", "Client", {4, 0, 573, 249}, "проигрыватель");
    // Positions add up through the parents: GroupBox3 at 296,16 lies in GroupBox2 at 4,0, which
    // puts it at 300,16 in Client.
    row("Form1", "GroupBox3", "GroupBox2", {296, 16, 273, 49}, "громкость");
    row("Form1", "tbVolume", "GroupBox3", {2, 15, 269, 26});
    row("Form1", "GroupBox4", "GroupBox2", {8, 16, 281, 81}, "проигрываемый трек:");
    row("Form1", "edTrackName", "GroupBox4", {8, 22, 265, 19});
    row("Form1", "sbPrevTrack", "GroupBox4", {8, 48, 23, 22}, "<<", "предыдущий трек");
    row("Form1", "SpeedButton4", "GroupBox4", {40, 48, 23, 22}, ">", "играть");
    row("Form1", "sbPause", "GroupBox4", {72, 48, 23, 22}, "||", "пауза");
    row("Form1", "sbStop", "GroupBox4", {104, 48, 23, 22}, "#", "стоп");
    row("Form1", "sbNextTrack", "GroupBox4", {136, 48, 23, 22}, ">>", "следующий трек");
    // The label sizes itself to its text, so its width follows the font. The next control begins
    // at 248, which leaves 80 pixels from 168; CaptionsFitTheirControls checks that the text keeps
    // to them.
    row("Form1", "lbTrackStatus", "GroupBox4", {168, 52, -1, -1}, "остановлен");
    row("Form1", "sbShuffle", "GroupBox4", {248, 48, 23, 22}, "s",
        "случайный порядок проигрывания");
    row("Form1", "GroupBox5", "GroupBox2", {8, 96, 281, 145}, "папка (название плейлиста)");
    row("Form1", "lbPlayLists", "GroupBox5", {2, 15, 199, 128});
    row("Form1", "btPlayListsRefresh", "GroupBox5", {206, 14, 67, 25}, "обновить",
        "обновить список папок с музыкой");
    row("Form1", "btPlayListChange", "GroupBox5", {206, 46, 67, 25}, "сменить",
        "сменить проигрываемую папку");
    row("Form1", "GroupBox7", "GroupBox2", {296, 64, 273, 177}, "расписание");
    row("Form1", "lbShedule", "GroupBox7", {4, 16, 263, 128});
    row("Form1", "SpeedButton1", "GroupBox7", {8, 149, 23, 22}, "+");
    row("Form1", "SpeedButton2", "GroupBox7", {34, 149, 23, 22}, "-");
    // Begins at 64, to the right of SpeedButton2, which ends at 57, and reaches 267, the right
    // edge of lbShedule above. It has no text until a stream state calls for one.
    row("Form1", "lbStream", "GroupBox7", {64, 152, 203, 17});
    // GroupBox2 covers the rows 0 to 248, so the two boxes share row 248 as a common border.
    row("Form1", "GroupBox6", "Client", {4, 248, 573, 49}, "-");
    // No caption: the state is shown by a picture, which ConnectPictureShowsTheState checks.
    row("Form1", "sbConnect", "GroupBox6", {8, 15, 25, 25}, "", "подключить/отключить");
    row("Form1", "lbAnnouncement", "GroupBox6", {40, 20, 205, 17});
    row("Form1", "cbAnnouncements", "GroupBox6", {250, 18, 150, 21}, "", "объявления службы");
    row("Form1", "btAnnouncePlay", "GroupBox6", {404, 16, 75, 25}, "объявить",
        "проиграть выбранное объявление сейчас");
    row("Form1", "btExit", "GroupBox6", {486, 16, 75, 25}, "выход");

    row("fOptions", "GroupBox1", "fOptions", {4, 0, 189, 57}, "настройки подключения");
    row("fOptions", "Label1", "GroupBox1", {8, 16, -1, -1}, "host:");
    row("fOptions", "edHost", "GroupBox1", {8, 32, 121, 19}, "127.0.0.1");
    row("fOptions", "Label2", "GroupBox1", {136, 16, -1, -1}, "port:");
    // The port from the options file of initTestCase, as is the host above.
    row("fOptions", "edPort", "GroupBox1", {136, 32, 49, 19}, "1");
    row("fOptions", "GroupBox2", "fOptions", {4, 60, 189, 41}, "служба");
    row("fOptions", "Label3", "GroupBox2", {8, 18, -1, -1}, "переход треков, с:");
    row("fOptions", "edCrossfade", "GroupBox2", {144, 16, 41, 19}, "0",
        "0..10 с; 0 — без перехода");
    row("fOptions", "Button1", "fOptions", {8, 108, 75, 25}, "ok");
    row("fOptions", "Button2", "fOptions", {120, 108, 75, 25}, "отмена");

    // The parent is Panel1, not the dialog, so these places hold when the panel moves with a
    // resize. A combo box has an empty caption here because Caption does not read its current
    // item.
    row("fShedule", "ComboBox1", "Panel1", {14, 6, 97, 21});
    row("fShedule", "Label3", "Panel1", {17, 33, -1, -1}, "от");
    row("fShedule", "Edit1", "Panel1", {48, 32, 23, 19}, "00");
    row("fShedule", "Label1", "Panel1", {74, 35, -1, -1}, ":");
    row("fShedule", "Edit2", "Panel1", {80, 32, 23, 19}, "00");
    row("fShedule", "Label4", "Panel1", {17, 57, -1, -1}, "до");
    row("fShedule", "Edit3", "Panel1", {48, 56, 23, 19}, "00");
    row("fShedule", "Label2", "Panel1", {74, 59, -1, -1}, ":");
    row("fShedule", "Edit4", "Panel1", {80, 56, 23, 19}, "00");
    row("fShedule", "Button1", "Panel1", {14, 81, 97, 25}, "ok");
    row("fShedule", "Button2", "Panel1", {14, 110, 97, 25}, "отмена");

    // The three boxes of this dialog are 205 wide with 4 pixels between them: 4 to 209, 213 to 418
    // and 422 to 627. With the same margin on the right that makes the width of 631 that
    // HoursDialogIsFixed expects.
    row("fHours", "GroupBox1", "fHours", {4, 0, 205, 219}, "часы работы");
    row("fHours", "lbHours", "GroupBox1", {8, 16, 189, 112});
    row("fHours", "cbHoursKind", "GroupBox1", {8, 134, 97, 21});
    row("fHours", "Label1", "GroupBox1", {8, 163, -1, -1}, "от");
    row("fHours", "edOpenHour", "GroupBox1", {26, 160, 23, 19}, "00");
    row("fHours", "Label2", "GroupBox1", {52, 163, -1, -1}, ":");
    row("fHours", "edOpenMinute", "GroupBox1", {58, 160, 23, 19}, "00");
    row("fHours", "Label3", "GroupBox1", {96, 163, -1, -1}, "до");
    row("fHours", "edCloseHour", "GroupBox1", {116, 160, 23, 19}, "00");
    row("fHours", "Label4", "GroupBox1", {142, 163, -1, -1}, ":");
    row("fHours", "edCloseMinute", "GroupBox1", {148, 160, 23, 19}, "00");
    row("fHours", "btHoursSet", "GroupBox1", {8, 186, 75, 25}, "задать");
    row("fHours", "GroupBox2", "fHours", {213, 0, 205, 219}, "громкость по времени");
    row("fHours", "lbSteps", "GroupBox2", {8, 16, 189, 112});
    row("fHours", "cbStepDay", "GroupBox2", {8, 134, 97, 21});
    row("fHours", "Label5", "GroupBox2", {8, 163, -1, -1}, "в");
    row("fHours", "edStepHour", "GroupBox2", {26, 160, 23, 19}, "00");
    row("fHours", "Label6", "GroupBox2", {52, 163, -1, -1}, ":");
    row("fHours", "edStepMinute", "GroupBox2", {58, 160, 23, 19}, "00");
    row("fHours", "Label7", "GroupBox2", {90, 163, -1, -1}, "громкость");
    // Unlike the hour and minute fields, which start at "00", this one starts empty.
    row("fHours", "edStepVolume", "GroupBox2", {148, 160, 49, 19});
    row("fHours", "btStepAdd", "GroupBox2", {8, 186, 75, 25}, "добавить");
    row("fHours", "btStepDelete", "GroupBox2", {88, 186, 75, 25}, "удалить");
    row("fHours", "GroupBox3", "fHours", {422, 0, 205, 219}, "особые дни");
    row("fHours", "lbDates", "GroupBox3", {8, 16, 189, 88});
    row("fHours", "edDate", "GroupBox3", {8, 108, 97, 21}, "",
        "дата ГГГГ-ММ-ДД, диапазон ГГГГ-ММ-ДД..ГГГГ-ММ-ДД или --ММ-ДД каждый год");
    row("fHours", "cbDateKind", "GroupBox3", {108, 108, 89, 21});
    row("fHours", "Label8", "GroupBox3", {8, 137, -1, -1}, "от");
    row("fHours", "edDateOpenHour", "GroupBox3", {26, 134, 23, 19}, "00");
    row("fHours", "Label9", "GroupBox3", {52, 137, -1, -1}, ":");
    row("fHours", "edDateOpenMinute", "GroupBox3", {58, 134, 23, 19}, "00");
    row("fHours", "Label10", "GroupBox3", {96, 137, -1, -1}, "до");
    row("fHours", "edDateCloseHour", "GroupBox3", {116, 134, 23, 19}, "00");
    row("fHours", "Label11", "GroupBox3", {142, 137, -1, -1}, ":");
    row("fHours", "edDateCloseMinute", "GroupBox3", {148, 134, 23, 19}, "00");
    row("fHours", "Label12", "GroupBox3", {8, 163, -1, -1}, "папка");
    row("fHours", "edDateFolder", "GroupBox3", {58, 160, 139, 19});
    row("fHours", "btDateSet", "GroupBox3", {8, 186, 75, 25}, "задать");
    row("fHours", "btDateDelete", "GroupBox3", {88, 186, 75, 25}, "удалить");
    // Sits on the dialog itself, below the boxes. Its right edge, 552 + 75 = 627, lines up with
    // that of GroupBox3.
    row("fHours", "btClose", "fHours", {552, 226, 75, 25}, "закрыть");
}

namespace {

// The text that counts as a control's caption depends on its type: the title of a box, the text of
// a button or label, the content of an edit field. Lists, combo boxes and sliders give an empty
// string, which is what their rows expect.
QString Caption(const QWidget& widget) {
    if (auto* box = qobject_cast<const QGroupBox*>(&widget))
        return box->title();
    if (auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(&widget))
        return edit->text();
    return {};
}

} // namespace

void LayoutTest::Control() {
    QFETCH(QString, window);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    // Everything behind the first dot of the tag: "Form1.tbVolume" gives "tbVolume".
    const QString name = QString(QTest::currentDataTag()).section('.', 1);
    // The search goes through the whole tree below the window, and several windows use the same
    // names, GroupBox2 for one. The parent's name, compared next, helps to show that the right
    // control was found.
    auto* widget = Window(window)->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->pos(), place.topLeft());
    // A width of -1 skips the size; the position is checked all the same.
    if (place.width() >= 0)
        QCOMPARE(widget->size(), place.size());
    QCOMPARE(Caption(*widget), caption);
    QCOMPARE(widget->toolTip(), hint);
}

// Measures texts with the font each control really has, so a font that is wider or taller on some
// machine fails here rather than cutting off captions unseen. The search from the main window also
// reaches the dialogs' controls, which are therefore measured twice.
void LayoutTest::CaptionsFitTheirControls() {
    for (auto* window :
         {Window("Form1"), Window("fOptions"), Window("fShedule"), Window("fHours")}) {
        for (auto* box : window->findChildren<QGroupBox*>()) {
            const QFontMetrics metrics(box->font());
            // The 16 pixels leave room for the frame beside the title: a box 189 wide can hold a
            // title of up to 173.
            QVERIFY2(metrics.horizontalAdvance(box->title()) + 16 <= box->width(),
                     qPrintable(box->objectName()));
        }
        for (auto* button : window->findChildren<QAbstractButton*>()) {
            const QFontMetrics metrics(button->font());
            // With 4 pixels kept for the edges, a button 75 wide has 71 for its text and one 23
            // wide has 19.
            QVERIFY2(metrics.horizontalAdvance(button->text()) + 4 <= button->width(),
                     qPrintable(button->objectName()));
            QVERIFY2(metrics.height() <= button->height(), qPrintable(button->objectName()));
        }
        for (auto* combo : window->findChildren<QComboBox*>()) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            // The style says how much of the box is left for text once the arrow and frame are
            // taken off; the full width would let long items run under the arrow.
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, combo);
            const QFontMetrics metrics(combo->font());
            // Goes through the whole list, as an item that is not selected now can be chosen
            // later.
            for (int i = 0; i < combo->count(); ++i)
                QVERIFY2(metrics.horizontalAdvance(combo->itemText(i)) <= field.width(),
                         qPrintable(combo->itemText(i)));
        }
        for (auto* edit : window->findChildren<QLineEdit*>()) {
            const QFontMetrics metrics(edit->font());
            // Height alone is checked, since an edit field scrolls a text that is too wide.
            QVERIFY2(metrics.height() <= edit->height(), qPrintable(edit->objectName()));
        }
    }
    // The longest status caption stays left of the shuffle button.
    auto& form = *Windows.Form1;
    // The text is measured rather than the label's width, so the check does not depend on the
    // status shown at the moment.
    const QFontMetrics metrics(form.lbTrackStatus->font());
    QVERIFY(form.lbTrackStatus->x() + metrics.horizontalAdvance("остановлен") <=
            form.sbShuffle->x());
}

void LayoutTest::ControlsInsideTheirBoxesDoNotOverlap() {
    // The boxes themselves share their borders, as they always did.
    auto* form = Window("Form1");
    for (auto* box : form->findChildren<QGroupBox*>()) {
        // The dialogs are children of the main window too.
        if (box->window() != form)
            continue;
        // Direct children only, without nested boxes: those are visited by the outer loop on their
        // own. GroupBox2 of the main window holds nothing but boxes, so its list is empty.
        QList<QWidget*> controls;
        for (auto* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!qobject_cast<QGroupBox*>(child))
                controls << child;
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const QRect place = controls[i]->geometry();
            // Both rectangles are in the box's own coordinates, so they can be compared as they
            // are. Hidden controls count too: lbStream has to keep clear of the buttons even while
            // it is not shown.
            QVERIFY2(box->rect().contains(place), qPrintable(controls[i]->objectName()));
            // Starting behind i compares each pair once and no control with itself.
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                QVERIFY2(!place.intersects(controls[j]->geometry()),
                         qPrintable(controls[i]->objectName() + " " + controls[j]->objectName()));
        }
    }
}

void LayoutTest::MainWindowIsFixedWithItsClientArea() {
    auto& form = *Windows.Form1;
    QCOMPARE(form.windowTitle(), QString("KORVAN Player Client"));
    QCOMPARE(form.Client->size(), QSize(580, 301));
    // The menu bar's height depends on style and font, so the window's height is worked out from
    // it, while the 301 rows of Client below it stay fixed.
    QCOMPARE(form.Client->y(), form.menuBar()->height());
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.size(), QSize(580, 301 + form.menuBar()->height()));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(form.tbVolume->minimum(), 0);
    QCOMPARE(form.tbVolume->maximum(), 65535);
    // No service has answered this window, so this is the slider's own starting value.
    QCOMPARE(form.tbVolume->value(), 35000);
    QCOMPARE(form.tbVolume->tickPosition(), QSlider::NoTicks);
    QVERIFY(form.edTrackName->isReadOnly());
    QVERIFY(form.sbShuffle->isCheckable());
    QVERIFY(form.sbConnect->isCheckable());
    // This timer runs without a connection too, while Timer2 stands still in a window that is not
    // connected.
    QVERIFY(form.timerTCP.isActive());
    QCOMPARE(form.timerTCP.interval(), 100);
    QVERIFY(!form.Timer2.isActive());
    QCOMPARE(form.Timer2.interval(), 500);
}

void LayoutTest::MenuItems() {
    auto& form = *Windows.Form1;
    const auto bar = form.menuBar()->actions();
    QCOMPARE(bar.size(), 2);
    QCOMPARE(bar[0]->text(), QString("программа"));
    QCOMPARE(bar[0]->menu(), form.N1);
    QCOMPARE(bar[1], form.nState);
    QCOMPARE(form.nState->text(), QString("состояние: нет подключения"));
    const auto items = form.N1->actions();
    // The separator is an action as well, so four entries and one line make five.
    QCOMPARE(items.size(), 5);
    QCOMPARE(items[0], form.nState2);
    QCOMPARE(items[0]->text(), QString("подключить"));
    QVERIFY(items[0]->isCheckable());
    QCOMPARE(items[1]->text(), QString("опции..."));
    QCOMPARE(items[2], form.N5);
    QCOMPARE(items[2]->text(), QString("часы работы и громкость..."));
    // Greyed while not connected: only the service knows the hours.
    QVERIFY(!items[2]->isEnabled());
    QVERIFY(items[3]->isSeparator());
    QCOMPARE(items[4]->text(), QString("выход"));
}

void LayoutTest::ConnectPictureShowsTheState() {
    const QIcon icon = ConnectIcon();
    const QImage on = icon.pixmap(16, 16, QIcon::Normal, QIcon::On).toImage();
    const QImage off = icon.pixmap(16, 16, QIcon::Normal, QIcon::Off).toImage();
    // Checked before the comparison, as a missing picture would also differ from a good one.
    QVERIFY(!on.isNull());
    QVERIFY(!off.isNull());
    QVERIFY(on != off);
}

void LayoutTest::OptionsDialogIsFixed() {
    auto& dialog = *Windows.fOptions;
    QCOMPARE(dialog.windowTitle(), QString("опции"));
    QCOMPARE(dialog.size(), QSize(197, 137));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    // The default button is the one that Enter presses.
    QVERIFY(dialog.Button1->isDefault());
}

// The panel keeps its width of 121 and the list takes the rest: 302 - 121 = 181 at first, 402 -
// 121 = 281 after the resize. Both follow the height.
void LayoutTest::SheduleDialogGivesResizeToTheFolderList() {
    auto& dialog = *Windows.fShedule;
    QCOMPARE(dialog.windowTitle(), QString("добавить в расписание"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.ListBox1->geometry(), QRect(0, 0, 181, 143));
    QCOMPARE(dialog.Panel1->geometry(), QRect(181, 0, 121, 143));
    dialog.resize(402, 200);
    // The layout may follow the resize with a later event, so the panel is waited for; once it has
    // moved, the list can be compared directly.
    QTRY_COMPARE(dialog.Panel1->geometry(), QRect(281, 0, 121, 200));
    QCOMPARE(dialog.ListBox1->geometry(), QRect(0, 0, 281, 200));
    // Back to the first size, as later tests use the same dialog.
    dialog.resize(302, 143);
    dialog.hide();
}

void LayoutTest::HoursDialogIsFixed() {
    auto& dialog = *Windows.fHours;
    QCOMPARE(dialog.windowTitle(), QString("часы работы и громкость"));
    QCOMPARE(dialog.size(), QSize(631, 256));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.font(), Windows.Form1->font());
    QCOMPARE(dialog.lbHours->count(), 7);
    QCOMPARE(dialog.cbHoursKind->count(), 3);
    // Seven days with an entry for every day in front, so Monday has index 1 and Sunday index 7.
    QCOMPARE(dialog.cbStepDay->count(), 8);
    QCOMPARE(dialog.cbStepDay->itemText(0), QString("каждый день"));
    QCOMPARE(dialog.cbStepDay->itemText(1), QString("понедельник"));
    QCOMPARE(dialog.cbStepDay->itemText(7), QString("воскресенье"));
    // Seven rows show without scrolling.
    QVERIFY(dialog.lbHours->sizeHintForRow(0) * 7 + 2 * dialog.lbHours->frameWidth() <=
            dialog.lbHours->height());
    // Without a connection there are no hours or steps from a service to edit, so these boxes stay
    // disabled.
    QVERIFY(!dialog.GroupBox1->isEnabled());
    QVERIFY(!dialog.GroupBox2->isEnabled());
}

void LayoutTest::Screenshots() {
    // A filled window, as an operator sees it.
    TConnectedClient client;
    auto& form = client.Form1;
    // Showing the window makes its first connection.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Lines are sent once the server has its client, so that there is someone to receive them.
    QVERIFY(client.Server.WaitForClient());
    for (const char* line : {"vol 42000", "fcl ", "fad Jazz", "fad Morning", "fad Кафе",
                             "fad Night Mix", "fcu Morning", "tra 01 Intro.mp3", "shu 1", "trs ply",
                             "sha 108301200Morning", "sha 622002359Night Mix", "sha 007000900Jazz"})
        client.Server.Send(line);
    // The lines arrive while the event loop runs, so the window is waited for, up to 10 seconds.
    // The three sha lines end the batch, so three rows in the schedule show that the rest has come
    // in as well.
    QTRY_COMPARE_WITH_TIMEOUT(form.lbTrackStatus->text(), QString("играет"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(form.lbShedule->count(), 3, 10000);
    QVERIFY(form.sbConnect->isChecked());

    // An absolute path beside the test program: the working directory is a temporary one, and
    // pictures saved there would be lost.
    const QDir dir(QCoreApplication::applicationDirPath() + "/screenshots");
    QVERIFY(dir.mkpath("."));
    QVERIFY(form.grab().save(dir.filePath("Form1.png")));
    // Windows is the shared set from initTestCase, not the client's own, and has no service behind
    // it.
    QVERIFY(Windows.Form1->grab().save(dir.filePath("Form1-not-connected.png")));
    auto& options = *client.Windows.fOptions;
    options.show();
    QVERIFY(options.grab().save(dir.filePath("fOptions.png")));
    options.hide();
    auto& shedule = *client.Windows.fShedule;
    // The dialog is opened with show() here, so the test copies the folder names into its list
    // itself.
    for (int row = 0; row < form.lbPlayLists->count(); ++row)
        shedule.ListBox1->addItem(form.lbPlayLists->item(row)->text());
    shedule.ListBox1->setCurrentRow(1);
    shedule.show();
    QVERIFY(shedule.grab().save(dir.filePath("fShedule.png")));
    shedule.hide();

    // The hours and steps leave the main window as it was.
    const QImage before = form.grab().toImage();
    for (const char* line : {"hrs mon=0900-2000", "hrs fri=1800-0200", "hrs sun=closed",
                             "vsa 0900=18000", "vsa 1700=30000", "vsa sat.0900=12000"})
        client.Server.Send(line);
    auto& hours = *client.Windows.fHours;
    // The three vsa lines come last in the batch, so three steps in the list mean that the hrs
    // lines before them have arrived too. The picture is then compared pixel by pixel.
    QTRY_COMPARE_WITH_TIMEOUT(hours.lbSteps->count(), 3, 10000);
    QCOMPARE(form.grab().toImage(), before);

    // A stream that fell back shows beside the schedule's buttons, in full, and "off" leaves
    // the window as it was.
    client.Server.Send("stm fallback");
    // isHidden tells whether the label itself was hidden, whatever the state of the windows around
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(!form.lbStream->isHidden(), 10000);
    QVERIFY(QFontMetrics(form.lbStream->font()).horizontalAdvance(form.lbStream->text()) <=
            form.lbStream->width());
    QVERIFY(form.grab().save(dir.filePath("Form1-stream-fallback.png")));
    client.Server.Send("stm off");
    QTRY_VERIFY_WITH_TIMEOUT(form.lbStream->isHidden(), 10000);
    // Compared with the picture taken before the hours were sent, so anything the fallback left
    // behind in the window would show.
    QCOMPARE(form.grab().toImage(), before);

    // Fills the dialog for its picture: a day is selected and the volume field, empty at the
    // start, gets a value.
    hours.lbHours->setCurrentRow(0);
    hours.edStepVolume->setText("18000");
    hours.show();
    QVERIFY(hours.grab().save(dir.filePath("fHours.png")));
    hours.hide();
    // The watcher closes message boxes by itself, so one that came up would pass unnoticed without
    // this count.
    QCOMPARE(client.Watcher.Boxes.size(), std::size_t(0));
}

// Makes a main function with a QApplication that runs the slots. The class is declared in a source
// file, so moc's output for it is included below.
QTEST_MAIN(LayoutTest)
#include "LayoutTest.moc"
