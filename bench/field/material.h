// SPDX-License-Identifier: AGPL-3.0-or-later
// The rendered comparison material: mono 44.1 kHz pieces and the known notes
// in them, as scripts/make-material.sh writes them.
#pragma once

#include <string>
#include <vector>

namespace field {

constexpr double rate = 44100.0;
using audio = std::vector<float>;

inline long samples(double seconds) { return long(seconds * rate + 0.5); }

// One note held over [start, end), in samples.
struct note {
    int midi = 0;
    long start = 0;
    long end = 0;
};

struct piece {
    std::string name;
    std::string kind;  // note, melody, tone or speech
    audio sound;
    std::vector<note> notes;  // empty where nothing is known (speech)
};

// Mono 16-bit PCM at 44.1 kHz; anything else is refused with an exception.
audio readwav(const std::string &path);
// The pieces of dir/manifest.tsv in its order.
std::vector<piece> loadmaterial(const std::string &dir);

}  // namespace field
