// JPEG over libjpeg. The library reports errors by a long jump to the error manager's jump
// buffer: each setjmp sits in a function of its own, and what must be freed afterwards lives
// in a state record of the caller. The writer's output grows as the stream needs it.
#include "gfx/codecs/jpeg_codec.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/codecs/image_files.h"
#include "gfx/kernels/pixel_kernels.h"
#include "kernel/vfs/vfs.h"
#include "platform/native_images.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

// Turns JPEG streams from an open file or a memory block into 32-bit pixels with alpha 0, and
// 32-bit pixels into a stream in memory or in an open file. Each entry point that runs the library
// puts a state record on its own stack, installs the error manager in it and calls a small
// function that sets the jump point and then runs the body. Afterwards it destroys the library
// object and frees or hands over the buffers. Upright pictures that are not CMYK are written by
// the library straight to their destination; the others pass through a one-row buffer.
static_assert(std::endian::native == std::endian::little, "ARGB words are read as B, G, R, A bytes");

namespace
{

constexpr size_t BufferBytes = 4096;
// The reader's input. The library takes its quick Huffman path for a unit of blocks only while
// 512 bytes a block are in the buffer (3 KB for common colour pictures): with 4 KB most units
// took the slow path. As large as the file layer's buffer, each read also skips its copy.
constexpr size_t SourceBytes = 64 * 1024;

// pub must stay the first member: the library knows just its address, and JpegErrorExit casts that
// back to reach jump.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Leaves all library frames at once and lands in the setjmp of DecodeJpeg or EncodeJpeg. Nothing
// in between may rely on a destructor, since jumping past one is undefined behaviour.
[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}
// Warnings about damaged data arrive here and are dropped, so decoding goes on with what the
// library could make of the stream.
void JpegEmitMessage(j_common_ptr, int) {}
void JpegOutputMessage(j_common_ptr) {}
void JpegFormatMessage(j_common_ptr, char *buffer)
{
    buffer[0] = 0;
}
void JpegResetError(j_common_ptr info)
{
    info->err->num_warnings = 0;
    info->err->msg_code = 0;
}

// The code of a long jump: the library's own shortage of memory is 1000, anything else the
// caller's failure code.
ErrorCode JpegFailure(const ErrorManager &manager, ErrorCode otherwise)
{
    return manager.pub.msg_code == JERR_OUT_OF_MEMORY ? ERR_MEM : otherwise;
}

// jpeg_std_error fills in the record, so the replacements have to follow it. The caller must set
// info.err before creating the library object, because creation itself can already fail through
// this manager.
void InstallErrorManager(ErrorManager *manager)
{
    jpeg_std_error(&manager->pub);
    manager->pub.error_exit = JpegErrorExit;
    manager->pub.emit_message = JpegEmitMessage;
    manager->pub.output_message = JpegOutputMessage;
    manager->pub.format_message = JpegFormatMessage;
    manager->pub.reset_error_mgr = JpegResetError;
    manager->pub.jpeg_message_table = nullptr;
    manager->pub.last_jpeg_message = 0;
}

// ---- Source on the file layer ------------------------------------------------------------

struct FileSource {
    jpeg_source_mgr pub;
    VfsFile *file;
    JOCTET *buffer;
    // TRUE until the first fill, which lets FillJpegInput tell an empty file from one that ends
    // early.
    boolean startOfFile;
};

void InitJpegSource(j_decompress_ptr info)
{
    reinterpret_cast<FileSource *>(info->src)->startOfFile = TRUE;
}

boolean FillJpegInput(j_decompress_ptr info)
{
    static const JOCTET endOfImage[2] = {0xFF, JPEG_EOI};
    auto *src = reinterpret_cast<FileSource *>(info->src);
    size_t n = VfsRead(src->file, src->buffer, SourceBytes);
    if (n == 0) {
        // No message code is set on this path, so JpegFailure turns the jump into the caller's own
        // failure code.
        if (src->startOfFile) JpegErrorExit(reinterpret_cast<j_common_ptr>(info));
        // A file that ends early decodes up to where it ends.
        src->pub.next_input_byte = endOfImage;
        src->pub.bytes_in_buffer = 2;
    } else {
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = n;
    }
    src->startOfFile = FALSE;
    return TRUE;
}

// Skips across buffer borders. With 5,536 bytes left and 100,000 to skip, 94,464 remain after the
// first round and 28,928 after a full buffer of 65,536; the pointer then moves that far into the
// next one. Past the end of the file each fill supplies two bytes, so the loop still ends.
void SkipJpegInput(j_decompress_ptr info, long count)
{
    auto *src = reinterpret_cast<FileSource *>(info->src);
    if (count <= 0) return;
    size_t n = static_cast<size_t>(count);
    while (n > src->pub.bytes_in_buffer) {
        n -= src->pub.bytes_in_buffer;
        FillJpegInput(info);
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
}

void TermJpegSource(j_decompress_ptr) {}

struct ReadState {
    ErrorManager error;
    jpeg_decompress_struct info;
    // Set once jpeg_create_decompress has returned, so that the destroy call is skipped for an
    // object that was never completed.
    bool created = false;
    uint32_t *argb = nullptr; // the pixels when the caller gives none
    int width = 0, height = 0;
    // The caller's pixels, rowLength words apart, for a picture of exactly width x height.
    uint32_t *target = nullptr;
    // In pixels, not bytes. It may exceed width; the words between two rows are then left
    // untouched.
    int64_t rowLength = 0;
};

// The input: an open file, or a memory block when there is none.
void InstallSource(ReadState *s, VfsFile *file, const uint8_t *data, size_t size)
{
    if (!file) {
        jpeg_mem_src(&s->info, data, static_cast<unsigned long>(size));
        return;
    }
    // Permanent pool memory is released by jpeg_destroy_decompress, so neither the record nor its
    // buffer needs freeing after a jump.
    auto *src = static_cast<FileSource *>((*s->info.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&s->info), JPOOL_PERMANENT, sizeof(FileSource)));
    src->buffer = static_cast<JOCTET *>(
        (*s->info.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&s->info), JPOOL_PERMANENT, SourceBytes));
    src->file = file;
    src->pub.init_source = InitJpegSource;
    src->pub.fill_input_buffer = FillJpegInput;
    src->pub.skip_input_data = SkipJpegInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermJpegSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    s->info.src = &src->pub;
}

