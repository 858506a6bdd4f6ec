// Inflating and deflating compressed containers over zlib, in pieces of 16 KB.
#include "kernel/vfs/compress.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"

#include <cstring>
#include <zlib.h>

namespace
{

// Streams data through zlib between files, or into a caller's buffer, one input and one output
// piece at a time, so its own buffers do not grow with the file. A Work object owns these buffers,
// the zlib state and the files opened here; early returns leave cleanup to its destructor, while
// full runs go through Finish, which decides whether a named destination replaces the old file.
// InflateFile and DeflateFile wrap the two engines and turn a reported file name into the error
// text.
constexpr size_t kPiece = 16384;

// The two buffers, the files opened here and the stream, released on every way out. A
// destination opened here is written beside the file it replaces; unless Finish commits
// it, the old file stays.
struct Work {
    unsigned char *in = static_cast<unsigned char *>(MemAlloc(kPiece, 0));
    unsigned char *out = static_cast<unsigned char *>(MemAlloc(kPiece, 0));
    VfsFile *ownSource = nullptr;
    VfsFile *ownDestination = nullptr;
    z_stream stream{};
    // Set only after a successful init, so the destructor never ends a stream that was not
    // started.
    int streamOpen = 0; // 1 inflating, 2 deflating
    ~Work()
    {
        if (streamOpen == 1) inflateEnd(&stream);
        if (streamOpen == 2) deflateEnd(&stream);
        if (ownDestination) VfsCloseFile(ownDestination);
        if (ownSource) VfsCloseFile(ownSource);
        MemFree(in);
        MemFree(out);
    }
    // The outcome with the destination opened here put in place of the old file.
    int Finish(int error)
    {
        VfsFile *destination = ownDestination;
        // Cleared first, because both paths below consume the handle and the destructor would
        // otherwise close it again.
        ownDestination = nullptr;
        if (!destination) return error;
        if (error) {
            VfsCloseFile(destination);
            return error;
        }
        return VfsCommitFile(destination) ? 0 : ERR_WRITE;
    }
};

// Opens a destination by name, written beside the file it replaces.
int OpenDestination(const char *destinationName, VfsFile **out, const char **failedName)
{
    *out = VfsOpenFile(destinationName, VFS_WRITE | VFS_ADAPTERS | VFS_REPLACE, nullptr);
    if (*out) return 0;
    *failedName = destinationName;
    return ERR_WRITEFILE;
}

// A read of up to kPiece bytes; a short read is an error unless the file ended.
int ReadPiece(VfsFile *file, unsigned char *buffer, size_t *got)
{
    *got = VfsRead(file, buffer, kPiece);
    // With 16384 bytes asked for, getting 7232 at the end of the file is fine, while 7232 before
    // the end is a read error.
    if (*got < kPiece && !VfsEof(file)) return ERR_READ;
    return 0;
}

} // namespace

int ZlibErrorToCode(int zlibError)
{
    switch (zlibError) {
    case Z_VERSION_ERROR:
        return ERR_ZLIBVERSION;
    case Z_MEM_ERROR:
        return ERR_MEM;
    case Z_DATA_ERROR:
    case Z_NEED_DICT:
        return ERR_ZLIBDATA;
    case Z_STREAM_ERROR:
        return ERR_ZLIBSTREAM;
    case Z_ERRNO:
        return ERR_ZLIBIO;
    default:
        return ERR_UNKNOWN;
    }
}

