/*
 * Refuses a faulty change with ActionRefused before anything is sent. Volumes are decided here by
 * their percent form; other operations must fit half the command limit, parse as a request and be
 * a change.
 */
#include "ChangeCheck.h"

#include "Command.h"
#include "GroupActions.h"
#include "Request.h"

namespace {

// "N%", N in 0..100: the page's volume, the same for every shop whatever its raw scale.
bool PercentVolume(const std::string& text) {
    if (text.size() < 2 || text.size() > 4 || text.back() != '%')
        return false;
    // At most three digits get here, so value cannot exceed 999: "100%" passes, "101%" gives 101
    // and fails.
    int value = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return value <= 100;
}

} // namespace

void CheckChange(const std::string& op, const std::vector<std::string>& args) {
    if (op == "vol" || op == "volume") {
        if (args.size() != 1 || !PercentVolume(args.front()))
            throw ActionRefused("vol takes one volume, 0% to 100%");
        return;
    }
    std::vector<std::string> words{op};
    words.insert(words.end(), args.begin(), args.end());
    std::size_t bytes = 0;
    // Each word counts its length plus 4, so "stop" alone makes 8 bytes.
    for (const auto& word : words)
        bytes += word.size() + 4;
    if (bytes > Fleet::MaxCommandBytes / 2)
        throw ActionRefused("the change is too long for one command");
    Request request;
    try {
        request = ParseRequest(words, false);
    } catch (const std::exception& error) {
        throw ActionRefused(error.what());
    }
    if (!IsChange(request.Type))
        throw ActionRefused("'" + op + "' changes nothing; a shop takes only changes");
}
