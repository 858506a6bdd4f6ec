// The playback threads of a video: the reader sorts the decoder's packets into a video and
// a sound queue, the video server decodes frames into a ring of two slots, the audio server
// feeds the sound channel and the refresh thread presents each slot when it is due. Start,
// stop, pause, resume, seek and resize run on the main thread and wait on the threads only
// for bounded times. Flags the threads poll are atomics; the clock mutex is taken before the
// ring mutex.
#include "media/video/video_playback.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/kernels/scale_kernels.h"
#include "media/audio/audio_engine.h"
#include "media/audio/video_channels.h"
#include "media/media.h"
#include "media/sound/audio_gate.h"
#include "media/video/video_engine.h"
#include "media/video/video_playback_state.h"
#include "platform/threads.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{

// Queued bytes above which the reader rests.
constexpr int64_t kSoundQueueLimit = 81920;
// Sixteen times the sound limit. The reader compares the queues with these limits before it reads,
// not after, so a queue can pass its limit by the size of the last packet.
constexpr int64_t kVideoQueueLimit = 1310720;
// The longest the main thread waits for the threads to answer a pause, resume, seek or resize.
constexpr double kHandshakeSeconds = 1.0;
// The bound of a thread's sleep while it waits for a signal (paused, ended, queues full or
// empty): only a safety net, since every change it waits for signals it.
constexpr double kIdleSeconds = 0.25;
// The longest sleep of the refresh thread during its first ten loops.
constexpr double kStartLoopSeconds = 0.01;
// Consecutive failed reads after which a shown-at-once seek gives up.
constexpr int kReadRetries = 64;

void Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Waits in 1 ms steps until done() or the bound passes: whether done() held.
template <typename Done> bool WaitBounded(double seconds, Done done)
{
    // Counted on the steady clock, so a change of the system time neither stretches nor cuts the
    // wait.
    const double until = PlaybackWallClock() + seconds;
    while (!done()) {
        // The condition is asked once more when the time is up, so a change made during the last 1
        // ms sleep still counts as success.
        if (PlaybackWallClock() >= until) return done();
        Sleep(1);
    }
    return true;
}

// A queue's signal pointers may be null, which means that nobody has to be told.
void Signal(WakeSignal *wake)
{
    if (wake) wake->Signal();
}

// Every thread looks again at the flags the main thread just changed.
void WakeAll(VideoPlayback *p)
{
    p->readerWake.Signal();
    p->serverWake.Signal();
    p->audioWake.Signal();
    p->refreshWake.Signal();
}

// ---- Packet queues ----------------------------------------------------------------------

void PutPacket(PacketQueue &q, void *packet, int size, double stamp)
{
    // A node with a null packet, size 0 and stamp -1 is the flush marker that the reader queues
    // after a seek. It adds nothing to the byte count and tells the consumer to reset its decoder
    // and timing.
    auto *node = new (std::nothrow) PacketNode{nullptr, packet, size, stamp};
    if (!node) return;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.tail)
            q.tail->next = node;
        else
            q.head = node;
        q.tail = node;
        q.bytes += size;
    }
    // Rung after the queue's mutex is released, so the woken consumer doesn't block on it straight
    // away.
    Signal(q.consumer);
}

// Unhooks the whole chain under the lock and frees it outside, so the other thread isn't held up
// by the decoder's frees. Flush markers have no packet to free. The end mark goes too: after a
// seek the stream has more to give, and its next end must count as new again.
void FlushQueue(PacketQueue &q, VideoDecoder *decoder)
{
    PacketNode *node;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        node = q.head;
        q.head = q.tail = nullptr;
        q.bytes = 0;
        q.end = false;
    }
    while (node) {
        PacketNode *next = node->next;
        if (node->packet) VideoDecoderFreePacket(decoder, node->packet);
        delete node;
        node = next;
    }
}

int64_t QueuedBytes(PacketQueue &q)
{
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.bytes;
}

// A waiting flush marker counts as content, so the refresh thread doesn't take the stream for
// finished before the marker has been taken.
bool QueueEmpty(PacketQueue &q)
{
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.head == nullptr;
}

// Whether the end was new.
bool MarkQueueEnd(PacketQueue &q)
{
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // The reader comes here on every pass while it rests at the end of the stream. Reporting
        // an old end as false keeps it from ringing the refresh thread each time.
        if (q.end) return false;
        q.end = true;
    }
    Signal(q.consumer);
    return true;
}

// Takes the oldest node (1), or nothing (0), quit (-1), or with stopAtEnd the end of the
// stream with nothing left (-2).
int TakePacket(PacketQueue &q, PacketNode *out, const std::atomic<bool> &quit, bool stopAtEnd)
{
    bool drained = false;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // Quit is tested before the queue, so a stop doesn't first work through the packets left.
        // VideoEngineStopThreads frees those after the threads have ended.
        if (quit.load()) return -1;
        if (!q.head) return stopAtEnd && q.end ? -2 : 0;
        PacketNode *node = q.head;
        q.head = node->next;
        if (!q.head) q.tail = nullptr;
        q.bytes -= node->size;
        *out = *node;
        delete node;
        // True when the last node is taken from a queue whose end is already marked. The refresh
        // thread is rung then, since an empty queue is one of its conditions for finishing the
        // stream.
        drained = !q.head && q.end;
    }
    Signal(q.producer);
    if (drained) Signal(q.drained);
    return 1;
}

// As TakePacket, but with nothing there first sleeps until the consumer's signal rings
// after mark (taken before the caller last looked at its flags) or the idle bound passes.
int GetPacket(PacketQueue &q, PacketNode *out, uint64_t mark, const std::atomic<bool> &quit, bool stopAtEnd)
{
    const int got = TakePacket(q, out, quit, stopAtEnd);
    if (got != 0) return got;
    // Because mark is older than the caller's look at its flags, a signal that came in between
    // ends this wait at once instead of being lost. The consumer must be set here, as it isn't
    // tested. A wake without a packet gives 0, and the caller starts its loop again.
    q.consumer->Wait(mark, kIdleSeconds);
    return TakePacket(q, out, quit, stopAtEnd);
}

// ---- Clocks ------------------------------------------------------------------------------

double VideoClockNow(const VideoPlayback *p)
{
    // While paused the clock stands at the stamp of the last frame presented. Otherwise it runs
    // from there: a frame stamped 5.0 presented at wall time 100.0 sets the offset to -95, so at
    // 100.2 the clock reads 5.2.
    if (p->paused.load()) return p->clockValue.load();
    return p->clockOffset.load() + PlaybackWallClock();
}

// With sound the time is that of the sound being heard. audioClock is the time at the end of what
// was decoded, so the bytes not played yet are taken off. With 44100 Hz stereo a second is 176400
// bytes, and 17640 pending bytes put the clock 0.1 s back.
double MediaClock(const VideoPlayback *p)
{
    if (!p->withSound) return VideoClockNow(p);
    const double bytesPerSecond = double(p->sound.rate) * p->sound.channels * 2;
    // Pending sound lies in two places: the rest of the chunk in soundBuffer and what the sound
    // queue already took over.
    int64_t pending = p->chunkLength.load() - p->chunkUsed.load();
    if (VideoSoundQueue *q = p->soundQueue) pending += VideoSoundQueuedBytes(q);
    return p->audioClock.load() - double(pending) / bytesPerSecond;
}

// ---- Frames ------------------------------------------------------------------------------

size_t SlotBytes(int width, int height)
{
    // Each row has 64 spare pixels, and sizes below 1 count as 1. A 640 x 480 picture takes 704 *
    // 480 * 4 = 1351680 bytes. ServerDecodeTarget sizes the spare frame with the same function,
    // which is what lets the two trade places.
    return (size_t(std::max(width, 1)) + 64) * size_t(std::max(height, 1)) * 4;
}

void FreeSlots(FrameSlot (&slots)[2])
{
    for (FrameSlot &slot : slots) {
        MemFree(slot.pixels);
        slot.pixels = nullptr;
        slot.bytes = 0;
    }
}

// Takes no ring lock, so it may run only while no playback thread does. Its callers use it after
// the threads have ended or for a video that isn't started.
void FreeRing(VideoPlayback *p)
{
    FreeSlots(p->slots);
}

// Two empty slots of a display size, or 1000 when no picture may be that big or memory runs
// out (nothing is left made then).
ErrorCode MakeSlots(FrameSlot (&slots)[2], int width, int height)
{
    if (!VideoFrameSizeAllowed(width, height)) return ERR_MEM;
    for (FrameSlot &slot : slots) {
        // The old contents are overwritten without being freed, so callers pass a fresh local
        // array and swap it in afterwards.
        slot = FrameSlot{};
        slot.bytes = SlotBytes(width, height);
        slot.pixels = static_cast<uint32_t *>(MemAlloc(slot.bytes, 1));
        slot.rowLength = width + 64;
        if (!slot.pixels) {
            // Frees the first slot as well when the second one fails, so the caller gets two slots
            // or none.
            FreeSlots(slots);
            return ERR_MEM;
        }
    }
    return 0;
}

