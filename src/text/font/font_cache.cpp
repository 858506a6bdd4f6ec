// The font engine's core: start and stop, the built-in "topaz", the font cache and the font
// path list, opening past the cache with the linked-file header, and the dispatch of
// drawing, measuring, kerning and scaling to the engine of each record.
#include "text/font/font_engine.h"

#include "common/bounded_strings.h"
#include "common/contracts.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/errors/error_slots.h"
#include "kernel/errors/messages.h"
#include "kernel/vfs/vfs.h"
#include "platform/fonts.h"
#include "text/font/amiga_font.h"
#include "text/font/font_directory.h"
#include "text/font/glyph_planes.h"
#include "text/font/topaz.h"
#include "text/font/truetype.h"
#include "text/path/paths.h"

#include <dirent.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{

// One opened font with the request that led to it: name, size, engine, glyphCache and usePoints
// together form the key. The node owns its font unless that is Builtin, which CloseFontRecord
// leaves alone, so several nodes may point to Builtin.
struct FontCacheNode {
    FontCacheNode *next;
    char name[1024];
    int32_t size;
    int32_t engine;
    int32_t glyphCache;
    int32_t usePoints;
    FontRecord *font;
};

struct FontPathNode {
    FontPathNode *next;
    char *folder; // stored behind the node
};

bool Started = false;
FontRecord *Builtin = nullptr;
// Static storage for the built-in font's engineData. Its tables are constant, so it must never go
// through FreeBitmapFontData.
BitmapFontData BuiltinData{};
// Borrowed, not owned. CloseFontRecord moves it back to Builtin when the font it points to is
// closed.
FontRecord *Current = nullptr;
FontCacheNode *Cache = nullptr;
// Kept in the order of the AddFontPath calls, which is also the order of the search.
FontPathNode *Paths = nullptr;

// Sets Builtin only for good when the mask could be made too; on failure it is null again, so a
// later StartFontEngine can retry.
int MakeBuiltinFont()
{
    Builtin = static_cast<FontRecord *>(MemAlloc(sizeof(FontRecord), 1));
    if (!Builtin) return ERR_MEM;
    BuiltinData = BitmapFontData{};
    BuiltinData.ysize = kTopazHeight;
    // Flag 0x20 is clear and no spacing or kerning table is set, so BitmapFontTextExtent takes its
    // fixed-width way with 8 pixels a character.
    BuiltinData.flags = 0x40;
    BuiltinData.xsize = 8;
    BuiltinData.baseline = kTopazBaseline;
    BuiltinData.boldsmear = 1;
    BuiltinData.lochar = kTopazLochar;
    BuiltinData.hichar = kTopazHichar;
    BuiltinData.modulo = kTopazModulo;
    // The tables stay constant data: nothing frees or writes them.
    BuiltinData.glyphData = const_cast<uint8_t *>(TopazGlyphPlane);
    BuiltinData.locations = const_cast<uint32_t *>(TopazLocations);
    BuiltinData.glyphCount = kTopazGlyphs;
    BuiltinData.glyphMask =
        NewMask(nullptr, kTopazModulo * 8, kTopazHeight, 0, BuiltinData.glyphData, kTopazModulo);
    if (!BuiltinData.glyphMask) {
        MemFree(Builtin);
        Builtin = nullptr;
        return ERR_MEM;
    }
    StrCopy(Builtin->name, sizeof Builtin->name, "topaz");
    StrCopy(Builtin->cacheName, sizeof Builtin->cacheName, "topaz");
    Builtin->size = 8;
    Builtin->height = Builtin->nominalHeight = kTopazHeight;
    Builtin->baseline = Builtin->nominalBaseline = kTopazBaseline;
    Builtin->kind = FONTKIND_BITMAP;
    Builtin->engineData = &BuiltinData;
    return 0;
}

// Sets the error text and returns ERR_OPENFONT, so callers can return its result directly. Leaving
// out engine suppresses the hint about font files.
int OpenFailed(const char *name, int size, int engine = FONTENGINE_INBUILT)
{
    char withSize[1100], message[2400];
    // The message is filled in two passes, the size first and the name second, which is why the
    // second buffer is the larger one.
    FillMessage(GetMessageString(MSG_OPENFONTSIZE), 0, nullptr, size, withSize, sizeof withSize);
    FillMessage(withSize, 1, name, 0, message, sizeof message);
    // Only the FreeType engine opens font files: the default engine looks the name up as an
    // Amiga or system font, which a newcomer's "caption.ttf" never is.
    if (engine != FONTENGINE_INBUILT &&
        (Latin1EndsWithNoCase(name, ".ttf") || Latin1EndsWithNoCase(name, ".otf")))
        StrAppend(message, sizeof message,
                  "\nA font file opens only with the inbuilt engine: pass {engine = #FONTENGINE_INBUILT}.");
    SetErrorString(message);
    return ERR_OPENFONT;
}

