// The font engine's start as the player's start-up calls it: the engine, the current font
// and the default encodings of the text and string libraries.
#include "text/text.h"

#include "common/text_encoding.h"
#include "text/font/font_engine.h"
#include "text/text/text_layout.h"

int DefaultTextEncoding = 0;

ErrorCode InitFontEngine()
{
    if (ErrorCode code = StartFontEngine()) return code;
    SetCurrentFont(BuiltinFont());
    GetTextState()->font = BuiltinFont();
    DefaultTextEncoding = DefaultStringEncoding = Utf8Mode ? 1 : 0;
    return 0;
}
