// Sample loads and the sample mixer. LoadSample of 60 s of 44.1 kHz stereo WAV and MP3 beside
// libavformat and libavcodec decoding the same file in process into a growing 16-bit buffer;
// MixSample's mixer over 8 sources beside a plain loop that forms the same sums. Then whole
// processes: the built player running an applet that loads a 6 s WAVE with LoadSample (its
// first sound command, which opens the audio output: SDL's dummy driver here), beside sox
// reading the same file, in alternating pairs (goal: within 2x). Last the first sound: PlaySample
// from the call to the first device callback that sounds it, beside a bare SDL tone program
// (peer_sdl_tone, built beside the benchmark) on the same dummy device, in alternating rounds
// (goal: within 1.1x). Options: --pairs=N (default 21), --rounds=N (default 7).
#include "bench_player.h"
#include "peer_reporter.h"
#include "whole_runs.h"

#include "vxasm/vxasm.h"
#include "vxpack/vxpack.h"

#include "kernel/process/console.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_mixer.h"
#include "media/sound/mixing.h"
#include "media/sound/pcm.h"
#include "media/sound/sound_stream.h"
#include "platform/audio_output.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

struct Files {
    std::string dir, wav, mp3;
    Files()
    {
        char pattern[] = "/tmp/vxbenchsound.XXXXXX";
        dir = mkdtemp(pattern);
        wav = dir + "/a.wav", mp3 = dir + "/a.mp3";
        std::system(
            ("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 60 sine 440 sine 554 2>/dev/null").c_str());
        std::system(("ffmpeg -v error -y -i " + wav + " " + mp3).c_str());
    }
    ~Files() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

Files &Shared()
{
    static Files files;
    return files;
}

void Load(benchmark::State &state, const std::string &path)
{
    for (auto _ : state) {
        SampleBuffer *buffer = nullptr;
        if (LoadSampleSource(path.c_str(), nullptr, "", &buffer, nullptr)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(buffer);
        FreeSampleBuffer(buffer);
    }
}

// The whole file decoded by FFmpeg's libraries to interleaved 16-bit frames.
size_t DecodeWithFfmpeg(const std::string &path)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return 0;
    avformat_find_stream_info(format, nullptr);
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    AVCodecContext *codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[index]->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    SwrContext *resampler = nullptr;
    swr_alloc_set_opts2(&resampler, &codec->ch_layout, AV_SAMPLE_FMT_S16, codec->sample_rate,
                        &codec->ch_layout, codec->sample_fmt, codec->sample_rate, 0, nullptr);
    swr_init(resampler);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const int channels = codec->ch_layout.nb_channels;
    size_t capacity = 1 << 20, used = 0;
    auto *pcm = static_cast<int16_t *>(std::malloc(capacity * 2));
    auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            const size_t need = (used + static_cast<size_t>(frame->nb_samples)) * channels;
            if (need > capacity) {
                capacity = std::max(capacity * 2, need);
                pcm = static_cast<int16_t *>(std::realloc(pcm, capacity * 2));
            }
            auto *out = reinterpret_cast<uint8_t *>(pcm + used * channels);
            used += static_cast<size_t>(swr_convert(resampler, &out, frame->nb_samples,
                                                    const_cast<const uint8_t **>(frame->extended_data),
                                                    frame->nb_samples));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        drain();
    }
    avcodec_send_packet(codec, nullptr);
    drain();
    std::free(pcm);
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return used;
}

void Peer(benchmark::State &state, const std::string &path)
{
    for (auto _ : state)
        if (DecodeWithFfmpeg(path) == 0) state.SkipWithError("decode failed");
}

constexpr int kSources = 8;
constexpr int64_t kMixFrames = 44100 * 10;

std::vector<std::vector<int16_t>> &MixInputs()
{
    static std::vector<std::vector<int16_t>> inputs = [] {
        std::vector<std::vector<int16_t>> made(kSources, std::vector<int16_t>(kMixFrames * 2));
        uint32_t seed = 1;
        for (auto &input : made)
            for (int16_t &value : input) {
                seed = seed * 1664525 + 1013904223;
                value = static_cast<int16_t>(seed >> 16);
            }
        return made;
    }();
    return inputs;
}

