// Fuzzes the text formatting tags ("[b]", "[color=#RED]", "[shadow=$FF,3,2]", "[/edge]"...)
// and the layout around them: the input's text is laid out and rendered as a text object
// would be, with the built-in font or a TrueType face, an alignment, a wrap width, tab stops,
// an encoding and a transform from its first bytes; measured and laid out alone too. The
// player's libraries are open (a fresh player per input), so that "#NAME" values find the script
// constants.
//
// Input: four bytes of settings, then the text.
#include "player_fuzz.h"

#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/transform/draw_tags.h"
#include "objects/layer/layer_content.h"
#include "text/font/font_engine.h"
#include "text/text/text_layout.h"
#include "text/text/text_tags.h"
#include "text/text_layers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    UseDummyDrivers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4) return 0;
    VmState *vm = OpenFuzzPlayer();
    if (!vm) std::abort();
    FontRecord *vera = nullptr;
    if (OpenFontCached("Bitstream Vera Sans", 13, FONTENGINE_INBUILT, 1, 0, 0, &vera) != 0) vera = nullptr;
    const int a = data[0], b = data[1], c = data[2], d = data[3];
    auto *record = static_cast<TextRecord *>(MemAlloc(sizeof(TextRecord), 1));
    record->style = *GetTextState();
    record->style.font = (a & 1) && vera ? vera : BuiltinFont();
    record->style.style = TEXTSTYLE_NORMAL | ((a & 2) ? TEXTSTYLE_ANTIALIAS : 0);
    static const int32_t alignments[] = {TEXTALIGN_LEFT, TEXTALIGN_CENTER, TEXTALIGN_RIGHT,
                                         TEXTALIGN_JUSTIFIED};
    record->alignment = alignments[(a >> 2) & 3];
    record->encoding = (a >> 4) & 1;
    record->wrap = (b & 0x80) ? 0 : b % 100;
    record->tabCount = c % 5;
    for (int i = 0; i < record->tabCount; i++)
        record->tabStops[i] = 8 + i * (c >> 3);
    record->text = static_cast<char *>(MemAlloc(size - 4 + 1, 0));
    std::memcpy(record->text, data + 4, size - 4);
    record->text[size - 4] = 0;

    TransformTags transform;
    ResetTransformTags(&transform);
    if (d & 1) {
        transform.rotate = (d >> 1) * 3;
        transform.matrix = TransformMatrix{0.8, 0.6, -0.6, 0.8};
        DecomposeMatrix(&transform);
    }
    const int tagsOff = (d >> 7) & 1;
    TextImage image{};
    if (RenderText(vm, nullptr, record, TEXTKIND_TEXTOBJECT, tagsOff, &transform, nullptr, 0, &image) == 0) {
        if (image.width < 0 || image.height < 0) std::abort();
        FreeTextImage(&image);
    }
    TextLayout layout{};
    if (LayOutText(vm, record, TEXTKIND_TEXTOBJECT, tagsOff, 0, &layout) == 0) FreeTextLayout(&layout);
    StyledTextExtent extent{};
    MeasureStyledText(record->text, int(size - 4), record->encoding, &extent, &record->style);
    FreeTextData(&record->head);
    MemFree(record);
    CloseFuzzPlayer(vm);
    return 0;
}