// Only with the server thread ended.
void FreeSpareFrame(VideoPlayback *p)
{
    MemFree(p->spareFrame);
    p->spareFrame = nullptr;
    p->spareBytes = 0;
}

// Where the server thread has an ARGB decoder write the next picture, with its pitch: the spare
// when the picture is shown unscaled (so that it can become the slot), else the decode buffer.
uint32_t *ServerDecodeTarget(VideoPlayback *p, int32_t *pitch)
{
    VideoEngineState *s = p->state;
    // Only an unscaled picture can become a slot as it is. A scaled one has to be read from one
    // buffer and written to another anyway.
    if (s->displayWidth == s->frameWidth && s->displayHeight == s->frameHeight) {
        const size_t bytes = SlotBytes(s->frameWidth, s->frameHeight);
        // After a swap in StoreFrameInSlot the spare is the slot's former buffer, of the same byte
        // size, so the next frame reuses it without allocating. A new buffer is made only at first
        // or when the size has changed.
        if (!p->spareFrame || p->spareBytes != bytes) {
            FreeSpareFrame(p);
            p->spareFrame = static_cast<uint32_t *>(MemAlloc(bytes, 1));
            if (p->spareFrame) p->spareBytes = bytes;
        }
        // When the spare can't be made, the decode buffer below takes its place. The picture then
        // reaches the slot by a copy, which costs time but loses no frame.
        if (p->spareFrame) {
            *pitch = (s->frameWidth + 64) * 4;
            return p->spareFrame;
        }
    }
    *pitch = s->frameWidth * 4;
    return s->decodeBuffer;
}

// New slots replace the ring's only once both are made: a failure keeps the old ones.
ErrorCode AllocRing(VideoPlayback *p, int width, int height)
{
    FrameSlot fresh[2];
    if (ErrorCode error = MakeSlots(fresh, width, height)) return error;
    {
        // The refresh thread reads the slots under the ring lock.
        std::lock_guard<std::mutex> ring(p->ringMutex);
        std::swap(p->slots, fresh);
    }
    // After the swap this array holds the old slots, which are freed outside the ring lock.
    FreeSlots(fresh);
    return 0;
}

// Scales (or copies) ARGB pixels from one buffer into another.
void ScaleARGB(VideoPlayback *p, const uint32_t *from, int fromWidth, int fromHeight, int fromRow,
               uint32_t *to, int toWidth, int toHeight, int toRow)
{
    // Equal sizes are copied row by row and not in one block, because the two buffers may have
    // different row lengths.
    if (fromWidth == toWidth && fromHeight == toHeight) {
        for (int y = 0; y < toHeight; y++)
            std::memcpy(to + int64_t{y} * toRow, from + int64_t{y} * fromRow, size_t(toWidth) * 4);
        return;
    }
    ScaleJob job{};
    job.sourcePixels = from;
    job.destinationPixels = to;
    job.sourceWidth = fromWidth;
    job.sourceHeight = fromHeight;
    job.destinationWidth = toWidth;
    job.destinationHeight = toHeight;
    job.sourceRowLength = fromRow;
    job.destinationRowLength = toRow;
    // Read once, since the main thread may change it during the call. The flag in the job and the
    // decision to build tables must agree.
    const int smooth = p->smooth.load();
    job.smooth = smooth;
    job.pixelFormat = 10; // ARGB32
    job.bytesPerPixel = 4;
    if (smooth) {
        // Each table has one entry more than the target has columns or rows. The memory is
        // replaced only when the target size changes, while the contents are built anew for each
        // scaled picture.
        const size_t xs = size_t(toWidth) + 1, ys = size_t(toHeight) + 1;
        if (p->tableWidth != toWidth || p->tableHeight != toHeight) {
            MemFree(p->xTable);
            MemFree(p->yTable);
            p->xTable = static_cast<uint32_t *>(MemAlloc(xs * 4, 0));
            p->yTable = static_cast<uint32_t *>(MemAlloc(ys * 4, 0));
            p->tableWidth = toWidth;
            p->tableHeight = toHeight;
        }
        if (!p->xTable || !p->yTable) {
            // Marks the tables as made for no size, so the next smooth frame tries to allocate
            // them again. This frame is scaled without smoothing.
            p->tableWidth = p->tableHeight = -1;
            job.smooth = 0;
        } else {
            job.xTable = p->xTable;
            job.yTable = p->yTable;
            BuildSmoothScaleTables(&job);
        }
    }
    ScalePixels(&job);
}

// A decoded YUV 4:2:0 frame into ARGB of the given size.
void ConvertYUVFrame(uint8_t *const *planes, const int32_t *pitches, int fromWidth, int fromHeight,
                     uint32_t *to, int toWidth, int toHeight, int toRow)
{
    // Without all three planes there is no picture to convert, and the target keeps what it held.
    if (!planes[0] || !planes[1] || !planes[2]) return;
    const uint8_t *const source[3] = {planes[0], planes[1], planes[2]};
    YUVFrameJob job{};
    job.planes = source;
    job.pitches = pitches;
    job.destination = to;
    job.sourceWidth = fromWidth;
    job.sourceHeight = fromHeight;
    job.destinationWidth = toWidth;
    job.destinationHeight = toHeight;
    job.destinationRowLength = toRow;
    job.pixelFormat = 10; // ARGB32
    job.bytesPerPixel = 4;
    if (fromWidth == toWidth && fromHeight == toHeight)
        YUVToRGB(&job);
    else
        ScaleYUVToRGB(&job);
}

// The decoded frame into the slot at display size.
void StoreFrameInSlot(VideoPlayback *p, FrameSlot &slot, uint8_t *const *planes, const int32_t *pitches)
{
    VideoEngineState *s = p->state;
    if (s->argb) {
        // Pitches are in bytes, row lengths in pixels. A pitch of 0 means rows without a gap.
        const int row = pitches[0] > 0 ? pitches[0] / 4 : s->frameWidth;
        auto *from = reinterpret_cast<uint32_t *>(planes[0]);
        // The decoder wrote straight into the spare frame, so the spare can become the slot by
        // trading pointers. For a width of 640 the pitch is 2816 bytes, which gives a row of 704
        // pixels, the slot's own row length.
        if (from && from == p->spareFrame && s->displayWidth == s->frameWidth &&
            s->displayHeight == s->frameHeight) {
            // A resize may replace the slots meanwhile; the refresh thread reads them under the lock.
            std::lock_guard<std::mutex> ring(p->ringMutex);
            // Compared again under the lock, because a resize may have put in slots of another
            // size since the decode target was chosen. If they no longer match, the picture is
            // scaled into the slot below.
            if (row == slot.rowLength && slot.bytes == p->spareBytes && slot.pixels) {
                std::swap(slot.pixels, p->spareFrame);
                return;
            }
        }
        ScaleARGB(p, from ? from : s->decodeBuffer, s->frameWidth, s->frameHeight, row, slot.pixels,
                  s->displayWidth, s->displayHeight, slot.rowLength);
    } else {
        ConvertYUVFrame(planes, pitches, s->frameWidth, s->frameHeight, slot.pixels, s->displayWidth,
                        s->displayHeight, slot.rowLength);
    }
}

// The decoded frame at source size into the pause buffer.
void CopySourceFrame(VideoPlayback *p, uint8_t *const *planes, const int32_t *pitches)
{
    VideoEngineState *s = p->state;
    // A pause works without this buffer too, so a failed allocation only means that no picture is
    // kept.
    if (!p->pauseBuffer) return;
    if (s->argb) {
        const int row = pitches[0] > 0 ? pitches[0] / 4 : s->frameWidth;
        const uint32_t *from = planes[0] ? reinterpret_cast<const uint32_t *>(planes[0]) : s->decodeBuffer;
        for (int y = 0; y < s->frameHeight; y++)
            std::memcpy(p->pauseBuffer + int64_t{y} * s->frameWidth, from + int64_t{y} * row,
                        size_t(s->frameWidth) * 4);
    } else {
        ConvertYUVFrame(planes, pitches, s->frameWidth, s->frameHeight, p->pauseBuffer, s->frameWidth,
                        s->frameHeight, s->frameWidth);
    }
    // The size is stored with the pixels because the buffer may also hold a picture of display
    // size (see VideoEnginePause). Rows are packed without a gap, so the width is the row length
    // too.
    p->pauseWidth = s->frameWidth;
    p->pauseHeight = s->frameHeight;
}

