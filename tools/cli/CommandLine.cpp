/*
 * Turns an argument list into a CommandLine and writes the help text. parseCommandLine makes one
 * pass, sorting arguments into the command, positionals, flags, tool values and parameter
 * settings, while options keeps what was typed. It settles only what each argument is: whether a
 * command takes an option, how many positionals it needs and which numbers are in range are
 * checked afterwards through allowOnly, expectPositional and number. Parameter options come from
 * one table, built on first use from parameters::all, which the lookup and the help text both read
 * and which each setting points into.
 */
#include "CommandLine.h"

#include "CliError.h"

#include <cmath>

namespace
{
// Options that take no value. Their names must be typed exactly, unlike parameter names, which are
// matched loosely.
const juce::StringArray toolFlags { "json", "all-modes", "together", "match-loudness", "help", "version" };
// Options that take a value, kept as text in CommandLine::values. A new one must be added here or
// the parser calls it unknown, unless it names a parameter.
const juce::StringArray toolValues { "plugin",      "state",  "preset",  "save",  "style",      "seconds",
                                     "sample-rate", "scale",  "out-dir", "jobs",  "block-size", "plot",
                                     "bits",        "format", "match",   "budget" };
// Those of toolValues for which an empty value is refused while parsing.
const juce::StringArray fileValues { "plugin", "state", "save", "out-dir", "plot", "match" };

/** "--name" or "--name=value"; a third dash, or nothing after the two, is no option. */
bool isLongOption (const juce::String& argument)
{
    // So "--" and "---x" are not options, and neither is "-5".
    return argument.startsWith ("--") && argument.length() > 2 && argument[2] != '-';
}

/** "Auto MakeUp", "autoMakeUp" and "auto-make-up" all become "automakeup". */
juce::String normalised (const juce::String& spelling)
{
    return spelling.removeCharacters ("-_ ").toLowerCase();
}

/** What --help says an option takes: a number in its unit and range, On or
    Off, or one of the choices.
*/
juce::String valuesOf (const parameters::Parameter& p, parameters::Index index)
{
    // The switch has a case for each way a parameter is shown; a kind added to the enum needs one
    // here, or its help line shows no values.
    switch (p.kind)
    {
        case parameters::Kind::number:
        {
            const auto number = [] (float value)
            {
                // Whole limits lose their decimals and others keep one: -24 shows as "-24" and 2.5
                // as "2.5".
                return juce::exactlyEqual (value, std::round (value)) ? juce::String (juce::roundToInt (value))
                                                                      : juce::String (value, 1);
            };
            const juce::String unit (p.unit);
            // The unit stands in for the value: a unit of "ms" with limits 1 and 50 would read "MS
            // (1 to 50)". A parameter without a unit shows N.
            return (unit.isEmpty() ? juce::String ("N") : unit.toUpperCase()) + " (" + number (p.minimum) + " to "
                   + number (p.maximum) + ")";
        }
        case parameters::Kind::toggle:
            // Learn is a toggle too, but its help offers only Off and points to the command that
            // runs it.
            return index == parameters::learn ? "Off (use the learn command to learn)" : "On|Off";
        case parameters::Kind::choice:
            return juce::StringArray (p.choices.data(), static_cast<int> (p.choices.size())).joinIntoString ("|");
    }
    return {};
}
} // namespace

const std::vector<ParameterOption>& parameterOptions()
{
    // Built once and not changed afterwards, so pointers and references into it stay valid for the
    // rest of the run. The settings of a CommandLine depend on that.
    static const auto options = []
    {
        std::vector<ParameterOption> all;
        for (size_t i = 0; i < parameters::count; ++i)
        {
            // Entries are added in index order, one for each parameter, so an entry's position is
            // its parameters::Index. parameterOption() relies on this.
            const auto index = static_cast<parameters::Index> (i);
            all.push_back ({ index, parameters::all[i].option, valuesOf (parameters::all[i], index) });
        }
        return all;
    }();
    return options;
}

const ParameterOption& parameterOption (parameters::Index index)
{
    return parameterOptions()[index];
}

// Accepts the option spelling, the display name or the id, ignoring case, dashes, underscores and
// spaces. Returns null where none fits. If two parameters shared a normalised spelling, the
// earlier in the table would win.
const ParameterOption* findParameterOption (const juce::String& spelling)
{
    const auto key = normalised (spelling);

    for (const auto& option : parameterOptions())
        if (normalised (option.option) == key || normalised (option.parameter().name) == key
            || normalised (option.parameter().id) == key)
            return &option;

    return nullptr;
}

