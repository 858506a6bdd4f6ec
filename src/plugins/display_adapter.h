// The installed display adapter and the adapter operations that take bitmaps across to it
// (video bitmaps made from a request or an ARGB buffer, pixels read back). The bitmap
// engine reaches the adapter through these; they include nothing of the VM.
#pragma once

#include "kernel/errors/error_codes.h"
#include "plugins/vxplugin.h"

#include <cstdint>

// The same alias as the VM's, without including it.
using ErrorCode = int;

struct BitMap;
struct DisplayObject;
struct VideoBitMapRequest;

// Set by the display code while an adapter is active; cleared when the plug-ins go.
extern PluginInfo *InstalledDisplayAdapter;

// The adapter's video bitmap for a request (the transparency flag set with flag 1), or none.
void *AdapterAllocVideoBitmap(int width, int height, int flags, int32_t *transparency,
                              VideoBitMapRequest *request);
// A bitmap in adapter memory from an ARGB buffer, or *fallback set for the software path.
ErrorCode AdapterBitmapFromARGB(const uint32_t *argb, int64_t key, int width, int height, int rowLength,
                                int flags, void *options, BitMap **outBitMap, BitMap **outAlpha,
                                int *fallback);
// Reads an adapter video bitmap into a software bitmap; may hand back a new alpha channel.
ErrorCode AdapterReadVideoBitmap(BitMap *video, BitMap *target, int width, int height, BitMap **outAlpha);
