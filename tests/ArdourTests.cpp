// Moray in Ardour 7.3, the DAW Debian 12 ships, run headless by its own
// session tool (ardour7-lua, tests/ardour/session.lua): a mono track with
// strict I/O, as Ardour makes new tracks, and a stereo track; the VST3 and
// the LV2; audio bounced through Moray, the session saved, reopened and
// bounced again.

#include "host/BassSignal.h"
#include "host/ScratchFolder.h"
#include "host/Subprocess.h"
#include "plugin/FactoryPresets.h"
#include "support/TestHome.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
constexpr double sampleRate = 48000.0; // the sessions' rate
constexpr int samples = 4 * 48000;

/** What one step of tests/ardour/session.lua printed. */
struct Step
{
    std::map<int, juce::String> sources, bounces;           ///< channel: file
    std::vector<std::pair<juce::String, float>> parameters; ///< label, value, in order
    juce::StringArray ranges;                               ///< "label=lower upper default"
    juce::StringArray presets;                              ///< labels Ardour offers
    juce::String category;                                  ///< where Ardour files the plug-in
    Subprocess run;
};

/** Ardour's own folders and plug-in paths, made for one test and removed afterwards. */
class ArdourSandbox
{
public:
    ArdourSandbox()
    {
        for (const auto* sub : { "home", "config", "cache", "vst3", "lv2" })
            root.getChildFile (sub).createDirectory();
    }

    ~ArdourSandbox() { removeScratchFolder (root); }

