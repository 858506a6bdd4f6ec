// SendBytes and ReceiveBytes over the socket layer or an adapter plug-in. When nothing moves
// the engines wait for the socket for at most 1 ms instead of sleeping blind, so a busy
// transfer never idles while data is there.
#include "io/network/transfer.h"

#include "common/memory.h"
#include "kernel/vfs/vfs.h"
#include "platform/time_console.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <poll.h>
#include <sys/mman.h>

namespace
{

enum : int { SEND_PIECE = 8192 };
// A memory body on a plain socket is received straight into its free end, this much at most
// a call: no copy through the connection's buffer and few system calls.
constexpr size_t DIRECT_PIECE = size_t{256} << 10;

// A big body's fresh pages cost a fault each as the bytes land, and on a busy (or virtual)
// machine 51,200 faults took longer than the 200 MB took to arrive. The pages just ahead of
// the write position are made in one call instead, this many bytes at a time, so that memory
// still grows only with what arrives.
constexpr size_t POPULATE_STEP = size_t{8} << 20;
constexpr size_t POPULATE_FROM = size_t{4} << 20;
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
std::atomic<bool> PopulateWorks{true};

void PopulateAhead(GrowBuffer &buffer, size_t end)
{
    if (!PopulateWorks || buffer.capacity < POPULATE_FROM || end <= buffer.populated) return;
    constexpr uintptr_t page = 4096;
    const size_t until = std::min(buffer.capacity, std::max(end, buffer.populated + POPULATE_STEP));
    uintptr_t from = (reinterpret_cast<uintptr_t>(buffer.data) + buffer.populated + page - 1) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(buffer.data) + until) & ~(page - 1);
    if (to > from && madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE) != 0) {
        // An older kernel, or a block that is not a mapping of its own: faults as before.
        PopulateWorks = errno != EINVAL;
        return;
    }
    buffer.populated = until;
}

// The 1 ms pause between attempts: woken early when the socket becomes ready.
void PauseFor(ConnectionRecord *record, short events)
{
    if (!record->adapter.name && record->socket && record->socket->descriptor != -1) {
        pollfd entry{record->socket->descriptor, events, 0};
        poll(&entry, 1, 1);
        return;
    }
    OsDelay(1);
}

// Counts bytes moved for a transfer that reports progress; the callback's code stops it.
int ReportProgress(NetContext &context, ConnectionRecord *record, size_t moved)
{
    if (!record->progressCallback) return 0;
    record->count += static_cast<int64_t>(moved);
    return context.progress ? context.progress(context.user, record) : 0;
}

} // namespace

GrowBuffer::~GrowBuffer()
{
    MemFree(Release());
}

char *GrowBuffer::Release()
{
    char *block = data ? data - head : nullptr;
    data = nullptr;
    size = capacity = populated = 0;
    return block;
}

char *GrowBuffer::Tail(size_t wanted, size_t *room)
{
    *room = 0;
    if (limit && wanted > limit - size) wanted = limit - size;
    if (wanted == 0) return nullptr;
    if (wanted > capacity - size) {
        // Geometric growth (by half) keeps copying linear and the slack at most a half.
        size_t grown = capacity + capacity / 2;
        if (grown < size + wanted) grown = size + wanted;
        if (grown < 16384) grown = 16384;
        if (limit && grown > limit) grown = limit;
        if (!Reserve(grown)) return nullptr;
    }
    *room = capacity - size;
    PopulateAhead(*this, size + std::min(wanted, *room));
    return data + size;
}

bool GrowBuffer::Reserve(size_t total)
{
    if (total <= capacity) return true;
    const size_t extra = head ? head + 1 : 0;
    if (total > SIZE_MAX - extra) return false;
    char *block = static_cast<char *>(MemReallocStreamed(data ? data - head : nullptr, total + extra));
    if (!block) return false;
    // A block that moved may be fresh memory: its pages are made again (those already there
    // cost only the look).
    if (block + head != data) populated = 0;
    data = block + head;
    capacity = total;
    return true;
}

int GrowBuffer::Append(const char *bytes, size_t length)
{
    if (length == 0) return 0;
    if (limit && length > limit - size) return 1000;
    size_t room = 0;
    char *tail = Tail(length, &room);
    if (!tail) return 1000;
    std::memcpy(tail, bytes, length);
    size += length;
    return 0;
}

