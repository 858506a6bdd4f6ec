// LoadApplet: opens the container (a file, the applet block behind the executable, or the
// inflated copy of a compressed one) and reads its tag list into the applet record.
#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/applet/applet.h"
#include "kernel/applet/applet_reader.h"
#include "kernel/applet/applet_tags.h"
#include "kernel/errors/errors.h"
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "kernel/process/player_records.h"
#include "kernel/process/process.h"
#include "kernel/process/settings.h"
#include "kernel/vfs/compress.h"
#include "kernel/vfs/vfs.h"
#include "platform/files.h"
#include "platform/startup_hooks.h"
#include "platform/system.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstdio>
#include <cstring>
#include <string>

// Opens the applet container, checks its magic and turns its tag list into the applet record, the
// display defaults, the registered constants and the icon slots. LoadApplet settles the path, the
// current folder and, for a compressed container, an inflated temporary copy, then passes the open
// file to ReadAppletTags. There WalkAppletTags hands simple tags to TagReader::Tag and longer
// blocks to TagReader::Section, which share one TagContext. The reading helpers give up through
// FailContainer, and ReadAppletTags turns the resulting ContainerFailure into an ErrorCode. What
// was read before a failure stays in the record until FreeAppletContents releases it.
AppIconSlot AppIconSlots[kAppIconSlotCount];
// Indexed by slot modulo 10, so slots 3 and 13 both stand for 48x48, one in each set.
const int kAppIconSizes[kAppIconSlotCount / 2] = {16, 24, 32, 48, 64, 96, 128, 256, 512, 1024};

namespace
{

// One less than the buffer size leaves room for the closing zero when such a string is copied into
// a fixed buffer.
constexpr size_t kPathLength = kPlayerPathSize - 1;
constexpr size_t kNameLength = kPlayerNameSize - 1;

// The folder that was current before LoadApplet changed it.
char StartDirectory[kPlayerPathSize];
// Stays true after the first folder change, so a later LoadApplet keeps the folder recorded first
// until ForgetStartDirectory clears it.
bool HaveStartDirectory = false;

// The working state of one ReadAppletTags call. The pointers are borrowed from the caller. The
// version starts as the one in the applet record, is replaced by the version tag, and decides how
// later declarations and backfills are read.
struct TagContext {
    VmState *state;
    CmdLineRecord *cmdline;
    AppletRecord *applet;
    ContainerReader *reader;
    const char *container;
    ContainerVersion version;
    // Used at the moment the default display is created, so a title tag has to come before the
    // first tag that needs that display.
    std::string defaultTitle;
    // Cached result of DefaultDisplay. It stays valid during the walk because declarations are
    // separate list nodes that are appended and not moved.
    PreprocessorObject *defaultDisplay = nullptr;
};

void FreeLinkedFiles(LinkedFileEntry *entry)
{
    while (entry) {
        // The link has to be read before the node that holds it is freed.
        LinkedFileEntry *next = entry->next;
        MemFree(entry->name);
        MemFree(entry->sourceFile);
        MemFree(entry);
        entry = next;
    }
}

void FreeIncludedFiles(IncludedFileEntry *entry)
{
    while (entry) {
        IncludedFileEntry *next = entry->next;
        MemFree(entry->includedFile);
        MemFree(entry->containingFile);
        MemFree(entry);
        entry = next;
    }
}

// The source file of bytes read from `container`: none when it is the applet itself.
char *SourceFileFor(const TagContext &c)
{
    // Compares the paths as text. For an inflated container the two differ, so its entries carry
    // the temporary file's name. A null source file is later read as the applet path itself.
    if (std::strcmp(c.container, c.cmdline->appletPath) == 0) return nullptr;
    return DupContainerString(c.container);
}

DisplayDeclaration &DefaultDisplay(TagContext &c)
{
    // Simple display tags all change DISPLAY 1. One that a section has already declared is reused,
    // otherwise one is created with the defaults and the title seen so far.
    if (!c.defaultDisplay) {
        c.defaultDisplay = FindDeclaration(c.applet, DECL_DISPLAY, 1);
        if (!c.defaultDisplay) {
            if (AddDefaultDisplay(c.applet, c.defaultTitle.c_str())) FailContainer(ERR_MEM);
            // AddDefaultDisplay returns just an error code, so the new node has to be looked up.
            c.defaultDisplay = FindDeclaration(c.applet, DECL_DISPLAY, 1);
        }
    }
    return *static_cast<DisplayDeclaration *>(c.defaultDisplay->record);
}

void AppendDeclaration(AppletRecord *applet, PreprocessorObject *object)
{
    // Appending at the tail keeps the container's order, which matters because FindDeclaration
    // returns the first match.
    PreprocessorObject **tail = &applet->declarations;
    while (*tail)
        tail = &(*tail)->next;
    *tail = object;
}

void ReadIncludedFiles(TagContext &c, int tag)
{
    // The three tags share one layout with two differences: tag 8 has no containing file, and tag
    // 33 stores its strings in the XString form instead of the ZString form.
    ContainerReader &r = *c.reader;
    uint32_t count = r.U32();
    // Starts behind the entries of an earlier section, so several sections add up instead of
    // replacing each other.
    IncludedFileEntry **tail = &c.applet->includedFiles;
    while (*tail)
        tail = &(*tail)->next;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t first = r.S32(), last = r.S32(), offset = r.S32();
        std::string included = tag == 33 ? r.XString(kPathLength) : r.ZString(kPathLength);
        std::string containing;
        if (tag != 8) containing = tag == 33 ? r.XString(kPathLength) : r.ZString(kPathLength);
        auto *entry = static_cast<IncludedFileEntry *>(MemAlloc(sizeof(IncludedFileEntry), 1));
        if (!entry) FailContainer(ERR_MEM);
        *tail = entry;
        // The entry is in the list before its strings are copied, so FreeAppletContents can reach
        // it if a later step fails. Nothing here writes its next pointer, so the end of the list
        // depends on the allocation arriving zeroed.
        tail = &entry->next;
        entry->firstLine = first;
        entry->lastLine = last;
        entry->lineOffset = offset;
        entry->includedFile = DupContainerString(included);
        entry->containingFile = DupContainerString(containing, true);
    }
}