[[gnu::noinline]] ErrorCode DecodeJpegBody(ReadState *s, VfsFile *file, const uint8_t *data, size_t size,
                                           int sizeOnly, int orientation)
{
    jpeg_create_decompress(&s->info);
    s->created = true;
    InstallSource(s, file, data, size);
    // Must precede jpeg_read_header, which would otherwise drop the APP14 markers that the Adobe
    // test below looks through.
    jpeg_save_markers(&s->info, JPEG_APP0 + 14, 256);
    jpeg_read_header(&s->info, TRUE);
    bool cmyk = s->info.jpeg_color_space == JCS_CMYK || s->info.jpeg_color_space == JCS_YCCK;
    // CMYK pictures are not turned, whatever orientation was passed, and 0 or a value above 8
    // counts as upright.
    if (cmyk || orientation < 1 || orientation > 8) orientation = 1;
    // Upright RGB pictures are decoded straight into the ARGB words: B, G, R, X in memory.
    const bool direct = !cmyk && orientation == 1;
    s->info.out_color_space = cmyk ? JCS_CMYK : direct ? JCS_EXT_BGRX : JCS_RGB;
    const int W = static_cast<int>(s->info.image_width), H = static_cast<int>(s->info.image_height);
    const bool turned = orientation > 4;
    // The caller's pixels hold a picture of their size only.
    if (s->target && (W != s->width || H != s->height)) return ERR_LOADPICTURE2;
    // Orientations 5 to 8 swap the sides: a stored 4000 x 3000 picture with orientation 6 comes
    // out as 3000 x 4000.
    s->width = turned ? H : W;
    s->height = turned ? W : H;
    if (sizeOnly) return 0;
    // Stands after the size-only return, so a size query can report a picture that is too large to
    // decode.
    if (!ImageSizeAllowed(W, H)) return ERR_LOADPICTURE2;

    jpeg_start_decompress(&s->info);
    if (static_cast<int>(s->info.output_width) != W || static_cast<int>(s->info.output_height) != H ||
        s->info.output_components != (cmyk || direct ? 4 : 3))
        return ERR_LOADPICTURE2;
    bool adobe = false;
    for (jpeg_saved_marker_ptr m = s->info.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 14 && m->data_length > 11 && std::memcmp(m->data, "Adobe", 5) == 0)
            adobe = true;
    JSAMPARRAY row = (*s->info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s->info), JPOOL_IMAGE,
                                                  static_cast<JDIMENSION>(W * s->info.output_components), 1);
    uint32_t *pixels = s->target;
    int64_t stride = s->rowLength;
    if (!pixels) {
        // Stored in the state record as soon as it exists, so ReadJpeg can free it if a later
        // library call jumps.
        if (!(pixels = s->argb = static_cast<uint32_t *>(MemAlloc(size_t(W) * size_t(H) * 4, 0))))
            return ERR_MEM;
        stride = s->width;
    }
    // Several rows a call: the library then converts a whole row group in one pass.
    constexpr int Rows = 16;
    // Turned and CMYK pictures skip this loop. After it output_scanline has reached the end, so
    // the next loop does nothing for direct ones.
    while (direct && s->info.output_scanline < s->info.output_height) {
        const int first = static_cast<int>(s->info.output_scanline);
        // The last batch is cut to what is left: with 100 rows and first at 96, four are asked
        // for. The library may deliver fewer, so the loop goes by output_scanline.
        const int wanted = std::min(Rows, H - first);
        JSAMPROW rows[Rows];
        for (int k = 0; k < wanted; k++)
            rows[k] = reinterpret_cast<JSAMPROW>(pixels + (first + k) * stride);
        const int got =
            static_cast<int>(jpeg_read_scanlines(&s->info, rows, static_cast<JDIMENSION>(wanted)));
        if (got < 1) return ERR_LOADPICTURE2;
        // No alpha: the byte the library sets to 255 becomes 0, while the rows are in the cache.
        if (stride == W)
            ClearAlphaBytes(pixels + first * stride, int64_t{got} * W);
        else
            for (int k = 0; k < got; k++)
                ClearAlphaBytes(pixels + (first + k) * stride, W);
    }
    while (s->info.output_scanline < s->info.output_height) {
        const int i = static_cast<int>(s->info.output_scanline);
        if (jpeg_read_scanlines(&s->info, row, 1) != 1) return ERR_LOADPICTURE2;
        const JSAMPLE *in = row[0];
        if (cmyk) {
            uint32_t *out = pixels + i * stride;
            for (int k = 0; k < W; k++, in += 4) {
                int c = in[0], m = in[1], y = in[2], key = in[3];
                // Adobe files store the inks inverted; turning them back here lets one formula
                // serve both kinds.
                if (adobe) c = 255 - c, m = 255 - m, y = 255 - y, key = 255 - key;
                // Each ink dims its colour and key dims all three. Inks 0, 255, 255 with key 0
                // give 255, 0, 0, pure red; with key 55 the red falls to 200.
                uint32_t r = static_cast<uint32_t>((255 - c) * (255 - key) / 255);
                uint32_t g = static_cast<uint32_t>((255 - m) * (255 - key) / 255);
                uint32_t b = static_cast<uint32_t>((255 - y) * (255 - key) / 255);
                out[k] = r << 16 | g << 8 | b;
            }
            continue;
        }
        for (int k = 0; k < W; k++, in += 3) {
            int col, line;
            switch (orientation) {
            case 2:
                col = W - 1 - k, line = i;
                break;
            case 3:
                col = W - 1 - k, line = H - 1 - i;
                break;
            case 4:
                col = k, line = H - 1 - i;
                break;
            case 5:
                col = i, line = k;
                break;
            case 6:
                col = H - 1 - i, line = k;
                break;
            case 7:
                col = H - 1 - i, line = W - 1 - k;
                break;
            default:
                col = i, line = W - 1 - k;
                break;
            }
            pixels[line * stride + col] = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
        }
    }
    jpeg_finish_decompress(&s->info);
    return 0;
}

