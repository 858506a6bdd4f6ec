// A table whose rows are each defined in a file of their own: a function gives the row at an
// index (null past the last), and the list iterates as the rows themselves. A switch over
// the index, not an array of the rows' addresses, which the loader would relocate at every
// start.
#pragma once

#include <cstddef>

template <typename Row> class RowList
{
  public:
    using RowAt = const Row *(*)(std::size_t index);

    class Iterator
    {
      public:
        Iterator(RowAt at, std::size_t index) : at_(at), index_(index), row_(at ? at(index) : nullptr) {}
        const Row &operator*() const { return *row_; }
        Iterator &operator++()
        {
            row_ = at_(++index_);
            return *this;
        }
        bool operator==(const Iterator &other) const { return row_ == other.row_; }

      private:
        RowAt at_;
        std::size_t index_;
        const Row *row_;
    };

    constexpr explicit RowList(RowAt at) : at_(at) {}
    Iterator begin() const { return Iterator(at_, 0); }
    Iterator end() const { return Iterator(nullptr, 0); }

  private:
    RowAt at_;
};
