// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pcontroller.h"

#include "PluginEditor.h"
#include "pguitools.h"
#include "pprojdata/pprojdata.h"

#include <BinaryData.h>

namespace {

// Where each parameter's control sits in the editor.
struct controlposition {
    int x;
    int y;
};
const controlposition controlpos[paramcount] = {
    {107, 54}, {433, 54}, {54, 197}, {391, 197}, {12, 380}, {182, 380}, {287, 380}, {434, 380}, {216, 226},
};

constexpr int knobframes = 91;
constexpr int menuwidth = 173;
constexpr int menuheight = 20;
const juce::Colour menubackground(0xff474747);

const char *const makeraddress = "https://www.brenmoor.com/?fromsite=p";

// A new handle on one of the embedded images (the cache shares the pixels).
juce::Image *loadimage(const char *data, int size)
{
    return new juce::Image(juce::ImageCache::getFromMemory(data, size));
}

}  // namespace

void pcontroller::launchbrowser(const char *address)
{
    juce::URL(juce::String(address)).launchInDefaultBrowser();
}

bool pcontroller::open(void *)
{
    juce::Component *parent = tools.host->component;
    tools.root.component = parent;
    if (parent != nullptr)
        parent->removeAllChildren();

    for (pkControl *control : tools.controls)
        delete control;
    tools.controls.count = 0;

    auto *editor = dynamic_cast<QuendaAudioProcessorEditor *>(parent);
    auto place = [&](pkControl *control, juce::Component &component) {
        tools.controls.append(control);
        component.setVisible(true);
        if (parent != nullptr)
            parent->addAndMakeVisible(component);
    };

    auto *panel = new pkView(0, 0, 0, 0, nullptr, loadimage(BinaryData::panel_png, BinaryData::panel_pngSize),
                             nullptr, "");
    place(panel, panel->button);

    auto *version = new pkView(560, 0, 44, 24, nullptr, nullptr, nullptr, MIROVANE_VERSION "b");
    place(version, version->button);

    auto *weblink = new pkButton;
    weblink->button.setLookAndFeel(&weblink->lookandfeel);
    weblink->button.setBounds(230, 40, 130, 35);
    weblink->button.setName(juce::String(tag_weblink));
    if (editor != nullptr)
        weblink->button.addListener(editor);
    place(weblink, weblink->button);

    for (int i = 0; i < proj->paramtotal(); ++i) {
        pparam &p = proj->param(i);
        const controlposition pos = controlpos[i];
        pkControl *control = nullptr;
        if (p.kind == pcon_menu) {
            auto *menu = new pkMenu;
            juce::ComboBox &combo = menu->combo;
            combo.setLookAndFeel(&menu->lookandfeel);
            combo.setColour(juce::ComboBox::backgroundColourId, menubackground);
            menu->lookandfeel.setColour(juce::PopupMenu::backgroundColourId, menubackground);
            combo.setEditableText(false);
            combo.setJustificationType(juce::Justification::centredLeft);
            combo.setTextWhenNothingSelected("");
            combo.setTextWhenNoChoicesAvailable("(no choices)");
            combo.setBounds(pos.x, pos.y, menuwidth, menuheight);
            combo.setName(juce::String(i));
            if (editor != nullptr)
                combo.addListener(editor);
            place(menu, combo);
            int id = 1;
            for (const pmenuitem &item : tools.menus[p.menu])
                combo.addItem("   " + juce::String(item.text.text()), id++);
            control = menu;
        } else {
            auto *knob = new pkKnob;
            KnobLookAndFeelNormal &look = knob->lookandfeel;
            look.frames = knobframes;
            look.strip = loadimage(BinaryData::knob_png, BinaryData::knob_pngSize);
            look.frameheight = look.strip->isValid() ? look.strip->getHeight() / knobframes : 0;
            juce::Slider &slider = knob->slider;
            slider.setLookAndFeel(&look);
            slider.setRange(0.0, 1.0, 0.0);
            slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
            slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
            slider.setBounds(pos.x, pos.y, look.strip->getWidth(), look.frameheight);
            slider.setName(juce::String(i));
            if (editor != nullptr)
                slider.addListener(editor);
            slider.setNumDecimalPlacesToDisplay(3);
            slider.setPopupDisplayEnabled(true, true, editor, 2000);
            slider.onDragStart = [this, i] { dragstart(i); };
            slider.onDragEnd = [this, i] { dragend(i); };
            place(knob, slider);
            control = knob;
        }
        p.control = control;
    }
    proj->synccontrols();

    auto *strip = new pkView(227, 161, 0, 0, nullptr, loadimage(BinaryData::notes_png, BinaryData::notes_pngSize),
                             nullptr, "");
    place(strip, strip->button);
    strip->setwindow(140, 28, 2, 2);
    auto *overlay = new pkView(227, 161, 0, 0, nullptr,
                               loadimage(BinaryData::glass_png, BinaryData::glass_pngSize), nullptr, "");
    place(overlay, overlay->button);
    proj->display = strip;

    isopen = true;
    return true;
}

void pcontroller::idle()
{
    refreshpitchdisplay(*proj);
    if (proj->guirefresh.exchange(false, std::memory_order_acq_rel))
        proj->synccontrols();
}

int pcontroller::blevent(int tag, float value)
{
    if (tag < 0)
        return 0;
    if (tag == tag_weblink && value == 1.0f)
        openaddress(makeraddress);
    proj->setparam(tag, value);
    if (hostlink != nullptr && tag < paramcount) {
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
