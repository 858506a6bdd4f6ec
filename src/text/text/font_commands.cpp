// The text library's font commands: font objects, the current font, the fonts the system
// offers, glyph caches, the font path list, kerning and the default encodings.
#include "text/text/text_commands.h"

#include "common/error_codes.h"
#include "common/message_ids.h"
#include "common/text_encoding.h"
#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "kernel/vfs/vfs.h"
#include "libs/string/strings_engine.h"
#include "text/font/font_directory.h"
#include "text/font/font_engine.h"
#include "text/text/font_objects.h"
#include "text/text/text_layout.h"
#include "vm/api.h"

#include <string>

namespace
{

// lua_type reports a slot past the top as none, not nil, so the count is tested too. An explicit
// nil counts as not given, while 0 counts as given.
bool Given(VmState *state, int index)
{
    return lua_gettop(state) >= index && lua_type(state, index) != VM_TNIL;
}

// Name, size and the optional options table from index first on, opened through the cache.
ErrorCode OpenFontArgs(VmState *state, int first, FontRecord **font)
{
    // The name may refer to a file linked into the applet. The call sets linked, which goes on to
    // the cache together with the name it returned.
    int linked = 0;
    const char *name = ResolveLinkedFileArg(state, first, 1, &linked);
    const int size = VmCheckInt(state, first + 1);
    // These values stand when the options slot is missing or holds something other than a table;
    // such a value is ignored, not refused.
    int engine = FONTENGINE_NATIVE, cache = 1, usePoints = 0;
    const int options = first + 2;
    if (lua_gettop(state) >= options && lua_type(state, options) == VM_TTABLE) {
        GetTableIntField(state, options, "engine", &engine, nullptr);
        GetTableIntField(state, options, "cache", &cache, nullptr);
        GetTableIntField(state, options, "usepoints", &usePoints, nullptr);
    }
    PrintProgress(GetMessageString(MSG_OPENINGFONT), name, 0);
    return OpenFontCached(name, size, engine, cache, usePoints, linked, font);
}

// The current font is held in two places, the engine and the text state, and both must change
// together: GetKerningPairCommand asks the text state first and the engine only when that has
// none. The style goes back to normal, so one set for the former font is not carried over.
void MakeCurrent(FontRecord *font)
{
    SetCurrentFont(font);
    TextState *style = GetTextState();
    style->font = font;
    style->style = TEXTSTYLE_NORMAL;
}

struct PathSearch {
    const char *path;
    bool found;
};

// Matching ignores case. A hit does not end the walk; found simply stays true through the folders
// that follow.
void ComparePath(const char *folder, void *context)
{
    auto *search = static_cast<PathSearch *>(context);
    if (Latin1CompareNoCase(folder, search->path) == 0) search->found = true;
}

bool InFontPaths(const char *path)
{
    PathSearch search{path, false};
    ForEachFontPath(ComparePath, &search);
    return search.found;
}

// Fits FlushFontGlyphCache to the callback shape of ForEachCachedFont; the context is not used.
void FlushOne(FontRecord *font, void *)
{
    FlushFontGlyphCache(font);
}

} // namespace

int OpenFontCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    int automatic = 0;
    const int number = GetOptIntArg(state, 1, &automatic);
    // The list head's address serves here as a non-null mark that asks for a handle. NewFontObject
    // replaces it with the new object's own address, and that is what PushObjectId hands to the
    // script.
    ObjectId id = automatic ? ObjectId{0, &FontObjectList} : ObjectId{number, nullptr};
    if (!automatic) {
        FontObject *old = nullptr;
        // A number in use is released before the font is opened, so opening number 3 twice
        // replaces the first object. When the open then fails, number 3 names nothing.
        if (FindFontObject(id, &old) == 0) CloseFontObject(state, id);
    }
    FontRecord *font = nullptr;
    if (ErrorCode code = OpenFontArgs(state, 2, &font)) return code;
    if (ErrorCode code = NewFontObject(&id, font, nullptr)) return code;
    PrintDone();
    return automatic ? PushObjectId(state, id) : 0;
}

int CloseFontCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return CloseFontObject(state, GetObjectIdArg(state, 1));
}

int SetFontCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    FontRecord *font = nullptr;
    // No font object is made here, so the arguments start at 1 and the script gets no id to close.
    if (ErrorCode code = OpenFontArgs(state, 1, &font)) return code;
    PrintDone();
    MakeCurrent(font);
    return 0;
}

int UseFontCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    FontObject *object = nullptr;
    if (ErrorCode code = FindFontObject(GetObjectIdArg(state, 1), &object)) return code;
    MakeCurrent(object->font);
    return 0;
}

int GetAvailableFontsCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    // Dropping the directory first makes the list come from a new scan of the folders, not from an
    // earlier one.
    FreeFontDirectory();
    if (ErrorCode code = ScanFontFolders(1)) return code;
    lua_newtable(state);
    int index = 0;
    for (const FontDirEntry *entry = FirstFontDirEntry(); entry; entry = entry->next) {
        // Both the outer table and each "sizes" table count from 0, not from 1.
        lua_pushnumber(state, index++);
        lua_newtable(state);
        SetTableString(state, "name", entry->fullName);
        SetTableString(state, "family", entry->family);
        SetTableInt(state, "bitmap", entry->bitmapFont ? 1 : 0);
        SetTableInt(state, "weight", entry->weight);
        SetTableInt(state, "slant", entry->slant);
        lua_pushstring(state, "sizes");
        lua_newtable(state);
        for (int i = 0; i < entry->sizeCount; i++) {
            lua_pushnumber(state, i);
            lua_pushnumber(state, entry->sizes[i]);
            lua_settable(state, -3);
        }
        // The stack holds the result, index, entry table, "sizes" and the sizes table. The first
        // call stores the sizes in the entry, the second stores the entry in the result under its
        // index.
        lua_settable(state, -3);
        lua_settable(state, -3);
    }
    FreeFontDirectory();
    return 1;
}

int FreeGlyphCacheCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    // With 0 the caches of all fonts are flushed and a second argument is not looked at; with any
    // other value the second argument names the font object.
    if (VmCheckInt(state, 1) == 0) {
        ForEachCachedFont(FlushOne, nullptr);
        return 0;
    }
    FontObject *object = nullptr;
    if (ErrorCode code = FindFontObject(GetObjectIdArg(state, 2), &object)) return code;
    FlushFontGlyphCache(object->font);
    return 0;
}

int SetDefaultEncodingCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    const int text = VmCheckInt(state, 1);
    // -1 stands for not given and leaves the string encoding as it is.
    const int strings = Given(state, 2) ? VmCheckInt(state, 2) : -1;
    // Both values are checked before either is stored, so a refused call changes nothing.
    if (text != 0 && text != 1) return ERR_WRONGUSAGE;
    if (strings != -1 && strings != 0 && strings != 1) return ERR_WRONGUSAGE;
    DefaultTextEncoding = text;
    if (strings != -1) DefaultStringEncoding = strings;
    return 0;
}

int GetDefaultEncodingCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    lua_pushnumber(state, DefaultTextEncoding);
    lua_pushnumber(state, DefaultStringEncoding);
    return 2;
}

int AddFontPathCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *path = luaL_checklstring(state, 1, nullptr);
    // This compares the path as the script spelled it, which spares opening a folder already
    // listed that way.
    if (InFontPaths(path)) return 0;
    VfsDir *dir = VfsOpenDir(path, VFSDIR_READ, nullptr);
    if (!dir) {
        SetErrorString(path);
        return ERR_LOCK2;
    }
    char full[1024];
    const int named = VfsDirPath(dir, full, sizeof full);
    VfsCloseDir(dir);
    // When the folder's full path cannot be had, the script's spelling is stored.
    const char *folder = named ? full : path;
    // The second look is needed because a relative "fonts" may turn out to be a folder already
    // listed under its full path.
    if (InFontPaths(folder)) return 0;
    if (ErrorCode code = AddFontPath(folder)) return code;
    // The directory was built without the new folder, so it is dropped to be scanned again.
    FreeFontDirectory();
    return 0;
}

int GetKerningPairCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    size_t firstLength = 0, secondLength = 0;
    const char *first = luaL_checklstring(state, 1, &firstLength);
    const char *second = luaL_checklstring(state, 2, &secondLength);
    const int encoding = Given(state, 3) ? VmCheckInt(state, 3) : DefaultTextEncoding;
    if (encoding != 0 && encoding != 1) return ERR_WRONGUSAGE;
    // A pair needs both sides, so an empty string gives 0 without asking the font.
    if (!firstLength || !secondLength) {
        lua_pushnumber(state, 0);
        return 1;
    }
    // The engine takes the pair as one string: "A" and "V" go in as "AV".
    const std::string pair = std::string(first, firstLength) + std::string(second, secondLength);
    const FontRecord *current = GetTextState()->font ? GetTextState()->font : GetCurrentFont();
    lua_pushnumber(state, GetFontKerning(const_cast<FontRecord *>(current), pair.c_str(), encoding));
    return 1;
}
