// The audio output: one device callback of 32 channels x 1024 frames at mixed rates and
// formats through the mixer core, beside a plain loop that adds pre-converted floats with
// the same gains and beside SDL_MixAudioFormat over the same floats; and the latency from
// starting a sample to the callback that sounds it, beside a bare SDL tone program on the
// same dummy device.
#include "peer_reporter.h"

#include "common/memory.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_mixer.h"
#include "media/sound/pcm.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Measures the mixer in two ways: the time to render one block of 32 sounding channels, and the
// delay between starting a sample and its first render. The render benchmarks run on an output
// that does nothing, so the benchmark's own thread is the one calling Render. The latency part
// closes that engine and opens a real device, so main runs it after the benchmarks. Both peers mix
// ready-made float inputs with volumes derived from the same channel numbers, which leaves
// resampling and format conversion as extra work on our side.
constexpr int kChannels = 32, kFrames = 1024, kDeviceRate = 48000;
// Taken in turn by channel number modulo 8, with the sample format modulo 4, so a rate always
// meets the same format: channels 0, 8, 16 and 24 are all 44100 Hz mono 16-bit. The 48000 Hz
// channels alone already match the device rate.
constexpr int kRates[] = {44100, 22050, 48000, 32000, 11025, 96000, 8000, 24000};

// Reports the device rate and success but ignores the render function, so no callback thread
// competes with the benchmark.
int NullOpen(AudioRenderFn, int *rate)
{
    *rate = kDeviceRate;
    return 0;
}
void Nothing() {}
const AudioOutputOps NullOutput = {NullOpen, Nothing, Nothing, Nothing, Nothing, Nothing};

// 32 samples of 10 s, mono and stereo 16-bit and 8-bit, each playing in a loop.
struct Bank {
    std::vector<SampleBuffer *> buffers;
    Bank()
    {
        // Output and channel count are set before InitAudio, which opens the engine with them.
        SetAudioOutput(&NullOutput);
        SetAudioChannelRequest(kChannels);
        InitAudio(nullptr);
        const int codes[] = {SAMPLE_MONO16, SAMPLE_STEREO16, SAMPLE_MONO8, SAMPLE_STEREO8};
        for (int i = 0; i < kChannels; i++) {
            const int rate = kRates[i % 8], code = codes[i % 4];
            const int64_t frames = int64_t{rate} * 10;
            // Ten seconds at the sample's own rate: 441000 frames at 44100 Hz, times the size of a
            // frame.
            const int64_t bytes = frames * SampleFormatBytes(code);
            auto *data = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(bytes), 0));
            // A cheap pattern that steps by 7 and wraps at 256, shifted by the channel number so
            // the samples differ.
            for (int64_t b = 0; b < bytes; b++)
                data[b] = static_cast<uint8_t>(b * 7 + i);
            SampleBuffer *buffer = nullptr;
            CreateSampleBuffer(data, frames, rate, code, &buffer, nullptr);
            buffers.push_back(buffer);
            // Volumes run from 40 to 71 and pans from 0 to 248. The peers repeat these formulas,
            // so a change here has to be made there too.
            StartSampleChannel(nullptr, buffer, ObjectId{i + 1, nullptr}, bytes, rate, 40 + i, i * 8, -1,
                               1000, -1);
        }
        // StartSampleChannel only arms a channel; this one call then starts all 32 together.
        StartArmedChannels();
    }
};

// The bank is built on the first call and stays for the rest of the run, so repeated benchmark
// runs do not start further channels.
Bank &Samples()
{
    static Bank bank;
    return bank;
}

