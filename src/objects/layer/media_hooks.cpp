// The layer engine's record of the media functions it calls (media_hooks.h).
#include "objects/layer/media_hooks.h"

LayerMediaHooks MediaHooks;
