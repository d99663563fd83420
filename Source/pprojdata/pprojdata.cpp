// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pprojdata/pprojdata.h"

#include "pcontroller.h"

#include <cmath>
#include <cstdlib>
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

template <size_t N>
void fillmenu(pmenu &menu, const char *const (&texts)[N])
{
    emptymenu(menu);
    for (const char *text : texts)
        addmenuitem(menu, text);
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

}  // namespace

void fillmenus(pguitools &guitools)
{
    fillmenu(guitools.menus[0], pitchmenu);
    fillmenu(guitools.menus[1], keymenu);
    fillmenu(guitools.menus[2], transientmenu);
    fillmenu(guitools.menus[3], monostereomenu);
    fillmenu(guitools.menus[4], detectmenu);
    fillmenu(guitools.menus[5], functionmenu);
    fillmenu(guitools.menus[6], voicemenu);
}

pprojdata::pprojdata() = default;

pprojdata::~pprojdata()
{
    for (pparam *p : params)
        delete p;
}

void pprojdata::start(pguitools *guitools, double rate)
{
    fillmenus(*guitools);
    tools = guitools;

    for (pparam *p : params)
        delete p;
    params.count = 0;
    auto menumax = [this](int menu) { return static_cast<double>(tools->menus[menu].count) - 1.0; };
    pushparam(0.0, 1.0, 0.5, pcon_value, "Blend", 0);
    pushparam(-1.0, 1.0, 0.0, pcon_value, "Detune", 0);
    pushparam(0.0, menumax(0), 1.0, pcon_menu, "Pitch", 0);
    pushparam(0.0, menumax(1), 0.0, pcon_menu, "Key", 1);
    pushparam(0.0, menumax(2), 1.0, pcon_menu, "Transient Mode", 2);
    pushparam(0.0, menumax(3), 0.0, pcon_menu, "MonoStereo", 3);
    pushparam(0.0, menumax(4), 0.0, pcon_menu, "Detect Mode", 4);
    pushparam(0.0, menumax(5), 0.0, pcon_menu, "Function Mode", 5);
    pushparam(0.0, menumax(6), 0.0, pcon_menu, "Voice", 6);

    for (ppitchfx &engine : engines)
        engine.init(rate, &changetype);
    refreshpitch();
}

void pprojdata::pushparam(double min, double max, double def, pparamcon kind, const char *name,
                          unsigned long menu)
{
    auto *p = new pparam;
    p->kind = kind;
    p->menu = menu;
    p->min = min;
    p->range = max - min;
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
        } else {
            if (p.getnorm() == incoming)
                return;
            p.setnorm(clampvalue(incoming, 0.0, 1.0), pround::truncate);
        }
        if (tag == param_detune) {
            pfxchangetype none = pfxchange_none;
            changetype.compare_exchange_strong(none, pfxchange_detune, std::memory_order_acq_rel);
            changed.store(true, std::memory_order_release);
        } else if (tag != param_blend) {
            changetype.store(pfxchange_harmony, std::memory_order_release);
            changed.store(true, std::memory_order_release);
        }
    } else if (tag == tag_fullrefresh) {
        changetype.store(pfxchange_reinit, std::memory_order_release);
        changed.store(true, std::memory_order_release);
    }
    guirefresh.store(true, std::memory_order_release);
}

void pprojdata::refreshpitch()
{
    const bool stereo = param(param_monostereo).getivalue() != 0;
    if (stereo && nengines != 2)
        changetype.store(pfxchange_reinit, std::memory_order_release);
    nengines = stereo ? 2 : 1;

    const int32_t function = param(param_function).getivalue();
    const int32_t pitch = param(param_pitch).getivalue();
    const int32_t key = param(param_key).getivalue();
    const double detune = param(param_detune).getvalue();
    const bool transientfix = param(param_transient).getivalue() != 0;
    const int32_t voice = param(param_voice).getivalue();
    const bool reinit = changetype.load(std::memory_order_acquire) == pfxchange_reinit;

    for (int e = 0; e < nengines; ++e) {
        ppitchfx &engine = engines[e];
        pharmony &rule = engine.rule();
        if (function == 1 || function == 2) {
            rule.mode = function == 1 ? pfxmode_keymodu : pfxmode_keyforce;
            rule.harmonyrow = -1;
            rule.semitones = pitch >= harmonyentries ? pitchsemitones(pitch) : 0;
        } else if (pitch < harmonyentries) {
            rule.harmonyrow = pitch;
            rule.semitones = 0;
            rule.mode = pfxmode_harmony;
            rule.keyshift = 12 - key;
        } else {
            rule.harmonyrow = -1;
            rule.mode = pfxmode_fixed;
            rule.semitones = pitchsemitones(pitch);
        }
        rule.detune = detune;
        engine.voice = voice;
        if (reinit)
            engine.init(engines[0].rate, &changetype);
        else
            engine.prepharmony();
        engine.settransientfix(transientfix);
    }
    changetype.store(pfxchange_reinit, std::memory_order_release);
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
    setkeynote();
    return true;
}

void pprojdata::setkeynote()
{
    const double p = (numheld >= 1 ? heldnotes[numheld - 1] % 12 : 0) + pitchbend;
    for (int e = 0; e < nengines; ++e)
        engines[e].rule().keynote = p;
}

costringa pprojdata::savestate() const
{
    // A Classic voice saves the eight fields of the versions before the Voice
    // setting, byte for byte, so those versions keep reading it.
    const int fields = param(param_voice).getivalue() == pfxvoice_classic ? param_voice : paramtotal();
    costringa text;
    for (int i = 0; i < fields; ++i) {
        if (i > 0)
            text.append(",");
        // A menu's normalised value may lie between entries (a lenient
        // restore, a fraction from a caller). It is saved as it stands unless
        // its three decimals would read back as another entry; then, like the
        // voice always, as the entry it holds.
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
        text.append(field);
    }
    return text;
}

void pprojdata::restorestate(const void *data, int size, bool pushcontrols)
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

        if (i < paramtotal())
            param(i).setnorm(clampvalue(readnumber(t + s), 0.0, 1.0), pround::nearest);
        if (!found || comma + 1 == bytes)
            break;
        s = comma + 1;
    }
    // A state from before the Voice setting keeps the sound it was saved with.
    if (fields <= param_voice)
        param(param_voice).setnorm(0.0, pround::nearest);

    if (pushcontrols)
        synccontrols();
    setparam(tag_fullrefresh, 1.0f);
}

void pprojdata::synccontrols()
{
    for (pparam *p : params) {
        if (p->control == nullptr)
            continue;
        const int type = p->control->getType();
        if (type == pktype_knob || type == pktype_button)
            p->control->setValue(static_cast<float>(p->getnorm()));
        else if (type == pktype_menu)
            p->control->setValue(static_cast<float>(p->getivalue()));
    }
}
