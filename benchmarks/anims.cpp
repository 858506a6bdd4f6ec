// Anim benchmarks. Motion JPEG: a 640 x 480 AVI made by ffmpeg, every frame read with
// ReadAviFrame into ARGB, beside libavcodec's mjpeg decoder on the same packets (its frames
// stay YUV); and LoadAnim of a 200-frame one (every frame decoded into a bitmap of the anim,
// then FreeAnim) beside the same decoder on its packets. IFF ANIM: a 320 x 200 anim of 5 planes with byte
// vertical deltas from the test writer, every frame read with ReadIffAnimFrame into ARGB, beside libavcodec's
// iff decoder on the packets libavformat's demuxer cuts from the same file (its frames stay 8-bit). Saving:
// an anim of 100 frames of 1280 x 720 saved as Motion JPEG at quality 90 (SaveAnim's writer), beside
// libavcodec's mjpeg encoder on the same frames (converted from BGRA by libswscale). Playback: a blocking
// PlayAnim step of a 1920 x 1080 masked in-memory anim without layers (the vertical-blank wait left out),
// beside SDL_BlitSurface of the same frames over a saved background.
//
// The AVIX run (documented, not in ./test): `bench_anims --avix` writes more than 1 GB of
// noise frames and checks with ffprobe that the "AVIX" part is read whole.
#include "bench_player.h"
#include "moving_scene.h"
#include "peer_rounds.h"
#include "scene_display.h"

#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/planes/planes.h"
#include "kernel/vfs/vfs.h"
#include "media/anim/anim_object.h"
#include "media/anim/anim_playback.h"
#include "media/anim/anim_save.h"
#include "media/anim/avi_reader.h"
#include "media/anim/avi_writer.h"
#include "media/anim/iff_anim.h"
#include "objects/bgpic/bgpic.h"

#include <SDL2/SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Makes three clips in a temporary directory, times five of the player's anim jobs against a peer
// library doing comparable work, and prints one ratio per pair. main fixes the order: the clips
// come first, then the packets are demuxed, then PeerRounds runs the functions, and the directory
// is removed before the table is printed. The decoding peers share one function, Peer, which
// replays packets held in memory, while saving and playback build their pictures from formulas
// that both sides use. Setup and teardown in the player's functions stand outside their timed
// loops. A missing file, decoder or anim marks that benchmark as skipped instead of ending the
// program.
constexpr int kAviFrames = 30, kIffFrames = 24, kLoadFrames = 200;
constexpr int kSaveWidth = 1280, kSaveHeight = 720, kSaveFrames = 100, kSaveDistinct = 10;
constexpr int kPlayFrames = 6;

// The first call creates the directory and later calls return the same name, so the path functions
// agree with one another. mkdtemp writes the random letters over the six X in place, which is why
// the pattern is a local array and not a pointer to a literal. main deletes the directory by this
// name.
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
std::string LoadPath()
{
    return Dir() + "/load.avi";
}
std::string IffPath()
{
    return Dir() + "/clip.anim";
}

// True when all three commands exit with 0; a failure stops the chain, so later clips are then not
// made. The input from /dev/null keeps ffmpeg from reading keys off the terminal, and -y lets it
// write without asking.
bool MakeFiles()
{
    const std::string avi = "ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -frames:v " +
                            std::to_string(kAviFrames) + " -c:v mjpeg -q:v 3 '" + AviPath() + "' </dev/null";
    const std::string load = "ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -frames:v " +
                             std::to_string(kLoadFrames) + " -c:v mjpeg -q:v 3 '" + LoadPath() +
                             "' </dev/null";
    // The frame count comes from the same constant that the closing note prints, so changing
    // kIffFrames changes both.
    const std::string iff =
        "python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/anim/iffanim_make.py' '" + IffPath() +
        "' --op 5 --width 320 --height 200 --planes 5 --frames " + std::to_string(kIffFrames);
    return std::system(avi.c_str()) == 0 && std::system(load.c_str()) == 0 && std::system(iff.c_str()) == 0;
}