// Resolves the linked-file header: the font's own range and which loaders may try it.
int ReadLinkedHeader(const char *name, char *resolved, size_t size, bool *bitmapOnly, bool *nativeOnly)
{
    VfsFile *file = VfsOpenFile(name, VFS_READ, nullptr);
    if (!file) {
        SetErrorString(name);
        return ERR_READFILE;
    }
    uint32_t flags = 0, count = 0;
    // The header is at least the 4-byte flags word. When bits 2 and 4 are both set, a count word
    // and that many bytes follow: a count of 20 makes the header 8 + 20 = 28 bytes.
    int64_t header = 4;
    int result = ReadBE32(file, &flags) ? ERR_READ : 0;
    const int64_t fileSize = VfsFileSize(file);
    if (!result && (flags & 2) && (flags & 4)) {
        // The n bytes must be there: no count may reach past the file.
        if (ReadBE32(file, &count) || int64_t{count} > fileSize - 8)
            result = ERR_READ;
        else
            header = 8 + int64_t{count};
    }
    VfsCloseFile(file);
    if (result) return result;
    // The header is cut off by moving the range: offset 1000 and length 500 with a 28-byte header
    // become offset 1028 and length 472. A range shorter than its header is refused.
    int64_t offset = 0, length = 0;
    char embedded[1024], container[1024];
    VirtualStringFile *record = nullptr;
    if (!ParseChunkName(name, &offset, &length, embedded, sizeof embedded, container, sizeof container,
                        nullptr, 0, &record) ||
        record || length < header ||
        !MakeChunkName(embedded, resolved, size, offset + header, length - header, 0, container))
        return ERR_READ;
    *bitmapOnly = !(flags & 2);
    *nativeOnly = (flags & 2) != 0;
    // Bit 2 alone decides, so exactly one of the two outputs is true and OpenFontRecord lets just
    // one kind of loader try the data.
    return 0;
}

// Tries an Amiga font first and a native one second, both with the same record. Sizes in points go
// straight to the native loader.
int OpenEngineZero(const char *name, int size, int usePoints, bool bitmapAllowed, bool nativeAllowed,
                   FontRecord *font)
{
    if (bitmapAllowed && !usePoints) {
        char path[1024];
        bool found = false;
        // A chunk name already says where the data is, so the font folders are not searched for
        // it.
        if (IsChunkName(name))
            found = StrCopy(path, sizeof path, name) != 0;
        else
            found = FindAmigaFontFile(name, path, sizeof path) != 0;
        // A failed load is not final. LoadAmigaFont leaves the kind at 0, and the native loader
        // below may still find the name.
        if (found && LoadAmigaFont(path, size, font, name)) return 1;
    }
    return nativeAllowed && OsOpenNativeFont(name, size, 0, font);
}

// The cheap integer fields are compared before the name. Letter case is ignored, so "Diamond" and
// "diamond" share one record.
FontCacheNode *FindCached(const char *name, int size, int engine, int glyphCache, int usePoints)
{
    for (FontCacheNode *node = Cache; node; node = node->next)
        if (node->glyphCache == glyphCache && node->engine == engine && node->size == size &&
            node->usePoints == usePoints && Latin1CompareNoCase(node->name, name) == 0)
            return node;
    return nullptr;
}

// The folder entry whose name equals name without case, so that Amiga names found on a
// file system that tells case apart still open.
bool FindNoCase(const std::string &folder, const char *name, std::string *found)
{
    // opendir needs "." for the current folder, but the path built below stays without a prefix in
    // that case.
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool ok = false;
    while (dirent *entry = readdir(dir)) {
        // The first match in directory order wins when several names differ only in case.
        if (Latin1CompareNoCase(entry->d_name, name) != 0) continue;
        *found = folder.empty() ? entry->d_name : folder + "/" + entry->d_name;
        ok = true;
        break;
    }
    closedir(dir);
    return ok;
}

