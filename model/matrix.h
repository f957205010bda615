#pragma once

#include <cstddef>
#include <vector>

namespace verdalis {

// A Cols x Rows matrix indexed [x][y], x the column. Stored row by row, so that
// walking x inside y (the order of every pass over the grid) is contiguous.
template <typename T> class Matrix {
public:
    class Column {
    public:
        Column(T* base, std::ptrdiff_t stride) : base_(base), stride_(stride) {}
        T& operator[](int y) const { return base_[y * stride_]; }

    private:
        T* base_;
        std::ptrdiff_t stride_;
    };
    class ConstColumn {
    public:
        ConstColumn(const T* base, std::ptrdiff_t stride) : base_(base), stride_(stride) {}
        const T& operator[](int y) const { return base_[y * stride_]; }

    private:
        const T* base_;
        std::ptrdiff_t stride_;
    };

    Matrix() = default;
    Matrix(int cols, int rows, const T& value = T())
        : cols_(cols), rows_(rows), data_(static_cast<std::size_t>(cols) * rows, value)
    {
    }

    int Cols() const { return cols_; }
    int Rows() const { return rows_; }

    Column operator[](int x) { return {data_.data() + x, cols_}; }
    ConstColumn operator[](int x) const { return {data_.data() + x, cols_}; }

    std::vector<T>& Data() { return data_; }
    const std::vector<T>& Data() const { return data_; }

private:
    int cols_ = 0, rows_ = 0;
    std::vector<T> data_;
};

} // namespace verdalis
