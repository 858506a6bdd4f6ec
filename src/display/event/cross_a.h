// Calls the dispatcher makes into the other parts of the event library that events.h does
// not declare.
#pragma once

#include "display/event/events.h"

// Owner: input and button commands. A layer button's layer: its 1-based index on the
// picture and its name ("" when it has none); 0 when the layer is gone.
int ButtonLayerIndex(BGPicRecord *bgpic, const vxBGPicButton *button, const char **name);
