// Least stand-ins for the plug-in services whose subsystems are not built yet: each slot
// answers 0 (no result, no handle). Each goes when its subsystem lands. The sub-tables that
// hold them are laid out in full, so their slots do not move then.
#include "plugins/pending.h"

#include "gfx/codecs/image_files.h"
#include "io/icon/icon.h"
#include "kernel/errors/error_codes.h"
#include "media/audio/audio_adapter.h"
#include "objects/brush/brush_services.h"
#include "plugins/display_adapter.h"

namespace
{

// Stands for the graphics services over bitmaps, brushes and displays: LockBitMap.
intptr_t PendingLockBitMap()
{
    return 0;
}

// Stands for the graphics services over bitmaps, brushes and displays: UnLockBitMap.
intptr_t PendingUnLockBitMap()
{
    return 0;
}

// Stands for the graphics services over bitmaps, brushes and displays: GetDisplayHandle.
intptr_t PendingGetDisplayHandle()
{
    return 0;
}

// Stands for the graphics services over bitmaps, brushes and displays: BltPixels.
intptr_t PendingBltPixels()
{
    return 0;
}

// Stands for the graphics services over bitmaps, brushes and displays: FillPixels.
intptr_t PendingFillPixels()
{
    return 0;
}

// Stands for the graphics services over bitmaps, brushes and displays: WritePixelTags.
intptr_t PendingWritePixelTags()
{
    return 0;
}

// Stands for the graphics services over bitmaps, brushes and displays: LinePixels.
intptr_t PendingLinePixels()
{
    return 0;
}

// Stands for the graphics services over bitmaps, brushes and displays: BitMapHandleToARGB.
intptr_t PendingBitMapHandleToARGB()
{
    return 0;
}

// Stands for the graphics services over bitmaps, brushes and displays: BitMapHandleAttr.
intptr_t PendingBitMapHandleAttr()
{
    return 0;
}

// Stands for the graphics services over bitmaps, brushes and displays: ARGBToPixel.
intptr_t PendingARGBToPixel()
{
    return 0;
}

// Stands for the graphics services over bitmaps, brushes and displays: PixelToARGB.
intptr_t PendingPixelToARGB()
{
    return 0;
}

// Stands for the graphics services over bitmaps, brushes and displays: FillPolygonPixels.
intptr_t PendingFillPolygonPixels()
{
    return 0;
}

// Stands for the graphics services over bitmaps, brushes and displays: ScalePixels.
intptr_t PendingScalePixels()
{
    return 0;
}

// Stands for the sound services over samples and the audio adapter: LockSample.
intptr_t PendingLockSample()
{
    return 0;
}

// Stands for the sound services over samples and the audio adapter: UnLockSample.
intptr_t PendingUnLockSample()
{
    return 0;
}

template <typename Function> vxFunction Slot(Function function)
{
    return reinterpret_cast<vxFunction>(function);
}

} // namespace

const vxGraphicsServices PluginGraphicsServices = {
    Slot(PluginGetImageFileSize),
    Slot(PluginLoadImageFileTags),
    Slot(GetImageFilePixels),
    Slot(FreeImageFile),
    Slot(PluginLockBrush),
    Slot(PluginUnLockBrush),
    Slot(PluginGetBrushPixels),
    Slot(PluginFreeBrushPixels),
    Slot(PluginAttachDisplaySatellite),
    Slot(PluginDetachDisplaySatellite),
    Slot(PluginRefreshSatelliteDisplay),
    Slot(PluginSatelliteChangeSize),
    Slot(PluginCreateBrushFromPixels),
    Slot(InstallDisplayAdapter),
    Slot(GetAppIconImages),
    Slot(FreeIconImageList),
    Slot(PendingLockBitMap),
    Slot(PendingUnLockBitMap),
    Slot(PluginFindSatelliteDisplay),
    Slot(PluginRefreshAdapterDisplay),
    Slot(PendingGetDisplayHandle),
    Slot(PendingBltPixels),
    Slot(PendingFillPixels),
    Slot(PendingWritePixelTags),
    Slot(PendingLinePixels),
    Slot(PendingBitMapHandleToARGB),
    Slot(PendingBitMapHandleAttr),
    Slot(PendingARGBToPixel),
    Slot(PendingPixelToARGB),
    Slot(PluginFreeBrushById),
    Slot(PluginFindHardwareBrush),
    Slot(PendingFillPolygonPixels),
    Slot(LoadIconFileImages),
    Slot(LoadIconFileImage),
    Slot(FreeIconImage),
    Slot(PendingScalePixels),
};

const vxSoundServices PluginSoundServices = {
    Slot(PendingLockSample),
    Slot(PendingUnLockSample),
    Slot(SetAudioAdapter),
};
