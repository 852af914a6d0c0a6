#pragma once

#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

// The client's error box: error icon, OK button, the application title as caption.
void ShowErrorBox(QWidget* parent, const QString& text);

// A refusal the operator can mend: no icon, OK button, the application title as caption.
void ShowMessageBox(QWidget* parent, const QString& text);

// Runs an operator action or a timer tick; an error that escapes it is shown in the error
// box and the program goes on. Returns false when it failed.
bool RunGuarded(QWidget* parent, const std::function<void()>& action);
