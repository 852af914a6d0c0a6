#pragma once

#include "Daypart.h"

#include <QByteArray>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <functional>
#include <set>

class TDaypartState;

// Opening hours and volume by time of day: shows what the service reported and sends the
// operator's changes. The lists change only when the service's lines arrive; the fields below
// them are the operator's.
class TfHours : public QDialog {
    Q_OBJECT

public:
    // `send` writes one protocol line to the service.
    TfHours(const TDaypartState& state, std::function<void(const QByteArray&)> send,
            QWidget* parent = nullptr);

    // Shows the state as it stands now.
    void ShowState();
    // Changes can be made only while connected.
    void SetConnected(bool connected);

    // "задать": the selected weekday's hours.
    void btHoursSetClick();
    // "добавить": a step, or a new volume for a step of the same day and time.
    void btStepAddClick();
    // "удалить": the selected step.
    void btStepDeleteClick();

    QGroupBox* GroupBox1;
    QListWidget* lbHours;
    QComboBox* cbHoursKind;
    QLabel* Label1;
    QLineEdit* edOpenHour;
    QLabel* Label2;
    QLineEdit* edOpenMinute;
    QLabel* Label3;
    QLineEdit* edCloseHour;
    QLabel* Label4;
    QLineEdit* edCloseMinute;
    QPushButton* btHoursSet;

    QGroupBox* GroupBox2;
    QListWidget* lbSteps;
    QComboBox* cbStepDay;
    QLabel* Label5;
    QLineEdit* edStepHour;
    QLabel* Label6;
    QLineEdit* edStepMinute;
    QLabel* Label7;
    QLineEdit* edStepVolume;
    QPushButton* btStepAdd;
    QPushButton* btStepDelete;

    QPushButton* btClose;

    // Items of `cbHoursKind`.
    enum HoursKind { KindWindow, KindClosed, KindAllDay };

protected:
    void showEvent(QShowEvent* event) override;

private:
    void HoursRowChosen();
    void StepRowChosen();
    void HoursKindChosen();

    const TDaypartState& State;
    std::function<void(const QByteArray&)> Send;
    // Steps whose removal has been asked for and not yet answered.
    std::set<Protocol::StepKey> Removing;
};
