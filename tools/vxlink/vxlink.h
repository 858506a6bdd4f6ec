// Linking an applet into a copy of the player: the payload block (linked plug-ins, plain or
// "PLPK"-compressed, then the applet block) appended behind the executable image, and the
// payload record inside the image pointed at it. For tests and demos; not part of the player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxlink
{

using Bytes = std::vector<uint8_t>;

struct Plugin {
    std::string name; // entry name, written without the ".vxp" that extraction adds
    Bytes data;
};

// The offset of the payload record in the image (its 32-byte marker found exactly once);
// throws std::runtime_error otherwise.
size_t FindPayloadRecord(const Bytes &player);

// A copy of the player with the payload appended and the record filled in. A player that
// carries a payload already is linked afresh from its own image. Throws std::runtime_error.
Bytes Link(const Bytes &player, const Bytes &applet, const std::vector<Plugin> &plugins,
           bool compressPlugins);

// Throws std::runtime_error saying why when the bytes are no applet container: a plain or
// compressed container's magic, its data section (and, compressed, the stream) whole.
void CheckApplet(const Bytes &applet);

// The payload block alone: "VXP!", flags, the plug-in entries, an empty name, the applet.
Bytes PayloadBlock(const Bytes &applet, const std::vector<Plugin> &plugins, bool compressPlugins);

} // namespace vxlink