// Opens and closes the file through the VFS, so the answer agrees with the opening that
// LoadAmigaFont does afterwards.
bool Readable(const std::string &path)
{
    VfsFile *file = VfsOpenFile(path.c_str(), VFS_READ, nullptr);
    if (!file) return false;
    VfsCloseFile(file);
    return true;
}

// The candidate inside the folder: the exact name first, then any letter case.
bool TryCandidate(const std::string &folder, const std::string &candidate, char *path, size_t size)
{
    std::string full = folder.empty() ? candidate : folder + "/" + candidate;
    if (Readable(full)) return StrCopy(path, size, full.c_str()) != 0;
    // The candidate may hold folders of its own, so the joined path is split again at its last
    // slash. "Fonts" with "sub/Diamond.font" searches "Fonts/sub" for "Diamond.font"; only this
    // last part is matched without case.
    const size_t slash = full.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : full.substr(0, slash);
    const std::string file = slash == std::string::npos ? full : full.substr(slash + 1);
    std::string found;
    return FindNoCase(dir, file.c_str(), &found) && Readable(found) && StrCopy(path, size, found.c_str());
}

} // namespace

// Can be called repeatedly, and OpenFontRecord does so before every open. Started is set last, so
// a failure to make the built-in font leaves the engine stopped.
int StartFontEngine()
{
    if (Started) return 0;
    if (!Builtin)
        if (int code = MakeBuiltinFont()) return code;
    OsInitNativeFonts();
    // FreeType starts with the first TrueType face opened: a run that draws no text needs none.
    Started = true;
    // A font chosen earlier stays selected; only an empty choice falls to the built-in font.
    if (!Current) Current = Builtin;
    return 0;
}

void StopFontEngine()
{
    if (Builtin) {
        // Only the mask was allocated for the built-in font. The glyph plane and locations are
        // constant data and are just forgotten.
        DisposeMask(BuiltinData.glyphMask);
        BuiltinData = BitmapFontData{};
        MemFree(Builtin);
        Builtin = nullptr;
    }
    Current = nullptr;
    OsFreeNativeFontCaches();
    StopTrueTypeEngine();
    FreeFontDirectory();
    FreeFontNameCache();
    Started = false;
}

void FreeFontEngine()
{
    // The cache must be emptied before StopFontEngine. CloseFontRecord recognises the built-in
    // font by comparing with Builtin, and the other records are closed while their engines still
    // run.
    while (Cache) {
        FontCacheNode *next = Cache->next;
        CloseFontRecord(Cache->font);
        MemFree(Cache);
        Cache = next;
    }
    FreeFontPaths();
    StopFontEngine();
}

FontRecord *BuiltinFont()
{
    return Builtin;
}

FontRecord *GetCurrentFont()
{
    // Falls back to the built-in font, and so returns null only when neither exists, as before the
    // engine has started.
    return Current ? Current : Builtin;
}

void SetCurrentFont(FontRecord *font)
{
    // Current is a plain pointer without a lock, so changes to it belong to the main thread. A
    // null font selects the built-in one through GetCurrentFont.
    VX_ASSERT(OnMainThread());
    Current = font;
}

