// The PNG and JPEG codecs on a 4000 x 3000 picture beside their libraries used directly the
// way netpbm's pngtopam and pnmtopng and libjpeg's djpeg and cjpeg use them (RGB rows, no
// ARGB words; decoders fill a new picture each time), and beside those tools themselves as
// processes (which also write or read a netpbm file). Our readers read through the file layer and convert to
// ARGB; the ratio of our time to the in-process peer's is what that costs. Ours and the peers
// alternate round after round (peer_rounds.h, `--rounds=N`), so that they meet the same load;
// figures are medians over the rounds, ratios the median of the per-round ratios and their range.
#include "peer_rounds.h"

#include "common/memory.h"
#include "gfx/codecs/image_files.h"
#include "gfx/codecs/jpeg_codec.h"
#include "gfx/codecs/png_codec.h"
#include "kernel/vfs/vfs.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace
{

// Both sides read these: the peers step through a row as W * 3 bytes and our JPEG request as W *
// 4, so a new size changes the picture, the buffers and the files together.
constexpr int W = 4000, H = 3000;

// One picture in two memory forms, with its files beside them. Our encoders take the argb words,
// the library peers take the packed rgb bytes, and the ppm file feeds the encoder tools, so every
// encoder starts from the same colours.
struct Files {
    std::string dir, png, jpeg, ppm;
    std::vector<uint32_t> argb;
    std::vector<uint8_t> rgb;
    Files()
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal. The string copies the result before the array goes out of scope.
        char pattern[] = "/tmp/vxbenchcodecs.XXXXXX";
        dir = mkdtemp(pattern);
        png = dir + "/p.png", jpeg = dir + "/p.jpg", ppm = dir + "/p.ppm";
        // Photo-like: smooth gradients with a little noise.
        argb.resize(size_t(W) * H);
        rgb.resize(argb.size() * 3);
        // The fixed start value gives the same noise in each run of the program, so file sizes and
        // coding work stay comparable between runs.
        uint32_t seed = 7;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                // Unsigned arithmetic wraps at 32 bits, which this generator relies on. The next
                // line takes noise from the high bits, because the low bits of such a sequence
                // repeat after few steps; n ends up in 0 to 7.
                seed = seed * 1664525 + 1013904223;
                uint32_t n = (seed >> 28) & 7;
                // Red follows x and green follows y: x = 2000 gives 2000 * 255 / 4000 = 127 plus
                // the noise. The mask wraps sums above 255, so at the right edge 254 + 7 = 261
                // becomes 5. Blue has no noise: it divides first, so it rises by 9 every 32
                // diagonal steps and wraps from 252 to 5 at x + y = 928.
                uint32_t r = (x * 255 / W + n) & 0xFF, g = (y * 255 / H + n) & 0xFF,
                         b = ((x + y) / 32 * 9) & 0xFF;
                // The top byte stays 0; the word holds red, green and blue only. The same three
                // values go into rgb below, at three bytes a pixel.
                argb[size_t(y) * W + x] = r << 16 | g << 8 | b;
                uint8_t *p = &rgb[(size_t(y) * W + x) * 3];
                p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
            }
        // Our own encoders write the input files, so our decoders and the peers read identical
        // bytes. The pixel buffers must be full by now.
        SavePngFile(png.c_str(), argb.data(), W, H, 0);
        WriteImageFile(IMGFMT_JPEG, argb.data(), W, H, jpeg.c_str(), -1, 0, 90, 256, 0);
        FILE *f = std::fopen(ppm.c_str(), "wb");
        // The header gives width, height and the largest sample value. With 255 a sample takes one
        // byte, so the rgb buffer can follow unchanged as 36,000,000 bytes.
        std::fprintf(f, "P6\n%d %d\n255\n", W, H);
        std::fwrite(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
    }
    // Takes the encoders' output files along too, since they are written into the same directory.
    ~Files() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// Built on the first call and destroyed after main returns. main calls it before adding any case,
// so making the picture and its files falls into no timed loop.
Files &Shared()
{
    static Files files;
    return files;
}

// Called after the timing loop, when the iteration count is final. One iteration is 12 Mpixel, and
// kIsRate divides the total by the measured time: 10 iterations in 0.5 s give 240 Mpixel/s.
void Count(benchmark::State &state)
{
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(W) * H * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Opening, closing and freeing the pixels are inside the timing, as they are for the libpng peer.
// ReadPng reports failure through code, while the pixels come back by pointer and are released
// here with MemFree.
void PngDecodeOurs(benchmark::State &state)
{
    Files &f = Shared();
    for (auto _ : state) {
        VfsFile *file = VfsOpenFile(f.png.c_str(), VFS_READ, nullptr);
        int w = 0, h = 0, alpha = 0;
        uint32_t *pixels = nullptr;
        ErrorCode code = 0;
        ReadPng(file, 0, &w, &h, &pixels, &alpha, &code);
        VfsCloseFile(file);
        if (code) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pixels);
        MemFree(pixels);
    }
    Count(state);
}

void PngDecodeLibpng(benchmark::State &state)
{
    Files &f = Shared();
    for (auto _ : state) {
        // A new picture each time, as a reader that hands one out does.
        auto *image = static_cast<uint8_t *>(MemAlloc(size_t(W) * H * 3, 0));
        FILE *file = std::fopen(f.png.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_read_info(png, info);
        // No transformations are set, so rows arrive as the file stores them. The step of W * 3
        // bytes therefore requires an 8-bit RGB file without alpha, W pixels wide; wider pixels
        // would overrun the buffer.
        for (png_uint_32 y = 0; y < png_get_image_height(png, info); y++)
            png_read_row(png, image + size_t(y) * W * 3, nullptr);
        // Reads the chunks after the image data up to the end of the file, so the peer goes
        // through the whole file.
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        benchmark::DoNotOptimize(image);
        MemFree(image);
    }
    Count(state);
}

void JpegDecodeOurs(benchmark::State &state)
{
    Files &f = Shared();
    for (auto _ : state) {
        VfsFile *file = VfsOpenFile(f.jpeg.c_str(), VFS_READ, nullptr);
        int w = 0, h = 0;
        uint32_t *pixels = nullptr;
        // Unlike ReadPng, this reader gives its error as the return value.
        if (ReadJpeg(file, 0, 1, &w, &h, &pixels)) state.SkipWithError("read failed");
        VfsCloseFile(file);
        benchmark::DoNotOptimize(pixels);
        MemFree(pixels);
    }
    Count(state);
}

void JpegDecodeLibjpeg(benchmark::State &state)
{
    Files &f = Shared();
    for (auto _ : state) {
        auto *image = static_cast<uint8_t *>(MemAlloc(size_t(W) * H * 3, 0));
        FILE *file = std::fopen(f.jpeg.c_str(), "rb");
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        // info keeps a pointer to error, so error must live as long as info, and it must be set
        // before jpeg_create_decompress, which can already report through it.
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        // jpeg_read_scanlines advances output_scanline itself. The row address is worked out
        // before each call from the number of rows already delivered, and the loop ends once all
        // are read, as jpeg_finish_decompress requires.
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[1] = {image + size_t(info.output_scanline) * W * 3};
            jpeg_read_scanlines(&info, rows, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        benchmark::DoNotOptimize(image);
        MemFree(image);
    }
    Count(state);
}

void PngEncodeOurs(benchmark::State &state)
{
    Files &f = Shared();
    std::string out = f.dir + "/ours.png";
    // Each iteration writes to the same path, so the directory holds one result per encoder
    // however many iterations run.
    for (auto _ : state)
        if (SavePngFile(out.c_str(), f.argb.data(), W, H, 0)) state.SkipWithError("write failed");
    Count(state);
}

void PngEncodeLibpng(benchmark::State &state)
{
    Files &f = Shared();
    std::string out = f.dir + "/peer.png";
    for (auto _ : state) {
        FILE *file = std::fopen(out.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        // Describes f.rgb exactly: 8 bits a sample, three samples, no alpha. Compression level and
        // row filters are left at libpng's defaults.
        png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < H; y++)
            png_write_row(png, &f.rgb[size_t(y) * W * 3]);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
    Count(state);
}

void JpegEncodeOurs(benchmark::State &state)
{
    Files &f = Shared();
    std::string out = f.dir + "/ours.jpg";
    for (auto _ : state)
        if (WriteImageFile(IMGFMT_JPEG, f.argb.data(), W, H, out.c_str(), -1, 0, 90, 256, 0))
            state.SkipWithError("write failed");
    Count(state);
}

void JpegEncodeLibjpeg(benchmark::State &state)
{
    Files &f = Shared();
    std::string out = f.dir + "/peer.jpg";
    for (auto _ : state) {
        FILE *file = std::fopen(out.c_str(), "wb");
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        // These fields must be set before jpeg_set_defaults, which chooses the JPEG colour space
        // from in_color_space. jpeg_set_quality in turn must follow the defaults, or they would
        // replace its tables.
        info.image_width = W, info.image_height = H, info.input_components = 3, info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        for (int y = 0; y < H; y++) {
            JSAMPROW rows[1] = {&f.rgb[size_t(y) * W * 3]};
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::fclose(file);
    }
    Count(state);
}

// Compression alone, into memory.
void JpegCompressOurs(benchmark::State &state)
{
    Files &f = Shared();
    for (auto _ : state) {
        // Zeroed first, so every field not assigned below starts as 0 or null. SaveJpeg leaves its
        // error code and its output in the same struct, and the output is released with
        // FreeJpegOutput.
        JpegWriteRequest request{};
        request.pixels = f.argb.data();
        request.bytesPerRow = W * 4;
        request.width = W;
        request.height = H;
        request.quality = 90;
        SaveJpeg(&request);
        if (request.error) state.SkipWithError("compress failed");
        FreeJpegOutput(request.output);
    }
    Count(state);
}

void JpegCompressLibjpeg(benchmark::State &state)
{
    Files &f = Shared();
    for (auto _ : state) {
        // Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself and enlarge it
        // as needed. The final address is in data after jpeg_finish_compress, and the caller
        // releases it with free.
        unsigned char *data = nullptr;
        unsigned long size = 0;
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &data, &size);
        info.image_width = W, info.image_height = H, info.input_components = 3, info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        for (int y = 0; y < H; y++) {
            JSAMPROW rows[1] = {&f.rgb[size_t(y) * W * 3]};
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::free(data);
    }
    Count(state);
}

// The tools as processes, output to /dev/null (decoders) or a file (encoders).
void Tool(benchmark::State &state, const std::string &command)
{
    // std::system runs the command through a shell and waits, so each figure includes starting the
    // shell and the tool. A tool that is not installed also gives a nonzero status and ends the
    // case with an error.
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
    Count(state);
}

} // namespace

int main(int argc, char **argv)
{
    Files &f = Shared();
    PeerRounds rounds;
    // The inner lambda copies the command, because the string parameter is gone when tool returns
    // while the case runs later, in rounds.Run.
    auto tool = [&rounds](const char *name, std::string command) {
        rounds.Add(name, [command](benchmark::State &s) { Tool(s, command); });
    };
    rounds.Add("png_decode/ours", PngDecodeOurs);
    rounds.Add("png_decode/libpng", PngDecodeLibpng);
    tool("png_decode/pngtopam", "pngtopam " + f.png + " > /dev/null");
    rounds.Add("jpeg_decode/ours", JpegDecodeOurs);
    rounds.Add("jpeg_decode/libjpeg", JpegDecodeLibjpeg);
    tool("jpeg_decode/djpeg", "djpeg -pnm " + f.jpeg + " > /dev/null");
    rounds.Add("png_encode/ours", PngEncodeOurs);
    rounds.Add("png_encode/libpng", PngEncodeLibpng);
    tool("png_encode/pnmtopng", "pnmtopng " + f.ppm + " > " + f.dir + "/tool.png");
    rounds.Add("jpeg_encode/ours", JpegEncodeOurs);
    rounds.Add("jpeg_encode/libjpeg", JpegEncodeLibjpeg);
    rounds.Add("jpeg_compress/ours", JpegCompressOurs);
    rounds.Add("jpeg_compress/libjpeg", JpegCompressLibjpeg);
    tool("jpeg_encode/cjpeg", "cjpeg -quality 90 " + f.ppm + " > " + f.dir + "/tool.jpg");
    if (!rounds.Run(&argc, argv)) return 0;

    // The names must match those added above, as they are the keys for Compare. A goal of 0 means
    // none: the tool processes are listed for information, since their times include process start
    // and netpbm files.
    const struct {
        const char *ours, *peer;
        double goal; // highest acceptable ratio of our time to the peer's
    } pairs[] = {
        {"png_decode/ours", "png_decode/libpng", 1.10},        {"png_decode/ours", "png_decode/pngtopam", 0},
        {"jpeg_decode/ours", "jpeg_decode/libjpeg", 1.00},     {"jpeg_decode/ours", "jpeg_decode/djpeg", 0},
        {"png_encode/ours", "png_encode/libpng", 1.10},        {"png_encode/ours", "png_encode/pnmtopng", 0},
        {"jpeg_encode/ours", "jpeg_encode/libjpeg", 1.10},     {"jpeg_encode/ours", "jpeg_encode/cjpeg", 0},
        {"jpeg_compress/ours", "jpeg_compress/libjpeg", 1.10},
    };
    GoalTally goals;
    std::printf("\nTime per run (ms, medians over the rounds), ratio = ours / peer: median (range)\n"
                "%-18s %10s %-22s %10s %7s %13s %6s\n",
                "case", "ours", "peer", "peer", "ratio", "range", "goal");
    for (auto &p : pairs) {
        PeerRounds::Figures r;
        // A pair without figures to compare loses its row and does not enter the tally.
        if (!rounds.Compare(p.ours, p.peer, &r)) continue;
        char goal[32] = "-";
        // A pair with a goal is noted in the tally and shows the limit with the text Note returns:
        // a median ratio of 1.08 meets 1.10, and exactly 1.10 still does. Other rows keep the
        // dash.
        if (p.goal > 0)
            std::snprintf(goal, sizeof goal, "%.2f %s", p.goal,
                          goals.Note(std::string(p.ours) + " / " + p.peer, r.ratio <= p.goal));
        std::printf("%-18s %10.3f %-22s %10.3f %7.2f %6.2f-%-6.2f %s\n", p.ours, r.ours, p.peer, r.peer,
                    r.ratio, r.lowest, r.highest, goal);
    }
    goals.PrintLastLine("codecs");
    return 0;
}
