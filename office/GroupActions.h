#pragma once

#include "Accounts.h"
#include "AuditLog.h"
#include "Command.h"
#include "FleetFeed.h"
#include "ShopRoster.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// An action from a page that is not sent; the text says why, for the page.
class ActionRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Actions on the shops a page selected: checked against the account's role and groups, sent
// as one command (a fresh id, an expiry) to each shop's cmd topic, and followed until every
// shop answered or the time is up. Each shop's outcome goes to the page that asked as it comes;
// the audit log gets the action when it is sent and its results when it is over.
class GroupActions : public QObject {
public:
    using Reply = std::function<void(const QPointer<QWebSocket>& page, const nlohmann::json&)>;

    GroupActions(FleetFeed& feed, const AuditLog& audit, Reply reply, QObject* parent = nullptr);

    // How long shops have to answer before "no answer", and how long the broker keeps the
    // command for a shop that is away.
    static constexpr std::chrono::seconds ResultTime{30};
    static constexpr std::chrono::minutes Expiry{10};
    static constexpr std::size_t MaxStations = 10000;

    // `request` as the page sent it: {"op", "args", "stations"}. Throws ActionRefused (after
    // writing the refusal to the audit log).
    void Start(const Account& who, const QString& address, const nlohmann::json& request,
               const ShopRoster& roster, const QPointer<QWebSocket>& page);

    // A message of a result topic.
    void TakeResult(const std::string& topic, const std::string& payload);

private:
    struct Outcome {
        std::string Word = "no answer"; // applied, refused, no answer, offline
        std::string Reason;
        bool Answered = false;
    };
    struct Action {
        int Number = 0;
        std::string User;
        std::string Address;
        Fleet::Command Sent;
        std::map<std::string, Outcome, StationOrder> Stations;
        std::size_t Waiting = 0; // stations sent to that have not answered
        QPointer<QWebSocket> Page;
    };

    void Check(const Account& who, const std::string& op, const std::vector<std::string>& args,
               const std::vector<std::string>& stations, const ShopRoster& roster) const;
    void Finish(const std::string& id);
    void Audit(const nlohmann::ordered_json& entry) const;

    FleetFeed& Feed;
    const AuditLog& Log;
    Reply Send;
    int Numbers = 0;
    std::map<std::string, Action> Open; // by command id
};
