#include "DateFolder.h"

DateFolder::Step DateFolder::Decide(const std::string& wanted) {
    if (!wanted.empty()) {
        if (wanted == Imposed)
            return {Step::Kind::Hold, {}};
        // Taken as done even when the change fails, so a missing folder is tried once a day,
        // as a schedule entry is once a window.
        Imposed = wanted;
        return {Step::Kind::Impose, wanted};
    }
    if (Imposed.empty())
        return {};
    Imposed.clear();
    return {Step::Kind::Back, Usual};
}
