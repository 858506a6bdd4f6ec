// The padded channel copy of the neighbourhood filters.
#include "gfx/filters/filter_work.h"

#include <algorithm>

namespace filters
{

bool ChannelWork::Reserve(int width, int height, int k, int channels, int64_t taps)
{
    if (width <= 0 || height <= 0 || k <= 0 || channels <= 0) return false;
    // Rows rounded up to whole steps of 4 entries, one step more when already whole.
    int64_t stride = ((int64_t{width} + k) / 4 + 1) * 4;
    int64_t rows = int64_t{height} + k;
    if (rows > kWorkLimit / stride / channels) return false;
    if (!padded_.Allocate(stride * rows * channels) || !out_.Allocate(int64_t{width} * channels) ||
        !acc_.Allocate(width) || !taps_.Allocate(taps))
        return false;
    stride_ = stride;
    rows_ = rows;
    return true;
}

void ChannelWork::BindPixels(void *pixels, int width, int height, int rowLength, int format,
                             int bytesPerPixel)
{
    plane_ = pixels, width_ = width, height_ = height, pitch_ = rowLength, format_ = format;
    bytes_ = bytesPerPixel, channels_ = 3;
}

void ChannelWork::BindBytes(uint8_t *data, int width, int height, int bytesPerRow)
{
    plane_ = data, width_ = width, height_ = height, pitch_ = bytesPerRow, format_ = 0;
    bytes_ = 1, channels_ = 1;
}

void ChannelWork::Unpack(int64_t sourceRow, int64_t paddedRow, int e)
{
    int w = width_;
    if (bytes_ == 4) {
        const uint32_t *in = static_cast<const uint32_t *>(plane_) + sourceRow * pitch_;
        uint8_t *r = Row(0, paddedRow) + e, *g = Row(1, paddedRow) + e, *b = Row(2, paddedRow) + e;
        for (int j = 0; j < w; j++) {
            uint32_t c = ToWork32(format_, in[j]);
            r[j] = static_cast<uint8_t>(c >> 16), g[j] = static_cast<uint8_t>(c >> 8),
            b[j] = static_cast<uint8_t>(c);
        }
    } else if (bytes_ == 2) {
        const uint16_t *in = static_cast<const uint16_t *>(plane_) + sourceRow * pitch_;
        uint8_t *r = Row(0, paddedRow) + e, *g = Row(1, paddedRow) + e, *b = Row(2, paddedRow) + e;
        for (int j = 0; j < w; j++) {
            int rr, gg, bb;
            Split16(ToWork16(format_, in[j]), &rr, &gg, &bb);
            r[j] = static_cast<uint8_t>(rr), g[j] = static_cast<uint8_t>(gg), b[j] = static_cast<uint8_t>(bb);
        }
    } else {
        std::memcpy(Row(0, paddedRow) + e, static_cast<const uint8_t *>(plane_) + sourceRow * pitch_,
                    size_t(w));
    }
    // Edge columns repeated to the end of the padded row.
    for (int c = 0; c < channels_; c++) {
        uint8_t *row = Row(c, paddedRow);
        std::memset(row, row[e], size_t(e));
        std::memset(row + e + w, row[e + w - 1], size_t(stride_ - e - w));
    }
}

void ChannelWork::Fill(int k)
{
    int e = k / 2;
    for (int64_t i = 0; i < height_; i++)
        Unpack(i, i + e, e);
    int64_t used = int64_t{height_} + k;
    for (int c = 0; c < channels_; c++) {
        for (int64_t i = 0; i < e; i++)
            std::memcpy(Row(c, i), Row(c, e), size_t(stride_));
        for (int64_t i = int64_t{height_} + e; i < used; i++)
            std::memcpy(Row(c, i), Row(c, int64_t{height_} - 1 + e), size_t(stride_));
    }
}

void ChannelWork::StoreRow(int i)
{
    int w = width_;
    if (bytes_ == 4) {
        uint32_t *row = static_cast<uint32_t *>(plane_) + int64_t{i} * pitch_;
        const uint8_t *r = Out(0), *g = Out(1), *b = Out(2);
        for (int j = 0; j < w; j++)
            row[j] = FromWork32(format_, r[j], g[j], b[j]);
    } else if (bytes_ == 2) {
        uint16_t *row = static_cast<uint16_t *>(plane_) + int64_t{i} * pitch_;
        const uint8_t *r = Out(0), *g = Out(1), *b = Out(2);
        for (int j = 0; j < w; j++)
            row[j] = FromWork16(format_, Pack16(r[j], g[j], b[j]));
    } else {
        std::memcpy(static_cast<uint8_t *>(plane_) + int64_t{i} * pitch_, Out(0), size_t(w));
    }
}

} // namespace filters
