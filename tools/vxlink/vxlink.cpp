// The linking step: appends the payload block and patches the record's big-endian offset.
#include "vxlink/vxlink.h"

#include "vxpack/vxpack.h"

#include <cstring>
#include <stdexcept>

namespace vxlink
{

namespace
{

constexpr size_t kMarkerSize = 32;
constexpr char kMarker[] = "Quillonex Entertainment";

void PutU32(Bytes &bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

} // namespace

size_t FindPayloadRecord(const Bytes &player)
{
    uint8_t marker[kMarkerSize] = {};
    std::memcpy(marker, kMarker, sizeof kMarker - 1);
    size_t found = 0;
    int count = 0;
    if (player.size() >= kMarkerSize + 4) {
        for (size_t i = 0; i + kMarkerSize + 4 <= player.size(); ++i) {
            if (player[i] == 'Q' && std::memcmp(player.data() + i, marker, kMarkerSize) == 0) {
                found = i;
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
        if (plugin.name.empty()) throw std::runtime_error("a plug-in entry needs a name");
        block.insert(block.end(), plugin.name.begin(), plugin.name.end());
        block.push_back(0);
        Bytes data = compressPlugins ? vxpack::Compress("PLPK", plugin.data) : plugin.data;
        PutU32(block, static_cast<uint32_t>(data.size()));
        block.insert(block.end(), data.begin(), data.end());
    }
    block.push_back(0);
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
    if (existing != 0xDEADC0DE) {
        if (existing <= record || existing > player.size())
            throw std::runtime_error("the payload record is damaged");
        imageSize = existing;
    }
    if (imageSize > 0xFFFFFFFFu) throw std::runtime_error("the player is too large for a payload offset");
    Bytes out(player.begin(), player.begin() + static_cast<std::ptrdiff_t>(imageSize));
    Bytes block = PayloadBlock(applet, plugins, compressPlugins);
    out.insert(out.end(), block.begin(), block.end());
    auto offset = static_cast<uint32_t>(imageSize);
    for (int i = 0; i < 4; ++i)
        out[record + kMarkerSize + static_cast<size_t>(i)] = static_cast<uint8_t>(offset >> (24 - 8 * i));
    return out;
}

} // namespace vxlink