void ReadLabels(TagContext &c)
{
    ContainerReader &r = *c.reader;
    VmState *state = c.state;
    uint32_t count = r.U32();
    lua_pushstring(state, "labels");
    lua_gettable(state, VM_REGISTRYINDEX);
    // Reuses the registry table when there is one. Otherwise the new table is stored through a
    // second reference, so in both cases one table stays on top of the stack for the loop.
    if (lua_type(state, -1) != VM_TTABLE) {
        lua_settop(state, -2);
        lua_newtable(state);
        lua_pushstring(state, "labels");
        lua_pushvalue(state, -2);
        lua_settable(state, VM_REGISTRYINDEX);
    }
    try {
        for (uint32_t i = 0; i < count; ++i) {
            int32_t value = r.S32();
            std::string name = r.ZString(kNameLength);
            // Label names are keyed in lower case, so names differing just in case share one key
            // and the later value replaces the earlier.
            LowerString(name.data());
            lua_pushstring(state, name.c_str());
            lua_pushnumber(state, value);
            // With key and value pushed, the table lies third from the top.
            lua_settable(state, -3);
        }
    } catch (...) {
        // Takes the table off the stack before the failure travels on to ReadAppletTags.
        lua_settop(state, -2);
        throw;
    }
    lua_settop(state, -2);
}

