// Loading one plug-in file: dlopen, InitPlugin, the name and version checks, the extension
// words and the capability symbols; and FreePlugin, which undoes all of it. Also the record
// of what each plug-in registered through the services, so that nothing is left pointing
// into a library that is closed.
#include "plugins/internal.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

// Turns a shared library into a usable plug-in record and takes it apart again. LoadPluginFile
// opens the library, lets InitPlugin fill the PluginInfo, checks it, and then walks tables of
// symbol names that tell which function pointers each capability needs. Every failure after the
// handle exists goes through Refuse, which FreePlugin uses too, so there is one order of teardown.
// The list of live handles connects code addresses to plug-ins, and the registration records use
// it to find their owner. PluginLoaderUpcalls must be filled before the first load, because its
// services are handed to InitPlugin.
PluginLoaderUpcallRecord PluginLoaderUpcalls = {};

namespace
{

// A handle goes in once its library is open and before InitPlugin runs, so that PluginOfAddress
// already finds the owner of what a plug-in registers while it starts.
std::vector<PluginHandle *> gLiveHandles;

// One thing a plug-in registered. The object is what undo is called with and also the key by which
// ForgetPluginRegistration finds the record.
struct Registration {
    const PluginInfo *owner;
    void (*undo)(void *object);
    void *object;
};
// Kept in the order of registration, which lets UndoPluginRegistrations work from the back.
std::vector<Registration> gRegistrations;

// A symbol counts only when it is defined by the plug-in itself, not by a library that the
// plug-in happens to pull in.
void *LookupOwnSymbol(const PluginHandle *handle, const char *name)
{
    void *symbol = dlsym(handle->library, name);
    if (!symbol) return nullptr;
    Dl_info info;
    void *map = nullptr;
    // dlsym on a handle also searches the libraries it depends on, so the link map that holds the
    // address is compared with the plug-in's own. A handle without a link map therefore finds no
    // symbols at all.
    if (!dladdr1(symbol, &info, &map, RTLD_DL_LINKMAP) || map != handle->linkMap) return nullptr;
    return symbol;
}

// The slot is written only on success. The bytes are copied because the slots have differing
// function pointer types while dlsym gives a plain void pointer; the assertion keeps the sizes
// equal.
template <typename Slot> bool Lookup(const PluginHandle *handle, Slot &slot, const char *name)
{
    void *symbol = LookupOwnSymbol(handle, name);
    if (!symbol) return false;
    static_assert(sizeof(Slot) == sizeof(void *));
    std::memcpy(&slot, &symbol, sizeof symbol);
    return true;
}

// Storing an offset instead of a pointer lets one loop in LoadPluginFile fill the slots of any
// capability in any PluginInfo.
struct SymbolSlot {
    const char *name;
    size_t offset;      // in PluginInfo
    uint32_t condition; // extension bit that must be set, 0 for always
};

// For a symbol that the plug-in must have whenever it claims the capability; a missing one refuses
// the whole load.
#define SLOT(field, name)                                                                                    \
    {                                                                                                        \
        name, offsetof(PluginInfo, field), 0                                                                 \
    }
// For a symbol that is looked up only when the plug-in's extension word for the capability has the
// given bit. Without the bit the slot stays unfilled and its absence is no error.
#define SLOT_IF(field, name, bit)                                                                            \
    {                                                                                                        \
        name, offsetof(PluginInfo, field), bit                                                               \
    }

// In this table and those below, the order is the look-up order, so it decides which name the
// error gives when several symbols are missing.
const SymbolSlot kVectorSlots[] = {
    SLOT(vector.GetPathExtents, "GetPathExtents"),
    SLOT(vector.DrawPath, "DrawPath"),
    SLOT(vector.TranslatePath, "TranslatePath"),
    SLOT(vector.GetCurrentPoint, "GetCurrentPoint"),
    SLOT(vector.CreateVectorFont, "CreateVectorFont"),
    SLOT(vector.FreeVectorFont, "FreeVectorFont"),
    SLOT(vector.OpenFont, "OpenFont"),
    SLOT(vector.CloseFont, "CloseFont"),
};
const SymbolSlot kVideoSlots[] = {
    SLOT(video.OpenVideo, "OpenVideo"),
    SLOT(video.CloseVideo, "CloseVideo"),
    SLOT(video.NextPacket, "NextPacket"),
    SLOT(video.FreePacket, "FreePacket"),
    SLOT(video.DecodeVideoFrame, "DecodeVideoFrame"),
    SLOT(video.DecodeAudioFrame, "DecodeAudioFrame"),
    SLOT(video.SeekVideo, "SeekVideo"),
    SLOT(video.FlushAudio, "FlushAudio"),
    SLOT(video.FlushVideo, "FlushVideo"),
    SLOT(video.GetVideoFrames, "GetVideoFrames"),
    SLOT(video.GetVideoFormat, "GetVideoFormat"),
};
// The first five are needed by every library plug-in; the other four depend on the extension bits,
// and the multiple-library bit calls for two symbols at once.
const SymbolSlot kLibrarySlots[] = {
    SLOT(library.GetBaseTable, "GetBaseTable"),
    SLOT(library.GetCommands, "GetCommands"),
    SLOT(library.GetConstants, "GetConstants"),
    SLOT(library.InitLibrary, "InitLibrary"),
    SLOT(library.FreeLibrary, "FreeLibrary"),
    SLOT_IF(library.GetLibraryCount, "GetLibraryCount", PLUGINEXT_LIBRARY_MULTIPLE),
    SLOT_IF(library.SetCurrentLibrary, "SetCurrentLibrary", PLUGINEXT_LIBRARY_MULTIPLE),
    SLOT_IF(library.GetHelpStrings, "GetHelpStrings", PLUGINEXT_LIBRARY_HELPSTRINGS),
    SLOT_IF(library.PushUpvalues, "PushUpvalues", PLUGINEXT_LIBRARY_UPVALUES),
};
const SymbolSlot kConvertSlots[] = {SLOT(convert.GetScript, "GetScript"),
                                    SLOT(convert.FreeScript, "FreeScript")};
const SymbolSlot kImageSlots[] = {
    SLOT(image.IsImage, "IsImage"),
    SLOT(image.LoadImage, "LoadImage"),
    SLOT(image.GetImage, "GetImage"),
    SLOT(image.FreeImage, "FreeImage"),
    SLOT(image.TransformImage, "TransformImage"),
};
const SymbolSlot kAnimSlots[] = {
    SLOT(anim.OpenAnim, "OpenAnim"),   SLOT(anim.LoadFrame, "LoadFrame"),
    SLOT(anim.FreeFrame, "FreeFrame"), SLOT(anim.GetFrameDelay, "GetFrameDelay"),
    SLOT(anim.CloseAnim, "CloseAnim"),
};
const SymbolSlot kSoundSlots[] = {
    SLOT(sound.OpenStream, "OpenStream"),       SLOT(sound.CloseStream, "CloseStream"),
    SLOT(sound.SeekStream, "SeekStream"),       SLOT(sound.StreamSamples, "StreamSamples"),
    SLOT(sound.GetFormatName, "GetFormatName"),
};
const SymbolSlot kImageSaverSlots[] = {SLOT(imageSaver.RegisterImageSaver, "RegisterImageSaver"),
                                       SLOT(imageSaver.SaveImage, "SaveImage")};
const SymbolSlot kAnimSaverSlots[] = {
    SLOT(animSaver.RegisterAnimSaver, "RegisterAnimSaver"),
    SLOT(animSaver.BeginAnimStream, "BeginAnimStream"),
    SLOT(animSaver.WriteAnimFrame, "WriteAnimFrame"),
    SLOT(animSaver.FinishAnimStream, "FinishAnimStream"),
};
const SymbolSlot kSampleSaverSlots[] = {SLOT(sampleSaver.RegisterSampleSaver, "RegisterSampleSaver"),
                                        SLOT(sampleSaver.SaveSample, "SaveSample")};
const SymbolSlot kRequireSlots[] = {SLOT(RequirePlugin, "RequirePlugin")};
// The display adapter's symbols in their look-up order, which is not their slot order.
const SymbolSlot kDisplaySlots[] = {
    SLOT(display.HandleEvents, "HandleEvents"),
    SLOT(display.WaitEvents, "WaitEvents"),
    SLOT(display.ForceEventLoopIteration, "ForceEventLoopIteration"),
    SLOT(display.DetermineBorderSizes, "DetermineBorderSizes"),
    SLOT(display.OpenDisplay, "OpenDisplay"),
    SLOT(display.CloseDisplay, "CloseDisplay"),
    SLOT(display.ChangeBufferSize, "ChangeBufferSize"),
    SLOT(display.ShowHideDisplay, "ShowHideDisplay"),
    SLOT(display.SizeMoveDisplay, "SizeMoveDisplay"),
    SLOT(display.SetDisplayTitle, "SetDisplayTitle"),
    SLOT(display.ActivateDisplay, "ActivateDisplay"),
    SLOT(display.SetDisplayAttributes, "SetDisplayAttributes"),
    SLOT(display.CreatePointer, "CreatePointer"),
    SLOT(display.FreePointer, "FreePointer"),
    SLOT(display.SetPointer, "SetPointer"),
    SLOT(display.ShowHidePointer, "ShowHidePointer"),
    SLOT(display.MovePointer, "MovePointer"),
    SLOT(display.GetMousePos, "GetMousePos"),
    SLOT(display.GetQualifiers, "GetQualifiers"),
    SLOT(display.BltBitMap, "BltBitMap"),
    SLOT(display.RectFill, "RectFill"),
    SLOT(display.WritePixel, "WritePixel"),
    SLOT(display.Line, "Line"),
    SLOT(display.VWait, "VWait"),
    SLOT(display.GetMonitorInfo, "GetMonitorInfo"),
    SLOT(display.FreeMonitorInfo, "FreeMonitorInfo"),
    SLOT(display.GrabScreenPixels, "GrabScreenPixels"),
    SLOT(display.FreeGrabScreenPixels, "FreeGrabScreenPixels"),
    SLOT(display.AllocVideoBitMap, "AllocVideoBitMap"),
    SLOT(display.FreeVideoBitMap, "FreeVideoBitMap"),
    SLOT(display.ReadVideoPixels, "ReadVideoPixels"),
    SLOT(display.FreeVideoPixels, "FreeVideoPixels"),
    SLOT(display.DoVideoBitMapMethod, "DoVideoBitMapMethod"),
    SLOT(display.BeginDoubleBuffer, "BeginDoubleBuffer"),
    SLOT(display.EndDoubleBuffer, "EndDoubleBuffer"),
    SLOT(display.Flip, "Flip"),
    SLOT(display.Cls, "Cls"),
    SLOT(display.AllocBitMap, "AllocBitMap"),
    SLOT(display.FreeBitMap, "FreeBitMap"),
    SLOT(display.LockBitMap, "LockBitMap"),
    SLOT(display.UnLockBitMap, "UnLockBitMap"),
    SLOT(display.GetBitMapAttr, "GetBitMapAttr"),
    SLOT(display.Sleep, "Sleep"),
    SLOT_IF(display.AdapterMainLoop, "AdapterMainLoop", PLUGINEXT_DISPLAY_MAINLOOP),
};
const SymbolSlot kTimerSlots[] = {SLOT(timer.RegisterTimer, "RegisterTimer"),
                                  SLOT(timer.FreeTimer, "FreeTimer")};
const SymbolSlot kRequesterSlots[] = {
    SLOT(requester.SystemRequest, "SystemRequest"), SLOT(requester.FileRequest, "FileRequest"),
    SLOT(requester.PathRequest, "PathRequest"),     SLOT(requester.StringRequest, "StringRequest"),
    SLOT(requester.ListRequest, "ListRequest"),     SLOT(requester.FontRequest, "FontRequest"),
    SLOT(requester.ColorRequest, "ColorRequest"),   SLOT(requester.FreeRequest, "FreeRequest"),
};
const SymbolSlot kFileSlots[] = {
    SLOT(file.FOpen, "FOpen"), SLOT(file.FClose, "FClose"), SLOT(file.FRead, "FRead"),
    SLOT(file.FGetC, "FGetC"), SLOT(file.FWrite, "FWrite"), SLOT(file.FPutC, "FPutC"),
    SLOT(file.FSeek, "FSeek"), SLOT(file.FFlush, "FFlush"), SLOT(file.FEof, "FEof"),
    SLOT(file.FStat, "FStat"), SLOT(file.Stat, "Stat"),
};
// Rewinding is optional: RewindDir is filled only for adapters that announce it, so the bit tells
// whether the slot can be used.
const SymbolSlot kDirSlots[] = {
    SLOT(dir.OpenDir, "OpenDir"),
    SLOT(dir.CloseDir, "CloseDir"),
    SLOT(dir.NextDirEntry, "NextDirEntry"),
    SLOT_IF(dir.RewindDir, "RewindDir", PLUGINEXT_DIR_REWIND),
};
const SymbolSlot kAudioSlots[] = {
    SLOT(audio.OpenAudio, "OpenAudio"),
    SLOT(audio.CloseAudio, "CloseAudio"),
    SLOT(audio.AllocAudioChannel, "AllocAudioChannel"),
    SLOT(audio.FreeAudioChannel, "FreeAudioChannel"),
    SLOT(audio.SetChannelAttributes, "SetChannelAttributes"),
};
const SymbolSlot kNetworkSlots[] = {
    SLOT(network.OpenConnection, "OpenConnection"),
    SLOT(network.CloseConnection, "CloseConnection"),
    SLOT(network.GetConnectionInfo, "GetConnectionInfo"),
    SLOT(network.ReceiveData, "ReceiveData"),
    SLOT(network.SendData, "SendData"),
};

#undef SLOT
#undef SLOT_IF

// Ties one capability bit to its table of symbols. The capability must be a single bit, since it
// is also turned into an index into the extension words.
struct CapabilityBlock {
    uint32_t capability;
    const SymbolSlot *slots;
    size_t count;
    bool listedAtLoad; // appended to its loader list unless its extension bit 0x1 says no
};

// The count comes from the size of the array, so a table can grow without a second number to
// change; kConvertSlots, for instance, gives 2. The argument has to be the array itself, not a
// pointer to it.
#define BLOCK(cap, slots, listed)                                                                            \
    {                                                                                                        \
        cap, slots, sizeof(slots) / sizeof(slots[0]), listed                                                 \
    }
// In the order in which they are looked up.
const CapabilityBlock kBlocks[] = {
    BLOCK(PLUGINCAPS_VECTOR, kVectorSlots, false),
    BLOCK(PLUGINCAPS_VIDEO, kVideoSlots, true),
    BLOCK(PLUGINCAPS_LIBRARY, kLibrarySlots, false),
    BLOCK(PLUGINCAPS_CONVERT, kConvertSlots, false),
    BLOCK(PLUGINCAPS_IMAGE, kImageSlots, true),
    BLOCK(PLUGINCAPS_ANIM, kAnimSlots, true),
    BLOCK(PLUGINCAPS_SOUND, kSoundSlots, true),
    BLOCK(PLUGINCAPS_SAVEIMAGE, kImageSaverSlots, false),
    BLOCK(PLUGINCAPS_SAVEANIM, kAnimSaverSlots, false),
    BLOCK(PLUGINCAPS_SAVESAMPLE, kSampleSaverSlots, false),
    BLOCK(PLUGINCAPS_REQUIRE, kRequireSlots, false),
    BLOCK(PLUGINCAPS_DISPLAYADAPTER, kDisplaySlots, false),
    BLOCK(PLUGINCAPS_TIMERADAPTER, kTimerSlots, false),
    BLOCK(PLUGINCAPS_REQUESTERADAPTER, kRequesterSlots, false),
    BLOCK(PLUGINCAPS_FILEADAPTER, kFileSlots, false),
    BLOCK(PLUGINCAPS_DIRADAPTER, kDirSlots, false),
    BLOCK(PLUGINCAPS_AUDIOADAPTER, kAudioSlots, false),
    BLOCK(PLUGINCAPS_NETWORKADAPTER, kNetworkSlots, false),
};
#undef BLOCK

// Gives the position of a single set bit, so 0x8 becomes 3. Zero or a value with several bits
// gives -1, which must not be used as an index.
int CapabilityIndex(uint32_t capability)
{
    for (int i = 0; i < 32; ++i)
        if (capability == (1u << i)) return i;
    return -1;
}

// Names that only the player's own loaders may bear.
bool IsReservedModuleName(const char *name)
{
    static const char *const kReserved[] = {"default",   "standard", "inbuilt",
                                            "veltrixon", "system",   "native"};
    // Letter case does not matter, so "Native" is reserved just as "native" is.
    for (const char *reserved : kReserved)
        if (CompareNoCase(name, reserved) == 0) return true;
    return false;
}

// The file name without its last four characters must name the module; an underscore in
// front marks a plug-in that is only registered and may bear any name but the reserved
// ones are tested only without it.
bool ModuleNameMatches(const char *fileName, const char *moduleName)
{
    if (!moduleName) return false;
    char base[1024];
    StrCopy(base, sizeof base, fileName);
    size_t length = std::strlen(base);
    // "sample.abc" has 10 characters and is cut at 6, leaving "sample". A name of four characters
    // or fewer becomes empty.
    base[length >= 4 ? length - 4 : 0] = 0;
    // With the underscore, "_native.abc" may hold a module called "native", while "native.abc" is
    // turned down by the reserved names in the next line.
    if (base[0] == '_' && CompareNoCase(base + 1, moduleName) == 0) return true;
    return CompareNoCase(base, moduleName) == 0 && !IsReservedModuleName(moduleName);
}

// Tells Refuse whether InitPlugin has accepted, and so whether ClosePlugin is due.
enum class Stage { Opened, Initialised };

// Everything a refused load built goes, in reverse; the error string is set last, since
// ClosePlugin may itself set one.
ErrorCode Refuse(PluginHandle *handle, Stage stage, ErrorCode code, const char *errorText)
{
    // The info can still be null here, when the library did not open or memory ran out, so the
    // steps that need it are guarded.
    PluginInfo *info = handle->info;
    if (info && stage == Stage::Initialised && info->ClosePlugin && !IsForeignPlugin(info)) {
        info->ClosePlugin();
        // Nothing is left to fail of a plug-in that goes.
        TakePluginError();
    }
    // The undo calls, loader lists and extras are dealt with while the library is still mapped and
    // the info still exists, as they may lead into plug-in code or read the record.
    if (info) {
        UndoPluginRegistrations(info);
        RemoveFromAllLoaderLists(info);
        FreePluginExtras(info);
    }
    // The handle stays listed until the undo calls are over, so the plug-in can still be found by
    // address during ClosePlugin. If the library never opened, the handle is not in the list and
    // this changes nothing.
    gLiveHandles.erase(std::remove(gLiveHandles.begin(), gLiveHandles.end(), handle), gLiveHandles.end());
    if (handle->library) dlclose(handle->library);
    MemFree(info);
    MemFree(handle);
    // By now the library and the info are gone, so errorText must not point into either; callers
    // pass their own buffers or constant names.
    if (errorText) SetErrorString(errorText);
    return code;
}

} // namespace

