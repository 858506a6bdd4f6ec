// The font engine's start as the player's start-up calls it: the engine, the current font
// and the default encodings of the text and string libraries.
#include "text/text.h"

#include "common/text_encoding.h"
#include "kernel/registry/attributes.h"
#include "libs/string/strings_engine.h"
#include "text/font/font_engine.h"

namespace
{

int StartupObjectsBeingMade()
{
    int value = 0;
    GetSystemAttrs(nullptr, SYSATTR_STARTUPOBJECTS, &value, 0);
    return value;
}

} // namespace

ErrorCode InitFontEngine()
{
    FontStartupObjectsQuery = StartupObjectsBeingMade;
    if (ErrorCode code = StartFontEngine()) return code;
    SetCurrentFont(BuiltinFont());
    // The text library's default encoding is the string library's until it is built.
    DefaultStringEncoding = Utf8Mode ? 1 : 0;
    return 0;
}
