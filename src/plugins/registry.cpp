// The list of known plug-ins: the scan of the plug-in folders, loading a file into the
// list, what a loaded plug-in registers (its script libraries and saver formats), loading
// and requiring by name, and the unloading at exit.
#include "display/adapter/installed_adapter.h"
#include "plugins/internal.h"

#include "display/display.h"
#include "plugins/display_adapter.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/errors/errors.h"
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "kernel/process/process.h"
#include "kernel/registry/registries.h"
#include "kernel/vfs/vfs.h"
#include "platform/files.h"
#include "vm/auxlib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// RegisterPluginLibrary casts a plug-in's command table straight to the engine's type, so both
// entry types must agree in size and in where the function stands; a difference stops the build
// here.
static_assert(sizeof(vxCommandEntry) == sizeof(CommandTableEntry) &&
              offsetof(vxCommandEntry, function) == offsetof(CommandTableEntry, function));
// Constant tables are cast in the same way, so a change to either entry type has to be made in
// both.
static_assert(sizeof(vxConstantEntry) == sizeof(ConstantEntry) &&
              offsetof(vxConstantEntry, string) == offsetof(ConstantEntry, string) &&
              offsetof(vxConstantEntry, value) == offsetof(ConstantEntry, value));

namespace
{

// Head of the list, which owns its entries until UnloadAllPlugins. Its order decides which plug-in
// a search meets first.
PluginListEntry *gPlugins = nullptr;
bool gLoadedByName = false;         // a newline precedes the first load by name of the run
const char *gFailedStage = nullptr; // the start-up stage that NameFailedStage named last
bool gLoadingLineOpen = false;      // a plug-in's loading line waits for its start-up stages

// Bounds the first pass of RegisterSaverFormats, so that an enumerator which never clears its
// "more" bit cannot keep the loop running.
constexpr int kMaxSaverFormats = 4096;

// A plug-in's start-up stage (InitLibrary, RequirePlugin) failed: its error's message goes
// on to name the plug-in and the stage, whichever requester or console line shows it.
void NameFailedStage(const PluginListEntry *entry, const char *stage, ErrorCode code)
{
    // Needs a loaded entry, because the module name and version come from the plug-in's own
    // record.
    const PluginInfo *info = entry->handle->info;
    char text[512];
    std::snprintf(text, sizeof text, "Plugin %s (%s %d.%d) failed in %s", entry->fileName,
                  info->moduleName ? info->moduleName : "?", info->version, info->revision, stage);
    SetErrorDetail(code, text);
    gFailedStage = stage;
}

// The console's line for a stage that failed after the plug-in's loading line said "done".
void PrintFailedStage(const PluginListEntry *entry, const char *stage)
{
    // Only the stage is filled in here. The "%s" stays in the text for PrintProgress, which gets
    // the file name: "Calling InitLibrary of plugin %s".
    const std::string format = std::string("Calling ") + stage + " of plugin %s";
    PrintProgress(format.c_str(), entry->fileName, 1);
    PrintFailed();
}

// Walks the links rather than the entries, so an empty list needs no case of its own. The entry's
// next must already be null, since it is not set here.
void AppendEntry(PluginListEntry *entry)
{
    PluginListEntry **link = &gPlugins;
    while (*link)
        link = &(*link)->next;
    *link = entry;
}

// The key of an entry: the file name without a leading "_".
const char *EntryKey(const char *fileName)
{
    // Drops one underscore at most: "_jpeg.vxp" and "jpeg.vxp" share the key "jpeg.vxp" and so can
    // hold only one entry between them.
    return fileName[0] == '_' ? fileName + 1 : fileName;
}

// Expects a key as EntryKey gives it; a name that still has its underscore would not match the
// stored one.
PluginListEntry *FindByFileName(const char *fileName)
{
    for (PluginListEntry *entry = gPlugins; entry; entry = entry->next)
        if (CompareNoCase(entry->fileName, fileName) == 0) return entry;
    return nullptr;
}

bool HasVxpExtension(const char *name)
{
    size_t length = std::strlen(name);
    // The length must exceed 4, so a file called just ".vxp" does not count as a plug-in.
    return length > 4 && CompareNoCase(name + length - 4, ".vxp") == 0;
}

// The SKIPPLUGINS entries, each with ".vxp" appended when it lacks it.
std::vector<std::string> SkipList(const char *skipPlugins)
{
    // "jpeg||png.vxp" gives "jpeg.vxp" and "png.vxp": empty parts are dropped. "*" stays as it is,
    // because IsSkipped compares it literally.
    std::vector<std::string> list;
    if (!skipPlugins) return list;
    const char *token = skipPlugins;
    for (;;) {
        const char *end = std::strchr(token, '|');
        std::string word(token, end ? static_cast<size_t>(end - token) : std::strlen(token));
        if (!word.empty()) {
            if (word != "*" &&
                !(word.size() >= 4 && CompareNoCase(word.c_str() + word.size() - 4, ".vxp") == 0))
                word += ".vxp";
            list.push_back(word);
        }
        if (!end) break;
        token = end + 1;
    }
    return list;
}

bool IsSkipped(const std::vector<std::string> &skip, const char *name)
{
    // A single "*" anywhere in the list skips every name; other entries must equal the whole file
    // name, apart from case.
    for (const std::string &entry : skip)
        if (entry == "*" || CompareNoCase(entry.c_str(), name) == 0) return true;
    return false;
}

void PrintReason(ErrorCode code)
{
    if (KernelConsoleFlags.quiet) return;
    char text[1024];
    GetErrorText(code, text, sizeof text);
    char line[1200];
    FillMessage(GetMessageString(MSG_REASON), 1, text, 0, line, sizeof line);
    ConsoleWrite(line);
}

// Lists a file without opening it, so that LoadPluginByName can load it on request. A key that is
// already listed counts as success and the earlier entry stays unchanged.
ErrorCode RegisterOnly(const char *folderPath, const char *name)
{
    const char *key = EntryKey(name);
    if (FindByFileName(key)) return 0;
    auto *entry = static_cast<PluginListEntry *>(MemAlloc(sizeof(PluginListEntry), 1));
    if (!entry) return ERR_MEM;
    StrCopy(entry->fileName, sizeof entry->fileName, key);
    // Despite the parameter's name this is the full path of the file, with any leading underscore,
    // because LoadPluginByName opens exactly this path later.
    StrCopy(entry->path, sizeof entry->path, folderPath);
    AppendEntry(entry);
    return 0;
}

ErrorCode RegisterSaverFormats(VmState *state, const char *prefix, vxSaverEnumerator enumerator,
                               vxSaverFormat **list, uint32_t moreBit, PluginInfo *info)
{
    // A foreign plug-in's enumerator is never called. The record then stays zeroed, which ends the
    // counting loop after one round.
    bool foreign = IsForeignPlugin(info);
    // First pass: how many formats.
    vxSaverFormat record{};
    int count = 0;
    do {
        if (!foreign) enumerator(&record);
        // The "more" bit announces a further format, so the record without it still counts: with
        // the bit set in the first two of three records, count ends at 3.
        ++count;
    } while ((record.flags & moreBit) && count < kMaxSaverFormats);
    if (ErrorCode kept = TakePluginError(state)) return kept;

    // RegisterConstants is given no count, so the table has to carry its own end; the spare
    // entries leave room for it.
    auto *formats = static_cast<vxSaverFormat *>(MemAlloc((count + 2) * sizeof(vxSaverFormat), 1));
    auto *constants = static_cast<ConstantEntry *>(MemAlloc((count + 2) * sizeof(ConstantEntry), 1));
    std::vector<std::string> names;
    if (!formats || !constants) {
        MemFree(formats);
        MemFree(constants);
        return ERR_MEM;
    }
    // The second pass starts from a zeroed record like the first and relies on the plug-in
    // beginning its enumeration again. It makes exactly count calls, whatever the flags say this
    // time.
    record = vxSaverFormat{};
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (!foreign) enumerator(&record);
        formats[i] = record;
        names.push_back(std::string(prefix) + (record.name ? record.name : ""));
    }
    if (ErrorCode kept = TakePluginError(state)) {
        MemFree(formats);
        MemFree(constants);
        return kept;
    }
    // The name pointers are taken only when the vector is complete. Growing it could move the
    // strings and leave earlier pointers dangling.
    for (int i = 0; i < count; ++i) {
        constants[i].name = names[i].c_str();
        constants[i].value = formats[i].id;
    }
    RegisterConstants(state, constants, 0);
    MemFree(constants);
    // The former table is replaced only after every error exit, so a failed run leaves it in
    // place. The new one belongs to the plug-in's record until FreePluginExtras.
    MemFree(*list);
    *list = formats;
    return 0;
}

} // namespace

