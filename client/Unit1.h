#pragma once

#include "DaypartState.h"
#include "LineConnection.h"
#include "RetryPause.h"

#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QTimer>
#include <QToolButton>

#include <optional>
#include <string>
#include <string_view>

class TfOptions;
class TfShedule;
class TfHours;

// The main window: shows the player's state as the service reports it and sends the
// operator's commands.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    // The dialogs, created after the window; set before it is shown.
    TfOptions* fOptions = nullptr;
    TfShedule* fShedule = nullptr;
    TfHours* fHours = nullptr;

    // Connection and message pump.
    void FormShow();
    void sbConnectClick();
    void timerTCPTimer();
    void btExitClick();

    // Player controls.
    void sbPrevTrackClick();
    void sbNextTrackClick();
    void SpeedButton4Click();
    void sbPauseClick();
    void sbStopClick();
    void sbShuffleClick();
    void btPlayListsRefreshClick();
    void btPlayListChangeClick();
    void tbVolumeChange();
    void Timer2Timer();
    void N4Click();
    // Opens the opening hours and volume steps.
    void N5Click();

    // Schedule editor.
    void SpeedButton1Click();
    void SpeedButton2Click();

    // Announcements: the one that plays, and the chosen one played now.
    void btAnnouncePlayClick();

    QWidget* Client;
    QGroupBox* GroupBox2;
    QGroupBox* GroupBox3;
    QSlider* tbVolume;
    QGroupBox* GroupBox4;
    QLineEdit* edTrackName;
    QToolButton* sbPrevTrack;
    QToolButton* SpeedButton4;
    QToolButton* sbPause;
    QToolButton* sbStop;
    QToolButton* sbNextTrack;
    QLabel* lbTrackStatus;
    QToolButton* sbShuffle;
    QGroupBox* GroupBox5;
    QListWidget* lbPlayLists;
    QPushButton* btPlayListsRefresh;
    QPushButton* btPlayListChange;
    QGroupBox* GroupBox7;
    QListWidget* lbShedule;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QLabel* lbStream;
    QGroupBox* GroupBox6;
    QToolButton* sbConnect;
    QLabel* lbAnnouncement;
    QComboBox* cbAnnouncements;
    QPushButton* btAnnouncePlay;
    QPushButton* btExit;

    QMenu* N1;
    QAction* nState2;
    QAction* N4;
    QAction* N5;
    QAction* N2;
    QAction* N3;
    QAction* nState;

    TLineConnection cl;
    QTimer timerTCP;
    QTimer Timer2;

    // Opening hours and volume steps as the service reports them.
    TDaypartState Daypart;

    // Commands go out only while connected; otherwise nothing is sent and nothing is queued.
    void SendCommand(const QByteArray& line);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void CreateMenu();
    void ConnectHandlers();

    bool UpdateConnectionState();
    void SetConnectionState(bool connected);
    void ConnectionCameBack();
    void ConnectionLost();
    void ProceedReconnect();
    void PumpPass();
    bool ApplyLine(const std::string& line);
    void ClearDaypart();
    // The "ana", "and" and "anc" lines; false for any other.
    bool ApplyAnnouncementLine(const std::string& name, const std::string& argument, bool cut);
    void ClearAnnouncements();
    void ShowAnnouncementState();
    void ShowDaypart();
    std::optional<QString> FindSheduleConflict(const QString& day, const QString& start,
                                               const QString& end) const;

    // The transport state's caption, and why nothing can be heard (empty: the output works);
    // shown together, so neither hides the other.
    QString StateCaption{QStringLiteral("остановлен")};
    QString OutputProblem;
    void ShowTrackStatus();
    // The "stm" word: live or fallback shown, anything else nothing.
    void ShowStream(std::string_view word);

    bool Updating = false;
    // A line of the hours or the steps has been applied since the dialog last showed them.
    bool DaypartChanged = false;
    bool Shown = false;

    // The operator's toggle has connected and not disconnected since: a connection lost
    // meanwhile is sought again.
    bool KeepConnected = false;
    bool Reconnecting = false;
    bool Attempting = false;
    TRetryPause RetryPause;
    QDeadlineTimer NextAttempt;
    QDeadlineTimer AttemptEnd;
};
