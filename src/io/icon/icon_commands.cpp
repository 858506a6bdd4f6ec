// The icon library's commands: icon objects built from brushes and image files, loaded from
// and saved to icon files, their entries added, removed and marked standard; GetAttribute on
// icons; the application icons at start-up and the library's clean-up.
#include "io/icon/icon_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/attributes.h"
#include "io/io.h"
#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "kernel/process/player_records.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "objects/brush/brush.h"
#include "plugins/loaded_image.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstring>
#include <strings.h>

namespace
{

// AddIconEntry starts from the brush type and refuses a type field that is neither of these two
// numbers with ERR_WRONGUSAGE.
constexpr int kTypeBrush = 3;
constexpr int kTypeFile = 44;

// ---- Entries ----------------------------------------------------------------------------

// One image of an entry as found: its size, transparency, and either own pixels or a vector
// image (a reference held).
struct FoundImage {
    int width = 0, height = 0, transparent = 0;
    // Owned by this struct until AddIconEntry moves it into an entry. At most one of pixels and
    // vector is set: BrushImage and FileImage each fill one or the other.
    uint32_t *pixels = nullptr;
    LoadedImage *vector = nullptr;

    // Has to be called by hand, because the struct has no destructor. That is what lets
    // AddIconEntry copy the pointers into an entry on success without losing the buffers; only its
    // failure path comes here.
    void Release()
    {
        MemFree(pixels);
        if (vector) FreeLoadedImage(vector);
        pixels = nullptr;
        vector = nullptr;
    }
};

// A brush declared at start-up is its loaded image, with its alpha channel or key colour
// beside it, until a display exists.
ErrorCode StartupBrushImage(BrushRecord *brush, BitMap *alpha, FoundImage *out)
{
    // Relies on BrushImage having set the size in out already. The result is a packed copy, so the
    // brush's own image stays untouched and the entry can free its pixels independently.
    uint32_t *pixels = LoadedImagePixels(brush->image);
    if (!pixels) return ERR_MEM;
    const int width = out->width, height = out->height;
    uint32_t *part = nullptr;
    BitMap *partAlpha = nullptr;
    if (ErrorCode code =
            ExtractARGBPart(pixels, alpha, brush->sourceX, brush->sourceY, width, height, brush->imageWidth,
                            brush->imageHeight, brush->rowLength, &part, &partAlpha))
        return code;
    // The extraction may hand back the loaded pixels themselves, whose rows are still the brush's
    // full row length apart; a part of its own has rows exactly width pixels long. Using the wrong
    // one would shear the image.
    const int rowLength = part == pixels ? brush->rowLength : width;
    const int32_t key = brush->keyColour;
    // Replaces the value from BrushImage, which looked at the mask and alpha planes only: here a
    // key colour also makes the image transparent. A key of -1 means there is none.
    out->transparent = partAlpha || key != -1;
    out->pixels = static_cast<uint32_t *>(MemAlloc(size_t(width) * size_t(height) * 4, 0));
    if (out->pixels) {
        // The alpha bytes are copied as they are, since the loop below overwrites the alpha of
        // each pixel anyway.
        CopyIconPixels(part, out->pixels, width, height, rowLength, 1);
        const auto *bytes =
            partAlpha ? reinterpret_cast<const uint8_t *>(QueryBitMapAttr(partAlpha, BMATTR_ALPHA_DATA))
                      : nullptr;
        const auto bytesPerRow = partAlpha ? int64_t(QueryBitMapAttr(partAlpha, BMATTR_ALPHA_BPR)) : 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                uint32_t &p = out->pixels[int64_t{y} * width + x];
                // Alpha is decided in order: the alpha channel if there is one, else 0 for pixels
                // of the key colour, else opaque. With key 0xFF00FF and no channel, a pixel
                // 0x12FF00FF becomes 0x00FF00FF, while 0x12FF00FE becomes 0xFFFF00FE. The
                // comparison masks off the top byte so that stray alpha bits cannot prevent a
                // match.
                uint32_t level = 0xFF;
                if (bytes)
                    level = bytes[y * bytesPerRow + x];
                else if (key != -1 && (p & 0xFFFFFF) == (static_cast<uint32_t>(key) & 0xFFFFFF))
                    level = 0;
                p = level << 24 | (p & 0xFFFFFF);
            }
    }
    // Both results can be the very objects passed in, which belong to the brush, so only those
    // that differ are released here. This also runs when the allocation above failed.
    if (part != pixels) MemFree(part);
    if (partAlpha != alpha) DisposeAlphaChannel(partAlpha);
    return out->pixels ? 0 : ERR_MEM;
}

