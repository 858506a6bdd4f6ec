// The desktop's clipboard tools for what SDL cannot exchange (images, the list of types):
// xclip under X11, wl-copy and wl-paste under Wayland. Each run has an argument vector and
// a time limit, and SDL's events are pumped meanwhile so that the tool can ask this process
// for a selection it owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum ClipboardTool { CLIPTOOL_NONE, CLIPTOOL_XCLIP, CLIPTOOL_WAYLAND };

// The tool that serves SDL's current video driver when it is installed (xclip under X11,
// else wl-copy/wl-paste when X11 runs under a Wayland compositor), else none: the dummy
// and offscreen drivers have no desktop clipboard.
ClipboardTool ClipboardImageTool();

// The types the clipboard offers, in the owner's order; false when it has no owner.
bool ListClipboardTypes(ClipboardTool tool, std::vector<std::string> *types);
// The bytes of one type; false when they cannot be read.
bool ReadClipboardType(ClipboardTool tool, const char *type, std::string *bytes);
// Puts the bytes on the clipboard under the type; false when the tool fails.
bool PutClipboardType(ClipboardTool tool, const char *type, const uint8_t *bytes, size_t size);
