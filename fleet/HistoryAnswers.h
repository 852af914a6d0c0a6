#pragma once

#include "ShopRoster.h"

#include <map>
#include <string>
#include <vector>

// One request for the play history of several shops over the broker ("history/ask" with an id,
// answered on each shop's "history/answer" in parts), and the one CSV made of the answers: the
// first header that came with a "shop" column in front, then every shop's rows in station order.
// Used by one thread.
class HistoryAnswers {
public:
    // A fresh id; `to` empty for "up to today".
    HistoryAnswers(std::string from, std::string to);

    const std::string& Id() const noexcept { return RequestId; }
    // The payload of the "history/ask" to each shop.
    std::string Ask() const;

    // A shop whose answer is waited for.
    void Expect(const std::string& station);
    // Takes a "history/answer" payload of `station`; true when it belonged to this request.
    bool Take(const std::string& station, const std::string& payload);
    // Whether some shop has neither refused nor answered whole yet.
    bool Pending() const;

    struct Fault {
        enum class Kind { Refused, Incomplete, OtherColumns };
        std::string Station;
        Kind Type = Kind::Refused;
        std::string Detail; // the shop's reason, or the columns it answered
    };
    // The CSV of the whole answers; a shop refused, not whole or answering other columns is
    // left out and named in `faults`, in station order.
    std::string Csv(std::vector<Fault>& faults) const;

private:
    struct Answer {
        std::map<int, std::vector<std::string>> Parts;
        int Last = -1; // the number of the part marked "end", once it came
        std::string Refusal;
        bool Refused = false;

        bool Whole() const {
            return Last >= 0 && Parts.size() == static_cast<std::size_t>(Last) + 1;
        }
    };

    std::string RequestId;
    std::string From;
    std::string To;
    std::map<std::string, Answer, StationOrder> Answers;
};
