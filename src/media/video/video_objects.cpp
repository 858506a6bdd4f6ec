// The video list and each video's life: opening through the engine's loader chain, playing
// on a display or as a layer, the state word, the display rectangle and its scaling, frame
// grabs into brushes, single frames as layers, the answers the display, layer and effect
// code need about videos, and the row of video layers.
#include "media/video/video_objects.h"
#include "display/adapter/display_backend.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/message_ids.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/double_buffer/double_buffer.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/positions.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/object_types.h"
#include "media/media.h"
#include "media/media_layers.h"
#include "media/video/video_display.h"
#include "media/video/video_engine.h"
#include "media/video/video_playback.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_records.h"
#include "objects/output/output_selection.h"
#include "objects/sprite/on_screen.h"
#include "objects/sprite/sprites.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "plugins/loader_names.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Head of the linked list of open videos, kept as the shared object header. FirstVideo and
// NextVideo cast it back to VideoObject, which relies on the header lying at the start of the
// record.
ObjectHeader *VideoList = nullptr;
char DefaultVideoLoader[256] = "";

namespace
{

// Null before InitVideoList and again after VideoCleanup. It is held while a record is linked or
// unlinked and while OnVideoStreamState walks the list.
OsMutex *ListMutex = nullptr;

void LockList()
{
    // Without a mutex this does nothing, so the list also works before InitVideoList has run.
    if (ListMutex) OsLockMutex(ListMutex);
}

void UnlockList()
{
    if (ListMutex) OsUnlockMutex(ListMutex);
}

void SetState(VideoObject *video, int state)
{
    // The state word is a plain int32_t in the record, so each access goes through atomic_ref:
    // OnVideoStreamState may write it while other code reads it without the list lock.
    std::atomic_ref<int32_t>(video->state).store(state);
}

bool IsRunning(int state)
{
    // A finished video still counts, because it keeps its display and on-screen node until
    // StopVideoRecord clears them. A suspended one does not count, so code that must catch it
    // tests for that state as well.
    return state == VIDEO_PLAYING || state == VIDEO_PAUSED || state == VIDEO_FINISHED;
}

bool IsNative(const VideoObject *video)
{
    return video->loader == NativeLoader();
}

void Copy(char *to, size_t size, const char *from)
{
    // A name that is too long is cut to fit and still terminated, and a null pointer is stored as
    // an empty string.
    std::snprintf(to, size, "%s", from ? from : "");
}

// Truncated toward zero, within the int range.
int Scaled(int value, double factor)
{
    // For example -7 at factor 0.5 gives -3.5 and then -3, where rounding down would give -4.
    const double scaled = std::trunc(static_cast<double>(value) * factor);
    // The negated comparison also catches NaN, which compares false with everything and comes out
    // as 0. Other values at or below the lower limit give INT32_MIN, because converting an
    // out-of-range double to int is undefined.
    if (!(scaled > -2147483648.0)) return scaled != scaled ? 0 : INT32_MIN;
    return scaled >= 2147483647.0 ? INT32_MAX : static_cast<int>(scaled);
}

bool RectIsScaled(const DisplayObject *display)
{
    if (!display || !DisplayHasScaledSize(display)) return false;
    // Layer scaling always changes the rectangle. Auto scaling does so only when the backend
    // leaves scaling to the drawing code; otherwise the output step would scale the video a second
    // time.
    return display->layerScale || (display->autoScale && !DisplayBack().scalesOnOutput);
}

double ScaleX(const DisplayObject *display)
{
    // A missing display or one without a scaled size gives 1.0, so callers can multiply without
    // testing first.
    return display && DisplayHasScaledSize(display) ? display->scaleX : 1.0;
}

double ScaleY(const DisplayObject *display)
{
    return display && DisplayHasScaledSize(display) ? display->scaleY : 1.0;
}

// A private copy that the layers showing the video keep showing.
ErrorCode CopyForLayers(VmState *state, void *record, void **copy)
{
    auto *video = static_cast<VideoObject *>(record);
    // The address of the list is only a non-null placeholder. It makes OpenVideoObject skip
    // closing a video with the same number and write the new record's address into the handle.
    ObjectId id{0, &VideoList};
    VideoObject *made = nullptr;
    if (ErrorCode code = OpenVideoObject(state, &id, video->fileName, GetLoaderName(video->loader),
                                         video->adapter, 1, &made))
        return code;
    *copy = made;
    return 0;
}

ErrorCode FreeHook(VmState *state, ObjectHeader *object)
{
    FreeVideoRecord(state, reinterpret_cast<VideoObject *>(object));
    return 0;
}

// A copy of the video from the same file with the same loader, detached.
ErrorCode OpenPrivateCopy(VmState *state, VideoObject *video, VideoObject **out)
{
    ObjectId id{0, &VideoList};
    // Only the file, loader and adapter carry over. Volume, size and position start at their
    // defaults, so a caller that needs the old volume has to copy it.
    return OpenVideoObject(state, &id, video->fileName, GetLoaderName(video->loader), video->adapter, 1, out);
}

ObjectId IdOf(const VideoObject *video)
{
    return ObjectId{video->header.id, video->header.handle};
}

// A new VIDEO layer at x, y with the draw tags of the script argument (0 none) showing the
// bitmap, which it takes over (also on failure).
ErrorCode AddVideoLayer(VmState *state, VideoObject *video, BitMap *bitmap, int x, int y, int tagArgument,
                        int position, int flags, vxLayer **out)
{
    return DisplayImageObject(state, {.kind = OBJ_VIDEO,
                                      .id = IdOf(video),
                                      .bitmap = bitmap,
                                      .x = x,
                                      .y = y,
                                      .width = bitmap->width,
                                      .height = bitmap->height,
                                      .withLayers = 1,
                                      .tagArgument = tagArgument,
                                      .flags = flags,
                                      .position = position,
                                      .layerOut = out});
}

} // namespace

