// The video library's commands and its set-up: opening, playing, pausing, seeking, resizing,
// grabbing and dumping videos, and the default loader.
#include "media/video/video_commands.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/positions.h"
#include "gfx/transform/matrix.h"
#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "kernel/process/process.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/objects.h"
#include "media/video/video_dump.h"
#include "media/video/video_engine.h"
#include "media/video/video_objects.h"
#include "plugins/loader_names.h"
#include "vm/api.h"

#include <cstdio>
#include <cstring>

namespace
{

// Turns script calls into operations on video objects. A command checks its argument count, reads
// its arguments from the VM stack, finds the video through Lookup where it needs the record, and
// passes the work to the object layer. The int it returns is either an error code from a failed
// step or the number of values pushed for the script. The commands share DefaultVideoLoader, which
// ForceVideoDriver changes and OpenVideo reads. InitVideoLibrary has to run first, as it sets up
// the list and registers the commands.
bool HasArg(VmState *state, int index)
{
    return lua_gettop(state) >= index;
}

bool IsTableArg(VmState *state, int index)
{
    return HasArg(state, index) && lua_type(state, index) == VM_TTABLE;
}

// The loader and adapter keys of an option table.
void ReadLoaderKeys(VmState *state, int t, char *loader, size_t loaderSize, char *adapter, size_t adapterSize)
{
    // Without a table the buffers keep what the caller put there, so callers must fill them with
    // defaults first.
    if (!IsTableArg(state, t)) return;
    GetTableStringField(state, t, "loader", loader, loaderSize, nullptr);
    GetTableStringField(state, t, "adapter", adapter, adapterSize, nullptr);
}

// Callers touch *video only after a code of 0. The flags go straight to FindVideo, and the
// commands here pass 0.
ErrorCode Lookup(VmState *state, int index, VideoObject **video, int flags)
{
    return FindVideo(state, GetObjectIdArg(state, index), video, flags);
}

int OpenVideoCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    int automatic = 0;
    const int number = GetOptIntArg(state, 1, &automatic);
    // An automatic id starts as 0 with the video list; OpenVideoObject receives its address, and
    // the id is pushed for the script afterwards. With a number given, the script already knows
    // the id and gets no result.
    ObjectId id = automatic ? ObjectId{0, &VideoList} : ObjectId{number, nullptr};
    const char *file = ResolveLinkedFileArg(state, 2, 0, nullptr);
    char loader[256], adapter[256] = "";
    // The default is copied so that a loader key in the table overrides it for this call alone.
    std::snprintf(loader, sizeof loader, "%s", DefaultVideoLoader);
    ReadLoaderKeys(state, 3, loader, sizeof loader, adapter, sizeof adapter);
    if (ErrorCode code = OpenVideoObject(state, &id, file, loader, adapter, 0, nullptr)) return code;
    return automatic ? PushObjectId(state, id) : 0;
}

int CloseVideoCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return CloseVideoObject(state, GetObjectIdArg(state, 1));
}

int PlayVideoCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    DisplayObject *display = CurrentDisplay;
    // Playing needs a current display, so this is settled before the video is even looked up.
    if (!display) return ERR_WRONGUSAGE;
    if (ErrorCode refusal = OutputSelectionRefusal(display)) return refusal;
    int uselayer = 0, channel = 0;
    if (IsTableArg(state, 4)) {
        int present = 0;
        GetTableIntField(state, 4, "uselayer", &uselayer, &present);
        // The version is checked only when layers are really asked for; a table with uselayer set
        // to 0 passes in older applets too.
        if (present && uselayer && !CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
        GetTableIntField(state, 4, "channel", &channel, nullptr);
    }
    VideoObject *video = nullptr;
    if (ErrorCode code = Lookup(state, 1, &video, 0)) return code;
    // A position counts only when argument 3 exists and argument 2 is not nil, so a script can
    // pass nil, nil and then the option table. The flag travels with x and y because 0, 0 is also
    // a valid position.
    const bool position = HasArg(state, 3) && lua_type(state, 2) != VM_TNIL;
    const int x = position ? VmCheckInt(state, 2) : 0, y = position ? VmCheckInt(state, 3) : 0;
    // The table is passed on as its stack index, with 0 for no table.
    return PlayVideoRecord(state, video, nullptr, IsTableArg(state, 4) ? 4 : 0, position, x, y, uselayer,
                           channel);
}

int StopVideoCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    VideoObject *video = nullptr;
    if (ErrorCode code = Lookup(state, 1, &video, 0)) return code;
    return StopVideoRecord(state, video, video->layer ? 0 : 1, 0);
}

int PauseVideoCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    VideoObject *video = nullptr;
    if (ErrorCode code = Lookup(state, 1, &video, 0)) return code;
    return PauseVideoRecord(video);
}

int ResumeVideoCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    VideoObject *video = nullptr;
    if (ErrorCode code = Lookup(state, 1, &video, 0)) return code;
    return ResumeVideoRecord(video);
}

int SeekVideoCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    VideoObject *video = nullptr;
    if (ErrorCode code = Lookup(state, 1, &video, 0)) return code;
    const double position = VmCheckNumber(state, 2);
    // Casting a double outside the 64-bit range is undefined, so such values and NaN, which fails
    // both tests, become -1. A position of 1500.9 is cut to 1500.
    const int64_t ms = position >= -9.0e18 && position <= 9.0e18 ? static_cast<int64_t>(position) : -1;
    return SeekVideoRecord(video, ms);
}

int IsVideoCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    const char *file = ResolveLinkedFileArg(state, 1, 0, nullptr);
    char loader[256] = "", adapter[256] = "";
    // The loader buffer is not filled from DefaultVideoLoader here, so ForceVideoDriver does not
    // reach this test through it.
    ReadLoaderKeys(state, 2, loader, sizeof loader, adapter, sizeof adapter);
    lua_pushnumber(state, IsVideoFile(file, loader, adapter));
    return 1;
}

int SetVideoSizeCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    VideoObject *video = nullptr;
    if (ErrorCode code = Lookup(state, 1, &video, 0)) return code;
    // Both sizes are worked out against the source size, not the size requested earlier, so
    // repeated calls do not build on each other.
    int width = DoubleToIntSaturated(GetNumberOrPercentArg(state, 2, video->sourceWidth, 1, nullptr));
    int height = DoubleToIntSaturated(GetNumberOrPercentArg(state, 3, video->sourceHeight, 1, nullptr));
    // Leaving out argument 4 keeps the present smooth setting.
    int smooth = video->smooth;
    if (HasArg(state, 4)) smooth = VmCheckInt(state, 4);
    // This takes both sizes by address and may adjust them, so it has to run before they are
    // stored.
    if (ErrorCode code = KeepAspectSize(video->sourceWidth, video->sourceHeight, &width, &height))
        return code;
    return SetVideoRecordSize(state, video, width, height, smooth);
}

int SetVideoPositionCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    VideoObject *video = nullptr;
    if (ErrorCode code = Lookup(state, 1, &video, 0)) return code;
    return SetVideoRecordPosition(state, video, VmCheckInt(state, 2), VmCheckInt(state, 3));
}

int SetVideoVolumeCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    VideoObject *video = nullptr;
    if (ErrorCode code = Lookup(state, 1, &video, 0)) return code;
    const double volume = GetNumberOrPercentArg(state, 2, 64, 0, nullptr);
    // The range is 0 to 64: 100 becomes 64, -5 becomes 0, and 32.7 is cut to 32.
    SetVideoRecordVolume(video, volume > 64 ? 64 : volume < 0 ? 0 : static_cast<int>(volume), -1);
    return 0;
}

int GetVideoFrameCommand(VmState *state)
{
    CheckArgs(state, 3, 5, 0, 0);
    int automatic = 0;
    const int number = GetOptIntArg(state, 1, &automatic);
    ObjectId brush = automatic ? ObjectId{0, &VideoList} : ObjectId{number, nullptr};
    const double frame = VmCheckNumber(state, 2);
    VideoObject *video = nullptr;
    if (ErrorCode code = Lookup(state, 3, &video, 0)) return code;
    const int mode = HasArg(state, 4) ? VmCheckInt(state, 4) : 0;
    const int accuracy = HasArg(state, 5) ? VmCheckInt(state, 5) : 15;
    // The same guard as in SeekVideoCommand: a value that does not fit becomes -1 instead of an
    // undefined cast.
    const int64_t at = frame >= -9.0e18 && frame <= 9.0e18 ? static_cast<int64_t>(frame) : -1;
    if (ErrorCode code = GrabVideoFrame(state, &brush, at, video, mode, accuracy)) return code;
    return automatic ? PushObjectId(state, brush) : 0;
}

int IsVideoPlayingCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    VideoObject *video = nullptr;
    if (ErrorCode code = Lookup(state, 1, &video, 0)) return code;
    // Only the playing state gives 1; a paused video counts as not playing.
    lua_pushnumber(state, VideoState(video) == VIDEO_PLAYING ? 1 : 0);
    return 1;
}

int ForceVideoModeCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // The argument count is still checked first, so a call with the wrong count fails there rather
    // than with this code.
    return ERR_UNSUPPORTEDFEAT;
}

int ForceVideoDriverCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const int driver = VmCheckInt(state, 1);
    // This only changes the default for later OpenVideo calls; videos already open keep their
    // loader. A number other than 0 or 1 changes nothing and is no error.
    if (driver == 0) std::snprintf(DefaultVideoLoader, sizeof DefaultVideoLoader, "%s", "native");
    if (driver == 1) std::snprintf(DefaultVideoLoader, sizeof DefaultVideoLoader, "%s", "inbuilt|plugin");
    return 0;
}

int DumpVideoCommand(VmState *state)
{
    CheckArgs(state, 1, 5, 0, 0);
    VideoObject *video = nullptr;
    if (ErrorCode code = Lookup(state, 1, &video, 0)) return code;
    int x = HasArg(state, 2) ? VmCheckInt(state, 2) : 0;
    int y = HasArg(state, 3) ? VmCheckInt(state, 3) : 0;
    const char *prefix = HasArg(state, 4) && lua_type(state, 4) != VM_TNIL
                             ? GetStringArg(state, 4, nullptr, 0, nullptr)
                             : nullptr;
    const int format = HasArg(state, 5) ? VmCheckInt(state, 5) : 0;
    static const char *const kExtensions[] = {"bmp", "png", "jpg", "gif", "iff"};
    // The format indexes kExtensions below, so it must lie between 0 and 4 before the table is
    // read. The video must also be stopped.
    if (VideoState(video) != VIDEO_STOPPED || format < 0 || format > 4) return ERR_WRONGUSAGE;
    if (video->loader == NativeLoader()) return ERR_WRONGUSAGE;
    // Positions are resolved against the requested size, which may differ from the source size.
    x = ResolvePositionX(x, video->requestedWidth, 0, 0);
    y = ResolvePositionY(y, video->requestedHeight, 0, 0);
    // An empty prefix is treated like a missing one: both arrive as null.
    return DumpVideoFrames(state, video->handle, CurrentDisplay, x, y, prefix && *prefix ? prefix : nullptr,
                           format, kExtensions[format]);
}

int DisplayVideoFrameCommand(VmState *state)
{
    CheckArgs(state, 4, 5, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int x = VmCheckInt(state, 2), y = VmCheckInt(state, 3);
    const double position = VmCheckNumber(state, 4);
    const int64_t ms = position >= -9.0e18 && position <= 9.0e18 ? static_cast<int64_t>(position) : -1;
    // The id is passed on without a Lookup here, so an unknown video is for the called function to
    // report.
    return DisplayVideoFrameCore(state, id, x, y, ms, -1, HasArg(state, 5) ? 5 : 0, 2);
}

// Pairs script names with their handlers. The null pair marks the end of the table, so new
// commands belong above it.
const CommandTableEntry kVideoCommands[] = {
    {"OpenVideo", OpenVideoCommand},
    {"CloseVideo", CloseVideoCommand},
    {"PlayVideo", PlayVideoCommand},
    {"StopVideo", StopVideoCommand},
    {"PauseVideo", PauseVideoCommand},
    {"ResumeVideo", ResumeVideoCommand},
    {"SeekVideo", SeekVideoCommand},
    {"IsVideo", IsVideoCommand},
    {"SetVideoSize", SetVideoSizeCommand},
    {"SetVideoPosition", SetVideoPositionCommand},
    {"SetVideoVolume", SetVideoVolumeCommand},
    {"GetVideoFrame", GetVideoFrameCommand},
    {"IsVideoPlaying", IsVideoPlayingCommand},
    {"ForceVideoMode", ForceVideoModeCommand},
    {"ForceVideoDriver", ForceVideoDriverCommand},
    {"DumpVideo", DumpVideoCommand},
    {"DisplayVideoFrame", DisplayVideoFrameCommand},
    {nullptr, nullptr},
};

} // namespace

ErrorCode InitVideoLibrary(VmState *state)
{
    // The list must be set up before the commands that use it are registered; if this fails,
    // nothing is registered.
    if (ErrorCode code = InitVideoList()) return code;
    RegisterGlobalCommands(state, kVideoCommands, "video");
    RegisterVideoAttributes();
    // A second open (a new VM in the same process) must not count the list twice.
    RemoveObjectTypes(&VideoList);
    return RegisterObjectList(&VideoList);
}