// The packets of the file's video stream as libavformat cuts them, with the stream's codec.
struct Packets {
    // Clones that this object keeps, because Peer sends the same packets again in each iteration.
    std::vector<AVPacket *> list;
    // Stays null when the file does not open or has no video stream; Peer tests for that before it
    // looks for a decoder.
    AVCodecParameters *parameters = nullptr;
    explicit Packets(const std::string &path)
    {
        AVFormatContext *format = nullptr;
        // A failed open leaves no context behind, so there is nothing to close and both members
        // stay empty.
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return;
        if (avformat_find_stream_info(format, nullptr) >= 0) {
            const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (index >= 0) {
                parameters = avcodec_parameters_alloc();
                avcodec_parameters_copy(parameters, format->streams[index]->codecpar);
                AVPacket *packet = av_packet_alloc();
                while (av_read_frame(format, packet) >= 0) {
                    // The clone holds its own reference to the data, so it outlives the unref
                    // below. Packets of other streams are dropped.
                    if (packet->stream_index == index) list.push_back(av_packet_clone(packet));
                    // av_read_frame fills the packet with a new reference on each success, so the
                    // old one has to be released first, also for a packet that was not kept.
                    av_packet_unref(packet);
                }
                av_packet_free(&packet);
            }
        }
        avformat_close_input(&format);
    }
};

// Demuxes on the first call and returns the same object afterwards. main calls this and its two
// siblings before the rounds start, which keeps file reading out of the peer's times.
Packets &AviPackets()
{
    static Packets packets(AviPath());
    return packets;
}
Packets &LoadPackets()
{
    static Packets packets(LoadPath());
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
            // The reader hands over a fresh buffer per frame and the loop frees it, so allocation
            // and release are part of the measured time.
            uint32_t *pixels = read(n);
            if (!pixels) {
                state.SkipWithError("a frame does not decode");
                break;
            }
            benchmark::DoNotOptimize(pixels[0]);
            MemFree(pixels);
        }
    }
    // Counts frames, not passes: 10 iterations over 30 frames give 300 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

// The file is opened once before the timed loop and the reader is reused over all iterations, so
// the figure covers reading and decoding frames but not parsing the file's headers. The frame
// count comes from the file itself.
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

// LoadAnim of the whole file into anim 7, then FreeAnim, as a script loads and drops it.
void LoadOurs(benchmark::State &state)
{
    // Static, so one player serves all rounds and its start-up is paid once. A failed open is
    // remembered as well: later rounds find null and skip.
    static VmState *vm = OpenBenchPlayer();
    if (!vm) {
        state.SkipWithError("the player does not open");
        return;
    }
    const std::string path = LoadPath();
    for (auto _ : state) {
        // The lambda pushes the arguments in the order a script would give them: the anim's
        // number, then the path.
        const ErrorCode loaded = CallGlobalCommand(vm, "loadanim", [&] {
            lua_pushnumber(vm, 7);
            lua_pushstring(vm, path.c_str());
        });
        // Freed inside the timed loop, so that the next iteration loads into an unused number 7
        // and the 200 bitmaps do not pile up. The time of a run therefore includes the release.
        const ErrorCode freed = CallGlobalCommand(vm, "freeanim", [&] { lua_pushnumber(vm, 7); });
        if (loaded || freed) {
            state.SkipWithError("LoadAnim or FreeAnim failed");
            break;
        }
    }
}

// Works as AviOurs does, with the reader opened once outside the loop. The frames hold deltas
// against earlier ones, so reading them in rising order is the natural case; each new iteration
// asks the same reader to go back to frame 0.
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
        // The call needs somewhere to put this value; the benchmark has no use for it.
        int transparent = 0;
        return ReadIffAnimFrame(reader, n, &transparent);
    });
    FreeIffAnim(reader);
}

