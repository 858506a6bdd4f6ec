// Least stand-ins for the io libraries (io.h): the dos, network, serial and icon libraries
// until they are built.
#include "io/io.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "platform/os.h"

#include <cstring>
#include <zlib.h>

// Stand for the io libraries' Free functions: they own nothing yet.
void FreeNetworkLibrary(VmState *) {}
void FreeIconLibrary(VmState *) {}
void FreeDosLibrary(VmState *) {}

// Stands for the icon library's application icon file: none is loaded yet.
ErrorCode LoadAppIconFile(AppletRecord *, CmdLineRecord *)
{
    return 0;
}

// Stands for the icon library's list of program icons: nothing to build yet.
ErrorCode BuildAppIconList(int)
{
    return 0;
}

void FreeAppIconBuffers() {}

namespace
{

ErrorCode ZlibErrorToCode(int error)
{
    switch (error) {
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

constexpr size_t kInflateBufferSize = 16384;

} // namespace

// Stands for the dos library's InflateFile, with the same work: zlib behind a magic and four
// further header bytes.
ErrorCode InflateFile(const char *magic, const char *sourceName, const char *destinationName, VfsFile *source,
                      int64_t startOffset, int64_t *outSize, int64_t *inputUsed, void *buffer,
                      size_t bufferSize)
{
    if (outSize) *outSize = 0;
    if (inputUsed) *inputUsed = 0;
    auto *in = static_cast<unsigned char *>(MemAlloc(kInflateBufferSize, 0));
    auto *out = static_cast<unsigned char *>(MemAlloc(kInflateBufferSize, 0));
    VfsFile *ownSource = nullptr;
    VfsFile *destination = nullptr;
    z_stream stream{};
    bool streamOpen = false;
    int64_t written = 0;
    ErrorCode error = 0;
    auto finish = [&](ErrorCode code) {
        if (streamOpen) inflateEnd(&stream);
        if (destination) VfsCloseFile(destination);
        if (ownSource) VfsCloseFile(ownSource);
        MemFree(in);
        MemFree(out);
        return code;
    };
    if (!in || !out) return finish(ERR_MEM);
    if (!source) {
        ownSource = VfsOpenFile(sourceName, VFS_READ | VFS_ADAPTERS | VFS_FORWARDSEEK, nullptr);
        if (!ownSource) {
            SetErrorString(sourceName);
            return finish(ERR_READFILE);
        }
        source = ownSource;
        if (startOffset > 0 && VfsSeek(source, startOffset, VFS_SEEK_START) < 0) return finish(ERR_READ);
    }
    unsigned char header[8];
    if (VfsRead(source, header, 4) != 4) return finish(ERR_READ);
    if (std::memcmp(header, magic, 4) != 0) return finish(ERR_PAKFORMAT);
    if (VfsRead(source, header + 4, 4) != 4) return finish(ERR_READ);
    if (!buffer) {
        destination = VfsOpenFile(destinationName, VFS_WRITE | VFS_ADAPTERS, nullptr);
        if (!destination) {
            SetErrorString(destinationName);
            return finish(ERR_WRITEFILE);
        }
    }
    if (inflateInit(&stream) != Z_OK) return finish(ERR_MEM);
    streamOpen = true;
    bool ended = false;
    bool bufferFull = false;
    while (!ended && !bufferFull) {
        size_t got = VfsRead(source, in, kInflateBufferSize);
        if (got == 0) break;
        stream.next_in = in;
        stream.avail_in = static_cast<uInt>(got);
        do {
            stream.next_out = out;
            stream.avail_out = kInflateBufferSize;
            int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR ||
                result == Z_STREAM_ERROR)
                return finish(ZlibErrorToCode(result));
            size_t produced = kInflateBufferSize - stream.avail_out;
            if (destination) {
                if (produced && VfsWrite(destination, out, produced) != produced) return finish(ERR_WRITE);
            } else {
                size_t room = bufferSize - static_cast<size_t>(written);
                size_t copy = produced < room ? produced : room;
                std::memcpy(static_cast<unsigned char *>(buffer) + written, out, copy);
                if (copy < produced || copy == room) bufferFull = true;
                produced = copy;
            }
            written += static_cast<int64_t>(produced);
            if (result == Z_STREAM_END) ended = true;
            if (result == Z_BUF_ERROR) break;
        } while (!ended && !bufferFull && stream.avail_out == 0);
    }
    if (!ended && !bufferFull) error = ERR_ZLIBDATA;
    if (inputUsed) *inputUsed = static_cast<int64_t>(stream.total_in) + 8;
    if (outSize) *outSize = written;
    if (destination && !VfsFlush(destination) && !error) error = ERR_WRITE;
    return finish(error);
}

// Stands for the dos library's file handles: none exist yet, so every number names none.
ErrorCode FindFileHandleFile(ObjectId id, int, VfsFile **file)
{
    *file = nullptr;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDFILE;
}

// Stands for the dos library's raw transfers in its default, buffered I/O mode.
ErrorCode TransferFileBytes(VfsFile *file, void *bytes, size_t count, int forWriting)
{
    if (forWriting) return VfsWrite(file, bytes, count) == count ? 0 : ERR_WRITE;
    return VfsRead(file, bytes, count) == count ? 0 : ERR_READ;
}
