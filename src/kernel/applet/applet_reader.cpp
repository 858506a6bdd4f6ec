// The container cursor and the reading of declaration records with their type parts.
#include "kernel/applet/applet_reader.h"

#include "common/byte_order.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/vfs/vfs.h"

#include <cstring>
#include <memory>

namespace
{

// Reads one declaration record of an applet container into a heap PreprocessorObject.
// ReadDeclaration takes the common header, then picks by type the reader for the rest, and fetches
// the name last from a separate area of the applet block. The readers pull their fields through
// one ContainerReader, whose position_ has to match the file's own position, so the order of the
// reads is the file format itself. The container version decides which fields are present. A fault
// throws ContainerFailure, and the partly built object is freed on the way out because its parts
// are attached before more is read.
constexpr int kMaxMenuDepth = 32;
constexpr size_t kFieldLength = 255;

// Lets a ContainerFailure thrown halfway through ReadDeclaration free the object together with
// whatever already hangs on it.
struct DeclarationDeleter {
    void operator()(PreprocessorObject *object) const { FreePreprocessorObject(object); }
};
using DeclarationPtr = std::unique_ptr<PreprocessorObject, DeclarationDeleter>;

// The record has to start zeroed: the list readers never set the last next to null, and fields
// that an older container lacks are left untouched.
template <typename Record> Record *NewRecord()
{
    auto *record = static_cast<Record *>(MemAlloc(sizeof(Record), 1));
    if (!record) FailContainer(ERR_MEM);
    return record;
}

// The name of a declaration or image reference: nameLength bytes (terminator included) of
// the name area.
char *ReadAreaName(ContainerReader &reader, uint32_t offset, uint32_t length)
{
    // A length of zero gives a null name, not an empty string, so users of the name have to test
    // for null.
    if (length == 0) return nullptr;
    // Checked before the allocation, so a damaged length fails here instead of asking for a huge
    // buffer.
    reader.CheckBlockRange(offset, length);
    auto *name = static_cast<char *>(MemAlloc(static_cast<size_t>(length) + 1, 0));
    if (!name) FailContainer(ERR_MEM);
    // The buffer has no owner until it is returned, so a failing read has to free it here.
    try {
        reader.ReadBlock(offset, name, length);
    } catch (...) {
        MemFree(name);
        throw;
    }
    // The extra byte allocated above ends the string even if the bytes in the file carry no
    // terminator.
    name[length] = 0;
    return name;
}

void ReadGradientSpec(ContainerReader &reader, GradientSpec *gradient)
{
    gradient->type = reader.Byte();
    // Fractions are stored as whole millionths: a raw 500000 becomes 0.5, and a raw -250000
    // becomes -0.25.
    gradient->centreX = reader.Fixed(1000000.0);
    gradient->centreY = reader.Fixed(1000000.0);
    gradient->balance = reader.Fixed(1000000.0);
    gradient->border = reader.Fixed(1000000.0);
    int count = reader.Byte();
    // The stops go into an array inside the record, so a count above its size must fail before the
    // loop writes to it.
    if (count > GRADIENT_MAX_STOPS) FailContainer(ERR_READ);
    gradient->stopCount = count;
    for (int i = 0; i < count; ++i) {
        gradient->stops[i].colour = reader.U32();
        gradient->stops[i].position = reader.Fixed(1000000.0);
    }
}

void ReadRegionList(ContainerReader &reader, DisplayRegion *regions, int32_t *count)
{
    uint32_t n = reader.U32();
    // The count is compared unsigned, so a stored -1 reads as 4294967295 and is refused rather
    // than slipping through as a small number.
    if (n > static_cast<uint32_t>(kMaxDisplayRegions)) FailContainer(ERR_READ);
    for (uint32_t i = 0; i < n; ++i) {
        DisplayRegion &region = regions[i];
        region.type = reader.S32();
        region.x = reader.S32();
        region.y = reader.S32();
        region.width = reader.S32();
        region.height = reader.S32();
    }
    *count = static_cast<int32_t>(n);
}

void ReadBGPic(ContainerReader &reader, const ContainerVersion &v, BGPicDeclaration *bgpic)
{
    // The defaults come before the version check, so a container older than 4.7 still leaves a
    // usable gradient.
    InitGradientDefaults(&bgpic->gradient, 0);
    if (!v.AtLeast(4, 7)) return;
    bgpic->fillStyle = reader.Byte();
    bgpic->fillColor = reader.U32();
    // The start colour is not stored on its own; it is the fill colour just read.
    bgpic->gradient.startColour = bgpic->fillColor;
    bgpic->gradient.endColour = reader.U32();
    bgpic->gradient.angle = reader.S16();
    bgpic->textureBrush = reader.S32();
    bgpic->textureX = reader.S32();
    bgpic->textureY = reader.S32();
    if (v.major > 4) ReadGradientSpec(reader, &bgpic->gradient);
    if (v.AtLeast(5, 3)) {
        bgpic->scaleWidth = reader.S32();
        bgpic->scaleHeight = reader.S32();
        bgpic->smoothScale = reader.S32();
    }
}

void ReadImage(ContainerReader &reader, const ContainerVersion &v, int type, ImageDeclaration *image)
{
    // Set for all three types, but read from the file for a brush alone; an animation or sprite
    // keeps -1.
    image->globalAlpha = -1;
    switch (type) {
    case DECL_BRUSH:
        image->width = reader.S16();
        image->height = reader.S16();
        image->x = reader.S16();
        image->y = reader.S16();
        image->globalAlpha = reader.S16();
        if (v.major > 4) image->hardware = reader.Byte();
        if (v.AtLeast(5, 3)) {
            image->scaleWidth = reader.S32();
            image->scaleHeight = reader.S32();
            image->smoothScale = reader.S32();
        }
        if (v.major > 5) image->display = reader.S32();
        break;
    case DECL_ANIM:
        if (v.major > 2) image->fromDisk = reader.Byte();
        // AtLeast compares major before minor: 4.0 skips these six fields, while 4.1 and 5.0 both
        // have them.
        if (v.AtLeast(4, 1)) {
            image->width = reader.S16();
            image->height = reader.S16();
            image->frames = reader.S16();
            image->framesPerRow = reader.S16();
            image->x = reader.S16();
            image->y = reader.S16();
        }
        if (v.AtLeast(5, 3)) {
            image->skipLoopFrames = reader.Byte();
            image->deinterlace = reader.Byte();
        }
        break;
    default: // DECL_SPRITE
        image->width = reader.S16();
        image->height = reader.S16();
        image->frames = reader.S16();
        image->framesPerRow = reader.S16();
        image->x = reader.S16();
        image->y = reader.S16();
        break;
    }
}

void ReadDisplay(ContainerReader &reader, const ContainerVersion &v, DisplayDeclaration *display)
{
    InitDisplayDeclaration(display);
    display->bgpic = reader.S32();
    display->x = reader.S32();
    display->y = reader.S32();
    display->width = reader.S32();
    display->height = reader.S32();
    display->color = reader.U32();
    display->gradient.startColour = display->color;
    display->flags = reader.U32();
    // The value is not kept, but its four bytes have to be consumed or the fields after it would
    // be read from the wrong place.
    reader.U32();
    display->scaleWidth = reader.S32();
    display->scaleHeight = reader.S32();
    ReadRegionList(reader, display->dragRegions, &display->dragRegionCount);
    ReadRegionList(reader, display->sizeRegions, &display->sizeRegionCount);
    std::string title = reader.LString(kFieldLength);
    // LString cuts the title to 255 characters, so at most 256 bytes are copied, terminator
    // included.
    std::memcpy(display->title, title.c_str(), title.size() + 1);
    if (v.AtLeast(4, 7)) {
        display->fillStyle = reader.Byte();
        display->gradient.endColour = reader.U32();
        display->gradient.angle = reader.S16();
        display->textureBrush = reader.S32();
        display->textureX = reader.S32();
        display->textureY = reader.S32();
    }
    if (v.major > 4) ReadGradientSpec(reader, &display->gradient);
    if (v.AtLeast(5, 2)) reader.LString(kFieldLength);
    if (v.AtLeast(5, 3)) display->orientation = reader.Byte();
    if (v.major > 5) {
        display->monitor = reader.Byte();
        int hasMenu = reader.Byte();
        int32_t menu = reader.S32();
        // The menu number is in the file whether or not the flag is set, so it is read first and
        // then replaced by -1 when there is no menu.
        display->menu = hasMenu ? menu : -1;
        BackfillOptions &options = display->backfillOptions;
        options.displayMode = reader.Byte();
        options.desktop = reader.Byte();
        options.screenWidth = reader.S16();
        options.screenHeight = reader.S16();
        options.screenDepth = reader.Byte();
        // Held in a local because ReadBackfillSpec begins by running InitBackfillRecord over the
        // same record; the value is stored once that is done.
        int hideTitleBar = reader.Byte();
        ReadBackfillSpec(reader, v, &options.backfill);
        options.backfill.hideTitleBar = hideTitleBar;
        for (int i = 0; i < 3; ++i)
            reader.LString(kFieldLength);
    }
    if (v.major > 7) {
        reader.LString(kFieldLength);
        // Fixed point with 16 fraction bits: a raw 98304 gives 1.5.
        display->scaleFactor = reader.U32() / 65536.0;
        display->flags2 = reader.U32();
    }
}

// Appends the tags of a REQUIRE declaration to *list as they are read.
void ReadRequireTags(ContainerReader &reader, RequireTag **list)
{
    uint32_t count = reader.U32();
    // The tail points at the slot for the next tag, first the caller's list head and then the last
    // tag's next. This keeps file order, and tags already linked stay reachable from the
    // declaration if a later read throws.
    RequireTag **tail = list;
    for (uint32_t i = 0; i < count; ++i) {
        reader.U32(); // the size of the strings that follow, which the copies below know
        std::string key = reader.ZString(kFieldLength);
        int kind = reader.Byte();
        std::string text;
        double number = 0;
        // A nonzero kind is followed by a zero-terminated string, a zero kind by an eight-byte
        // double.
        if (kind)
            text = reader.ZString(65535);
        else
            number = reader.Double();
        // One block holds the tag and its strings, so neither key nor string is an allocation of
        // its own. Key "abc" with text "xy" takes sizeof(RequireTag) + 4 + 3 bytes.
        size_t size = sizeof(RequireTag) + key.size() + 1 + (kind ? text.size() + 1 : 0);
        auto *tag = static_cast<RequireTag *>(MemAlloc(size, 1));
        if (!tag) FailContainer(ERR_MEM);
        char *strings = reinterpret_cast<char *>(tag + 1);
        tag->key = strings;
        std::memcpy(tag->key, key.c_str(), key.size() + 1);
        if (kind) {
            tag->string = strings + key.size() + 1;
            std::memcpy(tag->string, text.c_str(), text.size() + 1);
        }
        tag->number = number;
        *tail = tag;
        tail = &tag->next;
    }
}

// One menu level, appended into *level as it is read.
void ReadMenuLevel(ContainerReader &reader, MenuNode **level, int depth)
{
    // The top level has depth 0, so 33 nested levels are accepted and the next one fails. The
    // limit keeps a damaged file from exhausting the stack through recursion.
    if (depth > kMaxMenuDepth) FailContainer(ERR_READ);
    MenuNode **tail = level;
    for (;;) {
        // The node is created before anything tells whether the level has items, so a level in the
        // file holds at least one.
        auto *node = NewRecord<MenuNode>();
        *tail = node;
        tail = &node->next;
        int16_t length = reader.S16();
        if (length < 0) FailContainer(ERR_READ);
        if (length > 0) {
            std::string text(static_cast<size_t>(length), '\0');
            reader.Bytes(text.data(), text.size());
            node->text = DupContainerString(text.c_str());
        }
        node->id = DupContainerString(reader.LString(kFieldLength), true);
        node->hotkey = DupContainerString(reader.LString(kFieldLength), true);
        node->flags = reader.U32();
        // The byte after an item steers the walk: 0 ends the level, 2 opens a submenu, and other
        // values mean another item follows. After a submenu a second such byte tells how this
        // level goes on. An item whose submenu closes the level thus has 2, the submenu's items,
        // then 0.
        int next = reader.Byte();
        if (next == 2) {
            ReadMenuLevel(reader, &node->submenu, depth + 1);
            next = reader.Byte();
            // One item can own one submenu, so a second 2 in a row is a format error.
            if (next == 2) FailContainer(ERR_READ);
        }
        if (next == 0) return;
    }
}

void ReadImageRef(ContainerReader &reader, IconImageRef *image)
{
    uint32_t nameOffset = reader.U32();
    uint32_t nameLength = reader.U32();
    image->linkedOffset = reader.U32();
    image->linkedSize = reader.U32();
    // The linked data is not read here; its range is checked so that a reference beyond the block
    // fails while loading.
    if (image->linkedSize) reader.CheckBlockRange(image->linkedOffset, image->linkedSize);
    image->loader = DupContainerString(reader.LString(kFieldLength), true);
    image->adapter = DupContainerString(reader.LString(kFieldLength), true);
    image->name = ReadAreaName(reader, nameOffset, nameLength);
}

void ReadIconEntries(ContainerReader &reader, IconEntry **list)
{
    IconEntry **tail = list;
    for (;;) {
        int kind = reader.Byte();
        if (kind == 0) return;
        auto *entry = NewRecord<IconEntry>();
        *tail = entry;
        tail = &entry->next;
        entry->kind = kind;
        entry->flags = reader.U32();
        // Kind 3 carries brush numbers and kind 44 image references, with bit 0 of the flags
        // announcing a second one for the selected state. Other kinds have nothing after the
        // flags, so the next byte is already the next entry's kind.
        if (kind == 3) {
            entry->brush = reader.S32();
            if (entry->flags & 1) entry->selectedBrush = reader.S32();
        } else if (kind == 44) {
            ReadImageRef(reader, &entry->image);
            if (entry->flags & 1) ReadImageRef(reader, &entry->selectedImage);
        }
    }
}

bool IsDefaultFontName(const char *name)
{
    static const char *const kNames[] = {":::default_sans", ":::default_serif", ":::default_mono",
                                         ":::default_bitmap", ":::default_truetype"};
    for (const char *known : kNames)
        if (std::strcmp(name, known) == 0) return true;
    return false;
}

// The files of a linked directory lie in the applet block like every other linked file.
void CheckDirectoryRanges(const ContainerReader &reader, const LinkedDirNode *node)
{
    for (; node; node = node->next) {
        // A directory node has no range of its own to check, only its children. For a file, the
        // cast turns a negative offset or size into a huge number, which CheckBlockRange refuses.
        if (node->isDirectory)
            CheckDirectoryRanges(reader, node->children);
        else
            reader.CheckBlockRange(static_cast<uint64_t>(node->offset), static_cast<uint64_t>(node->size));
    }
}

} // namespace