// Every packet through a decoder opened once per run (the iff decoder keeps the planes of
// the frames before).
void Peer(benchmark::State &state, Packets &packets)
{
    // Null parameters lead to a null codec, so one test covers a file that did not open and a
    // codec this libavcodec lacks.
    const AVCodec *codec = packets.parameters ? avcodec_find_decoder(packets.parameters->codec_id) : nullptr;
    if (!codec || packets.list.empty()) {
        state.SkipWithError("no packets or no decoder");
        return;
    }
    AVFrame *frame = av_frame_alloc();
    for (auto _ : state) {
        // A new context per iteration starts the decoder without state from the last pass, so the
        // packets decode from frame 0 again. Opening and freeing it count towards the peer's time.
        AVCodecContext *context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, packets.parameters);
        // With frame threading a decoder holds frames back until it is flushed, and no flush
        // packet is sent here. One thread also keeps the work on the benchmark's own thread.
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) < 0) {
            state.SkipWithError("the decoder does not open");
            avcodec_free_context(&context);
            break;
        }
        for (AVPacket *packet : packets.list) {
            if (avcodec_send_packet(context, packet) < 0) continue;
            // Sending and receiving are separate steps and a packet need not give exactly one
            // frame, so frames are taken until the decoder has none ready.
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

// ---- Saving ----------------------------------------------------------------------------------

// Smooth colour fields that move from frame to frame.
std::vector<uint32_t> SaveFrame(int n)
{
    // Red is x + 13n and green 3y + 7n, both wrapped at 256; blue is x xor y and stays the same in
    // all frames. For n = 1, x = 250, y = 2: red 263 wraps to 7, green is 13, blue is 248, so the
    // word is 0xFF070DF8.
    std::vector<uint32_t> p(size_t(kSaveWidth) * kSaveHeight);
    for (int y = 0; y < kSaveHeight; y++)
        for (int x = 0; x < kSaveWidth; x++)
            p[size_t(y) * kSaveWidth + x] = 0xFF000000u | uint32_t((x + n * 13) & 255) << 16 |
                                            uint32_t((y * 3 + n * 7) & 255) << 8 | uint32_t((x ^ y) & 255);
    return p;
}

// Ten pictures stand in for the hundred frames: each takes 1280 * 720 * 4 bytes, about 3.7 MB, so
// the set needs 37 MB instead of 369 MB. SaveOurs and SavePeer both read from here and so encode
// the same pixels.
const std::vector<std::vector<uint32_t>> &SaveFrames()
{
    static const std::vector<std::vector<uint32_t>> frames = [] {
        std::vector<std::vector<uint32_t>> out;
        for (int n = 0; n < kSaveDistinct; n++)
            out.push_back(SaveFrame(n));
        return out;
    }();
    return frames;
}

// Builds the complete anim before the loop, so an iteration measures SaveAnimRecord alone:
// encoding 100 frames and writing the file.
void SaveOurs(benchmark::State &state)
{
    auto **bitmaps = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *) * kSaveFrames, 1));
    for (int n = 0; n < kSaveFrames; n++) {
        bitmaps[n] = NewBitMap(kSaveWidth, kSaveHeight, 0, nullptr);
        // Frame n shows picture n % 10, so frame 37 repeats picture 7. The row length is given in
        // bytes, hence width times 4.
        WriteARGBToBitMap(SaveFrames()[size_t(n % kSaveDistinct)].data(), 0, 0, kSaveWidth * 4, bitmaps[n], 0,
                          0, kSaveWidth, kSaveHeight);
    }
    // The anim takes every array over, empty planes too.
    auto **masks = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *) * kSaveFrames, 1));
    auto **alphas = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *) * kSaveFrames, 1));
    ObjectId id{1, nullptr};
    AnimRecord *anim = nullptr;
    // A nonzero result means failure, here and in the save below. On success the arrays and their
    // bitmaps belong to the anim and are released with it, so they are not freed separately.
    if (NewAnimObject(&id, kSaveWidth, kSaveHeight, nullptr, bitmaps, masks, alphas, kSaveFrames, -1, 0, 0, 0,
                      &anim)) {
        state.SkipWithError("no anim");
        return;
    }
    // One name for all iterations, so each save replaces the file of the one before and the disk
    // holds a single copy.
    const std::string path = Dir() + "/saved.avi";
    AnimSaveOptions options;
    for (auto _ : state)
        if (SaveAnimRecord(anim, path.c_str(), ANMFMT_MJPEG, options)) {
            state.SkipWithError("SaveAnim failed");
            break;
        }
    // Reached after a failed save too, since the break leaves just the loop.
    FreeAnimById(nullptr, anim);
}