// Throws at the first option not allowed, looking at flags, then tool values, then parameter
// settings, so the one named need not be the first typed.
void CommandLine::allowOnly (const juce::StringArray& allowed) const
{
    auto refuse = [this] (const juce::String& option)
    { return usageError (option + " does not apply to '" + command + "' (see moray-cli --help)"); };

    // help and version pass for every command, so callers need not list them.
    for (const auto& flag : flags)
        if (flag != "help" && flag != "version" && ! allowed.contains (flag))
            throw refuse ("--" + flag);

    for (const auto& key : values.getAllKeys())
        if (! allowed.contains (key))
            throw refuse ("--" + key);

    // The word "parameters" in the list admits every parameter; otherwise each is admitted by its
    // table option, whichever spelling was typed. The message uses the typed spelling, so the user
    // recognises it.
    for (const auto& setting : settings)
        if (! allowed.contains ("parameters") && ! allowed.contains (setting.parameter->option))
            throw refuse (setting.spelling);
}

void CommandLine::expectPositional (int count, const juce::String& usage) const
{
    if (positional.size() != count)
        throw usageError ("usage: moray-cli " + usage);
}

// The fallback is returned as it is, without a range check, so it may lie outside lowest to
// highest.
double CommandLine::number (const juce::String& key, double fallback, double lowest, double highest, bool whole) const
{
    if (! hasValue (key))
        return fallback;

    const auto text = value (key);
    // getDoubleValue reads as far as the text makes sense and ignores the rest, so "12abc" gives
    // 12. The character test below is what refuses such text.
    const auto parsed = text.getDoubleValue();
    // Digits and at most one point: "1.2.3" fails because its first point is at 1 and its last at
    // 3, while a text without a point gives -1 for both and passes. "." fails for want of a digit.
    // Signs and exponents are refused, so no option read here can be negative, and "8.0" is
    // refused where a whole number is asked for.
    const bool plain = text.containsOnly (whole ? "0123456789" : "0123456789.") && text.containsAnyOf ("0123456789")
                       && text.indexOfChar ('.') == text.lastIndexOfChar ('.');

    if (! plain || ! (parsed >= lowest && parsed <= highest))
        throw usageError ("--" + key + " " + text + ": use a " + (whole ? "whole " : "") + "number from "
                          + juce::String (lowest) + " to " + juce::String (highest));

    return parsed;
}

// Gives back the options as typed and in their order, "--name=value" as one argument and "--name
// value" as two. The command, the positionals and --help are not among them. Names are compared
// exactly as typed, so a parameter given under another spelling is not left out.
juce::StringArray CommandLine::optionArgumentsExcept (const juce::StringArray& names) const
{
    juce::StringArray arguments;
    for (const auto& [name, given] : options)
        if (! names.contains (name))
            arguments.addArray (given);
    return arguments;
}

