// The player's start-up progress step, which the folder scan advances, and the image slots of
// the graphics services.
#pragma once

#include "plugins/services.h"

// Adds the progress step and asks whether to abort: 0, or 1003.
ErrorCode StartupProgressStep();

// The image slots of the graphics services (services_images.cpp).
struct ImageFile;
int PluginGetImageFileSize(const char *fileName, int *width, int *height, int *hasAlpha);
ImageFile *PluginLoadImageFileTags(const char *fileName, const vxTagItem *tags, int *width, int *height,
                                   int *hasAlpha);