// Settles the name and engine first, then looks in the cache, and opens a new record only on a
// miss. The cache keeps ownership of what it returns, so callers must not close it.
int OpenFontCached(const char *name, int size, int engine, int glyphCache, int usePoints, int linkedHeader,
                   FontRecord **out)
{
    *out = nullptr;
    char resolved[1024];
    if (!name) name = "";
    if (Latin1CompareNoCase(name, ":::default_bitmap") == 0) {
        if (usePoints) return ERR_WRONGUSAGE;
        StrCopy(resolved, sizeof resolved, "topaz");
    } else if (Latin1CompareNoCase(name, ":::default_truetype") == 0 ||
               Latin1CompareNoCase(name, ":::default_sans") == 0) {
        StrCopy(resolved, sizeof resolved, "Bitstream Vera Sans");
        // The caller's engine is overridden, which also makes asked below the inbuilt engine and
        // allows the fallback to the native one.
        engine = FONTENGINE_INBUILT;
    } else if (Latin1CompareNoCase(name, ":::default_serif") == 0) {
        StrCopy(resolved, sizeof resolved, "Bitstream Vera Serif");
        engine = FONTENGINE_INBUILT;
    } else if (Latin1CompareNoCase(name, ":::default_mono") == 0) {
        StrCopy(resolved, sizeof resolved, "Bitstream Vera Sans Mono");
        engine = FONTENGINE_INBUILT;
    } else if (IsChunkName(name)) {
        // A chunk name is kept exactly as given: it skips the folder check and the removal of
        // ".font" below. A name too long for the buffer fails instead of being cut.
        if (!StrCopy(resolved, sizeof resolved, name)) return OpenFailed(name, size);
    } else {
        // Engines other than the inbuilt one take bare names only. GetFilePart returning anything
        // but the start of the name means that it has a folder.
        if (engine != FONTENGINE_INBUILT && std::strcmp(GetFilePart(name), name) != 0) return ERR_FONTPATH;
        if (!StrCopy(resolved, sizeof resolved, name)) return OpenFailed(name, size);
        // Dropping the five characters makes "diamond.font" and "diamond" the same cache key;
        // FindAmigaFontFile puts the ending back.
        if (Latin1EndsWithNoCase(resolved, ".font")) resolved[std::strlen(resolved) - 5] = 0;
    }
    const int asked = engine;
    // Runs at most twice, since only a failure of the inbuilt engine repeats it, with the native
    // one. The second pass looks in the cache again, so a font already opened natively is found
    // there.
    for (;;) {
        if (FontCacheNode *hit = FindCached(resolved, size, engine, glyphCache, usePoints)) {
            // The record is shared, and an earlier user may have left it scaled.
            SetFontScale(hit->font, 1.0, 1.0);
            *out = hit->font;
            return 0;
        }
        FontRecord *font = nullptr;
        const int code = OpenFontRecord(resolved, size, engine, glyphCache, usePoints, linkedHeader, &font);
        if (code) {
            // The engine asked for failed first: the hint on font files is not for it.
            if (engine != FONTENGINE_INBUILT)
                return code == ERR_OPENFONT && asked == FONTENGINE_INBUILT ? OpenFailed(resolved, size)
                                                                           : code;
            // Any error from the inbuilt engine leads here, not just a missing font. If the native
            // engine fails with ERR_OPENFONT as well, the message is set anew without the hint.
            engine = FONTENGINE_NATIVE;
            continue;
        }
        // The built-in record is shared by all who ask for it, so it keeps its own cacheName even
        // when asked for as "TOPAZ".
        if (font != Builtin) StrCopy(font->cacheName, sizeof font->cacheName, resolved);
        auto *node = static_cast<FontCacheNode *>(MemAlloc(sizeof(FontCacheNode), 1));
        if (!node) {
            // No node refers to the font yet, so it would be lost if it were not closed here.
            CloseFontRecord(font);
            return ERR_MEM;
        }
        StrCopy(node->name, sizeof node->name, resolved);
        node->size = size;
        // This is the engine that succeeded, not the one asked for. A later request for the
        // inbuilt engine tries that again before it reaches this node.
        node->engine = engine;
        node->glyphCache = glyphCache;
        node->usePoints = usePoints;
        node->font = font;
        // Walking the links instead of the nodes lets the empty list and the end of a list be
        // handled by the same assignment.
        FontCacheNode **tail = &Cache;
        while (*tail)
            tail = &(*tail)->next;
        *tail = node;
        *out = font;
        return 0;
    }
}

// Opens a font without entering it in the cache. The caller owns the record and gives it to
// CloseFontRecord, which also accepts the built-in record this may return.
int OpenFontRecord(const char *name, int size, int engine, int glyphCache, int usePoints, int linkedHeader,
                   FontRecord **out)
{
    *out = nullptr;
    if (int code = StartFontEngine()) return code;
    char linked[1024];
    bool bitmapAllowed = true, nativeAllowed = true;
    if (IsChunkName(name) && linkedHeader) {
        bool bitmapOnly = false, nativeOnly = false;
        if (int code = ReadLinkedHeader(name, linked, sizeof linked, &bitmapOnly, &nativeOnly)) return code;
        // name now points into the local buffer, which is declared outside this block so that it
        // lasts until the loaders and the error message have used it.
        name = linked;
        bitmapAllowed = bitmapOnly;
        nativeAllowed = nativeOnly;
    }
    auto *font = static_cast<FontRecord *>(MemAlloc(sizeof(FontRecord), 1));
    if (!font) return ERR_MEM;
    font->usePoints = usePoints;
    // Matches the unscaled heights the loaders set, so SetFontScale with 1.0 has nothing to do on
    // a new font.
    font->scaleX = font->scaleY = 1.0;
    int opened = 0;
    if (engine == FONTENGINE_INBUILT) {
        opened = OpenTrueTypeFont(name, size, glyphCache, font);
    } else if (engine == FONTENGINE_NATIVE) {
        // Only size 8 is the built-in font; "topaz" at another size is searched for like any other
        // name. The record allocated above is not needed and is freed.
        if (Latin1CompareNoCase(name, "topaz") == 0 && size == 8) {
            MemFree(font);
            *out = Builtin;
            return 0;
        }
        opened = OpenEngineZero(name, size, usePoints, bitmapAllowed, nativeAllowed, font);
    }
    if (!opened) {
        // kind tells CloseFontRecord how much there is to release; a record that no loader claimed
        // still has kind 0 and loses only its own memory.
        CloseFontRecord(font);
        return OpenFailed(name, size, engine);
    }
    *out = font;
    return 0;
}

