// Video benchmarks. CDXL: frames of 320 x 200 in 5 planes through a palette and in HAM6, each
// decoded to ARGB by the built-in reader beside libavcodec's cdxl decoder on the same chunks
// (its palette frames stay 8-bit, its HAM frames come as 24-bit words). Native movies:
// stepping a 1080p H.264 clip frame after frame into ARGB through OsGetMovieFrame, beside a
// bare libavformat + libavcodec + sws_scale loop over the same file with the same decoder
// threads and conversion. Playback: a 30-second 1080p30 H.264 clip played on the engine's
// threads with the process held to two cores, its frames taken from the display's list as the
// main thread would, beside `ffmpeg -re -i clip -f null -` on the same two cores: CPU seconds
// and dropped frames; then the CPU share of a paused video and of one whose ring stays empty.
#include "peer_rounds.h"

#include "display/display_object.h"
#include "gfx/bitmap/bitmap.h"
#include "media/video/video_display.h"
#include "media/video/video_engine.h"
#include "media/video/video_playback.h"

#include "common/memory.h"
#include "media/video/cdxl/cdxl.h"
#include "platform/app.h"
#include "platform/movies.h"
#include "platform/threads.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>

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

// Times three pairs of video decoders against libavcodec, then measures the CPU use of live
// playback. main makes the inputs of the decoding runs first, so that no timed run pays for them.
// The decoding functions go to PeerRounds under names that the final table looks up again in
// pairs. Playback works apart from that: PlayRound plays its own clip into a FrameSink, whose
// thread empties the display's list, and compares CPU readings from before and after. The playback
// clip lies in the folder of the first clip, so that folder is removed last.
constexpr int kWidth = 320, kHeight = 200, kCdxlFrames = 50, kSound = 1024;

// A CDXL file of random planes and palettes; HAM rows start from a palette colour.
std::string MakeCdxl(const std::string &path, int planes, bool ham)
{
    // Colour map entries take 2 bytes: 2 << 5 is 64 bytes for 32 colours, and HAM has 16 colours
    // in 32 bytes. Rows round up to whole 16-pixel words: (320 + 15) / 16 * 2 = 40 bytes, so 5
    // planes take 40 * 200 * 5 = 40000 bytes.
    const int mapBytes = ham ? 32 : 2 << planes, rowBytes = (kWidth + 15) / 16 * 2;
    const int planeBytes = rowBytes * kHeight * planes;
    // For the 5-plane file this is 32 + 64 + 40000 + 1024 = 41120 bytes per frame, sound included.
    const uint32_t chunk = uint32_t(32 + mapBytes + planeBytes + kSound);
    std::vector<uint8_t> file;
    uint32_t seed = 7;
    // The fixed seed makes the file the same in every run. The top byte is taken because the low
    // bits of such a generator repeat in short cycles.
    auto next = [&seed] { return seed = seed * 1664525 + 1013904223, uint8_t(seed >> 24); };
    for (int n = 0; n < kCdxlFrames; n++) {
        uint8_t header[32] = {1, uint8_t(ham ? 1 : 0)};
        for (int i = 0; i < 4; i++)
            header[2 + i] = uint8_t(chunk >> (24 - 8 * i));
        header[14] = kWidth >> 8, header[15] = kWidth & 255, header[16] = 0, header[17] = kHeight;
        header[19] = uint8_t(planes), header[20] = uint8_t(mapBytes >> 8), header[21] = uint8_t(mapBytes);
        header[22] = kSound >> 8, header[23] = kSound & 255;
        file.insert(file.end(), header, header + 32);
        // Even bytes keep only their low four bits, so each big-endian colour word stays at or
        // below 0x0FFF.
        for (int i = 0; i < mapBytes; i++)
            file.push_back(i % 2 ? next() : next() & 15);
        const size_t planesAt = file.size();
        for (int i = 0; i < planeBytes + kSound; i++)
            file.push_back(next());
        // The two control planes clear at the start of each row.
        if (ham)
            for (int p = 4; p < 6; p++)
                for (int y = 0; y < kHeight; y++)
                    file[planesAt + size_t((p * kHeight + y) * rowBytes)] &= 0x7F;
    }
    FILE *out = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    return path;
}

