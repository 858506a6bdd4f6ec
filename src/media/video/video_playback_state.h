// The playback record of an open video, shared by the playback threads (video_playback.cpp)
// and the presentation side (video_present.cpp). It lives from the first start, seek or
// layer of the video until the video closes; its threads only while it is started.
#pragma once

#include "kernel/registry/object_id.h"
#include "media/audio/video_channels.h"
#include "platform/threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

struct DisplayObject;
struct OsSystemThread;
struct VideoEngineState;
struct VideoHandle;
struct VmState;

constexpr int kSoundBufferBytes = 262144;

// A thread's sleep that the changes it waits for cut short. A signal sent after Mark() ends
// the next Wait(mark) at once, so a change made between looking and sleeping is never lost
// and the bound of an idle sleep can be long.
struct WakeSignal {
    std::atomic<uint64_t> count{0};
    std::mutex mutex;
    std::condition_variable condition;

    uint64_t Mark() const { return count.load(); }
    void Signal()
    {
        count.fetch_add(1);
        // Taken once so that a waiter between its look and its sleep is already asleep.
        {
            std::lock_guard<std::mutex> lock(mutex);
        }
        condition.notify_all();
    }
    void Wait(uint64_t mark, double seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait_for(lock, std::chrono::duration<double>(seconds),
                           [&] { return count.load() != mark; });
    }
};

// A queued packet; one without a packet is a flush marker.
struct PacketNode {
    PacketNode *next;
    void *packet;
    int size;
    double stamp;
};

struct PacketQueue {
    std::mutex mutex;
    WakeSignal *consumer = nullptr; // told of each packet and of the end
    WakeSignal *producer = nullptr; // told when a packet is taken
    WakeSignal *drained = nullptr;  // told when the last packet after the end is taken
    PacketNode *head = nullptr;
    PacketNode *tail = nullptr;
    int64_t bytes = 0;
    bool end = false;
};

// A ring slot: ARGB at display size, (display width + 64) pixels a row.
struct FrameSlot {
    uint32_t *pixels = nullptr;
    size_t bytes = 0;
    int rowLength = 0;
    double presentTime = 0; // wall clock
    double stamp = 0;
    int64_t position = -1;
};

struct VideoPlayback {
    VideoEngineState *state = nullptr;
    VideoPlayback *nextStarted = nullptr; // the list of started videos (main thread)
    VmState *vm = nullptr;
    ObjectId id{};
    void *object = nullptr; // the VideoObject named in pending frames
    DisplayObject *display = nullptr;
    // The layer that shows the video: written on the main thread (a new frame replaces the
    // layer record), read by the threads.
    std::atomic<void *> layer{nullptr};
    std::atomic<int> smooth{0}; // set by a resize while the server scales with it
    bool started = false;
    bool withSound = false;
    bool suspended = false; // under suspendMutex
    bool startSeekPending = false;
    int64_t startSeek = 0;

    OsSystemThread *reader = nullptr, *server = nullptr, *audio = nullptr, *refresh = nullptr;
    std::atomic<bool> quitReader{false}, quitServer{false}, quitAudio{false}, quitRefresh{false};

    PacketQueue videoPackets, soundPackets;
    // Held shared around every decoder call of the threads, exclusively by a seek that the
    // main thread performs itself.
    std::shared_mutex decoderLock;

    // Each thread sleeps on its own signal; WakeAll (main thread) rings them all after a
    // pause, resume, seek or stop request.
    WakeSignal readerWake, serverWake, audioWake;

    std::mutex clockMutex; // before ringMutex
    std::mutex ringMutex;
    std::condition_variable ringFreed;
    FrameSlot slots[2];
    int filled = 0, readIndex = 0, writeIndex = 0; // under ringMutex
    // An unscaled picture is decoded here by the server and then trades places with the free
    // slot instead of being copied into it; freed only once the server has ended.
    uint32_t *spareFrame = nullptr;
    size_t spareBytes = 0;
    std::atomic<int> lastShown{0};

    // Clocks (seconds): the shown frame's stamp and its offset to the wall clock.
    std::atomic<double> clockValue{0}, clockOffset{0}, videoClock{0}, audioClock{0};
    double frameTimer = 0, lastStamp = -10000, lastDelay = 0; // video server, under clockMutex
    std::atomic<double> skipFactor{1.0};
    double accumulator = 0;
    std::atomic<int64_t> position{-1};
    std::atomic<int64_t> positionAtEnd{0};

    std::atomic<bool> paused{false}, pauseCapture{false}, ackServer{false}, ackRefresh{false},
        ackReader{false};
    std::atomic<bool> resumeHandshake{false};
    bool pauseSeek = false;
    int64_t pauseSeekPosition = 0;
    uint32_t *pauseBuffer = nullptr; // source size
    int pauseWidth = 0, pauseHeight = 0;
    uint32_t *savedFrame = nullptr; // a finished video's picture
    int savedWidth = 0, savedHeight = 0;

    std::atomic<bool> seekRequest{false};
    std::atomic<int64_t> seekTarget{0};
    std::atomic<int> videoSeekPhase{0}, audioFlushPhase{0}, loopCounter{0};
    std::atomic<bool> endOfStream{false}, finished{false}, presenting{false}, serverBusy{false};

    std::mutex suspendMutex;
    WakeSignal refreshWake;
    bool resizeRequest = false; // under refreshWake.mutex
    std::mutex resizeMutex;
    std::condition_variable resizeDone;
    bool resizeAcknowledged = false; // under resizeMutex

    // Sound (audio server thread, read by the clocks).
    VideoSound sound{};
    VideoSoundQueue *soundQueue = nullptr;
    void *audioPacket = nullptr;
    int audioDone = 1;
    std::atomic<int> chunkUsed{0}, chunkLength{0};
    uint8_t soundBuffer[kSoundBufferBytes];

    uint32_t *xTable = nullptr, *yTable = nullptr; // smooth scaling steps
    int tableWidth = -1, tableHeight = -1;

    std::atomic<int64_t> presentedFrames{0}, droppedFrames{0};
};

// Seconds on a clock that never steps back.
double PlaybackWallClock();
VideoPlayback *PlaybackOf(VideoHandle *handle);
// The record, made on first need: none without memory.
VideoPlayback *EnsurePlayback(VideoEngineState *state);

// video_present.cpp: the list of started videos, presenting a slot (from the refresh thread
// with fromThread, else on the main thread), and the display whose picture holds a layer.
void LinkPlayback(VideoPlayback *p);
void UnlinkPlayback(VideoPlayback *p);
void DrawVideoFrame(VideoPlayback *p, const FrameSlot &slot, bool fromThread);
DisplayObject *FindDisplayShowingLayer(void *layer);
