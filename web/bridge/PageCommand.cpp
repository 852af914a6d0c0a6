/*
 * Turns one JSON action from a page into one command line for the service, or throws Refusal with
 * the text the page will show. PageCommandLine() picks the handler by "cmd"; the handler checks
 * the fields, compares them with what the service last reported in TPlayerState, and builds the
 * line. Nothing here sends or changes state: TBridge::PageMessage() sends the returned line and
 * answers a Refusal to the page. Other exception types are not caught there, so those expected
 * from the parsers are handled here.
 */
#include "PageCommand.h"

#include "Announcement.h"
#include "CrossfadeLength.h"
#include "Daypart.h"
#include "Integer.h"
#include "Line.h"
#include "Messages.h"
#include "Shedule.h"
#include "SheduleWindow.h"
#include "SpecialDay.h"

#include <QJsonValue>

#include <algorithm>
#include <stdexcept>

using namespace Protocol;

namespace {

// A missing key yields an undefined value, which is not a string and is refused the same way. An
// empty string passes, so callers that need content must check for it.
QString Text(const QJsonObject& command, const char* key) {
    const QJsonValue value = command.value(QLatin1String(key));
    if (!value.isString())
        throw Refusal(QStringLiteral("неверная команда"));
    return value.toString();
}

// Both bounds are inclusive. A missing key or a number sent as a string fails isDouble(), so the
// -1.0 fallback is never taken for a real value, even where -1 is allowed.
int Number(const QJsonObject& command, const char* key, int low, int high) {
    const QJsonValue value = command.value(QLatin1String(key));
    const double number = value.toDouble(-1.0);
    // JSON numbers are doubles, so the round trip through an integer is what finds fractions: 7.5
    // comes back as 7 and is refused, 7.0 passes.
    if (!value.isDouble() || number != static_cast<double>(static_cast<long long>(number)) ||
        number < low || number > high)
        throw Refusal(QStringLiteral("неверная команда"));
    return static_cast<int>(number);
}

// The dialog's field check: at most two characters, not empty, one digit padded with "0",
// then two decimal digits within the bound.
std::string TimeField(const QJsonObject& command, const char* key, int maximum) {
    const std::string text = Text(command, key).toStdString();
    const std::string padded = text.size() <= 2 ? PadTimeField(text) : text;
    if (!IsTimeField(padded, maximum))
        throw Refusal(QStringLiteral("время указано неверно"));
    return padded;
}

// Builds an entry only if its window meets none already listed for the same day. The check uses
// the bridge's copy of the shedule, so it is as fresh as the service's last report.
std::string SheduleAdd(const QJsonObject& command, const TPlayerState& state) {
    const int day = Number(command, "day", 0, 6);
    // Two padded fields join into four digits: hour "9" and minute "5" give "0905".
    const std::string from =
        TimeField(command, "fromHour", 23) + TimeField(command, "fromMinute", 59);
    const std::string to = TimeField(command, "toHour", 23) + TimeField(command, "toMinute", 59);
    const std::string folder = ListedFolder(Text(command, "folder"), state);
    // The limit is in bytes, not characters: a Cyrillic letter takes two in UTF-8, so a name can
    // be refused at half the length it seems to have.
    if (folder.size() > SheduleFolderNameLimit)
        throw Refusal(QStringLiteral("имя папки длиннее %1 байт: в расписание оно не поместится")
                          .arg(SheduleFolderNameLimit));
    const std::string dayText = IntToStr(day);
    for (const auto& argument : state.Shedule()) {
        const SheduleEntry old = SplitShedule(argument);
        // Days are compared as text, so an entry counts only if its day is written just as
        // IntToStr() writes it.
        if (old.Day != dayText)
            continue;
        bool meets = true;
        try {
            meets = SheduleWindowsMeet(from, to, old.From, old.To);
        } catch (const ConvertError&) {
            continue; // an entry with no times of its own overlaps nothing
        }
        if (meets)
            throw Refusal(QStringLiteral("указанное время попадает в существующий интервал:\n") +
                          QString::fromStdString(SheduleDisplayLine(argument)));
    }
    return BuildLine(CmdSheduleAdd, ComposeShedule(dayText, from, to, folder));
}

std::string SheduleDelete(const QJsonObject& command, const TPlayerState& state) {
    const auto& shedule = state.Shedule();
    // The upper bound here only keeps the index within an int; the real one is the list's size,
    // checked next.
    const int index = Number(command, "index", 0, 1 << 30);
    // The page's list may be a step behind another client's delete: the entry must still be
    // where the page saw it.
    if (static_cast<std::size_t>(index) >= shedule.size() ||
        QString::fromStdString(shedule[index]) != Text(command, "entry"))
        throw Refusal(QStringLiteral("расписание изменилось, попробуйте ещё раз"));
    return BuildLine(CmdSheduleDelete, IntToStr(index));
}

std::string Hours(const QJsonObject& command) {
    const int day = Number(command, "day", 0, 6);
    const auto hours = ParseDayHours(Text(command, "hours").toStdString());
    if (!hours)
        throw Refusal(QStringLiteral("часы работы указаны неверно"));
    // The line is built from the parsed value, not the page's text, so the service gets the
    // formatter's own spelling.
    return BuildLine(CmdHours, FormatHoursArgument({day, *hours}));
}

std::string StepAdd(const QJsonObject& command) {
    // Day -1 is accepted here, unlike in the shedule and the hours, where days start at 0.
    const int day = Number(command, "day", -1, 6);
    const auto minute = ParseHHMM(Text(command, "time").toStdString());
    if (!minute)
        throw Refusal(QStringLiteral("время указано неверно"));
    const int volume = Number(command, "volume", 0, MaxVolume);
    return BuildLine(CmdStepSet, FormatStepArgument({{day, *minute}, volume}));
}

std::string StepRemove(const QJsonObject& command, const TPlayerState& state) {
    const auto key = ParseStepKey(Text(command, "key").toStdString());
    // The key is parsed and formatted again before the lookup, so it is compared in the
    // formatter's spelling. The `!key` test comes first because an empty result must not be
    // dereferenced.
    if (!key || !state.HasStep(FormatStepKey(*key)))
        throw Refusal(QStringLiteral("такой ступени громкости нет"));
    return BuildLine(CmdStepRemove, FormatStepKey(*key));
}

// A special day: its key as typed, the day's hours ("closed", "HHMM-HHMM" or empty) and a folder
// of the list (or none), checked as the service reads [DATES].
std::string DateSet(const QJsonObject& command, const TPlayerState& state) {
    const auto key = ParseDateKey(Text(command, "date").toStdString());
    if (!key)
        throw Refusal(
            QStringLiteral("дата указана неверно: ГГГГ-ММ-ДД, ГГГГ-ММ-ДД..ГГГГ-ММ-ДД или --ММ-ДД"));
    std::string value = Text(command, "hours").toStdString();
    // The folder follows the hours after ";", or stands alone when the hours are empty:
    // "0900-1800" and a folder give "0900-1800;", the prefix and the name. With no folder the
    // hours go on by themselves, and if both are empty ParseDateValue() decides.
    if (const QString shown = Text(command, "folder"); !shown.isEmpty())
        value +=
            (value.empty() ? "" : ";") + std::string(DateFolderPrefix) + ListedFolder(shown, state);
    const auto parsed = ParseDateValue(value);
    // DateProblem() gets the whole "key=value" text, so the page is told what is wrong with the
    // entry and not merely that it was refused.
    if (!parsed)
        throw Refusal(QStringLiteral("особый день указан неверно: ") +
                      QString::fromStdString(DateProblem(FormatDateKey(*key) + "=" + value)));
    const auto argument = FormatDateArgument({*key, *parsed});
    // Measured on the finished argument, since the date and the hours share the line with the
    // folder's name and leave it less room.
    if (argument.size() > ServiceArgumentLimit(CmdDateSet))
        throw Refusal(QStringLiteral("имя папки слишком длинное для службы"));
    return BuildLine(CmdDateSet, argument);
}

std::string DateRemove(const QJsonObject& command, const TPlayerState& state) {
    const auto key = ParseDateKey(Text(command, "date").toStdString());
    // As with volume steps, the formatted key is what is looked up and sent, so the line names a
    // day the service has reported.
    if (!key || !state.HasDate(FormatDateKey(*key)))
        throw Refusal(QStringLiteral("такого особого дня нет"));
    return BuildLine(CmdDateRemove, FormatDateKey(*key));
}

// The announcement the service listed whose name, shown as UTF-8, is `shown`.
std::string ListedAnnouncement(const QString& shown, const TPlayerState& state) {
    // Returns the service's own string, not the page's text converted back, so the line carries
    // the exact bytes the service listed.
    for (const auto& name : state.AnnouncementNames())
        if (QString::fromStdString(name) == shown)
            return name;
    throw Refusal(QStringLiteral("такого объявления нет"));
}

// Checked as the service reads "Announcements.ini", so the line is the one form it writes back.
std::string AnnouncementAdd(const QJsonObject& command, const TPlayerState& state) {
    const std::string name = Text(command, "name").toStdString();
    const QJsonValue keys = command.value(QLatin1String("keys"));
    if (!keys.isObject())
        throw Refusal(QStringLiteral("неверная команда"));
    AnnouncementKeys pairs;
    const QJsonObject object = keys.toObject();
    // QJsonObject holds each key once and iterates in sorted order, so the pairs come in that
    // order whatever the page sent.
    for (auto key = object.begin(); key != object.end(); ++key) {
        if (!key.value().isString())
            throw Refusal(QStringLiteral("неверная команда"));
        pairs.emplace_back(key.key().toStdString(), key.value().toString().toStdString());
    }
    Announcement announcement;
    try {
        announcement = ReadAnnouncement(name, pairs);
    } catch (const std::invalid_argument& error) {
        // PageMessage() catches Refusal alone, so the reader's exception must be turned into one
        // or it would escape into the socket's signal handler.
        throw Refusal(QStringLiteral("объявление указано неверно: ") +
                      QString::fromStdString(error.what()));
    }
    const auto names = state.AnnouncementNames();
    // At the limit a name already listed, compared without regard to case, still passes; only a
    // further name is refused.
    const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& old) {
        return EqualNoCase(old, announcement.Name);
    });
    if (!known && names.size() >= AnnouncementLimit)
        throw Refusal(QStringLiteral("у службы уже %1 объявлений: сначала удалите одно")
                          .arg(AnnouncementLimit));
    const std::string entry = FormatAnnouncementEntry(announcement);
    if (entry.size() > ServiceArgumentLimit(CmdAnnounceAdd))
        throw Refusal(QStringLiteral("объявление не помещается в строку службы"));
    return BuildLine(CmdAnnounceAdd, entry);
}