PluginListEntry *FirstPluginEntry()
{
    return gPlugins;
}

// ---- Folders -------------------------------------------------------------------------------

ErrorCode ScanPluginFolder(const char *folder, const char *skipPlugins, int *counter)
{
    // Only the folder itself: no adapter plug-in gets to list the plug-in folders.
    VfsDir *dir = VfsOpenDir(folder, VFSDIR_READ, "inbuilt");
    // A folder that cannot be opened is no error: the player simply has no plug-ins there.
    if (!dir) return 0;
    int token = 0;
    std::vector<std::string> names;
    if (VfsCheckIsDir(dir, &token) == 0) {
        char *name = nullptr;
        int isDirectory = 0;
        while (VfsNextDirEntry(dir, &token, &name, &isDirectory, nullptr)) {
            if (!isDirectory && name && HasVxpExtension(name)) names.emplace_back(name);
        }
    }
    VfsCloseDir(dir);
    // Directory order is the file system's whim; the loader order must not be.
    std::sort(names.begin(), names.end());

    std::vector<std::string> skip = SkipList(skipPlugins);
    for (const std::string &name : names) {
        // Counting comes before the path, underscore and skip tests, so it includes files that
        // will only be registered or turn out to be duplicates. Each of those also takes a
        // progress step when the folder is scanned for real.
        if (counter) {
            ++*counter;
            continue;
        }
        char path[1024];
        StrCopy(path, sizeof path, folder);
        // A path that does not fit is passed over without an error, and without a progress step.
        if (!AddPathPart(path, name.c_str(), sizeof path)) continue;
        // Files with a leading underscore and files on the skip list are only registered. A file
        // that fails to load is reported and the scan goes on, whereas a failure to register ends
        // it.
        if (name[0] != '_' && !IsSkipped(skip, name.c_str())) {
            ErrorCode code = AddPluginFromFile(path, 0, nullptr);
            // From AddPluginFromFile this code means that the file name is known already, so the
            // duplicate is passed over in silence. The same code from StartupProgressStep below is
            // a request to abort and does end the scan.
            if (code != 0 && code != ERR_USERABORT) {
                PrintFailed();
                PrintReason(code);
            }
        } else {
            ErrorCode code = RegisterOnly(path, name.c_str());
            if (code != 0) return code;
        }
        ErrorCode progress = StartupProgressStep();
        if (progress != 0) return progress;
    }
    return 0;
}

