/*
 * Moves a stream folder between off, live and fallback. Each move ends the try under way and
 * clears Clean, so that an old verdict cannot cause a return, then sets the mode together with the
 * word for clients.
 */
#include "StreamFallback.h"

#include "Messages.h"

void StreamFallback::Enter(const std::string& name, const std::string& url, Time now) {
    EndTry();
    Clean = false;
    StreamFolder = name;
    StreamUrl = url;
    LiveSince = now;
    Title.clear();
    SetMode(Mode::Live);
}

void StreamFallback::FallBack(Time now) {
    EndTry();
    Clean = false;
    NextTry = now + RetryEvery;
    NextFallback = now;
    FallbackFailing = false;
    SetMode(Mode::Fallback);
}

void StreamFallback::Leave() {
    EndTry();
    Clean = false;
    StreamFolder.clear();
    StreamUrl.clear();
    SetMode(Mode::Off);
}

void StreamFallback::EndTry() {
    Trial.reset();
    // Destroying a future from std::async waits for its thread, which would hold up the player;
    // kept in Dropped, it is erased by Probe once ready.
    if (Starting.valid())
        Dropped.push_back(std::move(Starting));
}

void StreamFallback::SetMode(Mode mode) {
    Now = mode;
    const std::lock_guard guard(WordLock);
    Said = mode == Mode::Live       ? Protocol::StreamLiveWord
           : mode == Mode::Fallback ? Protocol::StreamFallbackWord
                                    : Protocol::StreamOffWord;
}

std::string StreamFallback::Word() const {
    const std::lock_guard guard(WordLock);
    return Said;
}
