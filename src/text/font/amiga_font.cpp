// Amiga disk fonts: reading and checking the contents and glyph files, building the glyph
// mask or the colour glyph images, and drawing and measuring runs with a bitmap font.
#include "text/font/amiga_font.h"

#include "common/bounded_strings.h"
#include "common/byte_order.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "gfx/blit/blit.h"
#include "gfx/planes/planes.h"
#include "kernel/registry/system_attrs.h"
#include "kernel/vfs/vfs.h"
#include "text/font/glyph_planes.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

// Non-zero while the applet's declared objects are made: a colour font's bitmaps then wait
// for RealizeFontBitmaps.
int StartupObjectsBeingMade()
{
    int value = 0;
    GetSystemAttrs(nullptr, SYSATTR_STARTUPOBJECTS, &value, 0);
    return value;
}

// An entry is 256 bytes of name followed by a 16-bit height at +256, so 260 is the stride from one
// entry to the next.
constexpr size_t kContentsEntry = 260;
constexpr uint32_t kHunkBase = 32; // table pointers count from here
// The last field read for every font is the 4-byte pointer at 138, which ends at 142. A colour
// font also has eight plane pointers from 154, and 154 + 8 * 4 gives the 186 below.
constexpr size_t kTextFontEnd = 142;
constexpr size_t kColourFontEnd = 186;
constexpr int kMaxYSize = 1024;

// A range [offset, offset + count) that lies inside the bytes.
bool InRange(size_t length, uint64_t offset, uint64_t count)
{
    // The offset is tested first so that length - offset cannot wrap below zero; adding offset and
    // count instead could overflow for huge values.
    return offset <= length && count <= length - offset;
}

// A table pointer turned into a file offset that holds count bytes; 0 when it does not.
bool TableAt(size_t length, uint32_t pointer, uint64_t count, size_t *offset)
{
    // The sum is made in 64 bits, so a pointer near the top of 32 bits cannot wrap back into the
    // file. A pointer of 110 gives file offset 142.
    const uint64_t at = uint64_t{kHunkBase} + pointer;
    if (!pointer || !InRange(length, at, count)) return false;
    *offset = static_cast<size_t>(at);
    return true;
}

// Turns a big-endian table into a new array in host order that the caller must free. It does no
// range check of its own: count * itemBytes must already have passed TableAt.
template <typename T> T *CopyTable(const uint8_t *bytes, size_t count, size_t itemBytes)
{
    // At least one byte is asked for, so an empty table is not mistaken for a failed allocation.
    auto *table = static_cast<T *>(MemAlloc(std::max<size_t>(count * sizeof(T), 1), 0));
    if (!table) return nullptr;
    for (size_t i = 0; i < count; i++) {
        const uint8_t *p = bytes + i * itemBytes;
        // The element size picks the loader at compile time. For int16_t the cast keeps the sign,
        // so a stored 0xFFFF becomes a kerning or spacing of -1.
        if constexpr (sizeof(T) == 4)
            table[i] = static_cast<T>(LoadBE32(p));
        else
            table[i] = static_cast<T>(LoadBE16(p));
    }
    return table;
}

// Reads a whole file of at most kAmigaFontFileLimit bytes; 0 or an error code.
int LoadWhole(const char *path, uint8_t **bytes, size_t *length)
{
    // On success the caller owns *bytes and frees it with MemFree. The early failures leave *bytes
    // as it was, which is why LoadAmigaFont sets it to null before each call.
    VfsFile *file = VfsOpenFile(path, VFS_READ, nullptr);
    if (!file) return ERR_READFILE;
    const int64_t size = VfsFileSize(file);
    int result = 0;
    // An empty file counts as an error here, so the parsers get at least one byte. The limit is
    // tested before the size is used for an allocation.
    if (size <= 0 || size > kAmigaFontFileLimit) {
        result = ERR_READ;
    } else {
        *bytes = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(size), 0));
        if (!*bytes)
            result = ERR_MEM;
        else if (VfsRead(file, *bytes, static_cast<size_t>(size)) != static_cast<size_t>(size))
            result = ERR_READ;
        // A short read must not hand out a half-filled buffer, so the buffer is freed and the
        // pointer cleared.
        if (result && *bytes) {
            MemFree(*bytes);
            *bytes = nullptr;
        }
        *length = static_cast<size_t>(size);
    }
    VfsCloseFile(file);
    return result;
}

