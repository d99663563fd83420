// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pprojdata/pprojdata.h"

#include "pprojdata/presets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

const char *const pitchmenu[] = {
    "2nd Harmony +2/+1", "3rd Harmony +3/+4", "4th Harmony +4/+5", "5th Harmony +6/+7",
    "6th Harmony +8/+9", "7th Harmony +10/+11", "0", "+1", "+2", "+3", "+4", "+5", "+6", "+7",
    "+8", "+9", "+10", "+11", "+12", "-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8", "-9",
    "-10", "-11", "-12",
};
const char *const keymenu[] = {
    "C  / Am", "C# / A#m", "D  / Bm", "D# / Cm", "E  / C#m", "F  / Dm",
    "F# / D#m", "G  / Em", "G# / Fm", "A  / F#m", "A# / Gm", "B  / G#m",
};
const char *const transientmenu[] = {"Transient Fix Off", "Transient Fix On"};
const char *const monostereomenu[] = {"Mono", "Stereo"};
const char *const detectmenu[] = {"Tuner Display", "No Display"};
const char *const functionmenu[] = {"Normal Mode", "Keyboard-Modu Mode", "Keyboard-Force Mode"};
const char *const voicemenu[] = {"Classic", "Exact", "Natural"};
const char *const latencymenu[] = {"Live", "Aligned"};
const char *const voicingmenu[] = {"Pitch Class", "As Held", "Chord Tones"};
const char *const rangemenu[] = {"Full", "Mid", "High"};

template <size_t N>
void addmenuitems(pmenu &menu, const char *const (&texts)[N])
{
    for (const char *text : texts)
        addmenuitem(menu, text);
}

template <size_t N>
void fillmenu(pmenu &menu, const char *const (&texts)[N])
{
    emptymenu(menu);
    addmenuitems(menu, texts);
}

// Clamping that also gives a defined result for not-a-number, and turns a
// "-0" into the bottom of the range (it would save as "-0.000").
double clampvalue(double x, double lo, double hi)
{
    if (std::isnan(x) || x <= lo)
        return lo;
    return x > hi ? hi : x;
}

// atof as the C locale reads it: a host may have switched the process to a
// locale with a decimal comma, and saved states must read the same anywhere.
double readnumber(const char *text)
{
    static const locale_t clocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, nullptr, clocale);
}

// Fixed interval of a Pitch entry: "0" to "+12" and "-1" to "-12".
int32_t pitchsemitones(int32_t p) { return p < 19 ? p - 6 : 18 - p; }

constexpr int32_t harmonyentries = 6;

// The entry of a menu that reads text; -1 for none.
int32_t menuentry(const pmenu &menu, const char *text)
{
    for (const pmenuitem &item : menu)
        if (std::strcmp(item.text.text(), text) == 0)
            return item.id;
    return -1;
}

}  // namespace

double levelgain(double db) { return db <= levelfloor ? 0.0 : std::pow(10.0, db / 20.0); }

void pprojdata::fillmenus()
{
    fillmenu(menus[menu_pitch], pitchmenu);
    fillmenu(menus[menu_key], keymenu);
    fillmenu(menus[menu_transient], transientmenu);
    fillmenu(menus[menu_monostereo], monostereomenu);
    fillmenu(menus[menu_detect], detectmenu);
    fillmenu(menus[menu_function], functionmenu);
    fillmenu(menus[menu_voice], voicemenu);
    emptymenu(menus[menu_interval]);
    addmenuitem(menus[menu_interval], "Off");
    addmenuitems(menus[menu_interval], pitchmenu);
    fillmenu(menus[menu_latency], latencymenu);
    fillmenu(menus[menu_voicing], voicingmenu);
    fillmenu(menus[menu_range], rangemenu);
}

pprojdata::pprojdata() = default;

pprojdata::~pprojdata()
{
    for (pparam *p : params)
        delete p;
}

