// The container writer. Declaration names and linked bytes go into a data area written as
// the first section (tag 0, which readers skip), so that every offset into it is known
// before the sections that refer to it are written.
#include "vxpack/vxpack.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <zlib.h>

namespace vxpack
{

// Writes applet containers in three layers. ByteWriter appends big-endian numbers and several
// forms of string, the part functions use it to lay out type-specific records, and AppletBuilder
// gathers sections until Build assembles the container. Sections keep the order of the calls,
// while the script and the icons are held apart and placed at the end. Fields mostly have no tags,
// so the order of the writes is itself the format.
ByteWriter &ByteWriter::U8(uint32_t value)
{
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
}

// Keeps the low 16 bits, which serves signed and unsigned fields alike: -2 becomes FF FE. Larger
// values lose their upper bits.
ByteWriter &ByteWriter::S16(int32_t value)
{
    auto v = static_cast<uint16_t>(value);
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    bytes_.push_back(static_cast<uint8_t>(v));
    return *this;
}

// Negative numbers are cast by the callers and arrive in two's complement, so -1 is written as
// four FF bytes.
ByteWriter &ByteWriter::U32(uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes_.push_back(static_cast<uint8_t>(value >> shift));
    return *this;
}

ByteWriter &ByteWriter::Double(double value)
{
    uint64_t bits;
    // The bits are copied rather than converted, so the exact representation is kept; the loop
    // then sends the highest byte first.
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes_.push_back(static_cast<uint8_t>(bits >> shift));
    return *this;
}

// The terminator is the only end mark, so a zero byte inside the text would end it early for a
// reader.
ByteWriter &ByteWriter::ZString(const std::string &text)
{
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
}

// A 16-bit length comes first and no terminator follows, so the text's size must fit in 16 bits.
ByteWriter &ByteWriter::LString(const std::string &text)
{
    S16(static_cast<int32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

// Each byte is inverted, the terminating zero included, which is why FF closes the string: 'A',
// 0x41, is written as 0xBE.
ByteWriter &ByteWriter::XString(const std::string &text)
{
    for (unsigned char c : text)
        bytes_.push_back(static_cast<uint8_t>(~c));
    bytes_.push_back(0xFF);
    return *this;
}

// Adds no length, so the reader must know the extent from a field written before or from the
// layout itself.
ByteWriter &ByteWriter::Raw(const Bytes &bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteWriter &ByteWriter::Raw(const std::string &text)
{
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

// Stores a fraction as a scaled integer: 0.5 with divisor 1e6 becomes 500000. The rounded product
// must fit a signed 32-bit number.
ByteWriter &ByteWriter::Fixed(double value, double divisor)
{
    return U32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * divisor))));
}

namespace
{

// A fixed run of 18 bytes shared by the background picture and display parts; changing it moves
// the fields that follow in both.
void GradientSpec(ByteWriter &w)
{
    w.U8(2).Fixed(0.5, 1e6).Fixed(0.5, 1e6).Fixed(0.5, 1e6).Fixed(0, 1e6).U8(0);
}

} // namespace

// The type byte decides how much follows: 4 bytes for types 1 and 3, 8 for type 2 and 22 for type
// 4. Other types write the type byte alone, which DisplayPart uses with type 0. The end colour
// matters only to types 2 and 4.
Bytes BackfillSpec(int type, uint32_t color, uint32_t endColor)
{
    ByteWriter w;
    w.U8(static_cast<uint32_t>(type));
    switch (type) {
    case 1:
        w.U32(color);
        break;
    case 2:
        w.U32(color).U32(endColor);
        break;
    case 3:
        w.U32(color);
        break;
    case 4:
        w.U32(color).U32(0).U32(0).U32(0).U32(endColor).U8(0).U8(0);
        break;
    default:
        break;
    }
    return w.take();
}

// Size comes before position here, the reverse of ButtonPart. The fields without a parameter are
// written as zeros to keep the record at its 27 bytes.
Bytes BrushPart(int width, int height, int x, int y, int globalAlpha)
{
    ByteWriter w;
    w.S16(width).S16(height).S16(x).S16(y).S16(globalAlpha).U8(0).U32(0).U32(0).U32(0).U32(0);
    return w.take();
}

// The frame count is the third 16-bit field, behind a leading byte that SpritePart does not have.
Bytes AnimPart(int frames)
{
    ByteWriter w;
    w.U8(0).S16(0).S16(0).S16(frames).S16(0).S16(0).S16(0).U8(0).U8(0);
    return w.take();
}

Bytes SpritePart(int frames)
{
    ByteWriter w;
    w.S16(0).S16(0).S16(frames).S16(0).S16(0).S16(0);
    return w.take();
}

Bytes ButtonPart(int x, int y, int width, int height)
{
    ByteWriter w;
    w.S16(x).S16(y).S16(width).S16(height);
    return w.take();
}

// The gradient block is written whatever the fill style is, so the record has one size for all
// styles.
Bytes BGPicPart(int fillStyle, uint32_t color)
{
    ByteWriter w;
    w.U8(static_cast<uint32_t>(fillStyle)).U32(color).U32(0).S16(0).U32(0).U32(0).U32(0);
    GradientSpec(w);
    w.U32(0).U32(0).U32(0);
    return w.take();
}

// One flat record whose only variable field is the title. A field added or left out shifts
// everything behind it, so the order of these writes must stay.
Bytes DisplayPart(int width, int height, uint32_t flags, const std::string &title)
{
    ByteWriter w;
    w.U32(0).U32(static_cast<uint32_t>(-100000)).U32(static_cast<uint32_t>(-100000));
    w.U32(static_cast<uint32_t>(width)).U32(static_cast<uint32_t>(height)).U32(0).U32(flags).U32(0);
    w.U32(0).U32(0).U32(0).U32(0).LString(title);
    w.U8(1).U32(0).S16(0).U32(0).U32(0).U32(0);
    GradientSpec(w);
    w.LString("").U8(0);
    w.U8(0).U8(0).U32(0).U8(1).U8(0).S16(0).S16(0).U8(0).U8(0).Raw(BackfillSpec(0));
    w.LString("").LString("").LString("");
    w.LString("").U32(65536).U32(0);
    return w.take();
}

Bytes RequirePart(const std::vector<std::pair<std::string, std::string>> &stringTags)
{
    ByteWriter w;
    w.U32(static_cast<uint32_t>(stringTags.size()));
    // The size in front counts both strings with their terminators but not the byte 1 between
    // them: key "abc" with value "xy" gives 3 + 2 + 2 = 7.
    for (const auto &[key, value] : stringTags)
        w.U32(static_cast<uint32_t>(key.size() + value.size() + 2)).ZString(key).U8(1).ZString(value);
    return w.take();
}

Bytes MenuPart(const std::vector<std::string> &items)
{
    ByteWriter w;
    // The last byte of an item is 1 while another follows and 0 on the last one, so two items
    // carry 1 and 0. The identifiers are made from the index: id0, id1 and so on. An empty list
    // writes nothing, not even an end mark.
    for (size_t i = 0; i < items.size(); ++i)
        w.LString(items[i])
            .LString("id" + std::to_string(i))
            .LString("")
            .U32(0)
            .U8(i + 1 < items.size() ? 1 : 0);
    return w.take();
}

Bytes IconBrushPart(const std::vector<int> &brushes)
{
    ByteWriter w;
    // There is no count: each entry opens with a nonzero byte, and the single 0 after the loop
    // ends the list.
    for (int brush : brushes)
        w.U8(3).U32(0).U32(static_cast<uint32_t>(brush));
    w.U8(0);
    return w.take();
}

// Uses the same scheme as the icon list, with 1 opening each entry and 0 closing the list.
Bytes DirectoryPart(const std::vector<std::string> &files)
{
    ByteWriter w;
    for (const std::string &file : files)
        w.U8(1).LString(file).U32(0).U32(0);
    w.U8(0);
    return w.take();
}

// The result is four bytes of magic, the unpacked length and the zlib stream. The magic must point
// at four readable bytes, so a three-letter one brings its terminator along.
Bytes Compress(const char *magic, const Bytes &bytes)
{
    // This is zlib's worst case for the input. The compressor replaces it with the real stream
    // length, and the final resize cuts off the unused tail.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    Bytes out(8 + size);
    std::memcpy(out.data(), magic, 4);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    if (compress2(out.data() + 8, &size, bytes.data(), static_cast<uLong>(bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the data");
    out.resize(8 + size);
    return out;
}

// The payload follows its tag without a length, so its bytes must already have exactly the shape
// that the tag calls for.
AppletBuilder &AppletBuilder::Tag(int tag, const Bytes &payload)
{
    sections_.push_back({tag, payload, {}, {}, 0});
    return *this;
}

AppletBuilder &AppletBuilder::Version(int major, int minor)
{
    // Remembered because versions above 5 have extra fields. RunOptions looks at it when called,
    // so the version must be set first; declarations are encoded in Build and do not depend on
    // that order.
    major_ = major;
    ByteWriter w;
    w.U8(static_cast<uint32_t>(major)).U8(static_cast<uint32_t>(minor));
    return Tag(10, w.take());
}

AppletBuilder &AppletBuilder::HeaderString(int tag, const std::string &text)
{
    ByteWriter w;
    w.ZString(text);
    return Tag(tag, w.take());
}

AppletBuilder &AppletBuilder::Declarations(const std::vector<Declaration> &declarations)
{
    // Kept unencoded, as kind 1, because the offsets of names and linked bytes are only known when
    // Build fills the data area.
    sections_.push_back({2, {}, declarations, {}, 1});
    return *this;
}

AppletBuilder &AppletBuilder::LinkedFiles(const std::vector<LinkedFile> &files)
{
    // Deferred like the declarations, since a file may be stored in the data area and referred to
    // by its offset.
    sections_.push_back({26, {}, {}, files, 2});
    return *this;
}

AppletBuilder &AppletBuilder::Labels(const std::vector<std::pair<std::string, uint32_t>> &labels)
{
    ByteWriter w;
    w.U32(static_cast<uint32_t>(labels.size()));
    for (const auto &[name, value] : labels)
        w.U32(value).ZString(name);
    return Tag(9, w.take());
}

AppletBuilder &AppletBuilder::Constants(const std::vector<Constant> &constants)
{
    ByteWriter w;
    for (const Constant &c : constants) {
        // The byte after the name tells whether a string or an 8-byte number follows. No count is
        // written and a zero byte ends the list, so an empty name would look like that end.
        w.ZString(c.name).U8(c.isString ? 1 : 0);
        if (c.isString)
            w.ZString(c.text);
        else
            w.Double(c.number);
    }
    w.U8(0);
    return Tag(31, w.take());
}

AppletBuilder &AppletBuilder::IncludedFiles(int tag, const std::vector<IncludedFile> &files)
{
    ByteWriter w;
    w.U32(static_cast<uint32_t>(files.size()));
    for (const IncludedFile &f : files) {
        w.U32(static_cast<uint32_t>(f.firstLine)).U32(static_cast<uint32_t>(f.lastLine));
        w.U32(static_cast<uint32_t>(f.lineOffset));
        // The tag selects the name format: 33 writes both names inverted, 27 writes both plain,
        // and other tags store the included file's name only.
        if (tag == 33) {
            w.XString(f.includedFile).XString(f.containingFile);
        } else {
            w.ZString(f.includedFile);
            if (tag == 27) w.ZString(f.containingFile);
        }
    }
    return Tag(tag, w.take());
}

AppletBuilder &AppletBuilder::DisplaySize(int width, int height)
{
    ByteWriter w;
    w.S16(width).S16(height);
    return Tag(3, w.take());
}

AppletBuilder &AppletBuilder::DisplayTitle(const std::string &title)
{
    ByteWriter w;
    w.LString(title);
    return Tag(4, w.take());
}

AppletBuilder &AppletBuilder::DisplayColor(uint32_t color)
{
    ByteWriter w;
    w.U32(color);
    return Tag(5, w.take());
}

AppletBuilder &AppletBuilder::DisplayPosition(int x, int y)
{
    ByteWriter w;
    // Positions take 32 bits, unlike the 16-bit sizes, and negative ones go out in two's
    // complement.
    w.U32(static_cast<uint32_t>(x)).U32(static_cast<uint32_t>(y));
    return Tag(6, w.take());
}

AppletBuilder &AppletBuilder::Desktop()
{
    // The tag alone carries the meaning; no payload follows it.
    return Tag(7, {});
}

AppletBuilder &AppletBuilder::DisplayMode(int mode)
{
    return Tag(16, {static_cast<uint8_t>(mode)});
}

AppletBuilder &AppletBuilder::Backfill(const Bytes &spec)
{
    // Expects the bytes that BackfillSpec returns, whose length a reader derives from the type
    // byte.
    return Tag(17, spec);
}

AppletBuilder &AppletBuilder::DisplayFlag(int tag, int on)
{
    return Tag(tag, {static_cast<uint8_t>(on)});
}

AppletBuilder &AppletBuilder::ScreenSize(int width, int height)
{
    ByteWriter w;
    w.S16(width).S16(height);
    return Tag(22, w.take());
}

AppletBuilder &AppletBuilder::ScreenDepth(int depth)
{
    return Tag(23, {static_cast<uint8_t>(depth)});
}

AppletBuilder &AppletBuilder::Scaling(int mode, uint32_t width, uint32_t height, int smooth)
{
    ByteWriter w;
    w.U8(static_cast<uint32_t>(mode)).U32(width).U32(height).U8(static_cast<uint32_t>(smooth));
    return Tag(28, w.take());
}

AppletBuilder &AppletBuilder::IgnoreDisplayOptions()
{
    return Tag(29, {});
}

AppletBuilder &AppletBuilder::RunOptions(uint32_t options)
{
    ByteWriter w;
    w.U32(options);
    // Later versions have nine more bytes here, so calling this before Version gives the section
    // the wrong length for such a version.
    if (major_ > 5) w.U32(0).U32(0).U8(0);
    return Tag(32, w.take());
}

AppletBuilder &AppletBuilder::Skipped(const Bytes &bytes)
{
    ByteWriter w;
    // The size in front has the same form as the data section's, so readers can step over the
    // bytes.
    w.U32(static_cast<uint32_t>(bytes.size())).Raw(bytes);
    return Tag(0, w.take());
}

AppletBuilder &AppletBuilder::Script(const Bytes &chunk)
{
    // A second call replaces the first. The flag tells an empty script, which is still written,
    // from none at all.
    script_ = chunk;
    haveScript_ = true;
    return *this;
}

AppletBuilder &AppletBuilder::AppIcons(const std::vector<AppIcon> &icons)
{
    icons_ = icons;
    return *this;
}

// Encodes the sections into one buffer while names and linked bytes gather in another, then puts
// the data area in front. The builder is not changed, so Build can be called again, for instance
// once plain and once compressed.
Bytes AppletBuilder::Build(bool compressed) const
{
    // The data area: names and linked bytes, at offset 9 of the block (magic, tag, size).
    constexpr uint32_t kDataStart = 9;
    ByteWriter data;
    // Returns the position counted from the start of the block, not of the data area: the first
    // item lands at 9, and after 5 bytes the next is at 14.
    auto place = [&](const Bytes &bytes) {
        uint32_t offset = kDataStart + static_cast<uint32_t>(data.bytes().size());
        data.Raw(bytes);
        return offset;
    };
    ByteWriter sections;
    for (const Section &section : sections_) {
        sections.U8(static_cast<uint32_t>(section.tag));
        if (section.kind == 0) {
            sections.Raw(section.payload);
        } else if (section.kind == 1) {
            sections.U32(static_cast<uint32_t>(section.declarations.size()));
            for (const Declaration &d : section.declarations) {
                // A declaration without a name or linked data keeps zeros in the matching offset
                // and length.
                uint32_t nameOffset = 0, nameLength = 0, linkedOffset = 0, linkedSize = 0;
                if (d.hasName) {
                    Bytes name(d.name.begin(), d.name.end());
                    // The terminator is stored and counted, so the name "main" has length 5.
                    name.push_back(0);
                    nameOffset = place(name);
                    nameLength = static_cast<uint32_t>(name.size());
                }
                if (!d.linkedData.empty()) {
                    linkedOffset = place(d.linkedData);
                    linkedSize = static_cast<uint32_t>(d.linkedData.size());
                }
                // The raw fields replace the computed ones after the bytes were placed, so the
                // data area stays the same and only the numbers in the declaration change.
                if (d.rawNameFields) {
                    nameOffset = d.nameOffset;
                    nameLength = d.nameLength;
                }
                if (d.rawLinkedFields) {
                    linkedOffset = d.linkedOffset;
                    linkedSize = d.linkedSize;
                }
                sections.U8(static_cast<uint32_t>(d.type)).U32(static_cast<uint32_t>(d.id));
                sections.U32(nameOffset).U32(nameLength).U32(linkedOffset).U32(linkedSize);
                sections.U32(static_cast<uint32_t>(d.value)).U32(d.flags).U32(static_cast<uint32_t>(d.line));
                if (major_ > 5) sections.LString(d.loader).LString(d.adapter);
                // The type-specific part carries no length, so it has to match the declaration's
                // type for the next declaration to be found.
                sections.Raw(d.typePart);
            }
        } else {
            sections.U32(static_cast<uint32_t>(section.linkedFiles.size())).U32(0);
            for (const LinkedFile &f : section.linkedFiles) {
                sections.ZString(f.name);
                // The word after the name is either the size of data stored right here or a
                // marker: -2 means no data at all, and -1 is followed by a size and an offset into
                // the data area.
                if (f.mode == LinkedFile::kDropped) {
                    sections.U32(static_cast<uint32_t>(-2));
                } else if (f.mode == LinkedFile::kElsewhere) {
                    uint32_t offset = place(f.data);
                    sections.U32(static_cast<uint32_t>(-1))
                        .U32(static_cast<uint32_t>(f.data.size()))
                        .U32(offset);
                } else {
                    sections.U32(static_cast<uint32_t>(f.data.size())).Raw(f.data);
                }
            }
        }
    }
    ByteWriter plain;
    // The explicit length of 4 includes the zero behind the letters, which is part of the magic.
    plain.Raw(std::string("VXA", 4));
    // The magic, this tag and the size take 4 + 1 + 4 = 9 bytes, the start that the offsets were
    // counted from. Anything written ahead of the data would make them wrong.
    plain.U8(0).U32(static_cast<uint32_t>(data.bytes().size())).Raw(data.bytes());
    plain.Raw(sections.bytes());
    // The script always comes behind the other sections, whenever Script was called.
    if (haveScript_) plain.U8(1).U32(static_cast<uint32_t>(script_.size())).Raw(script_);

    ByteWriter icons;
    if (!icons_.empty()) {
        icons.U8('I').U8(0).U8(0);
        for (const AppIcon &icon : icons_) {
            icons.S16(icon.width)
                .S16(icon.height)
                .U8(icon.flags)
                .U32(static_cast<uint32_t>(icon.data.size()));
            icons.Raw(icon.data);
        }
        // A zero in the place of the next width ends the list, so an icon of width 0 would be read
        // as the end.
        icons.S16(0);
    }
    ByteWriter out;
    if (compressed) {
        // Offsets count from the start of the plain block, so they hold again once it is unpacked.
        // The icons stay outside the compression and follow the stream as they are.
        out.Raw(Compress(std::string("VXZ", 4).c_str(), plain.bytes()));
    } else {
        out.Raw(plain.bytes());
    }
    out.Raw(icons.bytes());
    return out.take();
}

} // namespace vxpack
