// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pcontroller.h"

#include "editorlayout.h"
#include "paramtext.h"
#include "pguitools.h"
#include "pprojdata/pprojdata.h"

#include <iterator>

namespace {

using editorlayout::position;
// The panel table must hold exactly one place for each setting below param_interval2, because the
// build loop below indexes it by setting number; a size mismatch stops the build.
static_assert(std::size(editorlayout::panel) == param_interval2, "a place for each of the panel's first settings");

// A Formant not in use (the voice kind is not Natural) shows faded.
constexpr float unusedalpha = 0.35f;

// The knob strip stacks its frames vertically, so one frame's height is the strip's height divided
// by this count, e.g. 5460 / 91 = 60 at scale 1.
constexpr int knobframes = 91;
const juce::Colour menubackground(0xff474747);

// Views send nothing, so they carry no setting's tag.
constexpr int notag = -1;

const char *const makeraddress = "https://www.brenmoor.com/?fromsite=p";

}  // namespace

// The pictures are created here because open reads both art->embedded() and art->current.
pcontroller::pcontroller() : art(std::make_unique<partimages>()) {}
pcontroller::~pcontroller() = default;

void pcontroller::launchbrowser(const char *address)
{
    juce::URL(juce::String(address)).launchInDefaultBrowser();
}

