// Presets and release of the start-up records, and the list of declared objects.
#include "kernel/process/player_records.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/applet/applet.h"
#include "kernel/vfs/vfs.h"
#include "platform/files.h"

#include <cstring>

// Presets the start-up records and manages the applet's singly linked list of declared objects.
// AddPreprocessorObject copies the strings and most type records into a new object and appends it,
// so the list keeps the order of declaration; FindDeclaration searches it, and
// FreePreprocessorObject releases an object with what its type owns. Menu, icon and require
// records are taken over by pointer instead, so a successful add moves their ownership to the
// list. The display and backfill presets clear the whole record first, then set the fields whose
// unset or default value is not 0.
void InitBackfillRecord(BackfillRecord *record)
{
    std::memset(record, 0, sizeof *record);
    record->color = -1;
    record->endColor = -1;
    record->x = -100000;
    record->y = -100000;
    record->transparentColor = -1;
}

void InitBackfillOptions(BackfillOptions *options)
{
    std::memset(options, 0, sizeof *options);
    options->displayMode = 1;
    InitBackfillRecord(&options->backfill);
}

// With keep set, the stop count and angle already in the record survive; the type, centre, balance
// and border are overwritten either way.
void InitGradientDefaults(GradientSpec *gradient, int keep)
{
    gradient->type = 2; // LINEAR
    gradient->centreX = 0.5;
    gradient->centreY = 0.5;
    gradient->balance = 0.5;
    gradient->border = 0;
    if (!keep) {
        gradient->stopCount = 0;
        gradient->angle = 0;
    }
}

void InitDisplayDeclaration(DisplayDeclaration *record)
{
    // The clear also wipes the nested gradient and backfill, so their own presets have to run
    // after it.
    std::memset(record, 0, sizeof *record);
    StrCopy(record->title, sizeof record->title, "Veltrixon");
    record->x = -100000;
    record->y = -100000;
    record->width = 640;
    record->height = 480;
    record->scaleFactor = 1.0;
    record->fillStyle = 1;
    record->menu = -1;
    InitGradientDefaults(&record->gradient, 0);
    InitBackfillOptions(&record->backfillOptions);
}

// Siblings are walked in the loop and only submenus recurse, so stack use grows with the nesting
// depth, not with the length of a menu. A null menu does nothing.
void FreeDeclaredMenuTree(MenuNode *menu)
{
    while (menu) {
        MenuNode *next = menu->next;
        FreeDeclaredMenuTree(menu->submenu);
        MemFree(menu->text);
        MemFree(menu->id);
        MemFree(menu->hotkey);
        MemFree(menu);
        menu = next;
    }
}

namespace
{
// Releases only the strings; the struct itself is embedded in its IconEntry and goes with that.
void FreeImageRef(IconImageRef &image)
{
    MemFree(image.name);
    MemFree(image.loader);
    MemFree(image.adapter);
}
} // namespace

void FreeDeclaredIconEntries(IconEntry *entries)
{
    while (entries) {
        IconEntry *next = entries->next;
        FreeImageRef(entries->image);
        FreeImageRef(entries->selectedImage);
        MemFree(entries);
        entries = next;
    }
}

void FreeTagList(RequireTag *list, int plainFree)
{
    (void)plainFree;
    while (list) {
        RequireTag *next = list->next;
        // One call per node is enough, because key and string lie inside the node's block and must
        // not be freed on their own.
        MemFree(list);
        list = next;
    }
}

// Does not unlink the object: a caller that keeps the list has to take it out first, as the icon
// replacement in AddPreprocessorObject does.
void FreePreprocessorObject(PreprocessorObject *object)
{
    if (!object) return;
    switch (object->type) {
    case DECL_MENU:
        FreeDeclaredMenuTree(static_cast<MenuNode *>(object->record));
        break;
    case DECL_ICON:
        FreeDeclaredIconEntries(static_cast<IconEntry *>(object->record));
        break;
    case DECL_REQUIRE:
        FreeTagList(static_cast<RequireTag *>(object->record), 1);
        break;
    case DECL_DIRECTORY:
        // The record is null when a directory was declared without one. The tree goes first, since
        // its only pointer here lies in the record freed next.
        if (object->record) FreeLinkedDirTree(static_cast<DirectoryDeclaration *>(object->record)->tree);
        MemFree(object->record);
        break;
    default:
        MemFree(object->record);
        break;
    }
    MemFree(object->name);
    MemFree(object->sourceFile);
    MemFree(object->declarationDir);
    MemFree(object->loader);
    MemFree(object->adapter);
    MemFree(object);
}

void FreePreprocessorObjects(PreprocessorObject **list)
{
    PreprocessorObject *object = *list;
    while (object) {
        PreprocessorObject *next = object->next;
        FreePreprocessorObject(object);
        object = next;
    }
    *list = nullptr;
}

// Ids count per type, so brush 1 and sample 1 are different objects. With duplicates the earliest
// declaration wins.
PreprocessorObject *FindDeclaration(AppletRecord *applet, int type, int id)
{
    for (PreprocessorObject *object = applet->declarations; object; object = object->next)
        if (object->type == type && object->id == id) return object;
    return nullptr;
}

