#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <functional>

// The connection options: host and port of the service, kept in "options.ini" of the current
// working directory. The two fields are also the live settings every connect reads. Below them
// the service's own crossfade, as its "cfd" lines tell it: ok sends a changed value.
class TfOptions : public QDialog {
    Q_OBJECT

public:
    explicit TfOptions(QWidget* parent = nullptr);

    // Loads the fields from the file; runs at creation and at every showing.
    void FormShow();
    void Button1Click();
    void Button2Click();

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* edHost;
    QLabel* Label2;
    QLineEdit* edPort;
    QPushButton* Button1;
    QPushButton* Button2;
    QGroupBox* GroupBox2;
    QLabel* Label3;
    QLineEdit* edCrossfade;

    // The crossfade the service reported ("0" until it says otherwise); shown at once.
    void ShowCrossfade(const QString& seconds);
    // Sends a line to the service; set by the main window.
    std::function<void(const QByteArray&)> SendLine;

private:
    QString Crossfade = QStringLiteral("0");

protected:
    void showEvent(QShowEvent* event) override;
};

// The path of "options.ini" in the current working directory, at the moment of the call.
QString OptionsFilePath();
