// SPDX-License-Identifier: AGPL-3.0-or-later
// The data model: the settings with their menu texts and ranges, the flags
// through which the editor and the audio callback meet, the keyboard state,
// and both channels' engines. It knows nothing of the editor: the editor,
// the host parameters, the renderer and the fuzzers read the settings here,
// and the editor pulls them on its timer.
#pragma once

#include "engine/channel.h"
#include "support/costringa.h"
#include "support/ocarray.h"
#include "support/pmenuitem.h"

#include <atomic>
#include <cmath>
#include <cstdint>

enum pparamcon : int32_t {
    pcon_value = 1,  // a knob, set from a normalised value
    pcon_menu = 2,   // a menu, its value is an entry index
};

// Parameter indices, which are also the tags of their controls.
enum pparamindex : int {
    param_blend = 0,
    param_detune,
    param_pitch,
    param_key,
    param_transient,
    param_monostereo,
    param_detect,
    param_function,
    param_voice,
    // The further voices, each setting saved after the ninth field.
    param_interval2,
    param_interval3,
    param_interval4,
    param_level1,
    param_level2,
    param_level3,
    param_level4,
    param_pan1,
    param_pan2,
    param_pan3,
    param_pan4,
    // Each later setting saved after the further voices, in the order of
    // statefields below.
    param_latency,
    param_formant1,
    param_formant2,
    param_formant3,
    param_formant4,
    param_voicing,
    param_humanize,
    param_range,
    // The editor's size in percent: kept with the session, but no host
    // parameter (a host would offer to automate the window). Always last.
    param_uiscale,
    paramcount
};

// The host parameters: every setting but the editor's size, in tag order.
constexpr int hostparamcount = param_uiscale;

// The settings in the order of the saved state's fields. A field keeps its
// place for good, so a setting added later goes at the end.
constexpr int statefields[paramcount] = {
    param_blend,     param_detune,    param_pitch,     param_key,    param_transient, param_monostereo,
    param_detect,    param_function,  param_voice,     param_interval2, param_interval3, param_interval4,
    param_level1,    param_level2,    param_level3,    param_level4, param_pan1,      param_pan2,
    param_pan3,      param_pan4,      param_latency,   param_uiscale,   param_formant1,  param_formant2,
    param_formant3,  param_formant4,  param_voicing,   param_humanize,  param_range,
};

// The settings of voice k (0 for voice 1, whose interval is Pitch).
constexpr int intervalparam(int k) { return k == 0 ? param_pitch : param_interval2 + k - 1; }
constexpr int levelparam(int k) { return param_level1 + k; }
constexpr int panparam(int k) { return param_pan1 + k; }
constexpr int formantparam(int k) { return param_formant1 + k; }
// Whether setting tag is a voice's Level, its Pan, or its Formant.
constexpr bool islevel(int tag) { return tag >= param_level1 && tag < param_pan1; }
constexpr bool ispan(int tag) { return tag >= param_pan1 && tag <= param_pan4; }
constexpr bool isformant(int tag) { return tag >= param_formant1 && tag <= param_formant4; }

// The menus, by the index a setting's pparam::menu holds.
enum pmenuindex : int {
    menu_pitch = 0,
    menu_key,
    menu_transient,
    menu_monostereo,
    menu_detect,
    menu_function,
    menu_voice,
    menu_interval,  // "Off", then the Pitch menu's entries
    menu_latency,
    menu_voicing,
    menu_range,
    menucount
};

// A Level's plain value is in dB, one decimal to a step of the saved state;
// the bottom of its range is silence.
constexpr double levelfloor = -94.0;
constexpr double levelceiling = 6.0;
// Its gain: 0 at the bottom.
double levelgain(double db);

// A Formant moves the natural voice's spectral envelope by this many
// semitones either way, in tenths: the saved state's three decimals of the
// range (0.024) fall between them, so a restored value snaps to the tenth.
constexpr double formantreach = 12.0;
constexpr double formantgrid = 10.0;

// The Function menu's entries.
enum : int32_t {
    pfunction_normal = 0,  // the Pitch and Interval menus decide
    pfunction_modu = 1,    // each voice adds the held note to its interval
    pfunction_force = 2,   // the voices share out the held notes
};

// The Keyboard Voicing menu's entries: which note a voice sings from the
// held notes in "Keyboard-Force Mode".
enum : int32_t {
    pvoicing_pitchclass = 0,  // the held note's pitch class, within reach of the sung note
    pvoicing_asheld = 1,      // the held note itself, its octave kept
    pvoicing_chord = 2,       // a tone of the held chord, counted in chord tones from the sung note
};

// The Latency menu's entries.
enum : int32_t {
    platency_live = 0,     // the dry signal passes at once; the host is told 0
    platency_aligned = 1,  // the dry signal waits for the voices; the host is told the wait
};

constexpr int tag_weblink = 90001;
constexpr int tag_fullrefresh = 91001;
constexpr int maxheld = 12;

// What changed since the engines last took the settings. setparam raises it
// beside the changed cue; refresh reads it. After every refresh it rests at
// pfxchange_reinit, so the next refresh restarts the engines unless a
// harmony change comes in between.
enum pfxchangetype : int32_t {
    pfxchange_none = -1,    // nothing pending: only before the first refresh
    pfxchange_harmony = 0,  // a control other than detune: every voice retunes
    pfxchange_detune = 1,   // detune only: new ratio, the stream keeps running
    pfxchange_reinit = 2,   // the engines restart
};

