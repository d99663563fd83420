// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pprojdata/pprojdata.h"
#include "testsignals.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The data model as the processor builds it, with its menus.
struct Model {
    Model() { proj.start(44100.0); }

    // What the audio callback does at each block.
    void serve() { proj.refresh(); }

    // A MIDI message and the block that takes it to the engines.
    void note(uint8_t status, uint8_t b1, uint8_t b2 = 64)
    {
        // Status comes first, then two data bytes. A note-on sent without a third argument gets
        // velocity 64, so it always holds the note.
        const uint8_t bytes[3] = {status, b1, b2};
        proj.midimessage(bytes, 3);
        // The message only reaches the engines' rules through the following refresh, so `keynote`
        // is checked after it.
        serve();
    }

    // Leaves a detection behind in both engines, so a re-initialisation shows
    // as pitchfreq going back to 0.
    void feedtone()
    {
        // 4096 samples of a 440 Hz tone at 44.1 kHz give the detector a period to lock on.
        // `pitchfreq` then reads above 0 until an engine is re-initialised.
        const testsignals::signal x = testsignals::tone(440.0, 44100.0, 4096);
        std::vector<double> out(x.size());
        // Both engines are fed, including the second one that idles in Mono, so a reinit of either
        // shows.
        for (ppitchfx &e : proj.engines)
            e.push(x.data(), out.data(), static_cast<int>(x.size()));
    }

    // `changetype` is left as it is; tests that need a known change type set it themselves.
    void clearflags()
    {
        proj.changed = false;
        proj.guirefresh = false;
    }

    pprojdata proj;
};

// Reads the display text of one entry of one of the model's menus.
std::string menutext(const pprojdata &proj, int menu, int entry)
{
    return proj.menus[menu][static_cast<size_t>(entry)].text.text();
}

}  // namespace

TEST(ProjData, FreshModelHasTheDefaults)
{
    Model m;
    pprojdata &p = m.proj;
    struct Row { int index; const char *name; pparamcon kind; double norm; double value; int ivalue; double max; };
    const Row rows[] = {
        {0, "Blend", pcon_value, 0.5, 0.5, 0, 1},
        {1, "Detune", pcon_value, 0.5, 0.0, 0, 1},
        {2, "Pitch", pcon_menu, 1.0 / 30.0, 1, 1, 30},
        {3, "Key", pcon_menu, 0, 0, 0, 11},
        {4, "Transient Mode", pcon_menu, 1, 1, 1, 1},
        {5, "MonoStereo", pcon_menu, 0, 0, 0, 1},
        {6, "Detect Mode", pcon_menu, 0, 0, 0, 1},
        {7, "Function Mode", pcon_menu, 0, 0, 0, 2},
        {8, "Voice", pcon_menu, 0, 0, 0, 2},
        {9, "Interval 2", pcon_menu, 0, 0, 0, 31},
        {11, "Interval 4", pcon_menu, 0, 0, 0, 31},
        {12, "Level 1", pcon_value, 0.94, 0.0, 0, 6},
        {15, "Level 4", pcon_value, 0.94, 0.0, 0, 6},
        {16, "Pan 1", pcon_value, 0.5, 0.0, 0, 1},
        {19, "Pan 4", pcon_value, 0.5, 0.0, 0, 1},
        {20, "Latency", pcon_menu, 0.0, 0.0, 0, 1},
        {21, "Formant 1", pcon_value, 0.5, 0.0, 0, 12},
        {24, "Formant 4", pcon_value, 0.5, 0.0, 0, 12},
        {25, "Keyboard Voicing", pcon_menu, 0.0, 0.0, 0, 2},
        {26, "Humanize", pcon_value, 0.0, 0.0, 0, 100},
        {27, "Range", pcon_menu, 0.0, 0.0, 0, 2},
        {28, "Editor Size", pcon_value, 0.0, 100.0, 0, 200},
    };
    // The rows sample 22 of the 29 parameters; the indices left out are not checked here.
    ASSERT_EQ(p.paramtotal(), 29);
    for (const Row &r : rows) {
        const pparam &e = p.param(r.index);
        EXPECT_STREQ(e.name.text(), r.name);
        EXPECT_EQ(e.kind, r.kind) << r.name;
        EXPECT_DOUBLE_EQ(e.getnorm(), r.norm) << r.name;
        EXPECT_DOUBLE_EQ(e.getvalue(), r.value) << r.name;
        EXPECT_EQ(e.getivalue(), r.ivalue) << r.name;
        // From these rows, Detune and Pan run -1..1 and Formant runs -12..12. Editor Size runs
        // 100..200 with its default at the bottom.
        EXPECT_DOUBLE_EQ(e.min + e.range, r.max) << r.name;
    }
    EXPECT_EQ(p.nengines, 1);
    EXPECT_EQ(p.engines[0].rule().mode, pfxmode_harmony);
    // Pitch entry 1 is "3rd Harmony", the second harmony row. `keyshift` 12 follows from Key 0,
    // since the refresh table below gives 12 minus the Key entry (Key 7 gives 5, Key 11 gives 1).
    EXPECT_EQ(p.engines[0].rule().harmonyrow, 1);
    EXPECT_EQ(p.engines[0].rule().keyshift, 12);
    EXPECT_EQ(p.engines[0].rule().detune, 0.0);
    EXPECT_TRUE(p.engines[0].transientfix);
    EXPECT_EQ(p.engines[0].voice, pfxvoice_classic);
    EXPECT_EQ(p.changetype.load(), pfxchange_reinit);
    EXPECT_FALSE(p.changed.load());
    // Slot 0 is voice 1; the further slots stay off because Interval 2 to 4 default to "Off".
    for (int k = 1; k < maxvoices; ++k)
        EXPECT_FALSE(p.engines[0].slots[k].on) << k;
}

