// SPDX-License-Identifier: AGPL-3.0-or-later
#include "material.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace field {

audio readwav(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    const auto u16 = [&](size_t at) { return unsigned(bytes[at] | bytes[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return uint32_t(u16(at) | u16(at + 2) << 16); };
    const auto tag = [&](size_t at, const char *name) { return std::memcmp(&bytes[at], name, 4) == 0; };

    if (bytes.size() < 12 || !tag(0, "RIFF") || !tag(8, "WAVE"))
        throw std::runtime_error(path + " is not a WAV file");
    bool usable = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const size_t body = at + 8;
        const size_t size = std::min<size_t>(u32(at + 4), bytes.size() - body);
        if (tag(at, "fmt ") && size >= 16)
            usable = u16(body) == 1 && u16(body + 2) == 1 && u32(body + 4) == rate && u16(body + 14) == 16;
        if (tag(at, "data")) {
            if (!usable)
                throw std::runtime_error(path + " is not mono 16-bit PCM at 44.1 kHz");
            audio x(size / 2);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = float(int16_t(u16(body + 2 * i))) / 32768.0f;
            return x;
        }
        at = body + size + (size & 1);
    }
    throw std::runtime_error(path + " has no audio");
}

std::vector<piece> loadmaterial(const std::string &dir)
{
    std::ifstream manifest(dir + "/manifest.tsv");
    if (!manifest)
        throw std::runtime_error("no manifest.tsv in " + dir + " (run scripts/make-material.sh)");
    std::vector<piece> pieces;
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string file, kind, midi, start, end;
        if (!(fields >> file >> kind >> midi >> start >> end))
            throw std::runtime_error("bad manifest line: " + line);
        if (pieces.empty() || pieces.back().name != file)
            pieces.push_back({file, kind, readwav(dir + "/" + file), {}});
        if (midi != "-")
            pieces.back().notes.push_back({std::stoi(midi), samples(std::stod(start)), samples(std::stod(end))});
    }
    return pieces;
}

}  // namespace field
