// SPDX-License-Identifier: AGPL-3.0-or-later
// The data model: the nine settings, the flags through which the editor and
// the audio callback meet, the keyboard state, and both pitch engines.
#pragma once

#include "engine/channel.h"
#include "support/costringa.h"
#include "support/ocarray.h"

#include <atomic>
#include <cstdint>

class pguitools;
class pkControl;
class pkView;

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
    paramcount
};

constexpr int tag_weblink = 90001;
constexpr int tag_fullrefresh = 91001;
constexpr int maxheld = 12;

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
    costringa name;
    pkControl *control = nullptr;

    // The one way a setting is stored: from its normalised or its plain
    // value, the other form and (for a menu) the entry index following.
    void setnorm(double n, pround rounding) { store(n, min + n * range, rounding); }
    void setplain(double v, pround rounding) { store(range > 0.0 ? (v - min) / range : 0.0, v, rounding); }

    double getnorm() const { return norm.load(std::memory_order_acquire); }
    double getvalue() const { return value.load(std::memory_order_acquire); }
    int32_t getivalue() const { return ivalue.load(std::memory_order_acquire); }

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

    // Fills the menus, points at them, builds the table, initialises both
    // engines at the rate and maps the settings into them.
    void start(pguitools *guitools, double rate);

    void pushparam(double min, double max, double def, pparamcon kind, const char *name, unsigned long menu);
    void setparam(int tag, float value);
    void refreshpitch();

    // One MIDI message (status byte first) into the keyboard state; returns
    // whether it was a note or pitch-wheel message.
    bool midimessage(const uint8_t *bytes, int size);

    costringa savestate() const;
    // pushcontrols: the caller is on the message thread, where bound GUI
    // controls may be touched; elsewhere the idle re-synchronisation does it.
    void restorestate(const void *data, int size, bool pushcontrols);
    // Shows every entry's value on its bound control (message thread only).
    void synccontrols();

    pparam &param(int i) { return *params[static_cast<size_t>(i)]; }
    const pparam &param(int i) const { return *params[static_cast<size_t>(i)]; }
    int paramtotal() const { return static_cast<int>(params.count); }

    std::atomic<bool> guirefresh{false};
    ppitchfx engines[2];
    std::atomic<bool> changed{false};
    int32_t nengines = 1;
    double displaypos = 0.0;
    std::atomic<pfxchangetype> changetype{pfxchange_none};
    int16_t heldnotes[maxheld] = {};
    int32_t numheld = 0;
    double pitchbend = 0.0;
    ocarray::Array<pparam *> params{2};
    pkView *display = nullptr;
    pguitools *tools = nullptr;

private:
    void setkeynote();
};

// The seven menus with their entry texts.
void fillmenus(pguitools &guitools);
