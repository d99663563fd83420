// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes the editor's five pictures at their 100 % size as PNG files:
//
//   mirovane_artwork <folder>
//
// The drawing is the editor's own (Source/partwork.cpp), so a run
// reproduces the files in Resources/ byte for byte on the same fonts.

#include "partwork.h"

#include <iostream>

namespace {

void writePng(const juce::Image &image, const juce::File &folder, const char *name)
{
    const auto file = folder.getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, out)) {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::cerr << "usage: mirovane_artwork <output folder>\n";
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!folder.createDirectory()) {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    writePng(partwork::panel(1.0), folder, "panel.png");
    writePng(partwork::knobstrip(1.0), folder, "knob.png");
    writePng(partwork::notestrip(1.0), folder, "notes.png");
    writePng(partwork::glass(1.0), folder, "glass.png");
    writePng(partwork::voices(1.0), folder, "voices.png");
    return 0;
}
