// The tag list of the applet container, walked by one function for both of its readers: the
// early header walk over the first bytes of a file and the full reading of an open container.
// Internal to the applet reader.
#pragma once

#include "common/byte_order.h"
#include "common/error_codes.h"
#include "kernel/applet/applet_reader.h"
#include "kernel/process/player_records.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// How the walker reads a tag.
enum class AppletTagShape {
    Unknown, // not a tag of this player: ERR_UNKNOWNSEC
    Skip,    // 0: a uint32 length and as many bytes to pass over
    Fields,  // fixed fields decoded into AppletTag::fields
    Text,    // 4 (int16 length), 11-15 and 34 (zero-terminated): AppletTag::text
    Section, // a section whose length only its full reading tells; 1 (the script) ends the list
};

AppletTagShape AppletTagShapeOf(int code);

// One decoded tag of the Fields or Text shape.
struct AppletTag {
    int code = 0;
    int32_t fields[4] = {};
    int fieldCount = 0;
    std::string text;
};

// Copies the text of a header-string tag (11-15, 34) into the applet record.
void StoreHeaderString(AppletRecord *applet, const AppletTag &tag);

// A cursor over bytes in memory with the reads the walker needs; a read past the end fails
// with ERR_READ, as the file cursor does.
class AppletTagBytes
{
  public:
    AppletTagBytes(const uint8_t *bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool AtEnd() const { return position_ >= size_; }
    uint8_t Byte() { return *Take(1); }
    int16_t S16() { return static_cast<int16_t>(LoadBE16(Take(2))); }
    uint32_t U32() { return LoadBE32(Take(4)); }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    void Skip(uint64_t n)
    {
        if (n > size_ - position_) FailContainer(ERR_READ);
        position_ += static_cast<size_t>(n);
    }
    std::string ZString(size_t max)
    {
        std::string text;
        for (;;) {
            uint8_t c = Byte();
            if (c == 0) return text;
            if (text.size() < max) text += static_cast<char>(c);
        }
    }
    std::string LString(size_t max)
    {
        int16_t length = S16();
        if (length < 0) FailContainer(ERR_READ);
        const uint8_t *start = Take(static_cast<size_t>(length));
        std::string text(reinterpret_cast<const char *>(start), static_cast<size_t>(length));
        text.resize(std::strlen(text.c_str()));
        if (text.size() > max) text.resize(max);
        return text;
    }

  private:
    const uint8_t *Take(size_t n)
    {
        if (n > size_ - position_) FailContainer(ERR_READ);
        const uint8_t *at = bytes_ + position_;
        position_ += n;
        return at;
    }
    const uint8_t *bytes_;
    size_t size_;
    size_t position_ = 0;
};

// Walks the tags at the cursor (ContainerReader or AppletTagBytes). Fields and Text tags go
// decoded to handler.Tag(const AppletTag &); a section goes to handler.Section(code, cursor),
// which reads it and returns true, or returns false to stop the walk. The walk ends behind
// the script; the end of the bytes before it is ERR_UNEXPECTEDEOF. `major` is the container
// version the tags start with (tag 10 changes it; tag 32 depends on it). Faults unwind as
// ContainerFailure.
template <typename Cursor, typename Handler> void WalkAppletTags(Cursor &r, int major, Handler &handler)
{
    constexpr size_t kTextLength = kPlayerNameSize - 1;
    for (;;) {
        if (r.AtEnd()) FailContainer(ERR_UNEXPECTEDEOF);
        AppletTag tag;
        tag.code = r.Byte();
        auto field = [&tag](int32_t value) { tag.fields[tag.fieldCount++] = value; };
        switch (AppletTagShapeOf(tag.code)) {
        case AppletTagShape::Unknown:
            FailContainer(ERR_UNKNOWNSEC);
        case AppletTagShape::Skip:
            r.Skip(r.U32());
            continue;
        case AppletTagShape::Section:
            if (!handler.Section(tag.code, r) || tag.code == 1) return;
            continue;
        case AppletTagShape::Text:
            tag.text = tag.code == 4 ? r.LString(kTextLength) : r.ZString(kTextLength);
            handler.Tag(tag);
            continue;
        case AppletTagShape::Fields:
            break;
        }
        switch (tag.code) {
        case 3:  // display width, height
        case 22: // screen width, height
            field(r.S16());
            field(r.S16());
            break;
        case 5: // display colour
            field(static_cast<int32_t>(r.U32()));
            break;
        case 6: // display x, y
            field(r.S32());
            field(r.S32());
            break;
        case 10: // version major, minor
            field(r.Byte());
            field(r.Byte());
            break;
        case 28: // scaling mode, width, height, smoothing
            field(r.Byte());
            field(r.S32());
            field(r.S32());
            field(r.Byte());
            break;
        case 32: // run options; newer containers add nine bytes the player does not use
            field(static_cast<int32_t>(r.U32()));
            break;
        case 7:
        case 29:
            break;
        default: // the one-byte switches
            field(r.Byte());
            break;
        }
        handler.Tag(tag);
        if (tag.code == 10) major = tag.fields[0];
        if (tag.code == 32 && major > 5) r.Skip(9);
    }
}
