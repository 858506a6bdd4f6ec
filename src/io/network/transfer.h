// The transfer engines over one connection: SendBytes/SendAll and ReceiveBytes. Sockets never
// block; the engines poll the windows between attempts and give up after the network
// time-out without progress.
#pragma once

#include "io/network/connection.h"

#include <cstddef>
#include <cstdint>

struct VfsFile;

enum : int { RECEIVEALL = 0, RECEIVEBYTES = 1, RECEIVELINE = 2 };

// What a script's receive may collect in memory: one line, or a whole stream. Reaching the cap
// ends the receive with 1000, as a full receive buffer does.
constexpr size_t kReceiveLineCap = size_t{16} << 20;
constexpr size_t kReceiveAllCap = size_t{256} << 20;
// What DownloadFile and UploadFile keep of a body in memory (a file target has no cap).
constexpr size_t kReceiveBodyCap = size_t{1} << 30;

// A memory body: grows geometrically, never beyond limit when limit is not 0 (a sized body).
struct GrowBuffer {
    char *data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    size_t limit = 0;
    // Bytes kept in front of data, with one more after the capacity, when not 0: set before
    // the first growth, so that the block can become a string of the VM without a copy.
    size_t head = 0;
    size_t populated = 0; // bytes from data on whose pages the writes will not fault
    ~GrowBuffer();
    // 0, or 1000 when memory runs out or the limit would be passed.
    int Append(const char *bytes, size_t length);
    // Free room at the end for at least wanted bytes (fewer when the limit is nearer), grown
    // as Append grows; null when memory runs out or the limit is reached. Bytes written
    // there count once size grows.
    char *Tail(size_t wanted, size_t *room);
    // Room for at least total bytes in all, taken at once; false when memory runs out.
    bool Reserve(size_t total);
    // Hands over the whole block (head bytes, the body, the byte after) and empties the
    // buffer; null when nothing was ever reserved.
    char *Release();
};

// Where received bytes go, in this order of precedence.
struct ReceiveTarget {
    VfsFile *file = nullptr;
    char *fixed = nullptr; // a line buffer: one byte is kept for the terminating zero
    size_t capacity = 0;
    size_t position = 0;
    GrowBuffer *grow = nullptr;
    int callback = 0; // the context's receive callback takes the bytes
};

// Socket result; the bytes that went out in *sent. Errors of the poll, the adapter or the
// callback go to *error.
SocketResult SendBytes(NetContext &context, ConnectionRecord *record, const char *data, size_t count,
                       size_t *sent, int *error);
// 0, 1003, the poll/adapter/callback error, 1420 for a short send, 1410 with the text.
int SendAll(NetContext &context, ConnectionRecord *record, const char *data, size_t count);

// The loop's result: 0, a socket result, or an error code of the poll (a quit request gives 0
// with context.quit set), of an adapter or of a callback. *received counts the bytes delivered.
int ReceiveBytes(NetContext &context, ConnectionRecord *record, int mode, int64_t count, int wait,
                 ReceiveTarget &target, int64_t *received);
// The caller-buffer and file form of a ReceiveBytes result: 0, 1003, 1422, 1423, 1410 (text
// set), or the poll/callback error unchanged.
int ReceiveResultToError(NetContext &context, int result);
// Whether a receive result is an error code rather than a socket result.
inline int IsReceiveError(int result)
{
    return result >= 1000;
}
