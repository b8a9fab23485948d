// What a VST3 host sees of the built bundle: identity, parameters, layouts,
// and the factory's class identifiers.

#include "support/HostFixture.h"
#include "support/Vst3Module.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
const auto mono = juce::AudioChannelSet::mono();
const auto stereo = juce::AudioChannelSet::stereo();
} // namespace

TEST (HostContract, BundleHasModuleAndManifest)
{
    const auto bundle = hosted::bundle();
    EXPECT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/Moray.so").existsAsFile());

    // The manifest is the SDK's relaxed JSON (trailing commas), so look for the entries as text.
    const auto manifest = bundle.getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();
    EXPECT_TRUE (manifest.contains ("\"Name\": \"Moray\""));
    EXPECT_TRUE (manifest.contains ("\"Version\": \"" MORAY_VERSION "\""));
    EXPECT_TRUE (manifest.contains ("\"CID\": \"ABCDEF019182FAEB436F76654D6F7279\""));
    EXPECT_TRUE (manifest.contains ("\"CID\": \"ABCDEF011234ABCD436F76654D6F7279\""));
}

TEST (HostContract, ListsMorayByCoveAudioUnderDynamics)
{
    const auto d = hosted::describe();
    EXPECT_EQ (d.name, "Moray");
    EXPECT_EQ (d.manufacturerName, "Cove Audio");
    EXPECT_EQ (d.version, MORAY_VERSION);
    EXPECT_EQ (d.category, "Fx|Dynamics");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
}

TEST (HostContract, ExposesElevenParametersAndBypassWithDefaultTexts)
{
    auto plugin = hosted::load();
    ASSERT_NE (plugin, nullptr);

    const std::pair<const char*, const char*> expected[] = {
        { "Threshold", "-20.0" },  { "Ratio", "4.0" },         { "Attack", "10.0" },        { "Release", "100" },
        { "Output", "0.0" },       { "Auto MakeUp", "On" },    { "Auto Release", "On" },    { "Learn", "Off" },
        { "Comp Mode", "NORMAL" }, { "Play Style", "FINGER" }, { "Attack Mode", "MEDIUM" },
    };

    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 12);

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        auto* parameter = parameters[static_cast<int> (i)];
        EXPECT_EQ (parameter->getName (100), expected[i].first);
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected[i].second) << expected[i].first;
    }

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (bypass->getValue(), 0.0f);
}

TEST (HostContract, NegotiatesTheThreeLayouts)
{
    const std::tuple<juce::AudioChannelSet, juce::AudioChannelSet, bool> cases[] = {
        { mono, mono, true },
        { stereo, stereo, true },
        { mono, stereo, true },
        { stereo, mono, false },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
    };

    for (const auto& [in, out, accepted] : cases)
    {
        SCOPED_TRACE ((in.getDescription() + " -> " + out.getDescription()).toStdString());
        auto plugin = hosted::load();
        ASSERT_NE (plugin, nullptr);
        plugin->releaseResources();

        // The wrapper hands the arrangement to the processor, which accepts or refuses it.
        EXPECT_EQ (plugin->setBusesLayout (hosted::layout (in, out)), accepted);
    }
}

TEST (HostContract, MonoInStereoOutCarriesTheInputOnBothOutputs)
{
    constexpr int blockSize = 256;
    auto plugin = hosted::load (hosted::layout (mono, stereo), 48000.0, blockSize);
    ASSERT_NE (plugin, nullptr);

    // A quiet tone, far below the default threshold: only the automatic
    // make-up gain of the default settings applies (3.6 dB at -20 dB, 4:1).
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    buffer.clear();
    for (int i = 0; i < blockSize; ++i)
        buffer.setSample (0, i, 0.01f * std::sin (0.05f * static_cast<float> (i)));
    plugin->processBlock (buffer, midi);

    const float makeUp = std::pow (10.0f, 3.6f / 20.0f);
    for (int i = 0; i < blockSize; ++i)
    {
        const float in = 0.01f * std::sin (0.05f * static_cast<float> (i));
        ASSERT_NEAR (buffer.getSample (0, i), in * makeUp, 1e-6f) << i;
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << i;
    }
}