std::vector<PluginHandle *> &LivePluginHandles()
{
    // This is the live list itself, not a copy: loading or freeing a plug-in while walking it
    // invalidates the iterators.
    return gLiveHandles;
}

PluginHandle *HandleOfInfo(const PluginInfo *info)
{
    // Compares addresses, so the info must be the very record of a loaded plug-in. Once the
    // plug-in has been freed, its old pointer must not be used for a search.
    for (PluginHandle *handle : gLiveHandles)
        if (handle->info == info) return handle;
    return nullptr;
}

PluginInfo *GetPluginInfo(PluginHandle *handle)
{
    return handle ? handle->info : nullptr;
}

// The steps build on each other: open, initialise, check name and version, read the extension
// words, fill the symbols, then join the loader lists and the file layer. On failure *out is null,
// *capabilities is not written, and the error string is set where there is a text for it.
ErrorCode LoadPluginFile(const char *path, uint32_t *capabilities, PluginHandle **out)
{
    *out = nullptr;
    auto *handle = static_cast<PluginHandle *>(MemAlloc(sizeof(PluginHandle), 1));
    if (!handle) return ERR_MEM;

    char fullPath[1024];
    // If no full path can be had, the path is used as given, cut to the buffer.
    if (!OsFullPath(path, fullPath, sizeof fullPath)) StrCopy(fullPath, sizeof fullPath, path);
    const char *fileName = GetFilePart(fullPath);

    // Outside UTF-8 mode the path is Latin-1 and is converted for dlopen alone; InitPlugin still
    // gets it in the player's encoding. Without a converted copy, the path is tried as it is.
    char *systemPath = Utf8Mode ? nullptr : Latin1ToUtf8Alloc(fullPath);
    // RTLD_NOW makes unresolved functions fail here instead of at their first call. RTLD_LOCAL
    // keeps the symbols out of later look-ups, which matters because all plug-ins export the same
    // names, such as InitPlugin.
    handle->library = dlopen(systemPath ? systemPath : fullPath, RTLD_NOW | RTLD_LOCAL);
    MemFree(systemPath);
    if (!handle->library) {
        const char *reason = dlerror();
        char text[1024];
        // Copied because the text of dlerror belongs to the system library and may change with the
        // next call into it.
        StrCopy(text, sizeof text, reason ? reason : fullPath);
        return Refuse(handle, Stage::Opened, ERR_DLOPEN, text);
    }
    // Without a link map no symbol can be shown to be the plug-in's own, so the look-up of
    // InitPlugin below fails and the load is refused.
    if (dlinfo(handle->library, RTLD_DI_LINKMAP, &handle->linkMap) != 0) handle->linkMap = nullptr;
    gLiveHandles.push_back(handle);

    // The record must start cleared: the extension words are read further down even for plug-ins
    // that never supply any, and unfilled slots have to read as null.
    auto *info = static_cast<PluginInfo *>(MemAlloc(sizeof(PluginInfo), 1));
    if (!info) return Refuse(handle, Stage::Opened, ERR_MEM, nullptr);
    handle->info = info;

    // Both are required, even though ClosePlugin is used much later. InitPlugin has not run yet,
    // so the refusal does not call ClosePlugin.
    if (!Lookup(handle, info->InitPlugin, "InitPlugin") || !Lookup(handle, info->ClosePlugin, "ClosePlugin"))
        return Refuse(handle, Stage::Opened, ERR_LOADPLUGIN, fileName);

    // The player's own version is put in first, so a plug-in that leaves the fields alone passes
    // the version check, and one that needs more overwrites them.
    info->requiredVersion = VXPLUGIN_VERSION;
    info->requiredRevision = VXPLUGIN_REVISION;
    const int accepted = info->InitPlugin(info, PluginLoaderUpcalls.services, fullPath);
    // A service that failed under InitPlugin fails the load with its error.
    if (ErrorCode kept = TakePluginError())
        return Refuse(handle, accepted ? Stage::Initialised : Stage::Opened, kept, nullptr);
    if (!accepted) return Refuse(handle, Stage::Opened, ERR_LOADPLUGIN, fileName);

    // A plug-in that leaves its module name unset is refused like one that names another.
    if (!ModuleNameMatches(fileName, info->moduleName))
        return Refuse(handle, Stage::Initialised, ERR_LOADPLUGIN, fileName);

    uint32_t caps = info->capabilities;
    handle->capabilities = caps;

    // If the player were at 6.0, a plug-in asking for 6.1 or 7.0 would be refused and one asking
    // for 5.9 accepted, as the revision counts only when the versions are equal.
    if (info->requiredVersion > VXPLUGIN_VERSION ||
        (info->requiredVersion == VXPLUGIN_VERSION && info->requiredRevision > VXPLUGIN_REVISION)) {
        char text[32];
        std::snprintf(text, sizeof text, "%d.%d", info->requiredVersion, info->requiredRevision);
        return Refuse(handle, Stage::Initialised, ERR_NEWVXPLUGIN, text);
    }

    if (caps & PLUGINCAPS_EXTENSION) {
        if (!Lookup(handle, info->GetExtensions, "GetExtensions"))
            return Refuse(handle, Stage::Initialised, ERR_PLUGINSYMBOL, "GetExtensions");
        // The plug-in is asked once for each capability it claims, and the answer is stored under
        // the number of that bit. Bit 17 is left out. A foreign plug-in is not called, so its
        // words are 0 and no optional symbol is looked up for it.
        for (int i = 0; i < 32; ++i) {
            if (i == 17 || !(caps & (1u << i))) continue;
            info->extensions[i] = IsForeignPlugin(info) ? 0 : info->GetExtensions(1u << i, 0);
        }
        // Errors kept during these calls are collected once after the loop, so one failed service
        // call refuses the load whatever words were returned.
        if (ErrorCode kept = TakePluginError()) return Refuse(handle, Stage::Initialised, kept, nullptr);
    }

    bool anyBlock = false;
    for (const CapabilityBlock &block : kBlocks) {
        if (!(caps & block.capability)) continue;
        anyBlock = true;
        // Without the extension capability this word is 0: the optional symbols are skipped, and a
        // block marked listedAtLoad joins its loader list.
        uint32_t extension = info->extensions[CapabilityIndex(block.capability)];
        for (size_t i = 0; i < block.count; ++i) {
            const SymbolSlot &slot = block.slots[i];
            if (slot.condition && !(extension & slot.condition)) continue;
            void *symbol = LookupOwnSymbol(handle, slot.name);
            // Blocks handled earlier may already have put the plug-in in a loader list; Refuse
            // takes it out again.
            if (!symbol) return Refuse(handle, Stage::Initialised, ERR_PLUGINSYMBOL, slot.name);
            std::memcpy(reinterpret_cast<char *>(info) + slot.offset, &symbol, sizeof symbol);
        }
        // The plug-in joins the list only after all symbols of this block are in place, so whoever
        // walks the list finds its functions filled in. One that is loaded on request stays out
        // for now.
        if (block.listedAtLoad && !(extension & PLUGINEXT_LOADER_ONREQUEST)) {
            ErrorCode code = AddToLoaderList(info, block.capability);
            if (code != 0) {
                char text[1024];
                // The message is copied first because ClosePlugin, called by Refuse, may replace
                // the current error string.
                StrCopy(text, sizeof text, GetErrorString());
                return Refuse(handle, Stage::Initialised, code, text);
            }
        }
    }

    // A plug-in has to offer at least one known capability or the extension bit. The error text is
    // the capability word in hexadecimal, so a plug-in that claims nothing gives "0".
    if (!(caps & PLUGINCAPS_EXTENSION) && !anyBlock) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", caps);
        return Refuse(handle, Stage::Initialised, ERR_PLUGINTYPE, text);
    }

    // Comes last, when every slot is filled and no later step can refuse the plug-in.
    SyncPluginAdapter(info);
    *capabilities = caps;
    *out = handle;
    return 0;
}