ErrorCode ScanAppPluginFolders(const char *playerPath, const char *linkedFolder, const char *skipPlugins,
                               int *counter)
{
    // The linked folder comes first, so its files win over files of the same name in "Plugins".
    if (linkedFolder && *linkedFolder) {
        ErrorCode code = ScanPluginFolder(linkedFolder, skipPlugins, counter);
        if (code != 0) return code;
    }
    if (!playerPath) return 0;
    char folder[1024];
    StrCopy(folder, sizeof folder, playerPath);
    // Cutting at the file part keeps the separator: "/opt/app/player" becomes "/opt/app/", then
    // "/opt/app/Plugins". A bare file name leaves nothing, and no folder is scanned.
    char *file = GetFilePart(folder);
    *file = 0;
    if (!folder[0]) return 0;
    if (!AddPathPart(folder, "Plugins", sizeof folder)) return 0;
    return ScanPluginFolder(folder, skipPlugins, counter);
}

ErrorCode AddPluginFromFile(const char *path, int allowRegistered, PluginListEntry **out)
{
    const char *key = EntryKey(GetFilePart(path));
    // Three cases follow. An unknown name gets a new entry; a loaded one is refused; one that is
    // only registered is loaded into its existing entry, but only if allowRegistered is set.
    PluginListEntry *entry = FindByFileName(key);
    const char *loadPath = path;
    if (entry) {
        if (entry->handle || !allowRegistered) {
            if (out) *out = entry;
            return ERR_USERABORT;
        }
        // The probe only tests whether the given path can be opened. If not, the path remembered
        // at registration is used.
        if (FILE *probe = OsFOpen(path, "rb", 0))
            std::fclose(probe);
        else
            loadPath = entry->path;
    }
    PrintProgress(GetMessageString(MSG_LOADINGPLUGIN), key, 1);
    uint32_t capabilities = 0;
    PluginHandle *handle = nullptr;
    ErrorCode code = LoadPluginFile(loadPath, &capabilities, &handle);
    // On failure nothing is added to the list, and an entry that was only registered stays so and
    // can be tried again. The loading line is left open for the caller to finish.
    if (code != 0) return code;
    if (!entry) {
        entry = static_cast<PluginListEntry *>(MemAlloc(sizeof(PluginListEntry), 1));
        if (!entry) {
            // The handle has no entry to own it yet, so it must be released here.
            FreePlugin(handle);
            return ERR_MEM;
        }
        AppendEntry(entry);
    }
    entry->handle = handle;
    entry->capabilities = capabilities;
    StrCopy(entry->fileName, sizeof entry->fileName, key);
    // When the stored path was the one loaded, source and target are the same buffer, and the copy
    // must not run.
    if (loadPath != entry->path) StrCopy(entry->path, sizeof entry->path, loadPath);
    PrintDone();
    if (out) *out = entry;
    return 0;
}

