// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginEditor.h"

int QuendaAudioProcessorEditor::keptpercent() const
{
    return juce::roundToInt(processor.proj.param(param_uiscale).getvalue());
}

void QuendaAudioProcessorEditor::keep(int percent)
{
    const pparam &size = processor.proj.param(param_uiscale);
    processor.proj.setparam(param_uiscale, static_cast<float>((percent - size.min) / size.range));
}

pscaleconstrainer::pscaleconstrainer(int width, int height) : basewidth(width), baseheight(height)
{
    setSizeLimits(width * smallest / 100, height * smallest / 100, width * largest / 100, height * largest / 100);
    setFixedAspectRatio(static_cast<double>(width) / height);
}

juce::Rectangle<int> pscaleconstrainer::sizeat(int percent) const
{
    return {juce::roundToInt(basewidth * percent / 100.0), juce::roundToInt(baseheight * percent / 100.0)};
}

int pscaleconstrainer::percentat(int width) const
{
    return juce::jlimit(smallest, largest, juce::roundToInt(width * 100.0 / basewidth));
}

int pscaleconstrainer::fitting(int percent, juce::Rectangle<int> area) const
{
    percent = juce::jlimit(smallest, largest, percent);
    while (percent > smallest && !area.withZeroOrigin().contains(sizeat(percent)))
        --percent;
    return percent;
}

void pscaleconstrainer::checkBounds(juce::Rectangle<int> &bounds, const juce::Rectangle<int> &previous,
                                    const juce::Rectangle<int> &limits, bool top, bool left, bool bottom, bool right)
{
    // One edge dragged brings the other side along at the aspect ratio; a
    // corner, or a size proposed whole, gets the largest that fits inside it.
    int percent = 0;
    if ((top || bottom) != (left || right)) {
        ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
        percent = percentat(bounds.getWidth());
    } else {
        percent = fitting(largest, bounds);
    }
    // The edge being dragged moves; the opposite one stays.
    const juce::Rectangle<int> size = sizeat(percent);
    const juce::Point<int> far = bounds.getBottomRight();
    bounds.setSize(size.getWidth(), size.getHeight());
    if (left)
        bounds.setX(far.x - size.getWidth());
    if (top)
        bounds.setY(far.y - size.getHeight());
}

QuendaAudioProcessorEditor::QuendaAudioProcessorEditor(QuendaAudioProcessor &owner)
    : AudioProcessorEditor(owner), controller(&owner.controller), processor(owner),
      constrainer(owner.controller.width, owner.controller.height)
{
    controller->open(*this);
    startTimer(33);
    setConstrainer(&constrainer);
    setResizable(true, false);
    const auto *display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const int percent = display != nullptr ? constrainer.fitting(keptpercent(), display->userArea) : keptpercent();
    setSize(constrainer.sizeat(percent).getWidth(), constrainer.sizeat(percent).getHeight());
    // Only a size the user chooses is kept: a smaller display does not shrink the saved one.
    opened = true;
}

// The controls stay alive, detached, until the next opening.
QuendaAudioProcessorEditor::~QuendaAudioProcessorEditor() { controller->close(); }

void QuendaAudioProcessorEditor::resized()
{
    // An X11 window manager knows the limits but not the aspect ratio: the
    // controls then take the largest size that fits the window.
    const int percent = constrainer.fitting(pscaleconstrainer::largest, getLocalBounds());
    const juce::Rectangle<int> size = constrainer.sizeat(percent);
    if (getLocalBounds() != size) {
        setSize(size.getWidth(), size.getHeight());
        return;
    }
    controller->layout(percent);
    if (opened)
        keep(percent);
}

void QuendaAudioProcessorEditor::timerCallback()
{
    controller->idle();
}
