// Image files for vxgfx: the picture travels as ARGB words either way; only netpbm keeps its
// own kind and depth, so that a netpbm round trip stays byte for byte.
#include "image_io.h"

#include "common/error_codes.h"
#include "gfx/codecs/image_files.h"
#include "kernel/errors/errors.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unistd.h>

namespace
{

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The writer's format code of a name, or -1 for netpbm.
int FormatOfName(const std::string &path)
{
    size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return -1;
    const std::string ext = Lower(path.substr(dot + 1));
    if (ext == "bmp") return IMGFMT_BMP;
    if (ext == "png") return IMGFMT_PNG;
    if (ext == "jpg" || ext == "jpeg") return IMGFMT_JPEG;
    if (ext == "gif") return IMGFMT_GIF;
    if (ext == "iff" || ext == "ilbm") return IMGFMT_ILBM;
    return -1;
}

bool IsNetpbm(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char magic[2] = {};
    size_t n = std::fread(magic, 1, 2, file);
    std::fclose(file);
    return n == 2 && magic[0] == 'P' && magic[1] >= '5' && magic[1] <= '7';
}

// The player's message for the code, led by the file name unless it names the file itself.
std::string CodeText(const std::string &path, ErrorCode code)
{
    char text[512];
    GetErrorText(code, text, sizeof text);
    std::string message = text;
    return message.find(path) == std::string::npos ? path + ": " + message : message;
}

} // namespace

bool ReadImage(const std::string &path, NetpbmImage *image, std::string *error)
{
    if (IsNetpbm(path)) return ReadNetpbm(path, image, error);
    ImageFile *file = nullptr;
    int width = 0, height = 0, alpha = 0;
    ErrorCode code = LoadImageFile(path.c_str(), "inbuilt|native", nullptr, nullptr, 0, 0, &file, nullptr,
                                   nullptr, &width, &height, &alpha, nullptr, nullptr);
    if (code) {
        *error = CodeText(path, code);
        return false;
    }
    const uint32_t *pixels = GetImageFilePixels(file);
    // Loaded as a picture without transparency: only an alpha channel of the file is kept.
    const bool hasAlpha = alpha != 0;
    image->width = width, image->height = height;
    image->kind = hasAlpha ? '7' : '6';
    image->depth = hasAlpha ? 4 : 3;
    image->tuplType = hasAlpha ? "RGB_ALPHA" : "";
    image->argb.assign(pixels, pixels + size_t(width) * size_t(height));
    if (!hasAlpha)
        for (uint32_t &v : image->argb)
            v |= 0xFF000000u;
    FreeImageFile(file);
    return true;
}

bool WriteImage(const std::string &path, const NetpbmImage &image, int quality, std::string *error)
{
    const int format = FormatOfName(path);
    if (format < 0) return WriteNetpbm(path, image, error);
    // Written beside the target and renamed when complete, so that a failed write neither
    // leaves half a file nor harms one that was there.
    const std::string partial = path + ".part";
    ErrorCode code = WriteImageFile(format, image.argb.data(), image.width, image.height, partial.c_str(),
                                    KEYCOLOR_NONE, image.HasAlpha(), quality, 256, 0);
    if (!code && std::rename(partial.c_str(), path.c_str()) == 0) return true;
    unlink(partial.c_str());
    if (!code) code = ERR_WRITEFILE;
    std::string message = CodeText(partial, code);
    for (size_t at; (at = message.find(partial)) != std::string::npos;)
        message.replace(at, partial.size(), path);
    *error = message;
    return false;
}