std::string AnnouncementPlay(const QJsonObject& command, const TPlayerState& state) {
    // The name is looked up first, so an unknown announcement is reported as such even while
    // another is playing.
    const std::string name = ListedAnnouncement(Text(command, "name"), state);
    // The service would drop it without a word.
    if (!state.Announcing().empty())
        throw Refusal(QStringLiteral("сейчас уже звучит объявление: ") +
                      QString::fromStdString(state.Announcing()));
    return BuildLine(CmdAnnouncePlay, name);
}

} // namespace

// Matches the folder as the page saw it and returns the service's bytes. Decoding replaces bytes
// that are not valid UTF-8, so encoding `shown` again could name a folder the service does not
// have. If two folders decode alike, the first listed wins.
std::string ListedFolder(const QString& shown, const TPlayerState& state) {
    for (const auto& folder : state.Folders())
        if (QString::fromStdString(folder) == shown)
            return folder;
    throw Refusal(QStringLiteral("такой папки нет в списке"));
}

std::string PageCommandLine(const QJsonObject& command, const TPlayerState& state) {
    // A missing or non-string "cmd" becomes an empty string, matches no branch and ends in the
    // refusal at the bottom, as an unknown command does.
    const QString name = command.value(QLatin1String("cmd")).toString();
    if (name == QLatin1String("trn"))
        return BuildLine(CmdNextTrack);
    if (name == QLatin1String("trp"))
        return BuildLine(CmdPrevTrack);
    if (name == QLatin1String("frf"))
        return BuildLine(CmdFolderRefresh);
    if (name == QLatin1String("trs")) {
        const std::string wanted = Text(command, "state").toStdString();
        // Only these three words may go on, so free text from the page never becomes the argument
        // of this command.
        if (wanted != StatePlay && wanted != StatePause && wanted != StateStop)
            throw Refusal(QStringLiteral("неверная команда"));
        return BuildLine(CmdState, wanted);
    }
    if (name == QLatin1String("shu")) {
        const QJsonValue on = command.value(QLatin1String("on"));
        // Only a JSON boolean is taken; 1 or "true" is refused rather than converted.
        if (!on.isBool())
            throw Refusal(QStringLiteral("неверная команда"));
        return BuildLine(CmdShuffle, on.toBool() ? "1" : "0");
    }
    if (name == QLatin1String("cfd")) {
        // Text such as a length outside the range gives no value and is refused; an accepted
        // length is sent in FormatCrossfade()'s form, not as typed.
        const auto length = ParseCrossfade(Text(command, "seconds").toStdString());
        if (!length)
            throw Refusal(QStringLiteral("переход: секунды от 0 до 10"));
        return BuildLine(CmdCrossfade, FormatCrossfade(*length));
    }
    if (name == QLatin1String("vol"))
        return BuildLine(CmdVolume, IntToStr(Number(command, "value", 0, 65535)));
    if (name == QLatin1String("fcu")) {
        const std::string folder = ListedFolder(Text(command, "folder"), state);
        // Checked after the lookup, because the limit applies to the service's bytes, which are
        // what is sent.
        if (folder.size() > ServiceArgumentLimit(CmdFolderChange))
            throw Refusal(QStringLiteral("имя папки слишком длинное для службы"));
        return BuildLine(CmdFolderChange, folder);
    }
    if (name == QLatin1String("sha"))
        return SheduleAdd(command, state);
    if (name == QLatin1String("shd"))
        return SheduleDelete(command, state);
    if (name == QLatin1String("hrs"))
        return Hours(command);
    if (name == QLatin1String("vsa"))
        return StepAdd(command);
    if (name == QLatin1String("vsd"))
        return StepRemove(command, state);
    if (name == QLatin1String("dta"))
        return DateSet(command, state);
    if (name == QLatin1String("dtd"))
        return DateRemove(command, state);
    if (name == QLatin1String("ana"))
        return AnnouncementAdd(command, state);
    if (name == QLatin1String("and"))
        return BuildLine(CmdAnnounceDelete, ListedAnnouncement(Text(command, "name"), state));
    if (name == QLatin1String("anp"))
        return AnnouncementPlay(command, state);
    throw Refusal(QStringLiteral("неверная команда"));
}
