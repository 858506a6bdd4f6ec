// PNG over libpng. libpng reports errors by a long jump: each setjmp sits in a function of
// its own, and everything that must be freed afterwards lives in a state record of the
// caller, so that nothing the jump skips is left indeterminate.
#include "gfx/codecs/png_codec.h"

#include "common/byte_order.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/codecs/image_files.h"
#include "kernel/vfs/vfs.h"
#include "platform/native_images.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace
{

// Deflate never expands more than 1032 to 1: a picture cannot need more raw bytes than that
// many times the file's length (plus the headers' share).
constexpr int64_t InflateRatio = 1032;
// The most memory one ancillary chunk (text, profile) may take, as libpng's own default.
constexpr png_alloc_size_t ChunkLimit = 8000000;

// libpng needs its error handler not to return, so the message is dropped and control jumps to the
// setjmp in DecodePng or EncodePng, which then sees a return value of 1.
[[noreturn]] void PngErrorExit(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Warnings are swallowed: a picture that raises nothing worse is handled as usual.
void PngWarning(png_structp, png_const_charp) {}

void PngReadData(png_structp png, png_bytep data, size_t length)
{
    auto *file = static_cast<VfsFile *>(png_get_io_ptr(png));
    // The callback has no return value, so a short read is reported through png_error, which
    // leaves by way of PngErrorExit.
    if (VfsRead(file, data, length) != length) png_error(png, "Read error!");
}

// Every chunk must lie inside the file: libpng allocates a chunk's length before it reads
// the data, and would clear gigabytes for a length that a file of a few bytes claims.
bool ChunksFitTheFile(VfsFile *file)
{
    int64_t length = VfsFileSize(file);
    if (length <= 0) return true; // a stream: libpng's own limits only
    // The place is kept because DecodePngBody reads on from it. The walk itself starts at byte 8,
    // just behind the signature.
    int64_t start = VfsSeek(file, 0, VFS_SEEK_CURRENT), position = 8;
    bool fits = true;
    for (;;) {
        uint8_t header[8];
        // A header that cannot be read ends the walk with fits still true, so a file cut off
        // between chunks is left to libpng's own reads.
        if (VfsSeek(file, position, VFS_SEEK_START) < 0 || VfsRead(file, header, 8) != 8) break;
        // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC. An IHDR at 8 with 13
        // bytes of data puts the next chunk at 8 + 12 + 13 = 33. In 64 bits even a claimed length
        // of 4294967295 cannot wrap.
        int64_t next = position + 12 + int64_t{LoadBE32(header)};
        if (next > length) {
            fits = false;
            break;
        }
        if (std::memcmp(header + 4, "IEND", 4) == 0) break;
        position = next;
    }
    VfsSeek(file, start, VFS_SEEK_START);
    return fits;
}

// ReadPng owns this record and frees what it holds however DecodePng ended. DecodePngBody stores
// each buffer here as soon as it is allocated; on success argb passes to the caller, while rows is
// scratch.
struct ReadState {
    VfsFile *file;
    png_structp png = nullptr;
    png_infop info = nullptr, endInfo = nullptr;
    uint32_t *argb = nullptr;
    uint8_t *rows = nullptr;
    int width = 0, height = 0, hasAlpha = 0;
};

// Kept out of line so that its locals live in a frame apart from the one that called setjmp. Codes
// returned here come from the checks below; libpng's own errors leave by the jump.
[[gnu::noinline]] ErrorCode DecodePngBody(ReadState *s, int sizeOnly)
{
    png_set_read_fn(s->png, s->file, PngReadData);
    // The distribution's library sets no limit on ancillary chunks: one that claims a huge
    // length would be allocated (and cleared) before its short read is noticed.
    png_set_chunk_malloc_max(s->png, ChunkLimit);
    png_read_info(s->png, s->info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(s->png, s->info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
    // The conversions must be requested between png_read_info and png_read_update_info. Together
    // they bring the rows to 8-bit RGB or RGBA: a palette with tRNS ends with four channels, a
    // 2-bit grey without it with three.
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s->png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s->png);
    if (png_get_valid(s->png, s->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s->png);
    if (depth == 16) png_set_strip_16(s->png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(s->png);
    int passes = png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    // Asked again because the update changed it: the type now describes the converted rows, so
    // alpha that came from tRNS counts too.
    colourType = png_get_color_type(s->png, s->info);
    size_t rowBytes = png_get_rowbytes(s->png, s->info);
    s->width = static_cast<int>(w);
    s->height = static_cast<int>(h);
    s->hasAlpha = colourType == PNG_COLOR_TYPE_RGB_ALPHA;
    if (sizeOnly) return 0;

    if (!ImageSizeAllowed(w, h)) return ERR_LOADPICTURE2;
    int channels = png_get_channels(s->png, s->info);
    // The copy loops below step 3 or 4 bytes per pixel, so a row of another shape must not reach
    // them.
    if ((channels != 3 && channels != 4) || rowBytes < size_t{w} * static_cast<size_t>(channels))
        return ERR_LOADPICTURE2;
    int64_t fileLength = VfsFileSize(s->file);
    // Each row counts its pixel bits rounded up to bytes, plus one filter byte. For 10000 x 10000
    // RGB at 8 bits that is 10000 * 30001 = 300010000 bytes, or 290707 after the division, so a
    // file shorter than 289683 bytes is refused before the buffers are allocated.
    int64_t rawBytes = int64_t{h} * ((int64_t{w} * png_get_channels(s->png, s->info) * depth + 7) / 8 + 1);
    if (fileLength > 0 && rawBytes / InflateRatio > fileLength + 1024) return ERR_LOADPICTURE2;

    s->argb = static_cast<uint32_t *>(MemAlloc(size_t{w} * h * 4, 0));
    // An interlaced picture needs all its rows at once, since each pass adds pixels across the
    // whole height; otherwise one row is reused.
    s->rows = static_cast<uint8_t *>(MemAlloc(passes > 1 ? rowBytes * h : rowBytes, 0));
    if (!s->argb || !s->rows) return ERR_MEM;
    // Every pass gets the same row addresses again, so that the pixels of earlier passes stay in
    // place and are completed.
    if (passes > 1)
        for (int pass = 0; pass < passes; pass++)
            for (png_uint_32 y = 0; y < h; y++)
                png_read_row(s->png, s->rows + rowBytes * y, nullptr);
    for (png_uint_32 y = 0; y < h; y++) {
        const uint8_t *in = s->rows + (passes > 1 ? rowBytes * y : 0);
        if (passes <= 1) png_read_row(s->png, s->rows, nullptr);
        uint32_t *out = s->argb + size_t{w} * y;
        // Bytes 10 20 30 80 (hex) become the word 0x80102030. Without an alpha channel the top
        // byte is left 0, not 255, and hasAlpha tells the caller so.
        if (channels == 4)
            for (png_uint_32 x = 0; x < w; x++, in += 4)
                out[x] = uint32_t{in[3]} << 24 | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
        else
            for (png_uint_32 x = 0; x < w; x++, in += 3)
                out[x] = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    }
    // An error in the chunks after the pixels still jumps out and fails the whole picture.
    png_read_end(s->png, s->endInfo);
    return 0;
}

// The jump lands here; the body's locals are gone by then.
ErrorCode DecodePng(ReadState *s, int sizeOnly)
{
    // Whatever libpng raises, a failed allocation of its own included, ends as this one code.
    if (setjmp(png_jmpbuf(s->png))) return ERR_LOADPICTURE2;
    return DecodePngBody(s, sizeOnly);
}

// Without a file the output grows in the request's data. There request->size is the part used and
// capacity the part allocated, so size never exceeds capacity.
struct WriteState {
    PngWriteRequest *request;
    VfsFile *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint8_t *row = nullptr;
    int writeFailed = 0;
    size_t capacity = 0; // of the request's memory output
};

// Appends to the request's memory output, doubling it as it fills; a failure is out of memory.
void PngAppendData(png_structp png, WriteState *s, png_bytep data, size_t length)
{
    PngWriteRequest *r = s->request;
    if (length > s->capacity - r->size) {
        // Growth starts at 65536 and doubles: with 65530 bytes used, 10 more lead to 131072. The
        // test against SIZE_MAX / 2 stops the doubling before it wraps.
        size_t wanted = s->capacity ? s->capacity : 65536;
        while (wanted - r->size < length) {
            if (wanted > SIZE_MAX / 2) png_error(png, "Out of memory!");
            wanted *= 2;
        }
        // The result is checked before it replaces r->data, so after a failure SavePng still has
        // the old pointer to free.
        auto *grown = static_cast<uint8_t *>(MemRealloc(r->data, wanted));
        if (!grown) png_error(png, "Out of memory!");
        r->data = grown;
        s->capacity = wanted;
    }
    std::memcpy(r->data + r->size, data, length);
    r->size += length;
}

void PngWriteData(png_structp png, png_bytep data, size_t length)
{
    auto *s = static_cast<WriteState *>(png_get_io_ptr(png));
    if (!s->file) {
        PngAppendData(png, s, data, length);
        return;
    }
    if (VfsWrite(s->file, data, length) != length) {
        // Set before png_error, which does not return; EncodePng reads it to tell a write error
        // from the rest.
        s->writeFailed = 1;
        png_error(png, "Write error!");
    }
}

void PngFlushData(png_structp png)
{
    auto *s = static_cast<WriteState *>(png_get_io_ptr(png));
    if (s->file && !VfsFlush(s->file)) {
        s->writeFailed = 1;
        png_error(png, "Write error!");
    }
}

[[gnu::noinline]] ErrorCode EncodePngBody(WriteState *s)
{
    PngWriteRequest *r = s->request;
    png_set_write_fn(s->png, s, PngWriteData, PngFlushData);
    png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(r->width), static_cast<png_uint_32>(r->height), 8,
                 r->hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s->png, s->info);
    s->row = static_cast<uint8_t *>(MemAlloc(size_t(r->width) * 4, 0));
    if (!s->row) return ERR_MEM;
    // A byte pointer, because bytesPerRow counts bytes and may exceed width * 4.
    const auto *line = reinterpret_cast<const uint8_t *>(r->pixels);
    for (int y = 0; y < r->height; y++, line += r->bytesPerRow) {
        const auto *in = reinterpret_cast<const uint32_t *>(line);
        uint8_t *out = s->row;
        for (int x = 0; x < r->width; x++) {
            uint32_t v = in[x];
            *out++ = static_cast<uint8_t>(v >> 16);
            *out++ = static_cast<uint8_t>(v >> 8);
            *out++ = static_cast<uint8_t>(v);
            // The inverse of DecodePngBody's packing. Without alpha the row takes three bytes per
            // pixel and the rest of the buffer stays unused.
            if (r->hasAlpha) *out++ = static_cast<uint8_t>(v >> 24);
        }
        png_write_row(s->png, s->row);
    }
    png_write_end(s->png, s->info);
    return 0;
}

ErrorCode EncodePng(WriteState *s)
{
    if (setjmp(png_jmpbuf(s->png))) return s->writeFailed ? ERR_WRITE : ERR_MEM;
    return EncodePngBody(s);
}

} // namespace

void ReadPng(VfsFile *file, int sizeOnly, int *width, int *height, uint32_t **pixels, int *hasAlpha,
             ErrorCode *error)
{
    ReadState s{file};
    *error = 0;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorExit, PngWarning);
    if (s.png) s.info = png_create_info_struct(s.png);
    // Each step runs only if the one before it succeeded, so testing endInfo below covers all
    // three.
    if (s.info) s.endInfo = png_create_info_struct(s.png);
    ErrorCode code = !s.endInfo                ? ERR_MEM
                     : !ChunksFitTheFile(file) ? ERR_LOADPICTURE2
                                               : DecodePng(&s, sizeOnly);
    if (s.png) png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, s.endInfo ? &s.endInfo : nullptr);
    MemFree(s.rows);
    // On failure the partly filled pixels are freed and the caller's other outputs stay untouched.
    if (code) {
        MemFree(s.argb);
        *error = code;
        return;
    }
    *width = s.width;
    *height = s.height;
    if (hasAlpha) *hasAlpha = s.hasAlpha;
    if (!sizeOnly) *pixels = s.argb;
}

void SavePng(PngWriteRequest *request)
{
    WriteState s{request};
    request->error = 0;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorExit, PngWarning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.info) {
        if (s.png) png_destroy_write_struct(&s.png, nullptr);
        request->error = ERR_MEM;
        return;
    }
    // PngAppendData builds on these two, so they must be empty before encoding starts.
    request->data = nullptr;
    request->size = 0;
    if (request->fileName) s.file = VfsOpenFile(request->fileName, VFS_WRITE | VFS_REPLACE, nullptr);
    ErrorCode code = s.file || !request->fileName ? EncodePng(&s) : ERR_WRITEFILE;
    png_destroy_write_struct(&s.png, &s.info);
    MemFree(s.row);
    if (s.file) {
        if (!code && !VfsFlush(s.file)) code = ERR_WRITE;
        // An opened file is finished on failure too, and is told whether the encoding succeeded.
        // The first error is the one kept.
        if (!VfsFinishFile(s.file, !code) && !code) code = ERR_CLOSEFILE;
    }
    if (code) {
        MemFree(request->data);
        request->data = nullptr;
        request->size = 0;
    }
    request->error = code;
}

// ---- What the platform's image encoder asks of this codec -----------------------------------

int EncodePngToMemory(const uint32_t *argb, int width, int height, int bytesPerRow, int alpha,
                      OsImageData *out)
{
    // Zeroed, so there is no file name and SavePng collects the bytes in memory; on success they
    // pass to out.
    PngWriteRequest request{};
    request.pixels = argb;
    request.bytesPerRow = bytesPerRow;
    request.width = width;
    request.height = height;
    request.hasAlpha = alpha;
    SavePng(&request);
    if (request.error) return request.error == ERR_MEM ? ERR_MEM : ERR_SAVEPNG;
    out->bytes = request.data;
    out->size = request.size;
    return 0;
}
