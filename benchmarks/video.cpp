// Video benchmarks. Native movies: stepping a 1080p H.264 clip frame after frame into ARGB
// through OsGetMovieFrame, beside a bare libavformat + libavcodec + sws_scale loop over the
// same file with the same decoder threads and conversion.
#include "peer_rounds.h"

#include "platform/os.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kFrames = 48;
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
        avcodec_flush_buffers(codec);
        bool ended = false;
        int decoded = 0;
        while (decoded < kFrames) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), width, height,
                                              AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
                uint8_t *planes[4] = {reinterpret_cast<uint8_t *>(pixels.data())};
                int pitches[4] = {width * 4};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
                av_frame_unref(frame);
                decoded++;
                continue;
            }
            if (received != AVERROR(EAGAIN) || ended) break;
            if (av_read_frame(format, packet) < 0) {
                ended = true;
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

} // namespace

int main(int argc, char **argv)
{
    if (!MakeClip()) {
        std::printf("video: ffmpeg could not make the 1080p clip; run ./setup\n");
        return 1;
    }
    PeerRounds rounds;
    rounds.Add("native_1080p/ours", StepOurs);
    rounds.Add("native_1080p/ffmpeg", StepPeer);
    const bool ran = rounds.Run(&argc, argv);
    std::remove(Clip.c_str());
    rmdir(Clip.substr(0, Clip.rfind('/')).c_str());
    if (!ran) return 0;

    std::printf("\nTime per run (ms, medians over the rounds), ratio = ours / peer: median (range)\n"
                "%-20s %10s %-20s %10s %7s %13s %6s\n",
                "case", "ours", "peer", "peer", "ratio", "range", "goal");
    PeerRounds::Figures f;
    if (rounds.Compare("native_1080p/ours", "native_1080p/ffmpeg", &f))
        std::printf("%-20s %10.3f %-20s %10.3f %7.2f %6.2f-%-6.2f %6.2f\n", "native_1080p/ours", f.ours,
                    "native_1080p/ffmpeg", f.peer, f.ratio, f.lowest, f.highest, 1.1);
    std::printf("(%d frames of 1920 x 1080 H.264 per run, stepped to ARGB)\n", kFrames);
    return 0;
}
