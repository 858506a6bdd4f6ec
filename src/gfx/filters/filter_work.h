// Working memory of the neighbourhood filters: bounded buffers from the program's allocator, and
// the padded copy of a plane split into 8-bit channel planes (edges repeated) with the row
// buffers the results are packed from.
#pragma once

#include "common/memory.h"
#include "gfx/filters/filter_pixels.h"

#include <cstdint>
#include <cstring>

namespace filters
{

// No single working buffer goes beyond this many bytes.
constexpr int64_t kWorkLimit = int64_t{1} << 30;
// Columns of the vector blur's vertical pass at a time: eight sums of four in registers.
constexpr int kStripWidth = 32;

template <class T> class WorkBuffer
{
  public:
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;
    ~WorkBuffer() { MemFree(data_); }
    static bool CanAllocate(int64_t count) { return count > 0 && count <= kWorkLimit / int64_t(sizeof(T)); }
    bool Allocate(int64_t count)
    {
        MemFree(data_);
        data_ = CanAllocate(count) ? static_cast<T *>(MemAlloc(size_t(count) * sizeof(T), 0)) : nullptr;
        return data_ != nullptr;
    }
    T *data() const { return data_; }

  private:
    T *data_ = nullptr;
};

class ChannelWork
{
  public:
    // Room for planes of up to width x height, kernels up to k wide, the given number of
    // channels and taps.
    bool Reserve(int width, int height, int k, int channels, int64_t taps);
    // The same room for the vector blur instead, which needs no padded copy: one padded row of
    // doubles per channel and, per channel, a ring of 2 (k + 1) strip rows (each row stored
    // twice, so that any k + 1 rows in a row lie one after another), and a copy of one source row.
    bool ReserveVectorRows(int width, int height, int k, int channels, int64_t taps);
    bool HasVectorRows() const { return rowDoubles_.data() && ring_.data(); }

    void BindPixels(void *pixels, int width, int height, int rowLength, int format, int bytesPerPixel);
    void BindBytes(uint8_t *data, int width, int height, int bytesPerRow);
    // Refills the padded copy for a kernel of width k from the bound plane.
    void Fill(int k);
    // Packs the result rows into row i of the bound plane.
    void StoreRow(int i);
    // Packs count results of each channel into row i of the bound plane from column from on.
    void StoreSpan(int i, int from, int count, const uint8_t *const results[3]);
    // The 8-bit channel values of count pixels of row i of the bound plane from column from on.
    void LoadSpan(int i, int from, int count, uint8_t *channels[3]) const;

    int Channels() const { return channels_; }
    int64_t Stride() const { return stride_; }
    uint8_t *Row(int c, int64_t i) { return padded_.data() + (c * rows_ + i) * stride_; }
    uint8_t *Out(int c) { return out_.data() + int64_t{c} * width_; }
    double *Accumulator() { return acc_.data(); }
    double *Taps() { return taps_.data(); }
    double *RowDoubles() { return rowDoubles_.data(); }
    double *Ring() { return ring_.data(); }
    // Room for one row of the bound plane as it was before the pass wrote it.
    uint8_t *LastRow() { return lastRow_.data(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The bound plane: 0xAARRGGBB words (true), bytes of one channel, or other formats.
    bool IsARGB32() const { return bytes_ == 4 && format_ == PIXFMT_ARGB32; }
    bool IsBytes() const { return bytes_ == 1; }
    int BytesPerPixel() const { return bytes_; }
    const void *PlaneRow(int i) const
    {
        return static_cast<const uint8_t *>(plane_) + int64_t{i} * pitch_ * bytes_;
    }

  private:
    void Unpack(int64_t sourceRow, int64_t paddedRow, int e);

    WorkBuffer<uint8_t> padded_, out_, lastRow_;
    WorkBuffer<double> acc_, taps_, rowDoubles_, ring_;
    int64_t stride_ = 0, rows_ = 0;
    // The bound plane.
    void *plane_ = nullptr;
    int width_ = 0, height_ = 0, pitch_ = 0, format_ = 0, bytes_ = 0, channels_ = 0;
};

} // namespace filters
