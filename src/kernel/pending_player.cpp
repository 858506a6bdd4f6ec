// Least stand-ins for the services of pending_player.h whose subsystems are not built yet.
// They are weak so that the real service replaces each one as soon as it is linked in.
#include "kernel/pending_player.h"

#include "kernel/error_codes.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "kernel/pending.h"
#include "kernel/strutil.h"
#include "kernel/vfs.h"
#include "libs/strings_engine.h"
#include "libs/text_encoding.h"
#include "platform/os.h"
#include "vm/api.h"

#include <cstdio>
#include <cstring>
#include <zlib.h>

#define VX_PENDING __attribute__((weak))

// ---- Platform hooks ------------------------------------------------------------------------

// Stands for the platform's system check: every Linux this builds on is recent enough.
VX_PENDING int OsCheckSystem()
{
    return 0;
}

// Stands for the platform's start-up option hook: nothing to do on this platform.
VX_PENDING const char *OsStartupHook(const char *value)
{
    return value;
}

// Stands for the platform's hook after the early header walk: nothing to show.
VX_PENDING int OsHeaderReadHook(CmdLineRecord *, AppletRecord *)
{
    return 0;
}

// Stands for the platform's start-up progress display: it never asks to abort.
VX_PENDING int OsStartupProgress(double)
{
    return 0;
}

// Stands for the platform's open-document events: none arrive.
VX_PENDING char *OsWaitOpenDocument()
{
    return nullptr;
}

// Stands for the platform's shutdown hook: nothing to do.
VX_PENDING void OsShutdownHook() {}

// Stands for the platform's last shutdown step: no event handlers, cursors or joysticks yet.
VX_PENDING void OsShutdown() {}

// Stands for the platform's run of the applet: the main chunk in a protected call, without
// the timer thread that the interval and timeout timers will need.
VX_PENDING ErrorCode OsRunApplet(VmState *state)
{
    return lua_pcall(state, 0, 0, 0);
}

// ---- Displays, requesters, events ------------------------------------------------------------

// Stands for the requester router: no requester can be shown yet.
VX_PENDING ErrorCode ShowFileRequester(VmState *, DisplayObject *, const char *, const char *, int,
                                       const char *, const char *, int, int, FileRequestResult *result)
{
    if (result) *result = FileRequestResult{};
    return ERR_UNSUPPORTEDFEAT;
}

// Stands for the message requester: no message box can be shown yet (headless).
VX_PENDING ErrorCode ShowSystemRequester(VmState *, DisplayObject *, const char *, const char *, const char *,
                                         int, int, int *result)
{
    if (result) *result = 0;
    return ERR_UNSUPPORTEDFEAT;
}

// Stands for the display layer's line hook: there are no windows to poll yet.
VX_PENDING void PlayerLineHook(VmState *, VmDebugRecord *, int *) {}

// Stands for the display library's CreateDisplay of a declared display: the declaration is
// recorded (its option table dropped) and no window is opened.
VX_PENDING void RecordDeclaredDisplay(VmState *state, int)
{
    lua_settop(state, -2);
}

// Stands for the display library's opening of the first displays: there are none to open.
VX_PENDING ErrorCode OpenInitialDisplays(VmState *, AppletRecord *, CmdLineRecord *)
{
    return 0;
}

// Stand for the display and event libraries' Free functions: they own nothing yet.
VX_PENDING void FreeDisplayLibrary(VmState *) {}
VX_PENDING void FreeEventLibrary(VmState *) {}
VX_PENDING void FreeDisplayListMutex() {}

// ---- Text, fonts, shapes ----------------------------------------------------------------------

// Stands for the font engine's start: no fonts yet; the string commands' default encoding
// follows the runtime's as the engine would set it.
VX_PENDING ErrorCode InitFontEngine()
{
    DefaultStringEncoding = Utf8Mode ? 1 : 0;
    return 0;
}

