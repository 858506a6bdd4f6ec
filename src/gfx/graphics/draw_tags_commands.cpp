// Reads the draw tags of a command's last argument with the option-table readers.
#include "gfx/graphics/draw_tags_commands.h"

#include "common/memory.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "objects/layer/layer_filters.h"
#include "vm/api.h"

namespace
{

// Connects the draw-tag parser to script tables. The reader class implements the parser's
// DrawTagReader interface by fetching fields from the table at one stack index, and the functions
// after it build such a reader, run the matching parser and return its result. The reader only
// borrows the VM state, so it lives on the stack for a single parse.
class VmDrawTagReader final : public DrawTagReader
{
  public:
    VmDrawTagReader(VmState *state, int index) : state_(state), index_(index) {}
    // The table must be the last argument: anything after it makes the top differ from the index.
    // An omitted argument fails the first test too, before its type is asked for.
    bool IsTable() override { return lua_gettop(state_) == index_ && lua_type(state_, index_) == VM_TTABLE; }
    int Number(const char *key, double *out) override
    {
        return GetTableNumberField(state_, index_, key, out, nullptr);
    }
    int Integer(const char *key, int *out) override
    {
        return GetTableIntField(state_, index_, key, out, nullptr);
    }
    int Colour(const char *key, uint32_t *out) override
    {
        return GetTableUIntField(state_, index_, key, out, nullptr);
    }
    int NumberOrPercent(const char *key, double *out) override
    {
        return GetTableNumberOrPercentField(state_, index_, key, 255, 1, out, nullptr, nullptr);
    }
    int String(const char *key, char *buffer, size_t size, size_t *length) override
    {
        char *text = nullptr;
        size_t n = 0;
        // When the field is not delivered, buffer and *length stay as the caller left them.
        if (!GetTableStringFieldAlloc(state_, index_, key, 0, &text, &n, nullptr, nullptr)) return 0;
        *length = n;
        // Leaves room for the terminator: with size 8, a text of 10 bytes is cut to 7. *length
        // still says 10, so the caller can tell that it was cut. The size must be at least 1, or
        // size - 1 would wrap around.
        size_t copy = n < size ? n : size - 1;
        for (size_t i = 0; i < copy; i++)
            buffer[i] = text[i];
        buffer[copy] = 0;
        // The field reader allocated this text for the call, so it is released once the copy is
        // made.
        MemFree(text);
        return 1;
    }
    int Quad(const char *key, double out[4]) override
    {
        return GetTableQuadField(state_, index_, key, out, nullptr);
    }
    int LayerPosition(const char *key, int *out) override
    {
        return GetTableLayerField(state_, index_, key, out, nullptr);
    }
    ErrorCode Filters(FilterList *filters, int *found) override
    {
        return ParseFilterList(state_, index_, filters, found);
    }
    // Does not look at the table: the count is taken anew on each call.
    int LayerCount() override { return CountCurrentLayers(); }

  private:
    VmState *state_;
    int index_;
};

} // namespace

ErrorCode ParseDisplayTags(VmState *state, int index, int sourceWidth, int sourceHeight, int targetWidth,
                           int targetHeight, int smoothDefault, TransformTags *tags, LayerTags *layer,
                           int flags)
{
    VmDrawTagReader reader(state, index);
    ErrorCode error = ParseDrawTagTable(reader, sourceWidth, sourceHeight, targetWidth, targetHeight,
                                        smoothDefault, tags, layer, flags);
    // Only a missing table records the argument's position for the error message; other codes are
    // returned without it.
    if (error == ERR_TABEXPECTED) SetErrorNumber(index);
    return error;
}

ErrorCode ParseShadowTags(VmState *state, int index, ShadowTags *shadow, int *found)
{
    VmDrawTagReader reader(state, index);
    // Unlike ParseDisplayTags, this passes the parser's result on without recording an argument
    // position.
    return ParseShadowTagTable(reader, shadow, found);
}

ErrorCode ParseBorderTags(VmState *state, int index, int edge, BorderTags *border, int *found)
{
    VmDrawTagReader reader(state, index);
    return ParseBorderTagTable(reader, edge, border, found);
}