void ReadLinkedFiles(TagContext &c)
{
    ContainerReader &r = *c.reader;
    uint32_t count = r.U32();
    // This second number is read to move past it; its value is not used.
    r.U32();
    LinkedFileEntry **tail = &c.applet->linkedFiles;
    while (*tail)
        tail = &(*tail)->next;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name = r.ZString(kPathLength);
        int32_t size = r.S32();
        int64_t offset, length;
        // An entry of size -2 has neither bytes nor a position behind it, so it is dropped and the
        // next entry follows at once.
        if (size == -2) continue;
        // Size -1 means the bytes lie elsewhere in the block: length and then offset follow, and
        // the range is checked before the entry is accepted.
        if (size == -1) {
            length = r.U32();
            offset = r.U32();
            r.CheckBlockRange(static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
        } else if (size >= 0) {
            // The bytes follow inline. Offsets count from the block start: at position 1500 in a
            // block starting at 1000 the entry gets offset 500. The bytes are skipped here and
            // reached later through the name built from offset and size.
            offset = r.Position() - r.BlockStart();
            length = size;
            r.Skip(static_cast<uint64_t>(size));
        } else {
            FailContainer(ERR_READ);
        }
        auto *entry = static_cast<LinkedFileEntry *>(MemAlloc(sizeof(LinkedFileEntry), 1));
        if (!entry) FailContainer(ERR_MEM);
        *tail = entry;
        tail = &entry->next;
        entry->offset = offset;
        entry->size = length;
        entry->name = DupContainerString(name);
        entry->sourceFile = SourceFileFor(c);
    }
}

void ReadConstants(TagContext &c)
{
    ContainerReader &r = *c.reader;
    // The list has no count; an empty name ends it.
    for (;;) {
        std::string name = r.ZString(kNameLength);
        if (name.empty()) return;
        int kind = r.Byte();
        // Declared outside the branch because the entry points into it until RegisterConstants has
        // returned.
        std::string text;
        ConstantEntry entries[2] = {};
        entries[0].name = name.c_str();
        if (kind) {
            text = r.ZString(65535);
            entries[0].string = text.c_str();
        } else {
            entries[0].value = r.Double();
        }
        RegisterConstants(c.state, entries, 1);
    }
}

void ReadScript(TagContext &c)
{
    ContainerReader &r = *c.reader;
    uint32_t size = r.U32();
    // Checked before allocating, so a damaged size cannot ask for a huge buffer. With 5000 bytes
    // announced and 1200 left, the read ends in ERR_UNEXPECTEDEOF with both numbers in the detail
    // text.
    if (static_cast<uint64_t>(size) > static_cast<uint64_t>(r.Remaining())) {
        const std::string detail = "the compiled script of " + std::to_string(size) +
                                   " bytes runs past the end of the file (" + std::to_string(r.Remaining()) +
                                   " bytes left)";
        SetErrorDetail(ERR_UNEXPECTEDEOF, detail.c_str());
        FailContainer(ERR_UNEXPECTEDEOF);
    }
    // The extra byte keeps the request above zero even for an empty script.
    auto *bytes = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(size) + 1, 0));
    if (!bytes) FailContainer(ERR_MEM);
    MemFree(c.applet->compiledScript);
    c.applet->compiledScript = bytes;
    // The record owns the buffer from here on, but the size stays 0 until all bytes have arrived,
    // so a failed read never leaves a size that covers unread bytes.
    c.applet->scriptSize = 0;
    r.Bytes(bytes, size);
    c.applet->scriptSize = size;
}

// The application-icon block at the reader's position: entries matched against the slots.
void ReadIconBlock(ContainerReader &r, const char *container, bool skipZeros)
{
    // The icon block is optional: the end of the data, or a first byte other than 'I', means there
    // are no icons and is not an error.
    if (r.AtEnd()) return;
    uint8_t first = r.Byte();
    while (skipZeros && first == 0) {
        if (r.AtEnd()) return;
        first = r.Byte();
    }
    if (first != 'I') return;
    r.Skip(2);
    for (;;) {
        int16_t width = r.S16();
        // A width of 0 ends the entry list; no other fields follow it.
        if (width == 0) return;
        int16_t height = r.S16();
        uint8_t flags = r.Byte();
        uint32_t size = r.U32();
        int64_t offset = r.Position() - r.BlockStart();
        r.Skip(size);
        // Flag bit 0 picks the second set and bit 1 is kept in the slot. A 48x48 entry with flags
        // 3 lands in slot 13 with flagged 1, with flags 0 in slot 3 with flagged 0. Entries that
        // are not square or have an unlisted size match no slot and are passed over.
        int firstSlot = (flags & 1) ? kAppIconSlotCount / 2 : 0;
        for (int slot = firstSlot; slot < kAppIconSlotCount; ++slot) {
            int side = kAppIconSizes[slot % (kAppIconSlotCount / 2)];
            if (side != width || side != height) continue;
            char embedded[32];
            std::snprintf(embedded, sizeof embedded, "%dx%d", width, height);
            char name[kPlayerPathSize];
            // When the virtual name does not fit, the entry is dropped and the slot keeps what it
            // had.
            if (!MakeChunkName(embedded, name, sizeof name, offset, size, r.BlockStart(), container)) break;
            // Copied before the old name is freed, so a failing copy leaves the slot with its
            // former name.
            char *copy = DupContainerString(name);
            MemFree(AppIconSlots[slot].name);
            AppIconSlots[slot].name = copy;
            AppIconSlots[slot].flagged = (flags & 2) ? 1 : 0;
            break;
        }
    }
}