// ---- What a plug-in registers ---------------------------------------------------------------

ErrorCode RegisterPluginLibrary(VmState *state, PluginListEntry *entry, int registerConstants,
                                int registerCommands)
{
    // Goes through the plug-in's libraries one by one, registers what the two flags ask for, and
    // then runs InitLibrary once for all of them. The entry must be loaded.
    PluginInfo *info = entry->handle->info;
    const vxLibrarySlots &library = info->library;
    bool foreign = IsForeignPlugin(info);
    // A plug-in without GetLibraryCount has exactly one library. A foreign plug-in gets 0, so the
    // loop is skipped and none of its functions run.
    int count = library.GetLibraryCount ? (foreign ? 0 : library.GetLibraryCount()) : 1;
    for (int i = 0; i < count; ++i) {
        // Has to come before the three queries below, which answer for the library selected last.
        if (library.SetCurrentLibrary && !foreign) library.SetCurrentLibrary(i);
        const char *name = foreign ? nullptr : library.GetBaseTable();
        const vxCommandEntry *commands = foreign ? nullptr : library.GetCommands();
        const vxConstantEntry *constants = foreign ? nullptr : library.GetConstants();
        if (ErrorCode kept = TakePluginError(state)) return kept;
        if (registerCommands && commands) {
            auto *table = reinterpret_cast<const CommandTableEntry *>(commands);
            // Every way out of this block restores this height, so neither the globals table nor
            // the upvalues stay on the caller's stack.
            int top = lua_gettop(state);
            lua_pushvalue(state, VM_GLOBALSINDEX);
            int upvalues = library.PushUpvalues && !foreign ? library.PushUpvalues(state) : 0;
            if (ErrorCode kept = TakePluginError(state)) {
                lua_settop(state, top);
                return kept;
            }
            size_t nameLength = name ? std::strlen(name) : 0;
            // A trailing colon marks methods of a type rather than a library: "brush:" in module
            // "Paint" becomes the metatable "Paint.vxp.brush".
            if (nameLength > 0 && name[nameLength - 1] == ':') {
                // A method table: a registry metatable whose "__index" is itself.
                if (nameLength - 1 > 63) {
                    // The limit applies to the name without its colon: 63 characters pass, 64 are
                    // refused.
                    lua_settop(state, top);
                    return ERR_INTERNAL;
                }
                std::string base(name, nameLength - 1);
                char typeName[256];
                std::snprintf(typeName, sizeof typeName, "%s.vxp.%s", info->moduleName, base.c_str());
                // With top at 5 and two upvalues, the globals table is at 6 and the upvalues at 7
                // and 8, so this gives 8 - 2 + 1 = 7. The index is absolute and stays valid while
                // keys and closures are pushed.
                int firstUpvalue = lua_gettop(state) - upvalues + 1;
                VmNewMetatable(state, typeName);
                int metatable = lua_gettop(state);
                lua_pushstring(state, "__index");
                lua_pushvalue(state, metatable);
                lua_settable(state, metatable);
                for (const CommandTableEntry *command = table; command->name; ++command) {
                    // A null name ends the table, but a null function only leaves out that one
                    // command.
                    if (!command->function) continue;
                    std::string lower(command->name);
                    LowerString(lower.data());
                    lua_pushstring(state, lower.c_str());
                    // Creating a closure pops its upvalues, so each command gets fresh copies and
                    // the originals stay for the next one.
                    for (int k = 0; k < upvalues; ++k)
                        lua_pushvalue(state, firstUpvalue + k);
                    VmPushCClosure(state, command->function, upvalues);
                    lua_settable(state, metatable);
                }
            } else {
                const char *libraryName = nameLength > 0 ? name : nullptr;
                if (RegisterCommands(state, libraryName, table, upvalues) > 0) {
                    ErrorCode code = RegisterCommandTable(table, libraryName ? libraryName : "plugin");
                    if (code != 0) {
                        lua_settop(state, top);
                        return code;
                    }
                }
            }
            lua_settop(state, top);
        }
        if (registerConstants && constants)
            RegisterConstants(state, reinterpret_cast<const ConstantEntry *>(constants), 0);
    }
    // A call for constants alone ends before InitLibrary and leaves libraryInitialised at 0, so a
    // later request can still register the commands.
    if (!registerCommands) return 0;
    int top = lua_gettop(state);
    ErrorCode result = library.InitLibrary && !foreign ? library.InitLibrary(state) : 0;
    // An error kept while the plug-in ran takes precedence over the value that InitLibrary
    // returned.
    if (ErrorCode kept = TakePluginError(state)) result = kept;
    lua_settop(state, top);
    // Set even when InitLibrary failed: LoadPluginByName will not start the library a second time,
    // and FreePluginLibraries still calls its FreeLibrary.
    info->libraryInitialised = 1;
    if (result != 0) NameFailedStage(entry, "InitLibrary", result);
    return result;
}

