// Fuzzes the CDXL reader: opening arbitrary bytes, reading and decoding every packet, a seek
// the input picks, and the engine's grabs by index and by time.
#include "media/video/cdxl/cdxl.h"
#include "kernel/vfs/vfs.h"
#include "media/video/video_engine.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

// Reads and decodes up to a bound of packets; every frame must fit the engine's buffer.
void ReadPackets(CDXLReader *reader, std::vector<uint32_t> &frame, int bound)
{
    uint8_t *planes[3] = {reinterpret_cast<uint8_t *>(frame.data()), nullptr, nullptr};
    int32_t pitches[3] = {};
    int16_t sound[32768];
    for (int i = 0; i < bound; i++) {
        VideoPacketInfo packet{};
        if (NextCDXLPacket(reader, &packet) != 0) return;
        auto *p = static_cast<CDXLPacket *>(packet.packet);
        if (packet.type == 0) {
            VideoFrameInfo info{planes, pitches, 0, 0, 0, 0};
            DecodeCDXLFrame(reader, p, &info);
        } else {
            VideoAudioInfo info{sound, int32_t(sizeof sound), 0, 0};
            DecodeCDXLAudio(reader, p, &info);
            if (info.written < 0 || info.written > int32_t(sizeof sound)) std::abort();
        }
        FreeCDXLPacket(p);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, data, size);
    const char *name = reinterpret_cast<const char *>(&descriptor);
    VideoOpenInfo info{};
    if (CDXLReader *reader = OpenCDXL(name, &info)) {
        // Whatever the header says, a frame is bounded and the chunks lie in the file.
        if (int64_t{info.width} * info.height > CDXL_MAX_PIXELS || reader->chunkSize < CDXL_HEADER_SIZE ||
            reader->frameCount * reader->chunkSize > int64_t(size))
            std::abort();
        std::vector<uint32_t> frame((size_t(info.width) * 4 + 256) * size_t(info.height) / 4);
        ReadPackets(reader, frame, 16);
        SeekCDXL(reader, size ? data[size - 1] * 37 : 0);
        ReadPackets(reader, frame, 4);
        CloseCDXL(reader);
    }
    VideoHandle *handle = nullptr;
    int w = 0, h = 0, duration = 0, canSeek = 0;
    const PluginInfo *loader = nullptr;
    char temp[16];
    if (VideoEngineOpen(name, "inbuilt", "", temp, sizeof temp, &handle, &w, &h, &duration, &canSeek,
                        &loader) == 0) {
        const uint32_t *pixels = nullptr;
        int row = 0;
        VideoEngineGetFrame(handle, 2, 0, 0, 0, &pixels, &w, &h, &row);
        VideoEngineGetFrame(handle, size ? data[0] * 11 : 0, 1, 3, 0, &pixels, &w, &h, &row);
        VideoEngineGetFrame(handle, 0, 0, 0, 0, &pixels, &w, &h, &row);
        VideoEngineClose(handle);
    }
    ReleaseMemoryFileName(&descriptor);
    return 0;
}
