// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "support/wide.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The filter states are never reset, so one NaN or infinity from the host
// would otherwise poison the voice until the plug-in is reloaded. Each
// sample is widened before the test: a conversion that only some samples
// reach keeps the loop out of vector code.
MIROVANE_WIDE void widen(const float *in, double *out, int n)
{
    constexpr double largest = std::numeric_limits<float>::max();
    for (int i = 0; i < n; ++i) {
        const double v = in[i];
        out[i] = std::fabs(v) <= largest ? v : 0.0;
    }
}

// Held inside the float range, so a host that sends the largest floats does
// not get infinities back from the mix. Held in place first and converted
// after, for the same reason: a conversion that may overflow keeps a loop
// with choices in it out of vector code.
MIROVANE_WIDE void narrow(double *in, float *out, int n)
{
    constexpr double limit = std::numeric_limits<float>::max();
    for (int i = 0; i < n; ++i)
        in[i] = std::min(std::max(in[i], -limit), limit);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(in[i]);
}

// What the voices hear: the input held within +12 dBFS, and values past any
// audio (+60 dBFS) forgotten as NaN is, so that no sample, however large,
// swells the voices' state (a loudness follower, a DC blocker) for longer
// than a moment. The dry sound stays as the host gave it.
MIROVANE_WIDE void hear(const double *in, double *heard, int n)
{
    constexpr double loudest = 4.0, absurd = 1000.0;
    for (int i = 0; i < n; ++i) {
        const double v = in[i];
        heard[i] = std::fabs(v) <= absurd ? std::min(std::max(v, -loudest), loudest) : 0.0;
    }
}

MIROVANE_WIDE void blend(const double *dry, double *wet, double b, int n)
{
    for (int i = 0; i < n; ++i)
        wet[i] = (1.0 - b) * dry[i] + b * wet[i];
}

}  // namespace

QuendaAudioProcessor::QuendaAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    controller.proj = &proj;
    controller.tools.host = &editorlink;
    if (getSampleRate() >= 1.0)
        samplerate = getSampleRate();
    proj.start(samplerate);
    // A host may process before it prepares: blocks then run in pieces of this.
    sizebuffers(defaultblock);
    sizedelays();
    addhostparams();
    controller.hostlink = this;
}

void QuendaAudioProcessor::addhostparams()
{
    for (int tag = 0; tag < hostparamcount; ++tag) {
        auto param = std::make_unique<phostparam>(proj, tag, hostparamids[tag]);
        hostparams[size_t(tag)] = param.get();
        addParameter(param.release());
    }
}

void QuendaAudioProcessor::updatelatency()
{
    // The audio thread and the message thread both tell it, one at a time;
    // the one that finds the other at it leaves it, never waits: the audio
    // thread takes it up again at its next block.
    if (tellinglatency.test_and_set(std::memory_order_acquire))
        return;
    const int samples = proj.reportedlatency(samplerate);
    if (samples != getLatencySamples())
        setLatencySamples(samples);
    tellinglatency.clear(std::memory_order_release);
}

void QuendaAudioProcessor::sizedelays()
{
    const int longest = std::max({ppitchfx::latency(pfxvoice_classic, samplerate),
                                  ppitchfx::latency(pfxvoice_exact, samplerate),
                                  ppitchfx::latency(pfxvoice_natural, samplerate)});
    for (pdelayline &d : drydelay)
        d.prepare(longest);
}

void QuendaAudioProcessor::hostchange(int tag)
{
    // The parameter already reads the edited value: the host is only told.
    hostparams[size_t(tag)]->sendValueChangedMessageToListeners(float(proj.param(tag).getnorm()));
    updatelatency();
}

QuendaAudioProcessor::~QuendaAudioProcessor()
{
    outbuf0.reset();
    outbuf1.reset();
    inbuf0.reset();
    inbuf1.reset();
    heard0.reset();
    heard1.reset();
    bufsize = 0;
}

void QuendaAudioProcessor::prepareToPlay(double newrate, int maxblock)
{
    if (maxblock > bufsize)
        sizebuffers(maxblock);
    if (newrate != samplerate) {
        samplerate = newrate;
        proj.restart(samplerate);
        sizedelays();
    }
    // Hosts read the latency right after preparing.
    updatelatency();
}

// New buffers are made before the old ones go, so a failed allocation leaves
// the previous ones intact and bufsize still matching them.
void QuendaAudioProcessor::sizebuffers(int n)
{
    auto o0 = std::make_unique<double[]>(static_cast<size_t>(n));
    auto o1 = std::make_unique<double[]>(static_cast<size_t>(n));
    auto i0 = std::make_unique<double[]>(static_cast<size_t>(n));
    auto i1 = std::make_unique<double[]>(static_cast<size_t>(n));
    auto h0 = std::make_unique<double[]>(static_cast<size_t>(n));
    auto h1 = std::make_unique<double[]>(static_cast<size_t>(n));
    outbuf0 = std::move(o0);
    outbuf1 = std::move(o1);
    inbuf0 = std::move(i0);
    inbuf1 = std::move(i1);
    heard0 = std::move(h0);
    heard1 = std::move(h1);
    bufsize = n;
}

