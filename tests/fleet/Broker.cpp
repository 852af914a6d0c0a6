/*
 * Writes a Mosquitto configuration into a temporary directory and runs the broker from it. Port
 * and directory stay the same for the object's life, so Start after Kill brings back the saved
 * state at the same address. Call WaitSaved before Kill when that state must survive.
 */
#include "Broker.h"

#include "LineClient.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

namespace FleetTest {

using namespace std::chrono_literals;

namespace {

std::string UserName() {
    const passwd* user = ::getpwuid(::getuid());
    return user ? user->pw_name : "root";
}

} // namespace

Broker::Broker(const std::string& extraConfig) : Port(TestSupport::FreePort()) {
    Config = Dir / "mosquitto.conf";
    // Any mention of password_file in the extra configuration turns anonymous access off.
    const bool accounts = extraConfig.find("password_file") != std::string::npos;
    TestSupport::WriteFile(Config, "listener " + std::to_string(Port) +
                                       " 127.0.0.1\n"
                                       "allow_anonymous " +
                                       (accounts ? "false" : "true") +
                                       "\n"
                                       "persistence true\n"
                                       // Run as root, it would change to its own user, who
                                       // may not write the test's directory.
                                       "user " +
                                       UserName() +
                                       "\n"
                                       "persistence_location " +
                                       Dir.Path() +
                                       "/\n"
                                       "autosave_interval 1\n"
                                       "log_dest file " +
                                       Dir.Path() + "/mosquitto.log\n" + extraConfig);
    Start();
}

Broker::~Broker() {
    // Empty after a Kill that no Start followed.
    if (Process)
        Process->Signal(SIGTERM);
}

void Broker::Kill() {
    Process->Signal(SIGKILL);
    // The old process must be gone before Start can bind the same port.
    Process->Wait(10s);
    Process.reset();
}

void Broker::Start() {
    Process = std::make_unique<TestSupport::ChildProgram>(
        std::vector<std::string>{"mosquitto", "-c", Config});
    // A failed assertion leaves only Start; the constructor or test that called it runs on.
    ASSERT_TRUE(TestSupport::WaitForPort(Port, 30s)) << Log() << Process->Err();
}

bool Broker::WaitSaved(std::chrono::system_clock::time_point since) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    const auto database = std::filesystem::path(Dir / "mosquitto.db");
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        // Fails until the broker's first save creates the file, which just means waiting on.
        const auto written = std::filesystem::last_write_time(database, error);
        // File times have their own clock and must be converted before comparing with `since`.
        if (!error && std::chrono::file_clock::to_sys(written) > since)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::string Broker::Log() const {
    return TestSupport::ReadFile(Dir / "mosquitto.log");
}

} // namespace FleetTest