// Encodes the same 100 frames but drops the packets, so unlike SaveOurs it writes no file. The
// colour conversion is inside the timed loop, because the encoder takes YUV and the anim's pixels
// are ARGB words.
void SavePeer(benchmark::State &state)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVFrame *frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->width = kSaveWidth;
    frame->height = kSaveHeight;
    // Allocates the planes from the format and size set above, so those three fields must be
    // filled in first.
    av_frame_get_buffer(frame, 0);
    // An ARGB word lies in little-endian memory as blue, green, red, alpha, which libswscale calls
    // BGRA: 0xFF070DF8 is stored as F8 0D 07 FF. Source and target sizes are equal, so the
    // pictures are converted and their chroma halved, but not scaled.
    SwsContext *sws = sws_getContext(kSaveWidth, kSaveHeight, AV_PIX_FMT_BGRA, kSaveWidth, kSaveHeight,
                                     AV_PIX_FMT_YUVJ420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    AVPacket *packet = av_packet_alloc();
    for (auto _ : state) {
        AVCodecContext *context = avcodec_alloc_context3(codec);
        context->width = kSaveWidth;
        context->height = kSaveHeight;
        context->pix_fmt = AV_PIX_FMT_YUVJ420P;
        // The encoder does not open without a time base. With 1/25, the pts n set below stands for
        // n / 25 seconds.
        context->time_base = AVRational{1, 25};
        context->thread_count = 1;
        // About libjpeg's quality 90.
        context->flags |= AV_CODEC_FLAG_QSCALE;
        // libavcodec takes a fixed quantiser in lambda units, and FF_QP2LAMBDA converts quantiser
        // 3 into them.
        context->global_quality = FF_QP2LAMBDA * 3;
        if (avcodec_open2(context, codec, nullptr) < 0) {
            state.SkipWithError("the encoder does not open");
            avcodec_free_context(&context);
            break;
        }
        for (int n = 0; n < kSaveFrames; n++) {
            const uint8_t *source[1] = {
                reinterpret_cast<const uint8_t *>(SaveFrames()[size_t(n % kSaveDistinct)].data())};
            const int stride[1] = {kSaveWidth * 4};
            // The encoder may still hold a reference to the frame's buffer; this call gives the
            // frame a buffer of its own in that case, so sws_scale does not write over a picture
            // in use.
            av_frame_make_writable(frame);
            sws_scale(sws, source, stride, 0, kSaveHeight, frame->data, frame->linesize);
            // With a fixed quantiser the frame carries its own quality value, so it is kept equal
            // to the context's.
            frame->quality = context->global_quality;
            frame->pts = n;
            avcodec_send_frame(context, frame);
            while (avcodec_receive_packet(context, packet) == 0) {
                benchmark::DoNotOptimize(packet->data[0]);
                av_packet_unref(packet);
            }
        }
        avcodec_free_context(&context);
    }
    av_packet_free(&packet);
    sws_freeContext(sws);
    av_frame_free(&frame);
}

// ---- Playback --------------------------------------------------------------------------------

constexpr int PW = SceneWidth, PH = SceneHeight;

// Frame n: soft discs over hashed colours; outside the discs the mask is clear.
std::vector<uint32_t> PlayFrame(int n)
{
    std::vector<uint32_t> p(size_t(PW) * PH);
    for (int y = 0; y < PH; y++)
        for (int x = 0; x < PW; x++) {
            // A checkerboard of 120-pixel squares that moves 40 pixels to the left per frame. At x
            // = 100, y = 0, frame 0 gives 100 / 120 = 0, inside; frame 1 gives 140 / 120 = 1,
            // outside. Six frames move it 240 pixels, one full period, so the step from the last
            // frame back to the first is as even as the others.
            const bool inside = ((x + n * 40) / 120 + y / 120) % 2 == 0;
            // Outside pixels keep a colour and get no alpha bits here, so their top byte is
            // whatever DiscColour returns.
            p[size_t(y) * PW + x] = (inside ? 0xFF000000u : 0) | DiscColour(n, x, y);
        }
    return p;
}

