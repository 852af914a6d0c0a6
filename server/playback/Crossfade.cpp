#include "Crossfade.h"

#include <algorithm>
#include <cctype>
#include <utility>

std::optional<std::chrono::milliseconds> Crossfade::Parse(std::string_view text) {
    // Digits and at most three decimals: no sign, exponent, spaces or "inf" as a double's
    // parser would take them.
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view part = point == std::string_view::npos ? "" : text.substr(point + 1);
    const auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(),
                           [](unsigned char c) { return std::isdigit(c) != 0; });
    };
    if (whole.empty() || whole.size() > 2 || !digits(whole) || !digits(part) || part.size() > 3 ||
        (point != std::string_view::npos && part.empty()))
        return std::nullopt;
    std::chrono::milliseconds::rep value = 0;
    for (const char c : whole)
        value = value * 10 + (c - '0');
    value *= 1000;
    std::chrono::milliseconds::rep scale = 100;
    for (const char c : part) {
        value += (c - '0') * scale;
        scale /= 10;
    }
    if (value > Longest.count())
        return std::nullopt;
    return std::chrono::milliseconds(value);
}

std::string Crossfade::Format(std::chrono::milliseconds length) {
    const auto value = length.count();
    std::string text = std::to_string(value / 1000);
    if (const auto rest = value % 1000; rest != 0) {
        std::string decimals = std::to_string(1000 + rest).substr(1);
        while (decimals.back() == '0')
            decimals.pop_back();
        text += "." + decimals;
    }
    return text;
}

std::optional<std::chrono::milliseconds> Crossfade::DueAtEnd(TTrackPlayer& player) const {
    if (!On() || !player.Opened || !player.Playing)
        return std::nullopt;
    const auto duration = player.Duration();
    const auto position = player.GetPosition();
    if (!duration || position <= 0 || static_cast<std::uint32_t>(position) >= *duration)
        return std::nullopt;
    const std::chrono::milliseconds length =
        std::min(Length(), std::chrono::milliseconds(*duration / 2));
    const std::chrono::milliseconds left(*duration - static_cast<std::uint32_t>(position));
    if (left > length + OutputLead + EarlyBy)
        return std::nullopt;
    const auto over = std::min(length, left - OutputLead);
    if (over < Shortest)
        return std::nullopt;
    return over;
}

Crossfade::Change::~Change() {
    Owner.Pending = std::chrono::milliseconds(0);
    Owner.PendingAtEnd = false;
    // An open that never came must not fade in a track opened later.
    if (Owner.FadingIn != nullptr)
        std::exchange(Owner.FadingIn, nullptr)->FadeIn(std::chrono::milliseconds(0));
}

Crossfade::Change Crossfade::AtEnd(std::chrono::milliseconds over) {
    Pending = over;
    PendingAtEnd = true;
    return Change(*this);
}

Crossfade::Change Crossfade::Skip() {
    Pending = std::min(Length(), SkipLongest);
    PendingAtEnd = false;
    return Change(*this);
}

bool Crossfade::HandOver(TTrackPlayer& player, Platform::AudioDevice& device,
                         const std::string& path, bool playing) {
    if (Pending < Shortest || !playing || (!PendingAtEnd && path == player.FileName))
        return false;
    const auto over = std::exchange(Pending, std::chrono::milliseconds(0));
    if (!player.FadeOut(over))
        return false;
    device.FadeIn(over);
    FadingIn = &device;
    return true;
}