// Needs ysize and modulo already checked in out->data and at least kColourFontEnd bytes, both of
// which ParseGlyphFile sees to. An error after the allocation leaves argb in place for
// ParseAmigaGlyphFile to free.
int ParseColourPlanes(const uint8_t *bytes, size_t length, AmigaGlyphFile *out)
{
    const BitmapFontData &d = out->data;
    const int depth = bytes[144];
    const int pick = bytes[148];
    if (depth < 1 || depth > 8) return ERR_READ;
    // The colour table record: a count at +2 and the colours' pointer at +4.
    size_t record = 0, colours = 0;
    if (!TableAt(length, LoadBE32(bytes + 150), 8, &record)) return ERR_READ;
    const int count = LoadBE16(bytes + record + 2);
    if (count < 1 || count > 256 ||
        !TableAt(length, LoadBE32(bytes + record + 4), uint64_t(count) * 2, &colours))
        return ERR_READ;
    uint32_t palette[256];
    for (int i = 0; i < count; i++) {
        const uint32_t c = LoadBE16(bytes + colours + size_t(i) * 2);
        // Each colour has 4 bits a channel, and multiplying by 17 spreads 0 to 15 evenly over 0 to
        // 255. For example 0x0F80 gives red 255, green 136 and blue 0, that is 0xFFFF8800.
        palette[i] = 0xFF000000u | ((c >> 8) & 15) * 17 << 16 | ((c >> 4) & 15) * 17 << 8 | (c & 15) * 17;
    }
    // Index 0 is the background. Whatever colour the file gives it is replaced by the key colour
    // that LoadAmigaFont later passes to NewBitMapFromARGB.
    palette[0] = 0xFF000000u | FONT_COLOUR_KEY;
    const uint64_t planeBytes = uint64_t(d.ysize) * uint64_t(d.modulo);
    size_t planes[8];
    int used = 0;
    for (int plane = 0; plane < depth; plane++) {
        // A plane left out of pick takes up no index bit, but the pointers are still found by
        // plane number. With depth 3 and pick 5, planes 0 and 2 are read from 154 and 162 and
        // become index bits 0 and 1.
        if (!(pick & (1 << plane))) continue;
        if (!TableAt(length, LoadBE32(bytes + 154 + size_t(plane) * 4), planeBytes, &planes[used]))
            return ERR_READ;
        used++;
    }
    // The image is the whole strip of glyphs side by side, so the start columns in the locations
    // table work on it just as they do on a monochrome plane.
    const int width = d.modulo * 8;
    // A zero result refuses the dimensions before the allocation below multiplies them out.
    if (!PlaneBufferBytes(width, int64_t{width} * 4, d.ysize)) return ERR_READ;
    out->argb = static_cast<uint32_t *>(MemAlloc(size_t(width) * size_t(d.ysize) * 4, 0));
    if (!out->argb) return ERR_MEM;
    out->argbWidth = width;
    out->argbHeight = d.ysize;
    for (int y = 0; y < d.ysize; y++) {
        for (int x = 0; x < width; x++) {
            // Plane k supplies bit k of the index: bits 1, 0, 1 from planes 0, 1 and 2 make 1 + 4
            // = 5.
            int index = 0;
            for (int k = 0; k < used; k++)
                if (MaskBit(bytes + planes[k] + size_t(y) * size_t(d.modulo), x)) index |= 1 << k;
            // An index the colour table does not hold marks a damaged file.
            if (index >= count) return ERR_READ;
            out->argb[size_t(y) * size_t(width) + size_t(x)] = palette[index];
        }
    }
    return 0;
}