// Holds one CDXL file in two forms: packets from the built-in reader for Ours, and raw chunks for
// Peer. There is no destructor, so the reader and its packets live until the process ends, and
// copying or moving a Clip only passes the same pointers on.
struct Clip {
    std::string path;
    CDXLReader *reader = nullptr;
    std::vector<CDXLPacket *> packets;
    std::vector<std::vector<uint8_t>> chunks; // header, colour map and planes, as the peer takes them
    explicit Clip(const std::string &file) : path(file)
    {
        VideoOpenInfo info{};
        reader = OpenCDXL(path.c_str(), &info);
        VideoPacketInfo packet{};
        while (reader && NextCDXLPacket(reader, &packet) == 0) {
            if (packet.type == 0)
                packets.push_back(static_cast<CDXLPacket *>(packet.packet));
            else
                FreeCDXLPacket(packet.packet);
        }
        FILE *in = std::fopen(path.c_str(), "rb");
        const size_t chunk = size_t(reader->chunkSize), used = chunk - size_t(reader->soundSize);
        for (int n = 0; n < kCdxlFrames; n++) {
            std::vector<uint8_t> bytes(chunk);
            if (std::fread(bytes.data(), 1, chunk, in) != chunk) break;
            bytes.resize(used);
            chunks.push_back(bytes);
        }
        std::fclose(in);
    }
};

std::vector<Clip> &Clips()
{
    // The initialiser runs once, on the first call. Index 0 is the palette file and index 1 the
    // HAM file, which the numbers passed in main rely on.
    static std::vector<Clip> clips = [] {
        char pattern[] = "/tmp/vxbenchvideo.XXXXXX";
        const std::string dir = mkdtemp(pattern);
        std::vector<Clip> made;
        made.emplace_back(MakeCdxl(dir + "/palette.cdxl", 5, false));
        made.emplace_back(MakeCdxl(dir + "/ham6.cdxl", 6, true));
        std::system(("rm -rf '" + dir + "'").c_str());
        return made;
    }();
    return clips;
}

void Ours(benchmark::State &state, int clip)
{
    Clip &c = Clips()[size_t(clip)];
    // Room for 200 rows of up to 320 * 4 + 256 = 1536 bytes, counted in 4-byte words: 76800 words,
    // where the bare pixels take 64000.
    std::vector<uint32_t> frame((kWidth * 4 + 256) * kHeight / 4);
    uint8_t *planes[3] = {reinterpret_cast<uint8_t *>(frame.data()), nullptr, nullptr};
    int32_t pitches[3] = {};
    for (auto _ : state) {
        for (CDXLPacket *packet : c.packets) {
            VideoFrameInfo info{planes, pitches, 0, 0, 0, 0};
            DecodeCDXLFrame(c.reader, packet, &info);
            benchmark::DoNotOptimize(frame.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.packets.size()));
}

void Peer(benchmark::State &state, int clip)
{
    Clip &c = Clips()[size_t(clip)];
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_CDXL);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    context->width = kWidth;
    context->height = kHeight;
    if (!codec || avcodec_open2(context, codec, nullptr) < 0) {
        state.SkipWithError("no cdxl decoder");
        return;
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    for (auto _ : state) {
        for (std::vector<uint8_t> &chunk : c.chunks) {
            // The packet only borrows the chunk and has no buffer reference, so libavcodec copies
            // the data on sending and av_packet_free leaves the chunk alone. That copy counts in
            // the peer's time.
            packet->data = chunk.data();
            packet->size = int(chunk.size());
            // A chunk holds one whole frame, so a frame has to come out right after each chunk
            // goes in; a request for more input counts as a failure here.
            if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, frame) < 0) {
                state.SkipWithError("decode failed");
                break;
            }
            benchmark::DoNotOptimize(frame->data[0]);
            av_frame_unref(frame);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.chunks.size()));
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

