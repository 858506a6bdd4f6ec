// The padded channel copy of the neighbourhood filters.
#include "gfx/filters/filter_work.h"

#include <algorithm>

namespace filters
{

namespace
{

// The padded copy's row stride and row count, false when it would go beyond the work limit:
// rows rounded up to whole steps of 4 entries, one step more when already whole.
bool PaddedSize(int width, int height, int k, int channels, int64_t *stride, int64_t *rows)
{
    if (width <= 0 || height <= 0 || k <= 0 || channels <= 0) return false;
    *stride = ((int64_t{width} + k) / 4 + 1) * 4;
    *rows = int64_t{height} + k;
    // Dividing instead of multiplying keeps the test itself from overflowing, and it equals stride
    // * rows * channels <= kWorkLimit. Width 99 with k 5 makes 104, already whole, so the stride
    // is 108, and so it is for width 100.
    return *rows <= kWorkLimit / *stride / channels;
}

} // namespace

// Each Allocate frees its old buffer first and the chain stops at the first failure, so after
// false the buffers are a mix of old, new and none. Taps must be above 0, since an empty buffer
// counts as a failure.
bool ChannelWork::Reserve(int width, int height, int k, int channels, int64_t taps)
{
    int64_t stride = 0, rows = 0;
    if (!PaddedSize(width, height, k, channels, &stride, &rows)) return false;
    if (!padded_.Allocate(stride * rows * channels) || !out_.Allocate(int64_t{width} * channels) ||
        !acc_.Allocate(width) || !taps_.Allocate(taps))
        return false;
    // Row() finds channel c through these two, so they stay fixed while smaller planes are bound
    // later.
    stride_ = stride;
    rows_ = rows;
    return true;
}

// The vector rows refuse what the padded copy would refuse, so that every processor gives the
// same result.
bool ChannelWork::ReserveVectorRows(int width, int height, int k, int channels, int64_t taps)
{
    // These sizes serve only the limit test. The members stay as they were, so this call alone
    // does not make Row() or Fill() usable.
    int64_t stride = 0, rows = 0;
    if (!PaddedSize(width, height, k, channels, &stride, &rows)) return false;
    // With k 5 and 3 channels the ring takes 2 * 6 * 32 * 3 = 1152 doubles. The row copy takes 4
    // bytes per pixel, the largest pixel size.
    return out_.Allocate(int64_t{width} * channels) && taps_.Allocate(taps) &&
           rowDoubles_.Allocate((int64_t{width} + k) * channels) &&
           ring_.Allocate(int64_t{2} * (k + 1) * kStripWidth * channels) &&
           lastRow_.Allocate(int64_t{width} * 4);
}

// Only borrows the plane; no buffer is resized, so its size and three channels must fit what was
// reserved. The pitch counts pixels here, and PlaneRow multiplies it by bytes_.
void ChannelWork::BindPixels(void *pixels, int width, int height, int rowLength, int format,
                             int bytesPerPixel)
{
    plane_ = pixels, width_ = width, height_ = height, pitch_ = rowLength, format_ = format;
    bytes_ = bytesPerPixel, channels_ = 3;
}

// One byte per entry makes the pitch in bytes and in entries the same, and sends both span
// functions to their plain copy.
void ChannelWork::BindBytes(uint8_t *data, int width, int height, int bytesPerRow)
{
    plane_ = data, width_ = width, height_ = height, pitch_ = bytesPerRow, format_ = 0;
    bytes_ = 1, channels_ = 1;
}

// Source column j lands at padded column e + j.
void ChannelWork::Unpack(int64_t sourceRow, int64_t paddedRow, int e)
{
    int w = width_;
    // The other two pointers stay null for a single channel, because a one-channel reserve has no
    // planes behind them.
    uint8_t *rows[3] = {Row(0, paddedRow) + e, nullptr, nullptr};
    if (channels_ == 3) rows[1] = Row(1, paddedRow) + e, rows[2] = Row(2, paddedRow) + e;
    LoadSpan(static_cast<int>(sourceRow), 0, w, rows);
    // Edge columns repeated to the end of the padded row.
    for (int c = 0; c < channels_; c++) {
        uint8_t *row = Row(c, paddedRow);
        // With w 100, k 5 and e 2 the stride is 108: columns 0 and 1 repeat column 2, and 102 to
        // 107 repeat 101.
        std::memset(row, row[e], size_t(e));
        std::memset(row + e + w, row[e + w - 1], size_t(stride_ - e - w));
    }
}

// Source row i goes to padded row i + k / 2, so for an odd k the window whose top-left corner is
// padded (i, j) is centred on source pixel (i, j).
void ChannelWork::Fill(int k)
{
    int e = k / 2;
    for (int64_t i = 0; i < height_; i++)
        Unpack(i, i + e, e);
    // The rows above and below are copied after the inner rows got their edge columns, which fills
    // the corners too. For height 50 and k 5, rows 0 and 1 copy row 2, and rows 52 to 54 copy row
    // 51.
    int64_t used = int64_t{height_} + k;
    for (int c = 0; c < channels_; c++) {
        for (int64_t i = 0; i < e; i++)
            std::memcpy(Row(c, i), Row(c, e), size_t(stride_));
        for (int64_t i = int64_t{height_} + e; i < used; i++)
            std::memcpy(Row(c, i), Row(c, int64_t{height_} - 1 + e), size_t(stride_));
    }
}

// Fill() took a copy of the plane, so overwriting row i here does not disturb the windows of later
// rows.
void ChannelWork::StoreRow(int i)
{
    const uint8_t *results[3] = {Out(0), nullptr, nullptr};
    if (channels_ == 3) results[1] = Out(1), results[2] = Out(2);
    StoreSpan(i, 0, width_, results);
}

// Nothing is clipped: from + count must stay within the bound width.
void ChannelWork::StoreSpan(int i, int from, int count, const uint8_t *const results[3])
{
    if (bytes_ == 4) {
        uint32_t *row = static_cast<uint32_t *>(plane_) + int64_t{i} * pitch_ + from;
        const uint8_t *r = results[0], *g = results[1], *b = results[2];
        if (format_ == PIXFMT_ARGB32) {
            for (int j = 0; j < count; j++)
                row[j] = (uint32_t{r[j]} << 16) | (uint32_t{g[j]} << 8) | b[j];
        } else {
            for (int j = 0; j < count; j++)
                row[j] = FromWork32(format_, r[j], g[j], b[j]);
        }
    } else if (bytes_ == 2) {
        // Packing drops low bits: a green of 130 is stored as field value 32 and reads back as
        // 128.
        uint16_t *row = static_cast<uint16_t *>(plane_) + int64_t{i} * pitch_ + from;
        const uint8_t *r = results[0], *g = results[1], *b = results[2];
        for (int j = 0; j < count; j++)
            row[j] = FromWork16(format_, Pack16(r[j], g[j], b[j]));
    } else {
        std::memcpy(static_cast<uint8_t *>(plane_) + int64_t{i} * pitch_ + from, results[0], size_t(count));
    }
}

// The reverse of StoreSpan, with the alpha byte dropped. A colour plane needs all three channel
// pointers, a byte plane only the first.
void ChannelWork::LoadSpan(int i, int from, int count, uint8_t *channels[3]) const
{
    if (bytes_ == 4) {
        const uint32_t *in = static_cast<const uint32_t *>(plane_) + int64_t{i} * pitch_ + from;
        for (int j = 0; j < count; j++) {
            uint32_t c = ToWork32(format_, in[j]);
            channels[0][j] = static_cast<uint8_t>(c >> 16), channels[1][j] = static_cast<uint8_t>(c >> 8),
            channels[2][j] = static_cast<uint8_t>(c);
        }
    } else if (bytes_ == 2) {
        const uint16_t *in = static_cast<const uint16_t *>(plane_) + int64_t{i} * pitch_ + from;
        for (int j = 0; j < count; j++) {
            int r, g, b;
            Split16(ToWork16(format_, in[j]), &r, &g, &b);
            // A full 5-bit field gives 31 * 8 = 248 here, not 255.
            channels[0][j] = static_cast<uint8_t>(r), channels[1][j] = static_cast<uint8_t>(g),
            channels[2][j] = static_cast<uint8_t>(b);
        }
    } else {
        std::memcpy(channels[0], static_cast<const uint8_t *>(plane_) + int64_t{i} * pitch_ + from,
                    size_t(count));
    }
}

} // namespace filters