// The jump lands here; the body's locals are gone by then.
ErrorCode DecodeJpeg(ReadState *s, VfsFile *file, const uint8_t *data, size_t size, int sizeOnly,
                     int orientation)
{
    // The jump buffer is valid only while this function runs, so library calls that can fail
    // belong in the body.
    if (setjmp(s->error.jump)) return JpegFailure(s->error, ERR_LOADPICTURE2);
    return DecodeJpegBody(s, file, data, size, sizeOnly, orientation);
}

// ---- Destination in growing memory -------------------------------------------------------

// Growing memory, or an open file when one is given.
struct MemoryDestination {
    jpeg_destination_mgr pub;
    JOCTET *buffer;
    uint8_t *data;
    size_t capacity, count;
    // Set after any failed Append, a failed file write included, so EncodeJpeg has to look at
    // writeFailed first.
    bool outOfMemory;
    VfsFile *file;
    bool writeFailed;
};

bool Append(MemoryDestination *d, const JOCTET *bytes, size_t n)
{
    if (d->file) {
        if (VfsWrite(d->file, bytes, n) == n) return true;
        d->writeFailed = true;
        return false;
    }
    if (d->count + n > d->capacity) {
        // Doubles from 64 KB. With 65,536 bytes stored, another 4,096 need 69,632, so the capacity
        // goes to 131,072.
        size_t capacity = d->capacity ? d->capacity : 65536;
        while (capacity < d->count + n)
            capacity *= 2;
        auto *grown = static_cast<uint8_t *>(MemRealloc(d->data, capacity));
        if (!grown) return false;
        d->data = grown;
        d->capacity = capacity;
    }
    std::memcpy(d->data + d->count, bytes, n);
    d->count += n;
    return true;
}

