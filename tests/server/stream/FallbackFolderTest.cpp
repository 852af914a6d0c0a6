// A stream that falls while its fallback folder has nothing to play yet (its music still being
// copied there): the folder is tried again until the music has arrived, and then it plays,
// instead of silence until the stream comes back.
#include "LineClient.h"
#include "ServiceFixture.h"
#include "TempDir.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace TestSupport;

TEST(FallbackFolder, MusicThatArrivesAfterTheStreamFellPlaysOnceItHasArrived) {
    ServiceFixture service;
    service.WriteSettings("Radio", "fallback=Local\nstream_timeout=1\nstream_retry=600\n");
    service.WriteEmptyShedule();
    MakeDirectory(service / "music/Radio");
    // A port where nothing listens: the stream falls at once.
    std::ofstream(service / "music/Radio/stream.url")
        << "http://127.0.0.1:" << FreePort() << "/radio\n";
    MakeDirectory(service / "music/Local");
    ASSERT_TRUE(service.Start());
    LineClient client(service.Thread->ListeningPort());
    client.ReadUntilLine("stm fallback", 20s);
    ASSERT_TRUE(WaitFor(
        [&] { return service.CountLogStarting("папка подмены потока не играет: ") == 1; }, 10s));

    // Written now, so still arriving for a few seconds: not played until they are whole.
    WriteWav(service / "music/Local/1.wav", 3000);
    client.ReadUntilLine("tra 1.wav", 30s);
    client.ReadUntilLine("fcu Local", 5s);
    EXPECT_EQ(service.CountLog("папка подмены потока играет: music/Local"), 1u);
    // The failure was logged once, not at every try.
    EXPECT_EQ(service.CountLogStarting("папка подмены потока не играет: "), 1u);
}