void pprojdata::start(double rate)
{
    fillmenus();

    for (pparam *p : params)
        delete p;
    params.count = 0;
    auto menumax = [this](int menu) { return static_cast<double>(menus[menu].count) - 1.0; };
    pushparam(0.0, 1.0, 0.5, pcon_value, "Blend", 0);
    pushparam(-1.0, 1.0, 0.0, pcon_value, "Detune", 0);
    pushparam(0.0, menumax(menu_pitch), 1.0, pcon_menu, "Pitch", menu_pitch);
    pushparam(0.0, menumax(menu_key), 0.0, pcon_menu, "Key", menu_key);
    pushparam(0.0, menumax(menu_transient), 1.0, pcon_menu, "Transient Mode", menu_transient);
    pushparam(0.0, menumax(menu_monostereo), 0.0, pcon_menu, "MonoStereo", menu_monostereo);
    pushparam(0.0, menumax(menu_detect), 0.0, pcon_menu, "Detect Mode", menu_detect);
    pushparam(0.0, menumax(menu_function), 0.0, pcon_menu, "Function Mode", menu_function);
    pushparam(0.0, menumax(menu_voice), 0.0, pcon_menu, "Voice", menu_voice);
    const char *const intervals[] = {"Interval 2", "Interval 3", "Interval 4"};
    for (const char *name : intervals)
        pushparam(0.0, menumax(menu_interval), 0.0, pcon_menu, name, menu_interval);
    const char *const levels[] = {"Level 1", "Level 2", "Level 3", "Level 4"};
    for (const char *name : levels)
        pushparam(levelfloor, levelceiling, 0.0, pcon_value, name, 0);
    const char *const pans[] = {"Pan 1", "Pan 2", "Pan 3", "Pan 4"};
    for (const char *name : pans)
        pushparam(-1.0, 1.0, 0.0, pcon_value, name, 0);
    pushparam(0.0, menumax(menu_latency), 0.0, pcon_menu, "Latency", menu_latency);
    const char *const formants[] = {"Formant 1", "Formant 2", "Formant 3", "Formant 4"};
    for (const char *name : formants) {
        pushparam(-formantreach, formantreach, 0.0, pcon_value, name, 0);
        params[params.count - 1]->grid = formantgrid;
    }
    pushparam(0.0, menumax(menu_voicing), 0.0, pcon_menu, "Keyboard Voicing", menu_voicing);
    pushparam(0.0, 100.0, 0.0, pcon_value, "Humanize", 0);
    params[params.count - 1]->grid = 1.0;  // whole percents
    pushparam(0.0, menumax(menu_range), 0.0, pcon_menu, "Range", menu_range);
    pushparam(100.0, 200.0, 100.0, pcon_value, "Editor Size", 0);

    restart(rate);
}

void pprojdata::pushparam(double min, double max, double def, pparamcon kind, const char *name,
                          unsigned long menu)
{
    auto *p = new pparam;
    p->kind = kind;
    p->menu = menu;
    p->min = min;
    p->range = max - min;
    p->def = def;
    p->setplain(def, pround::truncate);
    params.append(p);
    p->name = costringa(name);
}

void pprojdata::setparam(int tag, float value)
{
    if (tag < 0)
        return;
    if (tag < paramtotal()) {
        pparam &p = param(tag);
        const double incoming = value;
        if (p.kind == pcon_menu) {
            if (p.getvalue() == incoming)
                return;
            p.setplain(clampvalue(incoming, p.min, p.min + p.range), pround::truncate);
        } else if (p.grid > 0.0) {
            // Kept to its grid whoever sets it, as a restore keeps it.
            const double v = p.ongrid(p.min + clampvalue(incoming, 0.0, 1.0) * p.range);
            if (p.getvalue() == v)
                return;
            p.setplain(v, pround::truncate);
        } else {
            if (p.getnorm() == incoming)
                return;
            p.setnorm(clampvalue(incoming, 0.0, 1.0), pround::truncate);
        }
        if (tag == param_detune) {
            pfxchangetype none = pfxchange_none;
            changetype.compare_exchange_strong(none, pfxchange_detune, std::memory_order_acq_rel);
            changed.store(true, std::memory_order_release);
        } else if (tag == param_range) {
            // New lengths for every voice: the engines start afresh.
            changetype.store(pfxchange_reinit, std::memory_order_release);
            changed.store(true, std::memory_order_release);
        } else if (tag != param_blend && (tag < param_interval2 || tag == param_voicing)) {
            // The further voices' settings are read at every block instead.
            changetype.store(pfxchange_harmony, std::memory_order_release);
            changed.store(true, std::memory_order_release);
        }
    } else if (tag == tag_fullrefresh) {
        changetype.store(pfxchange_reinit, std::memory_order_release);
        changed.store(true, std::memory_order_release);
    }
    guirefresh.store(true, std::memory_order_release);
}

void pprojdata::refresh()
{
    pchange how = pchange::voices;
    if (changed.exchange(false, std::memory_order_acq_rel)) {
        const bool stereo = param(param_monostereo).getivalue() != 0;
        if (stereo && nengines != 2)
            changetype.store(pfxchange_reinit, std::memory_order_release);
        nengines = stereo ? 2 : 1;
        const pfxchangetype pending = changetype.load(std::memory_order_acquire);
        how = pending == pfxchange_reinit ? pchange::restart
              : pending == pfxchange_detune ? pchange::detune
                                            : pchange::harmony;
        changetype.store(pfxchange_reinit, std::memory_order_release);
    }
    const pchannelsettings now = settings();
    for (int e = 0; e < nengines; ++e)
        engines[e].apply(now, how);
}

