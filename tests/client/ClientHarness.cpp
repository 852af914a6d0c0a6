/*
 * Gives the client tests their surroundings: a temporary working directory, the client's windows
 * pointed at a local port, and a watcher that deals with modal windows. The watcher polls from a
 * timer, because a modal window blocks the code that opened it while its own event loop still runs
 * timers. A test therefore carries on past a message box and looks afterwards at what was
 * recorded.
 */
#include "ClientHarness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

TTempWorkDir::TTempWorkDir() : Previous(QDir::currentPath()) {
    if (!Dir.isValid() || !QDir::setCurrent(Dir.path()))
        throw std::runtime_error("cannot enter a temporary directory");
}

// Leaves the directory before the Dir member is destroyed and removes it.
TTempWorkDir::~TTempWorkDir() {
    QDir::setCurrent(Previous);
}

void WriteOptions(const QString& host, const QString& port) {
    QFile file(QDir::current().filePath("options.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write options.ini");
    file.write("[MAIN]\r\nhost=" + host.toUtf8() + "\r\nport=" + port.toUtf8() + "\r\n");
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same.
QByteArray ReadOptionsFile() {
    QFile file(QDir::current().filePath("options.ini"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

TModalWatcher::TModalWatcher() {
    Timer.setInterval(20);
    QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
    Timer.start();
}

void TModalWatcher::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // No modal window is open, so the next dialog counts as new even if it is the same object.
    if (!modal) {
        Handled = nullptr;
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        Boxes.push_back({box->windowTitle(), box->text(), box->icon()});
        // A box without an OK button is rejected instead, so that it closes too.
        if (auto* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
        return;
    }
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (!dialog || dialog == Handled)
        return;
    // Handed over once per showing: the mark goes when this showing ends.
    Handled = dialog;
    // The same dialog object may be closed and shown again between two polls. Clearing the mark on
    // finished lets that second showing be handed over as well.
    QObject::connect(
        dialog, &QDialog::finished, &Timer, [this] { Handled = nullptr; },
        Qt::SingleShotConnection);
    ++Dialogs;
    if (OnDialog)
        OnDialog(*dialog);
    else
        dialog->reject();
}

// WorkDir is declared before Windows, so the windows are created with the temporary directory
// already current.
TClientUnderTest::TClientUnderTest(quint16 port)
    : Windows(CreateClientWindows()), Form1(*Windows.Form1) {
    Windows.fOptions->edHost->setText("127.0.0.1");
    Windows.fOptions->edPort->setText(QString::number(port));
}

// Calls the click handler directly, without a mouse event.
bool TClientUnderTest::Connect() {
    Form1.sbConnectClick();
    return Form1.sbConnect->isChecked();
}

bool TClientUnderTest::WaitUnread(std::size_t count, int timeoutMs) {
    return QTest::qWaitFor([&] { return Form1.cl.UnreadLines() >= count; }, timeoutMs);
}

// The count is taken before the toggle, so the wait is for this new connection and not for one
// made earlier in the test.
bool TConnectedClient::Connect() {
    const int before = Server.Connections();
    return TClientUnderTest::Connect() && Server.WaitForClient(before);
}