    /** Copies the bundles and the VST3's presets where this sandbox's Ardour
        looks, and indexes the VST3.
    */
    void install (const juce::File& vst3, const juce::File& lv2, const juce::File& vst3Presets)
    {
        const auto presets = root.getChildFile ("home/.vst3/presets/Cove Audio/Moray");
        ASSERT_TRUE (presets.createDirectory());
        for (const auto& preset : vst3Presets.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
            ASSERT_TRUE (preset.copyFileTo (presets.getChildFile (preset.getFileName())));

        const auto vst3Copy = root.getChildFile ("vst3/Moray.vst3");
        ASSERT_TRUE (vst3.copyDirectoryTo (vst3Copy)) << vst3.getFullPathName();
        ASSERT_TRUE (lv2.copyDirectoryTo (root.getChildFile ("lv2/Moray.lv2"))) << lv2.getFullPathName();
        // The LV2 vocabulary (Debian's lv2-dev) names the plug-in classes.
        ASSERT_TRUE (
            juce::File ("/usr/lib/lv2/core.lv2").createSymbolicLink (root.getChildFile ("lv2/core.lv2"), true));

        // Ardour trusts its scan cache only when it is newer than the module,
        // to the second: a module copied this very second would be rescanned,
        // which the session tool does not do.
        const auto module = vst3Copy.getChildFile ("Contents/x86_64-linux/Moray.so");
        ASSERT_TRUE (module.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

        auto scannerEnvironment = environment();
        scannerEnvironment.add ("LD_LIBRARY_PATH=/usr/lib/ardour7");
        const auto scan = Subprocess::run ({ "/usr/lib/ardour7/ardour-vst3-scanner", vst3Copy.getFullPathName() },
                                           scannerEnvironment, 60000);
        ASSERT_TRUE (scan.exitedWith (0)) << scan.describe();
        ASSERT_TRUE (scan.stdOut.contains ("Found Plugin: Moray")) << scan.describe();
    }

    /** One step of the session script. A crash of ardour7-lua itself (it has
        some, with or without plug-ins) gets one retry; the log says so.
    */
    Step step (const juce::StringArray& arguments)
    {
        juce::StringArray command { "ardour7-lua", MORAY_ARDOUR_SCRIPT };
        command.addArray (arguments);

        Step result;
        for (int attempt = 1; attempt <= 2; ++attempt)
        {
            result.run = Subprocess::run (command, environment(), 180000);
            if (result.run.signal == 0 || attempt == 2)
                break;
            std::cout << "ardour7-lua " << arguments[0] << ": crashed with signal " << result.run.signal
                      << ", retrying once\n";
        }

        for (const auto& line : juce::StringArray::fromLines (result.run.stdOut))
        {
            const auto words = juce::StringArray::fromTokens (line, " ", "");
            if (words[0] == "source")
                result.sources[words[1].getIntValue()] = words[2];
            else if (words[0] == "bounce")
                result.bounces[words[1].getIntValue()] = words[2];
            else if (words[0] == "range")
                result.ranges.add (line.fromFirstOccurrenceOf (" ", false, false));
            else if (words[0] == "preset")
                result.presets.add (line.fromFirstOccurrenceOf (" ", false, false));
            else if (words[0] == "category")
                result.category = line.fromFirstOccurrenceOf (" ", false, false);
            else if (words[0] == "param")
                result.parameters.emplace_back (
                    line.fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf ("=", false, false),
                    line.fromLastOccurrenceOf ("=", false, false).getFloatValue());
        }

        // The bundles under test may be built with JUCE's assertions on.
        EXPECT_FALSE (result.run.stdErr.contains ("JUCE Assertion failure")) << result.run.stdErr;
        return result;
    }

    juce::String sessionFolder (const juce::String& name) const { return root.getChildFile (name).getFullPathName(); }

private:
    juce::StringArray environment() const
    {
        return { "HOME=" + root.getChildFile ("home").getFullPathName(),
                 "XDG_CONFIG_HOME=" + root.getChildFile ("config").getFullPathName(),
                 "XDG_CACHE_HOME=" + root.getChildFile ("cache").getFullPathName(),
                 "VST3_PATH=" + root.getChildFile ("vst3").getFullPathName(),
                 "LV2_PATH=" + root.getChildFile ("lv2").getFullPathName() };
    }

    juce::File root = makeScratchFolder ("moray-ardour");
};

/** The bass material: a slap line on the left (and mono) channel, a finger line on the right. */
juce::AudioBuffer<float> bassInput (int channels)
{
    juce::AudioBuffer<float> audio (channels, samples);
    for (int c = 0; c < channels; ++c)
    {
        bass::Phrase phrase;
        phrase.style = c == 0 ? bass::Style::slap : bass::Style::finger;
        phrase.sampleRate = sampleRate;
        phrase.seconds = static_cast<double> (samples) / sampleRate;
        phrase.peak = 0.85f;
        phrase.seed = static_cast<unsigned> (3 + c);
        const auto rendered = bass::render (phrase);
        audio.copyFrom (c, 0, rendered.data(), juce::jmin (samples, static_cast<int> (rendered.size())));
    }
    return audio;
}

float peak (const juce::AudioBuffer<float>& audio, int channel)
{
    return audio.getMagnitude (channel, 0, audio.getNumSamples());
}

/** A session with Moray of the given format on a track of the given width,
    with firm settings; the bounces before and after reopening.
*/
struct Outcome
{
    juce::AudioBuffer<float> inserted, reopened, automated;
    std::vector<std::pair<juce::String, float>> parametersSaved, parametersReopened;
    juce::StringArray ranges, presets;
    juce::String category;
};

Outcome runInArdour (ArdourSandbox& sandbox, const juce::String& format, int channels,
                     const juce::AudioBuffer<float>& input)
{
    Outcome outcome;
    const auto name = format.toLowerCase() + juce::String (channels);
    const auto folder = sandbox.sessionFolder (name);

    const auto created = sandbox.step ({ "create", folder, name, juce::String (channels), juce::String (samples) });
    EXPECT_TRUE (created.run.stdOut.contains ("done")) << created.run.describe();
    EXPECT_EQ (created.sources.size(), static_cast<size_t> (channels)) << created.run.describe();

    // The region's files get the input's samples while the session is closed.
    for (const auto& [channel, path] : created.sources)
    {
        juce::AudioBuffer<float> one (1, samples);
        one.copyFrom (0, 0, input, channel, 0, samples);
        EXPECT_TRUE (wav_files::write (juce::File (path), one, sampleRate, 32)) << path;
    }

    // Threshold -30 dB, ratio 8:1, attack 1 ms, automatic make-up off: every
    // note of the phrase is compressed hard. Ardour takes VST3 parameters
    // normalised and LV2 control ports as plain values.
    const bool vst3 = format == "VST3";
    const auto plugin = vst3 ? juce::String ("Moray") : juce::String (MORAY_LV2_URI);
    const juce::StringArray settings =
        vst3 ? juce::StringArray { "Threshold=0.5", "Ratio=" + juce::String (7.0 / 19.0, 15),
                                   "Attack=" + juce::String (0.9 / 99.9, 15), "Auto MakeUp=0" }
             : juce::StringArray { "Threshold=-30", "Ratio=8", "Attack=1", "Auto MakeUp=0" };

    auto insertArguments = juce::StringArray { "insert", folder, name, format, plugin };
    insertArguments.addArray (settings);
    const auto inserted = sandbox.step (insertArguments);
    EXPECT_TRUE (inserted.run.stdOut.contains ("done")) << inserted.run.describe();

    const auto reopened = sandbox.step ({ "reopen", folder, name });
    EXPECT_TRUE (reopened.run.stdOut.contains ("done")) << reopened.run.describe();

    // The threshold's lane drawn at -45 dB and played back.
    const auto automated = sandbox.step ({ "automate", folder, name, vst3 ? "Threshold=0.25" : "Threshold=-45" });
    EXPECT_TRUE (automated.run.stdOut.contains ("done")) << automated.run.describe();

    const auto collect = [channels] (const Step& step)
    {
        juce::AudioBuffer<float> audio (channels, samples);
        audio.clear();
        for (const auto& [channel, path] : step.bounces)
        {
            const auto one = wav_files::read (juce::File (path));
            if (channel < channels && one.getNumSamples() >= samples)
                audio.copyFrom (channel, 0, one, 0, 0, samples);
        }
        return audio;
    };

    EXPECT_EQ (inserted.bounces.size(), static_cast<size_t> (channels)) << inserted.run.describe();
    EXPECT_EQ (reopened.bounces.size(), static_cast<size_t> (channels)) << reopened.run.describe();
    EXPECT_EQ (automated.bounces.size(), static_cast<size_t> (channels)) << automated.run.describe();
    outcome.inserted = collect (inserted);
    outcome.reopened = collect (reopened);
    outcome.automated = collect (automated);
    outcome.parametersSaved = inserted.parameters;
    outcome.ranges = inserted.ranges;
    outcome.presets = inserted.presets;
    outcome.category = inserted.category;
    outcome.parametersReopened = reopened.parameters;
    return outcome;
}

void expectSameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    for (int c = 0; c < a.getNumChannels(); ++c)
    {
        float worst = 0.0f;
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        EXPECT_LE (worst, tolerance) << "channel " << c;
    }
}

class Ardour : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::File ("/usr/bin/ardour7-lua").existsAsFile())
            << "Ardour 7 is not installed: scripts/setup.sh --all-tests installs it";
        sandbox.install (test_home::vst3Bundle(), test_home::lv2Bundle(),
                         test_home::underTest ("MORAY_TEST_VST3_PRESETS", MORAY_VST3_PRESET_DIR));
    }

    ArdourSandbox sandbox;
};
} // namespace