int InflateContainer(const char *magic, const char *sourceName, const char *destinationName, VfsFile *source,
                     int64_t startOffset, int64_t *outSize, int64_t *inputUsed, void *buffer,
                     size_t bufferSize, const char **failedName)
{
    *failedName = nullptr;
    if (outSize) *outSize = 0;
    if (inputUsed) *inputUsed = 0;
    Work work;
    if (!work.in || !work.out) return ERR_MEM;
    // A destination that is the source would be gone before it was read, however it is spelt.
    if (!buffer && sourceName && VfsIsSameFile(sourceName, destinationName)) return ERR_WRONGUSAGE;
    if (!source) {
        work.ownSource = VfsOpenFile(sourceName, VFS_READ | VFS_ADAPTERS | VFS_FORWARDSEEK, nullptr);
        if (!work.ownSource) {
            *failedName = sourceName;
            return ERR_READFILE;
        }
        source = work.ownSource;
        if (startOffset > 0 && VfsSeek(source, startOffset, VFS_SEEK_START) < 0) return ERR_READ;
    }
    unsigned char header[8];
    if (VfsRead(source, header, 4) != 4) return ERR_READ;
    // All four bytes are compared, since a magic may contain a zero byte. This comes before the
    // destination is opened, so a foreign file creates nothing.
    if (std::memcmp(header, magic, 4) != 0) return ERR_PAKFORMAT;
    if (VfsRead(source, header + 4, 4) != 4) return ERR_READ;
    VfsFile *destination = nullptr;
    if (!buffer) {
        if (int error = OpenDestination(destinationName, &work.ownDestination, failedName)) return error;
        destination = work.ownDestination;
    }
    z_stream &stream = work.stream;
    int init = inflateInit(&stream);
    if (init != Z_OK) return ZlibErrorToCode(init);
    work.streamOpen = 1;
    int64_t written = 0;
    bool ended = false, bufferFull = false;
    int error = 0;
    while (!ended && !bufferFull && !error) {
        size_t got = 0;
        // Running out of input leaves the loop with error still 0; the check after the loop then
        // reports the stream as cut.
        if ((error = ReadPiece(source, work.in, &got)) != 0 || got == 0) break;
        stream.next_in = work.in;
        stream.avail_in = static_cast<uInt>(got);
        // A full output piece may mean inflate holds more, so it runs again on the same input
        // until it leaves room.
        do {
            stream.next_out = work.out;
            stream.avail_out = kPiece;
            int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR ||
                result == Z_STREAM_ERROR)
                return ZlibErrorToCode(result);
            size_t produced = kPiece - stream.avail_out;
            if (destination) {
                if (produced && VfsWrite(destination, work.out, produced) != produced) return ERR_WRITE;
            } else {
                // For a bufferSize of 20000, a full first piece copies 16384 and leaves room for
                // 3616; the next copies at most that and sets bufferFull once the room is used up.
                // A size of 0 stops after the first inflate call with nothing copied.
                size_t room = bufferSize - static_cast<size_t>(written);
                size_t copy = produced < room ? produced : room;
                std::memcpy(static_cast<unsigned char *>(buffer) + written, work.out, copy);
                if (copy == room) bufferFull = true;
                produced = copy;
            }
            written += static_cast<int64_t>(produced);
            if (result == Z_STREAM_END) ended = true;
            // No progress was possible, which happens when the previous pass filled the output
            // exactly and used all the input. It is not a failure: the next piece is read.
            if (result == Z_BUF_ERROR) break;
        } while (!ended && !bufferFull && stream.avail_out == 0);
    }
    if (!error && !ended && !bufferFull) error = ERR_ZLIBDATA;
    // total_in counts what inflate consumed, not what was read ahead, so data after the stream is
    // excluded; the 8 is the header. A 100-byte stream gives 108.
    if (inputUsed) *inputUsed = static_cast<int64_t>(stream.total_in) + 8;
    if (outSize) *outSize = written;
    if (destination && !VfsFlush(destination) && !error) error = ERR_WRITE;
    return work.Finish(error);
}

int DeflateContainer(const char *magic, const char *sourceName, const char *destinationName,
                     VfsFile *destination, int64_t *size, const char **failedName)
{
    *failedName = nullptr;
    if (size) *size = 0;
    Work work;
    if (!work.in || !work.out) return ERR_MEM;
    if (!destination && VfsIsSameFile(sourceName, destinationName)) return ERR_WRONGUSAGE;
    work.ownSource = VfsOpenFile(sourceName, VFS_READ | VFS_ADAPTERS, nullptr);
    if (!work.ownSource) {
        *failedName = sourceName;
        return ERR_READFILE;
    }
    if (!destination) {
        if (int error = OpenDestination(destinationName, &work.ownDestination, failedName)) return error;
        destination = work.ownDestination;
    }
    // An open destination may already hold data, so the container's size is measured from here.
    int64_t start = VfsSeek(destination, 0, VFS_SEEK_CURRENT);
    unsigned char header[8] = {0};
    std::memcpy(header, magic, 4);
    if (VfsWrite(destination, header, 8) != 8) return ERR_WRITE;
    z_stream &stream = work.stream;
    int init = deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    if (init != Z_OK) return ZlibErrorToCode(init);
    work.streamOpen = 2;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        size_t got = 0;
        if (int error = ReadPiece(work.ownSource, work.in, &got)) return error;
        // A short piece is the last. A 40000-byte source gives 16384, 16384 and 7232, finishing on
        // the third; a 32768-byte one needs a third read of 0 bytes, which still calls deflate to
        // close the stream.
        if (got < kPiece) flush = Z_FINISH;
        stream.next_in = work.in;
        stream.avail_in = static_cast<uInt>(got);
        do {
            stream.next_out = work.out;
            stream.avail_out = kPiece;
            int result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) return ZlibErrorToCode(result);
            size_t produced = kPiece - stream.avail_out;
            if (produced && VfsWrite(destination, work.out, produced) != produced) return ERR_WRITE;
        } while (stream.avail_out == 0);
    }
    // Pending bytes must be written out before success is reported, also for a caller's
    // destination, which Finish does not touch.
    if (!VfsFlush(destination)) return ERR_WRITE;
    int64_t end = VfsSeek(destination, 0, VFS_SEEK_CURRENT);
    // Includes the 8 header bytes; stays 0 when a position is unknown.
    if (size && start >= 0 && end >= start) *size = end - start;
    return work.Finish(0);
}

int InflateFile(const char *magic, const char *sourceName, const char *destinationName, VfsFile *source,
                int64_t startOffset, int64_t *outSize, int64_t *inputUsed, void *buffer, size_t bufferSize)
{
    const char *failedName = nullptr;
    int error = InflateContainer(magic, sourceName, destinationName, source, startOffset, outSize, inputUsed,
                                 buffer, bufferSize, &failedName);
    // The engine gives a name back only when a file could not be opened; for other errors no text
    // is set here.
    if (failedName) SetErrorString(failedName);
    return error;
}

int DeflateFile(const char *magic, const char *sourceName, const char *destinationName, VfsFile *destination,
                int64_t *size)
{
    const char *failedName = nullptr;
    int error = DeflateContainer(magic, sourceName, destinationName, destination, size, &failedName);
    if (failedName) SetErrorString(failedName);
    return error;
}
