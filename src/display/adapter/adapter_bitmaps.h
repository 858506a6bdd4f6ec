// The display adapter's rows of bitmap operations (gfx/bitmap/bitmap_owner.h): its entries for
// bitmaps with the argument shapes they take, the casts of its slots written once.
#pragma once

#include "plugins/vxplugin.h"

// Chooses the bitmap rows for the adapter (none: the player's own): the owner row by its
// flag DISPADAPTER_OWNSBITMAPS, the display row by DISPADAPTER_VIDEOBITMAPS.
// SetInstalledDisplayAdapter does this.
void SelectBitMapRows(const PluginInfo *adapter);