ObjectId VideoObjectId(void *video)
{
    return IdOf(static_cast<const VideoObject *>(video));
}

bool IsVideoLayerSource(void *video, const ObjectId &source)
{
    // A source may name the video by its record address with number 0, or by the id and handle
    // stored in its header. Both forms must match, since a numbered video is not known by its
    // address.
    return video && (source == ObjectId{0, video} || source == VideoObjectId(video));
}

// Connects videos to the generic object code: FindVideo and CloseVideoObject go through this
// table, and the detached and lock tests read their fields straight from the record.
const ObjectKind<VideoObject> Videos{&VideoList,
                                     {.notFound = ERR_FINDVIDEO,
                                      .isDetached = ObjectFieldSet<VideoObject, &VideoObject::detached>,
                                      .isLocked = ObjectFieldSet<VideoObject, &VideoObject::lockCount>,
                                      .copyForLayers = CopyObjectForLayers<OBJ_VIDEO, CopyForLayers>,
                                      .retarget = RetargetObjectLayers<OBJ_VIDEO>,
                                      .detach = SetObjectField<VideoObject, &VideoObject::detached>,
                                      .free = FreeHook}};

ErrorCode InitVideoList()
{
    // A second call keeps the existing mutex, which another thread may be holding.
    if (ListMutex) return 0;
    ListMutex = OsCreateMutex();
    return ListMutex ? 0 : ERR_SEMAPHORE;
}

VideoObject *FirstVideo()
{
    return reinterpret_cast<VideoObject *>(VideoList);
}

VideoObject *NextVideo(const VideoObject *video)
{
    // The link is read from the record itself, so a loop that frees videos must fetch the next one
    // first.
    return reinterpret_cast<VideoObject *>(video->header.next);
}

int VideoState(const VideoObject *video)
{
    // atomic_ref needs a non-const object, hence the cast; the record is only read here.
    return std::atomic_ref<int32_t>(const_cast<VideoObject *>(video)->state).load();
}

ErrorCode FindVideo(VmState *state, ObjectId id, VideoObject **out, int flags)
{
    return Videos.Find(state, id, flags, out);
}

ErrorCode OpenVideoObject(VmState *state, ObjectId *id, const char *file, const char *loaders,
                          const char *adapter, int detached, VideoObject **out)
{
    // Cleared first, so the caller sees null after each failing return below.
    if (out) *out = nullptr;
    // A numbered id replaces the video that had this number. The old one is closed before the new
    // file is tried, so it is gone even when opening fails. The result is ignored because the
    // number may be unused.
    if (!id->handle) CloseVideoObject(state, *id);
    PrintProgress(GetMessageString(MSG_LOADINGVIDEO), file, 0);
    char tempName[1024] = "";
    VideoHandle *handle = nullptr;
    int width = 0, height = 0, duration = 0, canSeek = 0;
    const PluginInfo *loader = nullptr;
    ErrorCode code = VideoEngineOpen(file, loaders, adapter, tempName, sizeof tempName, &handle, &width,
                                     &height, &duration, &canSeek, &loader);
    if (code) {
        // The engine can have named a temporary file before it failed, so the name is checked on
        // this path too.
        if (tempName[0]) OsDeleteFile(tempName);
        return code;
    }
    auto *video = static_cast<VideoObject *>(MemAlloc(sizeof(VideoObject), 1));
    if (!video) {
        // The engine handle closes before the temporary file is deleted, since an open file cannot
        // be deleted on some platforms.
        VideoEngineClose(handle);
        if (tempName[0]) OsDeleteFile(tempName);
        return ERR_MEM;
    }
    video->header.type = OBJ_VIDEO;
    video->header.id = id->id;
    // A non-null handle on entry asks for a video known by handle: the record's own address
    // becomes the handle and is passed back through id.
    if (id->handle) {
        video->header.handle = video;
        id->handle = video;
    }
    video->handle = handle;
    // The requested and display sizes both start at the source size. Later the requested size is
    // what the script asks for, and PlaceVideo derives the display size from it.
    video->sourceWidth = video->requestedWidth = video->displayWidth = width;
    video->sourceHeight = video->requestedHeight = video->displayHeight = height;
    video->duration = duration;
    // Full volume, the upper end of the range SetVideoRecordVolume clamps to.
    video->volume = 64;
    video->canSeek = canSeek;
    video->detached = detached;
    video->loader = loader;
    Copy(video->fileName, sizeof video->fileName, file);
    Copy(video->adapter, sizeof video->adapter, adapter);
    // Kept so that FreeVideoRecord can delete the file once the engine has let go of it.
    Copy(video->tempName, sizeof video->tempName, tempName);
    // The record is linked only after it is filled, because OnVideoStreamState passes the handle
    // of each video it meets to the engine.
    LockList();
    AppendObject(&VideoList, &video->header);
    UnlockList();
    PrintDone();
    if (out) *out = video;
    return 0;
}