// The picture behind the anim, made from the same formula for PlayOurs and PlayPeer.
std::vector<uint32_t> PlayBackground()
{
    std::vector<uint32_t> pixels(size_t(PW) * PH);
    for (int y = 0; y < PH; y++)
        for (int x = 0; x < PW; x++)
            pixels[size_t(y) * PW + x] = BackgroundAt(x, y);
    return pixels;
}

// Opens a display with the background picture, builds a masked anim, and times AnimPlaybackStep
// alone. The teardown at the end runs whether or not playback started.
void PlayOurs(benchmark::State &state)
{
    DisplayObject *display = OpenPictureDisplay(PW, PH, PlayBackground());

    auto **bitmaps = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *) * kPlayFrames, 1));
    auto **masks = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *) * kPlayFrames, 1));
    for (int n = 0; n < kPlayFrames; n++) {
        const std::vector<uint32_t> argb = PlayFrame(n);
        bitmaps[n] = NewBitMap(PW, PH, 0, nullptr);
        WriteARGBToBitMap(argb.data(), 0, 0, PW * 4, bitmaps[n], 0, 0, PW, PH);
        // The alpha channel is an intermediate step: AlphaToMask turns it into the frame's mask
        // and it is disposed of straight away. The anim keeps the mask.
        BitMap *alpha = NewAlphaChannelFromARGB(argb.data(), PW, PH, PW);
        masks[n] = NewMask(bitmaps[n], PW, PH, 1, nullptr, 0);
        AlphaToMask(alpha, 0, 0, masks[n], 0, 0, PW, PH, MASKVISIBLE);
        DisposeAlphaChannel(alpha);
    }
    ObjectId id{1, nullptr};
    AnimRecord *anim = nullptr;
    // No alpha channels are put in this array, so the frames are drawn through their masks.
    auto **alphas = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *) * kPlayFrames, 1));
    // The result is not looked at here; a failure shows as anim still being null, which the
    // condition before playback tests.
    NewAnimObject(&id, PW, PH, nullptr, bitmaps, masks, alphas, kPlayFrames, -1, 0, 0, 0, &anim);
    AnimPlayRequest request{};
    request.id = id;
    request.speed = -2; // as fast as frames come
    request.times = 0;
    // Zeroing the request does not replace these two calls: the tags get their defaults from the
    // reset functions.
    ResetTransformTags(&request.tags);
    ResetLayerTags(&request.layerTags);
    AnimPlayback *playback = nullptr;
    // The null test comes first, so playback is not started without an anim. On a failure there is
    // no playback to free, hence the release in the else branch.
    if (!anim || StartAnimPlayback(nullptr, &request, &playback, nullptr)) {
        state.SkipWithError("playback does not start");
    } else {
        int32_t done = 0;
        // One step per iteration shows one frame; the number of steps is chosen by the benchmark
        // library, not by the anim's length.
        for (auto _ : state)
            AnimPlaybackStep(playback, &done);
        FreeAnimPlayback(playback);
    }
    // Comes after FreeAnimPlayback, so the playback is gone before the frames it draws from.
    if (anim) FreeAnimById(nullptr, anim);
    // The display leaves the list and CurrentDisplay is cleared before its parts are released, so
    // no global still points to it. The picture and the two bitmaps are reached through the
    // display, so the delete has to be last.
    UnlinkDisplay(display);
    CurrentDisplay = nullptr;
    FreeBGPicRecord(nullptr, ObjectId{0, display->bgpic->header.handle}, display->bgpic);
    DisposeBitMap(display->backgroundBitMap);
    DisposeBitMap(display->compositionBitMap);
    delete display;
}

