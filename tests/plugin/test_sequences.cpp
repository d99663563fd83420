// SPDX-License-Identifier: AGPL-3.0-or-later
// Random sequences of what hosts do: prepare and release at several rates
// and block sizes, blocks of every size with and without audio, settings set
// through the host (several between two blocks, while released, right after
// a restore), states saved and restored (this version's and older ones'),
// programs, new instances restored from a saved state, and edits through the
// editor's entry. They run through the built VST3 by JUCE's VST3 hosting,
// through the built LV2 by a raw LV2 host that saves and restores as lilv's
// hosts do, and through the processor itself. After every step a plain model
// of the settings must agree with what the host sees and what the plug-in
// saves; now and then, and at the end of each sequence, with what it plays:
// a sine's partials at the voices' fixed intervals. A failure prints the
// sequence's seed and its steps.
#include "PluginProcessor.h"
#include "hostrig.h"
#include "lv2rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

namespace {

// ---- The model: each setting's normalised value, as the host shows it.

struct Setting {
    int entries;  // a menu's; 0 for a knob
    double lo, hi, def;
};
const Setting settings[hostparamcount] = {
    {0, 0.0, 1.0, 0.5},     {0, -1.0, 1.0, 0.0},   {31, 0, 30, 1},          {12, 0, 11, 0},        {2, 0, 1, 1},
    {2, 0, 1, 0},           {2, 0, 1, 0},          {3, 0, 2, 0},            {3, 0, 2, 0},          {32, 0, 31, 0},
    {32, 0, 31, 0},         {32, 0, 31, 0},        {0, -94.0, 6.0, 0.0},    {0, -94.0, 6.0, 0.0},  {0, -94.0, 6.0, 0.0},
    {0, -94.0, 6.0, 0.0},   {0, -1.0, 1.0, 0.0},   {0, -1.0, 1.0, 0.0},     {0, -1.0, 1.0, 0.0},   {0, -1.0, 1.0, 0.0},
    {2, 0, 1, 0},           {0, -12.0, 12.0, 0.0}, {0, -12.0, 12.0, 0.0},   {0, -12.0, 12.0, 0.0}, {0, -12.0, 12.0, 0.0},
    {3, 0, 2, 0},           {0, 0.0, 100.0, 0.0},  {3, 0, 2, 0},
};

double tonorm(int tag, double plain) { return (plain - settings[tag].lo) / (settings[tag].hi - settings[tag].lo); }

struct Model {
    std::array<double, hostparamcount> norm{};

    static Model defaults()
    {
        Model m;
        for (int t = 0; t < hostparamcount; ++t)
            m.norm[size_t(t)] = tonorm(t, settings[t].def);
        return m;
    }
    int entry(int tag) const { return int(std::lround(norm[size_t(tag)] * (settings[tag].entries - 1))); }
    double plain(int tag) const { return settings[tag].lo + norm[size_t(tag)] * (settings[tag].hi - settings[tag].lo); }
    bool same(int tag, double other) const
    {
        if (settings[tag].entries > 0)
            return entry(tag) == int(std::lround(other * (settings[tag].entries - 1)));
        return std::fabs(norm[size_t(tag)] - other) < 6e-4;
    }

