#include "ErrorBox.h"

#include "ApplicationTitle.h"

#include <QMessageBox>

void ShowErrorBox(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, ApplicationTitle, text);
}

void ShowMessageBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle, text, QMessageBox::Ok, parent);
    box.exec();
}

bool RunGuarded(QWidget* parent, const std::function<void()>& action) {
    QString message;
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    }
    // Shown after the handler has unwound, so a tick that runs while the box is open finds
    // the window in a settled state.
    ShowErrorBox(parent, message);
    return false;
}
