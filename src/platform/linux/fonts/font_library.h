// The platform's one FreeType library and one fontconfig configuration, shared by the font
// engine, the native fonts, the menu strip and the drawn font requester.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

// Made on first use; none when the library cannot start or the configuration not load.
FT_Library SharedFreeType();
FcConfig *SharedFontConfig();
