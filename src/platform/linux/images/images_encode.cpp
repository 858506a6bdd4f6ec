// The native image encoder: PNG and JPEG through the runtime's codecs, into memory
// first, then into the file when a path is given, so both ends share one encoding.
#include "common/memory.h"
#include "platform/files.h"
#include "platform/native_images.h"

#include "common/error_codes.h"
#include "kernel/vfs/vfs.h"
#include "platform/os_types.h"

#include <cstring>

OsImageEncodeUpcallRecord OsImageEncodeUpcalls;

namespace
{

bool WriteWhole(const char *path, const OsImageData &data)
{
    VfsFile *file = VfsOpenFile(path, VFS_WRITE | VFS_REPLACE, nullptr);
    if (!file) return false;
    bool ok = VfsWrite(file, data.bytes, data.size) == data.size && VfsFlush(file);
    return VfsFinishFile(file, ok) != 0;
}

} // namespace

int OsEncodeImage(const char *path, const uint32_t *argb, int width, int height, int bytesPerRow, int format,
                  int alpha, int quality, OsImageData *out)
{
    const int failed = format == OS_IMAGE_PNG ? ERR_SAVEPNG : ERR_WRITEJPEG;
    if (out) *out = OsImageData{nullptr, 0};
    char systemPath[OS_PATH_SIZE];
    if (path && (!*path || !OsToSystemPath(path, systemPath, sizeof systemPath, 1)))
        return ERR_COREFOUNDATION;
    if (!path && !out) return failed;
    if (format != OS_IMAGE_PNG && format != OS_IMAGE_JPEG) return failed;
    if (!argb || width <= 0 || height <= 0 || width > (INT32_MAX / 4) || bytesPerRow < width * 4)
        return failed;
    // Beyond the largest side a JPEG can record.
    if (format == OS_IMAGE_JPEG && (width > 65500 || height > 65500)) return failed;
    quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
    OsImageData data{nullptr, 0};
    int code = format == OS_IMAGE_PNG
                   ? OsImageEncodeUpcalls.encodePng(argb, width, height, bytesPerRow, alpha ? 1 : 0, &data)
                   : OsImageEncodeUpcalls.encodeJpeg(argb, width, height, bytesPerRow, quality, &data);
    if (code) return code;
    if (!path) {
        *out = data;
        return 0;
    }
    code = WriteWhole(path, data) ? 0 : failed;
    MemFree(data.bytes);
    return code;
}