void CloseFontRecord(FontRecord *font)
{
    if (!font || font == Builtin) return;
    // The vector engines let go of their handles while the face they were made from is open.
    FreeVectorFontList(font);
    switch (font->kind) {
    case FONTKIND_BITMAP:
    case FONTKIND_COLOURBITMAP:
        // engineData was allocated apart from the record by LoadAmigaFont, so both its contents
        // and the block itself are freed.
        if (auto *data = static_cast<BitmapFontData *>(font->engineData)) {
            FreeBitmapFontData(data);
            MemFree(data);
        }
        DisposeBitMap(font->colourBitmap);
        DisposeMask(font->colourMask);
        // These are still present when a colour font is closed before its bitmap was made from
        // them.
        MemFree(font->pendingPixels);
        break;
    case FONTKIND_NATIVE:
        OsCloseNativeFont(font);
        break;
    case FONTKIND_TRUETYPE:
        CloseTrueTypeFace(font);
        break;
    default:
        break;
    }
    // Without this, GetCurrentFont would go on returning the freed record.
    if (Current == font) Current = Builtin;
    MemFree(font);
}

int AddFontPath(const char *folder)
{
    if (!folder) return ERR_WRONGUSAGE;
    const size_t length = std::strlen(folder);
    // Node and folder text share one block of sizeof(FontPathNode) + length + 1 bytes, so
    // FreeFontPaths needs a single MemFree for each.
    auto *node = static_cast<FontPathNode *>(MemAlloc(sizeof(FontPathNode) + length + 1, 1));
    if (!node) return ERR_MEM;
    node->folder = reinterpret_cast<char *>(node + 1);
    std::memcpy(node->folder, folder, length + 1);
    // Appending keeps folders added earlier ahead in the search. A folder added twice is kept
    // twice.
    FontPathNode **tail = &Paths;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    return 0;
}

void FreeFontPaths()
{
    while (Paths) {
        FontPathNode *next = Paths->next;
        MemFree(Paths);
        Paths = next;
    }
}

void ForEachFontPath(void (*visit)(const char *folder, void *context), void *context)
{
    // The next link is read after visit returns, so the callback must not free the list.
    for (FontPathNode *node = Paths; node; node = node->next)
        visit(node->folder, context);
}

int FindAmigaFontFile(const char *name, char *path, size_t size)
{
    // Absolute names are refused because the name is always joined with a search folder.
    if (!name || !*name || name[0] == '/') return 0;
    std::string candidate = name;
    if (!Latin1EndsWithNoCase(name, ".font")) candidate += ".font";
    // The added folders come first, then the current folder, then "Fonts", and the first readable
    // file ends the search.
    for (FontPathNode *node = Paths; node; node = node->next)
        if (TryCandidate(node->folder, candidate, path, size)) return 1;
    if (TryCandidate("", candidate, path, size)) return 1;
    return TryCandidate("Fonts", candidate, path, size) ? 1 : 0;
}

