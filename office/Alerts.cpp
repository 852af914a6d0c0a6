/*
 * Carries alerts from one check to the next. Each check compares the rules' findings with the open
 * alerts, begins those that are new and ends those no longer found. Beginnings and endings both
 * pass through Write, which logs the alert and then tells the listener, even when logging failed.
 * Load has to come first, or alerts left open in the log would be begun a second time.
 */
#include "Alerts.h"

#include "WebLog.h"

#include <set>

Alerts::Alerts(AlertLog log, AlertThresholds limits, Changed changed)
    : Log(std::move(log)), Limits(limits), OnChange(std::move(changed)) {}

void Alerts::Load() {
    for (auto& alert : Log.Read(Kept)) {
        if (alert.Ended) {
            Over.push_back(std::move(alert));
            continue;
        }
        // The start time is restored along with the alert. Counted from the first check instead, a
        // shop still offline would be under the threshold, and its alert would end only to begin
        // again later.
        if (alert.Kind == AlertKind::Offline)
            OfflineSince[alert.Shop] = alert.Began;
        if (alert.Kind == AlertKind::Service)
            AwaySince[alert.Shop] = alert.Began;
        Open[{alert.Shop, alert.Kind}] = std::move(alert);
    }
}

void Alerts::Write(const Alert& alert) {
    try {
        Log.Write(alert);
    } catch (const std::exception& error) {
        // The page still shows it; the log says why the file lacks it.
        WebLog(QStringLiteral("тревога не записана: %1").arg(QString::fromUtf8(error.what())));
    }
    if (OnChange)
        OnChange(alert);
}

void Alerts::Begin(const std::string& station, const AlertFinding& finding, Fleet::WallTime now) {
    // Whole seconds, as the log keeps them, so that the alert is the same one after a restart.
    Alert alert{station, finding.Kind, finding.Detail,
                std::chrono::floor<std::chrono::seconds>(now), std::nullopt};
    // at() finds the entry because Check notes the time before it asks for findings. The alert
    // therefore begins when the shop was lost, not when the threshold ran out.
    if (finding.Kind == AlertKind::Offline)
        alert.Began = std::chrono::floor<std::chrono::seconds>(OfflineSince.at(station));
    if (finding.Kind == AlertKind::Service)
        alert.Began = std::chrono::floor<std::chrono::seconds>(AwaySince.at(station));
    Write(alert);
    Open[{station, finding.Kind}] = std::move(alert);
}

void Alerts::End(const Key& key, Fleet::WallTime now) {
    auto alert = std::move(Open.at(key));
    Open.erase(key);
    alert.Ended = std::chrono::floor<std::chrono::seconds>(now);
    Write(alert);
    Over.push_back(std::move(alert));
    while (Over.size() > Kept)
        Over.pop_front();
}

void Alerts::Check(const ShopRoster::Stations& shops, Fleet::WallTime now) {
    std::set<Key> holding;
    for (const auto& [station, facts] : shops) {
        // try_emplace keeps the first time seen while the condition lasts; erasing it when the
        // condition ends makes the next outage count from zero.
        const auto note = [&](std::map<std::string, Fleet::WallTime>& since, bool holds) {
            if (!holds) {
                since.erase(station);
                return std::optional<Fleet::WallTime>();
            }
            return std::optional(since.try_emplace(station, now).first->second);
        };
        const AlertSince since{note(OfflineSince, !facts.IsOnline()),
                               note(AwaySince, ServiceAway(facts))};
        const auto findings = FindAlerts(facts, since, now, Limits);
        for (const auto& finding : findings) {
            holding.insert({station, finding.Kind});
            // An alert already open is left untouched, so it keeps its first detail even if the
            // finding's text has changed since.
            if (!Open.contains({station, finding.Kind}))
                Begin(station, finding, now);
        }
    }
    for (auto* since : {&OfflineSince, &AwaySince})
        for (auto it = since->begin(); it != since->end();)
            it = shops.contains(it->first) ? std::next(it) : since->erase(it);
    // The keys are copied out first because End erases from Open, which would invalidate the
    // iterator of a loop over it.
    std::vector<Key> over;
    for (const auto& [key, alert] : Open)
        if (!holding.contains(key))
            over.push_back(key);
    for (const auto& key : over)
        End(key, now);
}

std::vector<Alert> Alerts::List() const {
    std::vector<Alert> alerts;
    for (const auto& [key, alert] : Open)
        alerts.push_back(alert);
    alerts.insert(alerts.end(), Over.begin(), Over.end());
    return alerts;
}
