// The rows of the layer content kinds in one array indexed by the layer's kind: the rows of
// this floor directly, those of the text and media engines through the slots of the record
// the player fills.
#include "objects/layer/layer_kinds.h"

#include "kernel/registry/object_types.h"

#include <array>
#include <cstddef>

LayerContentUpcallRecord LayerContentUpcalls;

namespace
{

ErrorCode RenderNothing(VmState *, vxLayer *, int, BitMap *, LayerContent *, DirtyRect *, TransformTags *,
                        int)
{
    return 0;
}

// A layer being removed (NOOBJECT) and any kind without content of its own.
const LayerContentKind NoContentKind = {
    .render = RenderNothing,
    .border = RenderOutlineBorder,
    .copy = CopyPlainLayerContent,
    .free = nullptr,
    .planes = nullptr,
    .frameSize = nullptr,
    .move = nullptr,
    .bodyHidden = nullptr,
    .stop = nullptr,
};

// The cells point at where a row is found, so that the rows the player installs later are
// read at the call.
using RowCell = const LayerContentKind *const *;
const LayerContentKind *const BrushRow = &BrushLayerKind;
const LayerContentKind *const PicturePartRow = &PicturePartLayerKind;

constexpr std::array<RowCell, OBJ_VIDEO + 1> MakeRowCells()
{
    std::array<RowCell, OBJ_VIDEO + 1> cells{};
    cells[OBJ_BRUSH] = cells[OBJ_BRUSHPART] = &BrushRow;
    cells[OBJ_BGPICPART] = &PicturePartRow;
    cells[OBJ_ANIM] = &LayerContentUpcalls.anim;
    cells[OBJ_VIDEO] = &LayerContentUpcalls.video;
    cells[OBJ_TEXTOBJECT] = &LayerContentUpcalls.textObject;
    cells[OBJ_TEXTOUT] = cells[OBJ_PRINT] = &LayerContentUpcalls.text;
    cells[OBJ_BOX] = cells[OBJ_CIRCLE] = cells[OBJ_ELLIPSE] = cells[OBJ_POLYGON] = cells[OBJ_ARC] =
        &LayerContentUpcalls.shape;
    cells[OBJ_LINE] = &LayerContentUpcalls.line;
    cells[OBJ_VECTORPATH] = &LayerContentUpcalls.path;
    return cells;
}

constexpr std::array<RowCell, OBJ_VIDEO + 1> RowCells = MakeRowCells();

} // namespace

const LayerContentKind &LayerContentKindOf(int kind)
{
    if (kind < 0 || static_cast<size_t>(kind) >= RowCells.size() || !RowCells[static_cast<size_t>(kind)])
        return NoContentKind;
    return **RowCells[static_cast<size_t>(kind)];
}