void FreePlugin(PluginHandle *handle)
{
    if (!handle) return;
    // A handle that LoadPluginFile gave out has passed InitPlugin, so ClosePlugin is due. The
    // handle and its info are freed, and no pointer to either may be used afterwards.
    Refuse(handle, Stage::Initialised, 0, nullptr);
}

// ---- Registrations ------------------------------------------------------------------------

PluginInfo *PluginOfAddress(const void *code)
{
    if (!code || gLiveHandles.empty()) return nullptr;
    Dl_info info;
    void *map = nullptr;
    // Finds the loaded object that contains the address and looks for its link map among the live
    // plug-ins. An address in the player itself or in another library gives null.
    if (!dladdr1(code, &info, &map, RTLD_DL_LINKMAP) || !map) return nullptr;
    for (PluginHandle *handle : gLiveHandles)
        if (handle->linkMap == map) return handle->info;
    return nullptr;
}

void RecordPluginRegistration(const void *code, void (*undo)(void *object), void *object)
{
    // The owner follows from where the code lies, not from what the caller says. Registrations
    // with the player's own code, or without an object, are not recorded.
    const PluginInfo *owner = PluginOfAddress(code);
    if (owner && object) gRegistrations.push_back({owner, undo, object});
}

void ForgetPluginRegistration(void *object)
{
    // Drops every record of the object without running its undo. It belongs with the normal
    // removal of an object, since a record left behind would later run its undo on something
    // already gone.
    gRegistrations.erase(std::remove_if(gRegistrations.begin(), gRegistrations.end(),
                                        [object](const Registration &r) { return r.object == object; }),
                         gRegistrations.end());
}

void UndoPluginRegistrations(const PluginInfo *info)
{
    // Newest first; an undo may itself forget other records, so take them out one by one.
    for (;;) {
        auto found = std::find_if(gRegistrations.rbegin(), gRegistrations.rend(),
                                  [info](const Registration &r) { return r.owner == info; });
        if (found == gRegistrations.rend()) return;
        // Copied and erased before the undo runs, because the undo may change the vector and leave
        // the iterator and the element invalid. The search then starts afresh from the back.
        Registration registration = *found;
        // A reverse iterator's base lies one element further on, so it is advanced first: for the
        // record at index 1, base() alone would point to index 2.
        gRegistrations.erase(std::next(found).base());
        registration.undo(registration.object);
    }
}
