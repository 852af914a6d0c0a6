#pragma once

#include <string>

// The folder of special days: on a day with a folder it takes the place of the schedule's, once
// at the day's first look, and when such days end the usual folder comes back. The usual folder
// is the one last chosen by a command, the schedule or the settings; a date's folder is never
// stored as the setting, so a restart on a later day plays the usual one. The player thread's
// own; no lock.
class DateFolder {
public:
    struct Step {
        enum class Kind {
            None,   // no special folder: the schedule decides
            Hold,   // the day's folder holds: the schedule waits
            Impose, // change to the day's folder `To`; the schedule waits
            Back,   // special days are over: back to the usual folder `To`
        };
        Kind Type = Kind::None;
        std::string To;
    };

    // `wanted`: the folder of today's special days, empty for none.
    Step Decide(const std::string& wanted);
    // A folder chosen by a command, the schedule or the settings: the one to come back to.
    void Chosen(const std::string& folder) { Usual = folder; }
    const std::string& UsualFolder() const noexcept { return Usual; }

private:
    std::string Imposed;
    std::string Usual;
};