void FreeVideoRecord(VmState *state, VideoObject *video)
{
    // Stopping comes first, while the engine handle is still open and the display is still known,
    // and it repaints the picture behind a video that was not in a layer.
    if (IsRunning(VideoState(video))) StopVideoRecord(state, video, 1, 1);
    LockList();
    // Unlinked before the engine handle closes, so a stream state arriving now cannot reach a
    // record whose handle is gone.
    UnlinkObject(&VideoList, &video->header);
    UnlockList();
    VideoEngineClose(video->handle);
    DisposeBitMap(video->heldFrame);
    if (video->tempName[0]) OsDeleteFile(video->tempName);
    if (video->header.data) FreeObjectData(state, video->header.data);
    MemFree(video);
}

ErrorCode CloseVideoObject(VmState *state, ObjectId id)
{
    // No video is ever locked, so the removal's modify lookup finds what a plain one does.
    return Videos.Remove(state, id, 0, 1);
}

void FreeOrphanVideos(VmState *state)
{
    for (VideoObject *video = FirstVideo(); video;) {
        // Fetched before the record may be freed, since the link lives inside it.
        VideoObject *next = NextVideo(video);
        // The private copies that PlayVideoRecord and DisplayVideoFrameCore open are detached, and
        // this releases them once no layer shows them.
        if (video->detached && !FindLayerShowingObject(OBJ_VIDEO, IdOf(video))) FreeVideoRecord(state, video);
        video = next;
    }
}

void VideoCleanup(VmState *state)
{
    // The loop ends because FreeVideoRecord unlinks the head each time round.
    while (VideoObject *video = FirstVideo())
        FreeVideoRecord(state, video);
    // Freed after the last video, because FreeVideoRecord takes the lock. Setting it to null lets
    // InitVideoList create a new one later.
    if (ListMutex) OsFreeMutex(ListMutex);
    ListMutex = nullptr;
}

// Derives two rectangles from the requested one: the display rectangle, at which the video is
// drawn, and the scaled one, which always has the display's factors applied. With factor 2 and a
// backend that scales on output, a requested 320 by 240 under auto scaling stays 320 by 240 for
// display and becomes 640 by 480 scaled; if the backend does not scale, both become 640 by 480.
// scaledOnly leaves the display rectangle alone.
void PlaceVideo(DisplayObject *display, VideoObject *video, int size, int position, int scaledOnly)
{
    const bool scaled = RectIsScaled(display);
    const double sx = ScaleX(display), sy = ScaleY(display);
    if (!scaledOnly) {
        if (position) {
            video->displayX = scaled ? Scaled(video->requestedX, sx) : video->requestedX;
            video->displayY = scaled ? Scaled(video->requestedY, sy) : video->requestedY;
        }
        if (size) {
            video->displayWidth = scaled ? Scaled(video->requestedWidth, sx) : video->requestedWidth;
            video->displayHeight = scaled ? Scaled(video->requestedHeight, sy) : video->requestedHeight;
        }
    }
    if (position) {
        video->scaledX = Scaled(video->requestedX, sx);
        video->scaledY = Scaled(video->requestedY, sy);
    }
    if (size) {
        video->scaledWidth = Scaled(video->requestedWidth, sx);
        video->scaledHeight = Scaled(video->requestedHeight, sy);
    }
}

