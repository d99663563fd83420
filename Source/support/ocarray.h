// SPDX-License-Identifier: AGPL-3.0-or-later
// The plug-in's own growable array. It never shrinks: appends double the
// room, and the block is released only at destruction or when a larger one
// replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace ocarray {

template <typename T>
class Array {
public:
    explicit Array(size_t room = 0, bool withnew = true) : usenew(withnew ? 1 : 0)
    {
        if (room > 0) {
            data = allocate(room);
            capacity = room;
        }
    }
    ~Array() { release(data, capacity); }

    Array(const Array &) = delete;
    Array &operator=(const Array &) = delete;

    void append(const T &x)
    {
        if (count == capacity)
            regrow(capacity == 0 ? 1 : capacity * 2);
        data[count] = x;
        ++count;
    }

    // Room for n elements (at least 1); despite the name, count stays.
    // Elements are copied, so element types with owned buffers get deep copies.
    void resize(size_t n) { regrow(n == 0 ? 1 : n); }

    T &operator[](size_t i) { return data[i]; }
    const T &operator[](size_t i) const { return data[i]; }
    T *begin() { return data; }
    T *end() { return data + count; }
    const T *begin() const { return data; }
    const T *end() const { return data + count; }

    size_t count = 0;
    size_t capacity = 0;
    int32_t usenew;
    T *data = nullptr;

private:
    void regrow(size_t room)
    {
        T *block = allocate(room);
        for (size_t i = 0; i < count; ++i)
            block[i] = data[i];
        release(data, capacity);
        data = block;
        capacity = room;
    }

    T *allocate(size_t room) const
    {
        if (usenew)
            return new T[room];
        void *raw = std::malloc(room * sizeof(T));
        if (raw == nullptr)
            throw std::bad_alloc();
        T *block = static_cast<T *>(raw);
        for (size_t i = 0; i < room; ++i)
            new (block + i) T();
        return block;
    }

    void release(T *block, size_t room) const
    {
        if (block == nullptr)
            return;
        if (usenew) {
            delete[] block;
            return;
        }
        for (size_t i = 0; i < room; ++i)
            block[i].~T();
        std::free(block);
    }
};

}  // namespace ocarray