namespace
{

// Libraries and saver formats; the caller has checked that the plug-in is loaded.
ErrorCode RegisterFeatures(VmState *state, PluginListEntry *entry)
{
    PluginInfo *info = entry->handle->info;
    uint32_t caps = info->capabilities;
    ErrorCode code = 0;
    // Libraries with the on-require extension are left for LoadPluginByName. Each later step runs
    // only while code is 0, so the first error ends the registration.
    if ((caps & PLUGINCAPS_LIBRARY) && !(info->extensions[1] & PLUGINEXT_LIBRARY_ONREQUIRE))
        code = RegisterPluginLibrary(state, entry, 1, 1);
    if (code == 0 && (caps & PLUGINCAPS_SAVEIMAGE))
        code = RegisterSaverFormats(state, "imgfmt_", info->imageSaver.RegisterImageSaver,
                                    &info->imageSaverFormats, 0x8, info);
    if (code == 0 && (caps & PLUGINCAPS_SAVEANIM))
        code = RegisterSaverFormats(state, "anmfmt_", info->animSaver.RegisterAnimSaver,
                                    &info->animSaverFormats, 0x10, info);
    if (code == 0 && (caps & PLUGINCAPS_SAVESAMPLE))
        code = RegisterSaverFormats(state, "smpfmt_", info->sampleSaver.RegisterSampleSaver,
                                    &info->sampleSaverFormats, 0x1, info);
    return code;
}

} // namespace