// Plays in one of three ways: in a new layer (uselayer set, layer null), in the layer that already
// shows the video (layer given), or directly on the display (neither). All checks that can refuse
// come before the state changes, and a later failure is rolled back at the end.
ErrorCode PlayVideoRecord(VmState *state, VideoObject *video, vxLayer *layer, int tagArgument,
                          int hasPosition, int x, int y, int uselayer, int channel)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    if (!display->layersOn) {
        if (display->state != DISPSTATE_OPEN && !display->satellites) return ERR_WRONGUSAGE;
        const BGPicRecord *bgpic = display->bgpic;
        // Without layers, a video cannot play over a background picture that has a mask or alpha
        // channel.
        if (bgpic && (bgpic->displayMask || bgpic->displayAlpha)) return ERR_VIDEOTRANS;
        if (uselayer) return ERR_NOLAYERS;
    }
    if (RecordingDisplay) return ERR_WRONGCMDRECVIDEO;
    if (IsNative(video)) {
        if (uselayer) return ERR_VIDEOLAYERDRV;
        if (!DisplayBack().hostsNativeVideo) return ERR_DISPLAYADAPTERSUPPORT;
    }
    // A finished video has to pass through the stopped state before it can start again. Its layer
    // link in the engine is kept, and the display is repainted only if the video was not in a
    // layer.
    if (VideoState(video) == VIDEO_FINISHED && !IsNative(video))
        StopVideoRecord(state, video, video->layer ? 0 : 1, 0);

    if (uselayer && !layer) {
        // A video that already plays, or that a layer shows, plays again as a private copy.
        const int now = VideoState(video);
        if (now == VIDEO_PLAYING || now == VIDEO_PAUSED || FindLayerShowingObject(OBJ_VIDEO, IdOf(video))) {
            VideoObject *copy = nullptr;
            if (ErrorCode code = OpenPrivateCopy(state, video, &copy)) return code;
            // A fresh copy starts at full volume, so the original's setting is carried over.
            copy->volume = video->volume;
            // From here on everything applies to the copy, and the original keeps playing or being
            // shown undisturbed.
            video = copy;
        }
    } else {
        const int now = VideoState(video);
        if (now == VIDEO_PLAYING) return ERR_VIDPLAYING;
        if (now == VIDEO_PAUSED) return ERR_VIDPAUSED;
        // Direct playing is refused while a layer shows the video, since one record serves either
        // the layer or the display.
        if (!layer && FindLayerShowingObject(OBJ_VIDEO, IdOf(video))) return ERR_DBVIDEOLAYER;
        if (!layer) {
            // Without a new position the video reuses the last requested one.
            if (hasPosition) {
                video->requestedX = ResolvePositionX(x, video->requestedWidth, 0, 0);
                video->requestedY = ResolvePositionY(y, video->requestedHeight, 0, 0);
            }
            // Must run before the node is added, because the node is created with the display
            // rectangle computed here.
            PlaceVideo(display, video, 1, 1, 0);
            // Smoothing comes from the display only when the display scales the rectangle;
            // otherwise the choice made in SetVideoRecordSize stands.
            if (RectIsScaled(display)) video->smooth = display->smoothScaling;
            if (DisplayBack().drawsVideo) {
                OnScreenNode *node = nullptr;
                if (ErrorCode code =
                        AddOnScreenNode(display->bgpic, video->displayX, video->displayY, video->displayWidth,
                                        video->displayHeight, 0, nullptr, video, nullptr, IdOf(video), &node))
                    return code;
                video->node = node;
            }
        }
    }
    video->display = display;
    // Set before the engine starts, so that a stream state reported during the start is not
    // overwritten with PLAYING afterwards.
    SetState(video, VIDEO_PLAYING);
    video->layer = uselayer || layer ? 1 : 0;
    ErrorCode code = 0;
    if (uselayer && !layer) {
        // A black frame shows until the first decoded one arrives.
        BitMap *black = NewBitMap(video->sourceWidth, video->sourceHeight, 0, nullptr);
        if (!black) {
            code = ERR_BITMAP;
        } else {
            FillBitMapRect(black, 0, 0, video->sourceWidth, video->sourceHeight, 0);
            code = AddVideoLayer(state, video, black, hasPosition ? x : 0, hasPosition ? y : 0, tagArgument,
                                 -1, DISPLAYIMAGE_DETACHED, &layer);
        }
    }
    if (!code) {
        // A layer gets its frames at source size from the origin, whatever size was requested,
        // while direct playing uses the rectangle PlaceVideo computed. A 320 by 240 file requested
        // at 640 by 480 is therefore decoded at 320 by 240 for a layer.
        const int useX = layer ? 0 : video->displayX, useY = layer ? 0 : video->displayY;
        const int useWidth = layer ? video->sourceWidth : video->displayWidth;
        const int useHeight = layer ? video->sourceHeight : video->displayHeight;
        // The channel arrives counted from 1 and is passed on counted from 0, so a caller's 0
        // becomes -1.
        code = VideoEngineStart(state, video->handle, IdOf(video), video, display, useX, useY, useWidth,
                                useHeight, video->volume, video->smooth, channel - 1, layer);
    }
    if (code) {
        // Puts the record back to stopped, so that the video can be played again after a failed
        // start.
        SetState(video, VIDEO_STOPPED);
        video->layer = 0;
        video->display = nullptr;
        if (video->node) {
            RemoveOnScreenVideoNode(video);
            video->node = nullptr;
        }
        // The layer made for it goes again (a private copy goes with it: video is not used
        // after this).
        if (uselayer && layer)
            RemoveLayerRecord(state, layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    return code;
}

ErrorCode StopVideoRecord(VmState *state, VideoObject *video, int refresh, int forgetLayer)
{
    // Suspended is tested separately because IsRunning leaves it out, and such a video must still
    // be stopped.
    if (!IsRunning(VideoState(video)) && VideoState(video) != VIDEO_SUSPENDED) {
        // A stopped video can still be tied to a layer inside the engine, so that link is cut even
        // though the call reports ERR_VIDSTOPPED.
        if (forgetLayer) VideoEngineSetLayer(video->handle, nullptr);
        return ERR_VIDSTOPPED;
    }
    DisplayObject *display = video->display;
    VideoEngineStop(video->handle, display, forgetLayer);
    // Written after the engine has stopped, so a state the stream reported up to then does not
    // remain.
    SetState(video, VIDEO_STOPPED);
    if (video->node) {
        RemoveOnScreenVideoNode(video);
        video->node = nullptr;
        // The held frame goes only together with a node. Without one it stays until
        // SetVideoCurrentFrame replaces it or the record is freed.
        DisposeBitMap(video->heldFrame);
        video->heldFrame = nullptr;
    }
    // Comes after the node is removed, so the repaint no longer includes the video, and before the
    // layer flag is cleared, because the test needs it.
    if (refresh && display && !video->layer) RedrawDisplay(state, display, 0);
    video->layer = 0;
    video->display = nullptr;
    return 0;
}

ErrorCode PauseVideoRecord(VideoObject *video)
{
    // Finished, suspended and stopped videos are all refused, so PAUSED is only ever entered from
    // PLAYING here.
    if (VideoState(video) != VIDEO_PLAYING) return ERR_VIDNOTPLAYING;
    VideoEnginePause(video->handle);
    SetState(video, VIDEO_PAUSED);
    return 0;
}

ErrorCode ResumeVideoRecord(VideoObject *video)
{
    if (VideoState(video) != VIDEO_PAUSED) return ERR_VIDNOTPAUSED;
    VideoEngineResume(video->handle);
    SetState(video, VIDEO_PLAYING);
    return 0;
}

ErrorCode SeekVideoRecord(VideoObject *video, int64_t milliseconds)
{
    // With a duration of 5000 the positions 0 to 4999 pass the check below. A duration of 0 puts
    // the upper limit at -1, so every position is refused.
    if (!video->canSeek) return ERR_SEEKFORMAT;
    // Unsigned: a negative position is out of range too.
    if (milliseconds < 0 || milliseconds > int64_t{video->duration} - 1) return ERR_SEEKRANGE;
    return VideoEngineSeek(video->handle, milliseconds);
}

void SetVideoRecordVolume(VideoObject *video, int volume, int channel)
{
    // Clamped to 0 to 64: a volume of 80 is stored as 64 and -3 as 0.
    video->volume = volume < 0 ? 0 : volume > 64 ? 64 : volume;
    VideoEngineSetVolume(video->handle, video->volume, channel);
    // The sound output is adjusted only while the video runs; a stopped one hands its stored
    // volume to the engine when PlayVideoRecord starts it.
    if (IsRunning(VideoState(video))) VideoEngineSetSoundVolume(video->handle, video->volume, channel);
}

namespace
{

// A running video takes its new requested size or place (PlaceVideo's flags) on screen. The
// player draws every video itself, native movies too, so the window is repainted: where the
// video was, the picture shows again, and a held frame is drawn at its new rectangle. The
// engine's error (frames it cannot make at that size) leaves the video playing as it was.
ErrorCode MoveRunningVideo(VmState *state, VideoObject *video, int size, int position)
{
    // Nothing has to move on screen for a video that is not running. The new requested values wait
    // in the record, and PlayVideoRecord places the video from them.
    if (!IsRunning(VideoState(video)) || !video->display) return 0;
    PlaceVideo(CurrentDisplay ? CurrentDisplay : video->display, video, size, position, 0);
    if (ErrorCode code = VideoEngineSetRect(video->handle, video->display, video->displayX, video->displayY,
                                            video->displayWidth, video->displayHeight, video->smooth))
        return code;
    RedrawDisplay(state, video->display, 0);
    return 0;
}

// What a new size or place changes of the record, kept to be put back when the engine fails.
struct Placement {
    // The first row holds what the setters change, the other two what PlaceVideo writes. A field
    // added to either must be added here as well, or a failed change would leave the record half
    // new.
    int32_t requestedX, requestedY, requestedWidth, requestedHeight, smooth;
    int32_t displayX, displayY, displayWidth, displayHeight;
    int32_t scaledX, scaledY, scaledWidth, scaledHeight;

    explicit Placement(const VideoObject *v)
        : requestedX(v->requestedX), requestedY(v->requestedY), requestedWidth(v->requestedWidth),
          requestedHeight(v->requestedHeight), smooth(v->smooth), displayX(v->displayX),
          displayY(v->displayY), displayWidth(v->displayWidth), displayHeight(v->displayHeight),
          scaledX(v->scaledX), scaledY(v->scaledY), scaledWidth(v->scaledWidth), scaledHeight(v->scaledHeight)
    {
    }
    void Restore(VideoObject *v) const
    {
        v->requestedX = requestedX, v->requestedY = requestedY;
        v->requestedWidth = requestedWidth, v->requestedHeight = requestedHeight, v->smooth = smooth;
        v->displayX = displayX, v->displayY = displayY;
        v->displayWidth = displayWidth, v->displayHeight = displayHeight;
        v->scaledX = scaledX, v->scaledY = scaledY, v->scaledWidth = scaledWidth,
        v->scaledHeight = scaledHeight;
    }
};

} // namespace

ErrorCode SetVideoRecordSize(VmState *state, VideoObject *video, int width, int height, int smooth)
{
    // The size of a video in a layer is the layer's business, so the record's own rectangle is
    // left alone.
    if (video->layer) return ERR_VIDLAYERFUNC;
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    // Frames of a size no picture may have are refused before anything changes.
    if (!VideoFrameSizeAllowed(width, height)) return ERR_MEM;
    // Unchanged values return early and spare the engine a new rectangle and the display a
    // repaint.
    if (width == video->requestedWidth && height == video->requestedHeight && smooth == video->smooth)
        return 0;
    // Has to be taken before the requested fields change, or Restore would put the new values
    // back.
    const Placement before(video);
    video->requestedWidth = width;
    video->requestedHeight = height;
    video->smooth = smooth;
    if (ErrorCode code = MoveRunningVideo(state, video, 1, 0)) {
        before.Restore(video);
        return code;
    }
    return 0;
}

ErrorCode SetVideoRecordPosition(VmState *state, VideoObject *video, int x, int y)
{
    if (video->layer) return ERR_VIDLAYERFUNC;
    const Placement before(video);
    // The position is resolved against the present requested size and stored as plain coordinates,
    // so a later change of size does not move the video's corner.
    video->requestedX = ResolvePositionX(x, video->requestedWidth, 0, 0);
    video->requestedY = ResolvePositionY(y, video->requestedHeight, 0, 0);
    if (ErrorCode code = MoveRunningVideo(state, video, 0, 1)) {
        before.Restore(video);
        return code;
    }
    return 0;
}

ErrorCode GrabVideoFrame(VmState *state, ObjectId *brush, int64_t frame, VideoObject *video, int mode,
                         int accuracy)
{
    // Only a stopped video is accepted; even a paused one is refused, because the same engine
    // handle is asked for the frame.
    if (VideoState(video) != VIDEO_STOPPED) return ERR_FGRABVIDSTATE;
    if (FindLayerShowingObject(OBJ_VIDEO, IdOf(video))) return ERR_WRONGUSAGE;
    if (mode != 0 && mode != 1) return ERR_WRONGUSAGE;
    // Mode 0 counts frames from 1 and mode 1 takes a position in milliseconds from 0. The engine
    // counts frames from 0, so frame 1 is passed on as 0.
    if (mode == 0 && frame < 1) return ERR_VIDEOFRAME;
    if (mode == 1) {
        if (!video->canSeek) return ERR_SEEKFORMAT;
        if (frame < 0 || frame > int64_t{video->duration} - 1) return ERR_SEEKRANGE;
    }
    // A numbered brush replaces the one with the same number, which must be unused. This happens
    // before decoding, so a later failure leaves that number without a brush.
    if (!brush->handle)
        if (ErrorCode code = FreeBrushIfUnused(state, *brush, 0)) return code;
    const uint32_t *pixels = nullptr;
    int width = 0, height = 0, rowLength = 0;
    if (ErrorCode code = VideoEngineGetFrame(video->handle, mode == 0 ? frame - 1 : frame, mode, accuracy, 0,
                                             &pixels, &width, &height, &rowLength))
        return code;
    BitMap *bitmap = nullptr;
    if (ErrorCode code = NewBitMapFromARGB(pixels, -1, width, height, rowLength, nullptr, 0, nullptr, &bitmap,
                                           nullptr, nullptr))
        return code;
    if (ErrorCode code = NewBrushRecord(brush, 0, width, height, width, 0, nullptr, bitmap, -1, nullptr,
                                        nullptr, nullptr, nullptr)) {
        // The brush owns the bitmap only once NewBrushRecord succeeds, so it is freed here on
        // failure.
        DisposeBitMap(bitmap);
        return code;
    }
    return 0;
}

int IsVideoFile(const char *file, const char *loaders, const char *adapter)
{
    char tempName[1024] = "";
    VideoHandle *handle = nullptr;
    int width = 0, height = 0, duration = 0, canSeek = 0;
    const PluginInfo *loader = nullptr;
    // The test is a real open through the same loader chain OpenVideoObject uses, so yes means
    // that a loader accepted the file, not just its name.
    const ErrorCode code = VideoEngineOpen(file, loaders, adapter, tempName, sizeof tempName, &handle, &width,
                                           &height, &duration, &canSeek, &loader);
    // Closed before the temporary file is deleted, as in OpenVideoObject.
    if (!code) VideoEngineClose(handle);
    if (tempName[0]) OsDeleteFile(tempName);
    return code ? 0 : 1;
}

ErrorCode DisplayVideoFrameCore(VmState *state, ObjectId id, int x, int y, int64_t milliseconds, int position,
                                int tagArgument, int flags)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    if (ErrorCode refusal = OutputSelectionRefusal(display)) return refusal;
    if (!display->layersOn) return ERR_NOLAYERS;
    VideoObject *video = nullptr;
    if (ErrorCode code = FindVideo(state, id, &video, 0)) return code;
    if (IsNative(video)) return ERR_VIDEOLAYERDRV;
    // Position 0 needs no seeking, so the first frame can be shown even from a video that cannot
    // seek.
    if (milliseconds != 0) {
        if (!video->canSeek) return ERR_SEEKFORMAT;
        if (milliseconds < 0 || milliseconds > int64_t{video->duration} - 1) return ERR_SEEKRANGE;
    }
    if (VideoState(video) == VIDEO_FINISHED) StopVideoRecord(state, video, video->layer ? 0 : 1, 0);
    const int now = VideoState(video);
    // As when playing in a new layer, a busy or already shown video is left alone and a private
    // copy supplies the frame.
    if (now == VIDEO_PLAYING || now == VIDEO_PAUSED || FindLayerShowingObject(OBJ_VIDEO, IdOf(video))) {
        VideoObject *copy = nullptr;
        if (ErrorCode code = OpenPrivateCopy(state, video, &copy)) return code;
        // If a step below fails, the copy is detached and shown by no layer, so FreeOrphanVideos
        // will collect it.
        video = copy;
    }
    SetState(video, VIDEO_STOPPED);
    video->layer = 1;
    const uint32_t *pixels = nullptr;
    int width = 0, height = 0, rowLength = 0;
    if (ErrorCode code =
            VideoEngineGetFrame(video->handle, milliseconds, 1, 15, 1, &pixels, &width, &height, &rowLength))
        return code;
    BitMap *bitmap = nullptr;
    if (ErrorCode code = NewBitMapFromARGB(pixels, -1, width, height, rowLength, nullptr, 0, nullptr, &bitmap,
                                           nullptr, nullptr))
        return code;
    vxLayer *layer = nullptr;
    return AddVideoLayer(state, video, bitmap, x, y, tagArgument, position, flags, &layer);
}

