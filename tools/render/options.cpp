// SPDX-License-Identifier: AGPL-3.0-or-later
#include "options.h"

#include "PluginProcessor.h"
#include "audiofiles.h"
#include "paramtext.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace {

// Short names of a menu entry, derived from its text so the menus stay the
// one place where the entries are written down. They are compared without
// spaces and case.
using ShortForms = juce::StringArray (*)(const juce::String &text);

// "3rd Harmony +3/+4" -> 3rd; "+7" -> +7 and 7.
juce::StringArray pitchForms(const juce::String &text)
{
    // The text up to the first space, or the whole text when it has none, and that again without
    // leading plus signs. For "3rd Harmony +3/+4" both forms are "3rd"; the repeat does no harm,
    // since the forms are only searched.
    const auto first = text.upToFirstOccurrenceOf(" ", false, false);
    return {first, first.trimCharactersAtStart("+")};
}

// Each pitch class from C by the names musicians write, the menu's first.
const juce::StringArray notenames[12] = {{"C", "B#"}, {"C#", "Db"}, {"D"},        {"D#", "Eb"},
                                         {"E", "Fb"}, {"F", "E#"},  {"F#", "Gb"}, {"G"},
                                         {"G#", "Ab"}, {"A"},       {"A#", "Bb"}, {"B", "Cb"}};

// The spelling group that holds this note, matched with case; an empty array when no group does,
// so a key entry that is not a note name yields no forms.
juce::StringArray spellings(const juce::String &note)
{
    for (const juce::StringArray &names : notenames)
        if (names.contains(note))
            return names;
    return {};
}

// "C# / A#m" -> C#, Db, C#major, C#maj, A#m, Bbm, A#minor, A#min and the
// pairs C#/A#m, Db/Bbm...
juce::StringArray keyForms(const juce::String &text)
{
    // The major's name stands before the slash; trim drops the Key menu's padding, so "C  / Am"
    // gives "C".
    const juce::StringArray majors = spellings(text.upToFirstOccurrenceOf("/", false, false).trim());
    // The minor's name follows the slash with its trailing "m" dropped, so "A#m" becomes "A#",
    // which spellings finds. An entry with no slash gives an empty text here and so no minors.
    const juce::StringArray minors = spellings(text.fromFirstOccurrenceOf("/", false, false).trim().dropLastCharacters(1));
    juce::StringArray forms;
    // For "C# / A#m", with two spellings each, this yields 2×3 major forms, 2×2 pairs and 2×3
    // minor forms: 16 in all.
    for (const juce::String &major : majors) {
        for (const char *suffix : {"", "major", "maj"})
            forms.add(major + suffix);
        for (const juce::String &minor : minors)
            forms.add(major + "/" + minor + "m");
    }
    for (const juce::String &minor : minors)
        for (const char *suffix : {"m", "minor", "min"})
            forms.add(minor + suffix);
    return forms;
}

// "Transient Fix On" -> On; "Natural" -> Natural, so its case is ignored.
juce::StringArray lastWordForms(const juce::String &text)
{
    // fromLastOccurrenceOf returns the whole text when there is no space, which is how a one-word
    // entry matches itself.
    return {text.fromLastOccurrenceOf(" ", false, false)};
}

// "Keyboard-Force Mode" -> Force; "Normal Mode" -> Normal.
juce::StringArray functionForms(const juce::String &text)
{
    // Up to the last space drops the trailing word; from the last dash keeps what follows it, or
    // everything when there is no dash.
    return {text.upToLastOccurrenceOf(" ", false, false).fromLastOccurrenceOf("-", false, false)};
}

// "Chord Tones" -> ChordTones or Chord; "As Held" -> AsHeld.
juce::StringArray voicingForms(const juce::String &text)
{
    // A one-word entry gives itself twice, which matching does not mind.
    return {text.removeCharacters(" "), text.upToFirstOccurrenceOf(" ", false, false)};
}

// A knob takes a number that is mapped onto 0 to 1. A menu takes an entry, and the entry's id is
// sent as the value.
enum class SettingKind { knob, menu };

// How the settings ended up for a render, against which a setting's need is
// read.
struct RenderedWith {
    const QuendaAudioProcessor &proc;
    const RenderOptions &options;
    // The input's channel count, which stereoinput reads.
    int channels;
};

juce::String quotedEntry(const QuendaAudioProcessor &proc, int tag) { return "\"" + menuText(proc, tag) + "\""; }