// Turns a brush into pixels or a vector reference by one of three ways: a vector brush shares its
// image, a brush with an image but no bitmap yet goes through StartupBrushImage, and any other is
// read from its bitmap with mask and alpha merged in.
ErrorCode BrushImage(VmState *state, ObjectId id, FoundImage *out)
{
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, id, &brush, 0)) return code;
    // Must be set before the branches below, as StartupBrushImage takes the size to extract from
    // out.
    out->width = brush->width;
    out->height = brush->height;
    BitMap *mask = nullptr, *alpha = nullptr;
    int width = 0, height = 0;
    GetBrushPlanes(brush, &mask, &alpha, &width, &height);
    out->transparent = (mask || alpha) ? 1 : 0;
    if (brush->vector) {
        // The brush goes on using its vector image, so the entry takes a reference of its own,
        // which FreeIconEntry or Release later gives back.
        out->vector = RetainLoadedImage(GetBrushVectorImage(brush));
        return out->vector ? 0 : ERR_WRONGUSAGE;
    }
    // Has to come before the bitmap is read, because such a brush has none.
    if (!brush->bitmap && brush->image) return StartupBrushImage(brush, alpha, out);
    out->pixels = BitMapToARGB(brush->bitmap, 0, 0, out->width, out->height, mask, alpha, -1, 1, BMLOCK_READ);
    return out->pixels ? 0 : ERR_MEM;
}

// Loads an image file into pixels owned by out, or keeps the loaded image itself when it is a
// vector one. Empty loader and adapter names are passed on as null, so a table without these
// fields names no particular loader.
ErrorCode FileImage(const char *name, const char *loader, const char *adapter, FoundImage *out)
{
    PrintProgress(GetMessageString(MSG_LOADINGICONIMAGE), name, 0);
    LoadedImage *image = nullptr;
    int rowLength = 0, hasAlpha = 0, vector = 0;
    if (ErrorCode code =
            LoadImageWithLoaders(name, *loader ? loader : nullptr, *adapter ? adapter : nullptr, nullptr, 0,
                                 0, 2, 0, 0, 0, 0, &image, nullptr, nullptr, nullptr, &out->width,
                                 &out->height, &rowLength, &hasAlpha, &vector, nullptr))
        return code;
    out->transparent = hasAlpha ? 1 : 0;
    if (vector) {
        // The reference from the loader moves to out, so this branch must not free the image; the
        // other branch copies the pixels and is then finished with it.
        out->vector = image;
    } else {
        out->pixels = static_cast<uint32_t *>(MemAlloc(size_t(out->width) * size_t(out->height) * 4, 0));
        // An image without an alpha channel is copied with transparent 0, which forces its alpha
        // to 0xFF whatever the loader left in the top byte.
        if (out->pixels)
            CopyIconPixels(LoadedImagePixels(image), out->pixels, out->width, out->height, rowLength,
                           out->transparent);
        FreeLoadedImage(image);
        if (!out->pixels) return ERR_MEM;
    }
    PrintDone();
    return 0;
}

// The checks of an entry's standard image against the list.
ErrorCode CheckAgainstList(const FoundImage &image, const IconImageEntry *list)
{
    // A vector image has to be the only entry, so it is refused as soon as the list holds
    // anything, and the loop refuses any image when the list already holds a vector one.
    if (image.vector && list) return ERR_ICONVECTOR;
    for (const IconImageEntry *e = list; e; e = e->next) {
        // Only an equal pair of width and height counts as a duplicate: beside a 16x16 entry,
        // 16x32 is accepted and a second 16x16 gives ERR_ICONSIZE.
        if (e->width == image.width && e->height == image.height) return ERR_ICONSIZE;
        if (e->vector) return ERR_ICONVECTOR;
    }
    return 0;
}

