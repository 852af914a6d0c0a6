#pragma once

#include <string>

// Writes to `output` the unit `text` that a program's /INSTALL writes, with the package's
// `unitLines` after its Description= and `serviceLines` after its Type=. The lines go at fixed
// places, so a change of the shared unit text that moves them stops the build instead of
// producing a different unit. Returns the exit status; a failure is told on stderr after
// `program`.
int WritePackagedUnit(const std::string& program, const std::string& output, std::string text,
                      const std::string& description, const std::string& unitLines,
                      const std::string& serviceLines);