void RenderOurs(benchmark::State &state)
{
    Samples();
    std::vector<float> out(kFrames * 2);
    for (auto _ : state) {
        // Each call continues where the last one stopped, so the iterations work through the
        // samples instead of mixing one block repeatedly.
        Render(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
}

// The channels already converted to float stereo at the device rate.
std::vector<std::vector<float>> &Converted()
{
    // Computed once and shared by both peers. Each channel has a sine of its own frequency, 1024
    // frames of interleaved left and right.
    static std::vector<std::vector<float>> inputs = [] {
        std::vector<std::vector<float>> v(kChannels, std::vector<float>(kFrames * 2));
        for (int c = 0; c < kChannels; c++)
            for (int i = 0; i < kFrames * 2; i++)
                v[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    std::sin(static_cast<float>(i * (c + 1)) * 0.01f);
        return v;
    }();
    return inputs;
}

void RenderPlain(benchmark::State &state)
{
    std::vector<float> out(kFrames * 2);
    float gains[kChannels][2];
    // The pan gains come from the mixer's own function, so channel 5 gets pan 40 here as it does
    // in the bank.
    for (int c = 0; c < kChannels; c++)
        PanGains(c * 8, &gains[c][0], &gains[c][1]);
    for (auto _ : state) {
        // The channels are added to the buffer, so it has to start from silence.
        std::memset(out.data(), 0, out.size() * sizeof(float));
        for (int c = 0; c < kChannels; c++) {
            const float *in = Converted()[static_cast<size_t>(c)].data();
            const float left = gains[c][0] * VolumeGain(40 + c), right = gains[c][1] * VolumeGain(40 + c);
            for (int i = 0; i < kFrames; i++) {
                out[static_cast<size_t>(2 * i)] += in[2 * i] * left;
                out[static_cast<size_t>(2 * i + 1)] += in[2 * i + 1] * right;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void RenderSdl(benchmark::State &state)
{
    std::vector<float> out(kFrames * 2);
    for (auto _ : state) {
        std::memset(out.data(), 0, out.size() * sizeof(float));
        // SDL applies one volume to both sides and has no pan. The length is in bytes: 1024 frames
        // of two 4-byte floats, 8192. The inputs' 0 to 128 scale is SDL's own, hence the doubling.
        for (int c = 0; c < kChannels; c++)
            SDL_MixAudioFormat(reinterpret_cast<Uint8 *>(out.data()),
                               reinterpret_cast<const Uint8 *>(Converted()[static_cast<size_t>(c)].data()),
                               AUDIO_F32SYS, kFrames * 2 * sizeof(float), (40 + c) * 2);
        benchmark::DoNotOptimize(out.data());
    }
}

// Milliseconds on a clock that does not jump back; the tone's callback and the waiting thread both
// read it, so their values can be subtracted.
double Now()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Latency on the dummy device ----------------------------------------------------------

std::atomic<int> ToneWanted{0};
// 0 means not sounded yet. The measuring thread clears it and the callback fills it in.
std::atomic<double> ToneAt{0};

void ToneCallback(void *, Uint8 *stream, int bytes)
{
    auto *out = reinterpret_cast<float *>(stream);
    // Counts floats, both channels together.
    const int n = bytes / 4;
    // Read once, so a whole block is either tone or silence even if the flag changes meanwhile.
    const bool on = ToneWanted.load();
    for (int i = 0; i < n; i++)
        out[i] = on ? 0.25f * std::sin(static_cast<float>(i) * 0.05f) : 0.0f;
    // Stamps the first block with the tone alone; later blocks find a nonzero time and leave it.
    if (on && ToneAt.load() == 0) ToneAt.store(Now());
}

// Milliseconds from asking for a tone to the callback that plays it, over rounds.
std::vector<double> PeerLatency(int rounds)
{
    std::vector<double> times;
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_AudioSpec want{}, have{};
    want.freq = kDeviceRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = ToneCallback;
    // With no changes allowed, SDL converts for the device if needed and the callback still gets
    // float stereo at 48000 Hz.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) return times;
    SDL_PauseAudioDevice(device, 0);
    for (int r = 0; r < rounds; r++) {
        // Waits of 7 to 11 ms shift the start against the device's period, so the rounds do not
        // all begin at the same point of it.
        SDL_Delay(7 + static_cast<Uint32>(r % 5));
        // Cleared before the tone is asked for; the time left from the last round would otherwise
        // end the wait at once.
        ToneAt.store(0);
        const double asked = Now();
        ToneWanted.store(1);
        while (ToneAt.load() == 0)
            SDL_Delay(0);
        times.push_back(ToneAt.load() - asked);
        ToneWanted.store(0);
    }
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return times;
}

// Returns no times when the engine does not open. The engine from the render benchmarks is closed
// first, since the output is chosen when the engine is initialised.
std::vector<double> OurLatency(int rounds)
{
    std::vector<double> times;
    CloseAudioEngine();
    SetAudioOutput(nullptr);
    SetAudioChannelRequest(8);
    if (InitAudio(nullptr)) return times;
    const int frames = 48000;
    auto *data = static_cast<uint8_t *>(MemAlloc(frames * 2, 0));
    for (int i = 0; i < frames; i++) {
        const auto v = static_cast<int16_t>(8000 * std::sin(i * 0.05));
        // Copies the two bytes of the value instead of writing through a cast pointer into the
        // byte array.
        std::memcpy(data + 2 * i, &v, 2);
    }
    SampleBuffer *buffer = nullptr;
    CreateSampleBuffer(data, frames, 48000, SAMPLE_MONO16, &buffer, nullptr);
    for (int r = 0; r < rounds; r++) {
        SDL_Delay(7 + static_cast<Uint32>(r % 5));
        const double asked = Now();
        StartSampleChannel(nullptr, buffer, ObjectId{1, nullptr}, frames * 2, 48000, 64, 128, -1, 1, -1);
        StartArmedChannels();
        // The first render of the channel stamps its start.
        while (Load(Mixer.channels[0].firstRender))
            SDL_Delay(0);
        times.push_back(Now() - asked);
        // Stops the sample so that the next round starts with no channel busy and can watch
        // channel 0 again.
        StopSampleChannels(buffer, -1);
    }
    // Closing comes first, so nothing renders from the buffer when it is freed.
    CloseAudioEngine();
    FreeSampleBuffer(buffer);
    return times;
}

// Takes the times by value, as sorting changes their order. Of 40 sorted values the median is the
// one at index 20, the upper of the middle two.
void PrintLatency(const char *name, std::vector<double> times)
{
    if (times.empty()) {
        std::printf("%-22s (no device)\n", name);
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf("%-22s median %6.2f ms, range %6.2f .. %6.2f ms over %zu starts\n", name,
                times[times.size() / 2], times.front(), times.back(), times.size());
}

} // namespace

// Runs the render benchmarks, prints their ratios from the collected times, then measures latency.
int main(int argc, char **argv)
{
    // A headless run still has a device to measure.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto add = [](const char *name, auto function) {
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->MinTime(1);
    };
    add("callback32/ours", RenderOurs);
    add("callback32/plain", RenderPlain);
    add("callback32/SDL_MixAudioFormat", RenderSdl);
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nOne callback of %d channels x %d frames (us), ratio = ours / peer\n", kChannels, kFrames);
    for (const char *peer : {"callback32/plain", "callback32/SDL_MixAudioFormat"}) {
        auto ours = reporter.times.find("callback32/ours"), theirs = reporter.times.find(peer);
        // A benchmark left out by a filter has no entry, so its comparison is passed over.
        if (ours == reporter.times.end() || theirs == reporter.times.end()) continue;
        std::printf("%-16s %8.1f %-30s %8.1f %6.2f (goal 2.00 beside plain, under 1000 us)\n",
                    "callback32/ours", ours->second, peer, theirs->second, ours->second / theirs->second);
    }
    // 512 frames at 48000 Hz last 10.7 ms, the scale against which the latencies are read.
    std::printf("\nStart latency on the dummy device (one period is %.1f ms)\n", 512 * 1000.0 / kDeviceRate);
    PrintLatency("PlaySample/ours", OurLatency(40));
    PrintLatency("tone/bare SDL", PeerLatency(40));
    return 0;
}
