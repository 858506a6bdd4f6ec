// The layer engine's record of the text renderers it calls (text_hooks.h).
#include "objects/layer/text_hooks.h"

LayerTextHooks TextHooks;
