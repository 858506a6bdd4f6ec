// Least stand-ins for the font engine and the text, draw and vector libraries (text.h) until
// the text subsystem is built.
#include "text/text.h"

#include "common/text_encoding.h"
#include "libs/string/strings_engine.h"

// Stands for the font engine's start: no fonts yet; the string commands' default encoding
// follows the runtime's as the engine would set it.
ErrorCode InitFontEngine()
{
    DefaultStringEncoding = Utf8Mode ? 1 : 0;
    return 0;
}

// Stand for the text, draw and vector libraries' Free functions: they own nothing yet.
void FreeDrawBuffers(VmState *) {}
void FreeVectorLibrary(VmState *) {}
void FreeTextLibrary(VmState *) {}
