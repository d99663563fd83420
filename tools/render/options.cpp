// SPDX-License-Identifier: AGPL-3.0-or-later
#include "options.h"

#include "PluginProcessor.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Short names of a menu entry, derived from its text so the menus stay the
// one place where the entries are written down.
using ShortForms = juce::StringArray (*)(const juce::String &text);

// "3rd Harmony +3/+4" -> 3rd; "+7" -> +7 and 7.
juce::StringArray pitchForms(const juce::String &text)
{
    const auto first = text.upToFirstOccurrenceOf(" ", false, false);
    return {first, first.trimCharactersAtStart("+")};
}

// "G  / Em" -> G and Em.
juce::StringArray keyForms(const juce::String &text)
{
    return {text.upToFirstOccurrenceOf("/", false, false).trim(), text.fromFirstOccurrenceOf("/", false, false).trim()};
}

// "Transient Fix On" -> On; "Natural" -> Natural, so its case is ignored.
juce::StringArray lastWordForms(const juce::String &text)
{
    return {text.fromLastOccurrenceOf(" ", false, false)};
}

// "Keyboard-Force Mode" -> Force; "Normal Mode" -> Normal.
juce::StringArray functionForms(const juce::String &text)
{
    return {text.upToLastOccurrenceOf(" ", false, false).fromLastOccurrenceOf("-", false, false)};
}

enum class SettingKind { knob, menu };

struct Setting {
    const char *name;
    int tag;
    SettingKind kind;
    ShortForms forms;        // menus with short forms
    const char *formshint;   // the short forms, for the user
    const char *fixedvalue;  // a flag: the menu entry it selects, no argument
    const char *argument;
    const char *help;
};

const Setting settingtable[] = {
    {"blend", param_blend, SettingKind::knob, nullptr, nullptr, nullptr, "X",
     "share of the voice in the output, 0 to 1"},
    {"detune", param_detune, SettingKind::knob, nullptr, nullptr, nullptr, "X",
     "detune of the voice in semitones, -1 to 1"},
    {"pitch", param_pitch, SettingKind::menu, pitchForms, "2nd..7th, 0, +1..+12 (or 1..12), -1..-12", nullptr,
     "ENTRY", "a harmony that follows the key, or a fixed interval"},
    {"key", param_key, SettingKind::menu, keyForms, "the major or minor name, e.g. G or Em", nullptr, "ENTRY",
     "key of the harmonies"},
    {"transient", param_transient, SettingKind::menu, lastWordForms, "on, off", nullptr, "on|off",
     "keeps note onsets from being skipped or repeated"},
    {"stereo", param_monostereo, SettingKind::menu, nullptr, nullptr, "Stereo", nullptr,
     "one voice per channel (else the left's on both)"},
    {"function", param_function, SettingKind::menu, functionForms, "normal, modu, force", nullptr,
     "normal|modu|force", "the settings or the held MIDI notes (--midi)"},
    {"voice", param_voice, SettingKind::menu, lastWordForms, "classic, exact, natural", nullptr,
     "classic|exact|natural", "how the voice is made; natural keeps the formants"},
};

const Setting *findSetting(const juce::String &name)
{
    for (const Setting &s : settingtable)
        if (name == s.name)
            return &s;
    return nullptr;
}

const pmenu &menuOf(const QuendaAudioProcessor &proc, int tag)
{
    return proc.controller.tools.menus[proc.proj.param(tag).menu];
}

juce::StringArray quotedEntries(const pmenu &menu)
{
    juce::StringArray texts;
    for (const pmenuitem &item : menu)
        texts.add("\"" + juce::String(item.text.text()) + "\"");
    return texts;
}

double parseNumber(const juce::String &option, const juce::String &text)
{
    const std::string s = text.toStdString();
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        throw RenderError(option + ": \"" + text + "\" is not a number", 2);
    return v;
}

int parseInteger(const juce::String &option, const juce::String &text, int lo, int hi)
{
    const double v = parseNumber(option, text);
    if (v != std::floor(v) || v < lo || v > hi)
        throw RenderError(option + ": " + text + " is out of range, expected a whole number from " +
                              juce::String(lo) + " to " + juce::String(hi),
                          2);
    return static_cast<int>(v);
}

float knobNorm(const QuendaAudioProcessor &proc, const Setting &s, const juce::String &text)
{
    const pparam &p = proc.proj.param(s.tag);
    const juce::String option = juce::String("--") + s.name;
    const double v = parseNumber(option, text);
    if (v < p.min || v > p.min + p.range)
        throw RenderError(option + ": " + text + " is out of range, expected " + juce::String(p.min) + " to " +
                              juce::String(p.min + p.range),
                          2);
    return static_cast<float>((v - p.min) / p.range);
}

int entryIndex(const QuendaAudioProcessor &proc, const Setting &s, const juce::String &text)
{
    const pmenu &menu = menuOf(proc, s.tag);
    for (const pmenuitem &item : menu) {
        const juce::String entry = item.text.text();
        if (text == entry || (s.forms != nullptr && s.forms(entry).contains(text, true)))
            return item.id;
    }
    throw RenderError(juce::String("--") + s.name + ": unknown value \"" + text + "\"; valid: " +
                          quotedEntries(menu).joinIntoString(", ") + " or " + s.formshint,
                      2);
}

juce::File fileArgument(const juce::String &path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

}  // namespace