// The flag of the default display that a one-byte display tag switches on.
uint32_t DefaultDisplayFlag(int tag)
{
    switch (tag) {
    case 18:
        return DISPFLAG_BORDERLESS;
    case 19:
        return DISPFLAG_FIXED;
    case 20:
        return DISPFLAG_SIZEABLE;
    case 24:
        return DISPFLAG_HIDEPOINTER;
    case 25:
        return DISPFLAG_NOMODESWITCH;
    default: // 30
        return DISPFLAG_NOHIDE;
    }
}

void ApplyVersion(TagContext &c, int major, int minor)
{
    // A container newer than this player is refused before its version is recorded; an equal or
    // older one passes.
    if (major > kPlayerVersionMajor || (major == kPlayerVersionMajor && minor > kPlayerVersionMinor)) {
        char text[32];
        std::snprintf(text, sizeof text, "%d.%d", major, minor);
        SetErrorString(text);
        FailContainer(ERR_APPLETVERSION);
    }
    c.applet->versionMajor = major;
    c.applet->versionMinor = minor;
    c.version = {major, minor};
    // Containers up to major version 6 hold ISO-8859-1 text, so 6.9 switches the runtime and 7.0
    // leaves it alone.
    if (major <= 6) SwitchToLatin1(c.state, c.cmdline, c.applet);
}

// Applies the tags up to and including the compiled script.
struct TagReader {
    TagContext &c;

    // Codes without a case here are ignored. Values put in DisplayDefaults are not applied yet;
    // PrepareScript later moves them into DISPLAY 1.
    void Tag(const AppletTag &tag)
    {
        AppletRecord *applet = c.applet;
        const int32_t *f = tag.fields;
        switch (tag.code) {
        case 3: {
            DisplayDeclaration &display = DefaultDisplay(c);
            display.width = f[0];
            display.height = f[1];
            break;
        }
        case 4:
            c.defaultTitle = tag.text;
            break;
        case 5: {
            auto color = static_cast<uint32_t>(f[0]);
            DisplayDeclaration &display = DefaultDisplay(c);
            display.color = color;
            display.gradient.startColour = color;
            break;
        }
        case 6: {
            DisplayDeclaration &display = DefaultDisplay(c);
            display.x = f[0];
            display.y = f[1];
            break;
        }
        case 7:
            DisplayDefaults.desktop = 1;
            break;
        case 10:
            ApplyVersion(c, f[0], f[1]);
            break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 34:
            StoreHeaderString(applet, tag);
            break;
        case 16:
            DisplayDefaults.mode = f[0];
            break;
        case 18:
        case 19:
        case 20:
        case 24:
        case 25:
        case 30: {
            DisplayDeclaration &display = DefaultDisplay(c);
            // A nonzero value switches the flag on, while zero does not clear it. The default
            // display is created in either case.
            if (f[0]) display.flags |= DefaultDisplayFlag(tag.code);
            break;
        }
        case 21:
            DisplayDefaults.backfill.hideTitleBar = f[0];
            break;
        case 22:
            DisplayDefaults.screenWidth = f[0];
            DisplayDefaults.screenHeight = f[1];
            break;
        case 23:
            DisplayDefaults.screenDepth = f[0];
            break;
        case 28: {
            DisplayDeclaration &display = DefaultDisplay(c);
            // Fields 0, 640, 480, 1 give auto scaling to 640x480 with smoothing; a nonzero first
            // field chooses layer scaling instead.
            display.flags |= f[0] ? DISPFLAG_LAYERSCALE : DISPFLAG_AUTOSCALE;
            if (f[3]) display.flags |= DISPFLAG_SMOOTHSCALE;
            display.scaleWidth = f[1];
            display.scaleHeight = f[2];
            break;
        }
        case 29:
            c.cmdline->displayOptionsIgnored = 1;
            break;
        case 32:
            // Combined with the options already set rather than replacing them. PrepareScript
            // tests bits 8 and 16.
            PlayerConfig.runOptions |= static_cast<uint32_t>(f[0]);
            break;
        case 35:
            if (f[0] == 0) SwitchToLatin1(c.state, c.cmdline, applet);
            break;
        }
    }