// Three blits per frame: restore the background in the scratch surface, blend the frame over it,
// copy the finished picture to the target. The target thus never holds a half-drawn frame.
void PlayPeer(benchmark::State &state)
{
    std::vector<uint32_t> background = PlayBackground(), work = background, shown = background;
    // The surface uses the vector's memory without copying it, so each vector must keep its
    // storage until its surface is freed.
    auto surface = [](std::vector<uint32_t> &pixels) {
        return SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), PW, PH, 32, PW * 4,
                                                  SDL_PIXELFORMAT_ARGB8888);
    };
    SDL_Surface *bg = surface(background), *scratch = surface(work), *target = surface(shown);
    // A surface with an alpha format starts in blend mode; without these calls the two plain
    // copies would be blended by alpha.
    SDL_SetSurfaceBlendMode(bg, SDL_BLENDMODE_NONE);
    SDL_SetSurfaceBlendMode(scratch, SDL_BLENDMODE_NONE);
    std::vector<std::vector<uint32_t>> frames;
    std::vector<SDL_Surface *> surfaces;
    for (int n = 0; n < kPlayFrames; n++)
        frames.push_back(PlayFrame(n));
    for (auto &f : frames) {
        surfaces.push_back(surface(f));
        SDL_SetSurfaceBlendMode(surfaces.back(), SDL_BLENDMODE_BLEND);
    }
    int n = 0;
    for (auto _ : state) {
        SDL_BlitSurface(bg, nullptr, scratch, nullptr);
        SDL_BlitSurface(surfaces[size_t(n)], nullptr, scratch, nullptr);
        SDL_BlitSurface(scratch, nullptr, target, nullptr);
        // Runs 0 to 5 and then starts at 0 again.
        n = (n + 1) % kPlayFrames;
    }
    for (SDL_Surface *s : surfaces)
        SDL_FreeSurface(s);
    SDL_FreeSurface(bg);
    SDL_FreeSurface(scratch);
    SDL_FreeSurface(target);
}

// ---- The documented AVIX run -------------------------------------------------------------------

int AvixRun()
{
    const int side = 512;
    const std::string path = Dir() + "/large.avi";
    AviWriter *writer = nullptr;
    if (OpenAviWriter(path.c_str(), 25, side, side, 100, "avix", &writer)) return 1;
    BitMap *bitmap = NewBitMap(side, side, 0, nullptr);
    // One buffer and one bitmap are refilled for each frame.
    std::vector<uint32_t> noise(size_t(side) * side);
    uint32_t seed = 1;
    int frames = 0;
    // Counts the video bytes so far plus 4 bytes per audio sample, and stops past 1.1 billion,
    // which is more than 1 GiB (1,073,741,824). Noise compresses badly, so the size is reached
    // with fewer frames than a smooth picture would need.
    while (writer->videoBytes + writer->totalSamples * 4 < int64_t{1100} * 1000 * 1000) {
        // A linear congruential generator that wraps at 32 bits; its upper 24 bits become the
        // colour. From seed 1 the first state is 1015568748, and shifted by 8 it gives the pixel
        // 0xFF3C8859. The seed runs on from frame to frame, so the pictures differ, while two runs
        // write the same ones.
        for (uint32_t &v : noise)
            v = 0xFF000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
        WriteARGBToBitMap(noise.data(), 0, 0, side * 4, bitmap, 0, 0, side, side);
        if (WriteAviFrame(writer, bitmap)) return 1;
        frames++;
    }
    DisposeBitMap(bitmap);
    // The file has to be finished before ffprobe opens it.
    if (CloseAviWriter(writer)) return 1;
    const std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=nb_read_frames -of csv=p=0 '" +
                              path + "'";
    std::printf("%d frames written; ffprobe reads: ", frames);
    // Without the flush, ffprobe's count could appear before this text when stdout is buffered,
    // because the child process writes on its own.
    std::fflush(stdout);
    // The status is that of ffprobe. The two frame counts stand side by side in the output for the
    // reader to compare.
    const int status = std::system(probe.c_str());
    // grep's own count is thrown away; its exit code decides whether the echo runs. The result
    // does not change the returned status.
    const std::string grep = "grep -c AVIX '" + path + "' >/dev/null && echo 'an AVIX part is there'";
    std::system(grep.c_str());
    return status;
}

} // namespace

