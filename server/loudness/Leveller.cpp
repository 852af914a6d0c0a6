#include "Leveller.h"

#include "AtomicFile.h"
#include "LowPriority.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace {

std::string OneDecimal(double value) {
    char digits[32];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
    return error == std::errc() ? std::string(digits, end) : std::string("?");
}

} // namespace

Leveller::Meter Leveller::DefaultMeter() {
    return [](const std::string& path, const std::atomic<bool>& cancel) {
        return Platform::MeasureLoudness(path, cancel);
    };
}

Leveller::Leveller(double target, std::string spareDirectory,
                   std::function<void(const std::string&)> log, Meter meter)
    : Target(target), Spare(std::move(spareDirectory)), Log(std::move(log)),
      Measure(std::move(meter)), Thread([this] { Run(); }) {}

Leveller::~Leveller() {
    {
        std::lock_guard lock(Lock);
        Stopping = true;
    }
    Cancel = true;
    Wake.notify_all();
    Thread.join();
}

double Leveller::Gain(const std::string& path) noexcept {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return 1.0;
    const auto stamp = StampOf(path);
    if (!stamp)
        return 1.0;
    try {
        std::lock_guard lock(Lock);
        const auto folder = Folders.find(path.substr(0, slash));
        if (folder == Folders.end())
            return 1.0;
        const auto entry = folder->second.find(path.substr(slash + 1));
        if (entry == folder->second.end() || entry->second.Stamp != *stamp ||
            !entry->second.Integrated)
            return 1.0;
        // Raised only as far as the peak stays under the ceiling, so no sample clips.
        const double decibels = std::min(
            {Target - *entry->second.Integrated, PeakCeiling - entry->second.Peak, MostBoost});
        return std::pow(10.0, decibels / 20.0);
    } catch (...) {
        return 1.0;
    }
}

void Leveller::Follow(const std::string& folder, const std::vector<std::string>& tracks,
                      const std::vector<std::string>& first) {
    {
        std::lock_guard lock(Lock);
        if (folder != Folder || tracks.size() != Names.size() ||
            !std::all_of(tracks.begin(), tracks.end(),
                         [&](const std::string& name) { return Names.contains(name); })) {
            if (folder != Folder)
                Cancel = true;
            Folder = folder;
            Names = std::set<std::string>(tracks.begin(), tracks.end());
            Queue.assign(tracks.begin(), tracks.end());
        }
        for (auto name = first.rbegin(); name != first.rend(); ++name)
            if (Names.contains(*name))
                Queue.push_front(*name);
        // Each track change puts its tracks in front again; the rest stays once.
        while (Queue.size() > Names.size() + 16)
            Queue.pop_back();
    }
    Wake.notify_one();
}

void Leveller::Run() {
    Platform::LowerThreadPriority();
    for (;;) {
        std::string folder;
        std::string name;
        bool loaded = false;
        {
            std::unique_lock lock(Lock);
            Wake.wait(lock, [this] { return Stopping || !Queue.empty(); });
            if (Stopping) {
                lock.unlock();
                SaveUnsaved();
                return;
            }
            folder = Folder;
            name = std::move(Queue.front());
            Queue.pop_front();
            Cancel = false;
            loaded = Folders.contains(folder);
        }
        try {
            if (!loaded)
                Load(folder);
            Look(folder, name);
        } catch (...) {
            // One track that cannot be looked at keeps its unity gain; the others go on.
        }
        bool idle = false;
        {
            std::lock_guard lock(Lock);
            idle = Queue.empty();
        }
        // Written in batches: a folder of thousands measured for the first time would otherwise
        // rewrite its whole file after every track.
        if (!Unsaved.empty() && (idle || std::chrono::steady_clock::now() - LastSave >= SaveEvery))
            SaveUnsaved();
    }
}

void Leveller::SaveUnsaved() noexcept {
    try {
        for (const std::string& folder : Unsaved) {
            LoudnessEntries kept;
            {
                std::lock_guard lock(Lock);
                auto& entries = Folders[folder];
                // The file keeps the folder's tracks only, so it does not grow with deleted ones.
                if (folder == Folder)
                    std::erase_if(entries,
                                  [this](const auto& item) { return !Names.contains(item.first); });
                kept = entries;
            }
            Save(folder, kept);
        }
    } catch (...) {
        // What is not written now is measured again after a restart.
    }
    Unsaved.clear();
    LastSave = std::chrono::steady_clock::now();
}

void Leveller::Look(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    const auto stamp = StampOf(path);
    if (!stamp)
        return;
    {
        std::lock_guard lock(Lock);
        const auto& entries = Folders[folder];
        const auto kept = entries.find(name);
        if (kept != entries.end() && kept->second.Stamp == *stamp)
            return;
    }
    LoudnessEntry entry{*stamp, std::nullopt, 0.0};
    try {
        const auto measured = Measure(path, Cancel);
        if (!measured)
            return;
        if (std::isfinite(measured->Integrated))
            entry.Integrated = measured->Integrated;
        entry.Peak = std::isfinite(measured->Peak) ? measured->Peak : -200.0;
        Log("громкость измерена: " + name + ": " +
            (entry.Integrated ? OneDecimal(*entry.Integrated) + " LUFS" : "тишина") + ", пик " +
            OneDecimal(entry.Peak) + " dBTP");
    } catch (const Platform::MeasureFailed&) {
        // Not audio, or broken: kept as such, so it is not tried again until it changes.
        Log("не удалось измерить громкость, играет как есть: " + name);
    }
    // A file that changed while it was measured is measured again when it comes round.
    if (StampOf(path) != stamp)
        return;
    {
        std::lock_guard lock(Lock);
        Folders[folder].insert_or_assign(name, entry);
    }
    Unsaved.insert(folder);
}

std::string Leveller::SparePath(const std::string& folder) const {
    return Spare + "/" + folder.substr(folder.rfind('/') + 1);
}

void Leveller::Load(const std::string& folder) {
    LoudnessEntries entries;
    // The spare copy, if any, was written after the folder's own failed, so it is the newer.
    for (const std::string& file : {folder + "/" + CacheName, SparePath(folder)}) {
        // Anything but a regular file (a FIFO would block the read for good) counts as none.
        if (!Platform::FileExists(file))
            continue;
        try {
            for (auto& [name, entry] : ParseLoudnessCache(Platform::ReadWholeFile(file)))
                entries.insert_or_assign(name, entry);
        } catch (const Platform::FileError&) {
            // An unreadable cache is no cache: its tracks are measured again.
        }
    }
    std::lock_guard lock(Lock);
    Folders.emplace(folder, std::move(entries));
}

void Leveller::Save(const std::string& folder, const LoudnessEntries& entries) {
    const std::string text = FormatLoudnessCache(entries);
    try {
        Platform::ReplaceFile(folder + "/" + CacheName, text);
        ::unlink(SparePath(folder).c_str());
        return;
    } catch (const Platform::FileError&) {
    }
    const bool first = Displaced.insert(folder).second;
    try {
        // The messages' spare folder lies inside the music's.
        std::error_code ignored;
        std::filesystem::create_directories(Spare, ignored);
        Platform::ReplaceFile(SparePath(folder), text);
        if (first)
            Log("не удалось записать кэш громкости в папку " + folder + ", он хранится в " +
                SparePath(folder));
    } catch (const Platform::FileError&) {
        if (first)
            Log("не удалось записать кэш громкости, измерения только в памяти: " + folder);
    }
}