    // A saved state's fields, in their saved order; those it lacks are at
    // their defaults (it needs at least the first eight).
    static Model fromtext(const std::string &text)
    {
        Model m = defaults();
        std::stringstream fields(text);
        std::string field;
        for (int f = 0; f < paramcount && std::getline(fields, field, ','); ++f)
            if (statefields[f] != param_uiscale)
                m.norm[size_t(statefields[f])] = std::stod(field);
        return m;
    }
    // A state text of the first count fields, as a version that knew only
    // those wrote it.
    std::string text(int count) const
    {
        std::string t;
        for (int f = 0; f < count; ++f) {
            const int tag = statefields[f];
            char field[16];
            std::snprintf(field, sizeof field, "%.3f", tag == param_uiscale ? 0.0 : norm[size_t(tag)]);
            t += (f > 0 ? "," : "") + std::string(field);
        }
        return t;
    }
};

// Where a model and a state text disagree, or nothing.
std::string disagreement(const Model &m, const std::string &text)
{
    const Model saved = Model::fromtext(text);
    for (int t = 0; t < hostparamcount; ++t)
        if (!m.same(t, saved.norm[size_t(t)]))
            return std::string(hostparamids[t]) + " is saved as " + std::to_string(saved.norm[size_t(t)]) +
                   ", expected " + std::to_string(m.norm[size_t(t)]) + " (" + text + ")";
    return {};
}

// A factory preset over the settings before it: the settings it shapes, the
// others as they were.
Model presetmodel(const Model &before, int n)
{
    static std::vector<Model> presets = [] {
        std::vector<Model> all;
        for (int p = 0; p < presetcount; ++p) {
            QuendaAudioProcessor ref;
            ref.setCurrentProgram(p);
            Model m;
            for (int t = 0; t < hostparamcount; ++t)
                m.norm[size_t(t)] = ref.proj.param(t).getnorm();
            all.push_back(m);
        }
        return all;
    }();
    Model m = before;
    for (int t = 0; t < hostparamcount; ++t)
        if (presetsets(t))
            m.norm[size_t(t)] = presets[size_t(n)].norm[size_t(t)];
    return m;
}

// ---- What it plays: a 440 Hz sine in, the partials out.

constexpr double sine = 440.0;

// Semitones of a Pitch entry with a fixed interval, or nothing.
std::optional<int> fixedinterval(int pitchentry)
{
    if (pitchentry < 6)
        return std::nullopt;
    return pitchentry < 19 ? pitchentry - 6 : 18 - pitchentry;
}

// A sound the output must hold, in semitones from the input: the dry
// signal, or a voice. The natural voice keeps the input's spectral envelope,
// so from a sine it makes the harmonics of its new pitch nearest the sine's
// (below the sine, the second and third carry much of it): any of them is
// its voice.
struct Partial {
    double semitones;
    bool harmonics;
    double gain;  // on both outputs together
};

// The partials the model's settings give; none when they follow a pitch
// class or a keyboard, or when a natural voice moves its formants.
std::optional<std::vector<Partial>> expectedpartials(const Model &m)
{
    // A detune too small to tell the voices from the dry signal in half a
    // second is left unheard.
    const double detune = std::fabs(m.plain(param_detune));
    if (m.entry(param_function) != 0 || (detune > 0.01 && detune < 0.4))
        return std::nullopt;
    const bool natural = m.entry(param_voice) == 2;
    std::vector<Partial> partials;
    const double blend = m.plain(param_blend);
    if (blend < 0.999)
        partials.push_back({0.0, false, 2.0 * (1.0 - blend)});
    for (int k = 0; k < maxvoices; ++k) {
        const int entry = k == 0 ? m.entry(param_pitch) : m.entry(intervalparam(k)) - 1;
        if (entry < 0)
            continue;
        const auto semitones = fixedinterval(entry);
        if (!semitones || (natural && std::fabs(m.plain(formantparam(k))) > 0.01))
            return std::nullopt;
        // Pan is a balance: the centre keeps both sides whole.
        const double pan = m.plain(panparam(k));
        const double gain = blend * std::pow(10.0, m.plain(levelparam(k)) / 20.0) *
                            (std::min(1.0, 1.0 - pan) + std::min(1.0, 1.0 + pan));
        if (m.plain(levelparam(k)) > -90.0 && blend > 0.001)
            partials.push_back({*semitones + m.plain(param_detune), natural, gain});
    }
    if (partials.empty())
        return std::nullopt;
    return partials;
}

// Where the partials of both outputs disagree with the expected ones, or nothing.
std::string wrongpartials(const std::vector<Partial> &expected, const std::vector<float> &l,
                          const std::vector<float> &r, double rate, double detune)
{
    const int n = int(0.5 * rate);
    testsignals::signal a(l.end() - n, l.end()), b(r.end() - n, r.end());
    const auto wa = testsignals::hann(a.data(), n), wb = testsignals::hann(b.data(), n);
    // The classic voice's hop is a whole number of samples, which leaves it
    // up to about 12 cents sharp: each partial is looked for that far either
    // way.
    auto magnitude = [&](double semitones) {
        double strongest = 0.0;
        for (const double off : {-0.15, -0.075, 0.0, 0.075, 0.15}) {
            const double f = sine * std::pow(2.0, (semitones + off) / 12.0);
            strongest = std::max(strongest, testsignals::dtft(wa, f, rate) + testsignals::dtft(wb, f, rate));
        }
        return strongest;
    };
    std::vector<double> candidates{0.0};
    for (int s = -12; s <= 12; ++s)
        candidates.push_back(s + detune);
    std::vector<double> level;
    double top = 0.0;
    for (double c : candidates) {
        level.push_back(magnitude(c));
        top = std::max(top, level.back());
    }
    for (double &v : level)
        v = top > 0.0 ? v / top : 0.0;

    std::ostringstream why, levels;
    std::vector<bool> wanted(candidates.size(), false);
    // The strongest may be several voices at one interval, in phase.
    double loudest = 0.0;
    for (const Partial &p : expected) {
        double together = 0.0;
        for (const Partial &q : expected)
            together += std::fabs(q.semitones - p.semitones) < 0.01 ? q.gain : 0.0;
        loudest = std::max(loudest, together);
    }
    for (const Partial &p : expected) {
        // Each is looked for at a share of its own gain; a natural voice's
        // harmonics share its energy between them. Sounds at one interval
        // may add up or cancel, so only what sings there alone must be heard.
        int alike = 0;
        for (const Partial &q : expected)
            alike += std::fabs(q.semitones - p.semitones) < 0.01;
        double found = 0.0;
        for (const double h : {1.0, 2.0, 3.0}) {
            if (h > 1.0 && !p.harmonics)
                break;
            const double at = p.semitones + 12.0 * std::log2(h);
            for (size_t c = 0; c < candidates.size(); ++c)
                if (std::fabs(candidates[c] - at) < 0.1) {
                    found += level[c];
                    wanted[c] = true;
                }
        }
        const double least = (p.harmonics ? 0.25 : 0.35) * p.gain / loudest;
        if (alike == 1 && found < least)
            why << "the partial at " << p.semitones << " semitones is missing (" << found << " of the strongest, "
                << least << " at least); ";
    }
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (!wanted[c] && level[c] > 0.15)
            why << "a partial at " << candidates[c] << " semitones that nothing sings (" << level[c]
                << " of the strongest); ";
        levels << " " << candidates[c] << ":" << std::lround(100.0 * level[c]);
    }
    if (!why.str().empty())
        why << "(percent of the strongest by semitone:" << levels.str() << ")";
    return why.str();
}

