// A table whose rows are each defined in a file of their own: it holds their addresses in
// table order and iterates as the rows themselves.
#pragma once

#include <span>

template <typename Row> class RowList
{
  public:
    class Iterator
    {
      public:
        constexpr explicit Iterator(const Row *const *at) : at_(at) {}
        const Row &operator*() const { return **at_; }
        Iterator &operator++()
        {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator &) const = default;

      private:
        const Row *const *at_;
    };

    constexpr RowList(std::span<const Row *const> rows) : rows_(rows) {}
    Iterator begin() const { return Iterator(rows_.data()); }
    Iterator end() const { return Iterator(rows_.data() + rows_.size()); }

  private:
    std::span<const Row *const> rows_;
};
