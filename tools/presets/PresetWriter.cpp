// Writes Moray's factory presets as the plug-in's own saved states, in the
// preset formats of both plug-ins; the build runs it after linking each:
//   moray_preset_writer --lv2 BUNDLE   presets.ttl in Moray.lv2, listed in its manifest
//   moray_preset_writer --vst3 DIR     DIR/NAME.vstpreset for each preset
// The LV2 pass also files the plug-in under its class (lv2:CompressorPlugin),
// which JUCE's manifest leaves out.

#include "Vst3PresetFile.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PresetState.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
struct WriteError
{
    juce::String message;
};

/** The preset's state block, as the plug-in saves it. */
juce::MemoryBlock presetState (const FactoryPreset& preset)
{
    if (auto state = factoryPresetState (preset))
        return *state;

    throw WriteError { juce::String (preset.name) + " holds a setting Moray's parameters cannot take" };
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
// VST3: one .vstpreset file per factory preset, holding the plug-in's own
// block as the component's state, which the component's setState takes as it is.

void writeVst3 (const juce::File& folder)
{
    // Only this build's presets: none left over from an older set.
    folder.deleteRecursively();

    if (! folder.createDirectory())
        throw WriteError { "could not create " + folder.getFullPathName() };

    for (const auto& preset : factoryPresets())
    {
        const auto file = vstPresetFile (presetState (preset));
        if (file.isEmpty())
            throw WriteError { "the VST3 SDK could not write " + juce::String (preset.name) };
        writeBinary (folder.getChildFile (juce::String (preset.name) + ".vstpreset"), file);
    }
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