// Both images of an entry share one width, height and transparent field in IconImageEntry, so a
// selected image that differs in any of them, or in being a vector image, cannot be stored.
ErrorCode MatchSelected(const FoundImage &image, const FoundImage &selected)
{
    if (selected.width != image.width || selected.height != image.height ||
        selected.transparent != image.transparent ||
        (selected.vector != nullptr) != (image.vector != nullptr))
        return ERR_ICONPARMS;
    return 0;
}

// Reads one image of an entry table (the field key) as the entry's type says.
ErrorCode ReadEntryImage(VmState *state, int table, const char *key, int type, const char *loader,
                         const char *adapter, FoundImage *out, int *present)
{
    *present = 0;
    // For both types a missing field returns 0 with present 0 and leaves out empty. The caller
    // decides what that means: an error for the standard image, no selected image for the other.
    if (type == kTypeBrush) {
        ObjectId id{0, nullptr};
        GetTableObjectIdField(state, table, key, &id, present);
        return *present ? BrushImage(state, id, out) : 0;
    }
    char *name = nullptr;
    GetTableStringFieldAlloc(state, table, key, FIELD_LINKEDFILE, &name, nullptr, nullptr, present);
    if (!*present) return 0;
    // The field is there but gave no string, which is reported as lack of memory. The name is
    // allocated for this call and freed once the image is loaded, whether or not that worked.
    if (!name) return ERR_MEM;
    ErrorCode code = FileImage(name, loader, adapter, out);
    MemFree(name);
    return code;
}

// Adds the entry of the table at the index to the list: its 1-based position in *position.
// The list is unchanged on failure.
ErrorCode AddIconEntry(VmState *state, int table, IconImageEntry **list, int *position)
{
    int type = kTypeBrush, standard = 0;
    GetTableIntField(state, table, "type", &type, nullptr);
    GetTableIntField(state, table, "standard", &standard, nullptr);
    if (type != kTypeBrush && type != kTypeFile) return ERR_WRONGUSAGE;
    // Keeps at most one standard entry per icon. It is tested before an image is read, so a
    // refused table costs no loading.
    if (standard)
        for (const IconImageEntry *e = *list; e; e = e->next)
            if (e->standard) return ERR_ICONSTANDARD;
    char loader[256] = "", adapter[256] = "";
    if (type == kTypeFile) {
        GetTableStringField(state, table, "loader", loader, sizeof loader, nullptr);
        GetTableStringField(state, table, "adapter", adapter, sizeof adapter, nullptr);
    }
    FoundImage image, selected;
    int present = 0;
    // From here on each step runs only while code is 0, so that all failures meet at one place
    // where both images are released. The list is checked before the selected image is loaded, and
    // linking the entry comes last, which is why a failure leaves the list as it was.
    ErrorCode code = ReadEntryImage(state, table, "image", type, loader, adapter, &image, &present);
    if (!code && !present) {
        SetErrorString("Image");
        code = ERR_MISSINGFIELD;
    }
    if (!code) code = CheckAgainstList(image, *list);
    if (!code) code = ReadEntryImage(state, table, "selimage", type, loader, adapter, &selected, &present);
    if (!code && present) code = MatchSelected(image, selected);
    auto *entry = code ? nullptr : static_cast<IconImageEntry *>(MemAlloc(sizeof(IconImageEntry), 1));
    if (!code && !entry) code = ERR_MEM;
    if (code) {
        image.Release();
        selected.Release();
        return code;
    }
    entry->width = image.width;
    entry->height = image.height;
    entry->transparent = image.transparent;
    // A vector entry is standard whatever the table says, as it is the icon's only entry.
    entry->standard = standard || image.vector ? 1 : 0;
    entry->pixels = image.pixels;
    entry->vector = image.vector;
    entry->selected = selected.pixels;
    entry->selectedVector = selected.vector;
    *position = InsertIconEntry(list, entry);
    // The entry now owns the buffers and references of both images; they must not be released
    // here.
    return 0;
}

// Reads an icon id argument and finds the object.
ErrorCode IconArg(VmState *state, int minArgs, int maxArgs, IconObject **out)
{
    CheckArgs(state, minArgs, maxArgs, 0, 0);
    return FindIcon(GetObjectIdArg(state, 1), out);
}

