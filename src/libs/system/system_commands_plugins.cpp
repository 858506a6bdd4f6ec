// The system library's plug-in commands over the plug-in manager's list: the information
// table, loading a plug-in file at run time, and finding, disabling and enabling plug-ins.
#include "libs/system/system_commands.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/process/player_records.h"
#include "plugins/plugins.h"
#include "vm/api.h"

#include <cstring>
#include <string>

namespace
{

constexpr const char *kPluginExtension = ".vxp";

bool EndsWithExtension(const std::string &name)
{
    // The length is tested before the pointer is moved back, so a name shorter than the extension
    // is never read before its start. Case does not matter: "Tool.VXP" counts as having the
    // extension.
    size_t n = std::strlen(kPluginExtension);
    return name.size() >= n && CompareNoCase(name.c_str() + name.size() - n, kPluginExtension) == 0;
}

// A text a plug-in supplies, in the runtime's encoding: invalid UTF-8 is taken as
// ISO-8859-1 in UTF-8 mode; valid UTF-8 becomes ISO-8859-1 in ISO-8859-1 mode.
void PushRuntimeText(VmState *state, const char *text)
{
    if (!text) text = "";
    bool valid = Utf8Validate(text, std::strlen(text), nullptr) != 0;
    char *converted = nullptr;
    if (Utf8Mode && !valid)
        converted = Latin1ToUtf8Alloc(text);
    else if (!Utf8Mode && valid)
        converted = Utf8ToLatin1Alloc(text);
    // When no conversion was needed, or it failed, the text goes out unchanged. lua_pushstring
    // makes its own copy, so the converted buffer can be freed right after.
    lua_pushstring(state, converted ? converted : text);
    MemFree(converted);
}

void SetRuntimeText(VmState *state, const char *key, const char *text)
{
    lua_pushstring(state, key);
    PushRuntimeText(state, text);
    lua_settable(state, -3);
}

void PushFileTypes(VmState *state, const PluginFileType *type)
{
    lua_newtable(state);
    // File types are numbered from 0, and a plug-in without any gives an empty table.
    for (int index = 0; type; type = type->next, ++index) {
        lua_newtable(state);
        SetTableUInt(state, "type", type->type);
        SetRuntimeText(state, "name", type->name);
        SetRuntimeText(state, "extensions", type->extensions);
        SetRuntimeText(state, "mimetype", type->mimeType);
        SetTableInt(state, "formatid", type->formatId);
        SetTableUInt(state, "flags", type->flags);
        VmRawSetIndex(state, -2, index);
    }
}

void FreeRequireTags(RequireTag *tag)
{
    while (tag) {
        // The link is read before the node is freed. Key and string lie in the same block as the
        // node, so one release covers all three.
        RequireTag *next = tag->next;
        MemFree(tag);
        tag = next;
    }
}

// One option of the argument list: key and string copied behind the node.
RequireTag *NewRequireTag(const char *key, const char *string, double number)
{
    // Both sizes include the closing zero: key "mode" and string "fast" need 5 + 5 = 10 bytes
    // behind the node.
    size_t keySize = std::strlen(key) + 1;
    size_t stringSize = string ? std::strlen(string) + 1 : 0;
    auto *tag = static_cast<RequireTag *>(MemAlloc(sizeof(RequireTag) + keySize + stringSize, 1));
    if (!tag) return nullptr;
    tag->key = reinterpret_cast<char *>(tag + 1);
    std::memcpy(tag->key, key, keySize);
    if (string) {
        tag->string = tag->key + keySize;
        std::memcpy(tag->string, string, stringSize);
    }
    tag->number = number;
    return tag;
}

// What the options table of LoadPluginCommand asks for. That command owns the tag list and frees
// it; the functions it hands the options to only fill or read them.
struct LoadOptions {
    int version = 0;
    int revision = 0;
    int skipRequire = 0;
    RequireTag *tags = nullptr;
};

// Reads the options table at the index; every pair but the three known fields becomes an
// argument for the plug-in. 0, 1055 or 1000 (the list built so far is left for the caller).
ErrorCode ReadLoadOptions(VmState *state, int index, LoadOptions *options)
{
    GetTableIntField(state, index, "version", &options->version, nullptr);
    GetTableIntField(state, index, "revision", &options->revision, nullptr);
    GetTableIntField(state, index, "skiprequire", &options->skipRequire, nullptr);
    // Points at the link to fill next, first the list head and then the last node's next, so tags
    // keep the order of the walk and the first needs no special case.
    RequireTag **tail = &options->tags;
    VmPushNil(state);
    while (VmNext(state, index)) {
        // The type is tested before VmToString, because turning a number key into a string in
        // place would confuse the table walk.
        if (lua_type(state, -2) != VM_TSTRING) {
            lua_settop(state, -3);
            return ERR_WRONGUSAGE;
        }
        const char *key = VmToString(state, -2);
        if (std::strcmp(key, "version") == 0 || std::strcmp(key, "revision") == 0 ||
            std::strcmp(key, "skiprequire") == 0) {
            // Removes the value but leaves the key, which VmNext needs to find the next pair.
            lua_settop(state, -2);
            continue;
        }
        int type = lua_type(state, -1);
        // Only strings and numbers can be stored in a tag; a boolean or a table ends the reading
        // as wrong usage.
        if (type != VM_TSTRING && type != VM_TNUMBER) {
            lua_settop(state, -3);
            return ERR_WRONGUSAGE;
        }
        RequireTag *tag = type == VM_TSTRING ? NewRequireTag(key, VmToString(state, -1), 0)
                                             : NewRequireTag(key, nullptr, lua_tonumber(state, -1));
        if (!tag) {
            // Takes both key and value off, since the walk ends here. The tags linked so far stay
            // in the options.
            lua_settop(state, -3);
            return ERR_MEM;
        }
        *tail = tag;
        tail = &tag->next;
        lua_settop(state, -2);
    }
    return 0;
}

ErrorCode LoadPluginWithOptions(VmState *state, const char *file, LoadOptions &options)
{
    std::string path(file);
    if (!EndsWithExtension(path)) path += kPluginExtension;
    // Taken after the extension was added, since the load by name below and the error text both
    // use the complete file name.
    std::string filePart = GetFilePart(path.c_str());
    PluginListEntry *entry = nullptr;
    ErrorCode error = AddPluginFromFile(path.c_str(), 1, &entry);
    // This code is treated as a plug-in that is already in the list. It is an error only if the
    // script skips the require step or the plug-in was required before; otherwise the existing
    // entry is loaded below, and its features are not registered a second time.
    if (error == ERR_USERABORT) {
        if (options.skipRequire || (entry && entry->required)) {
            SetErrorString(filePart.c_str());
            return ERR_PLUGINDOUBLET;
        }
    } else if (error) {
        return error;
    } else if ((error = RegisterPluginFeatures(state, entry)) != 0) {
        return error;
    }
    return LoadPluginByName(state, filePart.c_str(), options.version, options.revision, options.skipRequire,
                            1, options.tags, nullptr);
}

// The loaded plug-in whose module name is the name less a trailing ".vxp".
PluginInfo *FindLoadedByModuleName(const char *name)
{
    std::string module(name);
    // Module names are compared without the extension, so "tool" and "tool.vxp" find the same
    // plug-in.
    if (EndsWithExtension(module)) module.resize(module.size() - std::strlen(kPluginExtension));
    for (PluginListEntry *entry = FirstPluginEntry(); entry; entry = entry->next) {
        // An entry without a handle is listed but not loaded and has no information to compare.
        if (!entry->handle) continue;
        PluginInfo *info = GetPluginInfo(entry->handle);
        if (info && info->moduleName && CompareNoCase(info->moduleName, module.c_str()) == 0) return info;
    }
    return nullptr;
}

int SetDisabled(VmState *state, uint32_t disabled)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *name = luaL_checklstring(state, 1, nullptr);
    PluginInfo *info = FindLoadedByModuleName(name);
    if (!info) {
        // Reached for an unknown plug-in and also for one that is listed but not loaded; the error
        // names it as the script wrote it.
        SetErrorString(name);
        return ERR_FINDPLUGIN;
    }
    SetPluginDisabled(info, disabled);
    return 0;
}

} // namespace

