#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

// The dialog that adds a schedule window: weekday, start and end time, folder.
class TfShedule : public QDialog {
    Q_OBJECT

public:
    explicit TfShedule(QWidget* parent = nullptr);

    // "ok": ends the dialog only when the four time fields are well-formed.
    void Button1Click();
    void Button2Click();

    QListWidget* ListBox1;
    QWidget* Panel1;
    QComboBox* ComboBox1;
    QLabel* Label3;
    QLineEdit* Edit1;
    QLabel* Label1;
    QLineEdit* Edit2;
    QLabel* Label4;
    QLineEdit* Edit3;
    QLabel* Label2;
    QLineEdit* Edit4;
    QPushButton* Button1;
    QPushButton* Button2;
};
