// GetAttribute's answers about videos (type VIDEO): the source and requested sizes, frames,
// duration and position, the format, seeking, the driver, the playing state and the loader;
// and the same answers for the layers that show a video.
#include "media/video/video_commands.h"

#include "common/error_codes.h"
#include "gfx/graphics/attributes.h"
#include "kernel/registry/object_types.h"
#include "media/media_layers.h"
#include "media/video/video_engine.h"
#include "media/video/video_objects.h"
#include "plugins/loader_names.h"
#include "vm/api.h"

namespace
{

// The drivers ForceVideoDriver names: the platform's movies, or the player's own engine.
enum : int { VIDDRV_OS = 0, VIDDRV_VELTRIXON = 1 };

int PushNumber(VmState *state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

int AnswerVideo(VmState *state, void *object, int attribute, int)
{
    auto *video = static_cast<VideoObject *>(object);
    switch (attribute) {
    case ATTRWIDTH:
        return PushNumber(state, video->sourceWidth);
    case ATTRHEIGHT:
        return PushNumber(state, video->sourceHeight);
    case ATTRSCALEWIDTH:
        return PushNumber(state, video->requestedWidth);
    case ATTRSCALEHEIGHT:
        return PushNumber(state, video->requestedHeight);
    case ATTRSCALEMODE:
        // The one scale setting a video has: smooth scaling (SetVideoSize's fourth argument).
        return PushNumber(state, video->smooth ? 1 : 0);
    case ATTRNUMFRAMES:
        return PushNumber(state, static_cast<double>(VideoEngineGetFrameCount(video->handle)));
    case ATTRDURATION:
        return PushNumber(state, video->duration);
    case ATTRPOSITION:
        return PushNumber(state, static_cast<double>(VideoEngineGetPosition(video->handle)));
    case ATTRFORMAT:
        lua_pushstring(state, VideoEngineGetFormatName(video->handle));
        return 1;
    case ATTRCANSEEK:
        return PushNumber(state, video->canSeek ? 1 : 0);
    case ATTRDRIVER:
        return PushNumber(state, video->loader == NativeLoader() ? VIDDRV_OS : VIDDRV_VELTRIXON);
    case ATTRPLAYING:
        return PushNumber(state, VideoState(video) == VIDEO_PLAYING ? 1 : 0);
    case ATTRPAUSED:
        return PushNumber(state, VideoState(video) == VIDEO_PAUSED ? 1 : 0);
    case ATTRLOADER:
        lua_pushstring(state, GetLoaderName(video->loader));
        return 1;
    default:
        return ERR_UNKNOWNATTR;
    }
}

} // namespace

int AnswerVideoLayerAttribute(VmState *state, ObjectId id, int attribute)
{
    switch (attribute) {
    case ATTRDURATION:
    case ATTRPOSITION:
    case ATTRFORMAT:
    case ATTRCANSEEK:
    case ATTRPLAYING:
    case ATTRPAUSED:
        break;
    default:
        return ERR_UNKNOWNATTR;
    }
    VideoObject *video = nullptr;
    if (ErrorCode code = FindVideo(state, id, &video, OBJLOOKUP_DETACHED)) return code;
    return AnswerVideo(state, video, attribute, 0);
}

void RegisterVideoAttributes()
{
    RegisterAttributeKind(OBJ_VIDEO, AttributeKind{FindObjectForAttribute<Videos>, AnswerVideo, 1});
}
