// Dumping a stopped video: its frames drawn onto a display as fast as they decode and, with a
// file-name prefix, written as numbered image files, its sound collected into one RIFF WAVE
// file. The WAVE file replaces an old one only once its sizes are patched, on every way out.
#include "media/video/video_dump.h"

#include "common/byte_order.h"
#include "common/error_codes.h"
#include "display/adapter/display_routing.h"
#include "display/display_object.h"
#include "display/event/event_services.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"
#include "media/sound/sample_files.h"
#include "media/video/video_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr int kSoundBufferBytes = 262144;
// The rate written for a video without sound: its WAVE file is a valid empty mono one.
constexpr uint32_t kSilentRate = 44100;
// Consecutive failed reads after which the stream counts as ended.
constexpr int kReadRetries = 64;

// The WAVE file being written: its header is patched with the final sizes on every way out.
class WaveDump
{
  public:
    ~WaveDump()
    {
        if (file_) VfsCloseFile(file_);
    }
    ErrorCode Open(const char *name, int channels, uint32_t rate)
    {
        channels_ = channels;
        rate_ = rate;
        file_ = VfsOpenFile(name, VFS_WRITE | VFS_ADAPTERS | VFS_REPLACE, nullptr);
        if (!file_) {
            SetErrorString(name);
            return ERR_WRITEFILE;
        }
        uint8_t header[WAVE_HEADER_SIZE];
        MakeWaveHeader(header, channels_, 16, rate_, 0);
        return Write(header, sizeof header);
    }
    // Native 16-bit samples, stored little-endian.
    ErrorCode Append(const int16_t *samples, int count)
    {
        if (bytes_ + uint64_t(count) * 2 > UINT32_MAX - 64) return ERR_WRITEFILE;
        uint8_t chunk[4096];
        for (int i = 0; i < count;) {
            const int n = std::min(count - i, int(sizeof chunk / 2));
            for (int k = 0; k < n; k++)
                StoreLE16(chunk + 2 * k, static_cast<uint16_t>(samples[i + k]));
            if (ErrorCode code = Write(chunk, size_t(n) * 2)) return code;
            i += n;
        }
        bytes_ += uint64_t(count) * 2;
        return 0;
    }
    // Pads the data to a multiple of four, patches both sizes and lets the file take its place.
    ErrorCode Finish()
    {
        if (!file_) return 0;
        const auto bytes = static_cast<uint32_t>(bytes_);
        static const uint8_t kZeros[3] = {};
        uint8_t header[WAVE_HEADER_SIZE];
        MakeWaveHeader(header, channels_, 16, rate_, bytes);
        ErrorCode code = Write(kZeros, ((bytes + 3) & ~3u) - bytes);
        if (!code && VfsSeek(file_, 0, VFS_SEEK_START) < 0) code = ERR_WRITEFILE;
        if (!code) code = Write(header, sizeof header);
        VfsFile *file = file_;
        file_ = nullptr;
        if (code) {
            // The unfinished file goes; one it would replace stays.
            VfsCloseFile(file);
            return code;
        }
        return VfsCommitFile(file) ? 0 : ERR_WRITEFILE;
    }
    bool IsOpen() const { return file_ != nullptr; }

  private:
    ErrorCode Write(const void *data, size_t size)
    {
        return VfsWrite(file_, data, size) == size ? 0 : ERR_WRITEFILE;
    }
    VfsFile *file_ = nullptr;
    int channels_ = 1;
    uint32_t rate_ = 0;
    uint64_t bytes_ = 0;
};

// The sound of one packet appended to the dump.
ErrorCode DumpSound(VideoEngineState *state, void *packet, std::vector<int16_t> &buffer, WaveDump &wave)
{
    int done = 0;
    // A decoder that never reports the packet used up is left after a bounded number of rounds.
    for (int rounds = 0; !done && rounds < 4096; rounds++) {
        int written = 0;
        VideoDecoderDecodeAudio(&state->decoder, packet, buffer.data(), kSoundBufferBytes, &written, &done);
        if (written > 0)
            if (ErrorCode code = wave.Append(buffer.data(), written / 2)) return code;
    }
    return 0;
}

} // namespace