TEST (HostContract, BypassPassesTheInputInEveryLayout)
{
    // Loud enough to be compressed: bypass must give it back untouched, on
    // every output, the second one of mono in, stereo out included.
    const std::pair<juce::AudioChannelSet, juce::AudioChannelSet> layouts[] = { { mono, mono },
                                                                                { stereo, stereo },
                                                                                { mono, stereo } };
    constexpr int blockSize = 256;

    for (const auto& layout : layouts)
    {
        // Named references, not a structured binding: the lambdas below use them.
        const auto& in = layout.first;
        const auto& out = layout.second;
        SCOPED_TRACE (in.getDescription() + " in, " + out.getDescription() + " out");
        auto plugin = hosted::load (hosted::layout (in, out), 48000.0, blockSize);
        ASSERT_NE (plugin, nullptr);

        const auto input = [&] (int channel, int i)
        { return (channel == 0 ? 0.8f : 0.5f) * std::sin (0.05f * static_cast<float> (i + 7 * channel)); };
        juce::AudioBuffer<float> buffer (out.size(), blockSize);
        juce::MidiBuffer midi;
        const auto run = [&]
        {
            buffer.clear();
            for (int c = 0; c < in.size(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, input (c, i));
            plugin->processBlock (buffer, midi);
        };

        run();
        ASSERT_GT (std::abs (buffer.getSample (0, blockSize - 1) - input (0, blockSize - 1)), 1.0e-3f)
            << "processing changes the signal";

        // The host's change reaches the plug-in with the next block.
        plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
        run();
        run();
        for (int c = 0; c < out.size(); ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (c, i), input (juce::jmin (c, in.size() - 1), i))
                    << "output " << c << ", sample " << i;
    }
}

// Hosts key projects on the class identifiers, so they are checked byte by
// byte through the module's own factory, without JUCE's hosting in between.
class ModuleFactory : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (module.isOpen()) << module.error(); }

    Vst3Module module { hosted::bundle() };
    Steinberg::IPluginFactory* factory = module.isOpen() ? &module.getFactory() : nullptr;
};

TEST_F (ModuleFactory, ReportsVendorAndBothClassIdentifiers)
{
    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Cove Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    // The identifiers are the words 0xABCDEF01, 0x9182FAEB (component) or
    // 0x1234ABCD (controller), then 'Cove' and 'Mory'. Windows lays the first
    // two words out in COM order; other platforms keep them big-endian.
#if COM_COMPATIBLE
    const unsigned char component[16] = { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA,
                                          'C',  'o',  'v',  'e',  'M',  'o',  'r',  'y' };
    const unsigned char controller[16] = { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB,
                                           'C',  'o',  'v',  'e',  'M',  'o',  'r',  'y' };
#else
    const unsigned char component[16] = { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB,
                                          'C',  'o',  'v',  'e',  'M',  'o',  'r',  'y' };
    const unsigned char controller[16] = { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD,
                                           'C',  'o',  'v',  'e',  'M',  'o',  'r',  'y' };
#endif

    // JUCE 8's wrapper adds a third class of its own, the VST2-migration
    // "Plugin Compatibility Class", after the two that hold Moray.
    ASSERT_EQ (factory->countClasses(), 3);
    Steinberg::PClassInfo classes[3];
    for (Steinberg::int32 i = 0; i < 3; ++i)
        ASSERT_EQ (factory->getClassInfo (i, &classes[i]), Steinberg::kResultOk);

    EXPECT_STREQ (classes[0].category, "Audio Module Class");
    EXPECT_STREQ (classes[1].category, "Component Controller Class");
    EXPECT_STREQ (classes[2].category, "Plugin Compatibility Class");
    EXPECT_EQ (std::memcmp (classes[0].cid, component, 16), 0);
    EXPECT_EQ (std::memcmp (classes[1].cid, controller, 16), 0);

    for (const auto& c : classes)
    {
        EXPECT_STREQ (c.name, "Moray");
        EXPECT_EQ (c.cardinality, Steinberg::PClassInfo::kManyInstances);
    }

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)),
               Steinberg::kResultOk);
    for (Steinberg::int32 i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 info2;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), Steinberg::kResultOk);
        EXPECT_STREQ (info2.subCategories, "Fx|Dynamics");
        EXPECT_STREQ (info2.vendor, "Cove Audio");
        EXPECT_STREQ (info2.version, MORAY_VERSION);
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.sdkVersion, "VST 3.7.12"); // the SDK inside JUCE 8.0.6
    }
    factory2->release();
}

TEST_F (ModuleFactory, UnknownClassYieldsNoObject)
{
    const Steinberg::TUID unknown = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    void* object = reinterpret_cast<void*> (0x1);
    EXPECT_NE (factory->createInstance (unknown, Steinberg::FUnknown::iid, &object), Steinberg::kResultOk);
    EXPECT_EQ (object, nullptr);
}