void pprojdata::restart(double rate)
{
    for (ppitchfx &engine : engines)
        engine.init(rate);
    changed.store(true, std::memory_order_release);
    refresh();
}

pchannelsettings pprojdata::settings() const
{
    pchannelsettings s;
    s.voice = param(param_voice).getivalue();
    s.transientfix = param(param_transient).getivalue() != 0;
    s.humanize = param(param_humanize).getvalue() / 100.0;
    s.range = param(param_range).getivalue();
    // Voice 1 takes the note held last; in Keyboard-Force Mode each further
    // voice with an interval takes the next, newest first, and one left
    // without a note falls silent. Otherwise they all follow voice 1's. The
    // voicings that sing the held notes themselves, or their chord, fall
    // silent with no note held, voice 1 too.
    const bool force = param(param_function).getivalue() == pfunction_force;
    const int32_t voicing = force ? param(param_voicing).getivalue() : pvoicing_pitchclass;
    const double newest = (numheld >= 1 ? heldnotes[numheld - 1] % 12 : 0) + pitchbend;
    int32_t chord = 0;
    for (int i = 0; i < numheld; ++i)
        chord |= 1 << (heldnotes[i] % 12);
    int next = numheld - 1;
    for (int k = 0; k < maxvoices; ++k) {
        pvoicesettings &v = s.voices[k];
        const int32_t entry = pitchentry(k);
        setrule(v.rule, std::max(0, entry));
        const bool given = entry >= 0;
        const bool takesnote = k == 0 || (force && given);
        const bool hasnote = takesnote && next >= 0;
        v.rule.keynote = newest;
        v.rule.chord = chord;
        v.rule.wheel = pitchbend;
        if (hasnote) {
            v.rule.keynote = heldnotes[next] % 12 + pitchbend;
            v.rule.held = heldnotes[next] + pitchbend;
            --next;
        }
        // Without a note of its own, voice 1 of the pitch-class rule sings
        // from C as it always has; a chord's voices sing while any is held.
        const bool sings = voicing == pvoicing_chord ? numheld > 0
                           : hasnote || !takesnote || (k == 0 && voicing == pvoicing_pitchclass);
        v.on = given && sings;
        v.level = levelgain(param(levelparam(k)).getvalue());
        v.pan = param(panparam(k)).getvalue();
        v.formant = param(formantparam(k)).getvalue();
    }
    return s;
}

bool pprojdata::keyheard() const
{
    if (param(param_function).getivalue() != pfunction_normal)
        return false;
    for (int k = 0; k < maxvoices; ++k) {
        const int32_t entry = pitchentry(k);
        if (entry >= 0 && entry < harmonyentries)
            return true;
    }
    return false;
}

int32_t pprojdata::pitchentry(int k) const
{
    // The Interval menus hold "Off" before the Pitch menu's entries.
    const int32_t entry = param(intervalparam(k)).getivalue();
    return k == 0 ? entry : entry - 1;
}

void pprojdata::setrule(pharmony &rule, int32_t pitch) const
{
    const int32_t function = param(param_function).getivalue();
    // The key counts only in the harmonies, but the rule is the same for the
    // same settings whatever came before.
    rule.keyshift = 12 - param(param_key).getivalue();
    if (function == 1 || function == 2) {
        const int32_t voicing = param(param_voicing).getivalue();
        rule.mode = function == 1                  ? pfxmode_keymodu
                    : voicing == pvoicing_asheld ? pfxmode_asheld
                    : voicing == pvoicing_chord  ? pfxmode_chord
                                                 : pfxmode_keyforce;
        rule.harmonyrow = -1;
        rule.semitones = pitch >= harmonyentries ? pitchsemitones(pitch) : 0;
    } else if (pitch < harmonyentries) {
        rule.harmonyrow = pitch;
        rule.semitones = 0;
        rule.mode = pfxmode_harmony;
    } else {
        rule.harmonyrow = -1;
        rule.mode = pfxmode_fixed;
        rule.semitones = pitchsemitones(pitch);
    }
    rule.detune = param(param_detune).getvalue();
}