// ---- Threads -----------------------------------------------------------------------------

void *ReaderThread(void *argument)
{
    auto *p = static_cast<VideoPlayback *>(argument);
    VideoEngineState *s = p->state;
    while (!p->quitReader.load()) {
        // Taken before any flag is read. Whatever changes after this point ends the wait further
        // down at once.
        const uint64_t mark = p->readerWake.Mark();
        // While paused the request stays set and is carried out after the resume. Until then
        // VideoEngineSeek works the decoder itself to show the new picture.
        if (p->seekRequest.load() && !p->paused.load()) {
            {
                // The exclusive lock waits until no thread is reading or decoding. Those calls
                // take the lock shared, so they can run beside each other but not beside a seek.
                std::unique_lock<std::shared_mutex> lock(p->decoderLock);
                VideoDecoderSeek(&s->decoder, p->seekTarget.load(), s->seekByBytes);
            }
            if (p->withSound) {
                FlushQueue(p->soundPackets, &s->decoder);
                // Each queue is emptied first and then gets its marker. The consumer so meets the
                // marker before the first packet from the new place and resets its decoder in
                // time.
                PutPacket(p->soundPackets, nullptr, 0, -1);
            }
            FlushQueue(p->videoPackets, &s->decoder);
            PutPacket(p->videoPackets, nullptr, 0, -1);
            // Cleared before the request, so there is no moment at which the stream counts as
            // ended with no seek waiting. The refresh thread tests for exactly that before it
            // finishes.
            p->endOfStream.store(false);
            p->seekRequest.store(false);
        }
        // Read once, so that the acknowledgement below is given for the same pause that sent the
        // thread to rest.
        const bool paused = p->paused.load();
        if (paused || p->endOfStream.load() || QueuedBytes(p->soundPackets) > kSoundQueueLimit ||
            QueuedBytes(p->videoPackets) > kVideoQueueLimit) {
            if (p->endOfStream.load()) {
                // Both queues are marked, whatever the first one reports. The audio side needs its
                // own mark to play silence instead of waiting for packets.
                bool marked = MarkQueueEnd(p->videoPackets);
                if (p->withSound && MarkQueueEnd(p->soundPackets)) marked = true;
                // The refresh thread may find the stream finished now.
                if (marked) p->refreshWake.Signal();
            }
            // From here on the reader takes no packets until the resume, which is what the pausing
            // main thread waits to hear.
            if (paused) p->ackReader.store(true);
            // A taken packet, a resume, a seek or a stop rings.
            p->readerWake.Wait(mark, kIdleSeconds);
            continue;
        }
        void *packet = nullptr;
        int type = 0, size = 0;
        double stamp = -1;
        int result;
        {
            std::shared_lock<std::shared_mutex> lock(p->decoderLock);
            result = VideoDecoderNextPacket(&s->decoder, &packet, &type, &size, &stamp);
        }
        // Type 0 goes to the video queue, other packets to the sound queue or, in a silent
        // playback, back to the decoder at once. A negative size counts as 0, so the queued byte
        // total can't fall below the truth. Results other than 0 and -1 are simply tried again.
        if (result == 0) {
            if (type == 0)
                PutPacket(p->videoPackets, packet, std::max(size, 0), stamp);
            else if (p->withSound)
                PutPacket(p->soundPackets, packet, std::max(size, 0), stamp);
            else
                VideoDecoderFreePacket(&s->decoder, packet);
        } else if (result == -1) {
            p->endOfStream.store(true);
        }
    }
    return nullptr;
}

// Waits until the ring has a free slot: false when asked to quit.
bool WaitForFreeSlot(VideoPlayback *p, std::unique_lock<std::mutex> &ring)
{
    // Both the count and the quit flag change under the ring lock, before the notify.
    while (p->filled == 2) {
        // The caller holds the ring lock; the wait gives it up and takes it back, so the caller
        // can read the write index right after this returns true.
        if (p->quitServer.load()) return false;
        p->ringFreed.wait_for(ring, std::chrono::duration<double>(kIdleSeconds));
    }
    return !p->quitServer.load();
}

// A flush marker: the ring drains, the timing starts over. False when asked to quit.
bool FlushVideo(VideoPlayback *p)
{
    VideoEngineState *s = p->state;
    {
        std::shared_lock<std::shared_mutex> lock(p->decoderLock);
        VideoDecoderFlushVideo(&s->decoder);
    }
    {
        std::unique_lock<std::mutex> ring(p->ringMutex);
        // A present time of 0 is long past, so the refresh thread gets rid of the old frames at
        // once instead of waiting for their turn.
        for (FrameSlot &slot : p->slots)
            slot.presentTime = 0;
        while (p->filled != 0) {
            if (p->quitServer.load()) return false;
            p->ringFreed.wait_for(ring, std::chrono::duration<double>(kIdleSeconds));
        }
    }
    // Taken only after the ring lock is released above, because the clock mutex comes first in the
    // lock order.
    std::lock_guard<std::mutex> clock(p->clockMutex);
    p->position.store(-1);
    p->lastDelay = 0;
    // Stands for no frame yet. QueueFrame then makes the next frame due at once, and the step from
    // -10000 is too large to count as a delay, so the 0 in lastDelay is used.
    p->lastStamp = -10000;
    p->frameTimer = PlaybackWallClock();
    p->accumulator = 0;
    p->skipFactor.store(1.0);
    // The phases of a seek: 1 requested, 2 marker reached, 3 first new frame in the ring, 0 that
    // frame due at the refresh thread. The next seek waits for 0.
    p->videoSeekPhase.store(2);
    return true;
}

// One decoded frame into the ring. False when asked to quit.
bool QueueFrame(VideoPlayback *p, uint8_t *const *planes, const int32_t *pitches, double t, int position,
                int repeat)
{
    VideoEngineState *s = p->state;
    // Held for the whole call, even while waiting for a slot. A resize or a resume on the main
    // thread therefore falls between two frames and not into one.
    std::lock_guard<std::mutex> clock(p->clockMutex);
    // A time of 0 means the decoder gave no stamp, so the frame gets the time predicted by the one
    // before it.
    if (t == 0)
        t = p->videoClock.load();
    else
        p->videoClock.store(t);
    // The clock now predicts the next frame: one frame duration on, plus half a duration for each
    // repeat. From 2.0 with 0.04 s per frame and one repeat it becomes 2.06.
    p->videoClock.store(p->videoClock.load() + s->frameDuration + repeat * s->frameDuration * 0.5);
    int index;
    {
        std::unique_lock<std::mutex> ring(p->ringMutex);
        // A full ring while nothing is being presented means decoding is ahead, so the skip factor
        // sinks by 5 percent, down to 0.95 at least. From 1.05 it goes to 0.9975. The refresh
        // thread raises it when frames are late.
        if (p->filled == 2 && !p->presenting.load())
            p->skipFactor.store(std::max(0.95, p->skipFactor.load() * 0.95));
        if (!WaitForFreeSlot(p, ring)) return false;
        index = p->writeIndex;
    }
    // The slot can be filled without the ring lock, since the refresh thread doesn't look at it
    // until filled counts it.
    FrameSlot &slot = p->slots[index];
    StoreFrameInSlot(p, slot, planes, pitches);
    // The pause is set here, after the capture, so the main thread finds a complete picture when
    // it sees the flag. The captured frame still enters the ring, and the server stops at its next
    // loop.
    if (p->pauseCapture.load()) {
        CopySourceFrame(p, planes, pitches);
        p->pauseCapture.store(false);
        p->paused.store(true);
    }
    slot.position = position;
    slot.stamp = t;
    // The first frame after a start or a flush is due now, however long decoding took.
    if (p->lastStamp == -10000) p->frameTimer = PlaybackWallClock();
    // The gap between two stamps is how long the earlier frame stays up: 2.00 and 2.04 give 0.04
    // s. A gap of zero, a step back or a jump of 10 s or more isn't believed, and the last good
    // gap is used.
    double delay = t - p->lastStamp;
    if (delay <= 0 || delay >= 10)
        delay = p->lastDelay;
    else
        p->lastDelay = delay;
    p->lastStamp = t;
    if (p->withSound) {
        // Positive when the picture is ahead of the sound. With a delay of 0.04, a picture 0.05 s
        // behind is due at once and one 0.05 s ahead waits 0.08 s. Smaller differences are left
        // alone, and ones of 10 s or more are ignored.
        const double diff = VideoClockNow(p) - MediaClock(p);
        if (std::fabs(diff) < 10) {
            const double threshold = std::max(delay, 0.01);
            if (diff <= -threshold)
                delay = 0;
            else if (diff >= threshold)
                delay *= 2;
        }
    }
    // Added to the planned time of the frame before and not to the present time, so small delays
    // in decoding or waking don't add up.
    p->frameTimer += delay;
    {
        std::lock_guard<std::mutex> ring(p->ringMutex);
        slot.presentTime = p->frameTimer;
        p->writeIndex ^= 1;
        // Makes the slot visible to the refresh thread. It must come after the picture, stamp and
        // present time are written.
        p->filled++;
    }
    // The refresh thread rests while the ring is empty; a first frame wakes it.
    p->refreshWake.Signal();
    int phase = 2;
    // Goes from 2 to 3 only. A frame decoded before the flush finds phase 1 and leaves it, so it
    // isn't taken for the first frame after the seek.
    p->videoSeekPhase.compare_exchange_strong(phase, 3);
    return true;
}

