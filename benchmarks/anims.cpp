// Anim reader benchmarks. Motion JPEG: a 640 x 480 AVI made by ffmpeg, every frame read with
// ReadAviFrame into ARGB, beside libavcodec's mjpeg decoder on the same packets (its frames
// stay YUV). IFF ANIM: a 320 x 200 anim of 5 planes with byte vertical deltas from the test
// writer, every frame read with ReadIffAnimFrame into ARGB, beside libavcodec's iff decoder on
// the packets libavformat's demuxer cuts from the same file (its frames stay 8-bit).
#include "peer_rounds.h"

#include "kernel/vfs/vfs.h"
#include "media/anim/avi_reader.h"
#include "media/anim/iff_anim.h"
#include "platform/os.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kAviFrames = 30, kIffFrames = 24;

std::string Dir()
{
    static const std::string dir = [] {
        char pattern[] = "/tmp/vxbenchanims.XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return dir;
}

std::string AviPath()
{
    return Dir() + "/clip.avi";
}
std::string IffPath()
{
    return Dir() + "/clip.anim";
}

bool MakeFiles()
{
    const std::string avi = "ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -frames:v " +
                            std::to_string(kAviFrames) + " -c:v mjpeg -q:v 3 '" + AviPath() + "' </dev/null";
    const std::string iff = "python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/iffanim_make.py' '" +
                            IffPath() + "' --op 5 --width 320 --height 200 --planes 5 --frames " +
                            std::to_string(kIffFrames);
    return std::system(avi.c_str()) == 0 && std::system(iff.c_str()) == 0;
}

// The packets of the file's video stream as libavformat cuts them, with the stream's codec.
struct Packets {
    std::vector<AVPacket *> list;
    AVCodecParameters *parameters = nullptr;
    explicit Packets(const std::string &path)
    {
        AVFormatContext *format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return;
        if (avformat_find_stream_info(format, nullptr) >= 0) {
            const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (index >= 0) {
                parameters = avcodec_parameters_alloc();
                avcodec_parameters_copy(parameters, format->streams[index]->codecpar);
                AVPacket *packet = av_packet_alloc();
                while (av_read_frame(format, packet) >= 0) {
                    if (packet->stream_index == index) list.push_back(av_packet_clone(packet));
                    av_packet_unref(packet);
                }
                av_packet_free(&packet);
            }
        }
        avformat_close_input(&format);
    }
};

Packets &AviPackets()
{
    static Packets packets(AviPath());
    return packets;
}
Packets &IffPackets()
{
    static Packets packets(IffPath());
    return packets;
}

// Reads every frame of the anim into ARGB words, run after run.
template <typename Read> void ReadEveryFrame(benchmark::State &state, int frames, Read read)
{
    for (auto _ : state) {
        for (int n = 0; n < frames; n++) {
            uint32_t *pixels = read(n);
            if (!pixels) {
                state.SkipWithError("a frame does not decode");
                break;
            }
            benchmark::DoNotOptimize(pixels[0]);
            MemFree(pixels);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

void AviOurs(benchmark::State &state)
{
    VfsFile *file = VfsOpenFile(AviPath().c_str(), VFS_READ, nullptr);
    int width = 0, height = 0, frames = 0;
    AviAnimReader *reader = file ? OpenAviAnim(file, &width, &height, &frames) : nullptr;
    if (!reader) {
        state.SkipWithError("the AVI does not open");
        return;
    }
    ReadEveryFrame(state, frames, [reader](int n) { return ReadAviFrame(reader, n); });
    FreeAviAnim(reader);
}

void IffOurs(benchmark::State &state)
{
    VfsFile *file = VfsOpenFile(IffPath().c_str(), VFS_READ, nullptr);
    int width = 0, height = 0, frames = 0;
    IffAnimReader *reader = file ? OpenIffAnim(file, 0, &width, &height, &frames, 0) : nullptr;
    if (!reader) {
        state.SkipWithError("the IFF ANIM does not open");
        return;
    }
    ReadEveryFrame(state, frames, [reader](int n) {
        int transparent = 0;
        return ReadIffAnimFrame(reader, n, &transparent);
    });
    FreeIffAnim(reader);
}

// Every packet through a decoder opened once per run (the iff decoder keeps the planes of
// the frames before).
void Peer(benchmark::State &state, Packets &packets)
{
    const AVCodec *codec = packets.parameters ? avcodec_find_decoder(packets.parameters->codec_id) : nullptr;
    if (!codec || packets.list.empty()) {
        state.SkipWithError("no packets or no decoder");
        return;
    }
    AVFrame *frame = av_frame_alloc();
    for (auto _ : state) {
        AVCodecContext *context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, packets.parameters);
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) < 0) {
            state.SkipWithError("the decoder does not open");
            avcodec_free_context(&context);
            break;
        }
        for (AVPacket *packet : packets.list) {
            if (avcodec_send_packet(context, packet) < 0) continue;
            while (avcodec_receive_frame(context, frame) == 0) {
                benchmark::DoNotOptimize(frame->data[0]);
                av_frame_unref(frame);
            }
        }
        avcodec_free_context(&context);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(packets.list.size()));
    av_frame_free(&frame);
}

} // namespace

int main(int argc, char **argv)
{
    if (!MakeFiles()) {
        std::printf("anims: ffmpeg or the IFF ANIM writer failed; run ./setup\n");
        return 1;
    }
    AviPackets();
    IffPackets();
    PeerRounds rounds;
    rounds.Add("mjpeg_640x480/ours", AviOurs);
    rounds.Add("mjpeg_640x480/libavcodec", [](benchmark::State &s) { Peer(s, AviPackets()); });
    rounds.Add("iffanim_320x200/ours", IffOurs);
    rounds.Add("iffanim_320x200/libavcodec", [](benchmark::State &s) { Peer(s, IffPackets()); });
    const bool ran = rounds.Run(&argc, argv);
    std::system(("rm -rf '" + Dir() + "'").c_str());
    if (!ran) return 0;
    std::printf("\nTime per run (ms, medians over the rounds), ratio = ours / peer: median (range)\n"
                "%-22s %10s %-28s %10s %7s %13s %6s\n",
                "case", "ours", "peer", "peer", "ratio", "range", "goal");
    const struct {
        const char *ours, *peer;
        double goal;
    } pairs[] = {
        {"mjpeg_640x480/ours", "mjpeg_640x480/libavcodec", 1.5},
        {"iffanim_320x200/ours", "iffanim_320x200/libavcodec", 1.5},
    };
    for (const auto &p : pairs) {
        PeerRounds::Figures f;
        if (rounds.Compare(p.ours, p.peer, &f))
            std::printf("%-22s %10.3f %-28s %10.3f %7.2f %6.2f-%-6.2f %6.2f\n", p.ours, f.ours, p.peer,
                        f.peer, f.ratio, f.lowest, f.highest, p.goal);
    }
    std::printf(
        "(Motion JPEG: %d frames per run; IFF ANIM: %d frames per run, each decoded from frame 0 on)\n",
        kAviFrames, kIffFrames);
    return 0;
}
