/*
 * Carries one history request from connect to a single report. Start() opens the socket, the
 * connected handler sends the command, and TakeIn() gathers the answer as bytes arrive. Every
 * ending, whether the end line, a refusal, an error, a timeout or Abort(), goes through Finish(),
 * where the first outcome wins and later ones are ignored.
 */
#include "HistoryDownload.h"

#include "Line.h"
#include "Messages.h"

THistoryDownload::THistoryDownload(QString host, quint16 port, std::string argument)
    : Host(std::move(host)), Port(port), Argument(std::move(argument)) {
    Silence.setSingleShot(true);
    // One timer serves both waits, for the connection and then for the next bytes; Connected tells
    // which of them ran out.
    QObject::connect(&Silence, &QTimer::timeout, this, [this] {
        Finish(Connected ? Result::Kind::Silent : Result::Kind::Unavailable);
    });
    QObject::connect(&Socket, &QTcpSocket::connected, this, [this] {
        Connected = true;
        const std::string line = Protocol::BuildLine(Protocol::CmdHistory, Argument) + "\r\n";
        Socket.write(line.data(), static_cast<qint64>(line.size()));
        Silence.start(SilenceTimeoutMs);
    });
    QObject::connect(&Socket, &QTcpSocket::readyRead, this, [this] { TakeIn(); });
    QObject::connect(&Socket, &QTcpSocket::disconnected, this,
                     [this] { Finish(Result::Kind::Incomplete); });
    QObject::connect(&Socket, &QTcpSocket::errorOccurred, this,
                     [this](QAbstractSocket::SocketError) {
                         Finish(Connected ? Result::Kind::Incomplete : Result::Kind::Unavailable);
                     });
}

void THistoryDownload::Start(std::function<void(Result)> done) {
    // Done is stored before connecting because a connect that fails at once reports from inside
    // connectToHost(). The timer started afterwards is then harmless, as Finish() returns when
    // Finished is set.
    Done = std::move(done);
    Socket.connectToHost(Host, Port);
    Silence.start(ConnectTimeoutMs);
}

void THistoryDownload::TakeIn() {
    if (Finished)
        return;
    Silence.start(SilenceTimeoutMs);
    const QByteArray bytes = Socket.readAll();
    Framer.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    while (auto text = Framer.Next()) {
        // The history's answer is bound by the protocol's line, not the older messages' limits.
        const Protocol::Line line = Protocol::SplitLine(*text, Protocol::MaxLineLength);
        if (line.Name == Protocol::MsgHistoryLine) {
            // A piece is closed once it has reached PieceBytes. The extra line of reserve lets the
            // line that crosses the mark fit without moving the piece.
            if (Csv.isEmpty() || Csv.back().size() >= PieceBytes) {
                Csv.append(QByteArray());
                Csv.back().reserve(PieceBytes + Protocol::MaxLineLength);
            }
            Csv.back().append(line.Argument.data(), static_cast<qsizetype>(line.Argument.size()));
            Csv.back().append('\n');
            Bytes += static_cast<qsizetype>(line.Argument.size()) + 1;
            // The first line is the header row and is not counted: a header and three records give
            // Records 3, which the end line must state as "3". With "0" right after the header the
            // result is a CSV of the header alone; with no header it is Incomplete.
            Records += Header ? 0 : 1;
            Header = false;
            if (Bytes > MaxBytes)
                return Finish(Result::Kind::TooLarge);
        } else if (line.Name == Protocol::MsgHistoryEnd) {
            return Finish(line.Argument == std::to_string(Records) && !Header
                              ? Result::Kind::Csv
                              : Result::Kind::Incomplete);
        } else if (line.Name == Protocol::MsgHistoryRefused) {
            return Finish(Result::Kind::Refused, QString::fromStdString(line.Argument));
        }
        // Everything else is the state every new client is told first.
    }
    if (Framer.Overflows() > 0)
        Finish(Result::Kind::Incomplete);
}

void THistoryDownload::Finish(Result::Kind outcome, QString reason) {
    if (Finished)
        return;
    Finished = true;
    Silence.stop();
    // Handlers are cut off before abort(), which would otherwise emit disconnected() and re-enter
    // this object in the middle of finishing.
    QObject::disconnect(&Socket, nullptr, this, nullptr);
    Socket.abort();
    Result result;
    result.Outcome = outcome;
    result.Reason = std::move(reason);
    // Only a complete export hands over its rows; for other outcomes the gathered part is dropped
    // below.
    if (outcome == Result::Kind::Csv) {
        result.Csv = std::move(Csv);
        result.Bytes = Bytes;
    }
    Csv = QByteArrayList();
    // The one who asked may deleteLater() this object now.
    Done(std::move(result));
}