ErrorCode DumpVideoFrames(VmState *vm, VideoHandle *handle, DisplayObject *display, int x, int y,
                          const char *prefix, int format, const char *extension)
{
    VideoEngineState *state = handle->state;
    const int width = state->frameWidth, height = state->frameHeight;
    // The visible part of the frame at x, y.
    const int sx = x < 0 ? -x : 0, sy = y < 0 ? -y : 0;
    const int dx = std::max(x, 0), dy = std::max(y, 0);
    const int visibleWidth = display ? std::min(width - sx, display->width - dx) : 0;
    const int visibleHeight = display ? std::min(height - sy, display->height - dy) : 0;

    BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    struct Release {
        BitMap *bitmap;
        ~Release() { DisposeBitMap(bitmap); }
    } release{bitmap};
    std::vector<uint32_t> pixels;
    std::vector<int16_t> sound;
    try {
        pixels.resize((size_t(width) * 4 + 256) * size_t(height) / 4);
        if (prefix) sound.resize(kSoundBufferBytes / 2);
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
    WaveDump wave;
    if (prefix) {
        char name[1100];
        std::snprintf(name, sizeof name, "%s.wav", prefix);
        const int channels = state->soundChannels == 2 ? 2 : 1;
        const uint32_t rate = state->soundChannels ? uint32_t(state->soundRate) : kSilentRate;
        if (ErrorCode code = wave.Open(name, channels, rate)) return code;
    }

    ErrorCode result = 0;
    int counter = 0, failures = 0;
    for (;;) {
        void *packet = nullptr;
        int type = 0;
        const int read = VideoDecoderNextPacket(&state->decoder, &packet, &type, nullptr, nullptr);
        if (read == -1 || (read < 0 && ++failures >= kReadRetries)) break;
        if (read < 0) continue;
        failures = 0;
        if (type == 0) {
            uint8_t *planes[3] = {state->argb ? reinterpret_cast<uint8_t *>(pixels.data()) : nullptr, nullptr,
                                  nullptr};
            int32_t pitches[3] = {state->argb ? width * 4 : 0, 0, 0};
            if (VideoDecoderDecodeFrame(&state->decoder, packet, planes, pitches, nullptr, nullptr, nullptr,
                                        nullptr) == 0) {
                const bool have = state->argb || ConvertYUVFrameToARGB(state, planes, pitches, pixels.data());
                if (have) {
                    WriteARGBToBitMap(pixels.data(), 0, 0, width * 4, bitmap, 0, 0, width, height);
                    if (display && visibleWidth > 0 && visibleHeight > 0)
                        BlitToDisplayBackEnd(bitmap, sx, sy, display, dx, dy, visibleWidth, visibleHeight, 0,
                                             0, DISPBLIT_VIDEO_FRAME | DISPBLIT_NO_VIDEO_MASK, nullptr,
                                             nullptr, nullptr);
                    if (prefix) {
                        char name[1100];
                        std::snprintf(name, sizeof name, "%s%d.%s", prefix, counter, extension);
                        result =
                            WriteImageFile(format, pixels.data(), width, height, name, -1, 0, 90, 256, 1);
                        counter++;
                    }
                }
            }
        } else if (prefix) {
            result = DumpSound(state, packet, sound, wave);
        }
        VideoDecoderFreePacket(&state->decoder, packet);
        if (result) break;
        int polled = 0;
        if (PollAdapterEvents(vm, POLLEVENTS_HOOKS, &polled)) {
            result = polled;
            break;
        }
    }
    // The sizes are right whichever way the loop ended.
    const ErrorCode finished = wave.Finish();
    return result ? result : finished;
}