ErrorCode RegisterPluginFeatures(VmState *state, PluginListEntry *entry)
{
    if (!entry->handle) return 0;
    // Cleared first, so that a stage which failed in an earlier plug-in is not reported for this
    // one.
    gFailedStage = nullptr;
    ErrorCode code = RegisterFeatures(state, entry);
    // The plug-in's loading line said "done" already, unless it is still open.
    if (code != 0 && gFailedStage && !gLoadingLineOpen) PrintFailedStage(entry, gFailedStage);
    return code;
}

ErrorCode LoadPlugins(VmState *state, const char *playerPath, const char *linkedFolder,
                      const char *skipPlugins)
{
    ErrorCode code = ScanAppPluginFolders(playerPath, linkedFolder, skipPlugins, nullptr);
    if (code != 0) return code;
    for (PluginListEntry *entry = gPlugins; entry; entry = entry->next) {
        code = RegisterPluginFeatures(state, entry);
        if (code != 0) return code;
    }
    return 0;
}

// ---- Loading by name ----------------------------------------------------------------------------

ErrorCode LoadPluginByName(VmState *state, const char *name, int minVersion, int minRevision, int skipRequire,
                           int fromCommand, const RequireTag *options, uint32_t *result)
{
    // Cleared before anything can fail, so the caller finds 0 after every early return.
    if (result) *result = 0;
    std::string key(name ? name : "");
    if (key.size() >= 4 && CompareNoCase(key.c_str() + key.size() - 4, ".vxp") == 0)
        key.resize(key.size() - 4);

    // The loading line of a plug-in loaded here stays open until its start-up stages are
    // through, so that it says "failed" for any of them.
    bool lineOpen = false;
    // Finishes the loading line at most once and hands the code through, so each exit can return
    // its result directly. Without an open line it prints nothing.
    auto endLine = [&lineOpen](ErrorCode code) {
        if (!lineOpen) return code;
        lineOpen = false;
        if (code != 0)
            PrintFailed();
        else
            PrintDone();
        return code;
    };
    // An entry that is only registered is chosen by file name and loaded on the spot. Whether any
    // entry is the wanted plug-in is then decided by the module name in its record, never by the
    // file name.
    for (PluginListEntry *entry = gPlugins; entry; entry = entry->next) {
        if (!entry->handle) {
            std::string base(entry->fileName);
            base.resize(base.size() >= 4 ? base.size() - 4 : 0);
            if (CompareNoCase(base.c_str(), key.c_str()) != 0) continue;
            if (!gLoadedByName && !KernelConsoleFlags.quiet) ConsoleWrite("\n");
            gLoadedByName = true;
            PrintProgress(GetMessageString(MSG_LOADINGPLUGIN), entry->fileName, 1);
            lineOpen = true;
            PluginHandle *handle = nullptr;
            uint32_t capabilities = 0;
            ErrorCode code = LoadPluginFile(entry->path, &capabilities, &handle);
            if (code == 0) {
                // The handle must be in the entry before RegisterPluginFeatures, which does
                // nothing for an entry without one.
                entry->handle = handle;
                entry->capabilities = capabilities;
                // Keeps RegisterPluginFeatures from printing a line of its own for a failed stage,
                // since endLine still has this one to finish.
                gLoadingLineOpen = true;
                code = RegisterPluginFeatures(state, entry);
                gLoadingLineOpen = false;
            }
            if (code != 0) return endLine(code);
        }
        PluginInfo *info = entry->handle->info;
        if (!info->moduleName || CompareNoCase(info->moduleName, key.c_str()) != 0) {
            // The file loaded properly but holds another module, so its line says "done", it stays
            // loaded, and the search goes on.
            endLine(0);
            continue;
        }
        // With 2.1 wanted, 2.0 is refused (equal version, 1 > 0) and 3.0 passes. The first plug-in
        // of the right name decides: if it is too old, the search ends and later entries are not
        // tried.
        if (minVersion > info->version || (minVersion == info->version && minRevision > info->revision)) {
            endLine(0);
            break;
        }

        if ((info->capabilities & PLUGINCAPS_LIBRARY) &&
            (info->extensions[1] & PLUGINEXT_LIBRARY_ONREQUIRE) && !info->libraryInitialised) {
            // From the script command both constants and commands are registered. Otherwise
            // skipRequire chooses: 1 registers the constants only, without InitLibrary, and 0 the
            // commands only, followed by InitLibrary.
            ErrorCode code = RegisterPluginLibrary(state, entry, fromCommand ? 1 : skipRequire,
                                                   fromCommand ? 1 : !skipRequire);
            if (code != 0 && !lineOpen) PrintFailedStage(entry, "InitLibrary");
            if (code != 0) return endLine(code);
        }
        // Nothing is left to do when the plug-in has no RequirePlugin, the caller skips it, or it
        // was called before.
        if (!(info->capabilities & PLUGINCAPS_REQUIRE) || skipRequire || entry->required) return endLine(0);

        // At most two of the three tags are filled, so a zeroed one always remains to end the
        // list.
        vxTagItem tags[3] = {};
        int n = 0;
        if (result) tags[n++] = {REQUIRETAG_RESULT, reinterpret_cast<uintptr_t>(result)};
        if (options) tags[n++] = {REQUIRETAG_OPTIONS, reinterpret_cast<uintptr_t>(options)};
        ErrorCode code =
            IsForeignPlugin(info) ? 0 : info->RequirePlugin(state, minVersion, minRevision, 0, tags);
        if (ErrorCode kept = TakePluginError(state)) code = kept;
        // Marked before the code is looked at, so RequirePlugin is called at most once even if it
        // fails.
        entry->required = 1;
        info->required = 1;
        SyncPluginAdapter(info);
        if (code != 0) {
            NameFailedStage(entry, "RequirePlugin", code);
            if (!lineOpen) PrintFailedStage(entry, "RequirePlugin");
        }
        return endLine(code);
    }

    // The error text names what was asked for, such as "jpeg.vxp 1.2", and omits the version when
    // any would have done.
    char text[1024];
    if (minVersion != 0 || minRevision != 0)
        std::snprintf(text, sizeof text, "%s.vxp %d.%d", key.c_str(), minVersion, minRevision);
    else
        std::snprintf(text, sizeof text, "%s.vxp", key.c_str());
    SetErrorString(text);
    return ERR_REQUIREPLUGIN;
}