// Stand for the text, draw and vector libraries' Free functions: they own nothing yet.
VX_PENDING void FreeDrawBuffers(VmState *) {}
VX_PENDING void FreeVectorLibrary(VmState *) {}
VX_PENDING void FreeTextLibrary(VmState *) {}

// Stands for the gradient writer of the picture code.
VX_PENDING void StoreGradientFields(VmState *state, const char *prefix, const GradientSpec *spec)
{
    char key[256];
    auto setNumber = [&](const char *name, double value) {
        std::snprintf(key, sizeof key, "%s%s", prefix, name);
        lua_pushstring(state, key);
        lua_pushnumber(state, value);
        lua_settable(state, -3);
    };
    setNumber("style", spec->type);
    setNumber("startcolor", spec->startColor);
    setNumber("endcolor", spec->endColor);
    setNumber("angle", spec->angle);
    setNumber("centerx", spec->centerX);
    setNumber("centery", spec->centerY);
    setNumber("balance", spec->balance);
    setNumber("border", spec->border);
    if (spec->stopCount == 0) return;
    std::snprintf(key, sizeof key, "%scolors", prefix);
    lua_pushstring(state, key);
    lua_newtable(state);
    for (int i = 0; i < spec->stopCount && i < kMaxGradientStops; ++i) {
        lua_pushnumber(state, spec->stops[i].color);
        VmRawSetIndex(state, -2, 2 * i);
        lua_pushnumber(state, spec->stops[i].position);
        VmRawSetIndex(state, -2, 2 * i + 1);
    }
    lua_settable(state, -3);
}

// ---- Image objects, gfx -------------------------------------------------------------------------

// Stand for the image-object and graphics libraries' Free functions: they own nothing yet.
VX_PENDING void FreeAllBrushes(VmState *) {}
VX_PENDING void FreeAllBGPics(VmState *) {}
VX_PENDING void FreeAllSprites(VmState *) {}
VX_PENDING void FreeLayersLibrary(VmState *) {}
VX_PENDING void FreeGraphicsLibrary(VmState *) {}
// Stand for the scaling tables, the image cache and the rotation matrices of gfx.
VX_PENDING void FreeScaleTables() {}
VX_PENDING void FreeGfxCache() {}
VX_PENDING void InitRotationTransforms() {}

// ---- Sound, anims, video ----------------------------------------------------------------------

// Stand for the media libraries' shutdown work: nothing plays yet.
VX_PENDING void StopAudioAtShutdown(VmState *) {}
VX_PENDING void VideoCleanup(VmState *) {}
VX_PENDING void AnimCleanup(VmState *) {}
VX_PENDING void SoundCleanup(VmState *) {}
// Stands for the release of the media code's asynchronous event list: empties it.
VX_PENDING void FreeAsyncEventList()
{
    int kind, time, count;
    ObjectId id;
    while (PopAsyncEvent(&kind, &id, &time, &count)) {
    }
}

// ---- Files, network, devices, icons -----------------------------------------------------------

// Stand for the io libraries' Free functions: they own nothing yet.
VX_PENDING void FreeNetworkLibrary(VmState *) {}
VX_PENDING void FreeIconLibrary(VmState *) {}
VX_PENDING void FreeSerialLibrary(VmState *) {}
VX_PENDING void FreeDosLibrary(VmState *) {}

// Stands for the icon library's application icon file: none is loaded yet.
VX_PENDING ErrorCode LoadAppIconFile(AppletRecord *, CmdLineRecord *)
{
    return 0;
}

// Stands for the icon library's list of program icons: nothing to build yet.
VX_PENDING ErrorCode BuildAppIconList(int)
{
    return 0;
}

VX_PENDING void FreeAppIconBuffers() {}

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
VX_PENDING ErrorCode InflateFile(const char *magic, const char *sourceName, const char *destinationName,
                                 VfsFile *source, int64_t startOffset, int64_t *outSize, int64_t *inputUsed,
                                 void *buffer, size_t bufferSize)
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