void *ServerThread(void *argument)
{
    auto *p = static_cast<VideoPlayback *>(argument);
    VideoEngineState *s = p->state;
    while (!p->quitServer.load()) {
        const uint64_t mark = p->serverWake.Mark();
        if (p->paused.load()) {
            // The refresh thread answers a pause after the server.
            if (!p->ackServer.exchange(true)) p->refreshWake.Signal();
            p->serverWake.Wait(mark, kIdleSeconds);
            continue;
        }
        // The answer to VideoEngineResume. It is given only past the pause test, so it proves that
        // the server has seen the pause end.
        p->resumeHandshake.store(false);
        PacketNode node{};
        // The end of the stream doesn't end this thread, because a seek may bring more packets. It
        // leaves the loop only when asked to quit.
        const int got = GetPacket(p->videoPackets, &node, mark, p->quitServer, false);
        if (got < 0) break;
        if (got == 0) continue;
        // Tells the refresh thread that a packet no longer in the queue may still bring a frame,
        // so the stream isn't finished too early.
        p->serverBusy.store(true);
        if (!node.packet) {
            const bool going = FlushVideo(p);
            p->serverBusy.store(false);
            if (p->endOfStream.load()) p->refreshWake.Signal();
            if (!going) break;
            continue;
        }
        int32_t pitches[3] = {0, 0, 0};
        // An ARGB decoder is handed the buffer to write to. For YUV the planes go in null, and the
        // conversion later uses what the decode call put there.
        uint8_t *planes[3] = {s->argb ? reinterpret_cast<uint8_t *>(ServerDecodeTarget(p, &pitches[0]))
                                      : nullptr,
                              nullptr, nullptr};
        double stamp = 0, best = -1;
        int position = 0, repeat = 0, result;
        {
            std::shared_lock<std::shared_mutex> lock(p->decoderLock);
            result = VideoDecoderDecodeFrame(&s->decoder, node.packet, planes, pitches, &stamp, &best,
                                             &position, &repeat);
        }
        bool going = true;
        if (result == 0) {
            // The decoder's best estimate comes first, then a positive packet stamp. With neither,
            // 0 lets QueueFrame predict the time.
            const double t = best >= 0 ? best : (stamp > 0 ? stamp : 0);
            // Each frame adds 1, and a queued frame takes the skip factor off again, or 1 if that
            // is more. At a factor of 1.0 each frame is queued; at 1.05 about one in 21 is
            // dropped. Taking at least 1 keeps credit from piling up at 0.95.
            p->accumulator += 1;
            if (p->accumulator < p->skipFactor.load()) {
                p->droppedFrames.fetch_add(1);
            } else {
                p->accumulator -= std::max(p->skipFactor.load(), 1.0);
                going = QueueFrame(p, planes, pitches, t, position, repeat);
            }
        }
        {
            std::shared_lock<std::shared_mutex> lock(p->decoderLock);
            VideoDecoderFreePacket(&s->decoder, node.packet);
        }
        p->serverBusy.store(false);
        // The last frame decoded may let the refresh thread finish the stream.
        if (p->endOfStream.load()) p->refreshWake.Signal();
        if (!going) break;
        std::this_thread::yield();
    }
    return nullptr;
}

// The audio reader the sound channel's feeder calls: exactly bytes of PCM, silence where
// nothing was decoded. 0, or -1 to stop.
int FillVideoSound(void *source, uint8_t *destination, int bytes)
{
    auto *p = static_cast<VideoPlayback *>(source);
    VideoEngineState *s = p->state;
    const double bytesPerSecond = double(p->sound.rate) * p->sound.channels * 2;
    int failures = 0;
    while (bytes > 0) {
        // Marked before the flags are tested, so a pause, a stop or a new packet that comes later
        // cuts the wait in GetPacket short.
        const uint64_t mark = p->audioWake.Mark();
        if (p->quitAudio.load()) return -1;
        if (p->chunkUsed.load() >= p->chunkLength.load()) {
            // One packet can give several chunks. The loop ends with the first call that yields
            // sound and comes back to the same packet when that chunk is used up.
            while (p->audioPacket && !p->audioDone) {
                int written = 0, done = 0;
                {
                    std::shared_lock<std::shared_mutex> lock(p->decoderLock);
                    VideoDecoderDecodeAudio(&s->decoder, p->audioPacket, p->soundBuffer, kSoundBufferBytes,
                                            &written, &done);
                }
                p->audioDone = done;
                // The packet can be freed although its last bytes are still to be played, because
                // they are already in soundBuffer.
                if (done) {
                    std::shared_lock<std::shared_mutex> lock(p->decoderLock);
                    VideoDecoderFreePacket(&s->decoder, p->audioPacket);
                    p->audioPacket = nullptr;
                }
                if (written > 0) {
                    written = std::min(written, kSoundBufferBytes);
                    // Moves the clock to the end of the new chunk. MediaClock takes off the part
                    // that isn't played yet.
                    p->audioClock.store(p->audioClock.load() + written / bytesPerSecond);
                    p->chunkUsed.store(0);
                    p->chunkLength.store(written);
                    break;
                }
                // A result of -1 stops the feed. Other errors fill the rest of the request with
                // silence, and the packet stays for the next call.
                if (written < 0) {
                    if (written == -1) return -1;
                    std::memset(destination, 0, size_t(bytes));
                    return 0;
                }
                // A decoder that makes nothing of a packet it never finishes gets dropped.
                if (!done && ++failures >= kReadRetries) {
                    std::shared_lock<std::shared_mutex> lock(p->decoderLock);
                    VideoDecoderFreePacket(&s->decoder, p->audioPacket);
                    p->audioPacket = nullptr;
                }
            }
        }
        const int have = p->chunkLength.load() - p->chunkUsed.load();
        if (have > 0) {
            const int take = std::min(have, bytes);
            std::memcpy(destination, p->soundBuffer + p->chunkUsed.load(), size_t(take));
            p->chunkUsed.store(p->chunkUsed.load() + take);
            destination += take;
            bytes -= take;
            int phase = 2;
            // The first sound copied after a flush completes the audio side of a seek. In other
            // phases the exchange does nothing.
            p->audioFlushPhase.compare_exchange_strong(phase, 0);
            continue;
        }
        // Tested only once the current chunk is used up. Silence is returned at once instead of
        // waiting for packets, so the feeder isn't blocked during a pause.
        if (p->paused.load() || p->finished.load()) {
            std::memset(destination, 0, size_t(bytes));
            return 0;
        }
        PacketNode node{};
        // Unlike the server, this side asks to be told of the end, so it can give silence when no
        // sound will follow. A plain 0 goes round the loop again and tests the flags afresh.
        const int got = GetPacket(p->soundPackets, &node, mark, p->quitAudio, true);
        if (got == -1) return -1;
        if (got == -2) {
            std::memset(destination, 0, size_t(bytes));
            return 0;
        }
        if (got == 0) continue;
        if (!node.packet) {
            std::shared_lock<std::shared_mutex> lock(p->decoderLock);
            VideoDecoderFlushAudio(&s->decoder);
            // The rest of the old chunk is from before the seek. Dropping it also takes it out of
            // the pending bytes that MediaClock counts.
            p->chunkUsed.store(0);
            p->chunkLength.store(0);
            // Sound from before the seek must not play after it.
            DiscardVideoSound(p->soundQueue);
            p->audioFlushPhase.store(2);
            continue;
        }
        if (p->audioPacket) {
            std::shared_lock<std::shared_mutex> lock(p->decoderLock);
            VideoDecoderFreePacket(&s->decoder, p->audioPacket);
        }
        p->audioPacket = node.packet;
        p->audioDone = 0;
        failures = 0;
        // A packet without a stamp leaves the clock running on from the bytes decoded so far.
        if (node.stamp != -1) p->audioClock.store(node.stamp);
    }
    return 0;
}