// What a setting needs of the others to be heard. --help gives "only" after
// the setting's description; a render that does not meet it warns with the
// reason unmet gives (empty when it is met).
struct Need {
    // The condition in words. It follows "only" both in --help and in the warning that
    // unheardSettings builds.
    const char *only;
    // Gets the setting's tag, so that one Need shared by four voices' settings can tell which
    // voice it is judging.
    juce::String (*unmet)(const RenderedWith &run, int tag);
};

const Need naturalvoice{"with --voice natural", [](const RenderedWith &run, int) {
    return run.proc.proj.param(param_voice).getivalue() == pfxvoice_natural
               ? juce::String()
               : "the voice is " + quotedEntry(run.proc, param_voice);
}};

const Need forcefunction{"in --function force", [](const RenderedWith &run, int) {
    return run.proc.proj.param(param_function).getivalue() == pfunction_force
               ? juce::String()
               : "the function is " + quotedEntry(run.proc, param_function);
}};

// Met whenever keyHeard() holds. Otherwise the reason names the Function when it is not Normal,
// and says that no voice has a harmony entry when it is.
const Need harmonyentry{"for a harmony entry, 2nd..7th, in --function normal", [](const RenderedWith &run, int) {
    if (run.proc.proj.keyheard())
        return juce::String();
    if (run.proc.proj.param(param_function).getivalue() != pfunction_normal)
        return "the function is " + quotedEntry(run.proc, param_function);
    return juce::String("no voice has a harmony entry");
}};

const Need stereoinput{"on a stereo INPUT", [](const RenderedWith &run, int) {
    return run.channels == 2 ? juce::String() : juce::String("INPUT is mono");
}};

// A voice's own Level, Pan or Formant.
const Need voicesings{"while its voice has an interval", [](const RenderedWith &run, int tag) {
    // k is the tag's distance from voice 1's tag of its own kind, 0 for voice 1, the same
    // numbering that intervalparam takes.
    const int k = islevel(tag) ? tag - param_level1 : ispan(tag) ? tag - param_pan1 : tag - param_formant1;
    const int interval = intervalparam(k);
    if (run.proc.proj.param(interval).getivalue() != 0)
        return juce::String();
    // For example "--interval3 is" followed by the quoted entry that voice 3's interval menu
    // holds.
    return "--interval" + juce::String(k + 1) + " is " + quotedEntry(run.proc, interval);
}};

const Need savedstate{"in the plug-in, through the state --print-state prints", [](const RenderedWith &run, int) {
    // Latency only changes what the plug-in reports. The rendered file is aligned whatever it
    // says, so it counts only when the state is printed.
    return run.options.printstate ? juce::String() : juce::String("the file lines up with the input either way");
}};

struct Setting {
    const char *name;
    int tag;
    SettingKind kind;
    // Null means only the entry's exact text, with case ignored, selects it.
    ShortForms forms;        // menus with short forms
    const char *formshint;   // the short forms, for the user
    // When set, the option takes no argument and stands for this menu entry's text, as --mono and
    // --stereo do.
    const char *fixedvalue;  // a flag: the menu entry it selects, no argument
    const char *argument;
    const char *help;
    // At most two needs; an empty slot is null, and every loop over them skips it.
    std::array<const Need *, 2> needs{};
    // Set for a voice's repeat of the entry above it: --help prints its help alone, with no needs,
    // short forms, entries or default.
    bool brief = false;      // like the one above it: its help line alone
};

