// Image files for vxgfx: netpbm through netpbm.h, every other format through the player's
// own readers and writers, so that the codecs can be checked with outside tools.
#pragma once

#include "netpbm.h"

#include <string>

// Reads netpbm by its magic number and anything else through the player's loader chain
// (built-in readers, then the native decoder). Pictures with alpha come back as depth 4.
bool ReadImage(const std::string &path, NetpbmImage *image, std::string *error);

// Writes by the name's extension: .bmp .png .jpg/.jpeg (at the quality, 1 to 100) .gif
// .iff/.ilbm; netpbm for anything else. A failed write leaves no new file behind and an
// existing one as it was.
bool WriteImage(const std::string &path, const NetpbmImage &image, int quality, std::string *error);

// The JPEG quality when none is asked for.
inline constexpr int DefaultJpegQuality = 90;
