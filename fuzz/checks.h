// SPDX-License-Identifier: AGPL-3.0-or-later
// Invariants the fuzzers hold the data model to; a violation aborts, which
// libFuzzer reports with the input that caused it.
#pragma once

#include "pcontroller.h"
#include "pprojdata/pprojdata.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

inline void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Every stored value in its range and every menu entry inside its menu.
inline void checkparams(const pprojdata &proj)
{
    for (int i = 0; i < proj.paramtotal(); ++i) {
        const pparam &p = proj.param(i);
        const double norm = p.getnorm(), value = p.getvalue();
        require(std::isfinite(norm) && norm >= 0.0 && norm <= 1.0, "norm in 0..1");
        require(std::isfinite(value) && value >= p.min && value <= p.min + p.range, "value in range");
        if (p.kind == pcon_menu) {
            const int entries = static_cast<int>(proj.menus[p.menu].count);
            require(p.getivalue() >= 0 && p.getivalue() < entries, "entry inside its menu");
        }
    }
}

// Fields of the form d.ddd separated by commas: eight, a ninth for the voice
// when it is not the classic one, all the further voices' settings when one
// of them is not at its default, and the later settings up to the last not
// at its default.
inline void checkstatetext(const pprojdata &proj, const char *text, size_t length)
{
    const bool classic = proj.param(param_voice).getivalue() == pfxvoice_classic;
    const size_t fields = (length + 1) / 6;
    require(length == (classic ? 47u : 53u) ||
                ((length + 1) % 6 == 0 && fields > param_pan4 && fields <= size_t(paramcount)),
            "state text of eight fields, nine, or the further voices' and later ones");
    for (size_t i = 0; i < length; ++i) {
        const size_t at = i % 6;
        const char c = text[i];
        if (at == 5)
            require(c == ',', "comma between fields");
        else if (at == 1)
            require(c == '.', "full stop");
        else
            require(std::isdigit(static_cast<unsigned char>(c)) != 0, "digit");
    }
    if (length > 47u)
        require(std::strncmp(text + 48, "0.000", 5) == 0 || std::strncmp(text + 48, "0.500", 5) == 0 ||
                    std::strncmp(text + 48, "1.000", 5) == 0,
                "voice field");
    require(text[length] == 0, "terminating zero");
}