// The controls outlive their editor, so a reopen first empties the editor and deletes the old
// controls; without this the list would hold two of each. Views are added in drawing order: the
// panel goes first so it sits under everything, and the glass comes after the note strip so it
// covers it.
bool pcontroller::open(juce::Component &editor)
{
    if (tools.host != nullptr)
        tools.host->component = &editor;
    editor.removeAllChildren();

    for (pkControl *control : tools.controls)
        delete control;
    tools.controls.count = 0;

    // tools.controls owns each pkControl, which is deleted on the next open or by pguitools'
    // destructor. The editor only shows the component.
    auto place = [&](pkControl *control, juce::Component &component, int tag) {
        control->tag = tag;
        tools.controls.append(control);
        editor.addAndMakeVisible(component);
    };

    // Controls are built at their 100 % places; the editor lays them out at its size.
    const partimages::set &original = art->embedded();
    // A view is built from the 100 % picture for its size. It also keeps a pointer into
    // art->current so it can show the picture drawn at the laid-out scale.
    auto addview = [&](int x, int y, juce::Image partimages::set::*picture) {
        auto *view = new pkView(x, y, 0, 0, original.*picture, "");
        view->picture = &(art->current.*picture);
        place(view, view->button, notag);
        return view;
    };
    addview(0, 0, &partimages::set::panel);

    const editorlayout::area versionat = editorlayout::version;
    auto *version = new pkView(versionat.x, versionat.y, versionat.width, versionat.height, {}, MIROVANE_VERSION);
    place(version, version->button, notag);

    auto *weblink = new pkButton;
    weblink->button.setLookAndFeel(&weblink->lookandfeel);
    const editorlayout::area linkat = editorlayout::weblink;
    weblink->home = {linkat.x, linkat.y, linkat.width, linkat.height};
    weblink->button.setBounds(weblink->home);
    weblink->button.onClick = [this] { controlevent(tag_weblink, 1.0f); };
    place(weblink, weblink->button, tag_weblink);

    auto addmenu = [&](int i, position pos, int width) {
        auto *menu = new pkMenu;
        juce::ComboBox &combo = menu->combo;
        combo.setLookAndFeel(&menu->lookandfeel);
        combo.setColour(juce::ComboBox::backgroundColourId, menubackground);
        menu->lookandfeel.setColour(juce::PopupMenu::backgroundColourId, menubackground);
        combo.setEditableText(false);
        combo.setJustificationType(juce::Justification::centredLeft);
        combo.setTextWhenNothingSelected("");
        combo.setTextWhenNoChoicesAvailable("(no choices)");
        menu->home = {pos.x, pos.y, width, editorlayout::menuheight};
        combo.setBounds(menu->home);
        // The setting gets the selected item's zero-based index, not its id. sync hands that same
        // index back through setValue.
        combo.onChange = [this, i, &combo] { controlevent(i, static_cast<float>(combo.getSelectedItemIndex())); };
        place(menu, combo, i);
        // Item ids start at 1 because JUCE treats id 0 as no selection.
        int id = 1;
        for (const pmenuitem &item : proj->menus[proj->param(i).menu])
            combo.addItem("   " + juce::String(item.text.text()), id++);
    };
    auto addknob = [&](int i, position pos) -> juce::Slider & {
        auto *knob = new pkKnob;
        KnobLookAndFeelNormal &look = knob->lookandfeel;
        look.frames = knobframes;
        knob->home = {pos.x, pos.y};
        knob->strip = &art->current.knob;
        look.strip = original.knob;
        look.frameheight = look.strip.getHeight() / knobframes;
        juce::Slider &slider = knob->slider;
        slider.setLookAndFeel(&look);
        slider.setRange(0.0, 1.0, 0.0);
        slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        // The slider covers a single frame of the strip at its 100 % place.
        slider.setBounds(pos.x, pos.y, look.strip.getWidth(), look.frameheight);
        slider.setNumDecimalPlacesToDisplay(3);
        slider.setPopupDisplayEnabled(true, true, &editor, 2000);
        // A double-click takes the knob back to its default, as one gesture.
        slider.setDoubleClickReturnValue(true, proj->param(i).defnorm());
        slider.onValueChange = [this, i, &slider] { controlevent(i, static_cast<float>(slider.getValue())); };
        // A drag brackets all of its value changes, so blevent does not wrap each change in a
        // gesture of its own.
        slider.onDragStart = [this, i] { dragstart(i); };
        slider.onDragEnd = [this, i] { dragend(i); };
        place(knob, slider, i);
        return slider;
    };

    // Each of the panel's first settings gets a menu or a knob, chosen by its kind, at its own
    // place.
    for (int i = 0; i < param_interval2; ++i) {
        if (proj->param(i).kind == pcon_menu)
            addmenu(i, editorlayout::panel[i], editorlayout::menuwidth);
        else
            addknob(i, editorlayout::panel[i]);
    }
    addmenu(param_latency, editorlayout::latency, editorlayout::menuwidth);
    addmenu(param_voicing, editorlayout::voicing, editorlayout::voicingwidth);
    addmenu(param_range, editorlayout::range, editorlayout::rangewidth);
    const pparam &humanize = proj->param(param_humanize);
    // The normalised value is mapped back into the setting's range before it is snapped to the
    // grid. For example, with min 0 and range 100, v = 0.25 gives 25. The lambda keeps a reference
    // to the pparam inside proj.
    addknob(param_humanize, editorlayout::humanize).textFromValueFunction = [&humanize](double v) {
        return juce::String(static_cast<int>(humanize.ongrid(humanize.min + v * humanize.range))) + " %";
    };

    addview(0, editorlayout::panelheight, &partimages::set::voices);
    // The tray's places, counted from the panel's top.
    const auto intray = [](int k, position pos) {
        return position{k * editorlayout::voicecolumn + pos.x, editorlayout::panelheight + pos.y};
    };
    for (int k = 0; k < maxvoices; ++k) {
        // Voice 0 has no interval menu.
        if (k > 0)
            addmenu(intervalparam(k), intray(k, editorlayout::voiceinterval), editorlayout::voicemenuwidth);
        // The knobs read in the units the host shows.
        const pparam &level = proj->param(levelparam(k)), &pan = proj->param(panparam(k));
        addknob(levelparam(k), intray(k, editorlayout::voicelevel)).textFromValueFunction = [&level](double v) {
            return leveltext(level.min + v * level.range);
        };
        addknob(panparam(k), intray(k, editorlayout::voicepan)).textFromValueFunction = [&pan](double v) {
            return pantext(pan.min + v * pan.range);
        };
        const pparam &formant = proj->param(formantparam(k));
        addknob(formantparam(k), intray(k, editorlayout::voiceformant)).textFromValueFunction = [&formant](double v) {
            return formanttext(formant.ongrid(formant.min + v * formant.range));
        };
    }
    // sync runs once here so every control shows the model's values, and the formant knobs their
    // enabled state, before the first idle.
    sync();

    // The note strip is kept so idle can move its window. The window is 140 wide, one semitone of
    // the strip, and 28 high, the strip's full height.
    display = addview(editorlayout::tuner.x, editorlayout::tuner.y, &partimages::set::notes);
    display->setwindow(140, 28, 2, 2);
    addview(editorlayout::tuner.x, editorlayout::tuner.y, &partimages::set::glass);

    isopen = true;
    return true;
}

