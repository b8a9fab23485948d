/*
 * Builds, as strings, the Turtle text that tells an LV2 host what Moray is, one document per
 * function of lv2_ttl. The manifest names the plug-in, its window and the factory presets, and its
 * rdfs:seeAlso lines point to the files that hold the detail: dsp.ttl, ui.ttl and presets.ttl.
 * Port indices and the state key come from lv2_layout and the control ports from the parameter
 * table, and Lv2Instance::connect() sorts ports by the same layout, so the text and the running
 * plug-in agree on which port is which. Nothing is written to disk and no changing state is
 * shared, so the functions can run in any order.
 */
#include "formats/lv2/Lv2Ttl.h"

#include "formats/lv2/Lv2Layout.h"

#include <locale>
#include <sstream>

namespace
{
using namespace lv2_layout;

/** A number as TTL reads it: the shortest form, whatever the locale. */
std::string number (double value)
{
    // A new stream starts with the global locale, which may write a decimal comma or group
    // thousands; the classic one gives a plain point. The stream's default precision keeps six
    // significant digits: 0.25 stays 0.25, while 123456.7 would come out as 123457.
    std::ostringstream text;
    text.imbue (std::locale::classic());
    text << value;
    return text.str();
}

// Makes a Turtle string literal, quotation marks included, so callers add none of their own. Only
// the double quote and the backslash are escaped; all else goes through as it is.
std::string quoted (const std::string& text)
{
    std::string escaped;
    for (const auto c : text)
    {
        // The backslash needs this as much as the quote does: a text ending in a bare one would
        // escape the closing quotation mark and run on into the next statement.
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return "\"" + escaped + "\"";
}

// Both manifest() and presets() name a preset through this, since a host joins the two
// descriptions by their URI. The slug goes in unescaped, so it must be fit for a URI, and unique,
// or two presets would merge into one.
std::string presetUri (const FactoryPreset& preset)
{
    return std::string (uri) + "/preset/" + preset.slug();
}

/** Room in each atom port for a patch:Set of every parameter, and more. */
constexpr std::size_t atomPortSize = 8192 + 72 * parameters::count;

// Writes only the inside of one port's bracketed node; plugin() writes the brackets and separators
// around it. The table's index 0 becomes port 9, the first after the fixed ports.
void controlPort (std::ostream& ttl, std::size_t index)
{
    const auto& p = parameters::all[index];

    // A reported-only parameter is an output, which Lv2Controls writes rather than reads. The
    // symbol is the parameter's identifier, and presets() refers to ports by that same symbol.
    ttl << "\t\ta " << (p.reportedOnly ? "lv2:OutputPort" : "lv2:InputPort") << " , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << portOf (index) << " ;\n"
        << "\t\tlv2:symbol " << quoted (p.id) << " ;\n"
        << "\t\tlv2:name " << quoted (p.name) << " ;\n"
        << "\t\tlv2:default " << number (p.defaultValue) << " ;\n"
        << "\t\tlv2:minimum " << number (p.minimum) << " ;\n"
        << "\t\tlv2:maximum " << number (p.maximum) << " ;\n";

    if (p.kind == parameters::Kind::toggle)
        ttl << "\t\tlv2:portProperty lv2:toggled ;\n";

    if (p.kind == parameters::Kind::choice)
    {
        // The host sends a choice as its position in the list, counted from 0, so reordering the
        // choices changes what a saved port value means. The list needs at least one entry, as
        // lv2:scalePoint cannot stand without an object.
        ttl << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n\t\tlv2:scalePoint ";
        for (std::size_t i = 0; i < p.choices.size(); ++i)
            ttl << (i > 0 ? " , " : "") << "[ rdfs:label " << quoted (p.choices[i]) << " ; rdf:value " << i << " ]";
        ttl << " ;\n";
    }
}
} // namespace

namespace lv2_ttl
{
// A host reads this text first to find out what the bundle holds, so each preset must be listed
// here as well as described in presets().
std::string manifest()
{
    std::ostringstream ttl;
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
           "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
           "\n"
        << "<" << uri << ">\n"
        << "\ta lv2:Plugin, lv2:CompressorPlugin ;\n"
           "\tlv2:binary <libMoray.so> ;\n"
           "\trdfs:seeAlso <dsp.ttl> .\n"
           "\n"
        << "<" << uiUri << ">\n"
        << "\ta ui:X11UI ;\n"
           "\tlv2:binary <libMoray.so> ;\n"
           "\trdfs:seeAlso <ui.ttl> .\n";

    for (const auto& preset : factoryPresets())
        ttl << "\n<" << presetUri (preset) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << uri << "> ;\n"
            << "\trdfs:label " << quoted (preset.name) << " ;\n"
            << "\trdfs:seeAlso <presets.ttl> .\n";

    return ttl.str();
}

// The port list is one chain of bracketed nodes, and the pieces below depend on their order: each
// must leave the brackets as the next one expects them.
std::string plugin (Version version)
{
    std::ostringstream ttl;
    // Every prefix used further down has to be declared here, or the text does not parse. The plug
    // prefix is the plug-in's URI and a colon, so plug:input_group_1 stands for that URI followed
    // by ":input_group_1".
    ttl << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
           "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
           "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
           "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
           "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
           "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
           "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
           "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
           "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
        << "@prefix plug:  <" << uri << ":> .\n"
        << "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
           "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
           "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
           "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
           "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
           "\n";

    for (const auto* direction : { "input", "output" })
        ttl << "plug:" << direction << "_group_1\n"
            << "\ta pg:" << (direction[0] == 'i' ? "InputGroup" : "OutputGroup") << " ;\n"
            << "\tlv2:name " << (direction[0] == 'i' ? "\"Input\"" : "\"Output\"") << " ;\n"
            << "\tlv2:symbol \"" << direction << "_group_1\" .\n\n";

    // For version 1.0.4 the minor version is 0, the micro version 4 and the revision "1.0.4"; the
    // major number appears only in the revision. The map and the options are optional features
    // because Lv2Instance::create() does without either.
    ttl << "<" << uri << ">\n"
        << "\tui:ui <" << uiUri << "> ;\n"
        << "\ta lv2:Plugin ;\n"
           "\tdoap:name \"Moray\" ;\n"
           "\tdoap:description \"Moray\" ;\n"
        << "\tlv2:minorVersion " << version.minor << " ;\n"
        << "\tlv2:microVersion " << version.micro << " ;\n"
        << "\tdoap:maintainer [\n"
           "\t\ta foaf:Person ;\n"
           "\t\tfoaf:name \"Cove Audio\" ;\n"
           "\t\tfoaf:homepage <> ;\n"
           "\t\tfoaf:mbox <> ;\n"
           "\t] ;\n"
           "\tdoap:release [\n"
           "\t\ta doap:Version ;\n"
        << "\t\tdoap:revision \"" << version.major << "." << version.minor << "." << version.micro << "\" ;\n"
        << "\t] ;\n"
           "\tlv2:optionalFeature\n"
           "\t\tlv2:hardRTCapable ,\n"
           "\t\turid:map ,\n"
           "\t\topts:options ,\n"
           "\t\tbufs:boundedBlockLength ;\n"
           "\tlv2:extensionData\n"
           "\t\tstate:interface ;\n"
           "\tpg:mainInput plug:input_group_1 ;\n"
           "\tpg:mainOutput plug:output_group_1 ;\n"
           "\tlv2:port [\n";

    // Closes its own node and opens the next one, so another port must follow each call. Channel 1
    // is designated left and any other right.
    const auto audioPort = [&ttl] (std::uint32_t index, bool input, int channel)
    {
        const auto* way = input ? "In" : "Out";
        ttl << "\t\ta " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " , lv2:AudioPort ;\n"
            << "\t\tlv2:index " << index << " ;\n"
            << "\t\tlv2:symbol \"audio_" << (input ? "in" : "out") << "_" << channel << "\" ;\n"
            << "\t\tlv2:name \"Audio " << way << " " << channel << "\" ;\n"
            << "\t\tpg:group plug:" << (input ? "input" : "output") << "_group_1 ;\n"
            << "\t\tlv2:designation <http://lv2plug.in/ns/ext/port-groups#" << (channel == 1 ? "left" : "right")
            << "> ;\n"
            << "\t] , [\n";
    };
    audioPort (audioIn1, true, 1);
    audioPort (audioIn2, true, 2);
    audioPort (audioOut1, false, 1);
    audioPort (audioOut2, false, 2);

    // Both atom ports end by opening the next node, as the audio ports do, which the latency port
    // then fills.
    for (const bool input : { true, false })
        ttl << "\t\ta " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " , atom:AtomPort ;\n"
            << "\t\tlv2:portProperty lv2:connectionOptional ;\n"
            << "\t\trsz:minimumSize " << atomPortSize << " ;\n"
            << "\t\tatom:bufferType atom:Sequence ;\n"
            << "\t\tatom:supports\n"
            << (input ? "\t\t\tpatch:Message ,\n\t\t\ttime:Position ;\n" : "\t\t\tpatch:Message ;\n")
            << "\t\tlv2:designation lv2:control ;\n"
            << "\t\tlv2:index " << (input ? atomIn : atomOut) << " ;\n"
            << "\t\tlv2:symbol \"" << (input ? "in" : "out") << "\" ;\n"
            << "\t\tlv2:name \"" << (input ? "In" : "Out") << "\" ;\n"
            << "\t] , [\n";

    ttl << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
           "\t\tlv2:designation lv2:latency ;\n"
           "\t\tlv2:symbol \"latency\" ;\n"
           "\t\tlv2:name \"Latency\" ;\n"
        << "\t\tlv2:index " << latency << " ;\n"
        << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
           "\t\tunits:unit units:frame ;\n"
           "\t] , [\n";

    // Unlike audioPort, this leaves its node open, so the caller writes what comes after it. The
    // designation serves as the port's symbol too.
    const auto switchPort = [&ttl] (const char* designation, const char* name, double defaultValue, std::uint32_t index)
    {
        ttl << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
            << "\t\tlv2:designation lv2:" << designation << " ;\n"
            << "\t\tlv2:symbol \"" << designation << "\" ;\n"
            << "\t\tlv2:name \"" << name << "\" ;\n"
            << "\t\tlv2:default " << (defaultValue > 0.5 ? "1.0" : "0.0") << " ;\n"
            << "\t\tlv2:minimum 0.0 ;\n"
               "\t\tlv2:maximum 1.0 ;\n"
            << "\t\tlv2:index " << index << " ;\n"
            << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n";
    };
    // The defaults match what Lv2Instance::run() assumes for an unconnected port: not
    // free-wheeling, and enabled.
    switchPort ("freeWheeling", "Free Wheeling", 0.0, freeWheeling);
    ttl << "\t] , [\n";
    switchPort ("enabled", "Enabled", 1.0, enabled);

    for (std::size_t i = 0; i < parameters::count; ++i)
    {
        // The separator goes before each parameter: the first closes the "enabled" port and the
        // later ones the parameter before, so no empty node is left after the last.
        ttl << "\t] , [\n";
        controlPort (ttl, i);
    }

    // Closes the last port and the list. The option declared here is the one create() reads its
    // block size from.
    ttl << "\t] ;\n"
           "\topts:supportedOption\n"
           "\t\tbufs:maxBlockLength .\n";
    return ttl.str();
}

// The window needs the plug-in's instance itself, hence instance-access among the required
// features, given by its full URI as no prefix is declared for it. Here urid:map is required,
// though the plug-in runs without it.
std::string window()
{
    std::ostringstream ttl;
    ttl << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
           "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
           "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
           "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
           "\n"
        << "<" << uiUri << ">\n"
        << "\tlv2:extensionData\n"
           "\t\tui:idleInterface ,\n"
           "\t\topts:interface ,\n"
           "\t\tui:noUserResize ,\n"
           "\t\tui:resize ;\n"
           "\n"
           "\tlv2:requiredFeature\n"
           "\t\tui:idleInterface ,\n"
           "\t\turid:map ,\n"
           "\t\tui:parent ,\n"
           "\t\t<http://lv2plug.in/ns/ext/instance-access> ;\n"
           "\n"
           "\tlv2:optionalFeature\n"
           "\t\tui:noUserResize ,\n"
           "\t\tui:touch ,\n"
           "\t\topts:interface ,\n"
           "\t\topts:options ;\n"
           "\n"
           "\topts:supportedOption\n"
           "\t\tui:scaleFactor ,\n"
           "\t\tparam:sampleRate .\n";
    return ttl.str();
}

// Describes each preset twice over: as plain port values, and as the state text that stateOf
// returns for it, called once per preset.
std::string presets (const std::function<std::string (const FactoryPreset&)>& stateOf)
{
    std::ostringstream ttl;
    ttl.imbue (std::locale::classic());
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

    // An identifier the parameter table does not know is left out, as a port value must name an
    // existing port.
    for (const auto& preset : factoryPresets())
    {
        ttl << "\n<" << presetUri (preset) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << uri << "> ;\n"
            << "\trdfs:label " << quoted (preset.name) << " ;\n"
            << "\trdfs:comment " << quoted (preset.description) << " ;\n";

        // A preset sets no parameter that hosts are only told of.
        for (const auto& [id, plainValue] : preset.parameterValues())
            if (const auto* parameter = parameters::find (id.c_str());
                parameter != nullptr && ! parameter->reportedOnly)
            {
                // A separate stream keeps the fixed format to this one number, and needs its own
                // locale because it does not inherit that of ttl. Three decimals and no exponent:
                // 0.5 is written 0.500, and -12.3456 becomes -12.346.
                std::ostringstream value;
                value.imbue (std::locale::classic());
                value.setf (std::ios::fixed);
                value.precision (3);
                value << plainValue;
                ttl << "\tlv2:port [ lv2:symbol " << quoted (id) << " ; pset:value " << value.str() << " ] ;\n";
            }

        // The state comes last because its full stop ends the preset's description. It is a string
        // literal, as Lv2Instance::restore() accepts only a string under this key. No host control
        // values go with it, so restore() leaves the previous run's port values alone.
        ttl << "\tstate:state [\n"
            << "\t\t<" << stateKey << "> " << quoted (stateOf (preset)) << "\n"
            << "\t] .\n";
    }

    return ttl.str();
}
} // namespace lv2_ttl