    bool Section(int code, ContainerReader &r)
    {
        switch (code) {
        case 1:
            ReadScript(c);
            break;
        case 2: {
            uint32_t count = r.U32();
            for (uint32_t i = 0; i < count; ++i) {
                PreprocessorObject *object = ReadDeclaration(r, c.version);
                // Joined to the list before its source file is copied, so the record already owns
                // the object if that copy fails.
                AppendDeclaration(c.applet, object);
                // The bytes of a linked object lie in the file being read.
                object->sourceFile = SourceFileFor(c);
            }
            break;
        }
        case 8:
        case 27:
        case 33:
            ReadIncludedFiles(c, code);
            break;
        case 9:
            ReadLabels(c);
            break;
        case 17: {
            // The title-bar setting comes from tag 21, so it is saved around the read of the spec
            // and survives whichever of the two tags comes first.
            int hideTitleBar = DisplayDefaults.backfill.hideTitleBar;
            ReadBackfillSpec(r, c.version, &DisplayDefaults.backfill);
            DisplayDefaults.backfill.hideTitleBar = hideTitleBar;
            break;
        }
        case 26:
            ReadLinkedFiles(c);
            break;
        case 31:
            ReadConstants(c);
            break;
        }
        // True lets the walk go on to the next tag, also after a code with no case here.
        return true;
    }
};

bool ReadMagic(VfsFile *file, char magic[4])
{
    return VfsRead(file, magic, 4) == 4;
}

bool IsMagic(const char magic[4], const char *expected)
{
    // Compares four bytes while the expected names have three letters, so the literal's closing
    // zero is part of the magic.
    return std::memcmp(magic, expected, 4) == 0;
}

} // namespace

ErrorCode ReadAppletTags(VmState *state, VfsFile *file, int64_t blockStart, const char *container,
                         CmdLineRecord *cmdline, AppletRecord *applet, const char *iconFile,
                         int64_t iconPosition)
{
    int64_t end = VfsFileSize(file);
    // Reading starts where the caller left the file, which has to be just behind the magic.
    int64_t position = VfsSeek(file, 0, VFS_SEEK_CURRENT);
    if (end < 0 || position < 0 || position > end) return ERR_READ;
    ContainerReader reader(file, position, end, blockStart);
    TagContext context{state,   cmdline,   applet,
                       &reader, container, {applet->versionMajor, applet->versionMinor},
                       {},      nullptr};
    // Remembered so that a failure at any depth of the walk leaves the VM stack at its former
    // height.
    int top = lua_gettop(state);
    try {
        TagReader tags{context};
        WalkAppletTags(reader, context.version.major, tags);
        // Without iconFile the walk has left the reader behind the script, where zero bytes may
        // come before the icon block.
        if (!iconFile) {
            ReadIconBlock(reader, container, true);
        } else {
            VfsFile *icons = VfsOpenFile(iconFile, VFS_READ, nullptr);
            if (!icons) FailContainer(ERR_READ);
            int64_t iconEnd = VfsFileSize(icons);
            try {
                if (iconPosition < 0 || iconEnd < iconPosition ||
                    VfsSeek(icons, iconPosition, VFS_SEEK_START) < 0)
                    FailContainer(ERR_READ);
                // Block start 0 makes the icon offsets count from the beginning of the compressed
                // file, which is also the container named in the slots.
                ContainerReader iconReader(icons, iconPosition, iconEnd, 0);
                ReadIconBlock(iconReader, iconFile, false);
            } catch (...) {
                // The icon file is local to this branch, so it has to be closed before the failure
                // leaves it.
                VfsCloseFile(icons);
                throw;
            }
            VfsCloseFile(icons);
        }
    } catch (const ContainerFailure &failure) {
        lua_settop(state, top);
        return failure.code;
    }
    return 0;
}