void pcontroller::layout(int percent)
{
    // The pictures are redrawn before the controls rescale, since views and knobs point into
    // art->current.
    art->drawat(percent);
    for (pkControl *c : tools.controls)
        c->setscale(percent / 100.0);
}

void pcontroller::close()
{
    // The controls stay alive, but controlevent drops their events from now on.
    isopen = false;
    if (tools.host != nullptr)
        tools.host->component = nullptr;
}

void pcontroller::controlevent(int tag, float value)
{
    if (isopen)
        blevent(tag, value);
}

void pcontroller::idle()
{
    refreshpitchdisplay(*proj, displaypos, display);
    // The exchange reads the flag and clears it in one step, so a request set by another thread
    // between a read and a clear cannot be lost.
    if (proj->guirefresh.exchange(false, std::memory_order_acq_rel))
        sync();
}

void pcontroller::sync()
{
    for (pkControl *c : tools.controls) {
        // Views (tag -1) and any tag outside the settings' range have no value to show.
        if (c->tag < 0 || c->tag >= proj->paramtotal())
            continue;
        const pparam &p = proj->param(c->tag);
        const int type = c->getType();
        if (type == pktype_knob || type == pktype_button)
            c->setValue(static_cast<float>(p.getnorm()));
        else if (type == pktype_menu)
            c->setValue(static_cast<float>(p.getivalue()));
    }
    // Only the natural voice moves the formants.
    const bool natural = proj->param(param_voice).getivalue() == pfxvoice_natural;
    for (int k = 0; k < maxvoices; ++k) {
        // The dynamic_cast yields null both for a missing control and for one that is not a knob.
        if (auto *knob = dynamic_cast<pkKnob *>(control(formantparam(k)))) {
            knob->slider.setEnabled(natural);
            knob->slider.setAlpha(natural ? 1.0f : unusedalpha);
        }
    }
}

// This is a linear search that returns the first control with the tag, or nullptr when none was
// built.
pkControl *pcontroller::control(int tag) const
{
    for (pkControl *c : tools.controls)
        if (c->tag == tag)
            return c;
    return nullptr;
}

int pcontroller::blevent(int tag, float value)
{
    // Negative tags come only from views and change nothing; the return of 0 reports that.
    if (tag < 0)
        return 0;
    // The web link opens its address only on a value of 1. Its tag is still passed on to setparam.
    if (tag == tag_weblink && value == 1.0f)
        openaddress(makeraddress);
    proj->setparam(tag, value);
    // Only tags below hostparamcount are reported to the host.
    if (hostlink != nullptr && tag < hostparamcount) {
        // A menu choice is a gesture of its own; a knob's changes belong to
        // its drag when there is one.
        const bool alone = tag != dragging;
        if (alone)
            hostlink->begingesture(tag);
        hostlink->hostchange(tag);
        if (alone)
            hostlink->endgesture(tag);
    }
    return 1;
}

void pcontroller::dragstart(int tag)
{
    // The tag is recorded so that blevent leaves this knob's begin and end to the drag.
    dragging = tag;
    if (hostlink != nullptr)
        hostlink->begingesture(tag);
}

void pcontroller::dragend(int tag)
{
    dragging = -1;
    if (hostlink != nullptr)
        hostlink->endgesture(tag);
}
