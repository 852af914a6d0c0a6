#include "Broker.h"

#include "LineClient.h"

#include <gtest/gtest.h>

#include <csignal>

namespace FleetTest {

using namespace std::chrono_literals;

Broker::Broker(const std::string& extraConfig) : Port(TestSupport::FreePort()) {
    Config = Dir / "mosquitto.conf";
    const bool accounts = extraConfig.find("password_file") != std::string::npos;
    TestSupport::WriteFile(Config, "listener " + std::to_string(Port) +
                                       " 127.0.0.1\n"
                                       "allow_anonymous " +
                                       (accounts ? "false" : "true") +
                                       "\n"
                                       "persistence true\n"
                                       "persistence_location " +
                                       Dir.Path() +
                                       "/\n"
                                       "autosave_interval 1\n"
                                       "log_dest file " +
                                       Dir.Path() + "/mosquitto.log\n" + extraConfig);
    Start();
}

Broker::~Broker() {
    if (Process)
        Process->Signal(SIGTERM);
}

void Broker::Kill() {
    Process->Signal(SIGKILL);
    Process->Wait(10s);
    Process.reset();
}

void Broker::Start() {
    Process = std::make_unique<TestSupport::ChildProgram>(
        std::vector<std::string>{"mosquitto", "-c", Config});
    ASSERT_TRUE(TestSupport::WaitForPort(Port, 30s)) << Log() << Process->Err();
}

std::string Broker::Log() const {
    return TestSupport::ReadFile(Dir / "mosquitto.log");
}

} // namespace FleetTest
