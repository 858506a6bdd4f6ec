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

// Stands for the runtime attribute tags of the applet record and the event state.
int PendingSystemAttrTags(vxTagItem *)
{
    return 0;
}

// Stands for the object data of a plug-in's object.
intptr_t PendingFreeObjectData()
{
    return 0;
}

// Stands for the value word of a runtime hook.
intptr_t PendingSetHookValue()
{
    return 0;
}

// Stands for the error location of the start-up code.
intptr_t PendingGetErrorLocation()
{
    return 0;
}

namespace
{

// Stands for the file services over the virtual file layer: vxos_Open.
intptr_t Pendingvxos_Open()
{
    return 0;
}

// Stands for the file services over the virtual file layer: vxos_Close.
intptr_t Pendingvxos_Close()
{
    return 0;
}

// Stands for the file services over the virtual file layer: vxos_Seek.
intptr_t Pendingvxos_Seek()
{
    return 0;
}

// Stands for the file services over the virtual file layer: vxos_FRead.
intptr_t Pendingvxos_FRead()
{
    return 0;
}

// Stands for the file services over the virtual file layer: vxos_FWrite.
intptr_t Pendingvxos_FWrite()
{
    return 0;
}

// Stands for the file services over the virtual file layer: FGetC.
intptr_t PendingFGetC()
{
    return 0;
}

// Stands for the file services over the virtual file layer: FPutC.
intptr_t PendingFPutC()
{
    return 0;
}

// Stands for the file services over the virtual file layer: FEof.
intptr_t PendingFEof()
{
    return 0;
}

// Stands for the file services over the virtual file layer: DeleteFile.
intptr_t PendingDeleteFile()
{
    return 0;
}

// Stands for the file services over the virtual file layer: OpenDirectory.
intptr_t PendingOpenDirectory()
{
    return 0;
}

// Stands for the file services over the virtual file layer: CloseDirectory.
intptr_t PendingCloseDirectory()
{
    return 0;
}

// Stands for the file services over the virtual file layer: DirectoryPath.
intptr_t PendingDirectoryPath()
{
    return 0;
}

// Stands for the file services over the virtual file layer: ExamineDirectory.
intptr_t PendingExamineDirectory()
{
    return 0;
}

// Stands for the file services over the virtual file layer: CheckIsDirectory.
intptr_t PendingCheckIsDirectory()
{
    return 0;
}

// Stands for the file services over the virtual file layer: DirectoryFromLock.
intptr_t PendingDirectoryFromLock()
{
    return 0;
}

// Stands for the file services over the virtual file layer: NextDirectoryEntry.
intptr_t PendingNextDirectoryEntry()
{
    return 0;
}

// Stands for the file services over the virtual file layer: MakeDirectory.
intptr_t PendingMakeDirectory()
{
    return 0;
}

// Stands for the file services over the virtual file layer: RenameFile.
intptr_t PendingRenameFile()
{
    return 0;
}

// Stands for the file services over the virtual file layer: GetCurrentDirName.
intptr_t PendingGetCurrentDirName()
{
    return 0;
}

// Stands for the file services over the virtual file layer: TempFileName.
intptr_t PendingTempFileName()
{
    return 0;
}

// Stands for the file services over the virtual file layer: AddPathPart.
intptr_t PendingAddPathPart()
{
    return 0;
}

// Stands for the file services over the virtual file layer: GetFilePart.
intptr_t PendingGetFilePart()
{
    return 0;
}

// Stands for the file services over the virtual file layer: GetDisplayFilePart.
intptr_t PendingGetDisplayFilePart()
{
    return 0;
}

// Stands for the file services over the virtual file layer: SplitLinkedFileName.
intptr_t PendingSplitLinkedFileName()
{
    return 0;
}

// Stands for the file services over the virtual file layer: ExaminePath.
intptr_t PendingExaminePath()
{
    return 0;
}

// Stands for the file services over the virtual file layer: SeekFile.
intptr_t PendingSeekFile()
{
    return 0;
}

// Stands for the file services over the virtual file layer: FileFlags.
intptr_t PendingFileFlags()
{
    return 0;
}

// Stands for the file services over the virtual file layer: vxos_FStat.
intptr_t Pendingvxos_FStat()
{
    return 0;
}

// Stands for the file services over the virtual file layer: SaveMemoryToFile.
intptr_t PendingSaveMemoryToFile()
{
    return 0;
}

// Stands for the file services over the virtual file layer: GetLinkedFileInfo.
intptr_t PendingGetLinkedFileInfo()
{
    return 0;
}

// Stands for the file services over the virtual file layer: FlushFile.
intptr_t PendingFlushFile()
{
    return 0;
}

// Stands for the file services over the virtual file layer: TempFileName1024.
intptr_t PendingTempFileName1024()
{
    return 0;
}

// Stands for the file services over the virtual file layer: OpenFileTags.
intptr_t PendingOpenFileTags()
{
    return 0;
}

// Stands for the file services over the virtual file layer: AddTempFile.
intptr_t PendingAddTempFile()
{
    return 0;
}

// Stands for the file services over the virtual file layer: MakeLinkedFileName.
intptr_t PendingMakeLinkedFileName()
{
    return 0;
}

// Stands for the file services over the virtual file layer: TempFileNameTags.
intptr_t PendingTempFileNameTags()
{
    return 0;
}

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

const vxFileServices PluginFileServices = {
    Slot(Pendingvxos_Open),
    Slot(Pendingvxos_Close),
    Slot(Pendingvxos_Seek),
    Slot(Pendingvxos_FRead),
    Slot(Pendingvxos_FWrite),
    Slot(PendingFGetC),
    Slot(PendingFPutC),
    Slot(PendingFEof),
    Slot(PendingDeleteFile),
    Slot(PendingOpenDirectory),
    Slot(PendingCloseDirectory),
    Slot(PendingDirectoryPath),
    Slot(PendingExamineDirectory),
    Slot(PendingCheckIsDirectory),
    Slot(PendingDirectoryFromLock),
    Slot(PendingNextDirectoryEntry),
    Slot(PendingMakeDirectory),
    Slot(PendingRenameFile),
    Slot(PendingGetCurrentDirName),
    Slot(PendingTempFileName),
    Slot(PendingAddPathPart),
    Slot(PendingGetFilePart),
    Slot(PendingGetDisplayFilePart),
    Slot(PendingSplitLinkedFileName),
    Slot(PendingExaminePath),
    Slot(PendingSeekFile),
    Slot(PendingFileFlags),
    Slot(Pendingvxos_FStat),
    Slot(PendingSaveMemoryToFile),
    Slot(PendingGetLinkedFileInfo),
    Slot(PendingFlushFile),
    Slot(PendingTempFileName1024),
    Slot(PendingOpenFileTags),
    Slot(PendingAddTempFile),
    Slot(PendingMakeLinkedFileName),
    Slot(PendingTempFileNameTags),
};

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
