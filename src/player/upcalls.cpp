// Every record through which a lower floor calls the floors above it (<Area>Upcalls), filled
// in one place, so that what is set does not depend on which files the linker draws from the
// static library; and the check that no slot of them is left empty.
#include "player/upcalls.h"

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
#include "display/event/event_pump.h"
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
#include "objects/brush/brush.h"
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
#include "plugins/services.h"
#include "text/text_layers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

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

// Every record InstallUpcalls fills, with its slots in the order they are declared.
const UpcallRecordView kUpcallRecords[] = {
    {"OsPumpUpcalls", &OsPumpUpcalls, sizeof OsPumpUpcalls,
     "drawPendingVideoFrames runScript realizeDisplay applyWindowSize adapterEventTurn pollEvents "
     "waitForEvents"},
    {"OsClipboardUpcalls", &OsClipboardUpcalls, sizeof OsClipboardUpcalls,
     "bitmapFromArgb argbOfImage postChange"},
    {"OsProgramUpcalls", &OsProgramUpcalls, sizeof OsProgramUpcalls, "runFinished"},
    {"OsPathUpcalls", &OsPathUpcalls, sizeof OsPathUpcalls, "tempFolder"},
    {"OsImageEncodeUpcalls", &OsImageEncodeUpcalls, sizeof OsImageEncodeUpcalls, "encodePng encodeJpeg"},
    {"OsTimerUpcalls", &OsTimerUpcalls, sizeof OsTimerUpcalls, "newInterval freeInterval"},
    {"OsWindowUpcalls", &OsWindowUpcalls, sizeof OsWindowUpcalls, "soleDisplayOnMonitor"},
    {"OsWindowDrawingUpcalls", &OsWindowDrawingUpcalls, sizeof OsWindowDrawingUpcalls, "backfillPicture"},
    {"ErrorUpcalls", &ErrorUpcalls, sizeof ErrorUpcalls, "showRequester"},
    {"VfsUpcalls", &VfsUpcalls, sizeof VfsUpcalls, "requestAdapters"},
    {"ImageFileUpcalls", &ImageFileUpcalls, sizeof ImageFileUpcalls, "saveWithPlugins"},
    {"AsyncDrawUpcalls", &AsyncDrawUpcalls, sizeof AsyncDrawUpcalls,
     "currentDisplay drawsIntoPicture markLayerDirty"},
    {"CommandEntryUpcalls", &CommandEntryUpcalls, sizeof CommandEntryUpcalls, "entry target"},
    {"PluginLoaderUpcalls", &PluginLoaderUpcalls, sizeof PluginLoaderUpcalls, "services"},
    {"EventPumpUpcalls", &EventPumpUpcalls, sizeof EventPumpUpcalls, "runEventLoop"},
    {"ScriptUpcalls", &ScriptUpcalls, sizeof ScriptUpcalls, "quitRequested"},
    {"WindowOpenCloseUpcalls", &WindowOpenCloseUpcalls, sizeof WindowOpenCloseUpcalls,
     "saveHardwareBrushes restoreHardwareBrushes freeDisplayBrushes suspendVideos resumeVideos "
     "freeBackfillObjects "
     "writePlacement"},
    {"PictureUpcalls", &PictureUpcalls, sizeof PictureUpcalls,
     "scaleFromInitial scaleRecord scaleSource rebuildScaledLayers resetScaling displayBackground "
     "clearOnScreenList "
     "enableLayers"},
    {"ButtonUpcalls", &ButtonUpcalls, sizeof ButtonUpcalls, "releaseReferences"},
    {"MoveUpcalls", &MoveUpcalls, sizeof MoveUpcalls, "setLayerPositionFrame"},
    {"TransitionUpcalls", &TransitionUpcalls, sizeof TransitionUpcalls, "pushEffectHandle"},
    {"LayerContentUpcalls", &LayerContentUpcalls, sizeof LayerContentUpcalls,
     "text textObject shape line path anim video animFramePlanes animFrameInfo animOutputPlanes "
     "findAnimForLayer copyAnimForLayer animFrameSlots videoCurrentFrame boxBorder freeOrphanAnims "
     "freeOrphanTextObjects freeOrphanVideos"},
};

// The i-th slot of a record, read as a word: 0 when the slot is empty.
uintptr_t SlotWord(const UpcallRecordView &view, size_t i)
{
    uintptr_t word = 0;
    std::memcpy(&word, static_cast<const char *>(view.record) + i * sizeof word, sizeof word);
    return word;
}

} // namespace

std::string FirstEmptySlot(const UpcallRecordView *records, size_t count)
{
    for (size_t r = 0; r < count; r++) {
        const UpcallRecordView &view = records[r];
        const size_t slots = view.size / sizeof(uintptr_t);
        const char *name = view.slots;
        for (size_t i = 0; i < slots; i++) {
            while (*name == ' ')
                name++;
            const size_t length = std::strcspn(name, " ");
            // A slot without a name in the list counts as empty: the list is out of date.
            if (!length) return std::string(view.name) + ".(slot " + std::to_string(i + 1) + ", unnamed)";
            if (!SlotWord(view, i)) return std::string(view.name) + "." + std::string(name, length);
            name += length;
        }
        while (*name == ' ')
            name++;
        if (*name) return std::string(view.name) + "." + name + " (named, but the record has no such slot)";
    }
    return {};
}