// Their order here is the order of --help and the order findSetting searches. --mono and --stereo
// both drive param_monostereo.
const Setting settingtable[] = {
    {"blend", param_blend, SettingKind::knob, nullptr, nullptr, nullptr, "X",
     "share of the voice in the output, 0 to 1"},
    {"detune", param_detune, SettingKind::knob, nullptr, nullptr, nullptr, "X",
     "detune of the voice in semitones, -1 to 1"},
    {"pitch", param_pitch, SettingKind::menu, pitchForms, "2nd..7th, 0, +1..+12 (or 1..12), -1..-12", nullptr,
     "ENTRY", "a harmony that follows the key, or a fixed interval"},
    {"key", param_key, SettingKind::menu, keyForms, "a major or minor name: G, Bb, Em, C/Am",
     nullptr, "ENTRY", "key of the harmonies", {&harmonyentry}},
    {"transient", param_transient, SettingKind::menu, lastWordForms, "on, off", nullptr, "on|off",
     "keeps note onsets from being skipped or repeated"},
    {"mono", param_monostereo, SettingKind::menu, nullptr, nullptr, "Mono", nullptr,
     "the plug-in's \"Mono\": the left channel alone, its voice and dry sound on both outputs", {&stereoinput}},
    {"stereo", param_monostereo, SettingKind::menu, nullptr, nullptr, "Stereo", nullptr,
     "\"Stereo\": one voice per channel, what a stereo INPUT gets unless --mono, --state or a preset that sets "
     "it decides",
     {&stereoinput}},
    {"function", param_function, SettingKind::menu, functionForms, "normal, modu, force", nullptr,
     "normal|modu|force", "the settings or the held MIDI notes (--midi)"},
    {"voice", param_voice, SettingKind::menu, lastWordForms, "classic, exact, natural", nullptr,
     "classic|exact|natural", "how the voices are made; natural keeps the formants"},
    {"interval2", param_interval2, SettingKind::menu, pitchForms, "off, or as --pitch", nullptr, "ENTRY",
     "voice 2: \"Off\" or an entry of the Pitch menu"},
    {"interval3", param_interval3, SettingKind::menu, pitchForms, "off, or as --pitch", nullptr, "ENTRY",
     "voice 3, the same", {}, true},
    {"interval4", param_interval4, SettingKind::menu, pitchForms, "off, or as --pitch", nullptr, "ENTRY",
     "voice 4, the same", {}, true},
    {"level1", param_level1, SettingKind::knob, nullptr, nullptr, nullptr, "DB",
     "voice 1's level in dB, -94 to +6 (-inf: silent)"},
    {"level2", param_level2, SettingKind::knob, nullptr, nullptr, nullptr, "DB", "voice 2's", {&voicesings}, true},
    {"level3", param_level3, SettingKind::knob, nullptr, nullptr, nullptr, "DB", "voice 3's", {&voicesings}, true},
    {"level4", param_level4, SettingKind::knob, nullptr, nullptr, nullptr, "DB", "voice 4's", {&voicesings}, true},
    {"pan1", param_pan1, SettingKind::knob, nullptr, nullptr, nullptr, "X",
     "voice 1's place, -1 (left) to 1 (right), or as the host shows it: L100 ... L1, C, R1 ... R100",
     {&stereoinput}},
    {"pan2", param_pan2, SettingKind::knob, nullptr, nullptr, nullptr, "X", "voice 2's", {&stereoinput, &voicesings},
     true},
    {"pan3", param_pan3, SettingKind::knob, nullptr, nullptr, nullptr, "X", "voice 3's", {&stereoinput, &voicesings},
     true},
    {"pan4", param_pan4, SettingKind::knob, nullptr, nullptr, nullptr, "X", "voice 4's", {&stereoinput, &voicesings},
     true},
    {"latency", param_latency, SettingKind::menu, lastWordForms, "live, aligned", nullptr, "live|aligned",
     "aligned: the dry sound waits for the voices, and the host is told the wait",
     {&savedstate}},
    {"formant1", param_formant1, SettingKind::knob, nullptr, nullptr, nullptr, "ST",
     "voice 1's formants moved, -12 to +12 semitones in tenths", {&naturalvoice}},
    {"formant2", param_formant2, SettingKind::knob, nullptr, nullptr, nullptr, "ST", "voice 2's",
     {&naturalvoice, &voicesings}, true},
    {"formant3", param_formant3, SettingKind::knob, nullptr, nullptr, nullptr, "ST", "voice 3's",
     {&naturalvoice, &voicesings}, true},
    {"formant4", param_formant4, SettingKind::knob, nullptr, nullptr, nullptr, "ST", "voice 4's",
     {&naturalvoice, &voicesings}, true},
    {"voicing", param_voicing, SettingKind::menu, voicingForms, "pitchclass, asheld, chord", nullptr,
     "pitchclass|asheld|chord",
     "what the voices sing of the held notes: their pitch classes, the notes as held, or the chord's tones counted "
     "from the sung note",
     {&forcefunction}},
    {"humanize", param_humanize, SettingKind::knob, nullptr, nullptr, nullptr, "PERCENT",
     "each voice sung as by a singer of its own, 0 to 100: at 100, late by its own 9 to 28 ms, its pitch wandering "
     "by about 5 cents"},
    {"range", param_range, SettingKind::menu, lastWordForms, "full, mid, high", nullptr, "full|mid|high",
     "the lowest note the voices serve, and with it their delay: full (every voice and instrument), mid (G2, 98 Hz, "
     "up), high (E3, 165 Hz, up)"},
};