ErrorCode RequirePlugins(VmState *state, const char *names)
{
    if (!names) return 0;
    const char *token = names;
    for (;;) {
        const char *end = std::strchr(token, '|');
        std::string name(token, end ? static_cast<size_t>(end - token) : std::strlen(token));
        // Empty parts, as in "a||b", are ignored. The first plug-in that fails ends the walk, and
        // the names after it are not tried.
        if (!name.empty()) {
            ErrorCode code = LoadPluginByName(state, name.c_str(), 0, 0, 0, 0, nullptr, nullptr);
            if (code != 0) return code;
        }
        if (!end) return 0;
        token = end + 1;
    }
}

// ---- Shutdown ---------------------------------------------------------------------------------

void FreePluginLibraries(VmState *state)
{
    for (PluginListEntry *entry = gPlugins; entry; entry = entry->next) {
        PluginInfo *info = entry->handle ? entry->handle->info : nullptr;
        if (!info || !info->libraryInitialised || !info->library.FreeLibrary) continue;
        if (!IsForeignPlugin(info)) info->library.FreeLibrary(state);
        // At shutdown nothing reports it.
        TakePluginError(state);
        // Cleared so that a second call does not run FreeLibrary again.
        info->libraryInitialised = 0;
    }
}

void UnloadAllPlugins()
{
    while (gPlugins) {
        PluginListEntry *entry = gPlugins;
        // The entry leaves the list before its plug-in is closed, so code that runs during
        // FreePlugin no longer finds it there.
        gPlugins = entry->next;
        if (entry->handle) FreePlugin(entry->handle);
        MemFree(entry);
    }
    gLoadedByName = false;
    // The installed adapters may belong to plug-ins that are now unloaded, so no pointer to them
    // may remain.
    SetInstalledDisplayAdapter(nullptr);
    InstalledRequesterAdapter = nullptr;
    InstalledAudioAdapter = nullptr;
}

