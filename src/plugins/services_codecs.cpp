// Sub-tables 7, 10 and 11 of the plug-in services: FreeType, zlib and libjpeg, the same
// libraries that the player itself links. A plug-in casts each FreeType and libjpeg slot to
// the prototype of its library's headers; the zlib slots are typed in the plug-in header.
#include "plugins/services.h"

#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_FONT_FORMATS_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H

#include <jpeglib.h>
#include <zlib.h>

namespace
{

// Fills the constant tables through which plug-ins call FreeType, zlib and libjpeg. FreeType and
// libjpeg functions are entered directly, cast to one generic pointer type, while the zlib stream
// calls go through thin wrappers that take the stream as an untyped pointer and return zlib's own
// result code. No state is kept here: it lives in the library objects the plug-in passes, which it
// must initialise before use and release afterwards.
template <typename Function> vxFunction Slot(Function function)
{
    // The cast drops the signature, so a function in the wrong slot still compiles; a call is
    // defined only after casting back to the exact type.
    return reinterpret_cast<vxFunction>(function);
}

z_streamp Stream(void *stream)
{
    return static_cast<z_streamp>(stream);
}

int PluginInflateInit(void *s, const char *version, int size)
{
    // The underscored function takes the version and structure size from the caller, where the
    // inflateInit macro would insert the player's own; zlib can thus refuse a plug-in built with
    // an incompatible z_stream.
    return inflateInit_(Stream(s), version, size);
}
int PluginInflate(void *s, int flush)
{
    return inflate(Stream(s), flush);
}
int PluginInflateEnd(void *s)
{
    return inflateEnd(Stream(s));
}
int PluginDeflateInit(void *s, int level, const char *version, int size)
{
    return deflateInit_(Stream(s), level, version, size);
}
int PluginDeflate(void *s, int flush)
{
    return deflate(Stream(s), flush);
}
int PluginDeflateEnd(void *s)
{
    return deflateEnd(Stream(s));
}
int PluginDeflateReset(void *s)
{
    return deflateReset(Stream(s));
}
int PluginDeflateParams(void *s, int level, int strategy)
{
    // May first compress pending input with the old settings, so the stream needs output space
    // here too.
    return deflateParams(Stream(s), level, strategy);
}
int PluginInflateReset(void *s)
{
    return inflateReset(Stream(s));
}
int PluginInflateSync(void *s)
{
    return inflateSync(Stream(s));
}
int PluginInflateInit2(void *s, int windowBits, const char *version, int size)
{
    // The sign and range of windowBits pick the format: 15 expects a zlib header, -15 raw data, 31
    // (15 + 16) gzip.
    return inflateInit2_(Stream(s), windowBits, version, size);
}
int PluginDeflateInit2(void *s, int level, int method, int windowBits, int memLevel, int strategy,
                       const char *version, int size)
{
    return deflateInit2_(Stream(s), level, method, windowBits, memLevel, strategy, version, size);
}

} // namespace

const vxFreeTypeServices PluginFreeTypeServices = {
    Slot(FT_Init_FreeType),
    Slot(FT_Done_FreeType),
    Slot(FT_New_Face),
    Slot(FT_New_Memory_Face),
    Slot(FT_Load_Glyph),
    Slot(FT_Render_Glyph),
    Slot(FT_Get_Glyph),
    Slot(FT_Done_Glyph),
    Slot(FT_Outline_Transform),
    Slot(FT_Outline_Translate),
    Slot(FT_Outline_Get_Bitmap),
    Slot(FT_Outline_Get_CBox),
    Slot(FT_Outline_Decompose),
    Slot(FT_Done_Face),
    Slot(FT_Get_Char_Index),
    Slot(FT_Get_First_Char),
    Slot(FT_Get_Next_Char),
    Slot(FT_Set_Transform),
    Slot(FT_Set_Charmap),
    Slot(FT_Set_Pixel_Sizes),
    Slot(FT_Set_Char_Size),
    Slot(FT_MulFix),
    Slot(FT_Vector_Transform),
    Slot(FT_Get_Kerning),
    Slot(FT_Get_Sfnt_Table),
    Slot(FT_Load_Sfnt_Table),
    Slot(FT_Get_X11_Font_Format),
    Slot(FT_Get_Name_Index),
    Slot(FT_Get_Glyph_Name),
    Slot(FT_Select_Charmap),
    Slot(FT_Get_Advance),
    Slot(FT_Library_Version),
    Slot(FT_Outline_Embolden),
    Slot(FT_Stroker_New),
    Slot(FT_Stroker_Set),
    Slot(FT_Stroker_Done),
    Slot(FT_Glyph_Stroke),
    Slot(FT_Glyph_To_Bitmap),
};

// Slots are filled by position. The compiler rejects a differing signature, but swapping
// PluginInflate and PluginDeflate, both int(void *, int), would go unnoticed.
const vxZlibServices PluginZlibServices = {
    PluginInflateInit,
    PluginInflate,
    PluginInflateEnd,
    PluginDeflateInit,
    PluginDeflate,
    PluginDeflateEnd,
    PluginDeflateReset,
    PluginDeflateParams,
    PluginInflateReset,
    PluginInflateSync,
    PluginInflateInit2,
    PluginDeflateInit2,
    crc32,
};

// The create calls report a version or size mismatch through the object's error manager, so
// jpeg_std_error must have set one up before them.
const vxJpegServices PluginJpegServices = {
    Slot(jpeg_CreateDecompress),
    Slot(jpeg_finish_decompress),
    Slot(jpeg_destroy_decompress),
    Slot(jpeg_std_error),
    Slot(jpeg_read_header),
    Slot(jpeg_read_scanlines),
    Slot(jpeg_start_decompress),
    Slot(jpeg_resync_to_restart),
    Slot(jpeg_CreateCompress),
    Slot(jpeg_finish_compress),
    Slot(jpeg_destroy_compress),
    Slot(jpeg_start_compress),
    Slot(jpeg_set_defaults),
    Slot(jpeg_write_scanlines),
    Slot(jpeg_set_quality),
    Slot(jpeg_set_colorspace),
    Slot(jpeg_default_colorspace),
    Slot(jpeg_destroy),
    Slot(jpeg_abort),
    Slot(jpeg_suppress_tables),
    Slot(jpeg_write_raw_data),
    Slot(jpeg_write_tables),
    Slot(jpeg_read_raw_data),
    Slot(jpeg_save_markers),
    Slot(jpeg_calc_output_dimensions),
};