// Checks the header, then the tables, then the pixels, storing each table in out as soon as it is
// made. It can therefore stop halfway with tables allocated, and only ParseAmigaGlyphFile, which
// cleans up, should call it.
int ParseGlyphFile(const uint8_t *bytes, size_t length, AmigaGlyphFile *out)
{
    BitmapFontData &d = out->data;
    // The length test comes first because the fixed offsets below are read without further checks.
    if (length < kTextFontEnd || LoadBE16(bytes + 50) != 0x0F80) return ERR_READ;
    d.ysize = LoadBE16(bytes + 110);
    d.style = bytes[112];
    d.flags = bytes[113];
    d.xsize = LoadBE16(bytes + 114);
    d.baseline = LoadBE16(bytes + 116);
    d.boldsmear = LoadBE16(bytes + 118);
    d.accessors = LoadBE16(bytes + 120);
    d.lochar = bytes[122];
    d.hichar = bytes[123];
    d.modulo = LoadBE16(bytes + 128);
    // These limits keep the later products small and glyphCount at 2 or more; a modulo of 0 would
    // leave no pixels to address.
    if (d.ysize < 1 || d.ysize > kMaxYSize || d.modulo < 1 || d.hichar < d.lochar) return ERR_READ;
    d.glyphCount = d.hichar - d.lochar + 2;
    const size_t count = size_t(d.glyphCount);
    const uint64_t planeBytes = uint64_t(d.ysize) * uint64_t(d.modulo);
    const bool colour = (d.style & 0x40) != 0;
    if (colour && length < kColourFontEnd) return ERR_READ;

    size_t at = 0;
    if (!TableAt(length, LoadBE32(bytes + 130), count * 4, &at)) return ERR_READ;
    d.locations = CopyTable<uint32_t>(bytes + at, count, 4);
    if (!d.locations) return ERR_MEM;
    // A location holds the start column in its high half and the width in its low half. 0x00180008
    // covers columns 24 to 31 and so needs a modulo of at least 4. Drawing and measuring rely on
    // this check and do not repeat it.
    for (size_t i = 0; i < count; i++)
        if ((d.locations[i] >> 16) + (d.locations[i] & 0xFFFF) > uint32_t(d.modulo) * 8) return ERR_READ;
    // The first pass reads the spacing table, the second the kerning table. Either may be absent,
    // in which case its pointer in data stays null and the users of the table test for that.
    for (int which = 0; which < 2; which++) {
        const uint32_t pointer = LoadBE32(bytes + (which ? 138 : 134));
        if (!pointer) continue;
        if (!TableAt(length, pointer, count * 2, &at)) return ERR_READ;
        int16_t *table = CopyTable<int16_t>(bytes + at, count, 2);
        if (!table) return ERR_MEM;
        (which ? d.kerning : d.spacing) = table;
    }
    // A colour font returns with glyphData still null; its pixels are in argb, and that is how
    // LoadAmigaFont tells the two kinds apart.
    if (colour) return ParseColourPlanes(bytes, length, out);
    if (!TableAt(length, LoadBE32(bytes + 124), planeBytes, &at)) return ERR_READ;
    if (!PlaneBufferBytes(int64_t{d.modulo} * 8, d.modulo, d.ysize)) return ERR_READ;
    d.glyphData = static_cast<uint8_t *>(MemAlloc(size_t(planeBytes), 0));
    if (!d.glyphData) return ERR_MEM;
    std::memcpy(d.glyphData, bytes + at, size_t(planeBytes));
    return 0;
}

// Maps a code outside lochar to hichar to the last entry, so the result is a valid index into
// locations, spacing and kerning for any code.
int GlyphIndex(const BitmapFontData &d, int code)
{
    return code >= d.lochar && code <= d.hichar ? code - d.lochar : d.glyphCount - 1;
}

// The run as ISO-8859-1 bytes: the text itself, or its conversion in *owned.
const char *Latin1Run(const char *text, int *length, int encoding, std::string *owned)
{
    // The returned pointer is either the caller's text or the contents of *owned, so *owned must
    // outlive its use. Building the string can throw, and both callers turn that into ERR_MEM.
    if (encoding != FONTENC_UTF8) return text;
    owned->assign(size_t(*length) + 1, '\0');
    Utf8ToLatin1N(text, owned->data(), size_t(*length));
    // Characters that take several bytes in UTF-8 shrink, so the length is measured again. A zero
    // byte in the converted text ends the run there.
    owned->resize(std::strlen(owned->c_str()));
    *length = static_cast<int>(owned->size());
    return owned->c_str();
}

// ORs a glyph's bits into a 1-bit plane (or sets 255 in an alpha plane), cut at the plane.
void OrGlyphIntoPlane(const BitmapFontData &d, uint32_t location, BitMap *plane, int64_t x, int64_t y,
                      const FontClip *clip)
{
    // The image describes the whole strip. The glyph is picked out by sx and width, which
    // ClipGlyphRect trims together with the destination.
    const GlyphImage image{d.glyphData, d.modulo, d.modulo * 8, d.ysize, 1};
    int64_t dx = x, dy = y;
    int sx = static_cast<int>(location >> 16), sy = 0, width = static_cast<int>(location & 0xFFFF),
        height = d.ysize;
    if (ClipGlyphRect(&dx, &dy, &sx, &sy, &width, &height, clip, plane))
        PutGlyphInPlane(plane, static_cast<int>(dx), static_cast<int>(dy), image, sx, sy, width, height);
}

} // namespace