// ---- File types ---------------------------------------------------------------------------------

int AddPluginFileType(PluginInfo *info, uint32_t type, const char *name, const char *mimeType,
                      const char *extensions, int32_t formatId, uint32_t flags)
{
    if (!info) return 0;
    name = name ? name : "";
    extensions = extensions ? extensions : "";
    // Node and strings share one block, which a single MemFree releases. "PNG", "image/png" and
    // "png" need 4 + 10 + 4 = 18 bytes behind the node, terminators included.
    size_t nameSize = std::strlen(name) + 1;
    size_t mimeSize = mimeType ? std::strlen(mimeType) + 1 : 0;
    size_t extensionsSize = std::strlen(extensions) + 1;
    auto *node = static_cast<PluginFileType *>(
        MemAlloc(sizeof(PluginFileType) + nameSize + mimeSize + extensionsSize, 1));
    if (!node) return 0;
    char *text = reinterpret_cast<char *>(node + 1);
    std::memcpy(text, name, nameSize);
    node->name = text;
    text += nameSize;
    // Without a MIME type no space was reserved, and the extensions follow the name directly.
    if (mimeType) {
        std::memcpy(text, mimeType, mimeSize);
        node->mimeType = text;
        text += mimeSize;
    }
    std::memcpy(text, extensions, extensionsSize);
    node->extensions = text;
    node->type = type;
    node->flags = flags;
    // A format number is kept only for types that can be saved; for others the argument is
    // ignored.
    node->formatId = (flags & FILETYPEFLAGS_SAVE) ? formatId : 0;
    PluginFileType **link = &info->fileTypes;
    while (*link)
        link = &(*link)->next;
    *link = node;
    return 1;
}

void FreePluginExtras(PluginInfo *info)
{
    while (info->fileTypes) {
        // The next pointer has to be read before the node that holds it is freed.
        PluginFileType *next = info->fileTypes->next;
        MemFree(info->fileTypes);
        info->fileTypes = next;
    }
    MemFree(info->imageSaverFormats);
    MemFree(info->animSaverFormats);
    MemFree(info->sampleSaverFormats);
    // RegisterSaverFormats frees whatever pointer it finds in these fields, so they must not keep
    // the old addresses.
    info->imageSaverFormats = info->animSaverFormats = info->sampleSaverFormats = nullptr;
}