// ---- The rigs: one plug-in as a host drives it.

class Rig {
public:
    virtual ~Rig() = default;
    virtual void prepare(double rate, int block) = 0;
    virtual void release() = 0;
    // n samples of x on both inputs; both outputs appended.
    virtual void process(const float *x, int n, std::vector<float> &l, std::vector<float> &r) = 0;
    virtual void set(int tag, double norm) = 0;
    // Where what the host shows disagrees with the model, or nothing.
    virtual std::string hostview(const Model &) { return {}; }
    // The plug-in's state text, as the host saves it now.
    virtual std::string statetext() = 0;
    // Saves the host's whole record of the plug-in; returns its number.
    virtual int save() = 0;
    // Restores record n, as the host does when it reloads a session.
    virtual void restore(int n) = 0;
    // Restores a state text written by some version of the plug-in, with the
    // settings it holds as the host's values.
    virtual void restoretext(const std::string &text, const Model &m) = 0;
    // Program n; returns the settings it leaves.
    virtual Model program(int n, const Model &before) = 0;
    // A new instance in place of this one, restored from record n.
    virtual void renew(int n) = 0;
    // An edit through the editor's entry, where the rig has one.
    virtual bool edit(int, double) { return false; }

    bool prepared = false;
    double rate = 44100.0;
    int maxblock = 512;
};