int ParseAmigaFontContents(const uint8_t *bytes, size_t length, int size, char *entryName, size_t nameSize)
{
    if (length < 4) return 0;
    const uint16_t id = LoadBE16(bytes);
    if (id != 0x0F00 && id != 0x0F02) return 0;
    const size_t count = LoadBE16(bytes + 2);
    // Dividing the space left avoids a product and keeps every entry inside the buffer: 264 bytes
    // have room for (264 - 4) / 260 = 1 entry.
    if (count > (length - 4) / kContentsEntry) return 0;
    for (size_t i = 0; i < count; i++) {
        const uint8_t *entry = bytes + 4 + i * kContentsEntry;
        if (LoadBE16(entry + 256) != size) continue;
        // The 256 name bytes need not contain a terminator, so one is added in a buffer a byte
        // longer.
        char name[257];
        std::memcpy(name, entry, 256);
        name[256] = 0;
        // Skipping instead of failing lets a later entry of the same height still match.
        if (std::strcmp(name, "::incomplete") == 0 || !*name) continue;
        return StrCopy(entryName, nameSize, name);
    }
    return 0;
}

int ParseAmigaGlyphFile(const uint8_t *bytes, size_t length, AmigaGlyphFile *out)
{
    *out = AmigaGlyphFile{};
    // After a failure the partial tables and pixels are released here, so the caller gets an error
    // and no memory to free.
    const int result = ParseGlyphFile(bytes, length, out);
    if (result) FreeAmigaGlyphFile(out);
    return result;
}

// The pointers are cleared as they are freed because LoadAmigaFont calls this again after a failed
// parse.
void FreeAmigaGlyphFile(AmigaGlyphFile *file)
{
    FreeBitmapFontData(&file->data);
    MemFree(file->argb);
    file->argb = nullptr;
}

void FreeBitmapFontData(BitmapFontData *data)
{
    if (data->glyphMask) DisposeMask(data->glyphMask);
    MemFree(data->glyphData);
    MemFree(data->locations);
    MemFree(data->spacing);
    MemFree(data->kerning);
    *data = BitmapFontData{};
}

int AmigaGlyphFilePath(const char *contentsPath, const char *entryName, char *path, size_t size)
{
    const bool chunk = std::strncmp(entryName, ":::chunk", 8) == 0;
    const bool linked = std::strncmp(entryName, "::linkedfont", 12) == 0;
    if (!chunk && !linked) {
        // A linked contents file has no folder of its own to join a plain name with.
        if (IsChunkName(contentsPath) || !StrCopy(path, size, contentsPath)) return 0;
        *GetFilePart(path) = 0;
        // The copy is cut back to its folder first: "Fonts/diamond.font" with the entry
        // "diamond/12" gives "Fonts/diamond/12".
        return AddPathPart(path, entryName, size);
    }
    // "<prefix><offset>:<size>*<name>" inside the container of the contents file.
    const char *p = entryName + (chunk ? 8 : 12);
    // For ":::chunk100:2048*12" the loop reads offset 100 and size 2048, and the name after the
    // star is "12".
    int64_t numbers[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        if (*p < '0' || *p > '9') return 0;
        while (*p >= '0' && *p <= '9') {
            // Stopping at this bound leaves room for one more digit, since ten times the bound
            // plus 9 still fits in 64 bits.
            if (numbers[i] > (INT64_MAX - 9) / 10) return 0;
            numbers[i] = numbers[i] * 10 + (*p++ - '0');
        }
        if (i == 0 && *p++ != ':') return 0;
    }
    const char *star = std::strchr(p, '*');
    std::string name = star ? star + 1 : "";
    // A chunk name ends at its first slash, while a linked font name is kept whole. With no slash,
    // find returns npos and substr keeps everything.
    if (chunk) name = name.substr(0, name.find('/'));
    char container[1024];
    VirtualStringFile *record = nullptr;
    // The contents file must itself be a range of a real container, because the entry gives only
    // numbers and not the file they refer to. The offset counts from the start of that container.
    if (!IsChunkName(contentsPath) ||
        !ParseChunkName(contentsPath, nullptr, nullptr, nullptr, 0, container, sizeof container, nullptr, 0,
                        &record) ||
        record)
        return 0;
    // The range must lie inside the container.
    VfsFile *file = VfsOpenFile(container, VFS_READ, nullptr);
    if (!file) return 0;
    const int64_t containerSize = VfsFileSize(file);
    VfsCloseFile(file);
    // Subtracting avoids overflow: with 1000 bytes in the container, offset 900 and size 200 fail
    // because only 100 remain. A negative container size also fails, as the offset is never below
    // 0.
    if (numbers[1] <= 0 || numbers[0] > containerSize || numbers[1] > containerSize - numbers[0]) return 0;
    return MakeChunkName(name.c_str(), path, size, numbers[0], numbers[1], 0, container);
}

