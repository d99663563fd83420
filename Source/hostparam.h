// SPDX-License-Identifier: AGPL-3.0-or-later
// A setting as the host sees it.
#pragma once

#include "pprojdata/pprojdata.h"

#include <juce_audio_processors/juce_audio_processors.h>

// A view of one setting of the data model: it keeps no value of its own. The
// host reads the model's value and writes it through the model's one entry
// for an edit, so a host, the editor, a restore and a program always meet in
// the same value, whatever order they come in and whether audio runs.
//
// setValue may come from any thread, the audio thread included: it only
// stores atomics.
class phostparam : public juce::RangedAudioParameter {
public:
    phostparam(pprojdata &model, int tag, const char *id);

    float getValue() const override { return static_cast<float>(setting.getnorm()); }
    void setValue(float normalised) override;
    float getDefaultValue() const override;
    juce::String getText(float normalised, int maximumLength) const override;
    float getValueForText(const juce::String &text) const override;
    int getNumSteps() const override;
    bool isDiscrete() const override { return setting.kind == pcon_menu; }
    const juce::NormalisableRange<float> &getNormalisableRange() const override { return range; }

private:
    pprojdata &proj;
    const int tag;
    const pparam &setting;
    const juce::NormalisableRange<float> range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(phostparam)
};