std::string FirstEmptyUpcallSlot()
{
    return FirstEmptySlot(kUpcallRecords, std::size(kUpcallRecords));
}

void CheckUpcalls()
{
    // Every start pays one test a slot; the names are read only to report an empty one (the
    // tests hold the names to the records' sizes).
    bool filled = true;
    for (const UpcallRecordView &view : kUpcallRecords)
        for (size_t i = 0; i < view.size / sizeof(uintptr_t); i++)
            filled = filled && SlotWord(view, i);
    if (filled) return;
    const std::string empty = FirstEmptyUpcallSlot();
    std::fprintf(stderr, "upcalls: %s is empty: InstallUpcalls fills every slot\n", empty.c_str());
    std::abort();
}

void InstallUpcalls()
{
    // The event pump: the displays, video frames and the display adapter.
    OsPumpUpcalls.drawPendingVideoFrames = DrawPendingVideoFrames;
    OsPumpUpcalls.runScript = RunScript;
    OsPumpUpcalls.realizeDisplay = RealizeSwitchedDisplay;
    OsPumpUpcalls.applyWindowSize = ApplyWindowSize;
    OsPumpUpcalls.adapterEventTurn = AdapterEventTurn;
    OsPumpUpcalls.pollEvents = PollAdapterEvents;
    OsPumpUpcalls.waitForEvents = WaitAdapterEvents;
    // The runtime's pump above it runs the event loop after an adapter's poll.
    EventPumpUpcalls.runEventLoop = RunEventLoop;
    // The adapter's event turn asks whether the script is to stop.
    ScriptUpcalls.quitRequested = QuitRequested;
    // Opening and closing windows keep the brushes, videos, backfill and placement.
    WindowOpenCloseUpcalls.saveHardwareBrushes = SaveHardwareBrushes;
    WindowOpenCloseUpcalls.restoreHardwareBrushes = RestoreHardwareBrushes;
    WindowOpenCloseUpcalls.freeDisplayBrushes = FreeDisplayBrushes;
    WindowOpenCloseUpcalls.suspendVideos = SuspendDisplayVideos;
    WindowOpenCloseUpcalls.resumeVideos = ResumeDisplayVideos;
    WindowOpenCloseUpcalls.freeBackfillObjects = FreeBackfillObjects;
    WindowOpenCloseUpcalls.writePlacement = WritePlacement;
    // The clipboard: images through the bitmaps, changes to the displays.
    OsClipboardUpcalls.bitmapFromArgb = ClipboardBitMap;
    OsClipboardUpcalls.argbOfImage = ClipboardARGB;
    OsClipboardUpcalls.postChange = PostClipboardChange;
    // Asynchronous program runs end in the asynchronous event list.
    OsProgramUpcalls.runFinished = QueueRunFinished;
    // Temporary names go to the player's temporary folder.
    OsPathUpcalls.tempFolder = TempFolderPath;
    // The runtime's own encoders.
    OsImageEncodeUpcalls.encodePng = EncodePngToMemory;
    OsImageEncodeUpcalls.encodeJpeg = EncodeJpegToMemory;
    // The internal poll interval lives in the script's interval list.
    OsTimerUpcalls.newInterval = NewInterval;
    OsTimerUpcalls.freeInterval = FreeInterval;
    // The windows ask the display list.
    OsWindowUpcalls.soleDisplayOnMonitor = IsSoleDisplayOnMonitor;
    OsWindowDrawingUpcalls.backfillPicture = BackfillPicture;

    // The file layer asks the plug-in manager for the adapters a loader string names.
    VfsUpcalls.requestAdapters = AddRequestedLoaders;
    // The image files hand other formats to the saver plug-ins; the hooks on commands give
    // handlers the commands' guarded entries.
    ImageFileUpcalls.saveWithPlugins = SaveImageWithPlugins;
    CommandEntryUpcalls.entry = PluginCommandEntry;
    CommandEntryUpcalls.target = PluginCommandTarget;
    // Every plug-in is handed the service table at its start.
    PluginLoaderUpcalls.services = &PluginServices;

    // The displays scale their pictures and layers, and switch layers on.
    PictureUpcalls.scaleFromInitial = ScaleBGPicFromInitial;
    PictureUpcalls.scaleRecord = ScaleBGPicRecord;
    PictureUpcalls.scaleSource = ScaleBGPicSource;
    PictureUpcalls.rebuildScaledLayers = RebuildScaledLayers;
    PictureUpcalls.resetScaling = ResetBGPicScaling;
    PictureUpcalls.displayBackground = GetDisplayBackground;
    PictureUpcalls.clearOnScreenList = ClearOnScreenList;
    PictureUpcalls.enableLayers = EnableDisplayLayers;
    // The asynchronous draws work on the current display and repaint the layers they draw.
    AsyncDrawUpcalls.currentDisplay = AsyncDrawCurrentDisplay;
    AsyncDrawUpcalls.drawsIntoPicture = DrawsIntoPicture;
    AsyncDrawUpcalls.markLayerDirty = MarkAsyncDrawnLayerDirty;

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
    ErrorUpcalls.showRequester = ShowSystemRequester;
    TransitionUpcalls.pushEffectHandle = PushEffectHandle;
    MoveUpcalls.setLayerPositionFrame = SetLayerPositionFrameByStyle;
    ButtonUpcalls.releaseReferences = ReleaseButtonReferences;

    CheckUpcalls();
}