RenderOptions parseCommandLine(const juce::StringArray &args)
{
    RenderOptions options;
    juce::StringArray files;
    for (int i = 0; i < args.size(); ++i) {
        const juce::String arg = args[i];
        if (!arg.startsWith("-") || arg == "-") {
            files.add(arg);
            continue;
        }
        const auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw RenderError(arg + " needs a value (see --help)", 2);
            return args[++i];
        };

        if (arg == "--help") {
            options.help = true;
        } else if (arg == "--print-state") {
            options.printstate = true;
        } else if (arg == "--state") {
            const juce::String text = value();
            options.state.replaceAll(text.toRawUTF8(), text.getNumBytesAsUTF8());
            options.hasstate = true;
        } else if (arg == "--state-file") {
            const juce::File file = fileArgument(value());
            if (!file.existsAsFile() || !file.loadFileAsData(options.state))
                throw RenderError("cannot read the state file " + file.getFullPathName(), 2);
            options.hasstate = true;
        } else if (arg == "--midi") {
            options.midi = fileArgument(value());
        } else if (arg == "--plot") {
            options.plot = fileArgument(value());
        } else if (arg == "--block") {
            options.block = parseInteger(arg, value(), 1, 65536);
        } else if (arg == "--bits") {
            const juce::String text = value();
            juce::StringArray choices;
            for (const int d : bitdepths)
                choices.add(juce::String(d));
            if (!choices.contains(text))
                throw RenderError(arg + ": " + text + " is not one of " + choices.joinIntoString(", "), 2);
            options.bits = text.getIntValue();
        } else if (const Setting *s = arg.startsWith("--") ? findSetting(arg.substring(2)) : nullptr) {
            options.settings.emplace_back(s->name, s->fixedvalue != nullptr ? juce::String(s->fixedvalue) : value());
        } else {
            throw RenderError("unknown option " + arg + " (see --help)", 2);
        }
    }

    if (files.size() > 2)
        throw RenderError("too many arguments: " + files.joinIntoString(" ") + " (expected INPUT OUTPUT)", 2);
    if (files.size() == 1)
        throw RenderError("missing OUTPUT after " + files[0], 2);
    if (files.isEmpty() && !options.help && !options.printstate)
        throw RenderError("missing INPUT and OUTPUT (see --help)", 2);
    if (files.size() == 2) {
        options.input = fileArgument(files[0]);
        options.output = fileArgument(files[1]);
    }
    return options;
}

void applySettings(QuendaAudioProcessor &proc, const RenderOptions &options)
{
    if (options.hasstate)
        proc.setStateInformation(options.state.getData(), static_cast<int>(options.state.getSize()));
    // In as the editor's edits go, so the host's copy of each setting follows.
    for (const auto &[name, text] : options.settings) {
        const Setting &s = *findSetting(name);
        if (s.kind == SettingKind::knob)
            proc.controller.blevent(s.tag, knobNorm(proc, s, text));
        else
            proc.controller.blevent(s.tag, static_cast<float>(entryIndex(proc, s, text)));
    }
}

juce::String menuText(const QuendaAudioProcessor &proc, int tag)
{
    return menuOf(proc, tag)[static_cast<size_t>(proc.proj.param(tag).getivalue())].text.text();
}

juce::String helpText(const QuendaAudioProcessor &proc)
{
    const juce::String column = juce::String().paddedRight(' ', 26);
    // Items joined by commas and broken into lines under the description column.
    const auto packed = [&](const juce::StringArray &items) {
        juce::String text, line;
        for (int i = 0; i < items.size(); ++i) {
            const juce::String item = items[i] + (i + 1 < items.size() ? "," : "");
            if (line.isNotEmpty() && line.length() + 1 + item.length() > 53) {
                text << column << line << "\n";
                line.clear();
            }
            line << (line.isEmpty() ? "" : " ") << item;
        }
        return text + column + line + "\n";
    };

    juce::String help;
    help << "usage: mirovane-render [options] INPUT OUTPUT\n"
            "       mirovane-render [settings] --print-state\n"
            "\n"
            "Runs Mirovane over a mono or stereo WAV, AIFF or FLAC file. The output's format\n"
            "follows its extension; its sample rate, channels and bit depth are the input's.\n"
            "The output is written beside the target and renamed over it at the end, so a\n"
            "failed run leaves any existing file as it was. A summary goes to stderr, with\n"
            "a progress bar for long files when stderr is a terminal.\n"
            "\n"
            "Settings (menu entries by their exact text or a short form, case ignored):\n";
    for (const Setting &s : settingtable) {
        juce::String option = juce::String("  --") + s.name;
        if (s.argument != nullptr)
            option << " " << s.argument;
        help << (option.length() < column.length() ? option.paddedRight(' ', column.length()) : option + "\n" + column)
             << s.help << "\n";
        if (s.formshint != nullptr)
            help << column << "short: " << s.formshint << "\n";
        if (s.kind == SettingKind::menu && s.fixedvalue == nullptr) {
            help << packed(quotedEntries(menuOf(proc, s.tag)));
        }
        help << column << "default "
             << (s.kind == SettingKind::knob ? juce::String(proc.proj.param(s.tag).getvalue())
                                             : "\"" + menuText(proc, s.tag) + "\"")
             << "\n";
    }
    help << "  --state TEXT            a saved state (the comma-separated values that\n"
            "                          --print-state gives), applied before the settings\n"
            "  --state-file FILE       the same, read from a file\n"
            "  --print-state           print the resulting state text on stdout\n"
            "\n"
            "Rendering:\n"
            "  --midi FILE.mid         notes and pitch wheel for the keyboard functions,\n"
            "                          each in the block where it falls (tempo map applied)\n"
            "  --block N               samples per block, 1 to 65536 (default 256)\n"
            "  --bits 16|24|32         bit depth of the output instead of the input's\n"
            "  --plot FILE.png         picture of the input's detected pitch and the\n"
            "                          voice's target pitch over time\n"
            "  --help                  this text\n"
            "\n"
            "Exit status: 0 done, 1 the run failed, 2 bad command line.\n";
    return help;
}