void MixOurs(benchmark::State &state)
{
    std::vector<uint8_t> out(kMixFrames * 4);
    for (auto _ : state) {
        MixSource sources[kSources];
        for (int i = 0; i < kSources; i++) {
            sources[i] = MixSource{};
            sources[i].data = reinterpret_cast<const uint8_t *>(MixInputs()[static_cast<size_t>(i)].data());
            sources[i].code = SAMPLE_STEREO16;
            sources[i].frames = kMixFrames;
            sources[i].step = 1.0;
            sources[i].scale = 1.0;
            sources[i].length = -1;
            sources[i].loop = 1;
        }
        MixFrames(sources, kSources, kMixFrames, SAMPLE_STEREO16, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

// The same sums as a plain loop: 24-bit values, clipped, narrowed.
void MixPlain(benchmark::State &state)
{
    std::vector<int16_t> out(kMixFrames * 2);
    for (auto _ : state) {
        for (int64_t i = 0; i < kMixFrames * 2; i++) {
            int64_t sum = 0;
            for (int s = 0; s < kSources; s++)
                sum += int64_t{MixInputs()[static_cast<size_t>(s)][static_cast<size_t>(i)]} * 256;
            out[static_cast<size_t>(i)] =
                static_cast<int16_t>(std::clamp<int64_t>(sum, -8388608, 8388607) >> 8);
        }
        benchmark::DoNotOptimize(out.data());
    }
}

double Now()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SleepUntil(double when)
{
    const double left = when - Now();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left));
}

// The platform's output with the engine's render watched: the time of the first callback
// that writes anything but silence after a start is asked for.
AudioRenderFn EngineRender = nullptr;
std::atomic<bool> Watching{false};
std::atomic<double> SoundedAt{0};

void WatchedRender(float *out, int frames)
{
    EngineRender(out, frames);
    if (!Watching.load() || SoundedAt.load() != 0) return;
    for (int i = 0; i < 2 * frames; i++)
        if (out[i] != 0) {
            SoundedAt.store(Now());
            return;
        }
}

int WatchedOpen(AudioRenderFn render, int *rate)
{
    EngineRender = render;
    return OsInitAudio(WatchedRender, rate);
}

const AudioOutputOps WatchedOutput = {WatchedOpen,  OsLockAudio,   OsUnlockAudio,
                                      OsPauseAudio, OsResumeAudio, OsFreeAudio};

// The player with a 1 s tone loaded as sample 1 (which opens the output), or none.
VmState *TonePlayer(const Files &f)
{
    static VmState *vm = [&f]() -> VmState * {
        const std::string tone = f.dir + "/tone.wav";
        std::system(("sox -n -r 48000 -c 1 -b 16 " + tone + " synth 1 sine 440 2>/dev/null").c_str());
        SetAudioOutput(&WatchedOutput);
        VmState *opened = OpenBenchPlayer();
        KernelConsoleFlags.quiet = 1;
        if (!opened || CallGlobalCommand(opened, "loadsample", [&] {
                           lua_pushnumber(opened, 1);
                           lua_pushstring(opened, tone.c_str());
                       }) != 0)
            return nullptr;
        return opened;
    }();
    return vm;
}

// Milliseconds from each PlaySample call to the callback that sounds it. As in the peer, each
// start is asked for at a phase swept across one period after the last sounding callback.
std::vector<double> OurFirstSounds(const Files &f, int starts)
{
    std::vector<double> times;
    VmState *vm = TonePlayer(f);
    if (!vm) return times;
    const double period = 512 * 1000.0 / Mixer.deviceRate;
    auto sample = [vm] { lua_pushnumber(vm, 1); };
    double last = Now();
    for (int k = 0; k < starts; k++) {
        SleepUntil(last + 2 * period + period * k / starts);
        SoundedAt.store(0);
        Watching.store(true);
        const double asked = Now();
        if (CallGlobalCommand(vm, "playsample", sample) != 0) return {};
        while (SoundedAt.load() == 0)
            usleep(1000);
        last = SoundedAt.load();
        Watching.store(false);
        times.push_back(last - asked);
        CallGlobalCommand(vm, "stopsample", sample);
    }
    return times;
}

// The same from the peer's output, one time per line.
std::vector<double> PeerFirstSounds(int starts)
{
    std::vector<double> times;
    const std::string command = ExecutableFolder() + "/peer_sdl_tone " + std::to_string(starts);
    FILE *out = popen(command.c_str(), "r");
    if (!out) return times;
    double t = 0;
    while (std::fscanf(out, "%lf", &t) == 1)
        times.push_back(t);
    if (pclose(out) != 0) times.clear();
    return times;
}

double MedianOf(std::vector<double> v)
{
    return SpreadOf(std::move(v)).median;
}

} // namespace

