// Playing footprint: the service playing a folder of MP3 tracks through "fakesink sync=true",
// side by side with gst-launch-1.0's playbin playing the same file and MPD playing the same
// folder into its null output in real time, all sampled over the same window. Also the cost of
// MP3 decoding with each installed decoder.
#include "BenchSupport.h"
#include "MpdSupport.h"

#include <thread>

namespace {

using namespace Bench;

int WindowSeconds() {
    return Quick() ? 10 : 60;
}

void BM_PlayingFootprint(benchmark::State& state) {
    const int window = WindowSeconds();
    // Long enough that both stay in their first track through the window.
    const auto first = Mp3Track(window + 20, 440);
    const auto second = Mp3Track(window + 20, 660);
    for (auto _ : state) {
        AppDir dir(std::vector{first, second});
        auto server = StartServer(dir);
        Child bare({"gst-launch-1.0", "-q", "playbin", "uri=file://" + first.string(),
                    "audio-sink=fakesink sync=true"});
        // MPD's volume below full, as the service's is (30000 of 65535), so both scale samples.
        Mpd mpd({first, second}, MpdNullOutput);
        mpd.PlayAll(46);
        WaitRunning(dir);
        // Past both start-ups: the window holds steady playing only.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto svc0 = ReadProcess(server->Pid());
        const auto bare0 = ReadProcess(bare.Pid());
        const auto mpd0 = ReadProcess(mpd.Pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(window));
        const auto svc1 = ReadProcess(server->Pid());
        const auto bare1 = ReadProcess(bare.Pid());
        const auto mpd1 = ReadProcess(mpd.Pid());
        const double seconds = Ms(start, Clock::now()) / 1000.0;
        if (!bare.Alive()) {
            state.SkipWithError("gst-launch-1.0 ended early");
            return;
        }
        if (!mpd.Alive()) {
            state.SkipWithError("MPD ended early");
            return;
        }
        const double svcCpu = (svc1.CpuSeconds - svc0.CpuSeconds) * 1000.0 / seconds;
        const double bareCpu = (bare1.CpuSeconds - bare0.CpuSeconds) * 1000.0 / seconds;
        const double mpdCpu = (mpd1.CpuSeconds - mpd0.CpuSeconds) * 1000.0 / seconds;
        state.SetIterationTime(svcCpu / 1000.0);
        state.counters["svc_cpu_ms_per_s"] = svcCpu;
        state.counters["bare_cpu_ms_per_s"] = bareCpu;
        state.counters["cpu_ratio"] = bareCpu > 0 ? svcCpu / bareCpu : 0;
        state.counters["svc_anon_mib"] = svc1.RssAnonKiB / 1024.0;
        state.counters["svc_rss_mib"] = svc1.RssKiB / 1024.0;
        state.counters["svc_threads"] = svc1.Threads;
        state.counters["bare_anon_mib"] = bare1.RssAnonKiB / 1024.0;
        state.counters["bare_rss_mib"] = bare1.RssKiB / 1024.0;
        state.counters["bare_threads"] = bare1.Threads;
        state.counters["mpd_cpu_ms_per_s"] = mpdCpu;
        state.counters["cpu_over_mpd"] = mpdCpu > 0 ? svcCpu / mpdCpu : 0;
        state.counters["mpd_anon_mib"] = mpd1.RssAnonKiB / 1024.0;
        state.counters["mpd_rss_mib"] = mpd1.RssKiB / 1024.0;
        state.counters["mpd_threads"] = mpd1.Threads;
        state.counters["rss_over_mpd"] = mpd1.RssKiB > 0 ? svc1.RssKiB / mpd1.RssKiB : 0;
        state.counters["mpd_as_root"] = mpd.AsRoot() ? 1 : 0;
        state.counters["mpd_uses_libmad"] = Maps(mpd.Pid(), "libmad") ? 1 : 0;
        state.counters["svc_uses_mpg123"] = Maps(server->Pid(), "libgstmpg123") ? 1 : 0;
        state.counters["svc_uses_libav"] = Maps(server->Pid(), "libgstlibav") ? 1 : 0;
        state.counters["bare_uses_mpg123"] = Maps(bare.Pid(), "libgstmpg123") ? 1 : 0;
        bare.Stop();
        server->Stop();
    }
}

// CPU seconds of one gst-launch-1.0 run over the whole track, as fast as it goes.
double RunPipeline(const std::filesystem::path& track, const std::string& decoder) {
    std::vector<std::string> argv{
        "gst-launch-1.0", "-q", "filesrc", "location=" + track.string(), "!", "mpegaudioparse"};
    if (!decoder.empty())
        argv.insert(argv.end(), {"!", decoder});
    argv.insert(argv.end(), {"!", "fakesink", "sync=false"});
    Child child(argv);
    double cpu = 0;
    if (child.Wait(&cpu) != 0)
        throw std::runtime_error("gst-launch-1.0 failed with " + decoder);
    return cpu;
}

// Decoding cost in CPU milliseconds per second of audio, the parse-only run subtracted, so
// both decoders are compared in the same repetition.
void BM_Mp3Decoders(benchmark::State& state) {
    const int seconds = 300;
    const auto track = Mp3Track(seconds, 550);
    for (auto _ : state) {
        const double parse = RunPipeline(track, "");
        const double mpg123 = RunPipeline(track, "mpg123audiodec") - parse;
        const double libav = RunPipeline(track, "avdec_mp3") - parse;
        state.SetIterationTime(mpg123 / seconds);
        state.counters["mpg123_ms_per_s"] = mpg123 * 1000.0 / seconds;
        state.counters["avdec_ms_per_s"] = libav * 1000.0 / seconds;
        state.counters["mpg123_over_avdec"] = libav > 0 ? mpg123 / libav : 0;
    }
}

} // namespace

BENCHMARK(BM_Mp3Decoders)->Apply([](auto* b) { Measured(b, 5); });
BENCHMARK(BM_PlayingFootprint)->Apply([](auto* b) { Measured(b, 3); });
BENCHMARK_MAIN();