int LoadAmigaFont(const char *path, int size, FontRecord *font, const char *displayName)
{
    uint8_t *bytes = nullptr;
    size_t length = 0;
    if (LoadWhole(path, &bytes, &length)) return 0;
    // Room for the longest name ParseAmigaFontContents can produce, 256 characters and a
    // terminator.
    char entry[260];
    const int found = ParseAmigaFontContents(bytes, length, size, entry, sizeof entry);
    MemFree(bytes);
    bytes = nullptr;
    char glyphPath[1024];
    if (!found || !AmigaGlyphFilePath(path, entry, glyphPath, sizeof glyphPath)) return 0;
    if (LoadWhole(glyphPath, &bytes, &length)) return 0;
    auto *file = static_cast<AmigaGlyphFile *>(MemAlloc(sizeof(AmigaGlyphFile), 1));
    if (!file) {
        MemFree(bytes);
        return 0;
    }
    const int parsed = ParseAmigaGlyphFile(bytes, length, file);
    MemFree(bytes);
    auto *data = parsed ? nullptr : static_cast<BitmapFontData *>(MemAlloc(sizeof(BitmapFontData), 1));
    if (!data) {
        FreeAmigaGlyphFile(file);
        MemFree(file);
        return 0;
    }
    *data = file->data;
    // The tables now belong to data. Clearing the source keeps FreeAmigaGlyphFile below from
    // freeing them a second time.
    file->data = BitmapFontData{};
    int ok = 1;
    if (file->argb) {
        font->kind = FONTKIND_COLOURBITMAP;
        if (StartupObjectsBeingMade()) {
            // The pixels pass to the record, and the cleared argb pointer keeps them from being
            // freed below. Until the bitmap exists DrawBitmapFontText draws nothing, though
            // measuring already works from the tables.
            font->pendingPixels = file->argb;
            font->pendingWidth = file->argbWidth;
            font->pendingHeight = file->argbHeight;
            file->argb = nullptr;
        } else {
            ok = NewBitMapFromARGB(file->argb, FONT_COLOUR_KEY, file->argbWidth, file->argbHeight,
                                   file->argbWidth, nullptr, 0, nullptr, &font->colourBitmap,
                                   &font->colourMask, nullptr) == 0;
        }
    } else {
        font->kind = FONTKIND_BITMAP;
        data->glyphMask = NewMask(nullptr, data->modulo * 8, data->ysize, 0, data->glyphData, data->modulo);
        ok = data->glyphMask != nullptr;
    }
    FreeAmigaGlyphFile(file);
    MemFree(file);
    if (!ok) {
        // The kind goes back to 0 so that OpenEngineZero can offer the same record to the native
        // loader, and so that CloseFontRecord does not treat it as a bitmap font.
        FreeBitmapFontData(data);
        MemFree(data);
        font->kind = 0;
        return 0;
    }
    // From here the record owns data, and CloseFontRecord frees it.
    font->engineData = data;
    font->height = font->nominalHeight = data->ysize;
    font->baseline = font->nominalBaseline = data->baseline;
    font->size = size;
    font->smoothCapable = 0;
    StrCopy(font->name, sizeof font->name, displayName ? displayName : path);
    return 1;
}