void *AudioThread(void *argument)
{
    auto *p = static_cast<VideoPlayback *>(argument);
    bool stopped = false;
    while (!p->quitAudio.load()) {
        const uint64_t mark = p->audioWake.Mark();
        if (stopped) {
            // Nothing more to feed: only the stop can come.
            p->audioWake.Wait(mark, kIdleSeconds);
            continue;
        }
        // The feed calls back into FillVideoSound for its data, so a quit request seen there comes
        // out here as a negative result.
        if (FeedVideoSound(p->soundQueue, 0) < 0) break;
        if (p->finished.load()) {
            StopVideoSoundChannel(p->soundQueue);
            stopped = true;
        }
    }
    // A packet may be left half decoded when the loop ends. Nobody else frees it while this thread
    // runs.
    if (p->audioPacket) {
        std::shared_lock<std::shared_mutex> lock(p->decoderLock);
        VideoDecoderFreePacket(&p->state->decoder, p->audioPacket);
        p->audioPacket = nullptr;
    }
    return nullptr;
}

// The refresh thread's wait, until a signal after mark, a resize or quit request, or the
// bound: false when asked to quit. A resize request empties the ring.
bool RefreshWait(VideoPlayback *p, uint64_t mark, double seconds)
{
    // A seek right after a start waits for the first loops, which come every 10 ms.
    if (p->loopCounter.load() < 10) seconds = std::min(seconds, kStartLoopSeconds);
    {
        // resizeRequest is a plain bool under this signal's mutex. The main thread sets it under
        // the same mutex, so the request can't slip in between the test and the sleep.
        WakeSignal &wake = p->refreshWake;
        std::unique_lock<std::mutex> lock(wake.mutex);
        wake.condition.wait_for(
            lock, std::chrono::duration<double>(std::max(seconds, 0.0)), [p, &wake, mark] {
                return p->quitRefresh.load() || p->resizeRequest || wake.count.load() != mark;
            });
        // Counts to 10 and no further. VideoEngineSeek waits for 10 on a running video, and the
        // short sleeps above bring that about even when nothing rings.
        if (p->loopCounter.load() < 10) p->loopCounter.fetch_add(1);
        if (p->quitRefresh.load()) return false;
        if (!p->resizeRequest) return true;
        p->resizeRequest = false;
    }
    {
        // The frames in the ring have the old size and their slots are about to be replaced. The
        // main thread holds the clock mutex during its request, so QueueFrame isn't in the middle
        // of one.
        std::lock_guard<std::mutex> ring(p->ringMutex);
        p->filled = 0;
        p->readIndex = p->writeIndex = 0;
    }
    // FlushVideo may be waiting for an empty ring, which it does without the clock mutex.
    p->ringFreed.notify_all();
    {
        std::lock_guard<std::mutex> lock(p->resizeMutex);
        p->resizeAcknowledged = true;
    }
    p->resizeDone.notify_all();
    return true;
}

void Finish(VideoPlayback *p)
{
    // The exchange lets the report, the event and the signal below happen once per start, however
    // often the conditions are met.
    if (p->finished.exchange(true)) return;
    p->positionAtEnd.store(DoubleToInt64Saturated(MediaClock(p) * 1000));
    // Finished before the report: a handler that plays the video again must find it ended.
    OnVideoStreamState(p->state, VIDEOSTREAM_FINISHED);
    if (GetSoundEventFlag("onvideoend")) PushAsyncEvent(8, p->id, 0, 1, 0, 1);
    // The audio server stops the sound channel now.
    p->audioWake.Signal();
}

void *RefreshThread(void *argument)
{
    auto *p = static_cast<VideoPlayback *>(argument);
    double lastPresentation = PlaybackWallClock();
    for (;;) {
        const uint64_t mark = p->refreshWake.Mark();
        int filled, read;
        double due = 0, stamp = 0, other = 0;
        int64_t position = -1;
        {
            // The values are copied out so that the waits and the drawing below don't hold the
            // lock the server needs.
            std::lock_guard<std::mutex> ring(p->ringMutex);
            filled = p->filled;
            read = p->readIndex;
            // A slot not yet filled belongs to the decoder thread, which writes it unlocked.
            if (filled > 0) {
                due = p->slots[read].presentTime;
                stamp = p->slots[read].stamp;
                position = p->slots[read].position;
            }
            if (filled == 2) other = p->slots[read ^ 1].presentTime;
        }
        if (filled == 0) {
            // A seek waiting for the reader brings more frames.
            if (p->endOfStream.load() && !p->seekRequest.load() && !p->finished.load() &&
                !p->serverBusy.load() && QueueEmpty(p->videoPackets) &&
                (!p->withSound || QueueEmpty(p->soundPackets)))
                Finish(p);
            // Reached only with an empty ring and after the server's own answer. The main thread
            // so learns that no frame decoded before the pause is still to be drawn.
            if (p->ackServer.load()) p->ackRefresh.store(true);
            if (!RefreshWait(p, mark, kIdleSeconds)) break;
            continue;
        }
        // Safe to read without the ring lock: the slot stays counted as filled until the end of
        // the loop, so the server doesn't write to it.
        const FrameSlot &slot = p->slots[read];
        const double now = PlaybackWallClock();
        if (now < due) {
            if (!RefreshWait(p, mark, due - now)) break;
            continue;
        }
        // While this is set, a full ring isn't taken by QueueFrame as a sign that decoding is
        // ahead.
        p->presenting.store(true);
        p->clockValue.store(stamp);
        // Sets the video clock to this frame's stamp at this moment, even if the frame is dropped
        // below. Later readings add the wall time that has passed.
        p->clockOffset.store(stamp - now);
        p->position.store(position);
        int phase = 3;
        p->videoSeekPhase.compare_exchange_strong(phase, 0);
        // When the following frame is due: known if it is in the ring, otherwise estimated from
        // the predicted stamp. Due at 100.00 with stamp 2.00 and a predicted 2.04 gives 100.04.
        const double next = filled == 2 ? other : due + p->videoClock.load() - stamp;
        bool drop = false;
        // The next frame is already late, so the server is told to drop more. This one is dropped
        // too if a newer one waits or the lag is over half a second, but only if a frame was shown
        // within the last second, so a slow machine still sees the picture move.
        if (next < now) {
            p->skipFactor.store(p->skipFactor.load() * 1.05);
            drop = (filled == 2 || now - next > 0.5) && now - lastPresentation < 1.0;
        }
        if (drop) {
            p->droppedFrames.fetch_add(1);
        } else {
            lastPresentation = now;
            // Keeps the main thread from changing the position, size or slots while the frame is
            // drawn.
            std::lock_guard<std::mutex> suspend(p->suspendMutex);
            DrawVideoFrame(p, slot, true);
            p->presentedFrames.fetch_add(1);
            p->lastShown.store(read);
        }
        {
            // Only now may the server reuse the slot. The notify comes after the count has
            // changed, so a waiting server finds room.
            std::lock_guard<std::mutex> ring(p->ringMutex);
            p->readIndex ^= 1;
            p->filled--;
        }
        p->ringFreed.notify_all();
        p->presenting.store(false);
    }
    return nullptr;
}

// ---- Main thread helpers ------------------------------------------------------------------

void ResetForStart(VideoPlayback *p)
{
    // Runs before the threads are started, so the plain fields need no locks here.
    const double now = PlaybackWallClock();
    p->position.store(-1);
    p->filled = p->readIndex = p->writeIndex = 0;
    p->lastStamp = -10000;
    p->videoClock.store(0);
    p->clockValue.store(0);
    p->clockOffset.store(0);
    p->lastDelay = 0;
    p->frameTimer = now;
    p->paused.store(false);
    p->pauseCapture.store(false);
    p->ackServer.store(false);
    p->ackRefresh.store(false);
    p->ackReader.store(false);
    p->resumeHandshake.store(false);
    p->pauseSeek = false;
    p->seekRequest.store(false);
    p->videoSeekPhase.store(0);
    p->audioFlushPhase.store(0);
    p->endOfStream.store(false);
    p->finished.store(false);
    p->presenting.store(false);
    p->serverBusy.store(false);
    p->audioPacket = nullptr;
    p->audioDone = 1;
    p->chunkUsed.store(0);
    p->chunkLength.store(0);
    p->audioClock.store(0);
    p->skipFactor.store(1.0);
    p->accumulator = 0;
    p->loopCounter.store(0);
    p->resizeRequest = false;
    p->lastShown.store(0);
    p->droppedFrames.store(0);
    p->presentedFrames.store(0);
    p->quitReader.store(false);
    p->quitServer.store(false);
    p->quitAudio.store(false);
    p->quitRefresh.store(false);
}