TEST(ProjData, MenusHoldEveryEntryText)
{
    Model m;
    // Menu 0 is Pitch, 1 Key, 7 the further voices' intervals (Off plus Pitch's 31 entries), 9
    // Keyboard Voicing and 10 Range. Each capacity is at least its count.
    const size_t counts[menucount] = {31, 12, 2, 2, 2, 3, 3, 32, 2, 3, 3};
    // `capacity` is the room set aside; `count` is how many entries were filled.
    const size_t rooms[menucount] = {32, 16, 4, 4, 4, 4, 4, 64, 4, 4, 4};
    for (int i = 0; i < menucount; ++i) {
        EXPECT_EQ(m.proj.menus[i].count, counts[i]);
        EXPECT_EQ(m.proj.menus[i].capacity, rooms[i]);
        // Entry ids equal their positions, so an entry index can be stored and looked up directly.
        for (size_t k = 0; k < counts[i]; ++k)
            EXPECT_EQ(m.proj.menus[i][k].id, static_cast<int32_t>(k));
    }
    struct Row { int menu; int entry; const char *text; };
    // In the Pitch menu, entries 0..5 are harmony rows and 6 is unison. 7..18 are +1..+12 and
    // 19..30 are -1..-12, so entry 25 is -7. Menu 7 is the same list behind "Off", which is why
    // its entry 31 is "-12".
    const Row rows[] = {
        {0, 0, "2nd Harmony +2/+1"}, {0, 1, "3rd Harmony +3/+4"}, {0, 5, "7th Harmony +10/+11"},
        {0, 6, "0"},                 {0, 7, "+1"},                {0, 18, "+12"},
        {0, 19, "-1"},               {0, 30, "-12"},              {1, 0, "C  / Am"},
        {1, 1, "C# / A#m"},          {1, 6, "F# / D#m"},          {1, 11, "B  / G#m"},
        {2, 0, "Transient Fix Off"}, {2, 1, "Transient Fix On"},  {3, 0, "Mono"},
        {3, 1, "Stereo"},            {4, 0, "Tuner Display"},     {4, 1, "No Display"},
        {5, 0, "Normal Mode"},       {5, 1, "Keyboard-Modu Mode"}, {5, 2, "Keyboard-Force Mode"},
        {6, 0, "Classic"},           {6, 1, "Exact"},             {6, 2, "Natural"},
        {7, 0, "Off"},               {7, 1, "2nd Harmony +2/+1"}, {7, 31, "-12"},
        {9, 0, "Pitch Class"},       {9, 1, "As Held"},           {9, 2, "Chord Tones"},
        {10, 0, "Full"},             {10, 1, "Mid"},              {10, 2, "High"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(menutext(m.proj, r.menu, r.entry), r.text);
}

TEST(ProjData, SetParamStoresClampsAndRaisesFlags)
{
    struct Row {
        int tag;
        float value;
        // `setparam` takes an entry number for a menu (Pitch 45 clamps to entry 30, norm 1) and a
        // 0..1 norm for a value (Detune -0.2 clamps to norm 0, plain -1).
        double norm, plain;  // expected entry state (tags 0..7)
        bool changed, guirefresh;
        pfxchangetype before, after;
    };
    // Setting the entry already selected raises nothing, yet a Key clamped back onto its current
    // entry still does. A Detune change gives way to a harmony refresh already pending, and Blend
    // only refreshes the editor.
    const Row rows[] = {
        {2, 45.0f, 1.0, 30.0, true, true, pfxchange_reinit, pfxchange_harmony},
        {2, 1.0f, 1.0 / 30.0, 1.0, false, false, pfxchange_reinit, pfxchange_reinit},  // already selected
        {0, 1.7f, 1.0, 1.0, false, true, pfxchange_none, pfxchange_none},
        {1, -0.2f, 0.0, -1.0, true, true, pfxchange_none, pfxchange_detune},
        {1, -0.2f, 0.0, -1.0, true, true, pfxchange_harmony, pfxchange_harmony},
        {1, 0.5f, 0.5, 0.0, false, false, pfxchange_none, pfxchange_none},  // centre, unchanged
        {5, 1.0f, 1.0, 1.0, true, true, pfxchange_none, pfxchange_harmony},
        {3, -4.0f, 0.0, 0.0, true, true, pfxchange_none, pfxchange_harmony},  // clamped equal still raises
        {8, 2.0f, 1.0, 2.0, true, true, pfxchange_none, pfxchange_harmony},  // a voice switch restarts
        {-1, 1.0f, 0, 0, false, false, pfxchange_none, pfxchange_none},
        // The further voices' settings are read at every block: no refresh.
        {param_interval2, 1.0f, 1.0 / 31.0, 1.0, false, true, pfxchange_none, pfxchange_none},
        {param_level2, 0.5f, 0.5, -44.0, false, true, pfxchange_none, pfxchange_none},
        {param_pan4, 0.0f, 0.0, -1.0, false, true, pfxchange_reinit, pfxchange_reinit},
        {paramcount, 1.0f, 0, 0, false, true, pfxchange_none, pfxchange_none},  // beyond the table
        {tag_weblink, 1.0f, 0, 0, false, true, pfxchange_detune, pfxchange_detune},
        {tag_fullrefresh, 0.0f, 0, 0, true, true, pfxchange_none, pfxchange_reinit},
    };
    // A new model for each row, so no flag or value carries over between rows.
    for (const Row &r : rows) {
        Model m;
        m.clearflags();
        // The pending change type is planted before the call to show which kinds a new change
        // overrides and which it leaves.
        m.proj.changetype = r.before;
        m.proj.setparam(r.tag, r.value);
        SCOPED_TRACE("tag " + std::to_string(r.tag) + " value " + std::to_string(r.value));
        EXPECT_EQ(m.proj.changed.load(), r.changed);
        EXPECT_EQ(m.proj.guirefresh.load(), r.guirefresh);
        EXPECT_EQ(m.proj.changetype.load(), r.after);
        // Tags outside the table (-1, `paramcount`, the special tags) have no parameter to read
        // back.
        if (r.tag >= 0 && r.tag < paramcount) {
            const pparam &e = m.proj.param(r.tag);
            EXPECT_DOUBLE_EQ(e.getnorm(), r.norm);
            EXPECT_DOUBLE_EQ(e.getvalue(), r.plain);
            if (e.kind == pcon_menu)
                EXPECT_EQ(e.getivalue(), static_cast<int>(r.plain));
        }
    }
}

TEST(ProjData, NotANumberFromAControlStaysInRange)
{
    Model m;
    // A NaN from a host control lands on the bottom: entry 0 for Pitch and 0.0 for Blend, never an
    // undefined entry.
    m.proj.setparam(2, std::nanf(""));
    EXPECT_EQ(m.proj.param(2).getivalue(), 0);
    m.proj.setparam(0, std::nanf(""));
    EXPECT_EQ(m.proj.param(0).getvalue(), 0.0);
}

TEST(ProjData, RefreshMapsTheSettingsIntoTheEngines)
{
    struct Row {
        int function, pitch, key;
        int mode, row, semitones, keyshift;
    };
    // Pitch entries 6..30 select fixed intervals, with no harmony row. Entries 0..5 select harmony
    // rows 0..5. The keyboard functions ignore the harmony row and keep Pitch's semitones, so
    // entry 10 is +4 and entry 25 is -7.
    const Row rows[] = {
        {0, 6, 0, pfxmode_fixed, -1, 0, 12},
        {0, 19, 0, pfxmode_fixed, -1, -1, 12},
        {0, 30, 0, pfxmode_fixed, -1, -12, 12},
        {0, 18, 0, pfxmode_fixed, -1, 12, 12},
        {0, 0, 7, pfxmode_harmony, 0, 0, 5},
        {0, 5, 11, pfxmode_harmony, 5, 0, 1},
        {1, 3, 4, pfxmode_keymodu, -1, 0, 8},
        {1, 10, 0, pfxmode_keymodu, -1, 4, 12},
        {2, 25, 0, pfxmode_keyforce, -1, -7, 12},
    };
    for (const Row &r : rows) {
        Model m;
        m.proj.setparam(param_function, static_cast<float>(r.function));
        m.proj.setparam(param_pitch, static_cast<float>(r.pitch));
        m.proj.setparam(param_key, static_cast<float>(r.key));
        // The values only reach the engines through this refresh.
        m.serve();
        const pharmony &e = m.proj.engines[0].slots[0].rule;
        SCOPED_TRACE("function " + std::to_string(r.function) + " pitch " + std::to_string(r.pitch));
        EXPECT_EQ(e.mode, r.mode);
        EXPECT_EQ(e.harmonyrow, r.row);
        EXPECT_EQ(e.semitones, r.semitones);
        EXPECT_EQ(e.keyshift, r.keyshift);
        EXPECT_EQ(m.proj.changetype.load(), pfxchange_reinit);
    }
    Model m;
    m.proj.setparam(param_monostereo, 1.0f);
    // Voice entry 2 is Natural, and after the refresh it reaches both engines of a Stereo model.
    m.proj.setparam(param_voice, 2.0f);
    m.serve();
    EXPECT_EQ(m.proj.engines[0].voice, pfxvoice_natural);
    EXPECT_EQ(m.proj.engines[1].voice, pfxvoice_natural);
}

// The Key is heard exactly where changing it moves a sounding voice's ratio.
TEST(ProjData, KeyIsHeardWhereItMovesAVoice)
{
    struct Row {
        // Interval 2 uses menu 7, so entry 4 is "5th Harmony" and entry 20 is -1.
        int function, pitch, interval2;  // entries; interval2's 0 is "Off"
        bool heard;
    };
    const Row rows[] = {
        {pfunction_normal, 1, 0, true},    // 3rd Harmony
        {pfunction_normal, 13, 0, false},  // +7
        {pfunction_normal, 13, 4, true},   // +7 and voice 2's 5th Harmony
        {pfunction_normal, 13, 20, false}, // +7 and -1
        {pfunction_modu, 1, 0, false},
        {pfunction_force, 1, 2, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("function " + std::to_string(r.function) + " pitch " + std::to_string(r.pitch) + " interval2 " +
                     std::to_string(r.interval2));
        // Two models that differ only in Key, 0 against 7. Key counts as heard exactly when some
        // sounding slot's ratio over the 12 values of `w` differs.
        std::vector<double> ratios[2];
        for (int i = 0; i < 2; ++i) {
            Model m;
            m.proj.setparam(param_function, static_cast<float>(r.function));
            m.proj.setparam(param_pitch, static_cast<float>(r.pitch));
            m.proj.setparam(param_interval2, static_cast<float>(r.interval2));
            // 7 is a different Key from the default 0, so any key-dependent ratio has to move.
            m.proj.setparam(param_key, i == 0 ? 0.0f : 7.0f);
            m.serve();
            EXPECT_EQ(m.proj.keyheard(), r.heard);
            for (const pvoiceslot &slot : m.proj.engines[0].slots)
                if (slot.on)
                    for (int w = 0; w < 12; ++w)
                        ratios[i].push_back(slot.rule.ratio(w));
        }
        EXPECT_EQ(ratios[0] != ratios[1], r.heard);
    }
}

TEST(ProjData, WhatARefreshReinitialises)
{
    // A menu change only re-prepares: the last detection survives.
    Model m;
    m.feedtone();
    m.proj.setparam(param_pitch, 10.0f);
    m.serve();
    EXPECT_GT(m.proj.engines[0].detector.pitchfreq.load(), 0.0);
    EXPECT_EQ(m.proj.engines[0].rule().semitones, 4);

    // Detune alone after a refresh re-initialises (the refresh left reinit).
    m.feedtone();
    // Detune takes a norm: 0.75 over -1..1 gives -1 + 0.75 × 2 = 0.5.
    m.proj.setparam(param_detune, 0.75f);
    m.serve();
    EXPECT_EQ(m.proj.engines[0].detector.pitchfreq.load(), 0.0);
    EXPECT_DOUBLE_EQ(m.proj.engines[0].rule().detune, 0.5);

    // Mono to Stereo re-initialises both engines though the switch asked for
    // a harmony refresh only.
    m.feedtone();
    m.proj.setparam(param_monostereo, 1.0f);
    // The switch itself only asks for a harmony refresh; the reinit happens in the refresh because
    // the engine count changes.
    EXPECT_EQ(m.proj.changetype.load(), pfxchange_harmony);
    m.serve();
    EXPECT_EQ(m.proj.nengines, 2);
    EXPECT_EQ(m.proj.engines[0].detector.pitchfreq.load(), 0.0);
    EXPECT_EQ(m.proj.engines[1].detector.pitchfreq.load(), 0.0);
    EXPECT_EQ(m.proj.engines[1].rule().semitones, 4);

    // Blend never asks for a refresh.
    m.proj.setparam(param_blend, 0.1f);
    EXPECT_FALSE(m.proj.changed.load());
}

TEST(ProjData, TransientChangeResetsMarksOnlyWhenItChanges)
{
    Model m;
    // A mark position planted by hand shows whether the next refresh empties the classic voice's
    // FIFOs.
    m.proj.engines[0].slots[0].classic.markpos = 7;
    m.proj.setparam(param_pitch, 8.0f);  // transient fix stays on
    m.serve();
    EXPECT_EQ(m.proj.engines[0].slots[0].classic.markpos, 0);  // a full prepare empties the FIFOs anyway
    m.feedtone();
    const int32_t kept = m.proj.engines[0].slots[0].classic.markpos;
    // Raising a detune-only change by hand avoids the reinit that the previous refresh left
    // pending.
    m.proj.changetype = pfxchange_detune;
    m.proj.changed = true;
    m.serve();  // detune-only prepare keeps the stream and its marks
    EXPECT_EQ(m.proj.engines[0].slots[0].classic.markpos, kept);

    // Entry 0 is "Transient Fix Off".
    m.proj.setparam(param_transient, 0.0f);
    m.serve();
    EXPECT_FALSE(m.proj.engines[0].transientfix);
}

TEST(ProjData, KeyboardStateFollowsNotesAndWheel)
{
    Model m;
    pprojdata &p = m.proj;
    struct Step { uint8_t status, b1, b2; double keynote; int held; };
    // Channel bits are ignored: 0x9F, 0x92 and 0x8A act as on 0 would. `keynote` is the latest
    // held note modulo 12 plus the wheel's ±2 semitones, or the wheel alone with nothing held. So
    // 62 under a full-down wheel gives 2 - 2 = 0, and releasing it leaves -2.
    const Step steps[] = {
        {0x90, 60, 100, 0.0, 1},  {0x90, 64, 100, 4.0, 2}, {0x80, 64, 0, 0.0, 1},
        {0x80, 60, 0, 0.0, 0},    {0xE0, 127, 127, 2.0, 0}, {0xE0, 0, 0, -2.0, 0},
        {0x9F, 62, 0, 0.0, 1},    // velocity 0 on channel 16 still holds the note
        {0x92, 62, 90, 0.0, 1},   // pressed again: held once
        {0xB0, 123, 0, 0.0, 1},   // All Notes Off changes nothing
        {0xC0, 5, 0, 0.0, 1},     {0xD0, 5, 0, 0.0, 1},     {0xA0, 62, 5, 0.0, 1},
        {0x8A, 62, 0, -2.0, 0},
    };
    for (const Step &s : steps) {
        m.note(s.status, s.b1, s.b2);
        // The hex flag stays on the stream only for this failure message.
        EXPECT_NEAR(p.engines[0].rule().keynote, s.keynote, 1e-12) << std::hex << int(s.status) << " " << int(s.b1);
        EXPECT_EQ(p.numheld, s.held) << std::hex << int(s.status) << " " << int(s.b1);
    }
    // The wheel's centre is a hair above zero.
    m.note(0xE0, 0, 64);
    EXPECT_NEAR(p.pitchbend, 0.000122, 1e-6);
}

TEST(ProjData, TwelveHeldNotesAreTheLimit)
{
    Model m;
    // Holds notes 40..51 at the default velocity 64, filling all 12 places.
    for (int k = 0; k < 12; ++k)
        m.note(0x90, static_cast<uint8_t>(40 + k));
    // A thirteenth note is dropped: the list keeps 51 in its last place.
    m.note(0x90, 100);
    EXPECT_EQ(m.proj.numheld, 12);
    EXPECT_EQ(m.proj.heldnotes[11], 51);
    // Releasing 45, the sixth held note, moves 46..51 down one place and frees the last place for
    // 100.
    m.note(0x80, 45);
    m.note(0x90, 100);
    EXPECT_EQ(m.proj.numheld, 12);
    EXPECT_EQ(m.proj.heldnotes[11], 100);
    EXPECT_EQ(m.proj.heldnotes[5], 46);  // later entries moved down
    // 100 modulo 12 is 4.
    EXPECT_NEAR(m.proj.engines[0].rule().keynote, 100 % 12, 1e-12);
}

// The second engine idles in "Mono"; once "Stereo" starts it, it follows
// the note held then, not the one of its last use.
TEST(ProjData, SecondEngineTakesTheHeldNoteWhenStereoStarts)
{
    Model m;
    m.note(0x90, 64);
    // The idle engine has not taken note 64, whose key note is 4.
    EXPECT_EQ(m.proj.engines[1].rule().keynote, 0.0);
    m.proj.setparam(param_monostereo, 1.0f);
    // The refresh that starts Stereo hands the second engine the note held now.
    m.serve();
    EXPECT_EQ(m.proj.engines[1].rule().keynote, 4.0);
    m.note(0x90, 67);
    EXPECT_EQ(m.proj.engines[1].rule().keynote, 7.0);
}

TEST(ProjData, StateTextCarriesTheVoiceOnlyWhenNotClassic)
{
    struct Row { int voice; const char *text; };
    const Row rows[] = {
        {pfxvoice_classic, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
        {pfxvoice_exact, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.500"},
        {pfxvoice_natural, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,1.000"},
    };
    for (const Row &r : rows) {
        Model m;
        m.proj.setparam(param_voice, static_cast<float>(r.voice));
        const costringa text = m.proj.savestate();
        EXPECT_STREQ(text.text(), r.text);
        Model back;
        // The length passed counts the terminating zero byte.
        back.proj.restorestate(text.text(), static_cast<int>(text.length() + 1));
        EXPECT_EQ(back.proj.param(param_voice).getivalue(), r.voice);
    }
    EXPECT_EQ(std::strlen(rows[0].text) + 1, 48u);  // with its zero byte, as saved

    // A restored fraction between two entries saves as the entry it chose.
    Model m;
    // Passed without its zero byte. The ninth field, 0.7, lies between Exact (0.5) and Natural (1)
    // and is nearer to 0.5, so it saves as 0.500.
    const char *between = "0.5,0.5,0.033,0,1,0,0,0,0.7";
    m.proj.restorestate(between, static_cast<int>(std::strlen(between)));
    EXPECT_STREQ(m.proj.savestate().text(), "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.500");
}

// The further voices' settings follow the ninth field, all of them, only
// when one is not at its default; a state without them turns voices 2 to 4
// off and puts levels and pans back, whatever was set before. The later
// settings likewise.
TEST(ProjData, StateTextCarriesTheFurtherVoicesOnlyWhenOneIsSet)
{
    struct Row { int tag; float value; const char *text; };
    // After the voice field come Interval 2..4, Level 1..4 and Pan 1..4, then Latency, the editor
    // scale and Formant 1..4. Interval 2 entry 14 of a 31-step menu writes 14/31 = 0.4516 as
    // "0.452".
    const Row rows[] = {
        {param_interval2, 14.0f, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.452,0.000,0.000,"
                                 "0.940,0.940,0.940,0.940,0.500,0.500,0.500,0.500"},
        {param_level4, 0.82f, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,"
                              "0.940,0.940,0.940,0.820,0.500,0.500,0.500,0.500"},
        {param_pan1, 1.0f, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,"
                           "0.940,0.940,0.940,0.940,1.000,0.500,0.500,0.500"},
        {param_level1, 0.94f, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},  // at its default
        // Each later setting after them, its field and those before it
        // written only when it is not at its default.
        {param_latency, float(platency_aligned), "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.000,"
                                                 "0.000,0.000,0.940,0.940,0.940,0.940,0.500,0.500,0.500,0.500,1.000"},
        {param_uiscale, 0.5f, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,"
                              "0.940,0.940,0.940,0.940,0.500,0.500,0.500,0.500,0.000,0.500"},
        {param_latency, float(platency_live), "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
        {param_formant1, 0.625f, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,"
                                 "0.940,0.940,0.940,0.940,0.500,0.500,0.500,0.500,0.000,0.000,0.625"},
        {param_formant4, 8.0f / 24.0f, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,"
                                       "0.940,0.940,0.940,0.940,0.500,0.500,0.500,0.500,0.000,0.000,0.500,0.500,"
                                       "0.500,0.333"},
        {param_formant2, 0.5f, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},  // at its default
    };
    for (const Row &r : rows) {
        Model m;
        m.proj.setparam(r.tag, r.value);
        const costringa text = m.proj.savestate();
        EXPECT_STREQ(text.text(), r.text) << r.tag;
        Model back;
        back.proj.restorestate(text.text(), static_cast<int>(text.length() + 1));
        // A reload and a second save must give the same text, so nothing drifts through a round
        // trip.
        EXPECT_STREQ(back.proj.savestate().text(), r.text) << r.tag;
    }

    // A text of eight or nine fields, as older states were saved, must reset every setting from
    // Interval 2 on, whatever was set beforehand.
    for (const char *older : {"0.5,0.5,0.033,0,1,0,0,0", "0.5,0.5,0.033,0,1,0,0,0,1"}) {
        Model m;
        m.proj.setparam(param_interval3, 19.0f);
        m.proj.setparam(param_level2, 0.5f);
        m.proj.setparam(param_pan4, 0.0f);
        m.proj.setparam(param_latency, float(platency_aligned));
        m.proj.setparam(param_uiscale, 1.0f);
        m.proj.setparam(param_formant3, 0.9f);
        m.proj.restorestate(older, static_cast<int>(std::strlen(older)));
        for (int i = param_interval2; i < paramcount; ++i)
            EXPECT_DOUBLE_EQ(m.proj.param(i).getvalue(), m.proj.param(i).def) << older << " field " << i;
        // The refresh shows that the reset intervals switch voices 2 to 4 off in the engine too.
        m.serve();
        for (int k = 1; k < maxvoices; ++k)
            EXPECT_FALSE(m.proj.engines[0].slots[k].on) << older << " voice " << k + 1;
    }
}

// A Formant's every tenth of a semitone survives a save and a reload
// exactly, though the state's three decimals step by 0.024, and reaches the
// engines as it reads.
TEST(ProjData, FormantsKeepTheirTenthsThroughTheState)
{
    for (int k = 0; k < maxvoices; ++k) {
        Model m, back;
        for (int tenths = -120; tenths <= 120; ++tenths) {
            const double semitones = tenths / 10.0;
            // A Formant's norm is (semitones + 12) / 24. Three decimals step by 0.001 × 24 = 0.024
            // semitones, so -1.1 saves as "0.454", which reads as -1.104. The exact equality below
            // means the reload lands back on -1.1.
            m.proj.setparam(formantparam(k), float((semitones + 12.0) / 24.0));
            const costringa text = m.proj.savestate();
            back.proj.restorestate(text.text(), static_cast<int>(text.length() + 1));
            // Refreshing is needed before the slot's `formant` can be compared.
            back.proj.refresh();
            ASSERT_EQ(back.proj.param(formantparam(k)).getvalue(), semitones) << text.text();
            ASSERT_EQ(back.proj.engines[0].slots[k].formant, semitones) << text.text();
            // Each reloaded Formant saves back to the same text.
            ASSERT_STREQ(back.proj.savestate().text(), text.text());
        }
    }
}

// A menu's fraction between entries saves as it came, unless its three
// decimals would read back as another entry: a save and a reload never
// change a setting.
TEST(ProjData, MenuFractionsNeverTipToAnotherEntry)
{
    struct Row { const char *state; int tag; float set; const char *saved; };
    // For the two-entry Mono/Stereo field, 0.4999 selects entry 0, but "0.500" could read back as
    // the other entry, so it saves as 0.000. A 0.49 reads back safely and saves as it came, as
    // does Key's 0.5.
    const Row rows[] = {
        {"0.5,0.5,0.033,0,1,0.4999,0,0", -1, 0.0f, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
        {"0.5,0.5,0.033,0.5,1,0.49,0,0", -1, 0.0f, "0.500,0.500,0.033,0.500,1.000,0.490,0.000,0.000"},
        {"0.5", param_monostereo, 0.6f, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
    };
    for (const Row &r : rows) {
        Model m;
        m.proj.restorestate(r.state, static_cast<int>(std::strlen(r.state)));
        if (r.tag >= 0)
            m.proj.setparam(r.tag, r.set);
        const costringa text = m.proj.savestate();
        EXPECT_STREQ(text.text(), r.saved) << r.state;
        Model back;
        back.proj.restorestate(text.text(), static_cast<int>(text.length() + 1));
        // The check is by entry, over every parameter: the reloaded model must choose what the
        // saved one chose.
        for (int i = 0; i < paramcount; ++i)
            EXPECT_EQ(back.proj.param(i).getivalue(), m.proj.param(i).getivalue()) << r.state << " field " << i;
    }
}

TEST(ProjData, RestoreRules)
{
    struct Row {
        std::string data;
        // Nine norms, one for each of the first nine fields.
        double norms[9];  // -1: keeps the fresh value
    };
    // Every model starts from a Natural voice: a text of eight fields or fewer
    // must still restore Classic.
    const double keep = -1;
    const Row rows[] = {
        {"1,0,1", {1, 0, 1, keep, keep, keep, keep, keep, 0}},
        {std::string("0.2,0.3,0.4,0.5,0,1,1,1,0.9,0.9\0", 32), {0.2, 0.3, 0.4, 0.5, 0, 1, 1, 1, 0.9}},
        {"0.2,0.3,0.4,0.5,0,1,1,1,0.5", {0.2, 0.3, 0.4, 0.5, 0, 1, 1, 1, 0.5}},
        {"0.2,0.3,0.4,0.5,0,1,1,1", {0.2, 0.3, 0.4, 0.5, 0, 1, 1, 1, 0}},
        {"0.2,0.3,0.4,0.5,0,1,1,1,", {0.2, 0.3, 0.4, 0.5, 0, 1, 1, 1, 0}},
        {"", {0, keep, keep, keep, keep, keep, keep, keep, 0}},
        {"abc,2.5,-3", {0, 1, 0, keep, keep, keep, keep, keep, 0}},
        {"nan,inf,-inf", {0, 1, 0, keep, keep, keep, keep, keep, 0}},
        {"0.7,,0.9", {0.7, 0, 0.9, keep, keep, keep, keep, keep, 0}},
        {"0.7,0.2,", {0.7, 0.2, keep, keep, keep, keep, keep, keep, 0}},
        {std::string("0.7\0,0.2", 8), {0.7, keep, keep, keep, keep, keep, keep, keep, 0}},  // comma behind a zero byte
        {"  0.25xyz,0x", {0.25, 0, keep, keep, keep, keep, keep, keep, 0}},
    };
    const double fresh[9] = {0.5, 0.5, 1.0 / 30.0, 0, 1, 0, 0, 0, 1};
    for (const Row &r : rows) {
        Model m;
        m.proj.setparam(param_voice, 2.0f);
        m.clearflags();
        m.proj.changetype = pfxchange_none;
        // The length excludes any terminating zero byte, so a restore must work without one.
        m.proj.restorestate(r.data.data(), static_cast<int>(r.data.size()));
        SCOPED_TRACE("state \"" + r.data + "\"");
        for (int i = 0; i < 9; ++i) {
            const double want = r.norms[i] == keep ? fresh[i] : r.norms[i];
            EXPECT_NEAR(m.proj.param(i).getnorm(), want, 1e-12) << "field " << i;
        }
        EXPECT_TRUE(m.proj.changed.load());
        EXPECT_TRUE(m.proj.guirefresh.load());
        // Whatever the text, a restore raises every flag and asks for a full reinit.
        EXPECT_EQ(m.proj.changetype.load(), pfxchange_reinit);
    }
}

TEST(ProjData, RestoreSelectsTheNearestEntry)
{
    struct Row { const char *data; int key; double value; };
    // The Key norm times 11 is kept as the value and rounds to the nearest entry: 0.5 gives 5.5
    // and entry 6, while 0.04 gives 0.44 and entry 0.
    const Row rows[] = {{"0,0,0,0.5", 6, 5.5}, {"0,0,0,0.04", 0, 0.44}, {"0,0,0,1", 11, 11}};
    for (const Row &r : rows) {
        Model m;
        m.proj.restorestate(r.data, static_cast<int>(strlen(r.data)));
        EXPECT_EQ(m.proj.param(param_key).getivalue(), r.key) << r.data;
        EXPECT_NEAR(m.proj.param(param_key).getvalue(), r.value, 1e-12) << r.data;
    }
}

TEST(ProjData, EveryChoiceSurvivesASaveAndRestore)
{
    for (int index = param_pitch; index < paramcount; ++index) {
        Model probe;
        if (probe.proj.param(index).kind != pcon_menu)
            continue;
        // A menu's range is its last entry index, so there is one entry more than the range.
        const int entries = static_cast<int>(probe.proj.param(index).range) + 1;
        for (int entry = 0; entry < entries; ++entry) {
            Model a;
            a.proj.setparam(index, static_cast<float>(entry));
            // Odd Blend and Detune norms check that the value fields around the menus survive
            // alongside them.
            a.proj.setparam(param_blend, 0.1234f);
            a.proj.setparam(param_detune, 0.8766f);
            const costringa text = a.proj.savestate();
            Model b;
            b.proj.restorestate(text.text(), static_cast<int>(text.length() + 1));
            EXPECT_EQ(b.proj.param(index).getivalue(), entry) << "parameter " << index;
            // 0.0005 is half of the third decimal that the state text keeps.
            EXPECT_NEAR(b.proj.param(param_blend).getnorm(), 0.1234, 0.0005);
            EXPECT_NEAR(b.proj.param(param_detune).getnorm(), 0.8766, 0.0005);
        }
    }
}

// A saved "-0" reads as the bottom of the range and saves as "0.000": the
// text keeps its fixed width.
TEST(ProjData, NegativeZeroSavesAsZero)
{
    Model m;
    // Every spelling of negative zero must read as the bottom of its range.
    const char *state = "-0,-.000,-0.0,0.5,-0,1,1,-0";
    m.proj.restorestate(state, static_cast<int>(std::strlen(state)));
    // A negative zero is never written back out as "-0.000".
    EXPECT_STREQ(m.proj.savestate().text(), "0.000,0.000,0.000,0.500,0.000,1.000,1.000,0.000");
}

TEST(ProjData, StateIgnoresTheProcessLocale)
{
    // Switches to the first comma-decimal locale the system accepts; with none available the test
    // runs in the current one.
    for (const char *name : {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
            break;
    Model m;
    // 9 is the length of "0.25,0.75" without its zero byte.
    m.proj.restorestate("0.25,0.75", 9);
    const costringa text = m.proj.savestate();
    // The C locale is restored before any assertion, so later tests and the test output run
    // unaffected.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_DOUBLE_EQ(m.proj.param(0).getnorm(), 0.25);
    // The first 11 characters are the first two fields, written with points as separators.
    EXPECT_EQ(std::string(text.text()).substr(0, 11), "0.250,0.750");
}