void StopDisplayVideos(VmState *state, DisplayObject *display)
{
    // Stopping does not unlink a record, so the walk can go straight on to the next video.
    for (VideoObject *video = FirstVideo(); video; video = NextVideo(video)) {
        if (!IsRunning(VideoState(video))) continue;
        // With a display given, only videos playing directly on it are stopped; null stops every
        // running video, layers included.
        if (display && (video->display != display || video->layer)) continue;
        // No repaint is made here. The engine's layer link is cut only when all videos are
        // stopped.
        StopVideoRecord(state, video, 0, display ? 0 : 1);
    }
}

int IsVideoOnBitmap(DisplayObject *display, int skipLayerVideos, int countLayers)
{
    for (VideoObject *video = FirstVideo(); video; video = NextVideo(video)) {
        if (!IsRunning(VideoState(video))) continue;
        if (video->display == display && !(video->layer && skipLayerVideos)) return 1;
        // A layer video also counts when its layer belongs to the background picture this display
        // shows, whichever display the video was started on. skipLayerVideos does not affect this
        // test.
        if (countLayers && video->layer && display) {
            BGPicRecord *bgpic = nullptr;
            if (FindLayerShowingObject(OBJ_VIDEO, IdOf(video), nullptr, &bgpic) && bgpic == display->bgpic)
                return 1;
        }
    }
    return 0;
}