void InitJpegDestination(j_compress_ptr info)
{
    auto *d = reinterpret_cast<MemoryDestination *>(info->dest);
    d->buffer = static_cast<JOCTET *>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, BufferBytes));
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = BufferBytes;
}

boolean EmptyJpegOutput(j_compress_ptr info)
{
    auto *d = reinterpret_cast<MemoryDestination *>(info->dest);
    // free_in_buffer may be stale when the library calls this, so the whole buffer is written
    // rather than a length worked out from it.
    if (!Append(d, d->buffer, BufferBytes)) {
        d->outOfMemory = true;
        JpegErrorExit(reinterpret_cast<j_common_ptr>(info));
    }
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = BufferBytes;
    return TRUE;
}

void TermJpegDestination(j_compress_ptr info)
{
    auto *d = reinterpret_cast<MemoryDestination *>(info->dest);
    if (!Append(d, d->buffer, BufferBytes - d->pub.free_in_buffer)) {
        d->outOfMemory = true;
        JpegErrorExit(reinterpret_cast<j_common_ptr>(info));
    }
}

struct WriteState {
    ErrorManager error;
    jpeg_compress_struct info;
    MemoryDestination dest{};
    bool created = false;
};

[[gnu::noinline]] ErrorCode EncodeJpegBody(WriteState *s, const JpegWriteRequest *r)
{
    jpeg_create_compress(&s->info);
    s->created = true;
    s->dest.pub.init_destination = InitJpegDestination;
    s->dest.pub.empty_output_buffer = EmptyJpegOutput;
    s->dest.pub.term_destination = TermJpegDestination;
    s->info.dest = &s->dest.pub;
    s->info.image_width = static_cast<JDIMENSION>(r->width);
    s->info.image_height = static_cast<JDIMENSION>(r->height);
    // ARGB words are B, G, R, A in memory: the library reads them as they are.
    s->info.input_components = 4;
    // The fourth byte is ignored, so alpha is lost without being blended.
    s->info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&s->info);
    // Has to follow jpeg_set_defaults, which would reset the quality. The defaults in turn depend
    // on the colour space set above.
    jpeg_set_quality(&s->info, r->quality, TRUE);
    jpeg_start_compress(&s->info, TRUE);
    const auto *line = reinterpret_cast<const uint8_t *>(r->pixels);
    for (int y = 0; y < r->height; y++, line += r->bytesPerRow) {
        JSAMPROW rows[1] = {const_cast<JSAMPROW>(line)};
        jpeg_write_scanlines(&s->info, rows, 1);
    }
    // Sends the last partly filled buffer through TermJpegDestination; before this call the stream
    // is incomplete, and it can still jump.
    jpeg_finish_compress(&s->info);
    return 0;
}