// Throws a usage error at the first argument it cannot place. A missing or unknown command is not
// noticed here: command is simply left empty or as typed.
CommandLine parseCommandLine (const juce::StringArray& arguments)
{
    CommandLine result;
    // A StringPairArray ignores case in its keys by default; here keys match exactly, as the
    // option names do.
    result.values.setIgnoresCase (false);
    bool optionsEnded = false;

    // The first positional is the command, wherever it stands among the options. "--json learn
    // a.wav" gives the command learn and one positional, a.wav.
    const auto addPositional = [&result] (const juce::String& argument)
    {
        if (result.command.isEmpty())
            result.command = argument;
        else
            result.positional.add (argument);
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Must come before every other test, so that after "--" a file called "--json" or "-h" is
        // taken as a name. A second "--" is a positional as well.
        if (optionsEnded)
        {
            addPositional (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        // Only the exact spelling is caught here. "--help=x" goes on to the flag test below and is
        // refused for having a value.
        if (argument == "--help" || argument == "-h")
        {
            result.flags.addIfNotAlreadyThere ("help");
            continue;
        }

        // Anything not shaped like a long option is a positional argument, so
        // negative numbers only ever appear as option values.
        if (! isLongOption (argument))
        {
            addPositional (argument);
            continue;
        }

        // Split at the first equals sign only, so a value may contain more of them: "--save=a=b"
        // has the name save and the value "a=b".
        const bool hasInlineValue = argument.containsChar ('=');
        const auto name = argument.substring (2).upToFirstOccurrenceOf ("=", false, false);
        auto value = argument.fromFirstOccurrenceOf ("=", false, false);

        if (toolFlags.contains (name))
        {
            if (hasInlineValue)
                throw usageError ("--" + name + " takes no value");
            result.flags.addIfNotAlreadyThere (name);
            result.options.push_back ({ name, { argument } });
            continue;
        }

        // Looked up before toolValues is consulted, so a name that fitted both would be treated as
        // a parameter.
        auto* parameter = findParameterOption (name);

        if (parameter == nullptr && ! toolValues.contains (name))
            throw usageError ("unknown option --" + name + " (see moray-cli --help)");

        juce::StringArray given { argument };

        // The next argument is the value whatever it looks like. That lets "--threshold -24" work,
        // but also means "--save --json" saves to a file called "--json", and a "--" in this place
        // does not end the options.
        if (! hasInlineValue)
        {
            if (i + 1 >= arguments.size())
                throw usageError ("--" + name + " needs a value");
            value = arguments[++i];
            given.add (value);
        }

        // Repeated options are all recorded here, including those whose value is replaced below.
        result.options.push_back ({ name, given });

        // Other options pass with an empty value here; it is left to whoever reads the value to
        // judge it.
        if (value.isEmpty() && fileValues.contains (name))
            throw usageError ("--" + name + ": the file name is empty");

        // Parameter settings pile up in the order typed, repeats included, whereas a repeated tool
        // value replaces the earlier one. Only parameter values are trimmed, since spaces can
        // belong to a file name.
        if (parameter != nullptr)
            result.settings.push_back ({ parameter, "--" + name, value.trim() });
        else
            result.values.set (name, value);
    }

    return result;
}

// The usage text is written by hand and must be kept in step with toolFlags and toolValues; only
// the parameter list is generated, from the table the parser uses.
juce::String helpText()
{
    juce::String text;
    // Adjacent literals join into one string, so every line carries its own \n. Keep them to
    // ASCII, which juce::String expects of a plain char pointer.
    text << "moray-cli: Moray, the bass compressor by Cove Audio, on audio files.\n"
            "It loads Moray.vst3 through a VST3 host, as a DAW would.\n"
            "\n"
            "usage:\n"
            "  moray-cli process IN OUT [--bits 16|24|32f] [--state FILE | --preset NAME]\n"
            "                           [--plot FILE.png] [PARAMETER VALUE...]\n"
            "      Compress IN (WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3; mono or stereo) into\n"
            "      OUT at the same sample rate. OUT's extension picks the format: .wav,\n"
            "      .flac, .aif or .aiff.\n"
            "      24-bit unless told; float input stays 32-bit float in a WAV.\n"
            "      --bits 16|24|32f the output's depth (FLAC and AIFF: 16 or 24)\n"
            "      --state FILE     start from settings saved by 'learn --save' (at most\n"
            "                       1 MB); parameter options override them\n"
            "      --preset NAME    start from a factory preset (see 'presets'); parameter\n"
            "                       options override it\n"
            "      --block-size N   process in blocks of N samples, as a DAW with that buffer\n"
            "                       size does (512 unless told); AUTO release follows the\n"
            "                       blocks, so match the DAW's buffer to get its result\n"
            "      --plot FILE.png  draw the input and output levels, the gain Moray applied\n"
            "                       and the loudness of each\n"
            "      Prints the loudness of IN and of OUT (see 'loudness' below).\n"
            "  moray-cli process IN... --out-dir DIR [--format wav|flac|aiff] [--jobs N] [...]\n"
            "      Compress every IN into DIR/NAME.wav (or .flac, .aiff), N files at a time\n"
            "      (one per core unless told), one line per file; a file that fails does not\n"
            "      stop the others.\n"
            "  moray-cli learn IN... [--together] [--comp-mode M] [--play-style S]\n"
            "                        [--attack-mode A] [--all-modes] [--json] [--save FILE]\n"
            "                        [--plot FILE.png]\n"
            "      Run Learn on each IN's first channel and report what Moray measured and the\n"
            "      threshold, ratio, attack and release it proposes. Learn needs 8 s of\n"
            "      playing; silence before the playing does not count. Prints the loudness\n"
            "      range of what Learn heard.\n"
            "      --together       one Learn over every IN, in order, each to its end (not\n"
            "                       only 8 s): one proposal for a whole session; the report\n"
            "                       shows each take's share. The takes share a sample rate\n"
            "                       and channel count.\n"
            "      --all-modes      a table for all 27 combinations of the three modes\n"
            "      --json           the report as JSON (several files: one document)\n"
            "      --save FILE      keep the result for 'process --state FILE' (one IN, or\n"
            "                       --together); the plug-in opens it with its take, so a\n"
            "                       mode changed later re-derives from it\n"
            "      --plot FILE.png  draw the level, what Learn counted and what it proposes\n"
            "                       (one IN, or --together)\n"
            "  moray-cli learn --match REFERENCE TAKE... [--budget N|Ns] [--jobs N]\n"
            "                        [--match-loudness] [--json] [--save FILE] [--plot FILE.png]\n"
            "      Search the settings (threshold, ratio, attack, release, AUTO release on or\n"
            "      off; AUTO make-up on) that give the TAKEs, played as one, the dynamics of\n"
            "      REFERENCE: its loudness range and spread, crest, note evenness, attack\n"
            "      overshoot and note decay, of the first channel. Starts from Learn's own\n"
            "      proposal; reports both, and what cannot be reached.\n"
            "      --budget N|Ns    N settings tried (240 unless told), or N seconds\n"
            "      --jobs N         settings tried at once (one per core unless told)\n"
            "      --match-loudness set Output so the loudness is the reference's too\n"
            "      --save FILE      the proposal, with the take, for 'process --state FILE'\n"
            "      --plot FILE.png  the loudness and note-level distributions overlaid\n"
            "  moray-cli presets\n"
            "      List the factory presets, the same as the plug-ins', with their settings.\n"
            "  moray-cli screenshot OUT.png [--scale N]\n"
            "      Render Moray's window to a PNG.\n"
            "  moray-cli generate OUT.wav [--style finger|slap|pick] [--seconds N] [--sample-rate HZ]\n"
            "      Write a deterministic bass phrase (mono, 24-bit; 12 s at 48 kHz unless told).\n"
            "\n"
            "moray-cli never writes over one of its inputs. It writes every file through a\n"
            "hidden temporary file beside it, made before any work: a failed run, a full\n"
            "disk or a signal leaves the old file and no partial one. A replaced file keeps\n"
            "its permissions; an output that is a link is written through to its target.\n"
            "A file that cannot be read right (cut short, damaged, not a regular file) is\n"
            "refused, saying where it breaks. File names are taken byte for byte; bytes\n"
            "that are not UTF-8 show as \\xHH in messages.\n"
            "\n"
            "parameters (the knobs and switches of the plug-in):\n";

    // Names are padded to 14 characters so the values line up. A name that long or longer would
    // run straight into its values.
    for (const auto& option : parameterOptions())
        text << "  --" << juce::String (option.option).paddedRight (' ', 14) << option.values << "\n";

    text << "\n"
            "  --plugin PATH   the Moray.vst3 to load (default: the one installed with\n"
            "                  moray-cli, else the one its build made, else ~/.vst3/Moray.vst3)\n"
            "  --jobs N        files at a time for several inputs\n"
            "  --              ends the options: every argument after it is a file\n"
            "  --help          this text\n"
            "  --version       the version of moray-cli, and of the Moray.vst3 it loads\n"
            "\n"
            "exit status:\n"
            "  0  done\n"
            "  1  a file could not be read, written or processed\n"
            "  2  the command line is wrong (nothing was done)\n"
            "  3  the take held too little signal to propose from (Learning Failed;\n"
            "     only a file of a few samples, at a rate of a few hertz, does)\n"
            "  4  the file (or, --together, all the takes) ended before Learn had counted 8 s\n"
            "  With several files, the most severe: 2, then 1, then 3, then 4.\n"
            "\n"
            "loudness:\n"
            "  Integrated loudness in LUFS (ITU-R BS.1770-4, gated as EBU R 128 gates it)\n"
            "  and loudness range in LU (EBU Tech 3342), measured by libebur128. The\n"
            "  loudness range is how far the loudness of the playing spreads, from its\n"
            "  quieter passages to its louder ones: a smaller range after Moray is a more\n"
            "  even bass.\n"
            "\n"
            "examples:\n"
            "  moray-cli learn bass.wav --play-style SLAP --save bass.moray --plot learn.png\n"
            "  moray-cli process bass.wav bass-compressed.wav --state bass.moray --output 2\n"
            "  moray-cli process takes/*.wav --out-dir compressed --threshold -24 --ratio 4\n"
            "  A session: one setting learned from every take, then every take through it:\n"
            "  moray-cli learn --together takes/*.flac --save all.moray\n"
            "  moray-cli process takes/*.flac --out-dir done --format flac --state all.moray\n";
    return text;
}