SocketResult SendBytes(NetContext &context, ConnectionRecord *record, const char *data, size_t count,
                       size_t *sent, int *error)
{
    *error = 0;
    *sent = 0;
    if (count == 0) return 0;
    double lastProgress = OsGetSeconds();
    size_t done = 0;
    SocketResult result = 0;
    for (;;) {
        size_t moved = 0;
        result = 0;
        while (moved < count - done && result == 0) {
            if (int stop = context.RunPoll()) {
                *error = stop;
                break;
            }
            size_t piece = count - done - moved;
            if (piece > SEND_PIECE) piece = SEND_PIECE;
            size_t out = 0;
            if (record->adapter.name) {
                int n = 0;
                int code =
                    record->adapter.send(record->handle, data + done + moved, static_cast<int>(piece), &n, 0);
                if (code == 1623) {
                    result = SOCKET_TIMEOUT;
                } else if (code) {
                    *error = code;
                    break;
                }
                out = n > 0 ? static_cast<size_t>(n) : 0;
            } else {
                SocketRecord *socket = record->socket;
                result = socket->io.send(socket, data + done + moved, piece, &out, &socket->timeout);
            }
            moved += out;
            if (out > 0) {
                if (int code = ReportProgress(context, record, out)) {
                    *error = code;
                    break;
                }
            }
        }
        if (moved > 0) {
            lastProgress = OsGetSeconds();
            done += moved;
        }
        if (*error) break;
        if (result != SOCKET_TIMEOUT) break;
        if (done == count) break;
        if (moved == 0 && TimeoutExpired(OsGetSeconds() - lastProgress, NetworkTimeout)) break;
        PauseFor(record, POLLOUT);
    }
    *sent = done;
    return result;
}

int SendAll(NetContext &context, ConnectionRecord *record, const char *data, size_t count)
{
    size_t sent = 0;
    int error = 0;
    SocketResult result = SendBytes(context, record, data, count, &sent, &error);
    if (context.quit) return 1003;
    if (error) return error;
    if (result == 0 && sent == count) return 0;
    if (result == 0) return 1420;
    context.Text(SocketErrorText(result));
    return 1410;
}

namespace
{

// Delivers bytes to the target; 0 or an error code. Line bytes come one at a time, except
// for the targets in memory, which take runs of them.
int Deliver(NetContext &context, ReceiveTarget &target, const char *bytes, size_t n, int64_t received,
            int line)
{
    if (target.file) {
        if (line) return VfsWriteChar(target.file, static_cast<unsigned char>(*bytes)) < 0 ? 1005 : 0;
        return VfsWrite(target.file, bytes, n) == n ? 0 : 1005;
    }
    if (target.fixed) {
        // A line keeps one byte for its terminating zero; what fits is kept when it is full.
        size_t kept = line ? 1 : 0;
        size_t room = target.capacity > target.position + kept ? target.capacity - target.position - kept : 0;
        size_t take = n < room ? n : room;
        std::memcpy(target.fixed + target.position, bytes, take);
        target.position += take;
        return take < n ? 1000 : 0;
    }
    if (target.grow) return target.grow->Append(bytes, n);
    if (target.callback) return context.receive ? context.receive(context.user, bytes, n, received) : 0;
    return 0;
}

} // namespace

