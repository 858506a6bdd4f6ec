// Least stand-ins for the text, draw and vector libraries (text.h) until the text subsystem
// is built.
#include "text/text.h"

#include "text/font/font_engine.h"

// Stand for the draw and vector libraries' Free functions: they own nothing yet.
void FreeDrawBuffers(VmState *) {}
void FreeVectorLibrary(VmState *) {}
// Stands for the text library's Free function: no text or font objects yet; the font cache,
// the font paths and the engine it owns are freed.
void FreeTextLibrary(VmState *)
{
    FreeFontEngine();
}