int DrawFontText(FontRecord *font, BitMap *target, BitMap *targetMask, int x, int y, const char *text,
                 int length, int style, int encoding, const FontClip *clip, int64_t colour)
{
    // A null font means the built-in one. Before the engine has started that is null too, and
    // nothing is drawn.
    if (!font) font = Builtin;
    if (!font || !text || length <= 0) return 0;
    switch (font->kind) {
    case FONTKIND_BITMAP:
    case FONTKIND_COLOURBITMAP:
        return DrawBitmapFontText(font, target, targetMask, x, y, text, length, encoding, clip, colour);
    case FONTKIND_NATIVE:
        // The native call takes a single plane, so in mask mode the right one is chosen here; the
        // bitmap and TrueType renderers get both planes and choose for themselves.
        return OsNativeDrawText(font, colour == FONT_MASK_MODE ? FontMaskPlane(target, targetMask) : target,
                                x, y, text, length, style, encoding == FONTENC_UTF8, clip, colour);
    case FONTKIND_TRUETYPE:
        return DrawTrueTypeText(font, target, targetMask, x, y, text, length, style, encoding, clip, colour);
    default:
        return 0;
    }
}

int FontTextExtent(FontRecord *font, const char *text, int length, int style, int encoding,
                   TextExtentInfo *extent)
{
    *extent = TextExtentInfo{};
    if (!font) font = Builtin;
    if (!font) return 0;
    // With a null text the length is forced to 0, so the engines still report what they give for
    // an empty run.
    if (!text) length = 0;
    switch (font->kind) {
    case FONTKIND_BITMAP:
    case FONTKIND_COLOURBITMAP:
        return BitmapFontTextExtent(font, text, length, encoding, extent);
    case FONTKIND_NATIVE:
        return OsNativeTextExtent(font, text ? text : "", length, style, encoding == FONTENC_UTF8, extent);
    case FONTKIND_TRUETYPE:
        return TrueTypeTextExtent(font, text, length, style, encoding, extent);
    default:
        return 0;
    }
}

// Unlike drawing and measuring, a null font gives 0 here instead of standing for the built-in one.
// Bitmap fonts give 0 as well; their kerning tables are applied by the renderer itself.
int GetFontKerning(FontRecord *font, const char *pair, int encoding)
{
    if (!font) return 0;
    if (font->kind == FONTKIND_NATIVE) return OsNativeKerning(font, pair, encoding == FONTENC_UTF8);
    if (font->kind == FONTKIND_TRUETYPE) return TrueTypeKerning(font, pair, encoding);
    return 0;
}

void SetFontScale(FontRecord *font, double scaleX, double scaleY)
{
    if (!font || !font->scalable) return;
    // Skips the engine call when nothing changes, as on most cache hits with an unscaled font.
    if (font->scaleX == scaleX && font->scaleY == scaleY) return;
    font->scaleX = scaleX;
    font->scaleY = scaleY;
    // Computed from the nominal height, so repeated scaling does not add up rounding. A nominal
    // height of 11 at 1.5 is 16.5 and becomes 17, so that a part row still has room.
    font->height = static_cast<int32_t>(std::ceil(scaleY * font->nominalHeight));
    font->baseline = static_cast<int32_t>(std::ceil(scaleY * font->nominalBaseline));
    if (font->kind == FONTKIND_TRUETYPE) SetTrueTypeScale(font, scaleX, scaleY);
}

void FlushFontGlyphCache(FontRecord *font)
{
    if (font && font->kind == FONTKIND_TRUETYPE) FlushGlyphCache(font);
}

int IsNativeFont(const FontRecord *font)
{
    return font && font->kind == FONTKIND_NATIVE;
}

// Looks through the vector handles of all cached fonts. A match for the asked engine returns at
// once; otherwise the first font with an equal handle is the answer, or null when there is none.
FontRecord *FindFontByVectorFont(vxVectorFont handle, const PluginInfo *engine, VectorFontNode **node)
{
    FontRecord *found = nullptr;
    if (node) *node = nullptr;
    for (FontCacheNode *entry = Cache; entry; entry = entry->next)
        for (VectorFontNode *v = entry->font->vectorFonts; v; v = v->next) {
            if (v->handle != handle) continue;
            // Handles of different engines may look alike: the asked engine's wins.
            if (!found || (engine && v->engine == engine)) {
                found = entry->font;
                if (node) *node = v;
            }
            if (!engine || v->engine == engine) return found;
        }
    return found;
}

void ForEachCachedFont(void (*visit)(FontRecord *font, void *context), void *context)
{
    // Goes by node, so a font cached under several requests, as the built-in one can be, is
    // visited once for each. The callback must not remove nodes.
    for (FontCacheNode *node = Cache; node; node = node->next)
        visit(node->font, context);
}