// 48 frames at 24 per second make a clip of two seconds. StepOurs and StepPeer both step this many
// frames per run, so a change keeps them comparable.
constexpr int kFrames = 48;
// From here on plain Clip means this string, which hides the struct of the same name. MakeClip
// sets it, and MakePlayClip and main derive the folder from it.
std::string Clip;

bool MakeClip()
{
    char folder[] = "/tmp/vxbench-video.XXXXXX";
    if (!mkdtemp(folder)) return false;
    Clip = std::string(folder) + "/clip1080.mp4";
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v " +
        std::to_string(kFrames) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + Clip + "'";
    return std::system(command.c_str()) == 0;
}

void StepOurs(benchmark::State &state)
{
    OsMovie *movie = nullptr;
    if (OsOpenMovie(Clip.c_str(), nullptr, &movie, nullptr, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("the clip does not open");
        return;
    }
    for (auto _ : state) {
        // Frame 0 follows frame 47 of the pass before, so every pass after the first begins with a
        // jump back, the counterpart of the seek in StepPeer.
        for (int n = 0; n < kFrames; n++) {
            uint32_t *pixels = nullptr;
            int width = 0, height = 0;
            if (OsGetMovieFrame(movie, n, 0, 0, &pixels, &width, &height, nullptr) != 0) {
                state.SkipWithError("a frame is missing");
                break;
            }
            benchmark::DoNotOptimize(pixels[0]);
        }
    }
    OsCloseMovie(movie);
}

// The peer: open once, then per run seek to the start and decode and convert every frame.
void StepPeer(benchmark::State &state)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, Clip.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        state.SkipWithError("the clip does not open");
        return;
    }
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream *stream = format->streams[index];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext *codec = avcodec_alloc_context3(decoder);
    // 0 lets libavcodec pick the thread count from the machine's cores; it has to be set before
    // avcodec_open2 to take effect.
    codec->thread_count = 0;
    avcodec_parameters_to_context(codec, stream->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    const int width = codec->width, height = codec->height;
    std::vector<uint32_t> pixels(size_t(width) * height);
    SwsContext *scaler = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    for (auto _ : state) {
        av_seek_frame(format, index, 0, AVSEEK_FLAG_BACKWARD);
        // The flush drops frames left from before the seek. It also ends the draining state that a
        // null packet starts, in which the decoder would accept no more input.
        avcodec_flush_buffers(codec);
        bool ended = false;
        int decoded = 0;
        while (decoded < kFrames) {
            // Receiving comes before feeding, because threads and frame reordering can hold frames
            // back: one packet may yield none, and a later one may release several.
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), width, height,
                                              AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
                // BGRA bytes read as a little-endian 32-bit word give ARGB. A row is 1920 * 4 =
                // 7680 bytes.
                uint8_t *planes[4] = {reinterpret_cast<uint8_t *>(pixels.data())};
                int pitches[4] = {width * 4};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
                av_frame_unref(frame);
                decoded++;
                continue;
            }
            // Only a request for more input goes on to reading. Any other result ends the pass,
            // and so does such a request once the null packet has been sent.
            if (received != AVERROR(EAGAIN) || ended) break;
            if (av_read_frame(format, packet) < 0) {
                ended = true;
                // At the end of the file a null packet starts draining, and the loop goes on to
                // collect the frames the decoder still holds.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == index) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
        benchmark::DoNotOptimize(pixels[0]);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(scaler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
}

// ---- Playback on the engine's threads --------------------------------------------------------

constexpr int kPlaySeconds = 30;
std::string PlayClip;

bool MakePlayClip()
{
    // Placed beside the first clip, so MakeClip must have run. 30 seconds at 30 frames per second
    // give 900 frames.
    PlayClip = Clip.substr(0, Clip.rfind('/')) + "/play1080p30.mp4";
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t " +
                                std::to_string(kPlaySeconds) +
                                " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + PlayClip + "'";
    return std::system(command.c_str()) == 0;
}

// Adds user and system time. RUSAGE_SELF covers all threads of the process; RUSAGE_CHILDREN counts
// only children that have ended and been waited for, so the peer's time is there once std::system
// has returned.
double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Wall()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The first two cores the process may use, as a taskset list, with the set holding them.
std::string TwoCores(cpu_set_t *two)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    CPU_ZERO(two);
    sched_getaffinity(0, sizeof all, &all);
    std::string list;
    // With cores 2, 5 and 7 allowed this gives "2,5" and the same two in the set. A process
    // allowed a single core gets just that one.
    for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; cpu++) {
        if (!CPU_ISSET(cpu, &all)) continue;
        CPU_SET(cpu, two);
        list += (n++ ? "," : "") + std::to_string(cpu);
    }
    return list;
}

