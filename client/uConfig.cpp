/*
 * Edits the connection settings, kept in options.ini, and the track crossfade, which belongs to
 * the service and is never written to the file. The main form reads edHost and edPort directly
 * when it connects, so the fields must be filled even if the dialog has not been opened. Accepting
 * checks all the input, writes host and port, then sends a changed crossfade through SendLine. The
 * service's value comes in through ShowCrossfade.
 */
#include "uConfig.h"

#include "AtomicFile.h"
#include "CrossfadeLength.h"
#include "ErrorBox.h"
#include "IniFile.h"
#include "WindowFont.h"

#include <QDir>
#include <QFile>
#include <QShowEvent>

#include <stdexcept>

namespace {

const char* const Section = "MAIN";
const char* const HostKey = "host";
const char* const PortKey = "port";
const char* const DefaultHost = "127.0.0.1";
const char* const DefaultPort = "775";

Platform::IniFile OptionsFile() {
    // encodeName converts the path to the bytes the platform's file functions expect, so a
    // directory with non-ASCII letters can be opened.
    return Platform::IniFile(QFile::encodeName(OptionsFilePath()).toStdString());
}

// A line break in a value would split it into further lines of the file.
std::string SingleLineValue(const QLineEdit& edit) {
    const auto value = edit.text().toUtf8().toStdString();
    if (value.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("значение не может содержать перевод строки");
    return value;
}

} // namespace

QString OptionsFilePath() {
    // Looked up at each call, so the file belongs to the directory the process currently runs in,
    // not to the one holding the program.
    return QDir::currentPath() + QStringLiteral("/options.ini");
}

TfOptions::TfOptions(QWidget* parent) : QDialog(parent) {
    setObjectName("fOptions");
    setWindowTitle(QStringLiteral("опции"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(WindowFont());
    setFixedSize(197, 137);

    GroupBox1 = new QGroupBox(QStringLiteral("настройки подключения"), this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(4, 0, 189, 57);
    Label1 = new QLabel(QStringLiteral("host:"), GroupBox1);
    Label1->setObjectName("Label1");
    Label1->move(8, 16);
    edHost = new QLineEdit(GroupBox1);
    edHost->setObjectName("edHost");
    edHost->setGeometry(8, 32, 121, 19);
    Label2 = new QLabel(QStringLiteral("port:"), GroupBox1);
    Label2->setObjectName("Label2");
    Label2->move(136, 16);
    edPort = new QLineEdit(GroupBox1);
    edPort->setObjectName("edPort");
    edPort->setGeometry(136, 32, 49, 19);

    GroupBox2 = new QGroupBox(QStringLiteral("служба"), this);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(4, 60, 189, 41);
    Label3 = new QLabel(QStringLiteral("переход треков, с:"), GroupBox2);
    Label3->setObjectName("Label3");
    Label3->move(8, 18);
    edCrossfade = new QLineEdit(Crossfade, GroupBox2);
    edCrossfade->setObjectName("edCrossfade");
    edCrossfade->setGeometry(144, 16, 41, 19);
    edCrossfade->setToolTip(QStringLiteral("0..10 с; 0 — без перехода"));

    Button1 = new QPushButton(QStringLiteral("ok"), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(8, 108, 75, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("отмена"), this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(120, 108, 75, 25);

    setTabOrder(edHost, edPort);
    setTabOrder(edPort, edCrossfade);
    setTabOrder(edCrossfade, Button1);
    setTabOrder(Button1, Button2);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    // Fills the fields during construction because the main form connects as soon as it is first
    // shown, normally before anyone opens this dialog.
    RunGuarded(this, [this] { FormShow(); });
}

void TfOptions::ShowCrossfade(const QString& seconds) {
    // Kept apart from the field, which the operator may edit, so Button1Click can tell whether the
    // value differs from the service's.
    Crossfade = seconds;
    edCrossfade->setText(seconds);
}

void TfOptions::FormShow() {
    // Set before the file is read, so the service's value appears even when reading fails. Text
    // typed before a cancel does not return at the next opening.
    edCrossfade->setText(Crossfade);
    try {
        const auto ini = OptionsFile();
        edHost->setText(QString::fromUtf8(ini.ReadString(Section, HostKey, DefaultHost)));
        edPort->setText(QString::fromUtf8(ini.ReadString(Section, PortKey, DefaultPort)));
    } catch (const Platform::FileError&) {
        // Replaces the file error with a message that names the path.
        throw std::runtime_error(
            ("не удалось прочитать настройки из файла " + OptionsFilePath()).toStdString());
    }
}

void TfOptions::Button1Click() {
    const bool saved = RunGuarded(this, [this] {
        auto ini = OptionsFile();
        const auto host = SingleLineValue(*edHost);
        const auto port = SingleLineValue(*edPort);
        // Checked before anything is saved; the field shows the service's value once it echoes.
        const auto crossfade =
            Protocol::ParseCrossfade(edCrossfade->text().trimmed().toStdString());
        // An empty result stops here, before the first write, so a bad crossfade leaves the stored
        // host and port as they were.
        if (!crossfade)
            throw std::runtime_error("переход между треками: секунды от 0 до 10");
        // ApplyLine formats the service's value with the same function, so the comparison below is
        // between two texts of one form and a different spelling of the same length does not count
        // as a change.
        const auto text = Protocol::FormatCrossfade(*crossfade);
        try {
            ini.WriteString(Section, HostKey, host);
            ini.WriteString(Section, PortKey, port);
        } catch (const Platform::FileError&) {
            throw std::runtime_error(
                ("не удалось сохранить настройки в файл " + OptionsFilePath()).toStdString());
        }
        // Crossfade is not updated here; it changes when the service reports the new value.
        // SendLine is tested because it may be unset.
        if (QString::fromStdString(text) != Crossfade && SendLine)
            SendLine(QByteArray::fromStdString("cfd " + text));
    });
    // An exception in the block above leaves saved false, and the dialog stays open with the typed
    // text for correction.
    if (saved)
        accept();
}

void TfOptions::Button2Click() {
    reject();
}

void TfOptions::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, as when a minimized window is restored;
    // reloading then would overwrite unsaved edits.
    if (!event->spontaneous())
        RunGuarded(this, [this] { FormShow(); });
    QDialog::showEvent(event);
}
