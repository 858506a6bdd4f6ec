// The native image encoder: PNG over libpng and JPEG through the JPEG codec, into memory
// first, then into the file when a path is given, so both ends share one encoding.
#include "platform/os.h"

#include "gfx/codecs/jpeg_codec.h"
#include "kernel/errors/error_codes.h"
#include "kernel/vfs/vfs.h"
#include "platform/os_types.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace
{

// Turns rows of 32-bit pixels into a PNG or JPEG held in memory, then either hands that block to
// the caller or writes it to a path. OsEncodeImage checks the arguments and picks the encoder. For
// PNG, EncodePng owns a PngState that the guarded and body functions fill, while libpng's output
// gathers in its growing buffer. Errors inside libpng jump back to EncodePngGuarded, so what must
// be freed lives in that state and EncodePng releases it afterwards.
struct PngBuffer {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool failed = false;
};

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint8_t *row = nullptr;
    PngBuffer out;
};

// libpng requires an error handler that does not return; the message is dropped and control
// resumes at the setjmp.
[[noreturn]] void PngErrorExit(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWriteData(png_structp png, png_bytep data, size_t length)
{
    auto *out = static_cast<PngBuffer *>(png_get_io_ptr(png));
    // size never passes capacity, so the subtraction cannot wrap. Doubling starts at 64 KB: with
    // 60000 of 65536 bytes used, a write of 8192 finds 5536 free and grows the block to 131072.
    if (length > out->capacity - out->size) {
        size_t wanted = out->capacity ? out->capacity : 65536;
        while (wanted - out->size < length) {
            if (wanted > SIZE_MAX / 2) {
                // Set before png_error, which does not come back: after the jump this flag tells
                // ERR_MEM from ERR_SAVEPNG.
                out->failed = true;
                png_error(png, "too large");
            }
            wanted *= 2;
        }
        // The old pointer stays in out until the growth succeeds, so EncodePng can still free it
        // after a failure.
        auto *grown = static_cast<uint8_t *>(MemRealloc(out->bytes, wanted));
        if (!grown) {
            out->failed = true;
            png_error(png, "out of memory");
        }
        out->bytes = grown;
        out->capacity = wanted;
    }
    std::memcpy(out->bytes + out->size, data, length);
    out->size += length;
}

// Passed to libpng because its default flush would treat the io pointer as a stdio FILE.
void PngFlush(png_structp) {}

[[gnu::noinline]] int EncodePngBody(PngState *s, const uint32_t *argb, int width, int height, int bytesPerRow,
                                    int alpha)
{
    png_set_write_fn(s->png, &s->out, PngWriteData, PngFlush);
    png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s->png, s->info);
    // Stored in the state rather than in a local, since a jump out of png_write_row would lose a
    // local pointer.
    s->row = static_cast<uint8_t *>(MemAlloc(size_t(width) * 4, 0));
    if (!s->row) return ERR_MEM;
    const auto *line = reinterpret_cast<const uint8_t *>(argb);
    for (int y = 0; y < height; y++, line += bytesPerRow) {
        const auto *in = reinterpret_cast<const uint32_t *>(line);
        uint8_t *o = s->row;
        for (int x = 0; x < width; x++) {
            // 0x80FF4020 is written as FF 40 20, followed by 80 when alpha is kept.
            uint32_t v = in[x];
            *o++ = static_cast<uint8_t>(v >> 16);
            *o++ = static_cast<uint8_t>(v >> 8);
            *o++ = static_cast<uint8_t>(v);
            if (alpha) *o++ = static_cast<uint8_t>(v >> 24);
        }
        png_write_row(s->png, s->row);
    }
    png_write_end(s->png, s->info);
    return 0;
}

// libpng leaves by a long jump: the setjmp sits alone in this frame.
int EncodePngGuarded(PngState *s, const uint32_t *argb, int width, int height, int bytesPerRow, int alpha)
{
    if (setjmp(png_jmpbuf(s->png))) return s->out.failed ? ERR_MEM : ERR_SAVEPNG;
    return EncodePngBody(s, argb, width, height, bytesPerRow, alpha);
}

int EncodePng(const uint32_t *argb, int width, int height, int bytesPerRow, int alpha, OsImageData *out)
{
    PngState s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorExit, PngWarning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.info) {
        if (s.png) png_destroy_write_struct(&s.png, nullptr);
        return ERR_MEM;
    }
    int code = EncodePngGuarded(&s, argb, width, height, bytesPerRow, alpha);
    png_destroy_write_struct(&s.png, &s.info);
    MemFree(s.row);
    if (code) {
        MemFree(s.out.bytes);
        return code;
    }
    out->bytes = s.out.bytes;
    out->size = s.out.size;
    return 0;
}

int EncodeJpeg(const uint32_t *argb, int width, int height, int bytesPerRow, int quality, OsImageData *out)
{
    JpegWriteRequest request{};
    request.pixels = argb;
    request.bytesPerRow = bytesPerRow;
    request.width = width;
    request.height = height;
    request.quality = quality;
    SaveJpeg(&request);
    if (request.error) return request.error == ERR_MEM ? ERR_MEM : ERR_WRITEJPEG;
    out->bytes = request.output->data;
    out->size = request.output->size;
    // Only the output record is freed; its data block now belongs to out.
    MemFree(request.output);
    return 0;
}

bool WriteWhole(const char *path, const OsImageData &data)
{
    VfsFile *file = VfsOpenFile(path, VFS_WRITE, nullptr);
    if (!file) return false;
    bool ok = VfsWrite(file, data.bytes, data.size) == data.size && VfsFlush(file);
    // The close comes first in the test so that a failed write still closes the file.
    return VfsCloseFile(file) && ok;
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
    // The width bound is tested before the row size so that width * 4 cannot overflow an int.
    if (!argb || width <= 0 || height <= 0 || width > (INT32_MAX / 4) || bytesPerRow < width * 4)
        return failed;
    // Beyond the largest side a JPEG can record.
    if (format == OS_IMAGE_JPEG && (width > 65500 || height > 65500)) return failed;
    quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
    OsImageData data{nullptr, 0};
    int code = format == OS_IMAGE_PNG ? EncodePng(argb, width, height, bytesPerRow, alpha ? 1 : 0, &data)
                                      : EncodeJpeg(argb, width, height, bytesPerRow, quality, &data);
    if (code) return code;
    if (!path) {
        *out = data;
        // The block passes to the caller here; with a path it is freed below and out stays empty.
        return 0;
    }
    code = WriteWhole(path, data) ? 0 : failed;
    MemFree(data.bytes);
    return code;
}
