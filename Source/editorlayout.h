// SPDX-License-Identifier: AGPL-3.0-or-later
// Where each control sits in the 100 % editor: the controller builds the
// controls there, and the artwork (Source/partwork.cpp) paints their seats,
// boxes and labels under them.
#pragma once

namespace editorlayout {

struct position {
    int x;
    int y;
};
struct area {
    int x;
    int y;
    int width;
    int height;
};

// The panel on top, the voices' tray under it.
constexpr int width = 600;
constexpr int panelheight = 400;
constexpr int trayheight = 260;

// The panel's knobs and menus, each by its top-left corner.
constexpr position blend{107, 54};
constexpr position detune{433, 54};
constexpr position pitch{54, 197};
constexpr position key{391, 197};
// Centred under the tuner, and low enough to clear the Pitch box's corner.
constexpr position voice{216, 226};
// The bottom strip's four menus.
constexpr position transient{12, 380};
constexpr position monostereo{182, 380};
constexpr position detect{287, 380};
constexpr position function{434, 380};
// Under Key, its label in the bottom strip's small print to clear the Key box.
constexpr position latency{391, 237};
// Under Pitch, short of the Voice menu beside it.
constexpr position voicing{54, 237};
// Beside the grille, under Latency.
constexpr position range{391, 300};
// At the grille's end, between the Latency menu and the bottom strip.
constexpr position humanize{512, 266};
// The panel's first nine settings, in the order of their tags.
constexpr position panel[] = {blend, detune, pitch, key, transient, monostereo, detect, function, voice};

// The menus' widths and height. The painted box ends short of a menu's
// right edge, which its text never reaches.
constexpr int menuwidth = 173;
constexpr int voicingwidth = 155;
constexpr int rangewidth = 105;
constexpr int menuheight = 20;
constexpr int boxshort = 5;

// The web link over the maker's badge, the tuner's glass over its note
// strip, and the version inside the casing, left of its top-right screw.
constexpr area weblink{230, 40, 130, 35};
constexpr area tuner{227, 161, 144, 32};
constexpr area version{512, 18, 44, 24};

// The tray: a column for each voice, each control placed within its
// column from the tray's top. Voice 1 has no interval menu: its interval
// is Pitch.
constexpr int voicecolumn = 150;
constexpr position voiceinterval{7, 40};
constexpr int voicemenuwidth = 141;
constexpr position voicelevel{12, 72};
constexpr position voicepan{80, 72};
constexpr position voiceformant{45, 162};

}  // namespace editorlayout
