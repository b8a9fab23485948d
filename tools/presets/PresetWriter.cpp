// Writes Moray's factory presets as the plug-in's own saved states, in the
// preset formats of both plug-ins; the build runs it after linking each:
//   moray_preset_writer --lv2 BUNDLE   presets.ttl in Moray.lv2, listed in its manifest
//   moray_preset_writer --vst3 DIR     DIR/NAME.vstpreset for each preset
// The LV2 pass also files the plug-in under its class (lv2:CompressorPlugin),
// which JUCE's manifest leaves out.

#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"

#include <iostream>

namespace
{
struct WriteError
{
    juce::String message;
};

/** Moray's state block with the preset's settings, as the plug-in saves it. */
juce::MemoryBlock presetState (const FactoryPreset& preset)
{
    MorayAudioProcessor processor;

    for (const auto& [id, plainValue] : preset.parameterValues())
    {
        auto* parameter = processor.apvts.getParameter (id);
        if (parameter == nullptr)
            throw WriteError { "Moray has no parameter " + juce::String (id) };

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));

        if (std::abs (parameter->convertFrom0to1 (parameter->getValue()) - plainValue) > 1.0e-4f)
            throw WriteError { juce::String (preset.name) + ": " + id + " cannot be " + juce::String (plainValue) };
    }

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

void replaceFile (const juce::File& file, const juce::String& text)
{
    if (! file.replaceWithText (text, false, false, "\n"))
        throw WriteError { "could not write " + file.getFullPathName() };
}

void writeBinary (const juce::File& file, const juce::MemoryBlock& data)
{
    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithData (data.getData(), data.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        throw WriteError { "could not write " + file.getFullPathName() };
}

//==============================================================================
// LV2: one pset:Preset per factory preset. The state is what JUCE's LV2
// wrapper stores for the plug-in (the state block in base64 under its
// StateString key) and restores through the state interface; the port values
// are there for hosts that apply presets to control ports only.

const juce::String pluginUri = JucePlugin_LV2URI;

juce::String presetUri (const FactoryPreset& preset)
{
    return pluginUri + "/preset/" + preset.slug();
}

juce::String ttlString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

/** The parameters an LV2 host sees as output ports: a preset sets none of them. */
const juce::StringArray hostOnlyReads = juce::StringArray::fromTokens (JucePlugin_LV2OutputParameterIDs, ",", "");

juce::String presetsTtl()
{
    juce::String ttl;
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

    for (const auto& preset : factoryPresets())
    {
        ttl << "\n<" << presetUri (preset) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << ttlString (preset.name) << " ;\n"
            << "\trdfs:comment " << ttlString (preset.description) << " ;\n";

        for (const auto& [id, plainValue] : preset.parameterValues())
            if (! hostOnlyReads.contains (id))
                ttl << "\tlv2:port [ lv2:symbol " << ttlString (id) << " ; pset:value " << juce::String (plainValue, 3)
                    << " ] ;\n";

        ttl << "\tstate:state [\n"
            << "\t\t<" << pluginUri << ":StateString> " << ttlString (presetState (preset).toBase64Encoding()) << "\n"
            << "\t] .\n";
    }

    return ttl;
}

/** The manifest JUCE wrote, with its presets (one nameless program) replaced
    by ours and the plug-in filed as a compressor. Running it twice gives the
    same file.
*/
juce::String editedManifest (const juce::String& manifest)
{
    // JUCE writes one statement per paragraph.
    auto paragraphs = juce::StringArray::fromTokens (manifest.trimEnd(), "\n", "");
    juce::StringArray kept;
    juce::String current;

    const auto flush = [&]
    {
        if (current.isNotEmpty() && ! current.contains ("a pset:Preset"))
            kept.add (current.trimEnd());
        current.clear();
    };

    for (const auto& line : paragraphs)
    {
        if (line.trim().isEmpty())
            flush();
        else
            current << line << "\n";
    }
    flush();

    const auto pluginHead = "<" + pluginUri + ">\n\ta lv2:Plugin";
    const auto classified = pluginHead + ", lv2:CompressorPlugin";
    bool found = false;

    for (auto& paragraph : kept)
    {
        if (paragraph.startsWith (pluginHead))
        {
            found = true;
            if (! paragraph.startsWith (classified))
                paragraph = classified + paragraph.substring (pluginHead.length());
        }
    }

    if (! found)
        throw WriteError { "the manifest does not describe " + pluginUri + " as JUCE 8.0.6 writes it" };

    for (const auto& preset : factoryPresets())
        kept.add ("<" + presetUri (preset) + ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" + pluginUri
                  + "> ;\n\trdfs:label " + ttlString (preset.name) + " ;\n\trdfs:seeAlso <presets.ttl> .");

    return kept.joinIntoString ("\n\n") + "\n";
}

void writeLv2 (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    const auto dsp = bundle.getChildFile ("dsp.ttl");

    if (! manifest.existsAsFile() || dsp.getSize() == 0)
        throw WriteError { bundle.getFullPathName() + " holds no manifest.ttl and dsp.ttl from JUCE's LV2 helper" };

    replaceFile (bundle.getChildFile ("presets.ttl"), presetsTtl());
    replaceFile (manifest, editedManifest (manifest.loadFileAsString()));
}

//==============================================================================
// VST3: the preset file format Steinberg documents (vstpresetfile.h): a
// header naming the component class, the component's state as a chunk, and
// a list of the chunks. The state is the plug-in's own block, which the
// component's setState takes as it is.

/** The component's class identifier as the file stores it: 32 hexadecimal
    digits, the same identifier the factory lists (JUCE's scheme).
*/
juce::String componentClassId()
{
    const juce::uint32 words[] = { 0xABCDEF01u, 0x9182FAEBu, static_cast<juce::uint32> (JucePlugin_ManufacturerCode),
                                   static_cast<juce::uint32> (JucePlugin_PluginCode) };
    juce::String id;
    for (auto word : words)
        id << juce::String::toHexString (static_cast<juce::int64> (word)).toUpperCase().paddedLeft ('0', 8);
    return id;
}

juce::MemoryBlock vstPresetFile (const juce::MemoryBlock& componentState)
{
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    const auto stateSize = static_cast<juce::int64> (componentState.getSize());

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (componentClassId().toRawUTF8(), 32);
    out.writeInt64 (headerSize + stateSize); // where the chunk list starts
    out.write (componentState.getData(), componentState.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 (stateSize);
    return out.getMemoryBlock();
}

void writeVst3 (const juce::File& folder)
{
    // Only this build's presets: none left over from an older set.
    folder.deleteRecursively();

    if (! folder.createDirectory())
        throw WriteError { "could not create " + folder.getFullPathName() };

    for (const auto& preset : factoryPresets())
        writeBinary (folder.getChildFile (juce::String (preset.name) + ".vstpreset"),
                     vstPresetFile (presetState (preset)));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 || (juce::String (argv[1]) != "--lv2" && juce::String (argv[1]) != "--vst3"))
    {
        std::cerr << "usage: moray_preset_writer --lv2 BUNDLE | --vst3 DIR\n";
        return 2;
    }

    // The processor runs a timer and a parameter tree, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));

    try
    {
        if (juce::String (argv[1]) == "--lv2")
            writeLv2 (target);
        else
            writeVst3 (target);
    }
    catch (const WriteError& error)
    {
        std::cerr << "moray_preset_writer: " << error.message << "\n";
        return 1;
    }

    return 0;
}