// A new object over the entries, appended to the list; a nil id pushes its handle.
int RegisterIcon(VmState *state, int automatic, int number, IconImageEntry *entries)
{
    // Takes over the entries in every case: they are freed if the object cannot be allocated, so
    // callers must not touch them afterwards.
    auto *icon = static_cast<IconObject *>(MemAlloc(sizeof(IconObject), 1));
    if (!icon) {
        FreeIconEntries(entries);
        return ERR_MEM;
    }
    // The old icon of that number goes only once its replacement exists.
    if (!automatic) RemoveIcon(state, ObjectId{number, nullptr});
    // An automatic icon is identified by its own address, with number 0, and the same address is
    // pushed as its handle; a numbered one has a null pointer in its id.
    icon->header =
        ObjectHeader{OBJ_ICON, automatic ? 0 : number, automatic ? icon : nullptr, nullptr, nullptr};
    icon->entries = entries;
    AppendObject(&IconList, &icon->header);
    if (!automatic) return 0;
    lua_pushlightuserdata(state, icon);
    // One value was pushed for the script. The commands use their return value both for this count
    // and for error codes.
    return 1;
}

// ---- Commands ---------------------------------------------------------------------------

int CreateIconCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 8, 0);
    int automatic = 0;
    const int number = GetOptIntArg(state, 1, &automatic);
    luaL_checktable(state, 2);
    IconImageEntry *entries = nullptr;
    ErrorCode code = 0;
    int count = 0;
    // The entry tables are read from index 0 up to the first nil, so an entry behind a gap is not
    // seen. With entries at 0, 1 and 3 the icon gets two.
    for (;; count++) {
        VmRawGetIndex(state, 2, count);
        const int type = lua_type(state, -1);
        if (type == VM_TNIL) {
            lua_settop(state, -2);
            break;
        }
        int position = 0;
        // The entry table has just been pushed, so the stack top is its index. It is passed as an
        // absolute number because reading fields pushes further values.
        code =
            type == VM_TTABLE ? AddIconEntry(state, lua_gettop(state), &entries, &position) : ERR_TABLEORNIL;
        // Pops the entry table before the error test, so the stack is level on both ways out.
        lua_settop(state, -2);
        if (code) break;
    }
    // A table without entries makes no icon. On any error the entries gathered so far belong to no
    // object yet and are freed here.
    if (!code && count == 0) code = ERR_WRONGUSAGE;
    if (code) {
        FreeIconEntries(entries);
        return code;
    }
    return RegisterIcon(state, automatic, number, entries);
}

int LoadIconCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 8, 0);
    int automatic = 0;
    const int number = GetOptIntArg(state, 1, &automatic);
    const char *name = ResolveLinkedFileArg(state, 2, 0, nullptr);
    char loader[256] = "", adapter[256] = "";
    if (lua_gettop(state) >= 3) {
        luaL_checktable(state, 3);
        GetTableStringField(state, 3, "loader", loader, sizeof loader, nullptr);
        GetTableStringField(state, 3, "adapter", adapter, sizeof adapter, nullptr);
    }
    PrintProgress(GetMessageString(MSG_LOADINGICONIMAGE), name, 0);
    IconImageEntry *entries = nullptr;
    // An icon already registered under this number is still in place if loading fails, since
    // RegisterIcon is reached only on success.
    if (ErrorCode code = LoadIconFile(name, loader, adapter, &entries)) return code;
    PrintDone();
    return RegisterIcon(state, automatic, number, entries);
}

int SaveIconCommand(VmState *state)
{
    IconObject *icon = nullptr;
    if (ErrorCode code = IconArg(state, 2, 2, &icon)) return code;
    return SaveIconFile(icon->entries, luaL_checklstring(state, 2, nullptr));
}

int FreeIconCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return RemoveIcon(state, GetObjectIdArg(state, 1));
}

int AddIconImageCommand(VmState *state)
{
    IconObject *icon = nullptr;
    if (ErrorCode code = IconArg(state, 2, 2, &icon)) return code;
    luaL_checktable(state, 2);
    int position = 0;
    // The object's own list is passed, so the new entry is in the icon at once. The script gets
    // its position by width, which also shifts the positions of the entries behind it.
    if (ErrorCode code = AddIconEntry(state, 2, &icon->entries, &position)) return code;
    lua_pushnumber(state, position);
    return 1;
}

