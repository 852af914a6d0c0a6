#pragma once

#include "StreamReading.h"

#include <gst/gst.h>

#include <mutex>

namespace Platform {

// Measures the decoded audio of a network stream on its way to an output: a pad probe records
// each buffer's time and whether its peak lies above -50 dBFS, and the stream's tags give the
// title. Written on streaming threads, read on any.
class StreamMeter {
public:
    // Below this peak (-50 dBFS) a buffer counts as silence.
    static constexpr double SilentPeak = 0.0031623;
    // Data that comes after a pause longer than this starts a new run.
    static constexpr std::chrono::milliseconds Gap{1000};

    // Puts the probe on `pad`; the meter must outlive the pad's pipeline.
    void Watch(GstPad* pad);
    // A message from the pipeline's bus: tags give the title, an error or an end stops it.
    void Notice(GstMessage* message);
    void Fail();
    StreamReading Read();

private:
    static GstPadProbeReturn OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    void Took(bool loud);

    std::mutex Lock;
    StreamReading Reading; // Lock
};

// The largest absolute sample of a raw audio buffer, 0..1; 1 for a format it cannot read, so an
// unknown format never counts as silence.
double PeakOf(GstBuffer* buffer, GstCaps* caps);

} // namespace Platform
