// SPDX-License-Identifier: AGPL-3.0-or-later
// The controller, its GUI tools (the control list) and the uniform handle
// through which the controller reaches a GUI control.
#pragma once

#include "editorlayout.h"
#include "support/ocarray.h"

#include <cstdint>
#include <memory>

namespace juce {
class Component;
}
class pprojdata;
class pkView;
struct partimages;

// A GUI control as the controller sees it. getType tells the value form:
// 1 knob and 3 button take a normalised value, 2 menu an entry index.
class pkControl {
public:
    virtual ~pkControl() = default;
    virtual void setValue(float v) = 0;  // never notifies listeners
    virtual double getValue() = 0;
    virtual int getType() = 0;
    virtual int getTag() { return tag; }
    virtual void setTip(const char *) {}
    // Puts the control at scale times its place and size in the 100 % editor.
    virtual void setscale(double) {}

    int32_t tag = 0;
};

enum pkControlType : int {
    pktype_component = 0,
    pktype_knob = 1,
    pktype_menu = 2,
    pktype_button = 3,
    pktype_view = 6,
};

// Plain wrapper around a component it does not own: the processor's link to
// the open editor.
class pkComponent : public pkControl {
public:
    void setValue(float) override {}
    double getValue() override { return 0.0; }
    int getType() override { return pktype_component; }

    juce::Component *component = nullptr;
};
using pkComponentE = pkComponent;

class pguitools {
public:
    pguitools() = default;
    ~pguitools()
    {
        for (pkControl *control : controls)
            delete control;
    }
    pguitools(const pguitools &) = delete;
    pguitools &operator=(const pguitools &) = delete;

    pkComponentE *host = nullptr;
    ocarray::Array<pkControl *> controls{2};
};

// The host's side of the settings: every change the editor makes reaches it
// inside a gesture, as a host expects of a user's edit.
class phostlink {
public:
    virtual ~phostlink() = default;
    virtual void begingesture(int tag) = 0;
    virtual void hostchange(int tag) = 0;
    virtual void endgesture(int tag) = 0;
};

// Builds the controls of each editor that opens, pulls the data model's
// values into them on the editor's timer, and turns every GUI event into a
// change of the data model through blevent.
class pcontroller {
public:
    pcontroller();
    virtual ~pcontroller();
    pcontroller(const pcontroller &) = delete;
    pcontroller &operator=(const pcontroller &) = delete;

    // Builds the controls into the editor and links it; close unlinks it.
    virtual bool open(juce::Component &editor);
    virtual void close();
    virtual void idle();
    // Lays the controls out at percent of their 100 % size, with the pictures
    // drawn at that size (drawn only when it changes).
    void layout(int percent);
    // Shows every setting's value on its control (message thread only).
    void sync();
    // The control that edits setting tag, if one was built.
    pkControl *control(int tag) const;
    int blevent(int tag, float value);
    // A knob drag is one gesture, however many changes it makes.
    void dragstart(int tag);
    void dragend(int tag);

    // Opens an address in the default browser; tests put a recorder here.
    void (*openaddress)(const char *address) = launchbrowser;
    static void launchbrowser(const char *address);

    int32_t width = editorlayout::width;
    int32_t height = editorlayout::panelheight + editorlayout::trayheight;
    bool isopen = false;
    pguitools tools;
    pprojdata *proj = nullptr;
    phostlink *hostlink = nullptr;
    int32_t dragging = -1;  // the knob being dragged
    pkView *display = nullptr;  // the tuner's note strip
    double displaypos = 0.0;    // where its window was last put
    std::unique_ptr<partimages> art;  // the pictures at the size last laid out

private:
    // A control's event; the controls outlive their editor, and a closed
    // editor's controls change nothing.
    void controlevent(int tag, float value);
};
