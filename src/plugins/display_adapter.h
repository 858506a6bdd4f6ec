// The requester adapter's installation and the display adapter operations that take bitmaps across to it
// (video bitmaps made from a request or an ARGB buffer, pixels read back). The bitmap
// engine reaches the adapter through these; they include nothing of the VM. The audio
// adapter's record is held here too, so that unloading forgets it with the others.
#pragma once

#include "common/error_code.h"
#include "common/error_codes.h"
#include "plugins/vxplugin.h"

#include <cstdint>

struct BitMap;
struct DisplayObject;
struct VideoBitMapRequest;

// The requester adapter, or none.
extern PluginInfo *InstalledRequesterAdapter;
// The audio adapter, or none: installed by the sound service, read by the audio engine.
extern PluginInfo *InstalledAudioAdapter;

// ---- Installation (plug-in services) --------------------------------------------------------

// The checks every adapter installation shares: 0; 1566 for an applet older than 6.0, 1055
// without the capability, 1518 outside the time adapters may be installed or over an
// installed adapter whose flags have bit 0 (fixed) set.
ErrorCode InstallCheck(const PluginInfo *info, uint32_t capability, const PluginInfo *installed,
                       uint32_t installedFlags);

// The same checks with the requester-adapter capability.
ErrorCode InstallRequesterAdapter(PluginInfo *info, uint32_t flags);

// ---- Bitmaps in adapter memory ------------------------------------------------------------

// The adapter's video bitmap for a request (the transparency flag set with flag 1), or none.
void *AdapterAllocVideoBitmap(int width, int height, int flags, int32_t *transparency,
                              VideoBitMapRequest *request);
// A bitmap in adapter memory from an ARGB buffer, or *fallback set for the software path.
// options is the target display; *alphaSource, when given, lends its alpha bytes to the
// pixels and is disposed and cleared.
ErrorCode AdapterBitmapFromARGB(const uint32_t *argb, int64_t key, int width, int height, int rowLength,
                                int flags, void *options, BitMap **outBitMap, BitMap **alphaSource,
                                int *fallback);
// The subset of the requested hardware feature bits that the installed adapter offers.
uint32_t AdapterHardwareFeatures(uint32_t requested);

// ---- The service table's display slots (graphics sub-table, system slot 16) ----------------------

void *PluginAttachDisplaySatellite(vxObjectId id, vxSatelliteCallback callback, void *userData,
                                   const vxTagItem *tags, int foreign);
void PluginDetachDisplaySatellite(void *satellite);
int PluginRefreshSatelliteDisplay(void *satellite);
// The display attributes for a satellite or a window handle; -1 when it names no display.
int PluginFindSatelliteDisplay(void *satelliteOrHandle, const vxTagItem *tags);
// 0, or 1344 when no display has the handle.
int PluginRefreshAdapterDisplay(void *handle);
// The size change a plug-in asks for on its satellite's display.
int PluginSatelliteChangeSize(void *satellite, int width, int height, const vxTagItem *tags);
// Input from a plug-in: three pointer-sized words by type.
int PluginNotifySatellite(void *satellite, int type, const intptr_t *data);