// How a plain value becomes a menu entry: the editor and the host give whole
// entries, a saved state a fraction of the range that may fall between two.
enum class pround { truncate, nearest };

// One setting. The values are read by the audio thread while the message
// thread writes them, hence atomics.
struct pparam {
    pparamcon kind = pcon_value;
    uint64_t menu = 0;
    double min = 0.0;
    double range = 0.0;
    std::atomic<double> norm{0.0};
    std::atomic<double> value{0.0};
    std::atomic<int32_t> ivalue{0};
    double def = 0.0;  // the plain default
    double grid = 0.0;  // steps per unit a plain value snaps to (10: tenths); 0 for none
    costringa name;

    // The one way a setting is stored: from its normalised or its plain
    // value, the other form and (for a menu) the entry index following.
    void setnorm(double n, pround rounding) { store(n, min + n * range, rounding); }
    void setplain(double v, pround rounding) { store(range > 0.0 ? (v - min) / range : 0.0, v, rounding); }

    double getnorm() const { return norm.load(std::memory_order_acquire); }
    double defnorm() const { return (def - min) / range; }  // the default, normalised
    double getvalue() const { return value.load(std::memory_order_acquire); }
    int32_t getivalue() const { return ivalue.load(std::memory_order_acquire); }

    // Plain value v on the setting's grid, where it has one.
    double ongrid(double v) const { return grid > 0.0 ? std::round(v * grid) / grid : v; }

    // The menu entry a saved normalised value reads back as.
    int32_t restoredentry(double n) const { return entry(min + n * range, pround::nearest); }

private:
    static int32_t entry(double v, pround rounding)
    {
        return static_cast<int32_t>(rounding == pround::nearest ? v + 0.5 : v);
    }
    void store(double n, double v, pround rounding)
    {
        norm.store(n, std::memory_order_release);
        value.store(v, std::memory_order_release);
        if (kind == pcon_menu)
            ivalue.store(entry(v, rounding), std::memory_order_release);
    }
};

class pprojdata {
public:
    pprojdata();
    ~pprojdata();
    pprojdata(const pprojdata &) = delete;
    pprojdata &operator=(const pprojdata &) = delete;

    // Fills the menus, builds the table, initialises both engines at the
    // rate and maps the settings into them.
    void start(double rate);

    void pushparam(double min, double max, double def, pparamcon kind, const char *name, unsigned long menu);
    // The one entry for an edit, whoever makes it (a host parameter, the
    // editor, the renderer): a menu takes its entry index, a knob its
    // normalised value. Any thread: it stores atomics and raises the cues.
    void setparam(int tag, float value);
    // Every setting into the engines, as far as what changed reaches: a
    // refresh when the cue says so (a restart, every voice retuned, or a
    // detune alone), else only the voices whose interval moved, with the
    // levels, pans, formants and held notes. Audio thread, every block.
    void refresh();
    // The engines sized for a rate and every setting taken afresh (set-up
    // thread: construction, a host's new rate).
    void restart(double rate);
    // What the settings and the keyboard ask of each voice.
    pchannelsettings settings() const;
    // Whether the Key reaches any voice: in Normal Mode, through a voice
    // given a harmony entry.
    bool keyheard() const;

    // One MIDI message (status byte first) into the keyboard state, which
    // the next refresh takes to the voices; returns whether it was a note or
    // pitch-wheel message.
    bool midimessage(const uint8_t *bytes, int size);

    // Samples the host is told the output lags the input: the voices'
    // latency when Latency is Aligned, else none. rate is the engines'.
    int reportedlatency(double rate) const;

    costringa savestate() const;
    void restorestate(const void *data, int size);
    // Factory preset n (presets.h) into the settings, the way a restore
    // does: a setting its row leaves out goes to its default.
    void applypreset(int n);

    pparam &param(int i) { return *params[static_cast<size_t>(i)]; }
    const pparam &param(int i) const { return *params[static_cast<size_t>(i)]; }
    int paramtotal() const { return static_cast<int>(params.count); }

    // The editor's cue to show the settings again; its timer clears it.
    std::atomic<bool> guirefresh{false};
    ppitchfx engines[2];
    // The audio thread's cue to refresh the engines, raised with the kind of
    // change pending in changetype; the audio callback clears it after the refresh.
    std::atomic<bool> changed{false};
    int32_t nengines = 1;
    std::atomic<pfxchangetype> changetype{pfxchange_none};
    int16_t heldnotes[maxheld] = {};
    int32_t numheld = 0;
    double pitchbend = 0.0;
    ocarray::Array<pparam *> params{2};
    pmenu menus[menucount] = {pmenu(2), pmenu(2), pmenu(2), pmenu(2), pmenu(2), pmenu(2),
                              pmenu(2), pmenu(2), pmenu(2), pmenu(2), pmenu(2)};

private:
    void fillmenus();
    // Field i of the state text.
    costringa savefield(int i) const;
    // Voice k's entry of the Pitch menu; -1 while its Interval is "Off".
    int32_t pitchentry(int k) const;
    // Voice k's rule from its Pitch or Interval entry and the shared settings.
    void setrule(pharmony &rule, int32_t pitch) const;
};