void EndThread(OsSystemThread *&thread)
{
    // Null means the thread never started. This lets a start that failed halfway clean up through
    // the same stop code.
    if (!thread) return;
    OsJoinThread(thread);
    thread = nullptr;
}

bool PlayingNow(const VideoPlayback *p)
{
    return p && p->started && !p->paused.load() && !p->finished.load();
}

// Decodes on the calling thread until a video frame is complete, storing it in the slot (and
// at source size in *source when given). 0, 1457 at the end of the stream.
ErrorCode DecodeFrameNow(VideoPlayback *p, FrameSlot &slot, uint32_t *source)
{
    VideoEngineState *s = p->state;
    int failures = 0;
    for (;;) {
        void *packet = nullptr;
        int type = 0, size = 0;
        double stamp = -1;
        // No lock is taken here: the caller already holds the decoder lock exclusively, and taking
        // it again would block for good.
        const int read = VideoDecoderNextPacket(&s->decoder, &packet, &type, &size, &stamp);
        // The end gives up at once. Other failures are tried again until 64 in a row, and a packet
        // that is read starts the count afresh.
        if (read == -1 || (read < 0 && ++failures >= kReadRetries)) return ERR_VIDEOFRAME;
        if (read < 0) continue;
        failures = 0;
        if (type != 0) {
            VideoDecoderFreePacket(&s->decoder, packet);
            continue;
        }
        // The decode buffer and not the spare frame, which belongs to the server thread.
        uint8_t *planes[3] = {s->argb ? reinterpret_cast<uint8_t *>(s->decodeBuffer) : nullptr, nullptr,
                              nullptr};
        int32_t pitches[3] = {s->argb ? s->frameWidth * 4 : 0, 0, 0};
        double best = -1;
        int position = 0, repeat = 0;
        const int result =
            VideoDecoderDecodeFrame(&s->decoder, packet, planes, pitches, &stamp, &best, &position, &repeat);
        if (result == 0) {
            StoreFrameInSlot(p, slot, planes, pitches);
            if (source) {
                // CopySourceFrame writes to the pause buffer, so that pointer is aimed at the
                // caller's buffer for the call and then put back. The pause size is set in
                // passing.
                uint32_t *saved = p->pauseBuffer;
                p->pauseBuffer = source;
                CopySourceFrame(p, planes, pitches);
                p->pauseBuffer = saved;
            }
            slot.position = position;
            slot.stamp = best >= 0 ? best : stamp;
            s->currentPosition = position;
        }
        // Freed whether or not it completed a frame. A decoder may need several packets first, so
        // the loop goes on until one does.
        VideoDecoderFreePacket(&s->decoder, packet);
        if (result == 0) return 0;
    }
}

// Room for 64 pixels more per row than the frame has, though rows are stored without a gap. The
// result is null when memory runs out, and callers must test it before writing.
uint32_t *SourceFrameBuffer(const VideoEngineState *s)
{
    return static_cast<uint32_t *>(MemAlloc((size_t(s->frameWidth) * 4 + 256) * size_t(s->frameHeight), 1));
}

} // namespace

// ---- Shared with video_present.cpp -------------------------------------------------------------

double PlaybackWallClock()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

VideoPlayback *PlaybackOf(VideoHandle *handle)
{
    return handle && handle->state ? handle->state->playback : nullptr;
}

VideoPlayback *EnsurePlayback(VideoEngineState *state)
{
    if (!state->playback) {
        auto *p = new (std::nothrow) VideoPlayback;
        if (!p) return nullptr;
        p->state = state;
        // Each queue rings the thread that empties it. Taking a packet rings the reader, which may
        // be resting at a limit, and taking the last one after the end rings the refresh thread.
        p->videoPackets.consumer = &p->serverWake;
        p->soundPackets.consumer = &p->audioWake;
        p->videoPackets.producer = p->soundPackets.producer = &p->readerWake;
        p->videoPackets.drained = p->soundPackets.drained = &p->refreshWake;
        state->playback = p;
    }
    return state->playback;
}

void FreeVideoPlayback(VideoEngineState *state)
{
    VideoPlayback *p = state ? state->playback : nullptr;
    if (!p) return;
    // Threads must end before anything is freed, since they use the slots, buffers and tables. The
    // pause buffer outlives a stop and is reused by later pauses; it is released only here.
    if (p->started) VideoEngineStopThreads(state, 1);
    FreeRing(p);
    FreeSpareFrame(p);
    MemFree(p->pauseBuffer);
    MemFree(p->savedFrame);
    MemFree(p->xTable);
    MemFree(p->yTable);
    UnlinkPlayback(p);
    delete p;
    state->playback = nullptr;
}

// ---- Operations --------------------------------------------------------------------------------

bool VideoFrameSizeAllowed(int64_t width, int64_t height)
{
    // A slot's rows are 64 pixels longer than the picture.
    return width > 0 && height > 0 && width <= BITMAP_PIXEL_LIMIT && height <= BITMAP_PIXEL_LIMIT &&
           (width + 64) * height <= BITMAP_PIXEL_LIMIT;
}

ErrorCode VideoEngineStart(VmState *vm, VideoHandle *handle, ObjectId id, void *object,
                           DisplayObject *display, int x, int y, int width, int height, int volume,
                           int smooth, int channel, void *layer)
{
    if (!handle || !handle->state) return ERR_INTERNAL;
    VideoEngineState *s = handle->state;
    VideoPlayback *p = EnsurePlayback(s);
    if (!p) return ERR_MEM;
    // A video that is already running is ended first, so that there is one set of threads. The
    // layer needn't be forgotten, as it is set anew below.
    if (p->started) VideoEngineStopThreads(s, 0);
    p->vm = vm;
    p->id = id;
    p->object = object;
    p->layer = layer;
    p->smooth = smooth;
    s->displayX = x;
    s->displayY = y;
    s->displayWidth = width > 0 ? width : s->frameWidth;
    s->displayHeight = height > 0 ? height : s->frameHeight;
    // Sound plays only where the sound gate lets it; otherwise the video plays silently on the
    // wall clock. With the force flag a device that cannot open is an error.
    p->withSound = false;
    if (!s->noSound && s->soundChannels > 0 && s->soundRate > 0) {
        ErrorCode gate = 0;
        if (PassAudioGate(vm, 1, InitAudio, &gate))
            p->withSound = true;
        else if (gate)
            return gate;
    }
    // A seek made while stopped takes effect here, before the threads exist, so the decoder needs
    // no lock. The request is dropped even when the seek fails, so it can't make the next start
    // fail as well.
    if (p->startSeekPending) {
        ResetVideoClock(s);
        if (VideoDecoderSeek(&s->decoder, TimeToSeekUnit(s, p->startSeek), s->seekByBytes) != 0) {
            p->startSeekPending = false;
            return ERR_SEEKRANGE;
        }
        p->startSeekPending = false;
    } else if (s->grabDirty) {
        VideoEngineRewind(s);
        s->grabDirty = 0;
    }
    p->display = display;
    s->startedSinceGrab = 1;
    ResetForStart(p);
    ErrorCode error = 0;
    if (p->withSound) {
        // Rebuilt for each start. The channel count is held to 1 or 2 and the volume to 0..64, and
        // the feeder gets this playback as the source for FillVideoSound.
        p->sound = VideoSound{};
        p->sound.vm = vm;
        p->sound.owner = id;
        p->sound.channel = channel;
        p->sound.channels = std::clamp(s->soundChannels, 1, 2);
        p->sound.rate = s->soundRate;
        p->sound.volume = std::clamp(volume, 0, 64);
        p->sound.read = FillVideoSound;
        p->sound.source = p;
        error = AllocVideoSoundChannel(&p->sound);
        if (!error) {
            p->soundQueue = NewVideoSoundQueue(&p->sound);
            if (!p->soundQueue) error = ERR_MEM;
        }
    }
    if (!error) error = AllocRing(p, s->displayWidth, s->displayHeight);
    // Set even after an error, because VideoEngineStopThreads does nothing for a playback that
    // isn't started. The failed start is then undone by the ordinary stop below.
    p->started = true;
    LinkPlayback(p);
    if (!error) {
        // Each thread starts only if those before it did, with the consumers ahead of the reader
        // that feeds them. The refresh thread comes last, so testing it alone shows whether the
        // whole set is running.
        p->server = OsStartThread(ServerThread, p, 0);
        if (p->server && p->withSound) p->audio = OsStartThread(AudioThread, p, 100);
        if (p->server && (p->audio || !p->withSound)) p->reader = OsStartThread(ReaderThread, p, 0);
        if (p->reader) p->refresh = OsStartThread(RefreshThread, p, 0);
        if (!p->refresh) error = ERR_THREAD;
    }
    if (error) VideoEngineStopThreads(s, 1);
    return error;
}