void FailContainer(ErrorCode code)
{
    throw ContainerFailure{code};
}

char *DupContainerString(const std::string &text, bool emptyIsNull)
{
    if (emptyIsNull && text.empty()) return nullptr;
    auto *copy = static_cast<char *>(MemAlloc(text.size() + 1, 0));
    if (!copy) FailContainer(ERR_MEM);
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

ContainerReader::ContainerReader(VfsFile *file, int64_t position, int64_t end, int64_t blockStart)
    : file_(file), position_(position), end_(end), blockStart_(blockStart)
{
}

void ContainerReader::Bytes(void *buffer, size_t n)
{
    if (n == 0) return;
    // A field the file ends inside: the file was cut short.
    if (static_cast<uint64_t>(Remaining()) < n) FailContainer(ERR_UNEXPECTEDEOF);
    // position_ moves only after a complete read; a short read despite enough remaining bytes
    // counts as a read error, not as the end of the file.
    if (VfsRead(file_, buffer, n) != n) FailContainer(ERR_READ);
    position_ += static_cast<int64_t>(n);
}

uint8_t ContainerReader::Byte()
{
    uint8_t byte;
    Bytes(&byte, 1);
    return byte;
}

int16_t ContainerReader::S16()
{
    uint8_t b[2];
    Bytes(b, 2);
    return static_cast<int16_t>(LoadBE16(b));
}

uint32_t ContainerReader::U32()
{
    uint8_t b[4];
    Bytes(b, 4);
    return LoadBE32(b);
}

double ContainerReader::Double()
{
    uint8_t b[8];
    Bytes(b, 8);
    uint64_t bits = LoadBE64(b);
    double value;
    // Copies the bit pattern after the byte order is settled; a plain conversion would turn the
    // integer's value into a double instead.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void ContainerReader::Skip(uint64_t n)
{
    // Seeking beyond the end of a file need not fail, so the bound is tested here. It also
    // guarantees that n fits the signed casts below.
    if (static_cast<uint64_t>(Remaining()) < n) FailContainer(ERR_UNEXPECTEDEOF);
    if (n == 0) return;
    if (VfsSeek(file_, static_cast<int64_t>(n), VFS_SEEK_CURRENT) < 0) FailContainer(ERR_READ);
    position_ += static_cast<int64_t>(n);
}

std::string ContainerReader::ZString(size_t max)
{
    std::string text;
    for (;;) {
        uint8_t c = Byte();
        if (c == 0) return text;
        // Characters over max are dropped but still read, so the cursor ends behind the terminator
        // whatever the length.
        if (text.size() < max) text += static_cast<char>(c);
    }
}

std::string ContainerReader::LString(size_t max)
{
    int16_t length = S16();
    if (length < 0) FailContainer(ERR_READ);
    std::string text(static_cast<size_t>(length), '\0');
    // The full stored length is consumed before the text is shortened. A length of 5 with the
    // bytes "ab", 0, "cd" yields "ab" and moves the cursor by 7 bytes.
    Bytes(text.data(), text.size());
    // A zero byte inside ends the text as the fixed fields would.
    text.resize(std::strlen(text.c_str()));
    if (text.size() > max) text.resize(max);
    return text;
}

std::string ContainerReader::XString(size_t max)
{
    std::string text;
    for (;;) {
        uint8_t c = Byte();
        if (c == 0xFF) return text;
        // The characters are stored inverted, so 0xBE gives 0x41, "A". The end mark 0xFF is an
        // inverted zero.
        if (text.size() < max) text += static_cast<char>(~c & 0xFF);
    }
}

void ContainerReader::CheckBlockRange(uint64_t offset, uint64_t size) const
{
    // The block runs from blockStart_ to the end of the file. The size is compared with what is
    // left behind the offset, because offset + size could wrap. In a block of 100 bytes, offset 90
    // with size 20 fails as 20 > 10, while offset 100 with size 0 passes.
    uint64_t blockSize = static_cast<uint64_t>(end_ - blockStart_);
    // Bytes that would lie behind the end of the file.
    if (offset > blockSize || size > blockSize - offset) FailContainer(ERR_UNEXPECTEDEOF);
}

void ContainerReader::ReadBlock(uint32_t offset, void *buffer, size_t n)
{
    CheckBlockRange(offset, n);
    if (VfsSeek(file_, blockStart_ + offset, VFS_SEEK_START) < 0) FailContainer(ERR_READ);
    size_t got = VfsRead(file_, buffer, n);
    // The seek back comes first in the condition, so the file returns to the cursor's place even
    // after a short read; the result is judged afterwards.
    if (VfsSeek(file_, position_, VFS_SEEK_START) < 0 || got != n) FailContainer(ERR_READ);
}

void ContainerReader::Resync()
{
    // Asks the file where it stands, since a direct read from File() leaves position_ behind. A
    // position past end_ is refused, which keeps Remaining() from going negative.
    int64_t position = VfsSeek(file_, 0, VFS_SEEK_CURRENT);
    if (position < 0 || position > end_) FailContainer(ERR_READ);
    position_ = position;
}

void ReadBackfillSpec(ContainerReader &reader, const ContainerVersion &v, BackfillRecord *backfill)
{
    InitBackfillRecord(backfill);
    backfill->type = reader.Byte();
    switch (backfill->type) {
    case 1:
        backfill->color = reader.S32();
        break;
    case 2:
        backfill->color = reader.S32();
        backfill->endColor = reader.S32();
        break;
    case 3:
        backfill->brush = reader.S32();
        break;
    case 4:
        backfill->brush = reader.S32();
        backfill->x = reader.S32();
        backfill->y = reader.S32();
        backfill->color = reader.S32();
        backfill->endColor = reader.S32();
        if (v.AtLeast(3, 2)) backfill->scalePicture = reader.Byte();
        if (v.major > 5) backfill->smoothScale = reader.Byte();
        break;
    // Type 0 and unknown types have no further fields; they are accepted with the defaults from
    // InitBackfillRecord.
    default:
        break;
    }
}

PreprocessorObject *ReadDeclaration(ContainerReader &reader, const ContainerVersion &version)
{
    DeclarationPtr object(static_cast<PreprocessorObject *>(MemAlloc(sizeof(PreprocessorObject), 1)));
    if (!object) FailContainer(ERR_MEM);
    PreprocessorObject &o = *object;
    int type = reader.Byte();
    // Must come before the switch, whose default branch would otherwise accept a number that is no
    // declaration type.
    if (type >= DECL_TYPE_COUNT) FailContainer(ERR_READ);
    o.type = type;
    o.id = reader.S32();
    o.nameOffset = reader.U32();
    o.nameLength = reader.U32();
    o.linkedOffset = reader.U32();
    o.linkedSize = reader.U32();
    o.value = reader.S32();
    o.flags = reader.U32();
    o.line = reader.S32();
    if (version.major > 5) {
        o.loader = DupContainerString(reader.LString(kFieldLength), true);
        o.adapter = DupContainerString(reader.LString(kFieldLength), true);
    }
    if (o.linkedSize) reader.CheckBlockRange(o.linkedOffset, o.linkedSize);

    switch (type) {
    case DECL_BGPIC:
        o.record = NewRecord<BGPicDeclaration>();
        ReadBGPic(reader, version, static_cast<BGPicDeclaration *>(o.record));
        break;
    case DECL_BRUSH:
    case DECL_ANIM:
    case DECL_SPRITE:
        o.record = NewRecord<ImageDeclaration>();
        ReadImage(reader, version, type, static_cast<ImageDeclaration *>(o.record));
        break;
    case DECL_BUTTON: {
        auto *button = NewRecord<ButtonDeclaration>();
        o.record = button;
        button->x = reader.S16();
        button->y = reader.S16();
        button->width = reader.S16();
        button->height = reader.S16();
        break;
    }
    case DECL_DISPLAY:
        o.record = NewRecord<DisplayDeclaration>();
        ReadDisplay(reader, version, static_cast<DisplayDeclaration *>(o.record));
        break;
    case DECL_REQUIRE:
        // The list head is the record pointer itself, so each tag belongs to the object as soon as
        // it is linked. Menus and icons below do the same.
        if (version.major > 5) ReadRequireTags(reader, reinterpret_cast<RequireTag **>(&o.record));
        break;
    case DECL_MENU:
        ReadMenuLevel(reader, reinterpret_cast<MenuNode **>(&o.record), 0);
        break;
    case DECL_ICON:
        ReadIconEntries(reader, reinterpret_cast<IconEntry **>(&o.record));
        break;
    case DECL_DIRECTORY: {
        auto *directory = NewRecord<DirectoryDeclaration>();
        // Attached before the tree is read, so a failure inside the tree does not lose the record.
        o.record = directory;
        ErrorCode error = ReadLinkedDirTree(reader.File(), &directory->tree);
        // The tree's reader reports a file that ends inside it as a failed read.
        if (error == ERR_READ && VfsEof(reader.File())) error = ERR_UNEXPECTEDEOF;
        if (error) FailContainer(error);
        // The tree was read straight from the file, so the cursor has to catch up before the name
        // is fetched; ReadBlock seeks back to position_ and would otherwise return to the start of
        // the tree.
        reader.Resync();
        CheckDirectoryRanges(reader, directory->tree);
        break;
    }
    default: // MUSIC, SAMPLE, KEYDOWN, FILE, FONT, VIDEO, WARNING, ICON loaded, application icon
        break;
    }
    o.name = ReadAreaName(reader, o.nameOffset, o.nameLength);
    // A font with one of the built-in names does not count as linked, even when the record gives a
    // size. The test needs the name, so it follows ReadAreaName.
    o.linked = o.linkedSize != 0 && !(type == DECL_FONT && o.name && IsDefaultFontName(o.name));
    // Ownership passes to the caller here, after the last step that can throw.
    return object.release();
}
