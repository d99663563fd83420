// SPDX-License-Identifier: AGPL-3.0-or-later
#include "hostparam.h"

#include "paramtext.h"

namespace {

// The unit each kind of knob is shown in; menus have none.
const char *labelfor(int tag)
{
    if (tag == param_blend)
        return "% wet";
    if (islevel(tag))
        return "dB";
    if (isformant(tag))
        return "st";
    if (tag == param_detune)
        return "semitones";
    if (tag == param_humanize)
        return "%";
    return "";
}

// The range the host's plain values take: a menu's entries, or the knob's
// own range, a Formant's in the tenths the model keeps it to.
juce::NormalisableRange<float> rangefor(const pparam &p)
{
    const float lo = static_cast<float>(p.min), hi = static_cast<float>(p.min + p.range);
    if (p.kind == pcon_menu)
        return {lo, hi, 1.0f};
    return {lo, hi, p.grid > 0.0 ? static_cast<float>(1.0 / p.grid) : 0.0f};
}

}  // namespace

phostparam::phostparam(pprojdata &model, int t, const char *id)
    : RangedAudioParameter(juce::ParameterID{id, 1}, juce::String(model.param(t).name.text()),
                           juce::AudioProcessorParameterWithIDAttributes().withLabel(labelfor(t))),
      proj(model), tag(t), setting(model.param(t)), range(rangefor(setting))
{
}

void phostparam::setValue(float normalised)
{
    // A menu takes the entry nearest the host's value, as the host shows it.
    proj.setparam(tag, setting.kind == pcon_menu ? static_cast<float>(juce::roundToInt(normalised * setting.range))
                                                 : normalised);
}

float phostparam::getDefaultValue() const
{
    return static_cast<float>(setting.defnorm());
}

int phostparam::getNumSteps() const
{
    return setting.kind == pcon_menu ? static_cast<int>(proj.menus[setting.menu].count)
                                     : AudioProcessorParameter::getNumSteps();
}

juce::String phostparam::getText(float normalised, int) const
{
    const float n = juce::jlimit(0.0f, 1.0f, normalised);
    if (setting.kind == pcon_menu) {
        const pmenu &menu = proj.menus[setting.menu];
        const int entry = juce::jlimit(0, static_cast<int>(menu.count) - 1, juce::roundToInt(n * setting.range));
        return menu[static_cast<size_t>(entry)].text.text();
    }
    if (tag == param_blend)
        return juce::String(juce::roundToInt(n * 100.0f));
    // The plain value as the host's range gives it, in single precision: 0 dB
    // reads "0.0 dB", not "-0.0 dB".
    const double v = convertFrom0to1(n);
    if (islevel(tag))
        return leveltext(v);
    if (ispan(tag))
        return pantext(v);
    if (isformant(tag))
        return formanttext(setting.ongrid(v));
    if (tag == param_humanize)
        return juce::String(static_cast<int>(setting.ongrid(v)));
    return signedtext(v, 2);
}

float phostparam::getValueForText(const juce::String &text) const
{
    if (setting.kind == pcon_menu) {
        const pmenu &menu = proj.menus[setting.menu];
        for (size_t k = 0; k < menu.count; ++k)
            if (text == menu[k].text.text())
                return convertTo0to1(static_cast<float>(k));
        return 0.0f;
    }
    if (tag == param_blend)
        return juce::jlimit(0.0f, 1.0f, text.getFloatValue() / 100.0f);
    double v = text.getDoubleValue();
    if (islevel(tag))
        v = levelvalue(text);
    else if (ispan(tag))
        v = panvalue(text);
    else if (isformant(tag))
        v = formantvalue(text);
    return convertTo0to1(static_cast<float>(v));
}