void VideoEngineStopThreads(VideoEngineState *s, int forgetLayer)
{
    VideoPlayback *p = s->playback;
    if (!p || !p->started) return;
    // Asked for first, while the playback still counts as started and its clocks are valid. Later
    // it would give -1. Values beyond the 32-bit field are cut to its maximum.
    const int64_t at = VideoPlaybackPosition(s);
    if (at >= 0) s->positionWhileStopped = static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX));
    // The refresh thread ends first, so nothing more is drawn. Each quit flag is set before its
    // signal, so the woken thread finds it.
    p->quitRefresh.store(true);
    p->refreshWake.Signal();
    EndThread(p->refresh);
    p->quitReader.store(true);
    p->readerWake.Signal();
    EndThread(p->reader);
    {
        // Set under the ring lock, so the server can't test the flag, miss the change and then
        // sleep through the notify.
        std::lock_guard<std::mutex> ring(p->ringMutex);
        p->quitServer.store(true);
    }
    p->ringFreed.notify_all();
    p->serverWake.Signal();
    EndThread(p->server);
    p->quitAudio.store(true);
    p->audioWake.Signal();
    EndThread(p->audio);
    // Only after the joins: the audio thread feeds this queue, and the server reads its fill level
    // through MediaClock.
    FreeVideoSoundQueue(p->soundQueue);
    p->soundQueue = nullptr;
    if (p->audioPacket) {
        VideoDecoderFreePacket(&s->decoder, p->audioPacket);
        p->audioPacket = nullptr;
    }
    FreeRing(p);
    FreeSpareFrame(p);
    MemFree(p->savedFrame);
    p->savedFrame = nullptr;
    // Needs the display, so it comes before the pointer is cleared below.
    if (p->display) DropPendingFrames(s, p->display, 1);
    FlushQueue(p->videoPackets, &s->decoder);
    FlushQueue(p->soundPackets, &s->decoder);
    VideoEngineRewind(s);
    if (forgetLayer) p->layer = nullptr;
    p->display = nullptr;
    p->started = false;
    p->suspended = false;
    UnlinkPlayback(p);
}

void VideoEngineStop(VideoHandle *handle, DisplayObject *, int forgetLayer)
{
    if (handle && handle->state) VideoEngineStopThreads(handle->state, forgetLayer);
}

void VideoEnginePause(VideoHandle *handle)
{
    VideoPlayback *p = PlaybackOf(handle);
    if (!p || !p->started || p->paused.load()) return;
    VideoEngineState *s = p->state;
    if (!p->pauseBuffer) p->pauseBuffer = SourceFrameBuffer(s);
    // Old answers are cleared before the request goes out, or the wait at the end could take those
    // of an earlier pause for new ones.
    p->ackServer.store(false);
    p->ackRefresh.store(false);
    p->ackReader.store(false);
    p->pauseSeek = false;
    p->pauseCapture.store(true);
    // The server captures the next frame it decodes; a stream with no frame left would keep
    // it waiting, so the wait is bounded and the pause then holds the newest frame decoded.
    WaitBounded(kHandshakeSeconds, [p] {
        return p->paused.load() || p->finished.load() ||
               (p->endOfStream.load() && !p->serverBusy.load() && QueueEmpty(p->videoPackets));
    });
    if (!p->paused.load()) {
        // QueueFrame captures under this mutex, so from here on no frame can be captured. The flag
        // is tested again because the server may have done it just before.
        std::lock_guard<std::mutex> clock(p->clockMutex);
        if (!p->paused.load()) {
            p->pauseCapture.store(false);
            int newest;
            {
                std::lock_guard<std::mutex> ring(p->ringMutex);
                // With frames in the ring the newest is the one before the write index: with index
                // 0 it is slot 1. With an empty ring it is the slot shown last.
                newest = p->filled ? p->writeIndex ^ 1 : p->lastShown.load();
            }
            const FrameSlot &slot = p->slots[newest];
            // The slot holds the picture at display size, and the buffer is made for the source
            // size. 320 x 240 fits into a 640 x 480 buffer; a larger picture is left out, and the
            // size of 0 tells a later resize that there is none.
            if (p->pauseBuffer && slot.pixels &&
                int64_t{s->displayWidth} * s->displayHeight <= int64_t{s->frameWidth} * s->frameHeight) {
                for (int y = 0; y < s->displayHeight; y++)
                    std::memcpy(p->pauseBuffer + int64_t{y} * s->displayWidth,
                                slot.pixels + int64_t{y} * slot.rowLength, size_t(s->displayWidth) * 4);
                p->pauseWidth = s->displayWidth;
                p->pauseHeight = s->displayHeight;
            } else {
                p->pauseWidth = p->pauseHeight = 0;
            }
            p->paused.store(true);
        }
    }
    WakeAll(p);
    // The three answers come from the server, then the refresh thread once the ring is empty, and
    // the reader. After them no frame is decoded or drawn by the threads until the resume.
    WaitBounded(kHandshakeSeconds,
                [p] { return p->ackServer.load() && p->ackRefresh.load() && p->ackReader.load(); });
}

void VideoEngineResume(VideoHandle *handle)
{
    VideoPlayback *p = PlaybackOf(handle);
    if (!p || !p->started || !p->paused.load()) return;
    {
        std::lock_guard<std::mutex> clock(p->clockMutex);
        const double now = PlaybackWallClock();
        // Moves the schedule on by the time since the last frame was presented. A frame stamped
        // 5.0 shown at 100 has offset -95; resumed at 130 this adds 130 - 95 - 5 = 30 s. The new
        // offset of -125 lets the clock go on from 5.0.
        p->frameTimer += now + p->clockOffset.load() - p->clockValue.load();
        p->clockOffset.store(p->clockValue.load() - now);
    }
    p->pauseSeek = false;
    // Raised before the pause ends. In the other order the server could pass its answering line
    // first, and the wait below would run longer.
    p->resumeHandshake.store(true);
    p->paused.store(false);
    WakeAll(p);
    WaitBounded(kHandshakeSeconds, [p] { return !p->resumeHandshake.load() || p->finished.load(); });
}

ErrorCode VideoEngineSeek(VideoHandle *handle, int64_t milliseconds)
{
    if (!handle || !handle->state) return ERR_INTERNAL;
    VideoEngineState *s = handle->state;
    VideoPlayback *p = EnsurePlayback(s);
    if (!p) return ERR_MEM;
    milliseconds = std::max<int64_t>(milliseconds, 0);
    // With no thread and no layer there is nothing to show, so the time is only noted and
    // VideoEngineStart carries it out.
    if (!p->started && !p->layer) {
        s->positionWhileStopped = static_cast<int32_t>(std::min<int64_t>(milliseconds, INT32_MAX));
        p->startSeek = milliseconds;
        p->startSeekPending = true;
        s->grabDirty = 0;
        return 0;
    }
    // A stopped video still shown by a layer gets its picture changed at once. It has no slots, so
    // a ring is made for this one frame and freed again below.
    const bool stoppedLayer = !p->started;
    DisplayObject *display = p->display;
    if (stoppedLayer) {
        display = FindDisplayShowingLayer(p->layer);
        if (!display) return ERR_INTERNAL;
        if (AllocRing(p, s->displayWidth, s->displayHeight)) return ERR_MEM;
        p->lastShown.store(0);
    }
    // Lets an earlier seek reach its first new frame and sound before the next begins, so quick
    // seeks in a row each show something. The wait is bounded and ends early at the end of the
    // stream.
    if (PlayingNow(p)) {
        WaitBounded(kHandshakeSeconds, [p] {
            return p->endOfStream.load() || (p->videoSeekPhase.load() == 0 &&
                                             p->audioFlushPhase.load() == 0 && p->loopCounter.load() >= 10);
        });
    }
    const bool finished = p->started && p->finished.load();
    const bool paused = p->started && p->paused.load();
    p->seekTarget.store(TimeToSeekUnit(s, milliseconds));
    if (!finished && !stoppedLayer) {
        // The phases are set before the request. If they came after it, they could overwrite the
        // progress the threads had already made and leave the seek looking unfinished.
        if (p->withSound) p->audioFlushPhase.store(1);
        p->videoSeekPhase.store(1);
        p->seekRequest.store(true);
        WakeAll(p);
    }
    ErrorCode error = 0;
    // No running thread would show the new picture in these cases, so one frame is decoded right
    // here. A finished video stays finished and only changes its picture.
    if (paused || finished || stoppedLayer) {
        std::unique_lock<std::shared_mutex> lock(p->decoderLock);
        // Packets read before the seek must not play after it.
        FlushQueue(p->videoPackets, &s->decoder);
        FlushQueue(p->soundPackets, &s->decoder);
        if (VideoDecoderSeek(&s->decoder, p->seekTarget.load(), s->seekByBytes) != 0) {
            error = ERR_SEEKRANGE;
        } else {
            VideoDecoderFlushVideo(&s->decoder);
            if (p->withSound) VideoDecoderFlushAudio(&s->decoder);
            if (finished && !p->savedFrame) p->savedFrame = SourceFrameBuffer(s);
            // The frame is also kept at source size, from which a later resize can scale it again
            // without the decoder.
            uint32_t *source = paused ? p->pauseBuffer : (finished ? p->savedFrame : nullptr);
            FrameSlot &slot = p->slots[p->lastShown];
            if (slot.pixels && DecodeFrameNow(p, slot, source) == 0) {
                if (source == p->savedFrame && source) {
                    p->savedWidth = s->frameWidth;
                    p->savedHeight = s->frameHeight;
                }
                // The decoder isn't needed for drawing, so its lock is given up first.
                lock.unlock();
                DrawVideoFrame(p, slot, false);
            }
        }
        if (stoppedLayer) FreeRing(p);
        if (paused) {
            // The clock still stands at the old frame, so the time asked for is kept and reported
            // as the position until the resume.
            p->pauseSeek = true;
            p->pauseSeekPosition = milliseconds;
        }
        if (finished) p->positionAtEnd.store(milliseconds);
        p->startSeek = milliseconds;
        if (!p->layer && display) DropPendingFrames(s, display, 1);
    } else if (display) {
        DropPendingFrames(s, display, 1);
    }
    s->grabDirty = 0;
    return error;
}