void OnVideoStreamState(VideoEngineState *engineState, int state)
{
    LockList();
    for (VideoObject *video = FirstVideo(); video; video = NextVideo(video)) {
        // The engine reports its own state object rather than the record, so the video is found by
        // comparing that pointer.
        if (VideoEngineGetState(video->handle) != engineState) continue;
        if (state == VIDEOSTREAM_SUSPENDED) {
            // Remembers whether the video was playing, paused or otherwise, so that a paused one
            // is paused again after the suspension.
            video->savedState = VideoState(video);
            SetState(video, VIDEO_SUSPENDED);
        } else if (state == VIDEOSTREAM_RESUMED) {
            // If the video was stopped during the suspension, its state is no longer SUSPENDED and
            // must not be brought back to the saved one.
            if (VideoState(video) == VIDEO_SUSPENDED) SetState(video, video->savedState);
        } else {
            SetState(video, state);
        }
        break;
    }
    UnlockList();
}

void UpdateDisplayVideoRects(VmState *state, DisplayObject *display, int flags, int rescaleOnly)
{
    bool redraw = false;
    for (VideoObject *video = FirstVideo(); video; video = NextVideo(video)) {
        if (!IsRunning(VideoState(video)) || video->layer || video->display != display) continue;
        // For videos that are not native, only the scaled rectangle is refreshed, with no engine
        // call and no repaint. Native ones still take the full path below.
        if (rescaleOnly && !IsNative(video)) {
            PlaceVideo(display, video, 1, 1, 1);
            continue;
        }
        // Frames the engine cannot make at the new scale leave the video as it was.
        const Placement before(video);
        PlaceVideo(display, video, 1, 1, 0);
        if (VideoEngineSetRect(video->handle, display, video->displayX, video->displayY, video->displayWidth,
                               video->displayHeight, display->smoothScaling)) {
            before.Restore(video);
            continue;
        }
        if (!IsNative(video)) {
            if (display->layerScale && DisplayHasScaledSize(display) && video->node)
                video->node->drawState = -1;
            // Remembered, so that one repaint after the loop serves all the videos that moved.
            redraw = true;
        }
    }
    if (redraw) RedrawDisplay(state, display, flags);
}

