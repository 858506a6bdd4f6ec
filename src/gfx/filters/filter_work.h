// Working memory of the neighbourhood filters: bounded buffers from the program's allocator, and
// the padded copy of a plane split into 8-bit channel planes (edges repeated) with the row
// buffers the results are packed from.
#pragma once

#include "gfx/filters/filter_pixels.h"
#include "platform/os.h"

#include <cstdint>
#include <cstring>

namespace filters
{

// No single working buffer goes beyond this many bytes.
constexpr int64_t kWorkLimit = int64_t{1} << 30;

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

    void BindPixels(void *pixels, int width, int height, int rowLength, int format, int bytesPerPixel);
    void BindBytes(uint8_t *data, int width, int height, int bytesPerRow);
    // Refills the padded copy for a kernel of width k from the bound plane.
    void Fill(int k);
    // Packs the result rows into row i of the bound plane.
    void StoreRow(int i);

    int Channels() const { return channels_; }
    int64_t Stride() const { return stride_; }
    uint8_t *Row(int c, int64_t i) { return padded_.data() + (c * rows_ + i) * stride_; }
    uint8_t *Out(int c) { return out_.data() + int64_t{c} * width_; }
    double *Accumulator() { return acc_.data(); }
    double *Taps() { return taps_.data(); }

  private:
    void Unpack(int64_t sourceRow, int64_t paddedRow, int e);

    WorkBuffer<uint8_t> padded_, out_;
    WorkBuffer<double> acc_, taps_;
    int64_t stride_ = 0, rows_ = 0;
    // The bound plane.
    void *plane_ = nullptr;
    int width_ = 0, height_ = 0, pitch_ = 0, format_ = 0, bytes_ = 0, channels_ = 0;
};

} // namespace filters
