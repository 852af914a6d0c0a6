/*
 * Puts TPlayThread behind the handle the service shell sees; constructing the adapter starts the
 * thread, so Running() can still be false when the factory returns.
 */
#include "PlayThreadAdapter.h"

#include "PlayThread.h"

namespace {

class PlayThreadAdapter : public PlayerThreadHandle {
public:
    explicit PlayThreadAdapter(PlayThreadOptions options)
        : Thread(std::make_unique<TPlayThread>(std::move(options))) {}

    bool Running() const override { return Thread->Running; }
    bool Finished() const override { return Thread->Finished; }
    void Terminate() override { Thread->Terminate(); }

private:
    std::unique_ptr<TPlayThread> Thread;
};

} // namespace

PlayerThreadFactory PlayThreadFactory(const std::string& appPath) {
    // The path is captured by value, so the factory can outlive the caller's string.
    return [appPath](std::uint32_t seed) -> std::unique_ptr<PlayerThreadHandle> {
        PlayThreadOptions options;
        options.AppPath = appPath;
        options.Seed = seed;
        return std::make_unique<PlayThreadAdapter>(std::move(options));
    };
}
