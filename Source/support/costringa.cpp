// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/costringa.h"

#include <charconv>
#include <cstring>
#include <utility>

namespace costringspace {
// Returned by text() for an empty string, so callers always get a zero-terminated pointer even
// though no buffer is allocated.
const char emptystr[1] = {0};
}

costringa::costringa(const char *text) : costringa(text, text == nullptr ? 0 : std::strlen(text)) {}

costringa::costringa(const char *p, size_t n)
{
    // Null or zero-length input leaves buf null and len and cap at zero, so an empty string owns
    // nothing.
    if (n == 0 || p == nullptr)
        return;
    buf = new char[n + 1];
    std::memcpy(buf, p, n);
    buf[n] = 0;
    // Capacity matches the length exactly, so the first append after construction always
    // reallocates.
    len = cap = n;
}

costringa::costringa(const costringa &other) : costringa(other.text(), other.len) {}

costringa::costringa(costringa &&other) noexcept
    : len(std::exchange(other.len, 0)), cap(std::exchange(other.cap, 0)), buf(std::exchange(other.buf, nullptr))
{
}

// Taking other by value makes the copy or move on the way in; the swap hands the old contents to
// other, whose destructor frees them, so self-assignment needs no check.
costringa &costringa::operator=(costringa other) noexcept
{
    std::swap(len, other.len);
    std::swap(cap, other.cap);
    std::swap(buf, other.buf);
    return *this;
}

costringa::~costringa()
{
    if (cap > 0 && buf != nullptr)
        delete[] buf;
}

void costringa::append(char c) { appendbytes(&c, 1); }

void costringa::append(const char *text)
{
    if (text != nullptr)
        appendbytes(text, std::strlen(text));
}

void costringa::append(const costringa &other) { appendbytes(other.text(), other.len); }

void costringa::append(float x)
{
    char digits[64];
    // Fixed format with precision 3 ignores the locale: 0.5f gives "0.500". Sixty-four bytes hold
    // any float this way, as the largest has 39 integer digits.
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(x),
                                      std::chars_format::fixed, 3);
    appendbytes(digits, static_cast<size_t>(result.ptr - digits));
}

void costringa::appendbytes(const char *p, size_t n)
{
    if (n == 0)
        return;
    const size_t need = len + n;
    if (cap < need) {
        // p may point into the old buffer (appending a string to itself)
        char *grown = new char[need + 1];
        if (len > 0)
            std::memcpy(grown, buf, len);
        // The new bytes are copied before the old buffer is deleted, because p may point into it.
        std::memcpy(grown + len, p, n);
        if (cap > 0)
            delete[] buf;
        buf = grown;
        cap = need;
    } else {
        // memmove is used rather than memcpy because p may lie within buf.
        std::memmove(buf + len, p, n);
    }
    len = need;
    // The terminator always has a slot, because every allocation reserves one byte beyond need.
    buf[len] = 0;
}
