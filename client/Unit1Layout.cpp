/*
 * Builds the main window's controls and menu, places them at fixed pixel positions without a
 * layout manager, and wires their signals to the handlers. The constructor runs three stages in a
 * set order: controls, menu, connections; the last one needs the pointers that the first two
 * store. Qt's parent ownership frees the widgets, so the member pointers only refer to them. Once
 * the window exists, the repeating 100 ms timer drives the reading of service lines and the search
 * for a lost connection.
 */
#include "Unit1.h"

#include "ApplicationTitle.h"
#include "ConnectIcon.h"
#include "WindowFont.h"

#include <QMenuBar>

namespace {

// Returns the pointer with its own type, so a control can be created, named and placed in one
// expression and still be stored as a QSlider or QLabel. Coordinates count from the parent's top
// left corner; ownership stays with the parent given at creation.
template <class Widget>
Widget* Place(Widget* widget, const char* name, int x, int y, int width, int height) {
    widget->setObjectName(name);
    widget->setGeometry(x, y, width, height);
    return widget;
}

QGroupBox* AddGroupBox(QWidget* parent, const char* name, const QString& caption, int x, int y,
                       int width, int height) {
    return Place(new QGroupBox(caption, parent), name, x, y, width, height);
}

// Speed buttons never take the keyboard focus.
QToolButton* AddSpeedButton(QWidget* parent, const char* name, const QString& caption,
                            const QString& hint, int x, int y, int width = 23, int height = 22) {
    auto* button = Place(new QToolButton(parent), name, x, y, width, height);
    button->setText(caption);
    button->setToolTip(hint);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Unlike the speed buttons, these keep Qt's default focus policy, which lets them take part in the
// tab order set in CreateControls.
QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption,
                       const QString& hint, int x, int y, int width, int height) {
    auto* button = Place(new QPushButton(caption, parent), name, x, y, width, height);
    button->setToolTip(hint);
    return button;
}

QListWidget* AddListBox(QWidget* parent, const char* name, int x, int y, int width, int height) {
    auto* list = Place(new QListWidget(parent), name, x, y, width, height);
    list->setFrameShape(QFrame::Box);
    // At most one row is selected, so the pump's setCurrentRow on the folder list replaces the
    // earlier selection instead of adding to it.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every row holds one line of the same font; without this Qt lays out each row's text to
    // size it, which is most of the cost of a list of thousands of folders.
    list->setUniformItemSizes(true);
    return list;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form1");
    setWindowTitle(ApplicationTitle);
    // With CustomizeWindowHint only the hints named here apply. The maximize button is left out,
    // in keeping with the fixed size below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // Set before the window is measured: children inherit this font, and the menu bar's height
    // hint depends on it.
    setFont(WindowFont());

    CreateControls();
    CreateMenu();
    ConnectHandlers();
    // Has to follow CreateMenu, because the hint depends on the menu bar's entries. A hint of 22,
    // for example, gives a window of 580 by 301 + 22 = 323 pixels.
    setFixedSize(Client->width(), Client->height() + menuBar()->sizeHint().height());

    // Retry deadlines are looked at only on these ticks, so a reconnect can start up to one
    // interval after its pause has run out.
    timerTCP.setInterval(100);
    // Only the interval is set. A running Timer2 tells the pump that the operator's volume change
    // is still waiting, and the service's volume would then not reach the slider.
    Timer2.setInterval(500);
    // This only arms the timer; ticks come from the event loop, so no pump pass runs inside the
    // constructor.
    timerTCP.start();
}

// Positions are relative to the direct parent, so moving a group box moves its contents too. The
// slider, for instance, sits at x = 4 + 296 + 2 = 302 and y = 0 + 16 + 15 = 31 within Client.
void TForm1::CreateControls() {
    Client = new QWidget(this);
    Client->setObjectName("Client");
    Client->setFixedSize(580, 301);
    setCentralWidget(Client);

    GroupBox2 = AddGroupBox(Client, "GroupBox2", QStringLiteral("проигрыватель"), 4, 0, 573, 249);

    GroupBox3 = AddGroupBox(GroupBox2, "GroupBox3", QStringLiteral("громкость"), 296, 16, 273, 49);
    // Aligned to the top of the group box's inside, below its caption.
    tbVolume = Place(new QSlider(Qt::Horizontal, GroupBox3), "tbVolume", 2, 15, 269, 26);
    // The range must come before the value: QSlider clamps to its current range, and the default
    // maximum of 99 would cut 35000 down. Values from the service are clamped to this range as
    // well.
    tbVolume->setRange(0, 65535);
    tbVolume->setSingleStep(1);
    tbVolume->setPageStep(2);
    tbVolume->setTickPosition(QSlider::NoTicks);
    // No handler hears this starting value, because ConnectHandlers runs later.
    tbVolume->setValue(35000);

    GroupBox4 =
        AddGroupBox(GroupBox2, "GroupBox4", QStringLiteral("проигрываемый трек:"), 8, 16, 281, 81);
    edTrackName = Place(new QLineEdit(GroupBox4), "edTrackName", 8, 22, 265, 19);
    edTrackName->setReadOnly(true);
    sbPrevTrack = AddSpeedButton(GroupBox4, "sbPrevTrack", QStringLiteral("<<"),
                                 QStringLiteral("предыдущий трек"), 8, 48);
    SpeedButton4 = AddSpeedButton(GroupBox4, "SpeedButton4", QStringLiteral(">"),
                                  QStringLiteral("играть"), 40, 48);
    sbPause =
        AddSpeedButton(GroupBox4, "sbPause", QStringLiteral("||"), QStringLiteral("пауза"), 72, 48);
    sbStop =
        AddSpeedButton(GroupBox4, "sbStop", QStringLiteral("#"), QStringLiteral("стоп"), 104, 48);
    sbNextTrack = AddSpeedButton(GroupBox4, "sbNextTrack", QStringLiteral(">>"),
                                 QStringLiteral("следующий трек"), 136, 48);
    lbTrackStatus = new QLabel(QStringLiteral("остановлен"), GroupBox4);
    lbTrackStatus->setObjectName("lbTrackStatus");
    // Only the position is fixed; ShowTrackStatus fits the size to each new text.
    lbTrackStatus->move(168, 52);
    sbShuffle = AddSpeedButton(GroupBox4, "sbShuffle", QStringLiteral("s"),
                               QStringLiteral("случайный порядок проигрывания"), 248, 48);
    sbShuffle->setCheckable(true);

    GroupBox5 = AddGroupBox(GroupBox2, "GroupBox5", QStringLiteral("папка (название плейлиста)"), 8,
                            96, 281, 145);
    lbPlayLists = AddListBox(GroupBox5, "lbPlayLists", 2, 15, 199, 128);
    btPlayListsRefresh =
        AddButton(GroupBox5, "btPlayListsRefresh", QStringLiteral("обновить"),
                  QStringLiteral("обновить список папок с музыкой"), 206, 14, 67, 25);
    btPlayListChange = AddButton(GroupBox5, "btPlayListChange", QStringLiteral("сменить"),
                                 QStringLiteral("сменить проигрываемую папку"), 206, 46, 67, 25);

    GroupBox7 =
        AddGroupBox(GroupBox2, "GroupBox7", QStringLiteral("расписание"), 296, 64, 273, 177);
    lbShedule = AddListBox(GroupBox7, "lbShedule", 4, 16, 263, 128);
    SpeedButton1 = AddSpeedButton(GroupBox7, "SpeedButton1", QStringLiteral("+"), {}, 8, 149);
    SpeedButton2 = AddSpeedButton(GroupBox7, "SpeedButton2", QStringLiteral("-"), {}, 34, 149);
    // The free space beside the buttons; hidden until a stream folder plays, so the window
    // stays as it was for a service without streams.
    lbStream = Place(new QLabel(GroupBox7), "lbStream", 64, 152, 203, 17);
    lbStream->hide();

    GroupBox6 = AddGroupBox(Client, "GroupBox6", QStringLiteral("-"), 4, 248, 573, 49);
    sbConnect = AddSpeedButton(GroupBox6, "sbConnect", {}, QStringLiteral("подключить/отключить"),
                               8, 15, 25, 25);
    // A click flips the button by itself; SetConnectionState then sets it by the real state, as
    // part of each pump pass.
    sbConnect->setCheckable(true);
    sbConnect->setIcon(ConnectIcon());
    sbConnect->setIconSize(QSize(16, 16));
    lbAnnouncement = new QLabel(GroupBox6);
    lbAnnouncement->setObjectName("lbAnnouncement");
    lbAnnouncement->setGeometry(40, 20, 205, 17);
    cbAnnouncements = Place(new QComboBox(GroupBox6), "cbAnnouncements", 250, 18, 150, 21);
    cbAnnouncements->setToolTip(QStringLiteral("объявления службы"));
    btAnnouncePlay =
        AddButton(GroupBox6, "btAnnouncePlay", QStringLiteral("объявить"),
                  QStringLiteral("проиграть выбранное объявление сейчас"), 404, 16, 75, 25);
    btAnnouncePlay->setEnabled(false);
    // The casts give the braced list a single element type; three different pointer types would
    // not compile. Explicitly hidden children stay hidden when the window is shown.
    for (QWidget* control :
         {static_cast<QWidget*>(lbAnnouncement), static_cast<QWidget*>(cbAnnouncements),
          static_cast<QWidget*>(btAnnouncePlay)})
        control->hide();
    btExit = AddButton(GroupBox6, "btExit", QStringLiteral("выход"), {}, 486, 16, 75, 25);

    // Each call puts its second widget right after its first, so the pairs must form a chain in
    // this order. Speed buttons are absent because they take no focus.
    setTabOrder(tbVolume, edTrackName);
    setTabOrder(edTrackName, lbPlayLists);
    setTabOrder(lbPlayLists, btPlayListsRefresh);
    setTabOrder(btPlayListsRefresh, btPlayListChange);
    setTabOrder(btPlayListChange, lbShedule);
    setTabOrder(lbShedule, btExit);
}

void TForm1::CreateMenu() {
    N1 = menuBar()->addMenu(QStringLiteral("программа"));
    N1->setObjectName("N1");
    nState2 = N1->addAction(QStringLiteral("подключить"));
    nState2->setObjectName("nState2");
    nState2->setCheckable(true);
    N4 = N1->addAction(QStringLiteral("опции..."));
    N4->setObjectName("N4");
    N5 = N1->addAction(QStringLiteral("часы работы и громкость..."));
    N5->setObjectName("N5");
    // Only the service can tell or change them.
    N5->setEnabled(false);
    N2 = N1->addSeparator();
    N2->setObjectName("N2");
    N3 = N1->addAction(QStringLiteral("выход"));
    N3->setObjectName("N3");
    // An action placed directly on the menu bar, without a submenu: its caption shows the
    // connection state, and clicking it toggles the connection.
    nState = menuBar()->addAction(QStringLiteral("состояние: нет подключения"));
    nState->setObjectName("nState");
}

// The lambdas drop the signals' arguments, such as the checked flag or the slider value, so
// handlers read the controls themselves if they need them. Passing this as context ends each
// connection with the window.
void TForm1::ConnectHandlers() {
    connect(&timerTCP, &QTimer::timeout, this, [this] { timerTCPTimer(); });
    connect(&Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });

    // The signals clicked and triggered answer only to activation, not to setChecked. With
    // toggled, SetConnectionState's own update of the button and menu item would call
    // sbConnectClick again.
    connect(sbConnect, &QToolButton::clicked, this, [this] { sbConnectClick(); });
    connect(nState2, &QAction::triggered, this, [this] { sbConnectClick(); });
    connect(nState, &QAction::triggered, this, [this] { sbConnectClick(); });
    connect(N4, &QAction::triggered, this, [this] { N4Click(); });
    connect(N5, &QAction::triggered, this, [this] { N5Click(); });
    connect(N3, &QAction::triggered, this, [this] { btExitClick(); });
    connect(btExit, &QPushButton::clicked, this, [this] { btExitClick(); });

    connect(sbPrevTrack, &QToolButton::clicked, this, [this] { sbPrevTrackClick(); });
    connect(sbNextTrack, &QToolButton::clicked, this, [this] { sbNextTrackClick(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
    connect(sbPause, &QToolButton::clicked, this, [this] { sbPauseClick(); });
    connect(sbStop, &QToolButton::clicked, this, [this] { sbStopClick(); });
    connect(sbShuffle, &QToolButton::clicked, this, [this] { sbShuffleClick(); });
    connect(btPlayListsRefresh, &QPushButton::clicked, this, [this] { btPlayListsRefreshClick(); });
    connect(btPlayListChange, &QPushButton::clicked, this, [this] { btPlayListChangeClick(); });
    // Unlike clicked, valueChanged also fires when code moves the slider, so tbVolumeChange runs
    // too when a service line brings a different volume.
    connect(tbVolume, &QSlider::valueChanged, this, [this] { tbVolumeChange(); });

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(btAnnouncePlay, &QPushButton::clicked, this, [this] { btAnnouncePlayClick(); });
}
