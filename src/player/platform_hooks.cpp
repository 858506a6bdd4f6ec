// Every hook table a lower floor reads (the Os layer's, the asynchronous draws' record, the
// display's record of the picture library and the layer engine's records of the media and
// text engines above it) filled in one place, so that what is set does not depend on which
// files the linker draws from the static library.
#include "player/platform_hooks.h"

#include "display/adapter/display_backend.h"
#include "display/adapter/display_routing.h"
#include "display/adapter/installed_adapter.h"
#include "display/background/display_scaling.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/event/buttons.h"
#include "display/event/event_commands.h"
#include "display/event/events.h"
#include "display/geometry/display_geometry.h"
#include "display/windows/display_windows.h"
#include "fx/engine/effect_handle_commands.h"
#include "fx/engine/transition_setup.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "gfx/codecs/jpeg_codec.h"
#include "gfx/codecs/png_codec.h"
#include "gfx/graphics/async_draw.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_location.h"
#include "kernel/process/settings.h"
#include "kernel/registry/object_data.h"
#include "kernel/vfs/vfs.h"
#include "media/media.h"
#include "media/media_layers.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_operations.h"
#include "objects/move/move_object.h"
#include "objects/move/moveobject_commands.h"
#include "objects/sprite/on_screen.h"
#include "platform/app.h"
#include "platform/clipboard.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/native_images.h"
#include "platform/timers.h"
#include "platform/window.h"
#include "platform/window_drawing.h"
#include "plugins/display_adapter.h"
#include "plugins/plugins.h"
#include "text/text/text_tags.h"
#include "text/text_layers.h"

namespace
{

// What the platform's wake and applet run ask of the display adapter.
void AdapterEventTurn()
{
    ForceAdapterEventLoop();
}

int PollAdapterEvents(VmState *state, int flags, int *error)
{
    return PollEvents(state, flags, nullptr, error);
}

int WaitAdapterEvents(VmState *state, int flags)
{
    return WaitForEvents(state, flags, nullptr, nullptr);
}

// What the asynchronous draws ask of the displays.
DisplayObject *AsyncDrawCurrentDisplay()
{
    return CurrentDisplay;
}

int DrawsIntoPicture(const DisplayObject *display)
{
    return display->outputType == OUTPUT_BGPIC;
}

void MarkAsyncDrawnLayerDirty(DisplayObject *display, void *layer)
{
    AddLayerDirtyRect(&display->dirtyRects, layer);
}

} // namespace