int DrawBitmapFontText(FontRecord *font, BitMap *target, BitMap *targetMask, int x, int y, const char *text,
                       int length, int encoding, const FontClip *clip, int64_t colour)
{
    const auto *d = static_cast<const BitmapFontData *>(font->engineData);
    if (!d || !text || length <= 0) return 0;
    std::string owned;
    // Only the conversion to ISO-8859-1 can throw here, through the string it allocates.
    try {
        text = Latin1Run(text, &length, encoding, &owned);
    } catch (...) {
        return ERR_MEM;
    }
    const bool colourFont = font->kind == FONTKIND_COLOURBITMAP;
    if (colourFont && !font->colourBitmap) return 0; // still pending
    // The pen is 64 bits wide so that a long run starting at a large x does not overflow before
    // clipping.
    int64_t pen = x;
    for (int i = 0; i < length; i++) {
        const int index = GlyphIndex(*d, static_cast<uint8_t>(text[i]));
        // Kerning is added before the glyph is placed and spacing after it, and both stay in the
        // pen for the glyphs that follow.
        if (d->kerning) pen += d->kerning[index];
        const uint32_t location = d->locations[index];
        const int source = static_cast<int>(location >> 16);
        if (colour == FONT_MASK_MODE && !colourFont) {
            OrGlyphIntoPlane(*d, location, FontMaskPlane(target, targetMask), pen, y, nullptr);
        } else {
            // ClipGlyphRect changes its arguments, so it works on copies and the pen keeps its
            // unclipped place.
            int64_t dx = pen, dy = y;
            int sx = source, sy = 0, width = static_cast<int>(location & 0xFFFF), height = d->ysize;
            if (ClipGlyphRect(&dx, &dy, &sx, &sy, &width, &height, clip, target)) {
                const int px = static_cast<int>(dx), py = static_cast<int>(dy);
                if (!colourFont) {
                    FillBitMapThroughMask(d->glyphMask, sx, sy, target, px, py, width, height,
                                          static_cast<uint32_t>(colour), nullptr, 0);
                } else {
                    BltBitMapMasked(font->colourBitmap, sx, sy, target, px, py, width, height,
                                    font->colourMask);
                    // The rectangle already cut to the target is cut again to the mask, as the two
                    // need not be the same size. Only then is the glyph's shape combined into the
                    // mask.
                    if (colour == FONT_MASK_MODE && targetMask &&
                        ClipGlyphRect(&dx, &dy, &sx, &sy, &width, &height, nullptr, targetMask))
                        CombineMasks(font->colourMask, sx, sy, targetMask, static_cast<int>(dx),
                                     static_cast<int>(dy), width, height, MASKVISIBLE, nullptr, 0);
                }
            }
        }
        pen += d->spacing ? d->spacing[index] : d->xsize;
    }
    return 0;
}

int BitmapFontTextExtent(FontRecord *font, const char *text, int length, int encoding, TextExtentInfo *extent)
{
    *extent = TextExtentInfo{};
    const auto *d = static_cast<const BitmapFontData *>(font->engineData);
    if (!d) return 0;
    std::string owned;
    if (text && length > 0) {
        try {
            text = Latin1Run(text, &length, encoding, &owned);
        } catch (...) {
            return ERR_MEM;
        }
    } else {
        length = 0;
    }
    extent->height = d->ysize;
    extent->minY = -d->baseline;
    // Both limits are inclusive: a height of 8 with baseline 6 gives rows -6 to 1, which are 8
    // rows.
    extent->maxY = d->ysize - d->baseline - 1;
    // Without either table and with this flag clear each glyph advances by xsize, so no loop is
    // needed. Five characters of 8 pixels give width 40 and maxX 39; an empty run gives width 0
    // and maxX -1.
    if (!(d->flags & 0x20) && !d->spacing && !d->kerning) {
        extent->width = static_cast<int32_t>(std::min<int64_t>(int64_t{length} * d->xsize, INT32_MAX));
        extent->minX = 0;
        extent->maxX = extent->width - 1;
        return 0;
    }
    int64_t pen = 0, minX = 0, maxX = 0;
    for (int i = 0; i < length; i++) {
        const int index = GlyphIndex(*d, static_cast<uint8_t>(text[i]));
        if (d->kerning) pen += d->kerning[index];
        // The pen is noted before and after each glyph because negative kerning or spacing can
        // move it left of the origin. With kerning 1, glyph width 6 and spacing 7, one glyph gives
        // width 8, minX 0 and maxX 7.
        minX = std::min(minX, pen);
        maxX = std::max(maxX, pen);
        maxX = std::max<int64_t>(maxX, pen + (d->locations[index] & 0xFFFF));
        if (d->spacing) pen += d->spacing[index];
        minX = std::min(minX, pen);
        maxX = std::max(maxX, pen);
    }
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    extent->width = clamp(pen);
    extent->minX = clamp(minX);
    // maxX was one past the last column up to here; the extent stores the last column itself.
    extent->maxX = clamp(maxX - 1);
    return 0;
}
