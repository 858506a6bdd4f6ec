// What the layer style setter and the style query share: the fill keys of shapes and paths,
// read from and written to option tables, and the layer kinds a "type" key may name.
#pragma once

#include "objects/layer/layer_records.h"

struct DrawStyle;

// Which keys of a table were given and what they switch on the layer besides the content.
struct StyleBitsResult {
    bool content; // style bits other than shadow and edge changed
    bool effects; // the layer's shadow or border was switched
    int error;    // a refused gradient key (ParseFillStyleKeys), for the caller to return
};

// "fontstyle"/"formstyle" (clear = 0) or their "...clear" keys (clear = 1): NORMAL alone
// resets the style; SHADOW and EDGE switch the layer's shadow and border; the rest is added
// or removed.
StyleBitsResult ApplyStyleBits(int value, int clear, int32_t *style, vxLayer *layer);

// The fill keys of shapes and paths into the draw style: 1 when any was given.
int ParseFillStyleKeys(VmState *state, int index, DrawStyle *style, vxLayer *layer, StyleBitsResult *bits);
// Writes the fill keys of the style into the table on the stack top.
void PushFillStyleKeys(VmState *state, const DrawStyle *style);

// The layer kinds of the setter's "type" key (VIDEO included).
bool IsStyleLayerKind(int kind);

// The style query's commands (GetLayerStyle, SetLayerShadow, SetLayerBorder).
void RegisterLayerStyleQueryCommands(VmState *state);
