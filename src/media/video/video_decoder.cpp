// The decoder dispatch: one set of operations over a video plug-in's entries, the CDXL
// reader's and native movies'. A plug-in of the foreign calling kind is never called; its
// operations give 0.
#include "media/video/cdxl/cdxl.h"
#include "media/video/ffmpeg_decoder.h"
#include "media/video/video_engine.h"
#include "platform/movies.h"

#include <algorithm>
#include <climits>

namespace
{

// The plug-in's entries when they may be called, else none.
const vxVideoSlots *PluginSlots(const VideoDecoder *decoder)
{
    if (decoder->kind != VIDEODECODER_PLUGIN || !decoder->plugin) return nullptr;
    // Treating such a plug-in as having no entries keeps its function pointers from being called
    // by any operation that goes through here.
    if (decoder->plugin->callingKind == PLUGIN_CALL_FOREIGN) return nullptr;
    // The result points into the plug-in's own record, so it must not be freed or used after that
    // record is gone. Single entries may still be null, which is why callers test each one.
    return &decoder->plugin->video;
}

// The handle is untyped and only kind tells what it points to, so the cast happens after the kind
// matches. As the kinds exclude each other, at most one of Reader, Movie and PluginSlots gives a
// result for a decoder.
CDXLReader *Reader(const VideoDecoder *decoder)
{
    return decoder->kind == VIDEODECODER_INBUILT ? static_cast<CDXLReader *>(decoder->handle) : nullptr;
}

OsMovie *Movie(const VideoDecoder *decoder)
{
    return decoder->kind == VIDEODECODER_NATIVE ? static_cast<OsMovie *>(decoder->handle) : nullptr;
}

} // namespace

int VideoDecoderSeek(VideoDecoder *decoder, int64_t position, int byBytes)
{
    // For the CDXL reader and native movies the position is in milliseconds and byBytes is not
    // looked at.
    if (CDXLReader *reader = Reader(decoder)) return SeekCDXL(reader, position);
    if (OsMovie *movie = Movie(decoder)) return SeekFfmpeg(movie, position);
    const vxVideoSlots *slots = PluginSlots(decoder);
    if (!slots || !slots->SeekVideo) return 0;
    // The plug-in entry gets a 32-bit position, so larger ones are held at the limit: 3000000000
    // becomes 2147483647.
    const auto clamped = static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
    return slots->SeekVideo(decoder->handle, clamped, byBytes);
}

int VideoDecoderNextPacket(VideoDecoder *decoder, void **packet, int *type, int *size, double *timeStamp)
{
    VideoPacketInfo info{};
    // This start value survives when no decoder fills the record. The result is then 0 with a null
    // packet, so a caller has to check the packet as well as the result.
    info.timeStamp = -1;
    int result = 0;
    if (CDXLReader *reader = Reader(decoder))
        result = NextCDXLPacket(reader, &info);
    else if (OsMovie *movie = Movie(decoder))
        result = NextFfmpegPacket(movie, &info);
    else if (const vxVideoSlots *slots = PluginSlots(decoder); slots && slots->NextPacket)
        result = slots->NextPacket(decoder->handle, &info);
    if (packet) *packet = info.packet;
    if (type) *type = info.type;
    if (size) *size = info.size;
    if (timeStamp) *timeStamp = info.timeStamp;
    return result;
}

// A packet must go back through the decoder it came from, and before VideoDecoderClose: closing
// resets the kind, after which this call finds no owner and frees nothing.
void VideoDecoderFreePacket(VideoDecoder *decoder, void *packet)
{
    if (Reader(decoder))
        FreeCDXLPacket(packet);
    else if (Movie(decoder))
        FreeFfmpegPacket(packet);
    else if (const vxVideoSlots *slots = PluginSlots(decoder); slots && slots->FreePacket)
        slots->FreePacket(packet);
}

int VideoDecoderDecodeFrame(VideoDecoder *decoder, void *packet, uint8_t **planes, int32_t *pitches,
                            double *timeStamp, double *bestTimeStamp, int *position, int *repeat)
{
    // The planes and pitches are the caller's own arrays, so a decoder that sets a pitch, as the
    // CDXL reader does, changes it for the caller directly. The other results pass through info,
    // and each output pointer may be null.
    VideoFrameInfo info{};
    info.planes = planes;
    info.pitches = pitches;
    info.bestTimeStamp = -1;
    int result = 0;
    if (CDXLReader *reader = Reader(decoder))
        result = DecodeCDXLFrame(reader, static_cast<CDXLPacket *>(packet), &info);
    else if (OsMovie *movie = Movie(decoder))
        result = DecodeFfmpegFrame(movie, packet, &info);
    else if (const vxVideoSlots *slots = PluginSlots(decoder); slots && slots->DecodeVideoFrame)
        result = slots->DecodeVideoFrame(decoder->handle, packet, &info);
    if (timeStamp) *timeStamp = info.timeStamp;
    if (bestTimeStamp) *bestTimeStamp = info.bestTimeStamp;
    if (position) *position = info.position;
    if (repeat) *repeat = info.repeat;
    return result;
}

int VideoDecoderDecodeAudio(VideoDecoder *decoder, void *packet, void *buffer, int size, int *written,
                            int *done)
{
    VideoAudioInfo info{};
    info.buffer = buffer;
    info.size = size;
    // done is handed in as well as out; without a pointer it starts as 0.
    info.done = done ? *done : 0;
    int result = 0;
    if (CDXLReader *reader = Reader(decoder))
        result = DecodeCDXLAudio(reader, static_cast<CDXLPacket *>(packet), &info);
    else if (OsMovie *movie = Movie(decoder))
        result = DecodeFfmpegAudio(movie, packet, &info);
    else if (const vxVideoSlots *slots = PluginSlots(decoder); slots && slots->DecodeAudioFrame)
        result = slots->DecodeAudioFrame(decoder->handle, packet, &info);
    // A plug-in that claims more than the buffer holds wrote no more than that.
    if (written) *written = std::clamp(info.written, 0, std::max(size, 0));
    if (done) *done = info.done;
    return result;
}

// The CDXL reader has no branch here or in VideoDecoderFlushVideo, because it decodes each packet
// without carrying anything over from the one before.
void VideoDecoderFlushAudio(VideoDecoder *decoder)
{
    if (OsMovie *movie = Movie(decoder))
        FlushFfmpegAudio(movie);
    else if (const vxVideoSlots *slots = PluginSlots(decoder); slots && slots->FlushAudio)
        slots->FlushAudio(decoder->handle);
}

void VideoDecoderFlushVideo(VideoDecoder *decoder)
{
    if (OsMovie *movie = Movie(decoder))
        FlushFfmpegVideo(movie);
    else if (const vxVideoSlots *slots = PluginSlots(decoder); slots && slots->FlushVideo)
        slots->FlushVideo(decoder->handle);
}

void VideoDecoderClose(VideoDecoder *decoder)
{
    if (CDXLReader *reader = Reader(decoder))
        CloseCDXL(reader);
    else if (OsMovie *movie = Movie(decoder))
        CloseFfmpegVideo(movie);
    else if (const vxVideoSlots *slots = PluginSlots(decoder); slots && slots->CloseVideo)
        slots->CloseVideo(decoder->handle);
    // Clearing both fields makes a second close, or any later operation on this decoder, fall
    // through without reaching the released handle.
    decoder->handle = nullptr;
    decoder->kind = VIDEODECODER_NONE;
}
