// The media engines' plug-in side: anims, sound streams and videos opened and read through
// the plug-ins of their lists, and the anim and sample savers. The media engines call these;
// the plug-in manager defines them (anim_plugins.cpp, sound_plugins.cpp, video_plugins.cpp).
#pragma once

#include "common/error_code.h"
#include "plugins/vxplugin.h"

#include <cstdint>

struct BitMap;

// ---- Anim loaders (anim_plugins.cpp) ----------------------------------------------------

// The first selectable plug-in of the anim list that takes the file: its handle, with the
// plug-in in *loader; none when every one declines.
void *OpenPluginAnim(const char *fileName, const char *loaders, AnimOpenRecord *record, PluginInfo **loader);
uint32_t *LoadPluginAnimFrame(PluginInfo *loader, void *handle, int index, AnimFrameRecord *record);
void FreePluginAnimFrame(PluginInfo *loader, uint32_t *buffer);
int PluginAnimFrameDelay(PluginInfo *loader, void *handle, int index);
void ClosePluginAnim(PluginInfo *loader, void *handle);

// ---- Anim savers (anim_plugins.cpp) -----------------------------------------------------

// The first enabled anim saver with the format: 1488 when none has it, 1499 for alpha it
// cannot store, 1489 when it gives no stream.
ErrorCode FindAnimSaver(int format, const char *fileName, int width, int height, int quality, int fps,
                        int useAlpha, void **stream, PluginInfo **plugin, int *quantize, int *formatIndex,
                        uint32_t *saverFlags);
// A palette frame (indices given) or an ARGB frame made from the planes; 1000, or 1489 when
// the plug-in refuses it.
ErrorCode SaverWriteFrame(void *stream, PluginInfo *plugin, BitMap *bitmap, BitMap *mask, BitMap *alpha,
                          int width, int height, int delay, const uint32_t *palette, int paletteCount,
                          int32_t keyColour, int keyIndex, const uint8_t *indices, int useAlpha, int format,
                          uint32_t saverFlags);
// Lets the plug-in finish its stream; its file takes the old one's place when complete and no
// frame was refused (else 1489), and goes otherwise. The stream is freed.
ErrorCode SaverFinishStream(void *stream, PluginInfo *plugin, int complete);

// ---- Sound streams and sample savers (sound_plugins.cpp) --------------------------------

// The sound plug-ins as the loader string allows, in list order:
// the first handle a plug-in's OpenStream returns, with the record filled and *loader set.
void *OpenPluginSoundStream(const char *name, const char *loaders, StreamOpenRecord *record,
                            PluginInfo **loader);
int64_t ReadPluginSoundFrames(PluginInfo *loader, void *handle, void *buffer, int64_t frames, int *end);
void SeekPluginSoundStream(PluginInfo *loader, void *handle, int64_t frame);
void ClosePluginSoundStream(PluginInfo *loader, void *handle);
const char *PluginSoundFormatName(PluginInfo *loader, void *handle);
// The sample saver plug-in that registered the format: 0, 1490 when none did, 1491 when it
// failed.
ErrorCode SaveSampleWithPlugins(int format, const char *fileName, SampleSaveRecord *record);

// ---- Videos (video_plugins.cpp) ---------------------------------------------------------

// The video plug-ins' side of the open chain: asks every
// selectable video plug-in in list order; the first handle, with its plug-in in *loader,
// or none. *info is preset by the caller and handed fresh to each plug-in.
void *OpenPluginVideo(const char *file, const char *loaders, VideoOpenInfo *info, PluginInfo **loader);
