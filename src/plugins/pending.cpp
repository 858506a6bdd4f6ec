// Least stand-ins for the plug-in services whose subsystems are not built yet: each slot
// answers 0 (no result, no handle). Each goes when its subsystem lands. The sub-tables that
// hold them are laid out in full, so their slots do not move then.
#include "plugins/pending.h"

#include "kernel/errors/error_codes.h"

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