// A JUCE processor driven as a host drives it: the plug-in's own processor,
// or the built VST3 as JUCE's hosting presents it.
class JuceRig : public Rig {
public:
    void prepare(double r, int block) override
    {
        rate = r;
        maxblock = block;
        processor().prepareToPlay(r, block);
        prepared = true;
    }
    void release() override
    {
        processor().releaseResources();
        prepared = false;
    }
    void process(const float *x, int n, std::vector<float> &l, std::vector<float> &r) override
    {
        juce::AudioBuffer<float> buffer(2, n);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, x, n);
        juce::MidiBuffer midi;
        processor().processBlock(buffer, midi);
        l.insert(l.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        r.insert(r.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + n);
    }
    // As a host writes automation or a user moves its generic control.
    void set(int tag, double norm) override
    {
        processor().getParameters()[tag]->setValueNotifyingHost(float(norm));
    }
    std::string hostview(const Model &m) override
    {
        hostrig::pumpmessages();
        const auto &params = processor().getParameters();
        for (int t = 0; t < hostparamcount; ++t)
            if (!m.same(t, params[t]->getValue()))
                return std::string("the host sees ") + hostparamids[t] + " at " + std::to_string(params[t]->getValue());
        return {};
    }

protected:
    virtual juce::AudioProcessor &processor() = 0;
};

// The processor itself, as a wrapper drives it, with the editor's entry.
class ProcessorRig : public JuceRig {
public:
    ProcessorRig() : proc(std::make_unique<QuendaAudioProcessor>()) {}

    std::string statetext() override
    {
        juce::MemoryBlock state;
        proc->getStateInformation(state);
        return static_cast<const char *>(state.getData());
    }
    int save() override
    {
        saved.push_back(statetext());
        return int(saved.size()) - 1;
    }
    void restore(int n) override { restoretext(saved[size_t(n)], {}); }
    void restoretext(const std::string &text, const Model &) override
    {
        proc->setStateInformation(text.c_str(), int(text.size()));
    }
    Model program(int n, const Model &before) override
    {
        proc->setCurrentProgram(n);
        return presetmodel(before, n);
    }
    void renew(int n) override
    {
        proc = std::make_unique<QuendaAudioProcessor>();
        if (prepared)
            proc->prepareToPlay(rate, maxblock);
        restore(n);
    }
    bool edit(int tag, double norm) override
    {
        const Setting &s = settings[tag];
        proc->controller.blevent(tag, s.entries > 0 ? float(std::lround(norm * (s.entries - 1))) : float(norm));
        return true;
    }

private:
    juce::AudioProcessor &processor() override { return *proc; }

    std::unique_ptr<QuendaAudioProcessor> proc;
    std::vector<std::string> saved;
};

// The built VST3 through JUCE's VST3 hosting.
class Vst3Rig : public JuceRig {
public:
    Vst3Rig() : plugin(hostrig::load(rate, maxblock)) {}

    bool loaded() const { return plugin != nullptr; }
    std::string statetext() override
    {
        const juce::MemoryBlock state = hostrig::componentstate(*plugin);
        return std::string(static_cast<const char *>(state.getData()), strnlen(static_cast<const char *>(state.getData()), state.getSize()));
    }
    int save() override
    {
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        saved.push_back(state);
        return int(saved.size()) - 1;
    }
    void restore(int n) override
    {
        plugin->setStateInformation(saved[size_t(n)].getData(), int(saved[size_t(n)].getSize()));
    }
    void restoretext(const std::string &text, const Model &) override
    {
        hostrig::setcomponentstate(*plugin, text.c_str());
    }
    // The program is a parameter to a VST3 host: choosing the one chosen
    // last sets it to the value it has, which changes nothing.
    Model program(int n, const Model &before) override
    {
        plugin->setCurrentProgram(n);
        if (n == chosen)
            return before;
        chosen = n;
        return presetmodel(before, n);
    }
    void renew(int n) override
    {
        chosen = 0;
        plugin.reset();
        plugin = hostrig::load(rate, maxblock);
        if (prepared)
            plugin->prepareToPlay(rate, maxblock);
        restore(n);
    }

private:
    juce::AudioProcessor &processor() override { return *plugin; }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<juce::MemoryBlock> saved;
    int chosen = 0;  // the program chosen last
};

// The built LV2 through a raw host that keeps, as lilv's hosts do, the
// plug-in's state and its port values, and restores the one then the other.
class Lv2Rig : public Rig {
public:
    Lv2Rig() { instantiate(); }

