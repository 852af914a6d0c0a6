#pragma once

#include "ClientWindows.h"
#include "TestLineServer.h"

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <vector>

// Runs a test inside a fresh temporary directory, which holds the client's "options.ini".
class TTempWorkDir {
public:
    TTempWorkDir();
    ~TTempWorkDir();
    TTempWorkDir(const TTempWorkDir&) = delete;
    TTempWorkDir& operator=(const TTempWorkDir&) = delete;

    QString Path() const { return Dir.path(); }
    QString FilePath(const QString& name) const { return Dir.filePath(name); }

private:
    QTemporaryDir Dir;
    QString Previous;
};

// Writes "options.ini" in the current directory, as the options dialog would.
void WriteOptions(const QString& host, const QString& port);
QByteArray ReadOptionsFile();

// Watches for modal windows while the test waits: each message box is recorded and closed with
// OK; each other modal dialog is handed once to `OnDialog`, which fills it in and closes it.
class TModalWatcher {
public:
    struct Box {
        QString Title;
        QString Text;
        QMessageBox::Icon Icon;
    };

    TModalWatcher();

    std::vector<Box> Boxes;
    std::function<void(QDialog&)> OnDialog;
    int Dialogs = 0;

private:
    void Poll();

    QTimer Timer;
    QPointer<QWidget> Handled;
};

// The client's windows in a fresh working directory, their options naming a service on
// 127.0.0.1 at `port` (typed, not saved), with every message box watched.
struct TClientUnderTest {
    explicit TClientUnderTest(quint16 port);

    // Toggles the connection on; true when the window shows it connected.
    bool Connect();
    // Waits until at least `count` lines have arrived and wait unread in the client.
    bool WaitUnread(std::size_t count, int timeoutMs = 10000);

    TTempWorkDir WorkDir;
    TClientWindows Windows;
    TForm1& Form1;
    // Closes every message box so a test never hangs on one; tests check what it saw.
    TModalWatcher Watcher;
};

// The server comes first so that it outlives the windows.
struct TTestServerHolder {
    TTestLineServer Server;
};

// The client's windows and a test server playing the service.
struct TConnectedClient : TTestServerHolder, TClientUnderTest {
    TConnectedClient() : TClientUnderTest(Server.Port()) {}

    // Connects with the toggle; true when the server sees the client and the window shows it.
    bool Connect();
};
