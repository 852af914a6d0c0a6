#pragma once

#include "LineFramer.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <string>

// One export of the play history on a service connection of its own, so the pages' lines and
// the history never mix: connects, sends "his ARGUMENT", gathers the "hil" records as CSV lines
// until "hie" or "hir", and reports once. What it holds is bounded by MaxBytes.
class THistoryDownload : public QObject {
public:
    struct Result {
        enum class Kind { Csv, Refused, TooLarge, Unavailable, Incomplete, Silent };
        Kind Outcome = Kind::Unavailable;
        // The header row and every record, each ended by LF, for Csv: in pieces of about
        // PieceBytes, so that neither gathering nor sending copies the whole at once.
        QByteArrayList Csv;
        qsizetype Bytes = 0;
        QString Reason; // the service's words, for Refused
    };

    THistoryDownload(QString host, quint16 port, std::string argument);

    // Connects and asks; `done` is called once (a refused connect may call it at once).
    void Start(std::function<void(Result)> done);

    // Ends it at once, reported as Unavailable: the service it asks is no longer served.
    void Abort() { Finish(Result::Kind::Unavailable); }

    // A year of a busy shop is some 30 MiB; more than this is refused rather than held.
    static constexpr qsizetype MaxBytes = 64 << 20;
    static constexpr qsizetype PieceBytes = 1 << 20;
    static constexpr int ConnectTimeoutMs = 5000;
    // The longest wait for the next bytes: a service that does not know "his" never answers.
    static constexpr int SilenceTimeoutMs = 20000;

private:
    void TakeIn();
    void Finish(Result::Kind outcome, QString reason = {});

    QString Host;
    quint16 Port;
    std::string Argument;
    std::function<void(Result)> Done;
    QTcpSocket Socket;
    QTimer Silence;
    Protocol::LineFramer Framer;
    QByteArrayList Csv;
    qsizetype Bytes = 0;
    std::size_t Records = 0; // "hil" lines after the header row
    bool Header = true;
    bool Connected = false;
    bool Finished = false;
};
