// The shared FreeType library and fontconfig configuration, made on first use and freed at
// shutdown, and the list of the system's font faces.
#include "platform/linux/fonts/font_library.h"

#include "common/error_codes.h"
#include "platform/fonts.h"

#include <cstdlib>

namespace
{

FT_Library Library = nullptr;
FcConfig *Config = nullptr;
bool ConfigTried = false;
bool ExitHookSet = false;

// Shutdown frees both; a run that ends without it (a test program, an early exit) frees
// them on its way out all the same.
void FreeAtExit()
{
    if (!ExitHookSet) {
        ExitHookSet = true;
        std::atexit(OsFreeFontLibraries);
    }
}

} // namespace

FT_Library SharedFreeType()
{
    if (!Library && FT_Init_FreeType(&Library)) Library = nullptr;
    if (Library) FreeAtExit();
    return Library;
}

FcConfig *SharedFontConfig()
{
    // One try per run: a system without a usable configuration does not pay for it again.
    if (!Config && !ConfigTried) {
        ConfigTried = true;
        Config = FcInitLoadConfigAndFonts();
        if (Config) FreeAtExit();
    }
    return Config;
}

FT_LibraryRec_ *OsFreeTypeLibrary()
{
    return SharedFreeType();
}

void OsFreeFontLibraries()
{
    if (Library) FT_Done_FreeType(Library);
    Library = nullptr;
    if (Config) {
        FcConfigDestroy(Config);
        FcFini();
    }
    Config = nullptr;
    ConfigTried = false;
}

int OsListSystemFonts(void (*visit)(const char *path, int faceIndex, void *context), void *context)
{
    FcConfig *config = SharedFontConfig();
    if (!config) return 0;
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet *fonts = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    const int result = fonts ? 0 : ERR_MEM;
    for (int i = 0; fonts && i < fonts->nfont; i++) {
        FcChar8 *file = nullptr;
        int index = 0;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        if (FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        // Variable-font instances carry their instance number above bit 16: the face is the
        // same file's face of the low bits.
        if (index >> 16) continue;
        visit(reinterpret_cast<const char *>(file), index, context);
    }
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    return result;
}
