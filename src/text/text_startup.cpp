// The font engine's start as the player's start-up calls it: the engine, the current font
// and the default encodings of the text and string libraries.
#include "text/text.h"

#include "common/text_encoding.h"
#include "kernel/registry/attributes.h"
#include "text/font/font_engine.h"
#include "text/text/text_layout.h"

namespace
{

int StartupObjectsBeingMade()
{
    int value = 0;
    GetSystemAttrs(nullptr, SYSATTR_STARTUPOBJECTS, &value, 0);
    return value;
}

} // namespace

int DefaultTextEncoding = 0;

ErrorCode InitFontEngine()
{
    FontStartupObjectsQuery = StartupObjectsBeingMade;
    if (ErrorCode code = StartFontEngine()) return code;
    SetCurrentFont(BuiltinFont());
    GetTextState()->font = BuiltinFont();
    DefaultTextEncoding = DefaultStringEncoding = Utf8Mode ? 1 : 0;
    return 0;
}
