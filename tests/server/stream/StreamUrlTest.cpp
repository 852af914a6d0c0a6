// The URL of a stream folder comes from its stream.url file only, and only as an http or https
// URL; the log never shows its password.
#include "StreamUrl.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace TestSupport;

namespace {

std::string Written(const TempDir& dir, const std::string& text) {
    const std::string path = dir / "stream.url";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace

TEST(StreamUrl, TakesTheFirstHttpLineOfTheFile) {
    const struct {
        const char* Text;
        const char* Url; // empty: refused
    } cases[] = {
        {"http://radio.example/live\n", "http://radio.example/live"},
        {"  https://radio.example/a.mp3  \r\n", "https://radio.example/a.mp3"},
        {"# our radio\n\nHTTP://radio.example/x\nhttp://second/\n", "HTTP://radio.example/x"},
        {"ftp://radio.example/live\n", ""},
        {"file:///etc/passwd\n", ""},
        {"/music/track.mp3\n", ""},
        {"http://radio.example/a b\n", ""},
        {"http://radio.example/\x01x\n", ""},
        {"# only a comment\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = Written(dir, c.Text);
        if (*c.Url == '\0')
            EXPECT_THROW(StreamUrl::ReadFile(path), StreamUrl::Unusable) << c.Text;
        else
            EXPECT_EQ(StreamUrl::ReadFile(path), c.Url) << c.Text;
    }
}

TEST(StreamUrl, RefusesAFileLargerThanItsCap) {
    TempDir dir;
    const auto path =
        Written(dir, "http://radio.example/live\n" + std::string(StreamUrl::FileLimit, '#'));
    EXPECT_THROW(StreamUrl::ReadFile(path), StreamUrl::Unusable);
    EXPECT_THROW(StreamUrl::ReadFile(dir / "missing.url"), StreamUrl::Unusable);
}

TEST(StreamUrl, TakesThePlaylistsFirstHttpEntry) {
    EXPECT_TRUE(StreamUrl::IsPlaylist("http://r.example/listen.M3U"));
    EXPECT_TRUE(StreamUrl::IsPlaylist("http://r.example/listen.pls?id=3"));
    EXPECT_TRUE(StreamUrl::IsPlaylist("https://r.example/x.m3u8"));
    EXPECT_FALSE(StreamUrl::IsPlaylist("http://r.example/live.mp3?f=.pls"));
    EXPECT_EQ(StreamUrl::FirstEntry("#EXTM3U\n#EXTINF:-1,Radio\nhttp://r.example/live\n"),
              "http://r.example/live");
    EXPECT_EQ(StreamUrl::FirstEntry("[playlist]\nNumberOfEntries=2\nFile1=ftp://r/x\n"
                                    "File2=https://r.example/b\nTitle2=B\n"),
              "https://r.example/b");
    EXPECT_EQ(StreamUrl::FirstEntry("/local/file.mp3\r\nhttp://r.example/c\r\n"),
              "http://r.example/c");
    EXPECT_THROW(StreamUrl::FirstEntry("[playlist]\nFile1=/etc/passwd\n"), StreamUrl::Unusable);
    EXPECT_THROW(StreamUrl::FirstEntry(""), StreamUrl::Unusable);
}

TEST(StreamUrl, MasksUserAndPasswordForTheLog) {
    const struct {
        const char* Url;
        const char* Masked;
    } cases[] = {
        {"http://shop:secret@r.example:8000/live", "http://***@r.example:8000/live"},
        {"https://token@r.example/live?x=@y", "https://***@r.example/live?x=@y"},
        {"http://a:b@c@r.example", "http://***@r.example"},
        {"http://r.example/live?user=a@b", "http://r.example/live?user=a@b"},
        {"http://r.example/live", "http://r.example/live"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamUrl::Masked(c.Url), c.Masked) << c.Url;
}