TEST_P (Ardour, Vst3AndLv2CompressTheTrackAndSurviveSaveAndReopen)
{
    const int channels = GetParam();
    const auto input = bassInput (channels);
    const auto vst3 = runInArdour (sandbox, "VST3", channels, input);
    const auto lv2 = runInArdour (sandbox, "LV2", channels, input);

    for (const auto* outcome : { &vst3, &lv2 })
    {
        const auto& out = outcome->inserted;
        ASSERT_EQ (out.getNumChannels(), channels);

        for (int c = 0; c < channels; ++c)
        {
            SCOPED_TRACE (outcome == &vst3 ? "VST3" : "LV2");
            // Heard, finite, and compressed: the loudest notes come out far
            // below their input level, and nothing is silent.
            EXPECT_GT (peak (out, c), 0.02f) << "channel " << c;
            EXPECT_LT (peak (out, c), 0.6f * peak (input, c)) << "channel " << c;
            EXPECT_GT (out.getRMSLevel (c, 0, samples), 0.005f) << "channel " << c;
            for (int i = 0; i < samples; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << "channel " << c << " sample " << i;
        }

        // The session reopens with the same sound; the lane's automation
        // reaches the audio.
        expectSameSamples (outcome->inserted, outcome->reopened, 0.0f);
        EXPECT_LT (peak (outcome->automated, 0), 0.9f * peak (outcome->inserted, 0)) << "-45 dB presses harder";
    }

    // ... and, as Ardour shows them, the same parameter values.
    for (const auto* outcome : { &vst3, &lv2 })
    {
        SCOPED_TRACE (outcome == &vst3 ? "VST3" : "LV2");
        ASSERT_EQ (outcome->parametersSaved.size(), outcome->parametersReopened.size());
        for (size_t i = 0; i < outcome->parametersSaved.size(); ++i)
        {
            EXPECT_EQ (outcome->parametersSaved[i].first, outcome->parametersReopened[i].first);
            EXPECT_NEAR (outcome->parametersSaved[i].second, outcome->parametersReopened[i].second, 1.0e-6f)
                << outcome->parametersSaved[i].first;
        }
    }
    ASSERT_EQ (vst3.parametersSaved.size(), 12u);
    EXPECT_EQ (vst3.parametersSaved[0], std::make_pair (juce::String ("Threshold"), 0.5f));
    ASSERT_EQ (lv2.parametersSaved.size(), 10u);
    EXPECT_EQ (lv2.parametersSaved[0], std::make_pair (juce::String ("Threshold"), -30.0f));

    // Ardour reads the LV2's parameters, one lane each, with the ranges and
    // defaults of the VST3's (whose own ranges it shows normalised). Learn
    // has no lane: it is reported, and no host starts it.
    const juce::StringArray expectedLv2Ranges {
        "Threshold=-60 0 -20", "Ratio=1 20 4",      "Attack=0.100000001 100 10", "Release=10 1000 100",
        "Output=-24 24 0",     "Auto MakeUp=0 1 1", "Auto Release=0 1 1",        "Comp Mode=0 2 1",
        "Play Style=0 2 0",    "Attack Mode=0 2 1",
    };
    EXPECT_EQ (lv2.ranges.joinIntoString ("\n"), expectedLv2Ranges.joinIntoString ("\n"));
    EXPECT_EQ (vst3.ranges.size(), 12); // the eleven and Bypass

    // Ardour files the VST3 by its category and the LV2 by its class.
    EXPECT_EQ (vst3.category, "Fx|Dynamics");
    EXPECT_EQ (lv2.category, "Compressor Plugin");

    // Ardour offers the factory presets of both formats, by name.
    juce::StringArray factoryNames;
    for (const auto& preset : factoryPresets())
        factoryNames.add (preset.name);
    factoryNames.sort (false);
    for (auto presets : { vst3.presets, lv2.presets })
    {
        presets.sort (false);
        EXPECT_EQ (presets, factoryNames);
    }

    // The two formats are the same plug-in: the same samples, to float
    // rounding, set by hand and by their lanes.
    expectSameSamples (vst3.inserted, lv2.inserted, 1.0e-6f);
    expectSameSamples (vst3.automated, lv2.automated, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Tracks, Ardour, ::testing::Values (1, 2),
                          [] (const auto& info) { return info.param == 1 ? "MonoStrictIo" : "Stereo"; });