// Refused beyond these: a typo, not a level anyone mixes at.
constexpr double mingain = -96.0, maxgain = 24.0;

// The factory preset of this name, case ignored; -1 when none has it.
int findPreset(const juce::String &name)
{
    // The name is trimmed and compared with case ignored. The first preset that matches wins.
    for (int n = 0; n < presetcount; ++n)
        if (name.trim().equalsIgnoreCase(factorypresets[n].name))
            return n;
    return -1;
}

// Whether preset n gives setting tag a value of its own, rather than its default.
bool presetNames(int n, int tag)
{
    // Looks only at the settings the preset lists. A setting it leaves out keeps whatever value it
    // had.
    for (const psetting &s : factorypresets[n].settings)
        if (s.tag == tag)
            return true;
    return false;
}

// Exact, case-sensitive match on the name without "--"; null when there is none.
const Setting *findSetting(const juce::String &name)
{
    for (const Setting &s : settingtable)
        if (name == s.name)
            return &s;
    return nullptr;
}

const pmenu &menuOf(const QuendaAudioProcessor &proc, int tag)
{
    return proc.proj.menus[proc.proj.param(tag).menu];
}

juce::StringArray quotedEntries(const pmenu &menu)
{
    juce::StringArray texts;
    for (const pmenuitem &item : menu)
        texts.add("\"" + juce::String(item.text.text()) + "\"");
    return texts;
}

// The whole text as a finite number, or nothing.
std::optional<double> number(const juce::String &text)
{
    // strtod must consume the whole text. "1.5dB" stops at 'd' and is refused, as are an empty
    // text, an overflow (ERANGE) and inf or nan. errno is cleared first because strtod sets it
    // only on failure.
    const std::string s = text.toStdString();
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        return std::nullopt;
    return v;
}

double parseNumber(const juce::String &option, const juce::String &text)
{
    const std::optional<double> v = number(text);
    if (!v)
        throw RenderError(option + ": \"" + text + "\" is not a number", 2);
    return *v;
}

int parseInteger(const juce::String &option, const juce::String &text, int lo, int hi)
{
    const double v = parseNumber(option, text);
    // A whole number written as "3.0" is accepted as 3, and "2.5" is refused. The range check
    // comes after the floor test, so the cast below is always in int's range.
    if (v != std::floor(v) || v < lo || v > hi)
        throw RenderError(option + ": " + text + " is out of range, expected a whole number from " +
                              juce::String(lo) + " to " + juce::String(hi),
                          2);
    return static_cast<int>(v);
}

float knobNorm(const QuendaAudioProcessor &proc, const Setting &s, const juce::String &text)
{
    // The result is the value's place in the parameter's range: on a setting from -1 to 1 (min -1,
    // range 2), 0.5 gives (0.5 + 1) / 2 = 0.75.
    const pparam &p = proc.proj.param(s.tag);
    const juce::String option = juce::String("--") + s.name;
    const bool level = islevel(s.tag), pan = ispan(s.tag);
    // "-inf" is the bottom of a level's range, a normalised 0.
    if (level && text.equalsIgnoreCase("-inf"))
        return 0.0f;
    // The host's forms of a place, L50, C, R100, as the number they stand for.
    double v = 0.0;
    // The number after the first character, as in "L50" giving 50; only when the text has more
    // than one character.
    const std::optional<double> percent = text.length() > 1 ? number(text.substring(1)) : std::nullopt;
    if (pan && text.equalsIgnoreCase("C"))
        v = 0.0;
    else if (pan && juce::String("LRlr").containsChar(text[0]) && percent)
        v = *percent >= 0.0 && *percent <= 100.0 ? panvalue(text) : 2.0;  // beyond: refused below
    else
        v = parseNumber(option, text);
    // Checked before snapping to the grid, so a value just outside the range is refused rather
    // than rounded in.
    if (v < p.min || v > p.min + p.range)
        throw RenderError(option + ": " + text + " is out of range, expected " + juce::String(p.min) + " to " +
                              juce::String(p.min + p.range),
                          2);
    // A stepped setting takes the step nearest, as the host's parameter does.
    v = p.ongrid(v);
    return static_cast<float>((v - p.min) / p.range);
}