int RemoveIconImageCommand(VmState *state)
{
    IconObject *icon = nullptr;
    if (ErrorCode code = IconArg(state, 2, 2, &icon)) return code;
    const int position = VmCheckInt(state, 2);
    IconImageEntry *entry = IconEntryAt(icon->entries, position);
    if (!entry) return ERR_ICONENTRY;
    // The last entry cannot be removed. The position is tested first, so on an icon with one entry
    // position 2 gives ERR_ICONENTRY and position 1 gives ERR_WRONGUSAGE.
    if (!icon->entries->next) return ERR_WRONGUSAGE;
    // The walk goes over the links rather than the entries, so removing the first entry updates
    // the icon's list head without a special case.
    for (IconImageEntry **link = &icon->entries; *link; link = &(*link)->next)
        if (*link == entry) {
            *link = entry->next;
            break;
        }
    FreeIconEntry(entry);
    return 0;
}

int SetStandardIconImageCommand(VmState *state)
{
    IconObject *icon = nullptr;
    if (ErrorCode code = IconArg(state, 2, 2, &icon)) return code;
    const int position = VmCheckInt(state, 2);
    IconImageEntry *chosen = nullptr;
    // Position 0 is allowed and leaves chosen null, so the loop below clears the flag of each
    // entry and the icon has no standard one.
    if (position != 0 && !(chosen = IconEntryAt(icon->entries, position))) return ERR_ICONENTRY;
    for (IconImageEntry *e = icon->entries; e; e = e->next)
        e->standard = e == chosen ? 1 : 0;
    return 0;
}

// ---- GetAttribute -----------------------------------------------------------------------

// The sizes answer for the entry that the parameter names, else the standard (or first) one;
// ATTRSTANDARD tells whether the named entry is standard, else the standard's position.
int AnswerIcon(VmState *state, void *object, int attribute, int parameter)
{
    auto *icon = static_cast<IconObject *>(object);
    const int count = CountIconEntries(icon->entries);
    IconImageEntry *entry = nullptr;
    // The parameter is the stack index of the position argument, 0 when the script gave none. A
    // position that names no entry leaves entry null, which matters only to the attributes that
    // need an entry; the counts are still answered.
    if (parameter) {
        entry = IconEntryAt(icon->entries, VmCheckInt(state, parameter));
    } else {
        // The step expression runs once more after the match, so position ends one past it: with
        // the second entry standard it stops at 3 and 2 is pushed. Without a standard entry the
        // answer is 0.
        int position = 1;
        for (IconImageEntry *e = icon->entries; e && !entry; e = e->next, position++)
            if (e->standard) entry = e;
        if (attribute == ATTRSTANDARD) {
            lua_pushnumber(state, entry ? position - 1 : 0);
            return 1;
        }
        // Comes after the ATTRSTANDARD answer, otherwise an icon without a standard entry would
        // seem to have one.
        if (!entry) entry = icon->entries;
    }
    switch (attribute) {
    case ATTRNUMENTRIES:
    case ATTRNUMFRAMES:
        lua_pushnumber(state, count);
        return 1;
    case ATTRWIDTH:
    case ATTRHEIGHT:
    case ATTRSTANDARD:
        if (!entry) return ERR_ICONENTRY;
        lua_pushnumber(state, attribute == ATTRWIDTH    ? entry->width
                              : attribute == ATTRHEIGHT ? entry->height
                                                        : entry->standard);
        return 1;
    default:
        return ERR_UNKNOWNATTR;
    }
}

const CommandTableEntry kIconCommands[] = {
    {"CreateIcon", CreateIconCommand},
    {"FreeIcon", FreeIconCommand},
    {"LoadIcon", LoadIconCommand},
    {"SaveIcon", SaveIconCommand},
    {"AddIconImage", AddIconImageCommand},
    {"RemoveIconImage", RemoveIconImageCommand},
    {"SetStandardIconImage", SetStandardIconImageCommand},
    {nullptr, nullptr},
};

} // namespace

ErrorCode RemoveIcon(VmState *state, ObjectId id)
{
    return Icons.Remove(state, id, 0, 1);
}

