// SPDX-License-Identifier: AGPL-3.0-or-later
// Mirovane's voices beside SoundTouch and Rubber Band on the same material:
// speed, latency and pitch accuracy of the voice, where its formants go on
// sung vowels and whether it adds periodicity to white noise, all measured
// here or by aubio, and Mirovane's detector beside aubio's.
//
//   mirovane_field_bench MATERIALDIR OUTDIR
//
// writes OUTDIR/results.md (also printed) and OUTDIR/results.mvg, the chart.
// The runs are in runs.cpp and speed.cpp, the tables in report.cpp, the
// chart's panels in plots.cpp.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "material.h"
#include "report.h"
#include "runs.h"

using namespace field;

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " MATERIALDIR OUTDIR\n";
        return 2;
    }
    const std::string outdir = argv[2];
    try {
        // Vowels, rendered and made here, serve the formant measure only.
        std::vector<piece> pieces, vowelpieces = synthvowels();
        for (piece &p : loadmaterial(argv[1]))
            (p.kind == "vowel" ? vowelpieces : pieces).push_back(std::move(p));
        const std::string load = machine();
        const results r = measure(pieces, vowelpieces);
        const std::string md = markdown(r, pieces, vowelpieces, load);
        std::cout << md;
        std::ofstream(outdir + "/results.md") << md;
        std::ofstream(outdir + "/results.mvg") << chart(r);
    } catch (const std::exception &e) {
        std::cerr << "mirovane_field_bench: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
