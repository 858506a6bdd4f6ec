// The sound reader table's row of the PCM queue that a script feeds: no file opens it,
// CreatePcmQueueStream makes the stream.
#include "media/sound/sound_reader.h"

#include "platform/threads.h"

#include <algorithm>
#include <cstring>

namespace
{

uint8_t SilenceOf(int code)
{
    return code == SAMPLE_MONO8U || code == SAMPLE_STEREO8U ? 0x80 : 0;
}

// The first node the reader has not used up, or null.
PcmQueueNode *NextQueueNode(PcmQueue *queue)
{
    OsLockMutex(queue->mutex);
    PcmQueueNode *found = nullptr;
    for (ListNode *node = ListFirst(&queue->nodes); node && node->successor; node = node->successor) {
        auto *entry = reinterpret_cast<PcmQueueNode *>(node);
        if (!entry->done) {
            found = entry;
            break;
        }
    }
    OsUnlockMutex(queue->mutex);
    return found;
}

int64_t ReadQueueFrames(SoundStream *stream, uint8_t *out, int64_t frames, int *end)
{
    PcmQueue *queue = &stream->queue;
    const int bytesPerFrame = queue->bytesPerFrame;
    int64_t left = frames;
    if (end) *end = 0;
    while (left > 0) {
        PcmQueueNode *node = NextQueueNode(queue);
        if (!node) break;
        if (!node->data) {
            // The end marker is never consumed: every later read stops here as well.
            if (end) *end = 1;
            return frames - left;
        }
        // Only this reader moves the count; the main thread reads it to see what is queued.
        const int64_t consumed = __atomic_load_n(&node->consumed, __ATOMIC_RELAXED);
        const int64_t count = std::min(node->frames - consumed, left);
        std::memcpy(out + (frames - left) * bytesPerFrame, node->data + consumed * bytesPerFrame,
                    static_cast<size_t>(count * bytesPerFrame));
        __atomic_store_n(&node->consumed, consumed + count, __ATOMIC_RELEASE);
        left -= count;
        if (consumed + count == node->frames) {
            OsLockMutex(queue->mutex);
            node->done = 1;
            OsUnlockMutex(queue->mutex);
        }
    }
    // A queue that runs dry plays silence until the script feeds it again.
    std::memset(out + (frames - left) * bytesPerFrame, SilenceOf(queue->code),
                static_cast<size_t>(left * bytesPerFrame));
    return frames;
}

int64_t ReadQueueRow(SoundStream *stream, void *buffer, int64_t frames, int *end)
{
    return CountDelivered(stream, ReadQueueFrames(stream, static_cast<uint8_t *>(buffer), frames, end));
}

// No file stands behind the queue: it is never sought.
void SeekNowhere(SoundStream *, int64_t) {}

void CloseQueueRow(SoundStream *stream)
{
    FreePcmQueueNodes(&stream->queue);
    OsFreeMutex(stream->queue.mutex);
}

const char *NameQueue(SoundStream *)
{
    return "Custom stream";
}

} // namespace

const SoundReader QueueSoundRow = {
    .kind = SOURCE_QUEUE,
    .sniff = nullptr,
    .open = nullptr,
    .read = ReadQueueRow,
    .seek = SeekNowhere,
    .close = CloseQueueRow,
    .formatName = NameQueue,
    .backedByFile = 0,
};