int entryIndex(const QuendaAudioProcessor &proc, const Setting &s, const juce::String &text)
{
    // The short forms are matched against the text with blanks and tabs removed, so "3 rd" finds
    // "3rd".
    const juce::String compact = text.removeCharacters(" \t");
    // Entries are tried in menu order and the first match wins. What is returned is the entry's
    // id, not its position.
    for (const pmenuitem &item : menuOf(proc, s.tag)) {
        const juce::String entry = item.text.text();
        if (text.equalsIgnoreCase(entry) || (s.forms != nullptr && s.forms(entry).contains(compact, true)))
            return item.id;
    }
    // The entries themselves are many and long: --help lists them.
    throw RenderError(juce::String("--") + s.name + ": unknown value \"" + text + "\"; try " + s.formshint +
                          " (see --help)",
                      2);
}

// A saved state as the plug-in writes it: eight, nine, or twenty or more settings'
// comma-separated numbers from 0 to 1, the ninth (the voice) 0, 0.5 or 1. A host's copy ends
// in a zero byte, a file from --print-state in a line break. The plug-in
// reads anything leniently, garbage as zeros; here a mistyped state is
// refused before it renders the wrong thing.
juce::MemoryBlock checkedState(const juce::String &source, const juce::MemoryBlock &bytes)
{
    // Each refusal carries the source, which is the option and, for a file, its name, together
    // with the shape a state must have. It exits with status 2.
    const auto refusal = [&source](const juce::String &why) {
        return RenderError(source + ": " + why + "; a saved state is 8, 9 or 20 to " + juce::String(paramcount) +
                               " comma-separated numbers from 0 to 1 (see --print-state)",
                           2);
    };
    const char *data = static_cast<const char *>(bytes.getData());
    size_t size = bytes.getSize();
    // Only one trailing zero byte is dropped, the one a host's copy ends in.
    if (size > 0 && data[size - 1] == '\0')
        --size;
    // Bytes outside printable ASCII, apart from tab, line feed and carriage return, are refused,
    // so non-ASCII UTF-8 is refused too.
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x7f || (c < 0x20 && c != '\n' && c != '\r' && c != '\t'))
            throw refusal("not text");
    }
    // trim removes the line break that a --print-state file ends in.
    const juce::String text = juce::String(data, size).trim();
    if (text.isEmpty())
        throw refusal("empty");

    juce::StringArray fields;
    fields.addTokens(text, ",", "");
    // Accepted counts are 8, 9, or from param_latency's value up to paramcount; any other count is
    // refused with the count named.
    if (fields.size() != 8 && fields.size() != 9 && (fields.size() < param_latency || fields.size() > paramcount))
        throw refusal(juce::String(fields.size()) + (fields.size() == 1 ? " value" : " values"));
    for (juce::String &field : fields) {
        field = field.trim();
        const std::optional<double> v = number(field);
        if (!v)
            throw refusal("\"" + field + "\" is not a number");
        if (*v < 0.0 || *v > 1.0)
            throw refusal(field + " is outside 0 to 1");
    }
    // Safe to dereference: every field has already passed number().
    if (fields.size() >= 9) {
        const double voice = *number(fields[8]);
        if (voice != 0.0 && voice != 0.5 && voice != 1.0)
            throw refusal("the ninth value, the voice, is " + fields[8] + ", not 0, 0.5 or 1");
    }
    // The trimmed text with its terminating zero byte (the +1), the way a host's copy holds it.
    return {text.toRawUTF8(), text.getNumBytesAsUTF8() + 1};
}

}  // namespace

