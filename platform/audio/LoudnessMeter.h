#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace Platform {

// A file that gives no audio to measure: not audio, unreadable, or its decoding failed.
class MeasureFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A whole file's loudness as it would be heard (a mono file counted on both speakers).
struct MeasuredLoudness {
    double Integrated = 0; // LUFS, EBU R128 integrated; -infinity for silence
    double Peak = 0;       // dBTP, the true peak of the loudest channel; -infinity for silence
};

// Decodes the whole file and measures it. The decoding threads run at background priority; the
// measuring runs on the caller's thread, which should be lowered too (LowerThreadPriority). Nothing
// when `cancel` turns true first. Throws MeasureFailed, also when the decoding makes no progress
// for `stall`.
std::optional<MeasuredLoudness>
MeasureLoudness(const std::string& path, const std::atomic<bool>& cancel,
                std::chrono::milliseconds stall = std::chrono::seconds(60));

} // namespace Platform