    void prepare(double r, int block) override
    {
        // A host re-instantiates an LV2 plug-in for another rate or a longer
        // block, carrying its state across.
        if (r != rate || block > maxblock) {
            const Record now = record();
            rate = r;
            maxblock = block;
            renewfrom(now);
        }
        plugin->activate();
        prepared = true;
    }
    void release() override
    {
        plugin->deactivate();
        prepared = false;
    }
    void process(const float *x, int n, std::vector<float> &l, std::vector<float> &r) override
    {
        plugin->runblock(x, n);
        l.insert(l.end(), plugin->out[0].begin(), plugin->out[0].begin() + n);
        r.insert(r.end(), plugin->out[1].begin(), plugin->out[1].begin() + n);
    }
    void set(int tag, double norm) override { plugin->controls[size_t(tag)] = portvalue(tag, norm); }
    // What a host's record of the plug-in holds: a new instance restored
    // from it, as lilv's hosts restore (the state, then the ports), and run.
    std::string statetext() override
    {
        const Record now = record();
        lv2rig::Instance fresh(*lv2rig::descriptor(), rate, maxblock);
        fresh.restore(now.state);
        fresh.controls = now.ports;
        const std::vector<float> silence(64, 0.0f);
        fresh.runblock(silence.data(), 64);
        return lv2rig::Instance::statetext(fresh.save());
    }
    int save() override
    {
        saved.push_back(record());
        return int(saved.size()) - 1;
    }
    void restore(int n) override { restorefrom(saved[size_t(n)]); }
    void restoretext(const std::string &text, const Model &m) override
    {
        lv2rig::Saved state = plugin->fromtext(text);
        plugin->restore(state);
        for (int t = 0; t < hostparamcount; ++t)
            set(t, m.norm[size_t(t)]);
    }
    // As lilv's hosts do, the preset's state and then its port values; or,
    // as Audacity does, the port values alone. The ports a preset does not
    // list (Latency, the Tuner Display) keep what the host held.
    Model program(int n, const Model &before) override
    {
        static const auto presets = lv2rig::presets();
        static const auto symbols = lv2rig::settingsymbols();
        const auto &preset = presets[size_t(n)];
        if (n % 2 == 0) {
            lv2rig::Saved state = plugin->fromprogram(preset.program);
            plugin->restore(state);
        }
        Model m = before;
        for (int t = 0; t < hostparamcount; ++t) {
            const auto value = preset.portvalues.find(symbols[size_t(t)]);
            if (value == preset.portvalues.end())
                continue;
            plugin->controls[size_t(t)] = value->second;
            const Setting &s = settings[t];
            m.norm[size_t(t)] = s.entries > 0 ? plugin->controls[size_t(t)] / (s.entries - 1)
                                              : tonorm(t, plugin->controls[size_t(t)]);
        }
        return m;
    }
    void renew(int n) override { renewfrom(saved[size_t(n)]); }

private:
    struct Record {
        lv2rig::Saved state;
        std::array<float, lv2rig::settingcount> ports;
    };

    Record record() { return {plugin->save(), plugin->controls}; }
    void restorefrom(Record r)
    {
        plugin->restore(r.state);
        plugin->controls = r.ports;
    }
    void renewfrom(const Record &r)
    {
        const auto ports = plugin->controls;
        instantiate();
        plugin->controls = ports;
        if (!prepared)
            plugin->deactivate();
        restorefrom(r);
    }

    void instantiate()
    {
        plugin.reset();
        plugin = std::make_unique<lv2rig::Instance>(*lv2rig::descriptor(), rate, maxblock);
    }
    static float portvalue(int tag, double norm)
    {
        const Setting &s = settings[tag];
        return s.entries > 0 ? float(std::lround(norm * (s.entries - 1))) : float(s.lo + norm * (s.hi - s.lo));
    }

    std::unique_ptr<lv2rig::Instance> plugin;
    std::vector<Record> saved;
};

// ---- The sequences.

