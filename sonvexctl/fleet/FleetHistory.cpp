// fleet history: the play history of shops as one CSV, asked from each shop over the broker.
#include "FleetCommands.h"
#include "FleetSession.h"
#include "HistoryAnswers.h"

int FleetHistory(const Options& options, const FleetRequest& request, std::ostream& out) {
    FleetSession session(options);
    session.Connect();
    session.SubscribeStations(request.Shop, "history/answer", 1);
    session.ReadRoster();

    const auto shops = session.Chosen(request.Shop, request.Group, {});

    int status = 0;
    const auto fault = [&](const std::string& message, int code) {
        Complain(options.Json, message, code);
        // A refusal wins over a missing answer, as for commands.
        status = status == 1 ? 1 : code;
    };
    HistoryAnswers answers(request.From, request.To);
    std::vector<std::pair<std::string, std::string>> asks;
    for (const auto& shop : shops) {
        if (!session.Roster.Shops().at(shop).IsOnline()) {
            fault(shop + " is offline: its history is left out", 3);
            continue;
        }
        answers.Expect(shop);
        asks.emplace_back(session.Names.Shop(shop, "history/ask"), answers.Ask());
    }
    session.Publish(asks);

    // Until every answer is whole; the timeout counts from the last part that came, so a long
    // history is not cut off while it flows.
    auto deadline = std::chrono::steady_clock::now() + session.Timeout;
    while (answers.Pending()) {
        const auto event = session.Next(deadline);
        if (!event)
            break;
        if (event->Type == FleetSession::Event::Kind::Message &&
            answers.Take(session.Names.StationOf(event->Topic, "history/answer"), event->Payload))
            deadline = std::chrono::steady_clock::now() + session.Timeout;
    }

    std::vector<HistoryAnswers::Fault> faults;
    out << answers.Csv(faults);
    for (const auto& missing : faults) {
        using Kind = HistoryAnswers::Fault::Kind;
        switch (missing.Type) {
        case Kind::Refused:
            fault(missing.Station + " refused: " + missing.Detail, 1);
            break;
        case Kind::Incomplete:
            fault(missing.Station + " did not answer within " +
                      std::to_string(session.Timeout.count() / 1000) +
                      " s: its history is left out",
                  3);
            break;
        case Kind::OtherColumns:
            fault(missing.Station + " answered other columns (" + missing.Detail +
                      "): its history is left out",
                  1);
            break;
        }
    }
    return status;
}