void PushPluginInfoTable(VmState *state)
{
    lua_newtable(state);
    int index = 0;
    for (PluginListEntry *entry = FirstPluginEntry(); entry; entry = entry->next) {
        // Entries that are not loaded are left out of the table.
        if (!entry->handle) continue;
        PluginInfo *info = GetPluginInfo(entry->handle);
        if (!info) continue;
        lua_newtable(state);
        SetTableInt(state, "version", info->version);
        SetTableInt(state, "revision", info->revision);
        SetTableUInt(state, "capabilities", info->capabilities);
        SetRuntimeText(state, "name", info->name);
        SetRuntimeText(state, "author", info->author);
        SetRuntimeText(state, "description", info->description);
        SetRuntimeText(state, "copyright", info->copyright);
        SetRuntimeText(state, "url", info->url);
        SetRuntimeText(state, "date", info->date);
        SetRuntimeText(state, "settings", info->settings);
        SetRuntimeText(state, "helpfile", info->helpFile);
        SetRuntimeText(state, "modulename", info->moduleName);
        SetTableInt(state, "disabled", info->disabled ? 1 : 0);
        SetRuntimeText(state, "path", entry->path);
        lua_pushstring(state, "filetypes");
        PushFileTypes(state, info->fileTypes);
        lua_settable(state, -3);
        // The index moves on only for entries that were added, so the numbers have no gaps: if the
        // first and third of three plug-ins are loaded, they get 0 and 1.
        VmRawSetIndex(state, -2, index++);
    }
}

int GetPluginsCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    PushPluginInfoTable(state);
    return 1;
}

int LoadPluginCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 6, 0);
    const char *file = luaL_checklstring(state, 1, nullptr);
    LoadOptions options;
    ErrorCode error = 0;
    if (lua_gettop(state) >= 2 && lua_type(state, 2) != VM_TNIL) {
        luaL_checktable(state, 2);
        error = ReadLoadOptions(state, 2, &options);
    }
    if (!error) error = LoadPluginWithOptions(state, file, options);
    // Runs after success and after a returned error alike, and so also frees the partial list that
    // ReadLoadOptions leaves when it stops early.
    FreeRequireTags(options.tags);
    return error;
}

int HavePluginCommand(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    std::string name = luaL_checklstring(state, 1, nullptr);
    int version = VmOptInt(state, 2, 0);
    int revision = VmOptInt(state, 3, 0);
    if (!EndsWithExtension(name)) name += kPluginExtension;
    int found = 0, loaded = 0;
    for (PluginListEntry *entry = FirstPluginEntry(); entry; entry = entry->next) {
        // Only the file name is compared, without regard to case; the folder plays no part.
        if (CompareNoCase(entry->fileName, name.c_str()) != 0) continue;
        PluginInfo *info = entry->handle ? GetPluginInfo(entry->handle) : nullptr;
        // Without information there is no version to test, so the plug-in counts as found but not
        // loaded, whatever version was asked for.
        if (!info) {
            found = 1;
        } else if (info->version > version || (info->version == version && info->revision >= revision)) {
            // The revision matters only when the versions are equal. Asked for version 2 revision
            // 1, a plug-in with 2 and 1 or with 3 and 0 passes, while one with 2 and 0 leaves both
            // results at 0, just as if it were absent.
            found = loaded = 1;
        }
        // The first entry with this name decides, even if its version is too low.
        break;
    }
    lua_pushnumber(state, found);
    lua_pushnumber(state, loaded);
    return 2;
}

int DisablePluginCommand(VmState *state)
{
    return SetDisabled(state, 1);
}

int EnablePluginCommand(VmState *state)
{
    return SetDisabled(state, 0);
}
