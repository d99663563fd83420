// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginEditor.h"

QuendaAudioProcessorEditor::QuendaAudioProcessorEditor(QuendaAudioProcessor &owner)
    : AudioProcessorEditor(owner), controller(&owner.controller), processor(owner)
{
    controller->open(*this);
    startTimer(33);
    setResizable(false, false);
    setSize(controller->width, controller->height);
}

// The controls stay alive, detached, until the next opening.
QuendaAudioProcessorEditor::~QuendaAudioProcessorEditor() { controller->close(); }

void QuendaAudioProcessorEditor::timerCallback()
{
    // A host may move a setting while no audio runs.
    processor.pullhostvalues(processor.editorseen);
    controller->idle();
}
