#pragma once

#include "LoudnessCache.h"
#include "LoudnessMeter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Loudness levelling: measures the tracks of the playing folder once each, in the background,
// keeps the measurements in a hidden file in that folder (written when the work runs out, at
// most every SaveEvery while it goes on, and at the stop), and gives every measured track the
// gain that brings it to the target loudness, no more than its peak allows below the ceiling.
// A track not measured yet plays at unity.
class Leveller {
public:
    using Meter = std::function<std::optional<Platform::MeasuredLoudness>(
        const std::string& path, const std::atomic<bool>& cancel)>;

    // The cache file of a music folder; hidden, so no listing takes it for a track.
    static constexpr const char* CacheName = ".sonvex-loudness";
    static constexpr double PeakCeiling = -1.0; // dBTP no track is raised above
    static constexpr double MostBoost = 20.0;   // dB, for the quietest tracks
    // How long new measurements may wait to be written while more are being made.
    static constexpr std::chrono::seconds SaveEvery{30};

    // `target` in LUFS. A folder whose own directory cannot be written keeps its cache in
    // `spareDirectory` (made when needed), named after the folder; where that fails too, in
    // memory until the service stops. `log` gets the lines for the service's log.
    Leveller(double target, std::string spareDirectory, std::function<void(const std::string&)> log,
             Meter meter = DefaultMeter());
    ~Leveller(); // stops a measurement under way and joins
    Leveller(const Leveller&) = delete;
    Leveller& operator=(const Leveller&) = delete;

    // The gain, linear, for the file at `path` as it is now: unity until it is measured. Any
    // thread; a stat and a look-up.
    double Gain(const std::string& path) noexcept;

    // The tracks of the folder at `folder` are the ones to measure, those named in `first` (in
    // this order) ahead of the rest. Returns at once.
    void Follow(const std::string& folder, const std::vector<std::string>& tracks,
                const std::vector<std::string>& first);

    static Meter DefaultMeter();

private:
    void Run();
    // Measures `name` in `folder` unless a fresh measurement is kept, and stores it.
    void Look(const std::string& folder, const std::string& name);
    void Load(const std::string& folder);
    void Save(const std::string& folder, const LoudnessEntries& entries);
    // Writes the folders with measurements not written yet.
    void SaveUnsaved() noexcept;
    std::string SparePath(const std::string& folder) const;

    const double Target;
    const std::string Spare;
    const std::function<void(const std::string&)> Log;
    const Meter Measure;

    std::mutex Lock;
    std::condition_variable Wake;
    // This lock protects Folders, Folder, Names, Queue and Stopping.
    std::map<std::string, LoudnessEntries> Folders; // by folder path, once loaded
    std::string Folder;                             // the folder followed
    std::set<std::string> Names;                    // its tracks, which its cache keeps
    std::deque<std::string> Queue;                  // tracks to look at, front first
    bool Stopping = false;
    // The measurement under way is no longer wanted (its folder was left, or the stop).
    std::atomic<bool> Cancel{false};

    // Measuring thread only: folders whose cache could not go beside the music (each logged
    // once), folders with measurements not written yet, and when the last write was.
    std::set<std::string> Displaced;
    std::set<std::string> Unsaved;
    std::chrono::steady_clock::time_point LastSave;
    std::thread Thread; // last: it uses everything above
};
