#pragma once

#include "ChildProgram.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// A Syncthing of the test's own: keys, configuration, database and home in a directory of its
// own, its GUI and REST API on a free port of 127.0.0.1, sync connections on another, and
// nothing that reaches beyond the machine (no discovery, relays, NAT traversal, usage or crash
// reports, upgrades). Its processes (a monitor and Syncthing itself, its child) are stopped when
// the object goes.
class SyncthingDevice {
public:
    explicit SyncthingDevice(std::string name); // makes the keys; throws when it cannot
    ~SyncthingDevice();
    SyncthingDevice(const SyncthingDevice&) = delete;
    SyncthingDevice& operator=(const SyncthingDevice&) = delete;

    const std::string& Id() const noexcept { return DeviceId; }

    struct Folder {
        std::string Id;
        std::string Path;
        std::string Type; // "sendonly", "receiveonly"
    };
    // The configuration: `peer` at its address, the folders shared with it. Before Start.
    void Configure(const SyncthingDevice& peer, const std::vector<Folder>& folders);
    // Starts the program and waits until its REST API answers; throws when it does not.
    void Start();

    // A REST call; throws on a refused connection or a status other than 2xx.
    nlohmann::json Get(const std::string& path) const;
    void Post(const std::string& path) const;

    bool ConnectedTo(const SyncthingDevice& peer) const;
    // The folder as this device has it: idle, nothing needed, nothing failed.
    bool UpToDate(const std::string& folder) const;
    // What this device knows of `peer`'s copy of the folder: all of it.
    bool HasCompleted(const SyncthingDevice& peer, const std::string& folder) const;

    // Its settings keep it on the machine, and every internet socket it has is on 127.0.0.1.
    ::testing::AssertionResult StaysOnLoopback() const;

private:
    // The monitor Syncthing starts as, then its children (Syncthing itself).
    std::vector<pid_t> Processes() const;
    std::string Request(const std::string& method, const std::string& path) const;

    std::string Name;
    TempDir Home;
    std::string DeviceId;
    std::string ApiKey;
    std::uint16_t GuiPort = 0;
    std::uint16_t ListenPort = 0;
    std::unique_ptr<ChildProgram> Process;
};

} // namespace TestSupport