juce::File fileArgument(const juce::String &path)
{
    // A relative path is taken from the working directory. getChildFile returns an absolute path
    // as it stands.
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

RenderOptions parseCommandLine(const juce::StringArray &args)
{
    RenderOptions options;
    juce::StringArray files;
    bool optionsended = false;
    for (int i = 0; i < args.size(); ++i) {
        const juce::String word = args[i];
        // After "--", the standard-stream word, and any word not starting with a dash are file
        // arguments, kept in order.
        if (optionsended || word == standardstream || !word.startsWith("-")) {
            files.add(word);
            continue;
        }
        if (word == "--") {
            optionsended = true;
            continue;
        }
        // --name=value as well as --name value.
        const bool attached = word.startsWith("--") && word.containsChar('=');
        const juce::String arg = attached ? word.upToFirstOccurrenceOf("=", false, false) : word;
        // Consumes the next argument by advancing i. It is called only by options that take a
        // value, so a switch never swallows a word. A value such as "-6" passes, because only a
        // leading "--" counts as a forgotten value.
        const auto value = [&]() -> juce::String {
            if (attached)
                return word.fromFirstOccurrenceOf("=", false, false);
            // An option where the value should be means the value was forgotten.
            if (i + 1 >= args.size() || args[i + 1].startsWith("--"))
                throw RenderError(arg + " needs a value (see --help)", 2);
            return args[++i];
        };
        const auto noValue = [&] {
            if (attached)
                throw RenderError(arg + " takes no value (see --help)", 2);
        };
        // The switches, which take no value.
        const std::pair<const char *, bool RenderOptions::*> switches[] = {
            {"--help", &RenderOptions::help},          {"-h", &RenderOptions::help},
            {"--version", &RenderOptions::version},    {"--print-state", &RenderOptions::printstate},
            {"--list-presets", &RenderOptions::listpresets}, {"--quiet", &RenderOptions::quiet},
        };
        const auto flag = std::find_if(std::begin(switches), std::end(switches),
                                       [&](const auto &f) { return arg == f.first; });

        if (flag != std::end(switches)) {
            noValue();
            options.*(flag->second) = true;
        } else if (arg == "--preset") {
            // A later --preset replaces an earlier one.
            const juce::String name = value();
            options.preset = findPreset(name);
            if (options.preset < 0)
                throw RenderError(arg + ": no factory preset is called \"" + name + "\"; --list-presets lists them", 2);
        } else if (arg == "--gain") {
            const juce::String text = value();
            options.gain = parseNumber(arg, text);
            if (options.gain < mingain || options.gain > maxgain)
                throw RenderError(arg + ": " + text + " is out of range, expected " + juce::String(mingain) + " to " +
                                      juce::String(maxgain),
                                  2);
        } else if (arg == "--state") {
            const juce::String text = value();
            // The option's text carries no zero byte; checkedState adds one.
            options.state = checkedState(arg, juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()));
        } else if (arg == "--state-file") {
            const juce::String name = value();
            const juce::File file = fileArgument(name);
            checkReadable(file, "state file", "a state file");
            juce::MemoryBlock bytes;
            if (!file.loadFileAsData(bytes))
                throw RenderError("cannot read " + file.getFullPathName());
            // The source names both the option and the file, so a refusal says where the bad state
            // came from.
            options.state = checkedState(arg + " " + name, bytes);
        } else if (arg == "--midi") {
            options.midi = fileArgument(value());
        } else if (arg == "--plot") {
            options.plot = fileArgument(value());
        } else if (arg == "--block") {
            options.block = parseInteger(arg, value(), 1, 65536);
        } else if (arg == "--bits") {
            // The text is compared exactly with the decimal forms of bitdepths, so "024" or "24.0"
            // is refused.
            const juce::String text = value();
            juce::StringArray choices;
            for (const int d : bitdepths)
                choices.add(juce::String(d));
            if (!choices.contains(text))
                throw RenderError(arg + ": " + text + " is not one of " + choices.joinIntoString(", "), 2);
            options.bits = text.getIntValue();
        } else if (const Setting *s = arg.startsWith("--") ? findSetting(arg.substring(2)) : nullptr) {
            if (s->fixedvalue != nullptr) {
                noValue();
                options.settings.emplace_back(s->name, s->fixedvalue);
            } else {
                options.settings.emplace_back(s->name, value());
            }
        } else {
            throw RenderError("unknown option " + arg + " (see --help)", 2);
        }
    }

    // These print and exit without touching files, so the checks below do not apply to them.
    if (options.help || options.version || options.listpresets)
        return options;
    // Each gives every setting: one would silently undo the other.
    if (options.state && options.preset >= 0)
        throw RenderError("--preset and --state both give every setting; use one of them", 2);
    if (files.size() > 2)
        throw RenderError("too many arguments: " + files.joinIntoString(" ") + " (expected INPUT OUTPUT)", 2);
    if (files.size() == 1)
        throw RenderError("missing OUTPUT after " + files[0], 2);
    // No files is allowed only with --print-state; input then stays empty and main prints the
    // state instead of rendering.
    if (files.isEmpty() && !options.printstate)
        throw RenderError("missing INPUT and OUTPUT (see --help)", 2);
    if (files.size() == 2) {
        options.input = files[0];
        options.output = files[1];
    }
    if (options.printstate && options.output == standardstream)
        throw RenderError("--print-state and OUTPUT - would both write to stdout", 2);
    return options;
}

