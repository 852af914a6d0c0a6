#pragma once

#include "StreamReading.h"

#include <memory>
#include <string>

namespace Platform {

// A network stream played to nowhere (a fakesink at the stream's pace), only to measure whether
// it delivers sound: the way back from a fallback is tried with it, while the music plays on.
// Starts connecting at once; every failure shows in the reading.
class StreamProbe {
public:
    // `uri`: an http or https URI; anything else is refused with StreamRefused.
    explicit StreamProbe(const std::string& uri);
    ~StreamProbe();
    StreamProbe(const StreamProbe&) = delete;
    StreamProbe& operator=(const StreamProbe&) = delete;

    StreamReading Read();

private:
    struct Pipeline;
    std::unique_ptr<Pipeline> Parts;
};

} // namespace Platform