// ---- What the display and layer code ask of videos ------------------------------------------

namespace
{

// The video the display code names, when it is one of the list (a frame may outlive it).
VideoObject *Listed(void *record)
{
    // The pointer is only compared with the listed records and not read, since the video it named
    // may already be freed.
    for (VideoObject *video = FirstVideo(); video; video = NextVideo(video))
        if (video == record) return video;
    return nullptr;
}

} // namespace

void SetVideoCurrentFrame(void *record, BitMap *bitmap, int, int, int, int)
{
    VideoObject *video = Listed(record);
    if (!video) {
        // The bitmap belongs to this function from the call on, so it is freed even when no video
        // takes it.
        DisposeBitMap(bitmap);
        return;
    }
    DisposeBitMap(video->heldFrame);
    video->heldFrame = bitmap;
}

void SetVideoDrawing(void *record, int drawing)
{
    if (VideoObject *video = Listed(record)) video->drawing = drawing;
}

void GetVideoCurrentFrame(void *record, BitMap **bitmap, BitMap **mask, BitMap **alpha)
{
    *mask = *alpha = nullptr;
    // The bitmap is lent: the record keeps ownership, and the pointer ends with the next
    // SetVideoCurrentFrame, a stop that drops the held frame or the freeing of the video.
    VideoObject *video = Listed(record);
    *bitmap = video ? video->heldFrame : nullptr;
}