void applySettings(QuendaAudioProcessor &proc, const RenderOptions &options)
{
    // The order is state, then preset, then each setting in command-line order. The settings
    // therefore override both, and a repeated setting ends at its last value.
    if (options.state)
        proc.setStateInformation(options.state->getData(), static_cast<int>(options.state->getSize()));
    // As a host's program change: every setting the preset holds.
    if (options.preset >= 0)
        proc.setCurrentProgram(options.preset);
    // In as the editor's edits go, so the host's copy of each setting follows.
    for (const auto &[name, text] : options.settings) {
        // Never null: parseCommandLine stored only names that findSetting found.
        const Setting &s = *findSetting(name);
        if (s.kind == SettingKind::knob)
            proc.controller.blevent(s.tag, knobNorm(proc, s, text));
        else
            proc.controller.blevent(s.tag, static_cast<float>(entryIndex(proc, s, text)));
    }
}

void chooseChannelHandling(QuendaAudioProcessor &proc, const RenderOptions &options, int channels)
{
    // Only a stereo input needs a choice. A --state already holds one.
    if (channels != 2 || options.state)
        return;
    // --mono or --stereo decides, else a preset that names the channel
    // handling; one that leaves it at its default has said nothing.
    if (options.preset >= 0 && presetNames(options.preset, param_monostereo))
        return;
    // Any --mono or --stereo given decides, whatever its position.
    for (const auto &setting : options.settings)
        if (findSetting(setting.first)->tag == param_monostereo)
            return;
    // The default is found by "Stereo", the fixed entry's own text, through the same matching the
    // command line uses.
    const Setting &stereo = *findSetting("stereo");
    proc.controller.blevent(stereo.tag, static_cast<float>(entryIndex(proc, stereo, stereo.fixedvalue)));
}

// At most one line per distinct setting name, in command-line order, giving the reason of its
// first unmet need.
juce::StringArray unheardSettings(const QuendaAudioProcessor &proc, const RenderOptions &options, int channels)
{
    const RenderedWith run{proc, options, channels};
    juce::StringArray lines, said;
    for (const auto &setting : options.settings) {
        const Setting &s = *findSetting(setting.first);
        if (said.contains(s.name))
            continue;  // given twice, said once
        for (const Need *need : s.needs) {
            // A null slot yields an empty reason and is skipped like a met need.
            const juce::String reason = need != nullptr ? need->unmet(run, s.tag) : juce::String();
            if (reason.isEmpty())
                continue;
            lines.add(juce::String("--") + s.name + " is ignored: it works only " + need->only + ", and " + reason);
            said.add(s.name);
            break;
        }
    }
    return lines;
}

juce::String menuText(const QuendaAudioProcessor &proc, int tag)
{
    // The parameter's integer value is used as the position in its menu.
    return menuOf(proc, tag)[static_cast<size_t>(proc.proj.param(tag).getivalue())].text.text();
}