namespace
{

// Null and empty text both give null, so null alone does not mean that memory ran out; the caller
// has to look at the source text too.
char *CopyOrNull(const char *text)
{
    if (!text || !*text) return nullptr;
    size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(MemAlloc(length + 1, 0));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

// Kinds for which AddPreprocessorObject records the current directory in declarationDir.
bool NamesFile(int type)
{
    switch (type) {
    case DECL_BGPIC:
    case DECL_BRUSH:
    case DECL_ANIM:
    case DECL_MUSIC:
    case DECL_SAMPLE:
    case DECL_SPRITE:
    case DECL_FILE:
    case DECL_VIDEO:
    case DECL_ICONFILE:
    case DECL_APPICON:
    case DECL_DIRECTORY:
        return true;
    default:
        return false;
    }
}

// A copy of the type record; for the image kinds a zeroed one with no global alpha when none
// is given. MENU, ICON and REQUIRE take the pointer itself.
bool CopyRecord(PreprocessorObject *object, const void *record)
{
    size_t size = 0;
    switch (object->type) {
    case DECL_DISPLAY:
        size = sizeof(DisplayDeclaration);
        break;
    case DECL_BUTTON:
        size = sizeof(ButtonDeclaration);
        break;
    case DECL_BGPIC:
        size = sizeof(BGPicDeclaration);
        break;
    case DECL_BRUSH:
    case DECL_ANIM:
    case DECL_SPRITE:
        size = sizeof(ImageDeclaration);
        break;
    case DECL_DIRECTORY:
        // Without a record the size stays 0 and the object keeps a null record, unlike the other
        // copied kinds, which get a preset or zeroed one.
        size = record ? sizeof(DirectoryDeclaration) : 0;
        break;
    case DECL_MENU:
    case DECL_ICON:
    case DECL_REQUIRE:
        // The const is cast away because the object now owns the record and frees it later.
        object->record = const_cast<void *>(record);
        return true;
    // The remaining kinds carry no record; one passed in is ignored.
    default:
        return true;
    }
    if (size == 0) return true;
    object->record = MemAlloc(size, 1);
    if (!object->record) return false;
    if (record) {
        std::memcpy(object->record, record, size);
    } else if (object->type == DECL_BRUSH || object->type == DECL_ANIM || object->type == DECL_SPRITE) {
        static_cast<ImageDeclaration *>(object->record)->globalAlpha = -1;
    } else if (object->type == DECL_DISPLAY) {
        InitDisplayDeclaration(static_cast<DisplayDeclaration *>(object->record));
    } else if (object->type == DECL_BGPIC) {
        InitGradientDefaults(&static_cast<BGPicDeclaration *>(object->record)->gradient, 0);
    }
    return true;
}

} // namespace

// The applet's list is touched only after the allocations checked for failure have succeeded, so
// ERR_MEM leaves it as it was.
ErrorCode AddPreprocessorObject(AppletRecord *applet, int type, int id, const char *name, int value,
                                uint32_t flags, int line, int linked, const char *loader, const char *adapter,
                                const void *record)
{
    auto *object = static_cast<PreprocessorObject *>(MemAlloc(sizeof(PreprocessorObject), 1));
    if (!object) return ERR_MEM;
    object->type = type;
    object->id = id;
    object->value = value;
    object->flags = flags;
    object->line = line;
    object->name = CopyOrNull(name);
    object->loader = CopyOrNull(loader);
    object->adapter = CopyOrNull(adapter);
    // CopyRecord comes last so that a failed string copy skips it. A failed add therefore never
    // holds a copied directory record, whose tree FreePreprocessorObject would free while the
    // caller still has it.
    bool failed = (name && *name && !object->name) || (loader && *loader && !object->loader) ||
                  (adapter && *adapter && !object->adapter) || !CopyRecord(object, record);
    if (!failed && NamesFile(type)) {
        char directory[kPlayerPathSize];
        // Changing to "." stays in place and serves to get the current path, in a block that is
        // freed here. If this or the copy fails, declarationDir stays null and the add still
        // succeeds.
        char *previous = OsChangeDir(".");
        if (previous) {
            StrCopy(directory, sizeof directory, previous);
            MemFree(previous);
            object->declarationDir = CopyOrNull(directory);
        }
    }
    if (failed) {
        // The pointer records stay the caller's.
        if (type == DECL_MENU || type == DECL_ICON || type == DECL_REQUIRE) object->record = nullptr;
        FreePreprocessorObject(object);
        return ERR_MEM;
    }
    // These five font names are never marked as linked, even when the caller passes linked.
    object->linked =
        linked &&
        !(type == DECL_FONT && name &&
          (std::strcmp(name, ":::default_sans") == 0 || std::strcmp(name, ":::default_serif") == 0 ||
           std::strcmp(name, ":::default_mono") == 0 || std::strcmp(name, ":::default_bitmap") == 0 ||
           std::strcmp(name, ":::default_truetype") == 0));
    // Points at the link to change rather than at a node, so an empty list and a removed first
    // node need no special case.
    PreprocessorObject **tail = &applet->declarations;
    if (type == DECL_APPICON) {
        // A new application icon replaces an earlier one.
        while (*tail) {
            if ((*tail)->type == DECL_APPICON) {
                PreprocessorObject *old = *tail;
                *tail = old->next;
                FreePreprocessorObject(old);
                // The link already leads to the successor of the removed node; advancing as well
                // would skip that one. From A, icon, B the result is A, B and then the new icon at
                // the end.
                continue;
            }
            tail = &(*tail)->next;
        }
    }
    while (*tail)
        tail = &(*tail)->next;
    *tail = object;
    return 0;
}

ErrorCode AddDefaultDisplay(AppletRecord *applet, const char *title)
{
    DisplayDeclaration display;
    InitDisplayDeclaration(&display);
    display.flags |= DISPFLAG_ACTIVE;
    if (title && *title) StrCopy(display.title, sizeof display.title, title);
    // The local record may be passed because a display record is copied.
    return AddPreprocessorObject(applet, DECL_DISPLAY, 1, nullptr, 0, 0, 0, 0, nullptr, nullptr, &display);
}