// A display record that only collects frames, and a thread that takes them as the main
// thread does (without drawing them): it sleeps until a frame's wake comes, so that the idle
// figures measure the player, not this thread.
struct FrameSink {
    DisplayObject *display = static_cast<DisplayObject *>(MemAlloc(sizeof(DisplayObject), 1));
    std::atomic<bool> running{true};
    std::atomic<int64_t> taken{0};
    std::thread thread;
    int layer = 0;
    FrameSink()
    {
        display->width = 1920;
        display->height = 1080;
        display->frameLock = OsCreateMutex();
        // The thread starts last, once the lock exists, because its first step is Take, which
        // locks it.
        thread = std::thread([this] {
            while (running) {
                Take();
                OsWaitForEvent(nullptr, nullptr);
            }
        });
    }
    void Take()
    {
        // The whole list is detached under the lock and freed after it, so a thread that adds
        // frames waits for two pointer steps and not for the frees.
        OsLockMutex(display->frameLock);
        PendingVideoFrame *frames = display->pendingFrames;
        display->pendingFrames = nullptr;
        OsUnlockMutex(display->frameLock);
        while (PendingVideoFrame *frame = frames) {
            frames = frame->next;
            DisposeBitMap(frame->bitmap);
            MemFree(frame);
            taken++;
        }
    }
    ~FrameSink()
    {
        // The order matters: running goes false before the wake, so the woken thread leaves its
        // loop. After the join the last Take frees what is still queued, and only then can the
        // lock and the display go. The engine must have stopped adding frames by this time.
        running = false;
        OsPostWakeEvent();
        thread.join();
        Take();
        OsFreeMutex(display->frameLock);
        MemFree(display);
    }
};

VideoHandle *OpenPlayClip()
{
    VideoHandle *handle = nullptr;
    char temp[1024];
    int width = 0, height = 0, duration = 0, canSeek = 0;
    const PluginInfo *loader = nullptr;
    if (VideoEngineOpen(PlayClip.c_str(), "", "", temp, sizeof temp, &handle, &width, &height, &duration,
                        &canSeek, &loader) != 0)
        return nullptr;
    return handle;
}

struct PlayFigures {
    double ours = 0, peer = 0;
    int64_t presented = 0, dropped = 0;
};

