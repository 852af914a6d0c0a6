#pragma once

#include <string>

namespace TestSupport {

// Writes a 16-bit stereo PCM WAV file with a sine tone of the given length and peak sample
// value, so tests play real audio without shipping any. Dated back like music copied long ago
// (BackDate), so the service plays it at once.
void WriteWav(const std::string& path, int milliseconds, int sampleRate = 8000,
              double frequency = 440.0, double amplitude = 8000.0);

} // namespace TestSupport
