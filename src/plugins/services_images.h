// The image-file slots of the graphics services (services_images.cpp): a picture file's size
// and its pixels, read through the player's image loaders.
#pragma once

#include "plugins/services.h"

struct ImageFile;
int PluginGetImageFileSize(const char *fileName, int *width, int *height, int *hasAlpha);
ImageFile *PluginLoadImageFileTags(const char *fileName, const vxTagItem *tags, int *width, int *height,
                                   int *hasAlpha);