// One round: our playback of the whole clip, then the peer's, both on the same two cores.
bool PlayRound(PlayFigures *f)
{
    cpu_set_t two, saved;
    sched_getaffinity(0, sizeof saved, &saved);
    const std::string cores = TwoCores(&two);
    // The mask is set for this thread only, but threads started later inherit it, so this comes
    // before the clip is opened and the sink starts its thread.
    sched_setaffinity(0, sizeof two, &two);
    bool ok = false;
    if (VideoHandle *handle = OpenPlayClip()) {
        FrameSink sink;
        const double cpu = CpuSeconds(RUSAGE_SELF);
        // Frames go through the display's list as for a layer, so nothing blits here.
        if (VideoEngineStart(nullptr, handle, ObjectId{1, nullptr}, &sink, sink.display, 0, 0, 0, 0, 64, 0,
                             -1, &sink.layer) == 0) {
            // Leaves ten seconds of grace beyond the 30 of the clip. A playback still unfinished
            // after that makes ok false, and Playback leaves the round out.
            const double until = Wall() + kPlaySeconds + 10;
            while (!VideoEngineIsFinished(handle) && Wall() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const VideoPlaybackStats stats = GetVideoPlaybackStats(handle);
            f->ours = CpuSeconds(RUSAGE_SELF) - cpu;
            f->presented = stats.presented;
            f->dropped = stats.dropped;
            ok = VideoEngineIsFinished(handle) != 0;
            // Stopping and closing both come before the sink goes out of scope, because the engine
            // was given the sink's display and layer to work with.
            VideoEngineStop(handle, sink.display, 1);
        }
        VideoEngineClose(handle);
    }
    // The old mask comes back before the peer starts; the peer gets the same two cores from
    // taskset instead.
    sched_setaffinity(0, sizeof saved, &saved);
    const double peerCpu = CpuSeconds(RUSAGE_CHILDREN);
    const std::string command =
        "taskset -c " + cores + " ffmpeg -nostdin -loglevel error -re -i '" + PlayClip + "' -f null -";
    ok = ok && std::system(command.c_str()) == 0;
    f->peer = CpuSeconds(RUSAGE_CHILDREN) - peerCpu;
    return ok;
}

// The share of one core the process uses over seconds while the video rests.
double IdleShare(VideoHandle *handle, double seconds)
{
    const double cpu = CpuSeconds(RUSAGE_SELF), wall = Wall();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Divides by the measured time, since a sleep can overrun. All threads count: 0.03 CPU seconds
    // over 3 seconds give 0.01, printed as 1.00%.
    return (CpuSeconds(RUSAGE_SELF) - cpu) / (Wall() - wall);
}

void Playback(int rounds)
{
    if (!MakePlayClip()) {
        std::printf("video: ffmpeg could not make the 1080p30 clip\n");
        return;
    }
    std::vector<PlayFigures> runs;
    for (int r = 0; r < rounds; r++) {
        PlayFigures f;
        if (PlayRound(&f)) runs.push_back(f);
    }
    std::printf("\nPlayback of %d s of 1080p30 H.264 on two cores; CPU seconds, ratio = ours / "
                "ffmpeg -re (goal 1.5 or less)\n",
                kPlaySeconds);
    std::vector<double> ratios;
    for (const PlayFigures &f : runs) {
        ratios.push_back(f.ours / f.peer);
        std::printf(
            "  ours %6.2f s  ffmpeg %6.2f s  ratio %5.2f  frames %lld presented, %lld dropped (%.2f%%)\n",
            f.ours, f.peer, f.ours / f.peer, static_cast<long long>(f.presented),
            static_cast<long long>(f.dropped),
            100.0 * double(f.dropped) / double(std::max<int64_t>(f.presented + f.dropped, 1)));
    }
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        // With an even number of runs this takes the upper of the two middle ratios: 1.10 and 1.30
        // give 1.30.
        std::printf("  ratio median %.2f, range %.2f-%.2f over %zu runs\n", ratios[ratios.size() / 2],
                    ratios.front(), ratios.back(), ratios.size());
    } else {
        std::printf("  the clip did not play through\n");
    }

    // A paused video, and one that has played to its end (its ring stays empty).
    if (VideoHandle *handle = OpenPlayClip()) {
        FrameSink sink;
        if (VideoEngineStart(nullptr, handle, ObjectId{1, nullptr}, &sink, sink.display, 0, 0, 0, 0, 64, 0,
                             -1, &sink.layer) == 0) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            VideoEnginePause(handle);
            const double paused = IdleShare(handle, 3);
            VideoEngineResume(handle);
            // Jumps to 29000 ms, so that only the last second has to play before the ring runs
            // empty.
            VideoEngineSeek(handle, (kPlaySeconds - 1) * 1000);
            const double until = Wall() + 10;
            while (!VideoEngineIsFinished(handle) && Wall() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const double empty = IdleShare(handle, 3);
            std::printf("  paused: %.2f%% of a core; empty ring: %.2f%% of a core (goal under 1%%)\n",
                        paused * 100, empty * 100);
            VideoEngineStop(handle, sink.display, 1);
        }
        VideoEngineClose(handle);
    }
    std::remove(PlayClip.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (!MakeClip()) {
        std::printf("video: ffmpeg could not make the 1080p clip; run ./setup\n");
        return 1;
    }
    // Builds the CDXL clips now, since the first call would otherwise fall into a benchmark.
    Clips();
    PeerRounds rounds;
    rounds.Add("cdxl_palette/ours", [](benchmark::State &s) { Ours(s, 0); });
    rounds.Add("cdxl_palette/libavcodec", [](benchmark::State &s) { Peer(s, 0); });
    rounds.Add("cdxl_ham6/ours", [](benchmark::State &s) { Ours(s, 1); });
    rounds.Add("cdxl_ham6/libavcodec", [](benchmark::State &s) { Peer(s, 1); });
    rounds.Add("native_1080p/ours", StepOurs);
    rounds.Add("native_1080p/ffmpeg", StepPeer);
    // --playback-rounds=N: rounds of the playback comparison (default 2; 0 leaves it out).
    int playRounds = 2;
    for (int i = 1; i < argc; i++) {
        // 18 is the length of the prefix. Text that is not a number counts as 0, and a negative
        // number is raised to 0. The option is then shifted out of argv, so that PeerRounds does
        // not see it.
        if (std::strncmp(argv[i], "--playback-rounds=", 18) != 0) continue;
        playRounds = std::max(0, std::atoi(argv[i] + 18));
        for (int j = i; j + 1 < argc; j++)
            argv[j] = argv[j + 1];
        argc--;
        break;
    }
    const bool ran = rounds.Run(&argc, argv);
    if (ran && playRounds > 0) Playback(playRounds);
    std::remove(Clip.c_str());
    // Works only on an empty folder: Playback has removed its own clip, and the line before this
    // one removes the other.
    rmdir(Clip.substr(0, Clip.rfind('/')).c_str());
    if (!ran) return 0;

    std::printf("\nTime per run (ms, medians over the rounds), ratio = ours / peer: median (range)\n"
                "%-20s %10s %-24s %10s %7s %13s %6s\n",
                "case", "ours", "peer", "peer", "ratio", "range", "goal");
    const struct {
        const char *ours, *peer;
        double goal;
    } pairs[] = {
        {"cdxl_palette/ours", "cdxl_palette/libavcodec", 1.2},
        {"cdxl_ham6/ours", "cdxl_ham6/libavcodec", 1.2},
        {"native_1080p/ours", "native_1080p/ffmpeg", 1.1},
    };
    for (const auto &p : pairs) {
        PeerRounds::Figures f;
        if (rounds.Compare(p.ours, p.peer, &f))
            std::printf("%-20s %10.3f %-24s %10.3f %7.2f %6.2f-%-6.2f %6.2f\n", p.ours, f.ours, p.peer,
                        f.peer, f.ratio, f.lowest, f.highest, p.goal);
    }
    std::printf(
        "(CDXL: %d frames per run; native: %d frames of 1920 x 1080 H.264 per run, stepped to ARGB)\n",
        kCdxlFrames, kFrames);
    return 0;
}
