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

// Opening hours, volume by time of day and special days: shows what the service reported and sends
// the operator's changes. The lists change only when the service's lines arrive; the fields below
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
    // "задать" of the special days: the date's hours and folder; "удалить": the selected day.
    void btDateSetClick();
    void btDateDeleteClick();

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

    QGroupBox* GroupBox3;
    QListWidget* lbDates;
    QLineEdit* edDate;
    QComboBox* cbDateKind;
    QLabel* Label8;
    QLineEdit* edDateOpenHour;
    QLabel* Label9;
    QLineEdit* edDateOpenMinute;
    QLabel* Label10;
    QLineEdit* edDateCloseHour;
    QLabel* Label11;
    QLineEdit* edDateCloseMinute;
    QLabel* Label12;
    QLineEdit* edDateFolder;
    QPushButton* btDateSet;
    QPushButton* btDateDelete;

    QPushButton* btClose;

    // Items of `cbHoursKind`.
    enum HoursKind { KindWindow, KindClosed, KindAllDay };
    // Items of `cbDateKind`: hours of its own, closed, or the weekday's hours ("как обычно": a
    // folder only).
    enum DateKind { DateWindow, DateClosed, DateWeekday };

protected:
    void showEvent(QShowEvent* event) override;

private:
    void HoursRowChosen();
    void StepRowChosen();
    void HoursKindChosen();
    void ShowDates();
    void DateRowChosen();
    void DateKindChosen();

    const TDaypartState& State;
    std::function<void(const QByteArray&)> Send;
    // Steps whose removal has been asked for and not yet answered.
    std::set<Protocol::StepKey> Removing;
    std::set<std::string> RemovingDates;
};