// A value a host might set: menus mostly at fixed intervals in Normal Mode,
// knobs on a few values each (so that a value comes back often).
double randomvalue(int tag, std::mt19937 &random)
{
    auto pick = [&random](std::initializer_list<double> values) {
        return *(values.begin() + random() % values.size());
    };
    const Setting &s = settings[tag];
    const unsigned roll = random() % 100;
    if (tag == param_pitch)
        return (roll < 90 ? 6 + random() % 25 : random() % 6) / 30.0;
    if (tag == param_function)
        return (roll < 85 ? 0 : 1 + random() % 2) / 2.0;
    if (tag >= param_interval2 && tag <= param_interval4)
        return (roll < 40 ? 0 : roll < 90 ? 7 + random() % 25 : 1 + random() % 6) / 31.0;
    if (s.entries > 0)
        return double(random() % unsigned(s.entries)) / (s.entries - 1);
    if (tag == param_blend)
        return pick({0.5, 0.7, 1.0});
    if (tag == param_detune)
        return tonorm(tag, pick({0.0, 0.0, 0.5, -0.5}));
    if (islevel(tag))
        return tonorm(tag, pick({-94.0, -6.0, -3.0, 0.0, 3.0}));
    if (ispan(tag))
        return tonorm(tag, pick({-1.0, -0.5, 0.0, 0.5, 1.0}));
    if (tag == param_humanize)
        return tonorm(tag, pick({0.0, 0.0, 37.0, 100.0}));
    return tonorm(tag, pick({-3.0, 0.0, 0.0, 2.0}));  // a Formant
}

class Sequence {
public:
    Sequence(Rig &r, uint32_t s) : rig(r), seed(s), random(s) {}

    // Runs steps random steps and the closing checks; returns what went wrong.
    std::string run(int steps)
    {
        if (random() % 2)
            prepare();
        for (int i = 0; i < steps && why.empty(); ++i)
            step();
        if (why.empty()) {
            if (!rig.prepared)
                prepare();
            listen();
        }
        if (why.empty())
            checkstate();
        return why.empty() ? why : "seed " + std::to_string(seed) + ": " + why + "\n  after:" + log.str();
    }

private:
    void step()
    {
        const unsigned roll = random() % 100;
        if (roll < 30) {
            const int count = 1 + int(random() % 4);
            for (int c = 0; c < count; ++c)
                set(int(random() % hostparamcount), false);
        } else if (roll < 48) {
            if (rig.prepared)
                blocks(1 + int(random() % 6));
        } else if (roll < 56) {
            if (rig.prepared && random() % 2) {
                log << " release;";
                rig.release();
            } else {
                prepare();
            }
        } else if (roll < 64) {
            log << " save;";
            savedmodels.push_back(model);
            rig.save();
            checkstate();
        } else if (roll < 70) {
            if (!savedmodels.empty()) {
                const int n = int(random() % savedmodels.size());
                log << " restore " << n << ";";
                rig.restore(n);
                model = savedmodels[size_t(n)];
            }
        } else if (roll < 76) {
            restoreold();
        } else if (roll < 84) {
            // A host loading a state, then playing automation before any
            // block: often the value the setting had before the restore.
            const int tag = int(random() % hostparamcount);
            const double before = model.norm[size_t(tag)];
            restoreold();
            log << " back:";
            set(tag, false, before);
        } else if (roll < 89) {
            const int n = int(random() % unsigned(presetcount));
            log << " program " << n << ";";
            model = rig.program(n, model);
        } else if (roll < 92) {
            log << " renew;";
            savedmodels.push_back(model);
            rig.renew(rig.save());
        } else if (roll < 96) {
            set(int(random() % hostparamcount), true);
        } else if (rig.prepared) {
            listen();
        }
        if (why.empty())
            why = rig.hostview(model);
        if (why.empty() && roll >= 48)
            checkstate();
    }

    void set(int tag, bool editor, std::optional<double> value = std::nullopt)
    {
        const double v = value ? *value : randomvalue(tag, random);
        if (editor && !rig.edit(tag, v))
            return;
        log << (editor ? " edit " : " set ") << hostparamids[tag] << "=" << v << ";";
        if (!editor)
            rig.set(tag, v);
        model.norm[size_t(tag)] = v;
    }

    void prepare()
    {
        const double rates[] = {44100.0, 48000.0, 44100.0, 96000.0};
        const int sizes[] = {64, 256, 512, 1024, 1000};
        const double rate = rates[random() % 4];
        const int size = sizes[random() % 5];
        log << " prepare " << rate << "/" << size << ";";
        rig.prepare(rate, size);
    }