// The first sound against the bare SDL program, alternating round by round.
void CompareFirstSounds(const Files &f, int rounds)
{
    constexpr int kStarts = 40;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::printf("\nFirst sound: PlaySample to the callback that sounds it against peer_sdl_tone, %d starts "
                "a round, %d alternating rounds (goal: within 1.1x)\n",
                kStarts, rounds);
    std::vector<double> ours, theirs, ratios;
    const char *failed = nullptr;
    for (int r = 0; r < rounds && !failed; r++) {
        const std::vector<double> peer = PeerFirstSounds(kStarts), mine = OurFirstSounds(f, kStarts);
        failed = peer.empty() ? "the peer" : mine.empty() ? "the player" : nullptr;
        if (failed) break;
        theirs.push_back(MedianOf(peer));
        ours.push_back(MedianOf(mine));
        ratios.push_back(ours.back() / theirs.back());
    }
    // The device's thread must not call into the engine while the process ends.
    CloseAudioEngine();
    if (failed) {
        std::printf("first sound: %s failed\n", failed);
        return;
    }
    const Spread ratio = SpreadOf(ratios);
    std::printf("%-12s %10s %10s %22s\n%-12s %8.2fms %8.2fms %6.2f [%5.2f-%5.2f]\n", "case", "ours", "peer",
                "ratio med [range]", "first sound", MedianOf(ours), MedianOf(theirs), ratio.median, ratio.min,
                ratio.max);
}

// The player loading a 6 s WAVE, against sox reading it, as whole processes.
void CompareWholeLoads(const Files &f, int pairs)
{
    const std::string wave = f.dir + "/six.wav", applet = f.dir + "/load.vxa";
    std::system(("sox -n -r 44100 -c 2 -b 16 " + wave + " synth 6 sine 440 sine 554 2>/dev/null").c_str());
    vxpack::Bytes bytes =
        vxpack::AppletBuilder()
            .Name("load")
            .Script(vxasm::Assemble("getglobal r0 \"loadsample\"\nloadconst r1 1\nloadconst r2 \"" + wave +
                                    "\"\ncall r0 3 1\nreturn r0 1\n"))
            .Build();
    FILE *file = std::fopen(applet.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        if (file) std::fclose(file);
        std::printf("the applet could not be written\n");
        return;
    }
    std::fclose(file);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::printf("\nWhole runs: the player's LoadSample of a 6 s WAVE against sox reading it (lua columns: "
                "sox), alternating (goal: within 2x)\n");
    PrintPairsHeader();
    PrintPairs("wave", ComparePairs({ExecutableFolder() + "/veltrixon", applet, "-QUIET"},
                                    {"sox", wave, "-n"}, pairs));
}

int main(int argc, char **argv)
{
    const int wholePairs = TakePairsOption(&argc, argv, 21);
    const int soundRounds = TakeCountOption(&argc, argv, "--rounds=", 7);
    Files &f = Shared();
    MixInputs();
    auto add = [](const char *name, auto function) {
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2);
    };
    add("load_wav/ours", [&f](benchmark::State &s) { Load(s, f.wav); });
    add("load_wav/libavcodec", [&f](benchmark::State &s) { Peer(s, f.wav); });
    add("load_mp3/ours", [&f](benchmark::State &s) { Load(s, f.mp3); });
    add("load_mp3/libavcodec", [&f](benchmark::State &s) { Peer(s, f.mp3); });
    add("mix8/ours", MixOurs);
    add("mix8/plain", MixPlain);
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const struct {
        const char *ours, *peer;
        double goal;
    } pairs[] = {
        {"load_wav/ours", "load_wav/libavcodec", 1.1},
        {"load_mp3/ours", "load_mp3/libavcodec", 1.1},
        {"mix8/ours", "mix8/plain", 1.5},
    };
    std::printf("\nTime per run (ms), ratio = ours / peer\n%-14s %10s %-20s %10s %7s %6s\n", "case", "ours",
                "peer", "peer", "ratio", "goal");
    for (auto &p : pairs) {
        auto ours = reporter.times.find(p.ours), theirs = reporter.times.find(p.peer);
        if (ours == reporter.times.end() || theirs == reporter.times.end()) continue;
        std::printf("%-14s %10.3f %-20s %10.3f %7.2f %6.2f\n", p.ours, ours->second, p.peer, theirs->second,
                    ours->second / theirs->second, p.goal);
    }
    CompareWholeLoads(f, wholePairs);
    CompareFirstSounds(f, soundRounds);
    return 0;
}