ErrorCode VideoEngineSetRect(VideoHandle *handle, DisplayObject *display, int x, int y, int width, int height,
                             int smooth)
{
    if (!handle || !handle->state) return ERR_INTERNAL;
    VideoEngineState *s = handle->state;
    VideoPlayback *p = EnsurePlayback(s);
    if (!p) return ERR_MEM;
    width = width > 0 ? width : s->frameWidth;
    height = height > 0 ? height : s->frameHeight;
    if (!VideoFrameSizeAllowed(width, height)) return ERR_MEM;
    // With the size unchanged the slots can stay, and only position and smoothing are set. The
    // suspend lock keeps them from changing in the middle of a draw. A stopped video just stores
    // the size for its next start.
    if (!p->started || (width == s->displayWidth && height == s->displayHeight)) {
        p->smooth = smooth;
        std::lock_guard<std::mutex> suspend(p->suspendMutex);
        s->displayX = x;
        s->displayY = y;
        if (!p->started) {
            s->displayWidth = width;
            s->displayHeight = height;
            return 0;
        }
    } else {
        // The new slots are made before anything else changes: a size no picture may have,
        // or memory that runs out, leaves the video playing at its old size.
        FrameSlot fresh[2];
        if (ErrorCode error = MakeSlots(fresh, width, height)) return error;
        p->smooth = smooth;
        // Locked only while the video plays, and then held until the new size is in place. It
        // keeps the server from writing into slots that are about to be swapped.
        std::unique_lock<std::mutex> clock(p->clockMutex, std::defer_lock);
        const bool playing = PlayingNow(p);
        if (playing) {
            clock.lock();
            {
                // The refresh thread tests the request under this mutex before it sleeps, so it
                // can't miss it.
                std::lock_guard<std::mutex> lock(p->refreshWake.mutex);
                p->resizeRequest = true;
            }
            p->refreshWake.condition.notify_all();
            std::unique_lock<std::mutex> lock(p->resizeMutex);
            p->resizeAcknowledged = false;
            p->resizeDone.wait_for(lock, std::chrono::duration<double>(kHandshakeSeconds),
                                   [p] { return p->resizeAcknowledged; });
        }
        const bool finished = p->finished.load();
        if (finished && !p->savedFrame && p->slots[p->lastShown].pixels) {
            // The last frame shown, at the old display size, is all a finished video holds.
            p->savedFrame =
                static_cast<uint32_t *>(MemAlloc(size_t(s->displayWidth) * size_t(s->displayHeight) * 4, 0));
            if (p->savedFrame) {
                ScaleARGB(p, p->slots[p->lastShown].pixels, s->displayWidth, s->displayHeight,
                          p->slots[p->lastShown].rowLength, p->savedFrame, s->displayWidth, s->displayHeight,
                          s->displayWidth);
                p->savedWidth = s->displayWidth;
                p->savedHeight = s->displayHeight;
            }
        }
        {
            // The size and the slots change together: the refresh thread draws under the
            // suspend lock and looks at the slots under the ring lock.
            std::lock_guard<std::mutex> suspend(p->suspendMutex);
            std::lock_guard<std::mutex> ring(p->ringMutex);
            std::swap(p->slots, fresh);
            s->displayX = x;
            s->displayY = y;
            s->displayWidth = width;
            s->displayHeight = height;
        }
        // These are the old slots by now. A picture of a finished video was saved from them above.
        FreeSlots(fresh);
        // The old index meant a slot that is gone. A held picture is drawn into slot 0 below.
        p->lastShown.store(0);
        const uint32_t *held = nullptr;
        int heldWidth = 0, heldHeight = 0;
        // A paused or finished video gets no new frame from the threads, so the kept picture is
        // scaled to the new size and drawn now. For a playing one the next decoded frame fills the
        // new slots.
        if (p->paused.load() && p->pauseBuffer && p->pauseWidth > 0)
            held = p->pauseBuffer, heldWidth = p->pauseWidth, heldHeight = p->pauseHeight;
        else if (finished && p->savedFrame)
            held = p->savedFrame, heldWidth = p->savedWidth, heldHeight = p->savedHeight;
        if (held) {
            FrameSlot &slot = p->slots[0];
            ScaleARGB(p, held, heldWidth, heldHeight, heldWidth, slot.pixels, width, height, slot.rowLength);
            if (p->display) DropPendingFrames(s, p->display, 1);
            DrawVideoFrame(p, slot, p->layer != nullptr);
            return 0;
        }
    }
    if (p->display) DropPendingFrames(s, p->display, 1);
    (void)display;
    return 0;
}

void VideoEngineSetLayer(VideoHandle *handle, void *layer)
{
    if (!handle || !handle->state) return;
    // Makes the playback if there is none yet, so that a later seek of the stopped video knows of
    // the layer and updates its picture.
    if (VideoPlayback *p = EnsurePlayback(handle->state)) p->layer = layer;
}

void VideoEngineSetSoundVolume(VideoHandle *handle, int volume, int channel)
{
    VideoPlayback *p = PlaybackOf(handle);
    if (!p || !p->started || !p->withSound) return;
    SetVideoSoundVolume(&p->sound, volume, channel);
}

int VideoEngineIsStarted(VideoHandle *handle)
{
    VideoPlayback *p = PlaybackOf(handle);
    return p && p->started;
}

int VideoEngineIsPaused(VideoHandle *handle)
{
    VideoPlayback *p = PlaybackOf(handle);
    return p && p->started && p->paused.load();
}

int VideoEngineIsFinished(VideoHandle *handle)
{
    VideoPlayback *p = PlaybackOf(handle);
    return p && p->started && p->finished.load();
}

int64_t VideoPlaybackPosition(VideoEngineState *state)
{
    VideoPlayback *p = state ? state->playback : nullptr;
    if (!p || !p->started) return -1;
    // Asked before the clocks, which don't follow a seek made while paused.
    if (p->paused.load() && p->pauseSeek) return p->pauseSeekPosition;
    if (p->finished.load()) return p->positionAtEnd.load();
    const double ms = MediaClock(p) * 1000;
    // Just after a start the pending sound can outweigh the clock and give a negative time, which
    // is reported as 0.
    return ms > 0 ? DoubleToInt64Saturated(ms) : 0;
}

VideoPlaybackStats GetVideoPlaybackStats(VideoHandle *handle)
{
    VideoPlaybackStats stats{};
    if (VideoPlayback *p = PlaybackOf(handle)) {
        stats.presented = p->presentedFrames.load();
        stats.dropped = p->droppedFrames.load();
        // The sound queue lives only while the video plays, so this count is 0 after a stop. The
        // two frame counts stay until the next start resets them.
        stats.soundUnderrun = p->soundQueue ? VideoSoundUnderrunFrames(p->soundQueue) : 0;
    }
    return stats;
}