juce::String helpText(const QuendaAudioProcessor &proc)
{
    // The description column begins 26 characters in.
    const juce::String column = juce::String().paddedRight(' ', 26);
    // Pieces joined by spaces and broken into lines of the description
    // column, each line after the first starting under it.
    const auto wrapped = [&](const juce::StringArray &pieces) {
        juce::String text, line;
        for (const juce::String &piece : pieces) {
            // A line breaks before a piece would take it past 53 characters, so with the
            // 26-character column text stays within 79. A piece longer than 53 is kept whole on a
            // line of its own.
            if (line.isNotEmpty() && line.length() + 1 + piece.length() > 53) {
                text << line << "\n" << column;
                line.clear();
            }
            line << (line.isEmpty() ? "" : " ") << piece;
        }
        // The first line carries no indent of its own, because it follows the option name already
        // padded to the column.
        return text + line + "\n";
    };
    const auto words = [](const juce::String &text) { return juce::StringArray::fromTokens(text, " ", ""); };
    // Items joined by commas.
    const auto packed = [&](juce::StringArray items) {
        // A comma after every item but the last.
        for (int i = 0; i + 1 < items.size(); ++i)
            items.getReference(i) << ",";
        // Starts at the column itself, since no option name stands before the entry list.
        return column + wrapped(items);
    };

    juce::String help;
    help << "usage: mirovane-render [options] INPUT OUTPUT\n"
            "       mirovane-render [settings] --print-state\n"
            "\n"
            "Runs Mirovane over a mono or stereo WAV, AIFF, FLAC or Ogg Vorbis file. The\n"
            "output's format follows its extension (Ogg Vorbis at quality 6, a variable\n"
            "rate: about 50 to 130 kb/s mono, 85 to 230 kb/s stereo); its sample rate and\n"
            "channels are the input's, and so is its bit depth where the format stores it\n"
            "(else the deepest it does: 24 for FLAC). INPUT - reads standard input,\n"
            "OUTPUT - writes a WAV file to standard output. A WAV whose sizes its writer\n"
            "left unknown, as a writer to a pipe does, is read as far as it goes.\n"
            "The output lines up with the input and keeps its length: the voices' delay is\n"
            "taken off, the dry sound waits for them whatever --latency says (it is kept in\n"
            "the state for the plug-in), and the input's last notes end in the file.\n"
            "The output is written beside the target and renamed over it at the end, so a\n"
            "failed or interrupted run leaves any existing file as it was. A symbolic link\n"
            "is written through: the file it points to gets the output (in the format of\n"
            "its own name) and the link stays. A read-only file is refused, never replaced.\n"
            "A summary goes to stderr, with a progress bar for long files when stderr is a\n"
            "terminal. A setting that cannot be heard with the others given (a --formant\n"
            "with a voice other than natural, a --pan on a mono file) is named in a\n"
            "warning there, and the run goes on.\n"
            "\n"
            "Settings (menu entries by their exact text or a short form, case ignored):\n";
    for (const Setting &s : settingtable) {
        juce::String option = juce::String("  --") + s.name;
        if (s.argument != nullptr)
            option << " " << s.argument;
        // A name shorter than the column is padded up to it. A longer one gets its own line, and
        // the description starts under the column on the next.
        help << (option.length() < column.length() ? option.paddedRight(' ', column.length()) : option + "\n" + column);
        if (s.brief) {
            help << s.help << "\n";
            continue;
        }
        juce::String description = s.help;
        // Each need is appended as "(only …)" before wrapping.
        for (const Need *need : s.needs)
            if (need != nullptr)
                description << " (only " << need->only << ")";
        help << wrapped(words(description));
        if (s.formshint != nullptr)
            help << column << "short: " << s.formshint << "\n";
        // A flag has no entry list and no default of its own.
        if (s.fixedvalue != nullptr)
            continue;
        if (s.kind == SettingKind::menu)
            help << packed(quotedEntries(menuOf(proc, s.tag)));
        // The value the processor holds now; main calls this on a fresh processor, before any
        // setting is applied.
        help << column << "default "
             << (s.kind == SettingKind::knob ? juce::String(proc.proj.param(s.tag).getvalue())
                                             : "\"" + menuText(proc, s.tag) + "\"")
             << (islevel(s.tag) ? " dB" : isformant(s.tag) ? " st" : "")
             << "\n";
    }
    help << "  --state TEXT            a saved state (the comma-separated values that\n"
            "                          --print-state gives), applied before the settings\n"
            "  --state-file FILE       the same, read from a file\n"
            "  --preset NAME           a factory preset, by its name, case ignored; it sets\n"
            "                          every setting but --latency, and the settings given\n"
            "                          change it, before it or after it, in their order;\n"
            "                          of two presets the later counts (not with --state)\n"
            "  --list-presets          the factory presets' names, one per line\n"
            "  --print-state           print the resulting state text on stdout\n"
            "\n"
            "Rendering:\n"
            "  --midi FILE.mid         notes and pitch wheel for the keyboard functions,\n"
            "                          each in the block where it falls (tempo map applied)\n"
            "  --gain DB               the output's gain in dB, "
         << mingain << " to +" << maxgain
         << " (default 0),\n"
            "                          after the voices and the dry sound are mixed\n"
            "  --block N               samples per block, 1 to 65536 (default 256)\n"
            "  --bits 16|24|32         bit depth of the output instead of the input's;\n"
            "                          32 is floating point unless the input is 32-bit\n"
            "                          integer\n"
            "  --plot FILE.png|.jpg    picture of the input's detected pitch, and each\n"
            "                          voice's target and measured pitch, over time\n"
            "  --quiet                 nothing on stderr but errors: no summary, warning or\n"
            "                          progress bar (--print-state still prints)\n"
            "  -h, --help              this text\n"
            "  --version               the version\n"
            "\n"
            "Options also take --name=VALUE; -- ends the options.\n"
            "Exit status: 0 done, warnings or not; 1 the run failed, or a file it reads\n"
            "(INPUT, --midi, --state-file) is missing or unreadable; 2 a bad command line.\n"
            "An interrupted run ends by its signal and leaves no temporary file behind.\n";
    return help;
}