void QuendaAudioProcessor::processBlock(juce::AudioBuffer<float> &buffer, juce::MidiBuffer &midi)
{
    juce::ScopedNoDenormals nodenormals;

    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    const int n = buffer.getNumSamples();
    for (int ch = ins; ch < outs; ++ch)
        buffer.clear(ch, 0, n);

    for (const auto metadata : midi)
        proj.midimessage(metadata.data, metadata.numBytes);

    proj.refresh();
    // An offline host reads the latency once, right after the block that
    // follows a change: it must hold the new value by then.
    updatelatency();

    // A block longer than the host announced runs in pieces: the scratch
    // buffers never grow on this thread.
    for (int at = 0; at < n; at += bufsize)
        processpiece(buffer, at, std::min(bufsize, n - at));
}

void QuendaAudioProcessor::processpiece(juce::AudioBuffer<float> &buffer, int at, int n)
{
    // Channels the host does not fill run the engines on silence, never on
    // memory this block did not write.
    const int filled = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    const int outs = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    if (filled >= 1)
        widen(buffer.getReadPointer(0, at), inbuf0.get(), n);
    else
        std::fill_n(inbuf0.get(), n, 0.0);
    if (filled >= 2)
        widen(buffer.getReadPointer(1, at), inbuf1.get(), n);
    else
        std::fill_n(inbuf1.get(), n, 0.0);
    hear(inbuf0.get(), heard0.get(), n);
    hear(inbuf1.get(), heard1.get(), n);

    // "Stereo" runs an engine per input channel, each voice's pan acting as
    // a balance; otherwise one engine hears the left input and places each
    // voice by its pan across a two-channel output, the dry signal centred.
    const bool stereo = proj.nengines != 1 && filled >= 2;
    const double b = proj.param(param_blend).getvalue();
    // Aligned: the dry signal waits as long as the voices take, once the
    // engines have read it.
    const int wait = proj.param(param_latency).getivalue() == platency_aligned ? proj.engines[0].latency() : 0;
    if (stereo) {
        proj.engines[0].side = pside::left;
        proj.engines[1].side = pside::right;
        proj.engines[0].push(heard0.get(), outbuf0.get(), n);
        proj.engines[1].push(heard1.get(), outbuf1.get(), n);
        drydelay[0].process(inbuf0.get(), n, wait);
        drydelay[1].process(inbuf1.get(), n, wait);
        blend(inbuf0.get(), outbuf0.get(), b, n);
        blend(inbuf1.get(), outbuf1.get(), b, n);
    } else if (outs >= 2) {
        proj.engines[0].push(heard0.get(), outbuf0.get(), outbuf1.get(), n);
        drydelay[0].process(inbuf0.get(), n, wait);
        blend(inbuf0.get(), outbuf0.get(), b, n);
        blend(inbuf0.get(), outbuf1.get(), b, n);
    } else {
        // A mono output has no sides: pan plays no part. The second engine
        // of "Stereo" runs on silence, as the channel it would serve is not
        // there.
        proj.engines[0].side = pside::none;
        proj.engines[0].push(heard0.get(), outbuf0.get(), n);
        if (proj.nengines != 1)
            proj.engines[1].push(heard1.get(), outbuf1.get(), n);
        drydelay[0].process(inbuf0.get(), n, wait);
        blend(inbuf0.get(), outbuf0.get(), b, n);
    }

    if (outs >= 1)
        narrow(outbuf0.get(), buffer.getWritePointer(0, at), n);
    if (outs >= 2)
        narrow(outbuf1.get(), buffer.getWritePointer(1, at), n);
}

bool QuendaAudioProcessor::isBusesLayoutSupported(const BusesLayout &layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // Mono in, stereo out: a mono source whose voices are placed across both sides.
    const auto in = layouts.getMainInputChannelSet();
    return in == out || (in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorEditor *QuendaAudioProcessor::createEditor()
{
    return new QuendaAudioProcessorEditor(*this);
}

void QuendaAudioProcessor::getStateInformation(juce::MemoryBlock &dest)
{
    const costringa text = proj.savestate();
    dest.append(text.text(), text.length() + 1);
}

void QuendaAudioProcessor::setStateInformation(const void *data, int size)
{
    proj.restorestate(data, size);
    showsettings();
    // The host reads the values back; they are not a user's edit.
    updateHostDisplay(ChangeDetails().withParameterInfoChanged(true));
    updatelatency();
}

void QuendaAudioProcessor::showsettings()
{
    // Off the message thread the data model's cue reaches the editor's timer.
    if (juce::MessageManager::existsAndIsCurrentThread())
        controller.sync();
}

void QuendaAudioProcessor::setCurrentProgram(int n)
{
    if (n < 0 || n >= presetcount)
        return;
    program.store(n, std::memory_order_release);
    std::array<float, hostparamcount> before{};
    for (int tag = 0; tag < hostparamcount; ++tag)
        before[size_t(tag)] = hostparams[size_t(tag)]->getValue();
    proj.applypreset(n);
    showsettings();
    // A VST3 host reads every value back after a restore, but after a
    // program change only the values it is told of.
    for (int tag = 0; tag < hostparamcount; ++tag) {
        const float v = hostparams[size_t(tag)]->getValue();
        if (!juce::exactlyEqual(before[size_t(tag)], v))
            hostparams[size_t(tag)]->sendValueChangedMessageToListeners(v);
    }
    updateHostDisplay(ChangeDetails().withProgramChanged(true));
    updatelatency();
}

const juce::String QuendaAudioProcessor::getProgramName(int n)
{
    return n >= 0 && n < presetcount ? juce::String(factorypresets[n].name) : juce::String();
}

juce::AudioProcessor *JUCE_CALLTYPE createPluginFilter()
{
    return new QuendaAudioProcessor();
}
