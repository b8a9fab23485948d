/*
 * Checks the processor's parameters through its APVTS: layout order, names, defaults and texts,
 * the ranges and steps of the continuous ones, and that a mode picked by text shapes the setting
 * it should. Each test walks a table. Values go in normalised from 0 to 1 and are read back plain
 * through getRawParameterValue. The last test also plants statistics of a take, changes a mode and
 * calls timerCallback itself, which writes the derived setting.
 */
#include "support/ProcessorAccess.h"

#include <gtest/gtest.h>

namespace
{
// Throws with the id, so a missing parameter ends the test with its name instead of a null
// dereference.
juce::RangedAudioParameter& parameter (MorayAudioProcessor& p, const juce::ParameterID& id)
{
    auto* param = p.apvts.getParameter (id.getParamID());
    if (param == nullptr)
        throw std::runtime_error ("missing parameter " + id.getParamID().toStdString());
    return *param;
}

struct ParameterCase
{
    // Held by address: building the static table reads no ParameterID, whatever order static
    // objects are constructed in.
    const juce::ParameterID* id;
    const char* name;
    // Distance along a linear range: threshold is (-20 + 60) / 60 = 2/3. For a choice it is index
    // / (count - 1), so the middle of three modes is 0.5.
    float defaultNormalised;
    const char* defaultText;
    // For a choice this is the index, for a switch 0 or 1.
    float plainDefault;
};

// Row i is compared with parameter i, so the rows must stay in layout order.
const ParameterCase parameterTable[] = {
    { &ParameterIds::threshold, "Threshold", 2.0f / 3.0f, "-20.0", -20.0f },
    { &ParameterIds::ratio, "Ratio", 3.0f / 19.0f, "4.0", 4.0f },
    { &ParameterIds::attack, "Attack", 9.9f / 99.9f, "10.0", 10.0f },
    { &ParameterIds::release, "Release", 90.0f / 990.0f, "100", 100.0f },
    { &ParameterIds::output, "Output", 0.5f, "0.0", 0.0f },
    { &ParameterIds::autoMakeUp, "Auto MakeUp", 1.0f, "On", 1.0f },
    { &ParameterIds::autoRelease, "Auto Release", 1.0f, "On", 1.0f },
    { &ParameterIds::learn, "Learn", 0.0f, "Off", 0.0f },
    { &ParameterIds::compMode, "Comp Mode", 0.5f, "NORMAL", 1.0f },
    { &ParameterIds::playStyle, "Play Style", 0.0f, "FINGER", 0.0f },
    { &ParameterIds::attackMode, "Attack Mode", 0.5f, "MEDIUM", 1.0f },
};
} // namespace

TEST (Parameters, ElevenInLayoutOrderWithTheirDefaults)
{
    MorayAudioProcessor p;
    const auto& params = p.getParameters();
    // Fatal, because the loop below indexes the list by table row.
    ASSERT_EQ (params.size(), 11);

    for (size_t i = 0; i < std::size (parameterTable); ++i)
    {
        const auto& expected = parameterTable[i];
        SCOPED_TRACE (expected.name);
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[static_cast<int> (i)]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), expected.id->getParamID());
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getName (100), expected.name);
        EXPECT_NEAR (param->getDefaultValue(), expected.defaultNormalised, 1e-6f);
        EXPECT_NEAR (param->getValue(), expected.defaultNormalised, 1e-6f);
        EXPECT_EQ (param->getCurrentValueAsText(), expected.defaultText);
        // 10 ms of attack is 0.1 + 99 steps of 0.1 in single precision: 10.000001.
        EXPECT_NEAR (p.apvts.getRawParameterValue (expected.id->getParamID())->load(), expected.plainDefault, 2e-6f);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_TRUE (param->getLabel().isEmpty());
    }
}

TEST (Parameters, FloatRangesSnapToTheirSteps)
{
    struct Case
    {
        const juce::ParameterID* id;
        // The plain value is min + normalised * (max - min), then snapped: output at 0.25 is -24 +
        // 0.25 * 48 = -12.
        float min, max, normalised, expectedPlain;
    };

    const Case cases[] = {
        { &ParameterIds::threshold, -60.0f, 0.0f, 0.33337f, -40.0f }, // -39.998 lands on a 0.1 dB step
        { &ParameterIds::release, 10.0f, 1000.0f, 0.50049f, 505.0f }, // 505.485 lands on a whole ms
        { &ParameterIds::ratio, 1.0f, 20.0f, 0.0f, 1.0f },            // ratio never below 1
        { &ParameterIds::attack, 0.1f, 100.0f, 1.0f, 100.0f },
        { &ParameterIds::output, -24.0f, 24.0f, 0.25f, -12.0f },
    };

    MorayAudioProcessor p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id->getParamID().toStdString());
        auto& param = parameter (p, *c.id);
        EXPECT_EQ (param.getNormalisableRange().start, c.min);
        EXPECT_EQ (param.getNormalisableRange().end, c.max);
        // A skew of 1 keeps the mapping linear, which the expected values rely on.
        EXPECT_EQ (param.getNormalisableRange().skew, 1.0f);

        param.setValueNotifyingHost (c.normalised);
        EXPECT_NEAR (p.apvts.getRawParameterValue (c.id->getParamID())->load(), c.expectedPlain, 1e-4f);
    }
}

TEST (Parameters, ChoiceTextsSelectTheRulesTheyName)
{
    // Hosts, presets and moray-cli name a mode by its text, and the Learn
    // rules read it by index: the two lists must agree. Each case picks one
    // mode by its text over the same take (RMS -20 dB, peak -6 dB, ten onsets
    // averaging 8 ms) and reads the setting that mode shapes.
    const struct
    {
        const juce::ParameterID* mode;
        const char* text;
        const juce::ParameterID* setting;
        // The take averages 8 ms per onset, so FAST halves the attack to 4 and SLOW doubles it to
        // 16.
        float value;
    } cases[] = {
        { &ParameterIds::compMode, "HARD", &ParameterIds::threshold, -25.0f },
        { &ParameterIds::compMode, "SOFT", &ParameterIds::threshold, -16.0f },
        { &ParameterIds::playStyle, "SLAP", &ParameterIds::release, 75.0f },
        { &ParameterIds::playStyle, "PICK", &ParameterIds::release, 135.0f },
        { &ParameterIds::attackMode, "FAST", &ParameterIds::attack, 4.0f },
        { &ParameterIds::attackMode, "SLOW", &ParameterIds::attack, 16.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // A new instance per case, so no mode carries over to the next.
        MorayAudioProcessor p;
        MorayProcessorTestAccess access (p);
        // Must precede the mode change, which asks for a suggestion only when a usable take is
        // held. A mean square of 0.01 is -20 dB, and 80 ms over 10 onsets is 8 ms.
        access.setStatistics ({ 0.01 * 48000, 48000, 0.501187f, 48000, 10, 80.0f });

        auto& mode = parameter (p, *c.mode);
        // Each text differs from its parameter's default, so every case is a real change.
        mode.setValueNotifyingHost (mode.getValueForText (c.text));
        p.timerCallback();
        EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue (c.setting->getParamID())->load(), c.value);
    }
}
