// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginEditor.h"

#include "pguitools.h"

#include <cstdlib>

namespace {

// A control's tag is its component name in decimal.
int tagof(const juce::Component &component) { return std::atoi(component.getName().toRawUTF8()); }

}  // namespace

QuendaAudioProcessorEditor::QuendaAudioProcessorEditor(QuendaAudioProcessor &owner)
    : AudioProcessorEditor(owner), controller(&owner.controller), processor(owner)
{
    processor.editorlink.component = this;
    controller->open(nullptr);
    startTimer(33);
    setResizable(false, false);
    setSize(controller->width, controller->height);
}

QuendaAudioProcessorEditor::~QuendaAudioProcessorEditor()
{
    controller->close();
    // The controls outlive this window until the next opening; they must not
    // keep calling a listener that is gone.
    for (pkControl *control : controller->tools.controls) {
        if (auto *knob = dynamic_cast<pkKnob *>(control))
            knob->slider.removeListener(this);
        else if (auto *menu = dynamic_cast<pkMenu *>(control))
            menu->combo.removeListener(this);
        else if (auto *button = dynamic_cast<pkButton *>(control))
            button->button.removeListener(this);
    }
    processor.editorlink.component = nullptr;
}

void QuendaAudioProcessorEditor::buttonClicked(juce::Button *button)
{
    const float value = button->getClickingTogglesState() ? (button->getToggleState() ? 1.0f : 0.0f) : 1.0f;
    controller->blevent(tagof(*button), value);
}

void QuendaAudioProcessorEditor::sliderValueChanged(juce::Slider *slider)
{
    controller->blevent(tagof(*slider), static_cast<float>(slider->getValue()));
}

void QuendaAudioProcessorEditor::comboBoxChanged(juce::ComboBox *box)
{
    controller->blevent(tagof(*box), static_cast<float>(box->getSelectedItemIndex()));
}

void QuendaAudioProcessorEditor::textEditorFocusLost(juce::TextEditor &editor)
{
    controller->blevent(tagof(editor), static_cast<float>(editor.getText().getDoubleValue()));
}

void QuendaAudioProcessorEditor::timerCallback()
{
    // A host may move a setting while no audio runs.
    processor.pullhostvalues(processor.editorseen);
    controller->idle();
}