IconImage *IconToImageList(ObjectId id)
{
    IconObject *icon = nullptr;
    // An id that finds no icon gives null, the same answer as a failed rendering, so callers
    // cannot tell the two apart.
    return FindIcon(id, &icon) ? nullptr : IconEntriesToImageList(icon->entries);
}

IconImage *IconImageAtSize(ObjectId id, const double *scale, int flags)
{
    IconObject *icon = nullptr;
    return FindIcon(id, &icon) ? nullptr : IconEntriesImageAtSize(icon->entries, scale, flags);
}

ErrorCode InitIconLibrary(VmState *state)
{
    RegisterGlobalCommands(state, kIconCommands, "icon");
    RegisterAttributeKind(OBJ_ICON, AttributeKind{FindObjectForAttribute<Icons>, AnswerIcon, 1});
    // A second open (a new VM in the same process) must not count the list twice.
    RemoveObjectTypes(&IconList);
    return RegisterObjectList(&IconList);
}

void FreeIconLibrary(VmState *state)
{
    // The icon objects go through the VM state; the application icon list and slots belong to no
    // script object and are freed separately.
    Icons.FreeAll(state);
    FreeAppIconList();
    ClearAppIconSlots();
}

// ---- The application icons --------------------------------------------------------------

ErrorCode LoadAppIconFile(AppletRecord *applet, CmdLineRecord *cmdline)
{
    // Icon files named on the command line or in the configuration file take their slots.
    for (UnlistedOption *option = cmdline->unlistedOptions; option; option = option->next) {
        // An option needs both a name and a value to count. Slot keys are compared without regard
        // to case, and when a slot is named twice the later option replaces the earlier copy.
        if (!option->name || !option->value) continue;
        for (int slot = 0; slot < kIconSlotCount; slot++) {
            if (strcasecmp(option->name, AppIconSlotKey(slot)) != 0) continue;
            const size_t length = std::strlen(option->value);
            auto *copy = static_cast<char *>(MemAlloc(length + 1, 0));
            if (!copy) return ERR_MEM;
            std::memcpy(copy, option->value, length + 1);
            MemFree(AppIconSlots[slot].name);
            AppIconSlots[slot].name = copy;
        }
    }
    const PreprocessorObject *declaration = applet->declarations;
    while (declaration && declaration->type != DECL_APPICON)
        declaration = declaration->next;
    // Without a declared application icon the slots keep the files named by options, which
    // BuildAppIconList passes on later.
    if (!declaration || !declaration->name) return 0;
    const bool verbose = !cmdline->quiet;
    char linked[kPlayerPathSize];
    const char *name = declaration->name;
    if (declaration->linked) {
        if (!GetLinkedFileName(cmdline, declaration, linked, sizeof linked)) return ERR_MEM;
        name = linked;
    }
    if (verbose) PrintProgress(GetMessageString(MSG_LOADINGICONIMAGE), name, 0);
    IconImageEntry *entries = nullptr;
    // Errors leave here before the slots are touched, so the names taken from the options are
    // still set.
    if (ErrorCode code = LoadIconFile(name, declaration->loader, declaration->adapter, &entries)) return code;
    // A declared icon that loads wins over the options: all slot names are dropped, then the slots
    // are filled from its entries. FillAppIconSlots also takes over the entries, so they are not
    // freed here.
    for (AppIconSlot &slot : AppIconSlots) {
        MemFree(slot.name);
        slot.name = nullptr;
    }
    FillAppIconSlots(entries);
    if (verbose) PrintDone();
    return 0;
}

ErrorCode BuildAppIconList(int flags)
{
    (void)flags;
    const char *names[kIconSlotCount];
    int standard[kIconSlotCount];
    for (int slot = 0; slot < kIconSlotCount; slot++) {
        // The names are borrowed from the slots, not copied, so the slots must stay filled until
        // the call below has used them.
        names[slot] = AppIconSlots[slot].name;
        standard[slot] = AppIconSlots[slot].flagged;
    }
    return BuildAppIconImages(names, standard, !KernelConsoleFlags.quiet);
}

void FreeAppIconBuffers()
{
    FreeAppIconList();
    ClearAppIconSlots();
}