// Either runs the large-file check alone or goes through clips, rounds and table.
int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--avix") == 0) {
        const int status = AvixRun();
        std::system(("rm -rf '" + Dir() + "'").c_str());
        return status;
    }
    if (!MakeFiles()) {
        std::printf("anims: ffmpeg or the IFF ANIM writer failed; run ./setup\n");
        return 1;
    }
    // Called for their side effect: the packets are in memory before the first measurement.
    AviPackets();
    IffPackets();
    LoadPackets();
    PeerRounds rounds;
    rounds.Add("mjpeg_640x480/ours", AviOurs);
    // A lambda without captures binds the packets, since the registered function takes the state
    // alone.
    rounds.Add("mjpeg_640x480/libavcodec", [](benchmark::State &s) { Peer(s, AviPackets()); });
    rounds.Add("loadanim_mjpeg_640x480x200/ours", LoadOurs);
    rounds.Add("loadanim_mjpeg_640x480x200/libavcodec", [](benchmark::State &s) { Peer(s, LoadPackets()); });
    rounds.Add("iffanim_320x200/ours", IffOurs);
    rounds.Add("iffanim_320x200/libavcodec", [](benchmark::State &s) { Peer(s, IffPackets()); });
    rounds.Add("savemjpeg_1280x720/ours", SaveOurs);
    rounds.Add("savemjpeg_1280x720/libavcodec", SavePeer);
    rounds.Add("playanim_1920x1080/ours", PlayOurs);
    rounds.Add("playanim_1920x1080/sdl", PlayPeer);
    const bool ran = rounds.Run(&argc, argv);
    std::system(("rm -rf '" + Dir() + "'").c_str());
    // Without a run there are no figures to compare, so the table is left out.
    if (!ran) return 0;
    std::printf("\nTime per run (ms, medians over the rounds), ratio = ours / peer: median (range)\n"
                "%-32s %10s %-38s %10s %7s %13s %6s\n",
                "case", "ours", "peer", "peer", "ratio", "range", "goal");
    // The goal is the highest ratio allowed: 3.0 ms beside a peer's 2.0 ms is 1.50 and still meets
    // a goal of 1.5. The names must match those given to rounds.Add, as Compare finds the figures
    // by them.
    const struct {
        const char *ours, *peer;
        double goal;
    } pairs[] = {
        {"mjpeg_640x480/ours", "mjpeg_640x480/libavcodec", 1.5},
        {"loadanim_mjpeg_640x480x200/ours", "loadanim_mjpeg_640x480x200/libavcodec", 1.2},
        {"iffanim_320x200/ours", "iffanim_320x200/libavcodec", 1.5},
        {"savemjpeg_1280x720/ours", "savemjpeg_1280x720/libavcodec", 1.3},
        {"playanim_1920x1080/ours", "playanim_1920x1080/sdl", 1.5},
    };
    GoalTally goals;
    for (const auto &p : pairs) {
        PeerRounds::Figures f;
        // A pair that Compare has no figures for gets no line and no entry in the tally.
        if (rounds.Compare(p.ours, p.peer, &f))
            std::printf("%-32s %10.3f %-38s %10.3f %7.2f %6.2f-%-6.2f %6.2f %s\n", p.ours, f.ours, p.peer,
                        f.peer, f.ratio, f.lowest, f.highest, p.goal,
                        goals.Note(std::string(p.ours) + " / " + p.peer, f.ratio <= p.goal));
    }
    std::printf(
        "(Motion JPEG: %d frames per run; LoadAnim: %d frames per run; IFF ANIM: %d frames per run, each\n"
        " decoded from frame 0 on; saving: %d frames per run; playback: one frame per run)\n",
        kAviFrames, kLoadFrames, kIffFrames, kSaveFrames);
    goals.PrintLastLine("anims");
    return 0;
}