int ReceiveBytes(NetContext &context, ConnectionRecord *record, int mode, int64_t count, int wait,
                 ReceiveTarget &target, int64_t *received)
{
    ReceiveBuffer *buffer = record->adapter.name ? record->adapterBuffer : &record->socket->buffer;
    if (!record->adapter.name) TimeoutMarkStart(&record->socket->timeout);
    int64_t got = 0;
    double lastData = OsGetSeconds();
    int result = 0;
    bool satisfied = false;
    std::unique_ptr<char[]> scratch;
    while (!satisfied) {
        if (int stop = context.RunPoll()) {
            result = stop == 1003 ? 0 : stop;
            break;
        }
        int readResult = 0;
        if (BufferIsEmpty(buffer) && (mode == RECEIVEALL || (mode == RECEIVEBYTES && count > got)) &&
            target.grow && !target.file && !target.fixed && !record->adapter.name) {
            // Room ahead of the data is bounded by what has arrived: a small body stays small.
            size_t most = DIRECT_PIECE;
            if (mode == RECEIVEBYTES && count - got < static_cast<int64_t>(most))
                most = static_cast<size_t>(count - got);
            size_t wanted = std::min(most, std::max(target.grow->size, size_t{16384}));
            // Room already there is used before the buffer grows again.
            size_t spare = target.grow->capacity - target.grow->size;
            if (spare >= std::min(wanted, size_t{4096})) wanted = std::min(spare, wanted);
            size_t room = 0;
            char *tail = target.grow->Tail(wanted, &room);
            if (!tail) {
                result = 1000;
                break;
            }
            if (room > most) room = most;
            SocketRecord *socket = record->socket;
            size_t n = 0;
            readResult = socket->io.receive(socket, tail, room, &n, &socket->timeout);
            if (n > 0) {
                lastData = OsGetSeconds();
                target.grow->size += n;
                got += static_cast<int64_t>(n);
                satisfied = mode == RECEIVEBYTES && got >= count;
                if (int code = ReportProgress(context, record, n)) {
                    result = code;
                    break;
                }
            }
        } else if (BufferIsEmpty(buffer) &&
                   (mode == RECEIVEALL || (mode == RECEIVEBYTES && count - got >= RECEIVE_BUFFER_SIZE)) &&
                   target.file && !record->adapter.name &&
                   (scratch || (scratch = std::unique_ptr<char[]>(new (std::nothrow) char[DIRECT_PIECE])))) {
            // A file target takes big pieces through a block of its own, so that a long body
            // costs a few thousand calls rather than one each 8 KB; short rests go through the
            // connection's buffer, which reads ahead.
            size_t room = DIRECT_PIECE;
            if (mode == RECEIVEBYTES && count - got < static_cast<int64_t>(room))
                room = static_cast<size_t>(count - got);
            SocketRecord *socket = record->socket;
            size_t n = 0;
            readResult = socket->io.receive(socket, scratch.get(), room, &n, &socket->timeout);
            if (n > 0) {
                lastData = OsGetSeconds();
                got += static_cast<int64_t>(n);
                satisfied = mode == RECEIVEBYTES && got >= count;
                if (int error = Deliver(context, target, scratch.get(), n, got, 0)) {
                    result = error;
                    break;
                }
                if (int code = ReportProgress(context, record, n)) {
                    result = code;
                    break;
                }
            }
        } else if (BufferIsEmpty(buffer)) {
            size_t n = 0;
            if (record->adapter.name) {
                int bytes = 0;
                int code =
                    record->adapter.receive(record->handle, buffer->data, RECEIVE_BUFFER_SIZE, &bytes, 0);
                if (code == 1422) {
                    readResult = SOCKET_TIMEOUT;
                } else if (code == 1423) {
                    readResult = SOCKET_CLOSED;
                } else if (code) {
                    result = code;
                    break;
                }
                n = bytes > 0 ? static_cast<size_t>(bytes) : 0;
            } else {
                SocketRecord *socket = record->socket;
                readResult =
                    socket->io.receive(socket, buffer->data, RECEIVE_BUFFER_SIZE, &n, &socket->timeout);
            }
            buffer->first = 0;
            buffer->last = n;
        }
        if (!BufferIsEmpty(buffer)) {
            lastData = OsGetSeconds();
            const char *bytes = buffer->data + buffer->first;
            size_t available = buffer->last - buffer->first;
            size_t handed = 0;
            int error = 0;
            if (mode == RECEIVEBYTES) {
                size_t take = available;
                if (static_cast<int64_t>(take) > count - got) take = static_cast<size_t>(count - got);
                got += static_cast<int64_t>(take);
                error = Deliver(context, target, bytes, take, got, 0);
                BufferConsume(buffer, take);
                handed = take;
                satisfied = got >= count;
            } else if (mode == RECEIVELINE) {
                bool runs = (target.fixed || target.grow) && !target.file;
                size_t i = 0;
                while (i < available && !error) {
                    char c = bytes[i];
                    if (c == '\n') {
                        satisfied = true;
                        i++;
                        break;
                    }
                    if (c == '\r') {
                        i++;
                        continue;
                    }
                    size_t run = 1;
                    while (runs && i + run < available && bytes[i + run] != '\n' && bytes[i + run] != '\r')
                        run++;
                    got += static_cast<int64_t>(run);
                    error = Deliver(context, target, bytes + i, run, got, 1);
                    i += run;
                }
                BufferConsume(buffer, i);
                handed = available;
            } else {
                got += static_cast<int64_t>(available);
                error = Deliver(context, target, bytes, available, got, 0);
                BufferConsume(buffer, available);
                handed = available;
            }
            if (error) {
                result = error;
                break;
            }
            if (int code = ReportProgress(context, record, handed)) {
                result = code;
                break;
            }
        }
        if (satisfied) break;
        if (readResult == 0) continue;
        if (readResult == SOCKET_TIMEOUT && wait &&
            !TimeoutExpired(OsGetSeconds() - lastData, NetworkTimeout)) {
            PauseFor(record, POLLIN);
            continue;
        }
        result = readResult;
        break;
    }
    if (mode == RECEIVEALL && result == SOCKET_CLOSED && got > 0) result = 0;
    if (target.fixed && target.capacity > 0) target.fixed[target.position] = 0;
    *received = got;
    return result;
}

int ReceiveResultToError(NetContext &context, int result)
{
    if (IsReceiveError(result)) return result;
    if (context.quit) return 1003;
    if (result == SOCKET_TIMEOUT) return 1422;
    if (result == SOCKET_CLOSED) return 1423;
    if (result != 0) {
        context.Text(SocketErrorText(result));
        return 1410;
    }
    return 0;
}
