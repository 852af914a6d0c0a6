/*
 * Builds a complete WAV file in memory, a 44-byte header and then the samples, before writing and
 * back-dating it. Numbers are appended low byte first, as RIFF requires.
 */
#include "Wav.h"

#include "TempDir.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace TestSupport {

namespace {

void Put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

} // namespace

void WriteWav(const std::string& path, int milliseconds, int sampleRate, double frequency,
              double amplitude) {
    // The product is taken in 64 bits, as 8000 Hz times 300000 ms would overflow an int. With 4000
    // ms it gives 32000 frames and 128000 data bytes.
    const std::uint32_t frames =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(sampleRate) * milliseconds / 1000);
    const std::uint16_t channels = 2;
    const std::uint32_t dataSize = frames * channels * 2;
    std::string out;
    out.reserve(44 + dataSize);
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the data.
    Put32(out, 36 + dataSize);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, channels);
    Put32(out, static_cast<std::uint32_t>(sampleRate));
    Put32(out, static_cast<std::uint32_t>(sampleRate) * channels * 2);
    Put16(out, channels * 2);
    Put16(out, 16);
    out += "data";
    Put32(out, dataSize);
    const double step = 2.0 * M_PI * frequency / sampleRate;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<std::int16_t>(amplitude * std::sin(step * i));
        for (int c = 0; c < channels; ++c)
            Put16(out, static_cast<std::uint16_t>(sample));
    }
    WriteFile(path, out);
    BackDate(path);
}

} // namespace TestSupport