ErrorCode EncodeJpeg(WriteState *s, const JpegWriteRequest *r)
{
    if (setjmp(s->error.jump)) {
        if (s->dest.writeFailed) return ERR_WRITE;
        return s->dest.outOfMemory ? ERR_MEM : JpegFailure(s->error, ERR_WRITEJPEG);
    }
    return EncodeJpegBody(s, r);
}

} // namespace

// Width, height and pixels are written only on success, and the caller then owns the pixels.
ErrorCode ReadJpeg(VfsFile *file, int sizeOnly, int orientation, int *width, int *height, uint32_t **pixels)
{
    ReadState s;
    InstallErrorManager(&s.error);
    s.info.err = &s.error.pub;
    ErrorCode code = DecodeJpeg(&s, file, nullptr, 0, sizeOnly, orientation);
    if (s.created) jpeg_destroy_decompress(&s.info);
    if (code) {
        MemFree(s.argb);
        return code;
    }
    *width = s.width;
    *height = s.height;
    if (!sizeOnly) *pixels = s.argb;
    return 0;
}

// Decodes as stored, without turning, into pixels the caller owns. A picture of another size is
// refused before anything is written, but an error in mid-stream can leave some rows already
// filled.
ErrorCode ReadJpegInto(const void *data, size_t size, int width, int height, uint32_t *pixels, int rowLength)
{
    if (!data || size == 0 || width <= 0 || height <= 0 || rowLength < width) return ERR_LOADPICTURE2;
    ReadState s;
    InstallErrorManager(&s.error);
    s.info.err = &s.error.pub;
    s.width = width;
    s.height = height;
    s.target = pixels;
    s.rowLength = rowLength;
    ErrorCode code = DecodeJpeg(&s, nullptr, static_cast<const uint8_t *>(data), size, 0, 1);
    if (s.created) jpeg_destroy_decompress(&s.info);
    return code;
}

// Reports through request->error. On success the output record owns the bytes and request->data
// merely points at them, so FreeJpegOutput ends both.
void SaveJpeg(JpegWriteRequest *request)
{
    request->output = nullptr;
    request->data = nullptr;
    request->size = 0;
    request->error = 0;
    auto *output = static_cast<JpegOutput *>(MemAlloc(sizeof(JpegOutput), 1));
    if (!output) {
        request->error = ERR_MEM;
        return;
    }
    WriteState s;
    InstallErrorManager(&s.error);
    s.info.err = &s.error.pub;
    ErrorCode code = EncodeJpeg(&s, request);
    if (s.created) jpeg_destroy_compress(&s.info);
    if (code) {
        MemFree(s.dest.data);
        MemFree(output);
        request->error = code;
        return;
    }
    output->data = s.dest.data;
    output->size = s.dest.count;
    request->output = output;
    request->data = output->data;
    request->size = output->size;
}

// Leaves the file open for the caller to flush and finish. After a failure part of the stream may
// already be in it.
ErrorCode WriteJpeg(VfsFile *file, const JpegWriteRequest *request)
{
    WriteState s;
    s.dest.file = file;
    InstallErrorManager(&s.error);
    s.info.err = &s.error.pub;
    ErrorCode code = EncodeJpeg(&s, request);
    if (s.created) jpeg_destroy_compress(&s.info);
    return code;
}

void FreeJpegOutput(JpegOutput *output)
{
    if (!output) return;
    MemFree(output->data);
    MemFree(output);
}

// ---- What the platform's image encoder asks of this codec -----------------------------------

int EncodeJpegToMemory(const uint32_t *argb, int width, int height, int bytesPerRow, int quality,
                       OsImageData *out)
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
    // Frees just the record: the bytes now belong to out, which is why FreeJpegOutput is not used.
    MemFree(request.output);
    return 0;
}