ErrorCode GetVideoFrameSize(ObjectId id, int detached, int *width, int *height)
{
    VideoObject *video = nullptr;
    // This is the size of the file's own frames, not the requested one. Private copies are found
    // only when the caller sets detached.
    if (ErrorCode code = FindVideo(nullptr, id, &video, detached ? OBJLOOKUP_DETACHED : 0)) return code;
    *width = video->sourceWidth;
    *height = video->sourceHeight;
    return 0;
}

void StopVideoObject(VmState *state, ObjectId id)
{
    VideoObject *video = nullptr;
    // A missing video is passed over silently. The record stays in the list; only playing ends,
    // without a repaint.
    if (FindVideo(state, id, &video, OBJLOOKUP_DETACHED) == 0) StopVideoRecord(state, video, 0, 1);
}

namespace
{

// The video a layer shows, and that layer.
ErrorCode LayerVideo(ObjectId id, VideoObject **video, vxLayer **layer)
{
    if (ErrorCode code = FindVideo(nullptr, id, video, OBJLOOKUP_DETACHED)) return code;
    *layer = nullptr;
    // The result is not needed, because layer stays null when no layer shows the video.
    FindLayerShowingObject(OBJ_VIDEO, id, nullptr, nullptr, layer);
    return 0;
}

} // namespace

ErrorCode PlayVideoObject(VmState *state, ObjectId id)
{
    VideoObject *video = nullptr;
    vxLayer *layer = nullptr;
    if (ErrorCode code = LayerVideo(id, &video, &layer)) return code;
    // A video that a layer shows restarts in that same layer; without one it plays directly on the
    // current display at its last requested position.
    return PlayVideoRecord(state, video, layer, 0, 0, 0, 0, 0, 0);
}

ErrorCode PauseVideoObject(VmState *, ObjectId id)
{
    VideoObject *video = nullptr;
    if (ErrorCode code = FindVideo(nullptr, id, &video, OBJLOOKUP_DETACHED)) return code;
    return PauseVideoRecord(video);
}

ErrorCode ResumeVideoObject(VmState *, ObjectId id)
{
    VideoObject *video = nullptr;
    if (ErrorCode code = FindVideo(nullptr, id, &video, OBJLOOKUP_DETACHED)) return code;
    return ResumeVideoRecord(video);
}

ErrorCode SeekVideoObject(VmState *, ObjectId id, int milliseconds)
{
    VideoObject *video = nullptr;
    if (ErrorCode code = FindVideo(nullptr, id, &video, OBJLOOKUP_DETACHED)) return code;
    return SeekVideoRecord(video, milliseconds);
}

ErrorCode SetVideoObjectVolume(VmState *, ObjectId id, int volume)
{
    VideoObject *video = nullptr;
    if (ErrorCode code = FindVideo(nullptr, id, &video, OBJLOOKUP_DETACHED)) return code;
    SetVideoRecordVolume(video, volume, -1);
    return 0;
}

int IsVideoObjectPlaying(ObjectId id)
{
    VideoObject *video = nullptr;
    // Only PLAYING counts, so a paused or finished video gives 0, as does an unknown id.
    return FindVideo(nullptr, id, &video, OBJLOOKUP_DETACHED) == 0 && VideoState(video) == VIDEO_PLAYING;
}

// ---- The layer content kind -----------------------------------------------------------------

namespace
{

// The renderer consumes the frame the layer holds, unless it rebuilds into the layer.
ErrorCode RenderVideoLayer(VmState *state, vxLayer *layer, int position, BitMap *frame, LayerContent *content,
                           DirtyRect *area, TransformTags *transform, int flags)
{
    if (!frame && !(flags & RERENDER_INTO_LAYER)) {
        // The bitmap is taken out of the layer, and since the three contents can share it, the
        // pointer is cleared in each that does. Otherwise the layer would keep pointing to a
        // bitmap the renderer has used up.
        frame = layer->base->ownBitMap;
        for (LayerContent *c : {layer->base, layer->transformed, layer->display})
            if (c->ownBitMap == frame) c->ownBitMap = nullptr;
    }
    return RenderImageLayer(state, layer, position, frame, content, area, transform, flags);
}

ErrorCode GetVideoLayerFrameSize(vxLayer *layer, int *width, int *height)
{
    // Looks among detached videos too, because a layer may show a private copy.
    return GetVideoFrameSize(layer->source, 1, width, height);
}

} // namespace

// Video layers are drawn, bordered and copied by the image layer code. Their own parts are the
// handover of the frame, the size taken from the video and the stop call, which ends playback.
const LayerContentKind VideoLayerKind = {
    .render = RenderVideoLayer,
    .border = RenderImageLayerBorder,
    .copy = CopyImageLayerContent,
    .free = nullptr,
    .planes = nullptr,
    .frameSize = GetVideoLayerFrameSize,
    .move = nullptr,
    .bodyHidden = nullptr,
    .stop = StopVideoObject,
};
