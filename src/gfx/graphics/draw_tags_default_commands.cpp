// SetDrawTagsDefault: the script's own defaults for the standard draw tags.
#include "gfx/graphics/draw_tags_commands.h"
#include "gfx/graphics/graphics_commands.h"
#include "kernel/args/args.h"

int SetDrawTagsDefaultCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    TransformTags tags = DefaultTransformTags;
    LayerTags layer = DefaultLayerTags;
    // Sizes belong to each drawn object, so the defaults never take them.
    if (ErrorCode error = ParseDisplayTags(state, 1, 0, 0, 0, 0, 0, &tags, &layer,
                                           DRAWTAGS_TABLE_REQUIRED | DRAWTAGS_NO_SIZE))
        return error;
    layer.name[0] = 0;
    DefaultTransformTags = tags;
    DefaultLayerTags = layer;
    return 0;
}