void InstallPlatformHooks()
{
    // The event pump: the displays, video frames and the display adapter.
    PumpHooks.drawPendingVideoFrames = DrawPendingVideoFrames;
    PumpHooks.runScript = RunScript;
    PumpHooks.realizeDisplay = RealizeSwitchedDisplay;
    PumpHooks.applyWindowSize = ApplyWindowSize;
    PumpHooks.adapterEventTurn = AdapterEventTurn;
    PumpHooks.pollEvents = PollAdapterEvents;
    PumpHooks.waitForEvents = WaitAdapterEvents;
    // The event pump runs the poll hooks, sees the player stop and runs the event loop.
    InstallEventPumpHooks();
    // The adapter's event turn ends the script and tells the hooks of drop handlers.
    InstallDisplayScriptSteps();
    // Opening and closing windows keep the brushes, videos, backfill and placement.
    InstallWindowOpenCloseHooks();
    // The clipboard: images through the bitmaps, changes to the displays.
    ClipboardHooks.bitmapFromArgb = ClipboardBitMap;
    ClipboardHooks.argbOfImage = ClipboardARGB;
    ClipboardHooks.postChange = PostClipboardChange;
    // Asynchronous program runs end in the asynchronous event list.
    ProgramHooks.runFinished = QueueRunFinished;
    // Temporary names go to the player's temporary folder.
    PathHooks.tempFolder = TempFolderPath;
    // The runtime's own encoders.
    ImageEncodeHooks.encodePng = EncodePngToMemory;
    ImageEncodeHooks.encodeJpeg = EncodeJpegToMemory;
    // The internal poll interval lives in the script's interval list.
    TimerHooks.newInterval = NewInterval;
    TimerHooks.freeInterval = FreeInterval;
    // The windows ask the display list.
    WindowHooks.soleDisplayOnMonitor = IsSoleDisplayOnMonitor;
    WindowDrawingHooks.backfillPicture = BackfillPicture;

    // The file layer asks the plug-in manager for the adapters a loader string names.
    VfsRequestAdapters = AddRequestedLoaders;
    // The image files hand other formats to the saver plug-ins; the hooks on commands give
    // handlers the commands' guarded entries.
    PluginImageSaver = SaveImageWithPlugins;
    CommandEntryHooks.entry = PluginCommandEntry;
    CommandEntryHooks.target = PluginCommandTarget;

    // The displays scale their pictures and layers, and switch layers on.
    PictureHooks.scaleFromInitial = ScaleBGPicFromInitial;
    PictureHooks.scaleRecord = ScaleBGPicRecord;
    PictureHooks.scaleSource = ScaleBGPicSource;
    PictureHooks.rebuildScaledLayers = RebuildScaledLayers;
    PictureHooks.resetScaling = ResetBGPicScaling;
    PictureHooks.displayBackground = GetDisplayBackground;
    PictureHooks.clearOnScreenList = ClearOnScreenList;
    PictureHooks.enableLayers = EnableDisplayLayers;
    // The asynchronous draws work on the current display, repaint the layers they draw and
    // release their object data in the VM.
    AsyncDrawHooks.currentDisplay = AsyncDrawCurrentDisplay;
    AsyncDrawHooks.drawsIntoPicture = DrawsIntoPicture;
    AsyncDrawHooks.markLayerDirty = MarkAsyncDrawnLayerDirty;
    AsyncDrawHooks.freeObjectData = FreeObjectData;

    // The layer engine draws the content kinds of the text and media engines by their rows,
    // and asks the media and text engines for anims, videos and text objects.
    LayerContentUpcalls.text = &TextLayerKind;
    LayerContentUpcalls.textObject = &TextObjectLayerKind;
    LayerContentUpcalls.shape = &ShapeLayerKind;
    LayerContentUpcalls.line = &LineLayerKind;
    LayerContentUpcalls.path = &PathLayerKind;
    LayerContentUpcalls.anim = &AnimLayerKind;
    LayerContentUpcalls.video = &VideoLayerKind;
    LayerContentUpcalls.animFramePlanes = GetAnimFramePlanes;
    LayerContentUpcalls.animFrameInfo = GetAnimFrameInfo;
    LayerContentUpcalls.animOutputPlanes = GetAnimOutputPlanes;
    LayerContentUpcalls.findAnimForLayer = FindAnimForLayer;
    LayerContentUpcalls.copyAnimForLayer = CopyAnimForLayer;
    LayerContentUpcalls.animFrameSlots = GetAnimFrameSlots;
    LayerContentUpcalls.videoCurrentFrame = GetVideoCurrentFrame;
    LayerContentUpcalls.boxBorder = RenderBoxLayerBorder;
    LayerContentUpcalls.freeOrphanAnims = FreeOrphanAnims;
    LayerContentUpcalls.freeOrphanTextObjects = FreeOrphanedTextObjects;
    LayerContentUpcalls.freeOrphanVideos = FreeOrphanVideos;

    // What the engines and the kernel ask of the command side and the requesters above them.
    ErrorRequesterHook = ShowSystemRequester;
    TagConstantLookup = ParseConstantRef;
    EffectHandlePusher = PushEffectHandle;
    LayerPositionFrameSetter = SetLayerPositionFrameByStyle;
    ButtonReferenceRelease = ReleaseButtonReferences;
}
