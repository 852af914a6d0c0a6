#include "ChangeCheck.h"

#include "Arguments.h"
#include "Command.h"
#include "GroupActions.h"
#include "Request.h"

namespace {

// "N%", N in 0..100: the page's volume, the same for every shop whatever its raw scale. Read as
// sonvexctl reads a volume; three digits at most, as the page has always been held to.
bool PercentVolume(const std::string& text) {
    const auto volume = text.size() <= 4 ? ParseVolume(text) : std::nullopt;
    return volume && volume->Percent && !volume->Relative;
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
