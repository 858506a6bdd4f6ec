// The linking step: appends the payload block and patches the record's big-endian offset.
#include "vxlink/vxlink.h"

#include "vxpack/vxpack.h"

#include <cstring>
#include <stdexcept>
#include <zlib.h>

namespace vxlink
{

namespace
{

// Joins a player image and an applet into one file. Link finds the payload record by its marker,
// cuts off a payload linked earlier, appends a new block and writes that block's position into the
// record. CheckApplet is a separate step that Link does not call, so a caller wanting a checked
// applet runs it first. Problems are reported as std::runtime_error, and the input bytes are never
// changed.
constexpr size_t kMarkerSize = 32;
constexpr char kMarker[] = "Quillonex Entertainment";

// The highest byte goes first: 0x01020304 is stored as 01 02 03 04.
void PutU32(Bytes &bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// Needs four readable bytes. The casts come before the shifts so that a first byte of 0x80 or more
// does not reach the sign bit of an int.
uint32_t GetU32(const uint8_t *b)
{
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// The plain container: "VXA", a zero byte, then the data section (tag 0, its size, its bytes).
void CheckPlainApplet(const uint8_t *bytes, size_t size)
{
    // The literal's own terminator is the fourth byte compared, so the zero after the letters is
    // checked as well.
    if (size < 4 || std::memcmp(bytes, "VXA", 4) != 0) throw std::runtime_error("no applet magic");
    if (size < 9 || bytes[4] != 0) throw std::runtime_error("no data section");
    // Nine bytes are the magic, the tag and the size field. Subtracting them from the known size
    // avoids a sum that might overflow.
    if (GetU32(bytes + 5) > size - 9) throw std::runtime_error("the data section passes the end");
}

} // namespace

// A compressed applet is unpacked in full only to be checked; the unpacked copy is then dropped.
void CheckApplet(const Bytes &applet)
{
    if (applet.size() >= 4 && std::memcmp(applet.data(), "VXZ", 4) == 0) {
        if (applet.size() < 8) throw std::runtime_error("the compressed container is cut short");
        const uint32_t length = GetU32(applet.data() + 4);
        // Deflate packs at most about 1032 bytes into one.
        if (length / 1032 > applet.size()) throw std::runtime_error("the compressed size is impossible");
        Bytes plain(length);
        uLongf got = length;
        const uLong given = static_cast<uLong>(applet.size() - 8);
        uLong used = given;
        // The stream must fill the announced length exactly. The count of consumed bytes is not
        // compared, so data behind the stream, such as the icons vxpack appends, is accepted.
        if (uncompress2(plain.data(), &got, applet.data() + 8, &used) != Z_OK || got != length)
            throw std::runtime_error("the compressed stream is damaged");
        CheckPlainApplet(plain.data(), plain.size());
        return;
    }
    CheckPlainApplet(applet.data(), applet.size());
}

// A match must leave room for the four offset bytes behind the marker, which lets Link read and
// patch them without another bounds check.
size_t FindPayloadRecord(const Bytes &player)
{
    uint8_t marker[kMarkerSize] = {};
    // Only the text is copied, so the zeros that fill the rest of the 32 bytes must match too.
    std::memcpy(marker, kMarker, sizeof kMarker - 1);
    size_t found = 0;
    int count = 0;
    if (player.size() >= kMarkerSize + 4) {
        for (size_t i = 0; i + kMarkerSize + 4 <= player.size(); ++i) {
            if (player[i] == 'Q' && std::memcmp(player.data() + i, marker, kMarkerSize) == 0) {
                found = i;
                // The scan goes on after a match, since with two records it would be unclear which
                // one to patch.
                ++count;
            }
        }
    }
    if (count != 1)
        throw std::runtime_error(count == 0 ? "the player has no payload record"
                                            : "the player has more than one payload record");
    return found;
}

Bytes PayloadBlock(const Bytes &applet, const std::vector<Plugin> &plugins, bool compressPlugins)
{
    Bytes block = {'V', 'X', 'P', '!'};
    PutU32(block, compressPlugins ? 1 : 0);
    for (const Plugin &plugin : plugins) {
        // An empty name ends the plug-in list, so an entry without one would cut the list short.
        if (plugin.name.empty()) throw std::runtime_error("a plug-in entry needs a name");
        block.insert(block.end(), plugin.name.begin(), plugin.name.end());
        block.push_back(0);
        Bytes data = compressPlugins ? vxpack::Compress("PLPK", plugin.data) : plugin.data;
        // The size is that of the stored bytes, after any compression. An uncompressed entry named
        // "ab" with 3 bytes takes 2 + 1 + 4 + 3 = 10.
        PutU32(block, static_cast<uint32_t>(data.size()));
        block.insert(block.end(), data.begin(), data.end());
    }
    block.push_back(0);
    // The applet has no size field of its own; it simply fills the rest of the block.
    block.insert(block.end(), applet.begin(), applet.end());
    return block;
}

Bytes Link(const Bytes &player, const Bytes &applet, const std::vector<Plugin> &plugins, bool compressPlugins)
{
    size_t record = FindPayloadRecord(player);
    const uint8_t *b = player.data() + record + kMarkerSize;
    uint32_t existing = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                        static_cast<uint32_t>(b[2]) << 8 | b[3];
    size_t imageSize = player.size();
    // This value marks a record not linked yet; anything else is taken as the offset of an earlier
    // payload. With 4000 in a 5000-byte player, the last 1000 bytes are dropped and the new block
    // starts at 4000.
    if (existing != 0xDEADC0DE) {
        if (existing <= record || existing > player.size())
            throw std::runtime_error("the payload record is damaged");
        imageSize = existing;
    }
    if (imageSize > 0xFFFFFFFFu) throw std::runtime_error("the player is too large for a payload offset");
    Bytes out(player.begin(), player.begin() + static_cast<std::ptrdiff_t>(imageSize));
    Bytes block = PayloadBlock(applet, plugins, compressPlugins);
    out.insert(out.end(), block.begin(), block.end());
    // The block begins where the image ends, so the image size is also its offset.
    auto offset = static_cast<uint32_t>(imageSize);
    for (int i = 0; i < 4; ++i)
        out[record + kMarkerSize + static_cast<size_t>(i)] = static_cast<uint8_t>(offset >> (24 - 8 * i));
    return out;
}

} // namespace vxlink