    // Blocks of any size up to the largest, with audio or silence.
    void blocks(int count)
    {
        log << " " << count << " blocks;";
        std::vector<float> x(static_cast<size_t>(rig.maxblock)), l, r;
        for (int b = 0; b < count; ++b) {
            const int n = 1 + int(random() % unsigned(rig.maxblock));
            const bool sound = random() % 2;
            for (int i = 0; i < n; ++i)
                x[size_t(i)] = sound ? float(0.3 * std::sin(2.0 * testsignals::pi * sine * (clock + i) / rig.rate)) : 0.0f;
            clock += n;
            rig.process(x.data(), n, l, r);
        }
    }

    // A state text from some version: this one's whole, or the eight, nine
    // or twenty fields of earlier ones.
    void restoreold()
    {
        Model m = Model::defaults();
        for (int t = 0; t < hostparamcount; ++t)
            m.norm[size_t(t)] = random() % 3 ? model.norm[size_t(t)] : randomvalue(t, random);
        const int lengths[] = {8, 9, 20, paramcount};
        const int count = lengths[random() % 4];
        const std::string text = m.text(count);
        log << " restore \"" << text << "\";";
        model = Model::fromtext(text);
        rig.restoretext(text, model);
    }

    void checkstate()
    {
        if (why.empty())
            why = disagreement(model, rig.statetext());
    }

    // A sine long enough for every voice to settle, its partials measured.
    void listen()
    {
        const auto expected = expectedpartials(model);
        if (!expected)
            return;
        log << " listen;";
        const int n = int(0.8 * rig.rate);
        std::vector<float> x(static_cast<size_t>(rig.maxblock)), l, r;
        for (int at = 0; at < n; at += rig.maxblock) {
            const int m = std::min(rig.maxblock, n - at);
            for (int i = 0; i < m; ++i)
                x[size_t(i)] = float(0.3 * std::sin(2.0 * testsignals::pi * sine * (clock + i) / rig.rate));
            clock += m;
            rig.process(x.data(), m, l, r);
        }
        why = wrongpartials(*expected, l, r, rig.rate, model.plain(param_detune));
    }

    Rig &rig;
    const uint32_t seed;
    std::mt19937 random;
    Model model = Model::defaults();
    std::vector<Model> savedmodels;
    int64_t clock = 0;
    std::ostringstream log;
    std::string why;
};

// The sanitizers slow every block down several times: their builds run a
// quarter of the sequences.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int share = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int share = 4;
#else
constexpr int share = 1;
#endif
#else
constexpr int share = 1;
#endif

// Runs count sequences from the given seeds on rigs made by make; stops at
// the third failure.
template <typename Make>
void runsequences(Make make, uint32_t first, int count, int steps)
{
    count /= share;
    int failures = 0;
    for (uint32_t seed = first; seed < first + uint32_t(count) && failures < 3; ++seed) {
        auto rig = make();
        const std::string why = Sequence(*rig, seed).run(steps);
        if (!why.empty()) {
            ADD_FAILURE() << why;
            ++failures;
        }
    }
}

}  // namespace

TEST(HostSequences, Processor)
{
    runsequences([] { return std::make_unique<ProcessorRig>(); }, 1, 1500, 14);
}

TEST(HostSequences, Vst3)
{
    // One instance kept loaded throughout, as in a host's session: the
    // module is then loaded once, not once for each sequence.
    const auto keeper = hostrig::load();
    ASSERT_NE(keeper, nullptr);
    runsequences(
        [] {
            auto rig = std::make_unique<Vst3Rig>();
            EXPECT_TRUE(rig->loaded());
            return rig;
        },
        100001, 800, 14);
}

TEST(HostSequences, Lv2)
{
    ASSERT_NE(lv2rig::descriptor(), nullptr);
    // One instance kept alive throughout, as in a host's session: the
    // plug-in's message thread then runs once, not once for each sequence.
    const lv2rig::Instance keeper(*lv2rig::descriptor());
    runsequences([] { return std::make_unique<Lv2Rig>(); }, 200001, 800, 14);
}