void FreeAppIconSlots()
{
    for (AppIconSlot &slot : AppIconSlots) {
        MemFree(slot.name);
        // Resetting the slot drops the freed pointer, so later readers find no name.
        slot = AppIconSlot{};
    }
}

void FreeAppletContents(AppletRecord *applet)
{
    MemFree(applet->compiledScript);
    applet->compiledScript = nullptr;
    applet->scriptSize = 0;
    MemFree(applet->scriptText);
    applet->scriptText = nullptr;
    applet->scriptTextSize = 0;
    // The lists are emptied along with the script, so the same record can take another load.
    FreePreprocessorObjects(&applet->declarations);
    FreeIncludedFiles(applet->includedFiles);
    applet->includedFiles = nullptr;
    FreeLinkedFiles(applet->linkedFiles);
    applet->linkedFiles = nullptr;
}

const char *PlayerStartDirectory()
{
    return HaveStartDirectory ? StartDirectory : nullptr;
}

void ForgetStartDirectory()
{
    HaveStartDirectory = false;
    StartDirectory[0] = 0;
}

ErrorCode LoadApplet(VmState *state, CmdLineRecord *cmdline, AppletRecord *applet)
{
    char fullPath[kPlayerPathSize];
    // The path is made full before the folder changes, because the applet file is opened again by
    // this name later. If that fails, the path stays as given.
    if (OsFullPath(cmdline->appletPath, fullPath, sizeof fullPath))
        StrCopy(cmdline->appletPath, sizeof cmdline->appletPath, fullPath);
    VfsFile *file = VfsOpenFile(cmdline->appletPath, VFS_READ, nullptr);
    if (!file) {
        SetErrorString(cmdline->appletPath);
        return ERR_FILEEXIST;
    }

    if (!PlayerConfig.noChdir) {
        char folder[kPlayerPathSize];
        if (Player.linked)
            OsGetBundlePath(folder, sizeof folder, 0);
        else {
            StrCopy(folder, sizeof folder, cmdline->appletPath);
            // Cuts the copy behind the last separator: "games/demo.vxa" becomes "games/". A bare
            // file name leaves an empty folder, and then the current one is kept.
            char *part = GetFilePart(folder);
            *part = 0;
        }
        if (folder[0]) {
            char *previous = OsChangeDir(folder);
            if (previous) {
                // Keeps the folder from before the first change, not one that an earlier applet
                // had made current.
                if (!HaveStartDirectory) {
                    StrCopy(StartDirectory, sizeof StartDirectory, previous);
                    HaveStartDirectory = true;
                }
                MemFree(previous);
            }
        }
    }

    const char *fileName = GetFilePart(cmdline->appletPath);
    size_t nameLength = std::strlen(fileName);
    // The extension chooses the progress message; the format is decided by the magic.
    bool vxa = nameLength >= 4 && CompareNoCase(fileName + nameLength - 4, ".vxa") == 0;
    PrintProgress(GetMessageString(vxa ? MSG_LOADINGAPPLET : MSG_OPENINGSCRIPT), cmdline->appletPath, 1);

    applet->versionKnown = 1;
    int64_t blockStart = Player.linked ? Player.payloadOffset : 0;
    StrCopy(Player.appletContainer, sizeof Player.appletContainer, cmdline->appletPath);
    char compressedPath[kPlayerPathSize] = "";
    int64_t behindStream = -1;
    ErrorCode error = 0;
    char magic[4] = {};
    bool recognised = false;
    int64_t size = VfsFileSize(file);
    // A container of its magic alone is cut short, which the tag list then reports.
    if (size - blockStart >= 4 && VfsSeek(file, blockStart, VFS_SEEK_START) >= 0 && ReadMagic(file, magic)) {
        if (IsMagic(magic, "VXZ")) {
            recognised = true;
            char tempPath[kPlayerPathSize];
            if (!OsTempFileName(tempPath, sizeof tempPath) || !AddTempFileName(tempPath)) {
                if (tempPath[0]) OsDeleteFile(tempPath);
                error = ERR_READFILE;
            } else {
                int64_t used = 0;
                // InflateFile expects the stream from its magic on, which ReadMagic has already
                // consumed.
                VfsSeek(file, blockStart, VFS_SEEK_START);
                error = InflateFile("VXZ", nullptr, tempPath, file, 0, nullptr, &used, nullptr, 0);
                // A stream that used every byte up to the end of the file without ending,
                // or a file that ends inside the stream's header, was cut short.
                if ((error == ERR_ZLIBDATA && used > 0 && blockStart + used >= size) ||
                    (error == ERR_READ && size - blockStart < 8))
                    error = ERR_UNEXPECTEDEOF;
                if (!error) {
                    StrCopy(compressedPath, sizeof compressedPath, cmdline->appletPath);
                    // What follows the compressed stream is the icon block. With a block start of
                    // 0 and 5000 bytes used, ReadAppletTags looks for it at 5000 in the original
                    // file.
                    behindStream = blockStart + used;
                    VfsCloseFile(file);
                    file = VfsOpenFile(tempPath, VFS_READ, nullptr);
                    if (!file) {
                        SetErrorString(tempPath);
                        error = ERR_READFILE;
                    } else {
                        // From here the temporary file is the container. Its block starts at 0,
                        // and the names of linked data have to point into it instead of the
                        // compressed file.
                        blockStart = 0;
                        StrCopy(Player.appletContainer, sizeof Player.appletContainer, tempPath);
                        // The inflated data must carry the plain magic itself. A short read clears
                        // the old bytes, so the check below answers ERR_NOAPPLET.
                        if (!ReadMagic(file, magic)) std::memset(magic, 0, sizeof magic);
                    }
                }
            }
        }
    }
    if (!error && !IsMagic(magic, "VXA")) {
        SetErrorString(GetFilePart(cmdline->appletPath));
        error = ERR_NOAPPLET;
    }
    if (!error) {
        // Set before the tags are read, so an error inside the container is reported with the
        // applet's path.
        cmdline->appletValid = 1;
        Player.appletBlockStart = blockStart;
        error = ReadAppletTags(state, file, blockStart, Player.appletContainer, cmdline, applet,
                               compressedPath[0] ? compressedPath : nullptr, behindStream);
    }
    if (file) VfsCloseFile(file);
    VmRegistrySetString(state, "script", ":none:");
    if (error) {
        PrintFailed();
        // What was wrong inside the container is told with the applet that held it.
        if ((recognised || cmdline->appletValid) && error != ERR_MEM)
            SetErrorFileLocation(cmdline->appletPath);
        return error;
    }
    PrintDone();
    if (!Player.linked && !cmdline->quiet) {
        int declarations = 0;
        for (PreprocessorObject *object = applet->declarations; object; object = object->next)
            ++declarations;
        // Loading counts as 20 of 100, and the rest is shared among the declarations and two
        // further steps. Six declarations give a step of 80 / 8 = 10 and a total of 30.
        Player.progressStep = 80.0 / (declarations + 2);
        Player.progressTotal = 20 + Player.progressStep;
        if (OsStartupProgress(Player.progressTotal)) return ERR_USERABORT;
    }
    return 0;
}
