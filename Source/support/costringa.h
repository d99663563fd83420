// SPDX-License-Identifier: AGPL-3.0-or-later
// The plug-in's own zero-terminated string. It grows to the exact length of
// its text (no spare room) and never shrinks; an empty string owns no buffer.
#pragma once

#include <cstddef>

namespace costringspace {
extern const char emptystr[1];
}

class costringa {
public:
    costringa() = default;
    costringa(const char *text);
    costringa(const char *p, size_t n);
    costringa(const costringa &other);
    costringa(costringa &&other) noexcept;
    costringa &operator=(costringa other) noexcept;
    ~costringa();

    void append(char c);
    void append(const char *text);
    void append(const costringa &other);
    // Fixed-point with exactly three decimals and a full stop, whatever the
    // process locale says: saved states must read back on every machine.
    void append(float x);

    const char *text() const { return len == 0 ? costringspace::emptystr : buf; }
    size_t length() const { return len; }
    bool ownsbuffer() const { return cap > 0; }

    size_t len = 0;
    size_t cap = 0;
    char *buf = nullptr;

private:
    void appendbytes(const char *p, size_t n);
};
