// The program-wide draw style, its clamps, whether curved shapes may take the vector
// rendering, and the scratch point buffers and sine and cosine tables that the shape outlines
// use.
#include "text/draw/draw_style.h"

#include "common/memory.h"
#include "kernel/process/applet_version.h"
#include "text/draw/shape_renderer.h"

#include <cmath>
#include <numbers>

namespace
{

// Filling the record during static initialisation means GetStyleRecord hands out the defaults,
// such as border size 2 and line width 1, even before ResetStyleRecord is called.
DrawStyle Style = [] {
    DrawStyle style{};
    ResetStyleRecord(&style);
    return style;
}();

DrawBuffers Buffers{};

} // namespace

DrawStyle *GetStyleRecord()
{
    return &Style;
}

// The whole record is zeroed first, so fields not set below, such as textureX and textureY, go
// back to 0.
void ResetStyleRecord(DrawStyle *style)
{
    *style = DrawStyle{};
    style->fillStyle = FILLNONE;
    style->formStyle = DRAWFORM_NORMAL;
    style->gradient.type = LINEAR;
    style->gradient.startColour = 0x0000FF;
    style->gradient.endColour = 0x000000;
    style->textureBrush = ObjectId{0, nullptr};
    style->borderSize = 2;
    style->borderColour = 0x0093DD;
    style->shadowSize = 4;
    style->shadowDirection = SHDWSOUTHEAST;
    style->shadowColour = 0x000000;
    style->lineWidth = 1;
}

void ValidateStyleRecord(DrawStyle *style)
{
    // Zero and negative sizes become 1 and 100 becomes 64; 5 stays as it is.
    auto clamp = [](int32_t value) { return value < 1 ? 1 : value > 64 ? 64 : value; };
    if (style->lineWidth < 1) style->lineWidth = 1;
    style->shadowSize = clamp(style->shadowSize);
    style->borderSize = clamp(style->borderSize);
    if (style->shadowDirection < SHDWNORTH || style->shadowDirection > SHDWNORTHWEST)
        style->shadowDirection = SHDWSOUTHEAST;
    if (style->fillStyle < FILLNONE || style->fillStyle > FILLTEXTURE) style->fillStyle = FILLNONE;
}

const DrawBuffers *GetDrawBuffers()
{
    // The sine pointer doubles as the "made" flag: Buffers receives a new set only once it is
    // complete, so a non-null sine means the other arrays exist too.
    if (Buffers.sine) return &Buffers;
    DrawBuffers made{};
    bool ok = true;
    for (int i = 0; i < 3; i++) {
        made.intPoints[i] = static_cast<IntPoint *>(MemAlloc(sizeof(IntPoint) * kDrawBufferPoints, 0));
        made.doublePoints[i] =
            static_cast<DoublePoint *>(MemAlloc(sizeof(DoublePoint) * kDrawBufferPoints, 0));
        // A failure is remembered rather than returned at once, so what was already allocated is
        // still released below.
        ok = ok && made.intPoints[i] && made.doublePoints[i];
    }
    // 361 entries let both 0 and 360 degrees be used as an index.
    made.sine = static_cast<double *>(MemAlloc(sizeof(double) * 361, 0));
    made.cosine = static_cast<double *>(MemAlloc(sizeof(double) * 361, 0));
    if (!ok || !made.sine || !made.cosine) {
        // The partial set is stored so that FreeDrawBufferMemory can release and clear it; a later
        // call then tries again.
        Buffers = made;
        FreeDrawBufferMemory();
        return nullptr;
    }
    for (int i = 0; i <= 360; i++) {
        // The angle runs backwards: entry 90 holds the values of 270 degrees, a sine of -1 and a
        // cosine of about 0.
        const double radians = (360 - i) * std::numbers::pi / 180.0;
        made.sine[i] = std::sin(radians);
        made.cosine[i] = std::cos(radians);
    }
    Buffers = made;
    return &Buffers;
}

void FreeDrawBufferMemory()
{
    for (int i = 0; i < 3; i++) {
        MemFree(Buffers.intPoints[i]);
        MemFree(Buffers.doublePoints[i]);
    }
    MemFree(Buffers.sine);
    MemFree(Buffers.cosine);
    // Clearing the pointers keeps a second call from freeing them twice and makes GetDrawBuffers
    // rebuild. Array pointers fetched earlier are dead after this.
    Buffers = DrawBuffers{};
}

int LegacyLineShapes = 0;

bool VectorShapesAllowed()
{
    return !LegacyLineShapes && CheckAppletVersion(6, 0);
}