bool pprojdata::midimessage(const uint8_t *bytes, int size)
{
    if (size < 2)
        return false;
    const uint8_t status = bytes[0];
    if (status < 0x80 || status >= 0xF0)
        return false;
    const int type = status & 0xF0;
    const int16_t note = static_cast<int16_t>(bytes[1] & 0x7F);

    auto removeheld = [this](int16_t k) {
        for (int i = 0; i < numheld; ++i) {
            if (heldnotes[i] != k)
                continue;
            for (int j = i + 1; j < numheld; ++j)
                heldnotes[j - 1] = heldnotes[j];
            --numheld;
            return;
        }
    };

    if (type == 0x80) {
        removeheld(note);
    } else if (type == 0x90) {
        // Velocity plays no part: a Note On with velocity 0 holds the note too.
        if (numheld < maxheld) {
            removeheld(note);
            heldnotes[numheld++] = note;
        }
    } else if (type == 0xE0) {
        if (size < 3)
            return false;
        const int v = (bytes[2] & 0x7F) * 128 + (bytes[1] & 0x7F);
        pitchbend = v / 16383.0 * 4.0 - 2.0;
    } else {
        return false;
    }
    return true;
}

costringa pprojdata::savefield(int i) const
{
    // A menu's normalised value may lie between entries (a lenient restore,
    // a fraction from a caller). It is saved as it stands unless its three
    // decimals would read back as another entry; then, like the voice
    // always, as the entry it holds.
    const pparam &p = param(i);
    costringa field;
    field.append(static_cast<float>(p.getnorm()));
    const bool asentry = p.kind == pcon_menu &&
                         (i == param_voice ||
                          p.restoredentry(clampvalue(readnumber(field.text()), 0.0, 1.0)) != p.getivalue());
    if (asentry) {
        field = costringa();
        field.append(static_cast<float>(p.getivalue() / p.range));
    }
    return field;
}

int pprojdata::reportedlatency(double rate) const
{
    if (param(param_latency).getivalue() != platency_aligned)
        return 0;
    return ppitchfx::latency(param(param_voice).getivalue(), rate, param(param_range).getivalue());
}

costringa pprojdata::savestate() const
{
    // The fields of the versions before each later setting, byte for byte,
    // while those settings are at their defaults, so those versions keep
    // reading it: eight for a Classic voice, the ninth for another voice,
    // the further voices' settings together when one of them is not at its
    // default, and each later field when it or one after it is not.
    auto atdefault = [this](int i) {
        const pparam &p = param(i);
        costringa fallback;
        fallback.append(static_cast<float>(p.defnorm()));
        return std::strcmp(savefield(i).text(), fallback.text()) == 0;
    };
    constexpr int furtherend = param_pan4 + 1;  // the field after the further voices'
    int fields = param(param_voice).getivalue() == pfxvoice_classic ? param_voice : param_interval2;
    for (int f = param_interval2; f < paramtotal(); ++f) {
        if (!atdefault(statefields[f]))
            fields = std::max(fields, f < furtherend ? furtherend : f + 1);
    }
    costringa text;
    for (int f = 0; f < fields; ++f) {
        if (f > 0)
            text.append(",");
        text.append(savefield(statefields[f]));
    }
    return text;
}

void pprojdata::restorestate(const void *data, int size)
{
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 0;
    const costringa text(static_cast<const char *>(data), bytes);
    const char *t = text.text();

    size_t s = 0;
    int fields = 0;
    for (int i = 0;; ++i) {
        fields = i + 1;
        size_t comma = s;
        while (comma < text.len && t[comma] != 0 && t[comma] != ',')
            ++comma;
        const bool found = comma < text.len && t[comma] == ',';

        if (i < paramtotal()) {
            pparam &p = param(statefields[i]);
            p.setnorm(clampvalue(readnumber(t + s), 0.0, 1.0), pround::nearest);
            if (p.grid > 0.0)
                p.setplain(p.ongrid(p.getvalue()), pround::nearest);
        }
        if (!found || comma + 1 == bytes)
            break;
        s = comma + 1;
    }
    // A state from before a setting keeps the sound it was saved with: the
    // settings it does not reach are at their defaults (the voice Classic,
    // the further voices Off).
    for (int i = std::max(fields, static_cast<int>(param_voice)); i < paramtotal(); ++i)
        param(statefields[i]).setplain(param(statefields[i]).def, pround::nearest);

    setparam(tag_fullrefresh, 1.0f);
}

void pprojdata::applypreset(int n)
{
    if (n < 0 || n >= presetcount)
        return;
    for (int i = 0; i < paramtotal(); ++i)
        if (presetsets(i))
            param(i).setplain(param(i).def, pround::nearest);
    for (const psetting &s : factorypresets[n].settings) {
        if (s.tag < 0)
            break;
        pparam &p = param(s.tag);
        const double v = s.entry != nullptr ? menuentry(menus[p.menu], s.entry) : s.plain;
        p.setplain(clampvalue(v, p.min, p.min + p.range), pround::nearest);
    }
    setparam(tag_fullrefresh, 1.0f);
}
